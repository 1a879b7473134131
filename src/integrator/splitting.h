#pragma once

#include "integrator/compensated_state.h"
#include "integrator/context.h"
#include "integrator/tides.h"
#include "integrator/triple_fields.h"

namespace orbivex {

// Building blocks of the higher-order splitting methods. The transformed Hamiltonian
// gamma (H - E0) splits into the drift part gamma (K - E0), two Kepler orbits solved
// exactly in universal variables, and the kick part gamma W, the interaction of the
// two orbits, which depends on the positions only.

// Exact drift of both Kepler orbits over tau in the transformed time (either sign),
// starting the iteration from the predictor; the physical time covered is added to
// time.
void drift_compensated(double tau, double* pos, double* vel, double& time, CompensatedState& low,
                       const double* m, const IntegratorFields& fields, StepPredictor& predictor,
                       CfunWarningSink& sink);

// Accelerations (velocity change per unit transformed time) of the kick part at pos:
// acc[0..2] of the inner orbit, acc[3..5] of the outer one.
void kick_acceleration(const double* pos, const IntegratorFields& fields, double* acc);

// The kick part with the second-order commutator term added, B + c {{A,B},B}, as the
// same kind of acceleration. {{A,B},B} = gamma sum mu |a|^2 depends on the positions
// only; its gradient needs the Hessian of B along a, taken here analytically.
void modified_kick_acceleration(const double* pos, double c, const IntegratorFields& fields, double* acc);

// The energy of the state with its low parts, in extended precision:
// mu_in v^2/2 + mu_out V^2/2 - m1 m2 / r - m1 m3 / r13 - m2 m3 / r23.
long double precise_energy(const double* pos, const double* vel, const CompensatedState& low, const double* m,
                           const MassConstants& s);

// vel += tau acc, compensated.
void apply_kick(double tau, const double* acc, double* vel, CompensatedState& low);

// A symmetric splitting of one step. Kick first, K(w0) D(c1) K(w1) ... D(cn) K(wn), with
// the kicks at the Gauss-Lobatto nodes of the step and their weights (Laskar &
// Robutel's SBAB_n): its error is O(eps h^2n + eps^2 h^2) for a perturbation of size
// eps. The two boundary kicks carry the commutator term that removes the eps^2 h^2
// part (their corrector), leaving O(eps h^2n + eps^2 h^4).
// Drift first, D(c0) K(d0) D(c1) ... K(d0) D(c0): the generalised-order splittings of
// Blanes, Casas, Farres, Laskar, Makazaga & Murua (2013), whose coefficients also
// cancel the leading eps^2 and eps^3 terms (ABA(10,6,4): O(eps h^10 + eps^2 h^6 +
// eps^3 h^4)); no commutator term. Some of their drifts go backwards.
struct SplittingScheme {
    static constexpr int kMaxDrifts = 9;
    int stages = 0;                 // drifts per step
    bool kick_first = true;         // SBAB (kicks at both ends) or ABA (drifts at both ends)
    double drift[kMaxDrifts] = {};  // fractions of the step, in order
    double kick[kMaxDrifts] = {};   // kick first: w0..wn (stages + 1); drift first: stages - 1
    double commutator = 0.;         // c of the boundary kicks' B + c tau^2 {{A,B},B}
};
// SBAB_n with its corrector, n = 3 or 4.
const SplittingScheme& sbab_scheme(int stages);
// The kick-drift-kick leapfrog with the modified kick, the kernel of Wisdom, Holman &
// Touma (1996), to be run on the coordinates of process_kernel.
const SplittingScheme& kernel_scheme();
// Blanes et al.'s (2013) ABA(10,6,4): eight kicks, nine drifts.
const SplittingScheme& aba1064_scheme();

// The symplectic corrector of the kick-drift-kick kernel (kernel_scheme()) over a step
// tau: the kernel's step is conjugate to the exact flow up to O(eps tau^17) and the
// eps^2 terms, so running the kernel on processed coordinates and processing back at
// output points removes all errors of first order in eps. direction +1 takes a real
// state to the kernel's coordinates, -1 takes it back. Wisdom, Holman & Touma (1996):
// their 17th-order corrector of the drift-kick-drift map, composed with the half kick
// and half drift that carry drift-kick-drift steps into kick-drift-kick ones.
// Every kick of the corrector and the half kick are kick stages as the kernel's own:
// the velocity-dependent kicks (relativity; the tides when `tides` is given, with the
// spins and the tidal energy offset) around the Newtonian one.
void process_kernel(int direction, double tau, double* pos, double* vel, double& time, CompensatedState& low,
                    const double* m, IntegratorFields& fields, IntegratorContext& ctx,
                    const TidalModel* tides = nullptr, double* spin = nullptr, double* offset = nullptr);

// The h^3 coefficient of the eps^2 term [B,[B,A]] in the modified Hamiltonian of a
// symmetric kick-first splitting with kicks w_i at nodes x_i (sum w = 1):
// 1/12 - 1/2 sum_{i<j} w_i w_j (x_j - x_i).
double second_order_commutator(const double* nodes, const double* weights, int count);

// Everything a splitting method remembers from one step to the next: the low parts of
// the state, one start-value memory per drift of the step (their lengths differ), and
// the boundary kick's acceleration, which the next step starts with at the same
// position.
struct SplittingMemory {
    CompensatedState low;
    StepPredictor predictors[SplittingScheme::kMaxDrifts];
    double boundary_pos[6] = {};
    double boundary_acc[6] = {};
    bool boundary_valid = false;
};

// One step of tau in the transformed time. Every kick of the scheme is a kick stage of
// forces.h: with fields.clight set PN(w/2) N(w) PN(w/2), E0 taking the relativistic work
// and the boundary kicks of kick-first schemes also the relativistic share of their
// commutator term (relativistic_double_commutator); with the bulges of the inner pair
// (tides given and active) T(w/2) ... T(w/2) around it, the spins moving in the tidal
// kicks and offset the tidal energy bookkeeping of tidal_step.
void splitting_step(const SplittingScheme& scheme, double tau, double* pos, double* vel, double& time,
                    const double* m, IntegratorFields& fields, SplittingMemory& memory,
                    IntegratorContext& ctx, const TidalModel* tides = nullptr, double* spin = nullptr,
                    double* offset = nullptr);

}  // namespace orbivex
