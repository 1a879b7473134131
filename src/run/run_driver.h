#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "integrator/context.h"
#include "run/checkpoint.h"
#include "run/run_events.h"
#include "run/simulation.h"

namespace orbivex {

// Where a run's checkpoints go: the run's files (the command line, the desktop
// program, Python with files) or a file of a front end's own.
class CheckpointStore {
public:
    virtual ~CheckpointStore() = default;
    // The row files' lengths at this output point, their rows written out first
    // (throws OutputError).
    virtual RowFileLengths row_file_lengths() = 0;
    // Keeps the checkpoint, replacing the last one whole (throws OutputError).
    virtual void store(const std::string& bytes) = 0;
    // Removes the kept checkpoint: the run went on past it and its own could not be
    // kept, so continuing from it would cut rows written since.
    virtual void drop_checkpoint() {}
};

// When a run checkpoints: at the first output point after every `every_seconds` of
// computing (0: never on the way), and at the end of a run that completed, was stopped
// or met a condition. A checkpoint that cannot be written is a warning; the run goes
// on and tries again an interval later.
struct CheckpointPolicy {
    CheckpointStore* store = nullptr;
    double every_seconds = 0.0;
};

// The checkpoint of a simulation as it stands, with the run's counts and its files.
Checkpoint make_checkpoint(const Simulation& sim, const RunResult& so_far, const RowFileLengths& files);

class CfunWarnings;

// The stepping loop of a run, in parts, for front ends that step a run themselves
// (Python's step()) as well as for run_simulation: start, output points one at a time,
// end. The observer may differ from one call to the next (each call's own collector),
// but the one that heard start must hear every output point with rows.
class RunLoop {
public:
    RunLoop(Simulation& sim, const RunProgress* resumed, const CheckpointPolicy* checkpoints);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // run_started to the observer; false when the run ended already (a file that cannot
    // be made, a state not finite): end() then.
    bool start(RunObserver& obs);
    enum class Point {
        More,         // an output point, the run goes on
        Last,         // an output point that ended the run
        Interrupted,  // stopped between output points: no output point
        Over,         // no output point: the run had ended or ends here (not finite, file error)
    };
    Point next_point(RunObserver& obs, RunControl& control);
    // Output points until the run is over; interrupted between output points, it ends
    // at its last one, as stopped. An exception closes the files (abandon) and goes on.
    void run_to_end(RunObserver& obs, RunControl& control);
    // After Interrupted: the run ends at its last output point, as stopped.
    void stop_between_points();
    // Finish, the final checkpoint of a run that can go on, run_ended.
    RunResult end(RunObserver& obs);
    // Closes the files after an exception, without further events.
    void abandon(RunObserver& obs);

    bool started() const { return stage_ != Stage::NotStarted; }
    bool over() const { return over_ || stage_ == Stage::Failed || stage_ == Stage::Ended; }
    const RunResult& result() const { return result_; }
    const OutputSample& sample() const { return sample_; }

private:
    enum class Stage { NotStarted, Running, Failed, Ended };
    void not_finite(double time);
    void check_accuracy(const OutputSample& sample, RunObserver& obs);
    // Between output points, about every inner period: the energy (with relativity the
    // post-Newtonian energy) held to the accuracy; true ends an attempt there.
    bool watch_between_points();
    class AccuracyWatch;
    std::unique_ptr<AccuracyWatch> watch_;
    RunObserver* observer_ = nullptr;
    void checkpoint(RunObserver& obs);
    RunResult finished_result(RunObserver& obs);

    Simulation& sim_;
    const CheckpointPolicy* checkpoints_;
    bool resumed_;
    RunProgress progress_;
    RunResult result_;
    OutputSample sample_;
    std::unique_ptr<CfunWarnings> warnings_;
    std::int64_t last_checkpoint_ms_ = 0;
    Stage stage_ = Stage::NotStarted;
    bool over_ = false;
    bool between_points_ = false;
};

// Runs a simulation from its current state to the end of the run: output points every
// Ist passes, each sampled and shown to the observer; the run ends at the first output
// point past the run length, when the control asks to stop, when an observer cannot
// record it, or when the time is no longer a number. Observers hear run_started first
// and finish and run_ended last, whatever ends the run. Single thread; the observer
// and the control are called only at the start, at output points and at the end.
// With `resumed`, the run continues one that was checkpointed: its counts, extremes and
// computing time go on from there.
RunResult run_simulation(Simulation& sim, RunObserver& observer, RunControl& control,
                         const RunProgress* resumed = nullptr, const CheckpointPolicy* checkpoints = nullptr);

// A front end's runs, one after another: refuses a second run while one is in
// progress, takes STOP from any thread, and hands its integrator context from one run
// to the next (the desktop program keeps one driver, so a run starts from the step
// predictor the previous one left; other front ends use a driver per run).
class RunDriver {
public:
    // Throws SettingsError, before any event, for settings that cannot run or while a
    // run is in progress. Observer failures end the run with EndReason::FileError.
    RunResult run(const RunSettings& settings, RunObserver& observer, RunControl& control);
    RunResult run(const RunSettings& settings, RunObserver& observer)
    {
        RunControl none;
        return run(settings, observer, none);
    }

    // Continues a checkpointed run (the observers hear run_started with resumed set).
    RunResult resume(const SimulationSnapshot& snapshot, const RunProgress& progress, RunObserver& observer,
                     RunControl& control);

    // Checkpoints for the runs of this driver (see CheckpointPolicy); a null store
    // turns them off.
    void set_checkpoints(CheckpointStore* store, double every_seconds)
    {
        checkpoints_.store = store;
        checkpoints_.every_seconds = every_seconds;
    }

    // STOP: the run ends at its next output point. Safe from any thread.
    void request_stop() { stop_.store(true, std::memory_order_relaxed); }
    bool running() const { return sim_ != nullptr; }

    IntegratorContext& context() { return ctx_; }

private:
    friend struct RunDriverTestAccess;  // the simulation in progress, for tests
    RunResult drive(Simulation& sim, RunObserver& observer, RunControl& control, const RunProgress* resumed);

    IntegratorContext ctx_;
    CheckpointPolicy checkpoints_;
    Simulation* sim_ = nullptr;
    std::atomic<bool> stop_{false};
};

}  // namespace orbivex
