#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/end_reason.h"
#include "run/output_sample.h"
#include "run/pericentre_extremes.h"
#include "run/run_state.h"

namespace orbivex {

// An observer that cannot record the run any more (a file that cannot be created or
// written). Thrown from an observer's event, it ends the run with EndReason::FileError;
// the message names the file and the system's reason.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProgressReport {
    std::int32_t progress = 0;              // per cent shown on the bar; may reach 101
    double seconds = 0.0;                   // since the run started
    double e_in_max = 0.0, e_in_min = 1.0;  // extremes of the earlier output points
    double e_out_max = 0.0, e_out_min = 1.0;
    double energy_error = 0.0;  // of the current output point
    double angmom_error = 0.0;  // of the current output point
};

struct RunResult {
    EndReason end = EndReason::Completed;
    std::string error;  // for FileError: what went wrong, naming the file
    long long output_points = 0;
    double t_periods = 0.0;  // run length reached, inner periods
    double t_years = 0.0;
    double energy_error = 0.0;      // of the last output point
    double energy_error_max = 0.0;  // largest |dE/E| over the output points
    double angmom_error = 0.0;      // |L - L0| / |L0| of the last output point
    double angmom_error_max = 0.0;  // and its largest value
    // Relativistic runs: largest error of the conserved post-Newtonian energy (not a
    // number in a Newtonian run).
    double pn_energy_error_max = std::numeric_limits<double>::quiet_NaN();
    // With tides, of the last output point: spin periods (days) and obliquities
    // (degrees) of M1 and M2; 0 otherwise.
    double p_spin[2] = {0.0, 0.0};
    double obliq[2] = {0.0, 0.0};
    double e_in_max = 0.0, e_in_min = 1.0;
    double e_out_max = 0.0, e_out_min = 1.0;
    std::uint64_t cfun_warnings = 0;  // "TOO LARGE Z" events in this run
    double seconds = 0.0;
    std::vector<std::string> warnings;  // what went wrong without ending the run (a checkpoint not written)
    // The inner orbit at every pericentre passage, whatever the output sampling.
    PericentreExtremes pericentres;
    // Runs for an accuracy: whether every output point kept its errors (energy, with
    // relativity the post-Newtonian energy, angular momentum) at or below it, and the
    // first point that did not.
    bool accuracy_checked = false;
    bool accuracy_met = true;
    double accuracy_missed_periods = std::numeric_limits<double>::quiet_NaN();
    double accuracy_missed_error = std::numeric_limits<double>::quiet_NaN();
};

// The start of a run: its settings and its state after the set-up, or, when it
// continues a run from a checkpoint, the state it continues from.
struct RunStart {
    const RunSettings& settings;
    const TripleState& state;
    bool resumed = false;
};

// How far a run had come when it was checkpointed: what its result continues from.
struct RunProgress {
    long long output_points = 0;
    double energy_error_max = 0.0;
    double angmom_error_max = 0.0;
    double pn_energy_error_max = std::numeric_limits<double>::quiet_NaN();  // relativistic runs
    double seconds = 0.0;                                                   // of computing so far
};

// One output point.
struct OutputPoint {
    const OutputSample& sample;
    long long index;                    // 1 for the first output point of the run
    bool rows;                          // rows are recorded: output on and not paused
    const ProgressReport* progress;     // the progress display when it is due, else nullptr
    const RunResult* so_far = nullptr;  // the run's result up to and with this point
};

// What a run tells the outside world. Files, windows, the terminal and scripting
// front ends are observers; the run holds none of them. An event may throw
// OutputError, which ends the run as a file error.
class RunObserver {
public:
    virtual ~RunObserver() = default;

    virtual void run_started(const RunStart&) {}
    virtual void output_point(const OutputPoint&) {}
    // The first "TOO LARGE Z IN CFUN! Z = ..." of a run; later ones are only counted.
    virtual void warning(const std::string&) {}
    // End of the run, also after a failure: flush and close whatever is open.
    virtual void finish() {}
    virtual void run_ended(const RunResult&) {}
};

// The two questions a run asks at every output point, and a third between them.
class RunControl {
public:
    virtual ~RunControl() = default;
    // Asked every 1024 passes between output points (runs with a large Ist would not
    // hear a stop for a long time otherwise); true ends the run where it is, without an
    // output point for the passes since the last one.
    virtual bool interrupted() { return false; }
    // Asked after the observers have seen the output point; true ends the run there.
    virtual bool stop_requested() { return false; }
    // Asked before the observers see an output point of a run with output on; true
    // leaves out its rows.
    virtual bool rows_paused() { return false; }
};

// Fans one run out to several observers, in the order they were added.
class CompositeObserver : public RunObserver {
public:
    void add(RunObserver& o) { observers_.push_back(&o); }

    void run_started(const RunStart& s) override;
    void output_point(const OutputPoint& p) override;
    void warning(const std::string& text) override;
    // Every observer finishes even when one fails; the first failure is thrown after.
    void finish() override;
    void run_ended(const RunResult& r) override;

private:
    std::vector<RunObserver*> observers_;
};

}  // namespace orbivex
