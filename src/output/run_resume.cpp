#include "output/run_resume.h"

#include <fcntl.h>
#include <unistd.h>

#include "output/checkpoint_file.h"

namespace orbivex {

RunResume::RunResume(std::string folder, std::string front_end) : files_(std::move(folder))
{
    files_.set_run_record(true, std::move(front_end));
}

std::string RunResume::open(std::int64_t stamp, const Adjust& adjust, const std::string& checkpoint_path,
                            const std::string* expected, const std::string* given)
{
    opened_ = false;
    path_ = checkpoint_path.empty() ? files_.folder() + "/" + std::to_string(stamp) + "_checkpoint.bin"
                                    : checkpoint_path;
    // First the lock: a checkpoint read before it may be replaced by a writer still at
    // work, and would cut what that writer adds.
    files_.lock_run(stamp);
    if (given != nullptr) {
        try {
            checkpoint_ = decode_checkpoint(*given);
        } catch (const CheckpointError& e) {
            return std::string("cannot resume: ") + e.what();
        }
    } else if (const std::string bad = read_checkpoint_file(path_, checkpoint_); !bad.empty()) {
        if (::access(path_.c_str(), F_OK) != 0)
            return bad + " (run " + std::to_string(stamp) +
                   " kept no checkpoint: runs keep one with --checkpoint-every, and every resumed run at its "
                   "end)";
        return bad;
    }
    if (expected != nullptr && encode_checkpoint(checkpoint_) != *expected)
        return "cannot resume from '" + path_ +
               "': the checkpoint changed since it was loaded (another run went on from it); load it again";
    // A checkpoint continues the run it was taken of, and no other.
    if (checkpoint_.simulation.settings.stamp != stamp)
        return "cannot resume from '" + path_ + "': it is the checkpoint of run " +
               std::to_string(checkpoint_.simulation.settings.stamp) + ", not of run " +
               std::to_string(stamp);
    if (adjust)
        if (const std::string bad = adjust(checkpoint_.simulation.settings); !bad.empty()) return bad;
    opened_ = true;
    return {};
}

bool RunResume::reached_length() const
{
    return Simulation(checkpoint_.simulation).time_limit_passed();
}

void RunResume::begin()
{
    if (!opened_) throw RunFileError("Cannot resume: no checkpoint was opened");
    files_.reopen(checkpoint_.simulation.settings, checkpoint_.files, checkpoint_.progress);
}

RunResult RunResume::run(RunDriver& driver, RunObserver& observer, RunControl& control, double every_seconds)
{
    begin();
    driver.set_checkpoints(&files_, every_seconds);
    // The driver outlives this resume (the desktop program keeps one).
    struct Unset {
        RunDriver& d;
        ~Unset() { d.set_checkpoints(nullptr, 0.0); }
    } unset{driver};
    return driver.resume(checkpoint_.simulation, checkpoint_.progress, observer, control);
}

}  // namespace orbivex
