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
// done is added to E0, the work of the radiation-reaction part alone to W_rr. Does
// nothing when fields.clight is 0. The factors of both pairs are kept in the context's
// memo.
int relativistic_step(const double* pos, double* vel, double& E0, double& W_rr, double step, const double* m,
                      const IntegratorFields& fields, IntegratorContext& ctx);

// The relativistic kick of the splitting methods: the same implicit midpoint, iterated
// until its error is below 1e-16 of the increment (never stopped at the start velocity's
// evaluation, so that the kick is symmetric and a kick backwards undoes it), with the
// velocity increments and the work added to E0 kept compensated in vel_low and E0_low:
// over millions of small kicks the rounding of plain additions would random-walk the
// velocities and E0 well above the methods' error.
void relativistic_kick(const double* pos, double* vel, double* vel_low, double& E0, double& E0_low,
                       double& W_rr, double step, const double* m, const IntegratorFields& fields,
                       IntegratorContext& ctx);

// The factors of the pair (mA, mB) at c, formed once and kept in the memo while the
// masses and c stay the same.
const PnPair& pn_pair_memo(double mA, double mB, double c, PnMemo& memo);

// The conservative post-Newtonian energy (1PN to 3PN) of the inner pair (m1, m2) and
// the outer pair (m1 + m2, m3) beyond the Newtonian energy, at the Jacobi state
// pos, vel; 0 when c is 0. With the Newtonian energy of the triple and the work of
// radiation reaction it makes the energy that the relativistic equations of motion
// conserve (exactly so for an isolated pair, up to terms of 4PN order).
double pn_energy_correction(const double* pos, const double* vel, const double* m, double c);

}  // namespace orbivex
