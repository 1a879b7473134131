#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "integrator/advance_step.h"
#include "integrator/context.h"
#include "integrator/relativistic.h"
#include "integrator/splitting.h"
#include "run/end_reason.h"
#include "run/output_sample.h"
#include "run/pericentre_extremes.h"
#include "run/run_events.h"
#include "run/run_state.h"
#include "run/stepper.h"

namespace orbivex {

// The integrator set-up of a run: initial Jacobi state from the elements, normalised
// weights and step from the first energy evaluation, the working state whose
// corrected image is the initial state, E0, period_ref and the first half relativistic
// kick. Resets the state's integration fields (not its run bookkeeping).
void set_up_integration(const RunSettings& settings, TripleState& st, IntegratorContext& ctx,
                        Stepper& stepper);
// The tidal model of the settings: radii in AU, lags in internal time (a quality factor
// converted with the initial inner mean motion), moments of inertia.
TidalModel tidal_model(const RunSettings& settings);
// The same with a stepper of the settings' method of its own.
void set_up_integration(const RunSettings& settings, TripleState& st, IntegratorContext& ctx);

// Everything that decides the next pass of a simulation, to continue it later (a
// checkpoint): the settings, the state, the method's memory and the checks' memory.
struct SimulationSnapshot {
    RunSettings settings;
    TripleState state;
    StepPredictor predictor;  // the leapfrog's drift start values
    std::uint64_t cfun_count = 0;
    double last_eta = 0.0;
    std::uint32_t passes = 0;
    SplittingMemory splitting;    // the splitting methods' memory (unused by the leapfrog)
    PericentreWatch pericentres;  // the inner pericentre passages so far
};

// One triple being integrated: set up from RunSettings, advanced by loop passes of the
// method's stepper, and sampled on demand. It owns everything that decides the next
// pass (the state, the integrator context and the stepper), so simulations are
// independent of each other and of the program around them.
class Simulation {
public:
    // Refuses settings that cannot run (SettingsError, see check_settings). The context
    // carries the step predictor and the other integrator memory in; a fresh one makes
    // the same settings give the same rows every time.
    explicit Simulation(const RunSettings& settings, IntegratorContext context = {});
    // Continues a simulation from a snapshot, exactly as it would have gone on. The
    // settings are checked as at a start.
    explicit Simulation(const SimulationSnapshot& snapshot);
    SimulationSnapshot snapshot() const;

    const RunSettings& settings() const { return settings_; }
    const TripleState& state() const { return st_; }
    TripleState& state() { return st_; }
    IntegratorContext& context() { return ctx_; }
    const IntegratorContext& context() const { return ctx_; }
    const Stepper& stepper() const { return *stepper_; }

    // One loop pass: with the leapfrog, drift h, kick 2h, drift h in the transformed
    // time, then the relativistic kick over 2h; with a splitting method, one of its
    // steps over 2h.
    void pass()
    {
        st_.since_output = st_.since_output + 1;
        stepper_->pass(st_, ctx_);
        st_.t_years = st_.time * YEARS_PER_UNIT;
    }

    // The passes up to the next output point (Ist after the last one), or fewer when a
    // pass ends the run: EndReason::None at the output point, else why the run ends
    // there. A pass that leaves the time no longer finite (a state gone infinite or
    // NaN reaches the time within a pass) ends it at once (NotFinite). After every
    // pass the triple is checked: an unbound inner or outer two-body orbit ends it, as
    // do the stop conditions set; the state is then that of the pass, ready to be
    // sampled as the last output point.
    // With an interrupt set (see RunControl::interrupted), it is asked every 1024 passes
    // and a true answer returns EndReason::Stopped there, the passes counted since the
    // last output point kept so that the simulation goes on from where it was.
    EndReason advance_to_output_point() { return stepper_->advance_to_output_point(*this); }
    void set_interrupt(RunControl* control) { interrupt_ = control; }
    // Ask the interrupt every `passes` passes (a power of two; 1024 unless a run watches
    // its accuracy between output points).
    void set_interrupt_every(std::uint32_t passes) { interrupt_mask_ = passes - 1u; }
    RunControl* interrupt() const { return interrupt_; }

    // The loop of advance_to_output_point around one kind of pass, for the steppers:
    // one_pass() moves the state by one loop pass.
    template <class Pass>
    EndReason passes_to_output_point(Pass one_pass)
    {
        return passes_to_output_point(one_pass,
                                      [this](double years) { return st_.time * YEARS_PER_UNIT >= years; });
    }
    // The same, with output in years reached when reached(years) says so: a stepper whose
    // running time is not the time its output points sample (the processed kernel's
    // runs ahead by about half a step) asks its sampled time.
    template <class Pass, class Reached>
    EndReason passes_to_output_point(Pass one_pass, Reached reached)
    {
        EndReason end = EndReason::None;
        // Output in years: up to the first pass past the next multiple of the interval.
        const double every = settings_.output_every_years;
        const bool by_years = every == every;
        double next_years = by_years ? (std::floor(st_.time * YEARS_PER_UNIT / every) + 1.0) * every : 0.0;
        // A mark the time already reaches (a spacing at the edge of the time's resolution
        // rounds to it) would give an output point without a pass, the same one for ever:
        // the point is then the first pass that moves the time on.
        if (by_years && reached(next_years)) [[unlikely]]
            next_years = std::nextafter(st_.time * YEARS_PER_UNIT, HUGE_VAL);
        while (by_years ? !reached(next_years) : st_.since_output < settings_.Ist) {
            const double before = st_.time;
            st_.since_output = st_.since_output + 1;
            one_pass();
            if (!std::isfinite(st_.time)) [[unlikely]] {
                last_finite_time_ = before;
                return EndReason::NotFinite;
            }
            end = after_pass();
            if (end != EndReason::None) [[unlikely]]
                break;
            if ((++interrupt_passes_ & interrupt_mask_) == 0 && interrupt_ != nullptr &&
                interrupt_->interrupted()) [[unlikely]] {
                st_.t_years = st_.time * YEARS_PER_UNIT;
                return EndReason::Stopped;
            }
        }
        st_.since_output = 0;
        st_.t_years = st_.time * YEARS_PER_UNIT;
        return end;
    }

    // The positions, velocities and run constants are all finite numbers, and the time is
    // not below 0.
    bool state_finite() const;
    // The time before the pass that made it non-finite.
    double last_finite_time() const { return last_finite_time_; }

    // The output quantities of the synchronised state, with its energy error. The
    // running state is only read.
    void sample(OutputSample& out) const;

    // The inner orbit's extremes at its pericentre passages so far (see after_pass).
    const PericentreExtremes& pericentres() const { return peri_.extremes; }

    // The relative energy error of the current state as sample() reports it, without
    // the elements: cheap enough to watch after every pass.
    double energy_error() const;

    // The run length is passed, or the time is no longer a number.
    bool time_limit_passed() const
    {
        return !(settings_.run_length_years(st_.period_ref) >= st_.time * YEARS_PER_UNIT);
    }

private:
    // The hierarchy check of every pass: a Jacobi orbit is unbound when its two-body
    // energy v^2/2 - M/r is not negative, i.e. v^4 r^2 >= 4 M^2 (no root needed). Then
    // the inner pericentre watch: a pass after which |r|^2 stops falling follows a
    // passage, whose osculating orbit is taken into the extremes (once an inner period,
    // so the elements cost nothing per pass).
    EndReason after_pass()
    {
        const double* R = st_.pos;
        const double* V = st_.vel;
        const double r1s = R[0] * R[0] + R[1] * R[1] + R[2] * R[2];
        const double v1s = V[0] * V[0] + V[1] * V[1] + V[2] * V[2];
        const double r2s = R[3] * R[3] + R[4] * R[4] + R[5] * R[5];
        const double v2s = V[3] * V[3] + V[4] * V[4] + V[5] * V[5];
        if (v1s * v1s * r1s >= limits_.inner_unbound) [[unlikely]]
            return EndReason::InnerUnbound;
        if (v2s * v2s * r2s >= limits_.outer_unbound) [[unlikely]]
            return EndReason::OuterUnbound;
        const bool falling = r1s < peri_.last_r2;
        if (peri_.falling && !falling) [[unlikely]]
            record_pericentre(st_, peri_.extremes);
        peri_.falling = falling;
        peri_.last_r2 = r1s;
        if (limits_.any_condition) return check_conditions(r1s, v1s);
        return EndReason::None;
    }
    EndReason check_conditions(double r1s, double v1s);

    // The thresholds of the checks after every pass, fixed at the start.
    struct Limits {
        double inner_unbound = 0.0, outer_unbound = 0.0;  // 4 M12^2, 4 M123^2
        bool any_condition = false;
        double contact12 = 0.0, contact13 = 0.0, contact23 = 0.0;  // sums of radii, AU; 0 off
        double ecc_in_h2 = 0.0;                                    // (1 - stop_ecc_in^2) M12^2; 0 off
        double m_over_a_in = 0.0;                                  // M12 / stop_a_in; 0 off
        std::int64_t max_ms = 0;                                   // 0 off
        double roche[2] = {0.0, 0.0};                              // Roche limits of M1, M2, AU; 0 off
    };
    void set_limits();

    Limits limits_;
    double last_eta_ = 0.0;  // R.V of the inner orbit after the last pass
    PericentreWatch peri_;
    std::int64_t start_ms_ = 0;
    std::uint32_t passes_ = 0;
    std::uint32_t interrupt_passes_ = 0;
    std::uint32_t interrupt_mask_ = 1023u;
    RunControl* interrupt_ = nullptr;

    RunSettings settings_;
    TripleState st_;
    IntegratorContext ctx_;
    double last_finite_time_ = 0.0;
    StepperHandle stepper_;
};

// About how many output points a run of these settings makes: NS steps per inner
// period over Tmax periods, one point every Ist steps (the time transformation makes
// the steps uneven, so a run makes somewhat more or fewer).
inline double estimated_output_points(const RunSettings& s)
{
    return std::fmax(s.Tmax, 0.0) * static_cast<double>(s.NS) / static_cast<double>(s.Ist) + 1.0;
}

}  // namespace orbivex
