#pragma once

#include <string>

#include "cli/run_options.h"
#include "run/checkpoint.h"

namespace orbivex::cli {

// The checkpoint of --resume N in --dir, with --Tmax and --max-seconds given anew
// applied: "" or the refusal (another stamp's checkpoint, a damaged or foreign one, a
// flag a resume cannot take, a run that already reached its length).
std::string load_resume(const RunOptions& options, Checkpoint& out);

}  // namespace orbivex::cli
