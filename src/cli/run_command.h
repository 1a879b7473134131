#pragma once

#include "cli/run_options.h"

namespace orbivex::cli {

// orbivex-cli without a subcommand: a new run (or --write-settings), or with --resume
// the continuation of a checkpointed one. Returns the exit status.
int run_command(const RunOptions& options);

}  // namespace orbivex::cli
