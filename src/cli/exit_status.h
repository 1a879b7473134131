#pragma once

#include "run/end_reason.h"

namespace orbivex::cli {

// The command line's exit statuses.
constexpr int kExitCompleted = 0;       // completed, or ended by a stop condition
constexpr int kExitFileError = 1;       // a file error (also a summary that cannot be written)
constexpr int kExitRefused = 2;         // settings, command line or checkpoint refused
constexpr int kExitBrokeDown = 3;       // an orbit became unbound or the numbers are no longer finite
constexpr int kExitAccuracyMissed = 4;  // ran to its end, but an error passed the accuracy asked for

// The exit status of a run that ended so; a stopped run gives 128 + the signal (SIGINT
// when it was stopped otherwise).
int exit_status(EndReason end, int stop_signal);

}  // namespace orbivex::cli
