#pragma once

#include <cmath>

#include "integrator/advance_step.h"
#include "integrator/context.h"
#include "integrator/relativistic.h"
#include "run/output_sample.h"
#include "run/run_state.h"

namespace orbivex {

// The integrator set-up of a run: initial Jacobi state from the elements, normalised
// weights and step from the first energy evaluation, the working state whose
// corrected image is the initial state, E0, period_ref and the first half relativistic
// kick. Resets the state's integration fields (not its run bookkeeping).
void set_up_integration(const RunSettings& settings, TripleState& st, IntegratorContext& ctx);

// One triple being integrated: set up from RunSettings, advanced by loop passes, and
// sampled on demand. It owns everything that decides the next pass (the state and the
// integrator context), so simulations are independent of each other and of the
// program around them.
class Simulation {
public:
    // Refuses settings that cannot run (SettingsError, see check_settings). The context
    // carries the step predictor and the other integrator memory in; a fresh one makes
    // the same settings give the same rows every time.
    explicit Simulation(const RunSettings& settings, IntegratorContext context = {});

    const RunSettings& settings() const { return settings_; }
    const TripleState& state() const { return st_; }
    TripleState& state() { return st_; }
    IntegratorContext& context() { return ctx_; }
    const IntegratorContext& context() const { return ctx_; }

    // One loop pass: drift h, kick 2h, drift h in the transformed time, then the
    // relativistic kick over 2h.
    void pass()
    {
        st_.since_output = st_.since_output + 1;
        advance_step(st_.h, st_.pos, st_.vel, st_.m, st_.time, 0, st_, ctx_);
        advance_step(st_.h, st_.pos, st_.vel, st_.m, st_.time, 1, st_, ctx_);
        // The relativistic kick is nothing in a Newtonian run; the call is left out.
        if (st_.clight != 0.0) relativistic_step(st_.pos, st_.vel, st_.E0, 2.0 * st_.h, st_.m, st_, ctx_);
    }

    // The passes up to the next output point (Ist after the last one). Returns false,
    // at once, after a pass that left the time no longer finite: a state gone infinite
    // or NaN reaches the time within a pass, and every later pass would be wasted.
    bool advance_to_output_point()
    {
        while (st_.since_output < settings_.Ist) {
            const double before = st_.time;
            pass();
            if (!std::isfinite(st_.time)) [[unlikely]] {
                last_finite_time_ = before;
                return false;
            }
        }
        st_.since_output = 0;
        st_.t_years = st_.time * YEARS_PER_UNIT;
        return true;
    }

    // The positions, velocities and run constants are all finite numbers.
    bool state_finite() const;
    // The time before the pass that made it non-finite.
    double last_finite_time() const { return last_finite_time_; }

    // The output quantities of the current state, with its energy error. Leaves the
    // working state and the eccentricity extremes as they are.
    void sample(OutputSample& out);

    // The run length is passed, or the time is no longer a number.
    bool time_limit_passed() const
    {
        return !(settings_.Tmax_scaled() * st_.period_ref >= st_.time * YEARS_PER_UNIT);
    }

private:
    RunSettings settings_;
    TripleState st_;
    IntegratorContext ctx_;
    double last_finite_time_ = 0.0;
};

}  // namespace orbivex
