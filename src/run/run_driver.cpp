#include "run/run_driver.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "integrator/advance_step.h"
#include "integrator/corrector.h"
#include "integrator/energy.h"
#include "integrator/kepler_elements.h"
#include "integrator/relativistic.h"
#include "integrator/stumpff.h"
#include "run/c_format.h"

namespace orbivex {

// ---- CompositeObserver ----------------------------------------------------------

void CompositeObserver::prepare_graph_window(const SettingsInput& in)
{
    for (auto* o : observers_) o->prepare_graph_window(in);
}
void CompositeObserver::open_run_files(RunSettings& s)
{
    for (auto* o : observers_) o->open_run_files(s);
}
void CompositeObserver::prepare_orbit_window(const SettingsInput& in, double ax1, double ax2)
{
    for (auto* o : observers_) o->prepare_orbit_window(in, ax1, ax2);
}
void CompositeObserver::write_plot_scripts(const RunSettings& s)
{
    for (auto* o : observers_) o->write_plot_scripts(s);
}
void CompositeObserver::show_progress(const ProgressReport& p)
{
    for (auto* o : observers_) o->show_progress(p);
}
void CompositeObserver::write_rows(const OutputSample& s)
{
    for (auto* o : observers_) o->write_rows(s);
}
void CompositeObserver::add_chart_points(ChartMode mode, const OutputSample& s)
{
    for (auto* o : observers_) o->add_chart_points(mode, s);
}
void CompositeObserver::process_pending_input()
{
    for (auto* o : observers_) o->process_pending_input();
}
bool CompositeObserver::stop_requested()
{
    bool stop = false;
    for (auto* o : observers_) stop = o->stop_requested() || stop;
    return stop;
}
ChartMode CompositeObserver::chart_mode_now(ChartMode current)
{
    for (auto* o : observers_) current = o->chart_mode_now(current);
    return current;
}
bool CompositeObserver::rows_written_now()
{
    bool rows = true;
    for (auto* o : observers_) rows = o->rows_written_now() && rows;
    return rows;
}
void CompositeObserver::warning(const std::string& text)
{
    for (auto* o : observers_) o->warning(text);
}
void CompositeObserver::close_run_files()
{
    for (auto* o : observers_) o->close_run_files();
}
void CompositeObserver::run_ended(const RunResult& r)
{
    for (auto* o : observers_) o->run_ended(r);
}

// ---- RunDriver --------------------------------------------------------------------

namespace {

std::int64_t clock_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Routes the c-functions' warning of one run to its observer: the first is shown, the
// rest are counted.
struct CfunWarnings {
    RunObserver* observer = nullptr;
    std::uint64_t count = 0;

    static void handle(double z, void* context)
    {
        auto* self = static_cast<CfunWarnings*>(context);
        if (self->count++ == 0) {
            self->observer->warning("TOO LARGE Z IN CFUN! Z = " + format_e(z, 14, 5));
        }
    }
};

// Installs the handler for the lifetime of one run.
class CfunHandlerScope {
public:
    explicit CfunHandlerScope(CfunWarnings& w) { set_cfun_warning_handler(&CfunWarnings::handle, &w); }
    ~CfunHandlerScope() { set_cfun_warning_handler(nullptr, nullptr); }
    CfunHandlerScope(const CfunHandlerScope&) = delete;
    CfunHandlerScope& operator=(const CfunHandlerScope&) = delete;
};

class RunningFlag {
public:
    explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningFlag() { flag_ = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& flag_;
};

}  // namespace

void RunDriver::set_up_integration(const RunSettings& rs, TripleState& st)
{
    st.m[0] = rs.M1;
    st.m[1] = rs.M2;
    st.m[2] = rs.M3;
    st.a1 = rs.a1;
    st.a2 = rs.a2;
    st.clight = rs.clight;
    st.deg = std::atan(1.0) / 45.0;
    st.time = 0.0;

    st.M12 = st.m[0] + st.m[1];
    st.M123 = st.M12 + st.m[2];
    elements_to_state(st.pos0, st.vel0, rs.ax1, rs.ecc1, rs.inc1, rs.anom1, rs.Ome1, rs.peri1, st.M12);
    elements_to_state(st.pos0 + 3, st.vel0 + 3, rs.ax2, rs.ecc2, rs.inc2, rs.anom2, rs.Ome2, rs.peri2,
                      st.M123);
    for (int k = 0; k < 6; ++k) {
        st.pos[k] = st.pos0[k];
        st.vel[k] = st.vel0[k];
    }

    // The first evaluation fixes the weights and the step for the whole run.
    double p[6], v[6];
    for (int k = 0; k < 6; ++k) {
        p[k] = st.pos[k];
        v[k] = st.vel[k];
    }
    const EnergyReport first = evaluate_energy(p, v, st.m, rs.NS, st);
    st.a1 = first.weight_in;
    st.a2 = first.weight_out;
    st.h = first.step;

    invert_corrector(2.0 * st.h, st.pos0, st.vel0, st.pos, st.vel, st.m, st);
    for (int k = 0; k < 6; ++k) {
        st.pos_out[k] = st.pos[k];
        st.vel_out[k] = st.vel[k];
    }
    apply_corrector(2.0 * st.h, st.pos_out, st.vel_out, st.m, st);
    st.E0 = evaluate_energy(st.pos_out, st.vel_out, st.m, rs.NS, st).energy;
    st.period_ref = evaluate_energy(st.pos, st.vel, st.m, rs.NS, st).period_in;
    relativistic_step(st.pos, st.vel, st.E0, st.h, st.m, st);
    st.since_output = 0;
}

RunResult RunDriver::run(const SettingsInput& input, RunObserver& obs)
{
    // Two runs must never work on the one state.
    if (running_) throw SettingsError("A run is already in progress");

    // Settings are read and checked before anything else happens, so a refused
    // setting leaves no window and no file behind.
    RunSettings rs;
    read_settings(input, rs);
    settings_ = rs;
    RunningFlag running(running_);

    state_ = TripleState{};
    TripleState& st = state_;
    RunResult result;

    obs.prepare_graph_window(input);
    st.progress = 0;
    st.stop_requested = 0;
    st.clock_start = clock_ms();
    st.e_in_max = st.e_out_max = 0.0;
    st.e_in_min = st.e_out_min = 1.0;

    settings_.stamp = stamp_override_ ? *stamp_override_ : static_cast<std::int64_t>(std::time(nullptr));
    const bool files = settings_.write_output;
    // A file that cannot be made stops the run before it starts; another observer may
    // already hold its files open, so all are closed.
    const auto not_started = [&](const RunFileError& e) {
        try {
            obs.close_run_files();
        } catch (const RunFileError&) {
        }
        result.end = RunEnd::Failed;
        result.error = e.what();
        obs.run_ended(result);
        return result;
    };
    if (files) {
        try {
            obs.open_run_files(settings_);
        } catch (const RunFileError& e) {
            return not_started(e);
        }
    }
    result.stamp = settings_.stamp;
    obs.prepare_orbit_window(input, settings_.ax1, settings_.ax2);
    if (files) {
        try {
            obs.write_plot_scripts(settings_);
        } catch (const RunFileError& e) {
            return not_started(e);
        }
    }

    CfunWarnings warnings;
    warnings.observer = &obs;
    CfunHandlerScope handler_scope(warnings);

    try {
        integrate(obs, result);
    } catch (...) {
        // Whatever ends the run, its files are flushed and closed.
        if (files) {
            try {
                obs.close_run_files();
            } catch (const RunFileError&) {
            }
        }
        throw;
    }

    if (files) {
        try {
            obs.close_run_files();
        } catch (const RunFileError& e) {
            if (result.end != RunEnd::Failed) {
                result.end = RunEnd::Failed;
                result.error = e.what();
            }
        }
    }
    result.e_in_max = st.e_in_max, result.e_in_min = st.e_in_min;
    result.e_out_max = st.e_out_max, result.e_out_min = st.e_out_min;
    result.cfun_warnings = warnings.count;
    result.seconds = static_cast<double>(clock_ms() - st.clock_start) * 0.001;
    obs.run_ended(result);
    return result;
}

void RunDriver::integrate(RunObserver& obs, RunResult& result)
{
    TripleState& st = state_;
    const bool files = settings_.write_output;
    set_up_integration(settings_, st);

    const std::int32_t Ist = settings_.Ist;
    OutputSample sample;
    for (;;) {
        st.t_years = st.time * YEARS_PER_UNIT;
        if (st.since_output == Ist) {
            st.since_output = 0;
            sample_output_point(st, sample);
            sample.energy_error = relative_energy_error(st, sample, settings_.NS);
            ++result.output_points;

            if (!(st.progress * st.period_ref * settings_.Tmax_scaled * 0.01 >= st.t_years)) {
                st.progress = st.progress + 1;
                ProgressReport pr;
                pr.progress = st.progress;
                pr.seconds = static_cast<double>(clock_ms()) * 0.001 -
                             static_cast<double>(st.clock_start) * 0.001;
                pr.e_in_max = st.e_in_max, pr.e_in_min = st.e_in_min;
                pr.e_out_max = st.e_out_max, pr.e_out_min = st.e_out_min;
                pr.energy_error = sample.energy_error;
                obs.show_progress(pr);
            }

            bool failed = false;
            if (files && obs.rows_written_now()) {
                try {
                    obs.write_rows(sample);
                } catch (const RunFileError& e) {
                    result.end = RunEnd::Failed;
                    result.error = e.what();
                    failed = true;
                }
            }
            if (!failed) {
                obs.add_chart_points(obs.chart_mode_now(settings_.chart_mode), sample);
                update_eccentricity_extremes(st, sample);
                obs.process_pending_input();
                if (obs.stop_requested()) st.stop_requested = 1;
            }
            result.t_periods = sample.t_periods;
            result.t_years = sample.t_years;
            result.energy_error = sample.energy_error;
            if (failed) break;
            if (st.stop_requested == 1) {
                result.end = RunEnd::Stopped;
                break;
            }
            // Also ends the run when a value has become NaN.
            if (!(settings_.Tmax_scaled * st.period_ref >= st.t_years)) {
                result.end = RunEnd::Completed;
                break;
            }
        }
        st.since_output = st.since_output + 1;
        advance_step(st.h, st.pos, st.vel, st.m, st.time, 0, st);
        advance_step(st.h, st.pos, st.vel, st.m, st.time, 1, st);
        relativistic_step(st.pos, st.vel, st.E0, 2.0 * st.h, st.m, st);
    }
}

}  // namespace orbivex
