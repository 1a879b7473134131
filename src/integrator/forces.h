#pragma once

#include "integrator/compensated_state.h"
#include "integrator/context.h"
#include "integrator/newtonian.h"
#include "integrator/relativistic.h"
#include "integrator/tides.h"
#include "integrator/triple_fields.h"

// The forces on the triple beyond its two Kepler orbits, each one part:
//  - the Newtonian interaction of the orbits (newtonian.h): it depends on the positions
//    only and is the kick part of every method (its gradient in kick_field.h for the
//    splitting methods, and in the leapfrog's step and the corrector in their own order
//    of operations);
//  - relativity: the post-Newtonian accelerations of both pairs (relativistic.h),
//    velocity-dependent, active when c is set;
//  - the tides and spins of M1 and M2 (tides.h), velocity- and spin-dependent, active
//    when a body has a bulge.
// A method is its drifts and the weights of its kick stages. A kick stage is the
// position-dependent kick with the velocity-dependent parts in halves around it,
// outermost first, T(t/2) PN(t/2) N(t) PN(t/2) T(t/2): symmetric, so that the methods
// keep their time symmetry and a stage backwards undoes it. Every method's stages are
// composed here (VelocityKicks), so a new velocity-dependent force is one more part
// and its place in the composition.
namespace orbivex {

// Whether the relativity part is on.
inline bool relativity_active(const IntegratorFields& f)
{
    return f.clight != 0.0;
}

// What the velocity-dependent parts move in a kick: the velocities, the reference
// energy E0 (the orbits' energy changed by the kicks' work), the radiation-reaction
// work, and with tides the spins and the tidal energy bookkeeping. With a compensated
// state (the splitting methods) the relativistic kicks keep their increments'
// rounding errors in its low parts.
struct KickTarget {
    const double* pos;
    double* vel;
    double& E0;
    double& W_rr;
    CompensatedState* low = nullptr;
    double* spin = nullptr;
    double* tide_offset = nullptr;
};

// The velocity-dependent parts of a run, composed into kick stages.
class VelocityKicks {
public:
    VelocityKicks(KickTarget target, const double* m, const IntegratorFields& fields, IntegratorContext& ctx,
                  const TidalModel* tides)
        : x_(target),
          m_(m),
          fields_(fields),
          ctx_(ctx),
          tides_(tides != nullptr && tides->active ? tides : nullptr),
          relativistic_(relativity_active(fields))
    {
    }

    bool any() const { return tides_ != nullptr || relativistic_; }
    bool relativistic() const { return relativistic_; }
    bool tidal() const { return tides_ != nullptr; }

    // A whole stage over t around the position-dependent kick core().
    template <class Core>
    [[gnu::always_inline]] void stage(double t, Core&& core)
    {
        first_half(t);
        core();
        second_half(t);
    }
    // The halves before and after the core: outermost first, and back.
    [[gnu::always_inline]] void first_half(double t)
    {
        tides(0.5 * t);
        relativity(0.5 * t);
    }
    [[gnu::always_inline]] void second_half(double t)
    {
        relativity(0.5 * t);
        tides(0.5 * t);
    }
    // A stage with nothing in its middle (the leapfrog's boundary kick, whose Newtonian
    // kick is in the drift's step): the innermost active part takes its two halves as
    // one kick over t.
    [[gnu::always_inline]] void merged(double t)
    {
        if (relativistic_) {
            tides(0.5 * t);
            relativity(t);
            tides(0.5 * t);
        } else {
            tides(t);
        }
    }

private:
    [[gnu::always_inline]] void tides(double t)
    {
        if (tides_ != nullptr)
            tidal_step(x_.pos, x_.vel, x_.spin, x_.E0, *x_.tide_offset, t, fields_, *tides_);
    }
    [[gnu::always_inline]] void relativity(double t)
    {
        if (!relativistic_) return;
        if (x_.low != nullptr)
            relativistic_kick(x_.pos, x_.vel, x_.low->vel, x_.E0, x_.low->E0, x_.W_rr, t, m_, fields_, ctx_);
        else
            relativistic_step(x_.pos, x_.vel, x_.E0, x_.W_rr, t, m_, fields_, ctx_);
    }

    KickTarget x_;
    const double* m_;
    const IntegratorFields& fields_;
    IntegratorContext& ctx_;
    const TidalModel* tides_;
    bool relativistic_;
};

}  // namespace orbivex
