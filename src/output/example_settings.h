#pragma once

#include <array>
#include <string_view>

#include "run/settings_reader.h"

namespace orbivex {

// Example triples to start from, each a settings-file text (the TOML that
// `orbivex-cli --settings` and the desktop program's File > Open settings read), kept
// here once for every front end: the desktop program's File > Examples and
// `orbivex-cli --example NAME`.
struct ExampleSettings {
    const char* name;   // "default", "kozai", "compact", "relativistic", "planet"
    const char* title;  // as a menu shows it
    const char* text;   // the settings file
};

const std::array<ExampleSettings, 6>& example_settings();
// nullptr for a name that is not an example's.
const ExampleSettings* example_by_name(std::string_view name);

// Reads an example's file into `in`: each key it gives replaces what `in` held (every
// example gives the whole triple and the run length).
void read_example(const ExampleSettings& example, SettingsInput& in);

}  // namespace orbivex
