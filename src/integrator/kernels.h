#pragma once

// Inline forms of the small routines that the drift iteration and the relativistic kick
// call in their inner loops. They perform exactly the operations of the public routines
// (dot3, cfun, evaluate_g_functions), in the same order, so inlining changes no bit of
// any result; the public routines are built on them. Internal to the integrator.

#include <cmath>

#include "integrator/context.h"

namespace orbivex::kernel {

inline double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Counts the "TOO LARGE Z" event in the sink and hands it to its handler (stumpff.cpp).
void cfun_too_large(double z, CfunWarningSink& sink);

constexpr double kCfunReduceBelow = 0.10000000149011612;  // 0.1 held in single precision
constexpr double kSixth = 1.0 / 6.0;

// c1..c5 of z: quarter the argument below 0.1 (at most eleven times), evaluate c4 and c5
// by their nested series at the reduced argument, double back, and take c3, c2, c1 from
// ck = 1/k! - z c(k+2) at z itself. Returns true when ten quarterings were not enough:
// the caller reports it, so that the inner loops carry no reporting state.
[[gnu::always_inline]] inline bool cfun(double z, double* c)
{
    double y = z;
    int k = 0;
    bool reduced = false;
    while (k <= 10) {
        if (std::fabs(y) < kCfunReduceBelow) {
            reduced = true;
            break;
        }
        y = y * 0.25;
        k = k + 1;
    }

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
    return !reduced;
}

// G0..G5 of the universal variable u for the orbit constant beta; true when the
// c-functions could not reduce z = beta u^2.
[[gnu::always_inline]] inline bool g_functions(double beta, double u, double* G)
{
    const double z = (beta * u) * u;
    double c[5];
    const bool too_large = cfun(z, c);
    G[0] = 1.0 - z * c[1];
    // Gk = s ck with s = u^k formed as u times the previous power.
    double s = u;
    G[1] = s * c[0];
    s = u * s;
    G[2] = s * c[1];
    s = u * s;
    G[3] = s * c[2];
    s = u * s;
    G[4] = s * c[3];
    s = u * s;
    G[5] = s * c[4];
    return too_large;
}

// g_functions for the inner (beta1, u1) and the outer (beta2, u2) drift at once. When
// neither argument needs reducing (the usual case in a run) both are evaluated in the two
// lanes of one vector: each lane performs exactly the scalar operations, so the values
// are those of two g_functions calls. Returns which arguments were too large for the
// c-functions: bit 0 the inner one, bit 1 the outer one.
[[gnu::always_inline]] inline int g_functions_pair(double beta1, double u1, double beta2, double u2,
                                                   double* G, double* H)
{
    using v2 = double __attribute__((vector_size(16)));
    const double z1 = (beta1 * u1) * u1;
    const double z2 = (beta2 * u2) * u2;
    if (!(std::fabs(z1) < kCfunReduceBelow && std::fabs(z2) < kCfunReduceBelow)) [[unlikely]] {
        const int inner = g_functions(beta1, u1, G) ? 1 : 0;
        const int outer = g_functions(beta2, u2, H) ? 2 : 0;
        return inner | outer;
    }
    constexpr double r90 = 1.0 / 90.0, r132 = 1.0 / 132.0, r56 = 1.0 / 56.0, r30 = 1.0 / 30.0,
                     r24 = 1.0 / 24.0, r110 = 1.0 / 110.0, r156 = 1.0 / 156.0, r72 = 1.0 / 72.0,
                     r42 = 1.0 / 42.0, r120 = 1.0 / 120.0;
    const v2 y = {z1, z2};
    const v2 u = {u1, u2};
    const v2 c4 = (1.0 - y * (1.0 - y * (1.0 - (y * r90) / (1.0 + y * r132)) * r56) * r30) * r24;
    const v2 c5 = (1.0 - y * (1.0 - y * (1.0 - (y * r110) / (1.0 + y * r156)) * r72) * r42) * r120;
    const v2 c3 = kSixth - y * c5;
    const v2 c2 = 0.5 - y * c4;
    const v2 c1 = 1.0 - y * c3;
    const v2 g0 = 1.0 - y * c2;
    v2 s = u;
    const v2 g1 = s * c1;
    s = u * s;
    const v2 g2 = s * c2;
    s = u * s;
    const v2 g3 = s * c3;
    s = u * s;
    const v2 g4 = s * c4;
    s = u * s;
    const v2 g5 = s * c5;
    G[0] = g0[0], H[0] = g0[1];
    G[1] = g1[0], H[1] = g1[1];
    G[2] = g2[0], H[2] = g2[1];
    G[3] = g3[0], H[3] = g3[1];
    G[4] = g4[0], H[4] = g4[1];
    G[5] = g5[0], H[5] = g5[1];
    return 0;
}

}  // namespace orbivex::kernel
