#pragma once

#include <string>

#include "run/run_events.h"
#include "run/run_state.h"
#include "run/settings_reader.h"

namespace orbivex {

// Settings files: TOML, one key per setting, human-editable. Keys are the settings
// table's short names (NS, Ist, Tmax, a1, ... Ome2), the stop options' names
// (radius1, ..., max_seconds), and gr, output, chart, table, constants. A run record
// "<stamp>_run.toml" is such a file with two more sections, [record] and [result],
// which a reader passes over.

// The text of a settings file for these settings: numbers in their shortest form that
// reads back to the same double.
std::string settings_file_text(const RunSettings& s);

// Reads a settings file into the texts of `in` (keys that are not in the file keep
// what `in` held). Throws SettingsError "<path>: <key>: <problem>" for a file that
// cannot be read, an unknown key, or a value of the wrong kind; numbers are checked
// later, by read_settings, with the field named.
// The file must be a regular file of at most kMaxSettingsFileBytes; a byte order mark
// and a line without "= value" are refused too.
constexpr long kMaxSettingsFileBytes = 1 << 20;
void read_settings_file(const std::string& path, SettingsInput& in);
// The same from text; `name` stands for the file in messages.
void read_settings_text(const std::string& text, const std::string& name, SettingsInput& in);

// Whether a settings file may be written at `path` (replacing what is there): "" when
// it may, else why not, naming the path ("'x' is not a regular file"). Nothing there
// yet, or a settings file this program wrote, may be; another regular file only with
// `overwrite` (the refusal then says that `overwrite_name` replaces it); a link, folder,
// FIFO or device never (it is only looked at, never opened for writing).
std::string settings_file_replace_refusal(const std::string& path, bool overwrite,
                                          const std::string& overwrite_name);

// Names of the chart modes in settings files.
const char* chart_mode_name(ChartMode m);

// The [result] section of a run record.
std::string run_record_result(const RunResult& r);

}  // namespace orbivex
