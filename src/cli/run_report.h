#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_events.h"
#include "run/stability.h"

namespace orbivex::cli {

// What the command line reports about one finished run.
struct RunReport {
    RunResult result;
    int exit_status = 0;
    int signal = 0;                  // the stop signal that ended the run, or 0
    bool files_requested = false;    // output was on
    std::string folder;              // where the files go
    std::int64_t stamp = 0;          // the stamp the files carry
    std::vector<std::string> files;  // every file written, in the order written
    std::string first_warning;       // first "TOO LARGE Z" message, if any
    Stability stability;             // of the triple at the start
    RunSettings settings;            // the run's settings (constants and method are reported)
};

// The end-of-run summary for people, a few lines ending in a line end.
std::string summary_text(const RunReport& r);

// The same as one JSON object on one line, ending in a line end. Numbers keep all
// their digits; values that are not finite are null.
std::string summary_json(const RunReport& r);

// Text from outside (typed values, paths) made safe to show: bytes that are not
// well-formed UTF-8, control characters and C1 controls become "\xNN". The result is
// valid UTF-8 and sends a terminal no escape sequence.
std::string printable(std::string_view s);

// A JSON string literal of printable(s), quotes included: always valid UTF-8.
std::string json_string(std::string_view s);

}  // namespace orbivex::cli
