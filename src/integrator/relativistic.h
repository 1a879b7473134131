#pragma once

#include "integrator/context.h"
#include "integrator/triple_fields.h"

namespace orbivex {

// Post-Newtonian relative acceleration of a compact pair in harmonic coordinates:
// conservative 1PN, 2PN, 3PN and radiation-reaction 2.5PN, 3.5PN terms, without the
// Newtonian part. r = |x|, rho = x.w and W = w.w are supplied by the caller.
int pn_acceleration(const double* x, const double* w, double r, double rho, double W, double mA, double mB,
                    double c, double* acc);

// Velocity kick of both pairs by their post-Newtonian accelerations over the physical
// time of a transformed-time step (implicit midpoint, at most six passes); the work
// done is added to E0. Does nothing when fields.clight is 0. The factors of both pairs
// are kept in the context's memo.
int relativistic_step(const double* pos, double* vel, double& E0, double step, const double* m,
                      const IntegratorFields& fields, IntegratorContext& ctx);

}  // namespace orbivex
