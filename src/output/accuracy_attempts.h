#pragma once

#include <functional>
#include <string>

#include "output/run_files.h"
#include "run/run_driver.h"

namespace orbivex {

// A run whose settings were resolved for an accuracy (chosen_for_accuracy set), kept to
// it or said to miss it: an attempt that misses it at an output point, or between
// output points, ends there, its files (when `files` writes them) are removed, and the
// run starts again under the same stamp with twice the steps (and twice Ist, so that
// the output points come at the same times), up to kAccuracyAttempts attempts; the last
// runs to its end and tells in its result whether it kept it. `settings` comes back as
// the last attempt ran (its NS, the attempts before it in accuracy_attempts, their
// computing time added to calibration_seconds); `told` hears each attempt given up.
constexpr int kAccuracyAttempts = 4;
RunResult run_for_accuracy(RunDriver& driver, RunSettings& settings, RunObserver& observer,
                           RunControl& control, RunFiles* files,
                           const std::function<void(const std::string&)>& told);

}  // namespace orbivex
