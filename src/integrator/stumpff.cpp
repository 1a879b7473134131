#include "integrator/stumpff.h"

#include <cmath>

namespace orbivex {

namespace {
constexpr double kReduceBelow = 0.10000000149011612;  // 0.1 held in single precision
constexpr double kSixth = 1.0 / 6.0;

CfunWarningHandler g_handler = nullptr;
void* g_context = nullptr;
std::uint64_t g_warnings = 0;

[[gnu::noinline, gnu::cold]] void warn_too_large(double z)
{
    ++g_warnings;
    if (g_handler != nullptr) g_handler(z, g_context);
}
}  // namespace

void set_cfun_warning_handler(CfunWarningHandler handler, void* context)
{
    g_handler = handler;
    g_context = context;
}

std::uint64_t cfun_warning_count() { return g_warnings; }

int cfun(const double& z, double* c)
{
    double y = z;
    int k = 0;
    bool reduced = false;
    while (k <= 10) {
        if (std::fabs(y) < kReduceBelow) {
            reduced = true;
            break;
        }
        y = y * 0.25;
        k = k + 1;
    }
    if (!reduced) warn_too_large(z);

    constexpr double r90 = 1.0 / 90.0, r132 = 1.0 / 132.0, r56 = 1.0 / 56.0, r30 = 1.0 / 30.0,
                     r24 = 1.0 / 24.0, r110 = 1.0 / 110.0, r156 = 1.0 / 156.0, r72 = 1.0 / 72.0,
                     r42 = 1.0 / 42.0, r120 = 1.0 / 120.0;
    double c4 = (1.0 - y * (1.0 - y * (1.0 - (y * r90) / (1.0 + y * r132)) * r56) * r30) * r24;
    double c5 = (1.0 - y * (1.0 - y * (1.0 - (y * r110) / (1.0 + y * r156)) * r72) * r42) * r120;

    for (int j = 0; j < k; ++j) {
        const double C3 = kSixth - y * c5;
        const double C2 = 0.5 - y * c4;
        c5 = (c5 + c4 + C2 * C3) * 0.0625;
        c4 = (2.0 - y * C3) * C3 * 0.125;
        y = 4.0 * y;
    }

    const double c3 = kSixth - z * c5;
    const double c2 = 0.5 - z * c4;
    const double c1 = 1.0 - z * c3;
    c[0] = c1;
    c[1] = c2;
    c[2] = c3;
    c[3] = c4;
    c[4] = c5;
    return 0;
}

int evaluate_g_functions(const double& beta, const double& u, double* G)
{
    const double z = (beta * u) * u;
    double c[5];
    cfun(z, c);
    G[0] = 1.0 - z * c[1];
    double s = u;
    for (int k = 1; k <= 5; ++k) {
        G[k] = s * c[k - 1];
        s = u * s;
    }
    return 0;
}

}  // namespace orbivex
