// The settings-file reader on any text, then the settings reader. A refusal is a
// SettingsError; any other exception escapes and ends the run as a finding. Settings
// that are taken must come back the same from the file text written for them, and set
// up a simulation that takes a pass and gives a sample.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "output/settings_file.h"
#include "run/output_sample.h"
#include "run/run_state.h"
#include "run/settings_reader.h"
#include "run/simulation.h"

using namespace orbivex;

namespace {

RunSettings read_text(const std::string& text)
{
    SettingsInput in = default_settings_input();
    read_settings_text(text, "fuzz.toml", in);
    RunSettings s;
    read_settings(in, s);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    RunSettings s;
    try {
        s = read_text(text);
    } catch (const SettingsError&) {
        return 0;
    }
    check_settings(s);
    const RunSettings back = read_text(settings_file_text(s));
    for (const SettingField* f : settings_schema())
        if (setting_text(s, *f) != setting_text(back, *f)) std::abort();
    if (back.clight != s.clight) std::abort();

    Simulation sim(s);
    sim.pass();
    OutputSample out;
    sim.sample(out);
    return 0;
}
