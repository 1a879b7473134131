#include "integrator/stumpff.h"

#include "integrator/kernels.h"

namespace orbivex {

namespace {
CfunWarningHandler g_handler = nullptr;
void* g_context = nullptr;
std::uint64_t g_warnings = 0;
}  // namespace

namespace kernel {
[[gnu::noinline, gnu::cold]] void cfun_too_large(double z)
{
    ++g_warnings;
    if (g_handler != nullptr) g_handler(z, g_context);
}
}  // namespace kernel

void set_cfun_warning_handler(CfunWarningHandler handler, void* context)
{
    g_handler = handler;
    g_context = context;
}

std::uint64_t cfun_warning_count()
{
    return g_warnings;
}

int cfun(const double& z, double* c)
{
    kernel::cfun(z, c);
    return 0;
}

int evaluate_g_functions(const double& beta, const double& u, double* G)
{
    kernel::g_functions(beta, u, G);
    return 0;
}

}  // namespace orbivex
