#pragma once

#include "cli/run_options.h"

namespace orbivex::cli {

// Parses a stamp: a plain decimal number, leading zeros allowed ("010" is 10, not
// octal), blanks around it as for the settings, at most kMaxStamp.
bool parse_stamp(const std::string& text, std::int64_t& stamp);
// Far from the end of the range, so the search for a free stamp cannot overflow.
constexpr std::int64_t kMaxStamp = INT64_MAX / 2;

// orbivex-cli without a subcommand: a new run (or --write-settings), or with --resume
// the continuation of a checkpointed one. Returns the exit status.
int run_command(const RunOptions& options);

}  // namespace orbivex::cli
