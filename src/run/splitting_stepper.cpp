#include "run/splitting_stepper.h"

#include <string>

#include "integrator/energy.h"
#include "integrator/splitting.h"
#include "run/checkpoint_fields.h"
#include "run/simulation.h"

namespace orbivex {

namespace {

// What the memory fields mean; raised whenever that changes (what the drifts'
// predictors store, the low parts kept), so that a checkpoint of an earlier meaning is
// refused rather than continued differently.
// Version 2: the low part of E0 (the relativistic kicks' work, compensated).
constexpr std::uint32_t kMemoryVersion = 2;

class SplittingStepper final : public Stepper {
public:
    SplittingStepper(const SplittingScheme& scheme, const char* name, bool processed = false)
        : scheme_(&scheme), name_(name), processed_(processed)
    {
    }

    std::unique_ptr<Stepper> clone() const override { return std::make_unique<SplittingStepper>(*this); }

    void set_up(const RunSettings& rs, TripleState& st, IntegratorContext& ctx) override
    {
        // The steps integrate the initial state itself: they end synchronised, without
        // a corrector.
        memory_ = SplittingMemory{};
        st.E0 = static_cast<double>(precise_energy(st.pos, st.vel, CompensatedState{}, st.m, st));
        st.period_ref = evaluate_energy(st.pos, st.vel, st.m, rs.NS, st).period_in;
        if (st.tides.active) set_up_tides(st);
        st.since_output = 0;
        // A processed kernel runs on the corrector's coordinates: the real initial state
        // is carried into them once; every sample carries a copy back.
        if (processed_)
            process_kernel(1, 2.0 * st.h, st.pos, st.vel, st.time, memory_.low, st.m, st, ctx, &st.tides,
                           st.spin, &st.tide_offset);
    }

    void pass(TripleState& st, IntegratorContext& ctx) override
    {
        splitting_step(*scheme_, 2.0 * st.h, st.pos, st.vel, st.time, st.m, st, memory_, ctx, &st.tides,
                       st.spin, &st.tide_offset);
    }

    EndReason advance_to_output_point(Simulation& sim) override
    {
        TripleState& st = sim.state();
        IntegratorContext& ctx = sim.context();
        if (!processed_) return sim.passes_to_output_point([&] { pass(st, ctx); });
        // The kernel's time runs ahead of the sampled one (its half drift): an output
        // point in years comes when the sampled time has reached the mark.
        return sim.passes_to_output_point([&] { pass(st, ctx); },
                                          [&](double years) {
                                              if (!(st.time * YEARS_PER_UNIT >= years)) return false;
                                              TripleState real;
                                              CompensatedState low = memory_.low;
                                              return real_state(st, real, low).time * YEARS_PER_UNIT >= years;
                                          });
    }

    void set_up_tides(TripleState& st) { st.tide_offset = tidal_energy(st.tides, st.pos, st.spin, st.m); }

    // The energy is taken with the low parts in extended precision, so that the error
    // shown is the integration's, not that of evaluating the energy of a very eccentric
    // orbit near its pericentre.
    void sample(const TripleState& running, const IntegratorContext&, std::int32_t NS,
                OutputSample& out) const override
    {
        TripleState real;
        CompensatedState low = memory_.low;
        const TripleState& st = real_state(running, real, low);
        sample_output_point(st, out, false);
        out.energy_error = energy_error_of(st, low);
        if (st.clight != 0.0 && !st.tides.active)
            out.pn_energy_error = relative_pn_energy_error(st, out, st.E0 * (1.0 + out.energy_error), NS);
    }
    double energy_error(const TripleState& running, const IntegratorContext&, std::int32_t) const override
    {
        TripleState real;
        CompensatedState low = memory_.low;
        return energy_error_of(real_state(running, real, low), low);
    }

    void save_memory(const IntegratorContext&, StepperMemory& m) const override { m.splitting = memory_; }
    void load_memory(const StepperMemory& m, IntegratorContext&) override { memory_ = m.splitting; }

    void write_fields(const StepperMemory& m, FieldWriter& w) const override
    {
        const SplittingMemory& s = m.splitting;
        w.u32(key("memory"), kMemoryVersion);
        w.f64(key("low.pos"), s.low.pos, 6);
        w.f64(key("low.vel"), s.low.vel, 6);
        w.f64(key("low.time"), s.low.time);
        w.f64(key("low.E0"), s.low.E0);
        for (int k = 0; k < predictor_count(); ++k) {
            const std::string p = "predictor" + std::to_string(k) + ".";
            w.i64(key(p + "calls"), s.predictors[k].calls);
            w.f64(key(p + "last_u2"), s.predictors[k].last_u2);
            w.f64(key(p + "history"), s.predictors[k].history, 4);
        }
        w.f64(key("boundary_pos"), s.boundary_pos, 6);
        w.f64(key("boundary_acc"), s.boundary_acc, 6);
        w.flag(key("boundary_valid"), s.boundary_valid);
    }
    void read_fields(FieldReader& r, StepperMemory& m) const override
    {
        SplittingMemory& s = m.splitting;
        if (const auto v = r.u32(key("memory")); v != kMemoryVersion)
            throw CheckpointError("checkpoint field '" + key("memory") + "' is version " + std::to_string(v) +
                                  ", this program's " + name_ + " remembers version " +
                                  std::to_string(kMemoryVersion));
        r.f64(key("low.pos"), s.low.pos, 6);
        r.f64(key("low.vel"), s.low.vel, 6);
        s.low.time = r.f64(key("low.time"));
        s.low.E0 = r.f64(key("low.E0"));
        for (int k = 0; k < predictor_count(); ++k) {
            const std::string p = "predictor" + std::to_string(k) + ".";
            // Counted up every drift: room left for any run.
            s.predictors[k].calls = r.i64_in(key(p + "calls"), 0, INT64_MAX / 2);
            s.predictors[k].last_u2 = r.f64(key(p + "last_u2"));
            r.f64(key(p + "history"), s.predictors[k].history, 4);
        }
        r.f64(key("boundary_pos"), s.boundary_pos, 6);
        r.f64(key("boundary_acc"), s.boundary_acc, 6);
        s.boundary_valid = r.flag(key("boundary_valid"));
    }

private:
    // The state to sample: the running one, or for a processed kernel a copy carried
    // back to real coordinates; low holds the running low parts and takes the copy's.
    const TripleState& real_state(const TripleState& running, TripleState& copy, CompensatedState& low) const
    {
        if (!processed_) return running;
        copy = running;
        IntegratorContext scratch;
        process_kernel(-1, 2.0 * copy.h, copy.pos, copy.vel, copy.time, low, copy.m, copy, scratch,
                       &copy.tides, copy.spin, &copy.tide_offset);
        copy.t_years = copy.time * YEARS_PER_UNIT;
        return copy;
    }

    // The energy error of a sampled state with its low parts, in extended precision (the
    // bulges and spins' energy with tides).
    static double energy_error_of(const TripleState& st, const CompensatedState& low)
    {
        if (st.tides.active) {
            const long double E = precise_energy(st.pos, st.vel, low, st.m, st) +
                                  static_cast<long double>(tidal_energy(st.tides, st.pos, st.spin, st.m));
            return static_cast<double>(E / (static_cast<long double>(st.E0) + low.E0 + st.tide_offset) -
                                       1.0L);
        }
        return static_cast<double>(precise_energy(st.pos, st.vel, low, st.m, st) /
                                       (static_cast<long double>(st.E0) + low.E0) -
                                   1.0L);
    }

    // One start-value memory per drift of the step (the SBAB methods have always
    // written four).
    int predictor_count() const { return scheme_->stages > 4 ? scheme_->stages : 4; }
    std::string key(const std::string& field) const { return std::string(name_) + "." + field; }

    const SplittingScheme* scheme_;
    const char* name_;
    bool processed_ = false;
    SplittingMemory memory_;
};

}  // namespace

std::unique_ptr<Stepper> make_sbab3c_stepper()
{
    return std::make_unique<SplittingStepper>(sbab_scheme(3), "sbab3c");
}

std::unique_ptr<Stepper> make_sbab4c_stepper()
{
    return std::make_unique<SplittingStepper>(sbab_scheme(4), "sbab4c");
}

std::unique_ptr<Stepper> make_whck_stepper()
{
    return std::make_unique<SplittingStepper>(kernel_scheme(), "whck", true);
}

std::unique_ptr<Stepper> make_aba1064_stepper()
{
    return std::make_unique<SplittingStepper>(aba1064_scheme(), "aba1064");
}

}  // namespace orbivex
