// The setting reader on any text: the first byte picks the setting (or the bare number
// reader), the rest is the text. A text it takes must write back to a text that reads
// to the same value, and leave settings that check_settings takes.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "run/run_state.h"
#include "run/settings_reader.h"

using namespace orbivex;

namespace {

bool same_value(const RunSettings& a, const RunSettings& b, const SettingField& f)
{
    if (f.kind != SettingKind::Number) return setting_text(a, f) == setting_text(b, f);
    const double x = setting_value(a, f), y = setting_value(b, f);
    return std::memcmp(&x, &y, sizeof x) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto& schema = settings_schema();
    const std::size_t pick = data[0] % (schema.size() + 1);

    if (pick == schema.size()) {
        try {
            const double v = parse_number(text);
            if (!std::isfinite(v)) std::abort();
            // The shortest text of a number reads back to the same bits.
            const double back = parse_number(shortest_text(v));
            if (std::memcmp(&v, &back, sizeof v) != 0) std::abort();
        } catch (const SettingsError&) {
        }
        return 0;
    }

    const SettingField& f = *schema[pick];
    RunSettings s;
    try {
        read_setting(s, f, text);
    } catch (const SettingsError& e) {
        // Refused with the setting named, the settings as they were.
        if (e.field() != &f) std::abort();
        if (!same_value(s, RunSettings{}, f)) std::abort();
        return 0;
    }
    // One setting taken within its range leaves a run that can start, unless it needs
    // another one set as well (a Love number needs the body's radius): then the refusal
    // names them.
    try {
        check_settings(s);
    } catch (const SettingsError& e) {
        if (e.field() == nullptr) std::abort();
    }
    RunSettings back;
    read_setting(back, f, setting_text(s, f));
    if (!same_value(s, back, f)) std::abort();
    return 0;
}
