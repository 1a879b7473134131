#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/output_sample.h"
#include "run/run_state.h"
#include "run/settings_reader.h"

namespace orbivex {

// A run file that cannot be created or written; the message names the file and the
// system's reason.
class RunFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProgressReport {
    std::int32_t progress = 0;  // per cent shown on the bar; may reach 101
    double seconds = 0.0;       // since Start
    double e_in_max = 0.0, e_in_min = 1.0;
    double e_out_max = 0.0, e_out_min = 1.0;
    double energy_error = 0.0;  // of the current output point
};

enum class RunEnd { Completed, Stopped, Failed };

struct RunResult {
    RunEnd end = RunEnd::Completed;
    std::string error;              // for Failed: what went wrong, naming the file
    long long output_points = 0;
    double t_periods = 0.0;         // run length reached, inner periods
    double t_years = 0.0;
    double energy_error = 0.0;      // of the last output point
    double e_in_max = 0.0, e_in_min = 1.0;
    double e_out_max = 0.0, e_out_min = 1.0;
    std::uint64_t cfun_warnings = 0;  // "TOO LARGE Z" events in this run
    std::int64_t stamp = 0;           // the stamp the run's files carry
    double seconds = 0.0;
};

// Everything a run tells the outside world, and the three questions it asks at every
// output point. Files, windows and the terminal are observers; the run holds none.
class RunObserver {
public:
    virtual ~RunObserver() = default;

    // Start sequence.
    virtual void prepare_graph_window(const SettingsInput&) {}
    // Creates the run's files and writes the input echo. May move settings.stamp to the
    // next free stamp. Throws RunFileError, leaving nothing of the run behind.
    virtual void open_run_files(RunSettings&) {}
    virtual void prepare_orbit_window(const SettingsInput&, double /*ax1*/, double /*ax2*/) {}
    virtual void write_plot_scripts(const RunSettings&) {}  // throws RunFileError

    // Output point.
    virtual void show_progress(const ProgressReport&) {}
    virtual void write_rows(const OutputSample&) {}  // throws RunFileError
    virtual void add_chart_points(ChartMode, const OutputSample&) {}
    virtual void process_pending_input() {}
    virtual bool stop_requested() { return false; }
    virtual ChartMode chart_mode_now(ChartMode current) { return current; }
    virtual bool rows_written_now() { return true; }

    // The first "TOO LARGE Z IN CFUN! Z = ..." of a run; later ones are only counted.
    virtual void warning(const std::string&) {}

    // End of run: flush and close whatever is open (also after a failure).
    virtual void close_run_files() {}
    virtual void run_ended(const RunResult&) {}
};

// Fans one run out to several observers, in the order they were added.
class CompositeObserver : public RunObserver {
public:
    void add(RunObserver& o) { observers_.push_back(&o); }

    void prepare_graph_window(const SettingsInput& in) override;
    void open_run_files(RunSettings& s) override;
    void prepare_orbit_window(const SettingsInput& in, double ax1, double ax2) override;
    void write_plot_scripts(const RunSettings& s) override;
    void show_progress(const ProgressReport& p) override;
    void write_rows(const OutputSample& s) override;
    void add_chart_points(ChartMode mode, const OutputSample& s) override;
    void process_pending_input() override;
    bool stop_requested() override;
    ChartMode chart_mode_now(ChartMode current) override;
    bool rows_written_now() override;
    void warning(const std::string& text) override;
    void close_run_files() override;
    void run_ended(const RunResult& r) override;

private:
    std::vector<RunObserver*> observers_;
};

// One run: reads the settings, builds the initial state, sets up the integration and
// runs the main loop until the run length is passed or a stop is requested. Single
// thread; observers are called only at the Start sequence, output points and the end.
class RunDriver {
public:
    // Throws SettingsError (before any notification) for settings that cannot run.
    // File errors end the run with RunEnd::Failed and the message in RunResult::error.
    RunResult run(const SettingsInput& input, RunObserver& observer);

    // STOP: the run ends at its next output point.
    void request_stop() { state_.stop_requested = 1; }
    bool running() const { return running_; }

    // Names the run's files with this stamp instead of the calendar time.
    void set_stamp(std::optional<std::int64_t> stamp) { stamp_override_ = stamp; }

    const TripleState& state() const { return state_; }
    TripleState& state() { return state_; }
    const RunSettings& settings() const { return settings_; }

    // The integrator set-up of a run on settings already read: initial state, weights,
    // step, working state, E0, period_ref and the first half relativistic kick.
    static void set_up_integration(const RunSettings& settings, TripleState& st);

private:
    void integrate(RunObserver& observer, RunResult& result);

    RunSettings settings_;
    TripleState state_;
    bool running_ = false;
    std::optional<std::int64_t> stamp_override_;
};

}  // namespace orbivex
