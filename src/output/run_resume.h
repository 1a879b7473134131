#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "output/run_files.h"
#include "run/checkpoint.h"
#include "run/run_driver.h"

namespace orbivex {

// Continues a run in its folder from its checkpoint: the one way every front end (the
// command line, the desktop program, Python) resumes a run with files, so that a run's
// files have one history. In order:
//  1. open(): the run's writer lock is taken before anything of it is read; then its
//     checkpoint is read, the front end's new run length applied, and it is checked to
//     be of this run. Nothing is changed yet.
//  2. reached_length(): the front end refuses a run that already reached its length.
//  3. begin(): the files are checked against the checkpoint (their beginning, their
//     lengths, the record's settings and end: a checkpoint older than the run's end is
//     never used to cut rows) and reopened, the rows after the checkpoint cut.
//  4. the run, through run() (a whole run) or a RunLoop of the front end's own, with
//     policy() as its checkpoints: a resumed run always leaves a checkpoint at its end,
//     which supersedes the one it continued from.
class RunResume {
public:
    RunResume(std::string folder, std::string front_end);

    // The new run length and time limit a front end may give (its own option names in
    // the refusal); "" or the refusal.
    using Adjust = std::function<std::string(RunSettings&)>;
    // "" or the refusal (another run's or a damaged checkpoint, a refused change).
    // Throws RunLocked while another writer has the run, RunFileError when its files
    // are not there. `checkpoint_path` defaults to the folder's <stamp>_checkpoint.bin;
    // `expected` (when given) are the bytes the front end loaded earlier: a checkpoint
    // that changed since is refused; `given` (when given) are a checkpoint's bytes the
    // front end kept in memory, read instead of a file.
    std::string open(std::int64_t stamp, const Adjust& adjust, const std::string& checkpoint_path = {},
                     const std::string* expected = nullptr, const std::string* given = nullptr);
    bool reached_length() const;
    // Throws RunFileError (CheckpointMismatch, RunLocked) with nothing changed.
    void begin();

    // Checkpoints on the way every `every_seconds` (0: only at the end).
    const CheckpointPolicy& policy(double every_seconds)
    {
        policy_.store = &files_;
        policy_.every_seconds = every_seconds;
        return policy_;
    }
    RunResult run(RunDriver& driver, RunObserver& observer, RunControl& control, double every_seconds);

    Checkpoint& checkpoint() { return checkpoint_; }
    RunFiles& files() { return files_; }
    const std::string& checkpoint_path() const { return path_; }

private:
    RunFiles files_;
    Checkpoint checkpoint_;
    std::string path_;
    CheckpointPolicy policy_;
    bool opened_ = false;
};

}  // namespace orbivex
