/*
 * Thin entry points over the kernel versions of the Stumpff and G functions: each call returns 0,
 * and the overloads taking a sink also report an argument the kernel flags as too large.
 */
#include "integrator/stumpff.h"

#include "integrator/kernels.h"

namespace orbivex {

namespace kernel {
[[gnu::noinline, gnu::cold]] void cfun_too_large(double z, CfunWarningSink& sink)
{
    ++sink.count;
    if (sink.handler != nullptr) sink.handler(z, sink.context);
}
}  // namespace kernel

int cfun(const double& z, double* c)
{
    kernel::cfun(z, c);
    return 0;
}

int cfun(const double& z, double* c, CfunWarningSink& sink)
{
    if (kernel::cfun(z, c)) [[unlikely]]
        kernel::cfun_too_large(z, sink);
    return 0;
}

int evaluate_g_functions(const double& beta, const double& u, double* G)
{
    kernel::g_functions(beta, u, G);
    return 0;
}

int evaluate_g_functions(const double& beta, const double& u, double* G, CfunWarningSink& sink)
{
    // The reported z is rebuilt as beta u^2: beta 2 and u 300 give 180000.
    if (kernel::g_functions(beta, u, G)) [[unlikely]]
        kernel::cfun_too_large((beta * u) * u, sink);
    return 0;
}

}  // namespace orbivex
