#pragma once

#include "integrator/context.h"
#include "integrator/triple_fields.h"

namespace orbivex {

// The splitting methods' second-order error in the perturbation is the double
// commutator [X, [A, X]] of the drift A and the kick part X, times tau^3 and a
// coefficient of the scheme. For the Newtonian kick it is a kick of its own (the
// gradient of {{A,B},B}, taken analytically in modified_kick_acceleration). The
// relativistic acceleration depends on the velocities: its share of the commutator
// moves positions, velocities and E0, and is taken here as a vector field on the state
// z = (positions, velocities, E0), by exact differentiation (hyper-dual numbers) of
// the drift's and the kick's vector fields:
//   [X, [A, X]] = D2X[A, X] - D2A[X, X] + DX (2 DA X - DX A) - DA (DX X),
// with [F, G] = DG F - DF G. The relativistic acceleration enters to the second order and
// the leading radiation reaction: its higher orders change this term by factors of
// (v/c)^6 and more against the first order's.

constexpr int kStateSize = 13;  // positions, velocities, E0

// [X, [A, X]] at the state, with the relativistic acceleration of both pairs in X when
// relativistic, without it otherwise; the relativistic factors of both pairs from the
// context's memo, as the kicks take them.
void kick_double_commutator(const double* pos, const double* vel, double E0, const double* m,
                            const IntegratorFields& s, bool relativistic, IntegratorContext& ctx,
                            double* out);

// The relativistic share: [X, [A, X]] - [B, [A, B]], B the Newtonian kick alone.
void relativistic_double_commutator(const double* pos, const double* vel, double E0, const double* m,
                                    const IntegratorFields& s, IntegratorContext& ctx, double* out);

}  // namespace orbivex
