#pragma once

#include "integrator/context.h"

namespace orbivex {

// Stumpff functions c1..c5 of z, by quartering the argument below 0.1, a short
// rational series and doubling back.
//
// cfun cannot reduce |z| >= ~104857.6 below its threshold in ten quarterings; it then
// goes on with eleven quarterings and reports "TOO LARGE Z IN CFUN! Z = %14.5e" through
// the sink it is given (counted, and handed to the sink's handler if any). Without a
// sink the event is not recorded.
int cfun(const double& z, double* c);
int cfun(const double& z, double* c, CfunWarningSink& sink);

// G0..G5 of the universal variable u for the orbit constant beta:
// Gk = u^k ck(beta u^2), G0 = 1 - beta u^2 c2.
int evaluate_g_functions(const double& beta, const double& u, double* G);
int evaluate_g_functions(const double& beta, const double& u, double* G, CfunWarningSink& sink);

}  // namespace orbivex
