#include "run/leapfrog_stepper.h"

#include "integrator/advance_step.h"
#include "integrator/corrector.h"
#include "integrator/energy.h"
#include "integrator/forces.h"
#include "integrator/tides.h"
#include "run/checkpoint_fields.h"
#include "run/simulation.h"

namespace orbivex {

namespace {

// What the memory fields mean; raised whenever that changes, so that a checkpoint
// of an earlier meaning is refused rather than continued differently.
constexpr std::uint32_t kMemoryVersion = 1;

// The velocity-dependent parts of a run (forces.h) acting on its state.
inline VelocityKicks parts_of(TripleState& st, IntegratorContext& ctx)
{
    return VelocityKicks({st.pos, st.vel, st.E0, st.W_rr, nullptr, st.spin, &st.tide_offset}, st.m, st, ctx,
                         &st.tides);
}

// Two drifts with the Newtonian kick between them, then the boundary kick of the
// velocity-dependent parts: the symmetric T(h) PN(h) at the end of a step and PN(h)
// T(h) at the start of the next, merged as T(h) PN(2h) T(h) (PN(2h) or T(2h) alone):
// the spins move with the orbit in every kick. Nothing when there are none.
inline void newtonian_pass(TripleState& st, IntegratorContext& ctx)
{
    advance_step(st.h, st.pos, st.vel, st.m, st.time, 0, st, ctx);
    advance_step(st.h, st.pos, st.vel, st.m, st.time, 1, st, ctx);
}
inline void leapfrog_pass(TripleState& st, IntegratorContext& ctx, VelocityKicks& parts)
{
    newtonian_pass(st, ctx);
    parts.merged(2.0 * st.h);
}

// Undoes the start half of the boundary kick (on a copy): the synchronised state.
void synchronise(TripleState& sync, IntegratorContext& scratch)
{
    parts_of(sync, scratch).first_half(-2.0 * sync.h);
}

class LeapfrogStepper final : public Stepper {
public:
    std::unique_ptr<Stepper> clone() const override { return std::make_unique<LeapfrogStepper>(*this); }

    void set_up(const RunSettings& rs, TripleState& st, IntegratorContext& ctx) override
    {
        // The working state is the corrector's preimage of the initial state; E0 is
        // the energy of the corrected image, and the first half relativistic kick is
        // given here (the passes merge the two halves of each later one).
        invert_corrector(2.0 * st.h, st.pos0, st.vel0, st.pos, st.vel, st.m, st);
        double image_pos[6], image_vel[6];
        for (int k = 0; k < 6; ++k) {
            image_pos[k] = st.pos[k];
            image_vel[k] = st.vel[k];
        }
        apply_corrector(2.0 * st.h, image_pos, image_vel, st.m, st);
        st.E0 = evaluate_energy(image_pos, image_vel, st.m, rs.NS, st).energy;
        st.period_ref = evaluate_energy(st.pos, st.vel, st.m, rs.NS, st).period_in;
        // The bulges' and spins' energy of the initial state; then the start half of the
        // first boundary kick.
        if (st.tides.active) st.tide_offset = tidal_energy(st.tides, image_pos, st.spin, st.m);
        parts_of(st, ctx).second_half(2.0 * st.h);
        st.since_output = 0;
    }

    void pass(TripleState& st, IntegratorContext& ctx) override
    {
        VelocityKicks parts = parts_of(st, ctx);
        leapfrog_pass(st, ctx, parts);
    }

    EndReason advance_to_output_point(Simulation& sim) override
    {
        TripleState& st = sim.state();
        IntegratorContext& ctx = sim.context();
        VelocityKicks parts = parts_of(st, ctx);
        // A Newtonian run's passes are its two drifts alone.
        if (!parts.any()) return sim.passes_to_output_point([&] { newtonian_pass(st, ctx); });
        return sim.passes_to_output_point([&] { leapfrog_pass(st, ctx, parts); });
    }

    void sample(const TripleState& st, const IntegratorContext& ctx, std::int32_t NS,
                OutputSample& out) const override
    {
        if (st.clight == 0.0 && !st.tides.active) {
            sample_output_point(st, out);
            out.energy_error = relative_energy_error(st, out, NS);
            return;
        }
        // A pass ends with the relativistic kicks of two half steps merged into one, so
        // the state is half a kick ahead of the synchronised one; output describes the
        // synchronised state, with that half kick undone (and its work taken off E0),
        // on a copy of the state and of the integrator memory.
        TripleState sync = st;
        IntegratorContext scratch = ctx;
        synchronise(sync, scratch);
        sample_output_point(sync, out);
        out.energy_error = relative_energy_error(sync, out, NS);
        if (sync.clight != 0.0 && !sync.tides.active)
            out.pn_energy_error = relative_pn_energy_error(sync, out, sync.E0 * (1.0 + out.energy_error), NS);
    }

    double energy_error(const TripleState& st, const IntegratorContext& ctx, std::int32_t NS) const override
    {
        double pos[6], vel[6];
        for (int k = 0; k < 6; ++k) {
            pos[k] = st.pos[k];
            vel[k] = st.vel[k];
        }
        IntegratorFields fields = st;
        double E0 = st.E0;
        if (st.tides.active) {
            TripleState sync = st;
            IntegratorContext scratch = ctx;
            synchronise(sync, scratch);
            apply_corrector(2.0 * st.h, sync.pos, sync.vel, st.m, fields);
            const double E = evaluate_energy(sync.pos, sync.vel, st.m, NS, fields).energy +
                             tidal_energy(st.tides, sync.pos, sync.spin, st.m);
            return E / (sync.E0 + sync.tide_offset) - 1.0;
        }
        if (st.clight != 0.0) {
            IntegratorContext scratch = ctx;
            VelocityKicks({pos, vel, E0, fields.W_rr}, st.m, fields, scratch, nullptr)
                .first_half(-2.0 * st.h);
        }
        apply_corrector(2.0 * st.h, pos, vel, st.m, fields);
        return evaluate_energy(pos, vel, st.m, NS, fields).energy / E0 - 1.0;
    }

    void save_memory(const IntegratorContext& ctx, StepperMemory& m) const override
    {
        m.predictor = ctx.predictor;
    }
    void load_memory(const StepperMemory& m, IntegratorContext& ctx) override { ctx.predictor = m.predictor; }

    void write_fields(const StepperMemory& m, FieldWriter& w) const override
    {
        w.u32("leapfrog.memory", kMemoryVersion);
        w.i64("leapfrog.predictor.calls", m.predictor.calls);
        w.f64("leapfrog.predictor.last_u2", m.predictor.last_u2);
        w.f64("leapfrog.predictor.history", m.predictor.history, 4);
    }
    void read_fields(FieldReader& r, StepperMemory& m) const override
    {
        if (const auto v = r.u32("leapfrog.memory"); v != kMemoryVersion)
            throw CheckpointError("checkpoint field 'leapfrog.memory' is version " + std::to_string(v) +
                                  ", this program's leapfrog remembers version " +
                                  std::to_string(kMemoryVersion));
        // Counted up every drift: room left for any run.
        m.predictor.calls = r.i64_in("leapfrog.predictor.calls", 0, INT64_MAX / 2);
        m.predictor.last_u2 = r.f64("leapfrog.predictor.last_u2");
        r.f64("leapfrog.predictor.history", m.predictor.history, 4);
    }
};

}  // namespace

std::unique_ptr<Stepper> make_leapfrog_stepper()
{
    return std::make_unique<LeapfrogStepper>();
}

}  // namespace orbivex
