#pragma once

#include <string>

#include "cli/run_options.h"
#include "output/run_resume.h"

namespace orbivex::cli {

// Opens --resume N in --dir through the run's one resume path (its lock first, then its
// checkpoint), with --Tmax and --max-seconds given anew applied: "" or the refusal
// (another stamp's checkpoint, a damaged or foreign one, a flag a resume cannot take, a
// run that already reached its length). Throws RunFileError (RunLocked) as
// RunResume::open does.
std::string open_resume(const RunOptions& options, RunResume& resume);

}  // namespace orbivex::cli
