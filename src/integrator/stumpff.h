#pragma once

#include <cstdint>

namespace orbivex {

// Stumpff functions c1..c5 of z, by quartering the argument below 0.1, a short
// rational series and doubling back.
int cfun(const double& z, double* c);

// G0..G5 of the universal variable u for the orbit constant beta:
// Gk = u^k ck(beta u^2), G0 = 1 - beta u^2 c2.
int evaluate_g_functions(const double& beta, const double& u, double* G);

// cfun cannot reduce |z| >= ~104857.6 below its threshold in ten quarterings; it then
// reports "TOO LARGE Z IN CFUN! Z = %14.5e" to the installed handler (if any) and goes
// on with eleven quarterings. The integrator itself does no I/O: the run installs a
// handler. Every such event is counted, handler or not.
using CfunWarningHandler = void (*)(double z, void* context);
void set_cfun_warning_handler(CfunWarningHandler handler, void* context);
std::uint64_t cfun_warning_count();

}  // namespace orbivex
