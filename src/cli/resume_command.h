#pragma once

#include <string>

#include "cli/run_options.h"
#include "run/checkpoint.h"

namespace orbivex::cli {

// The checkpoint of --resume N in --dir, with --Tmax and --max-seconds given anew
// applied: "" or the refusal (another stamp's checkpoint, a damaged or foreign one, a
// flag a resume cannot take, a run that already reached its length).
std::string load_resume(const RunOptions& options, Checkpoint& out);

// Reads a checkpoint file (not through a link; a regular file of a sane size); "" or
// the refusal naming the path.
std::string read_checkpoint_file(const std::string& path, Checkpoint& out);

}  // namespace orbivex::cli
