#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_state.h"
#include "run/settings_fields.h"

namespace orbivex {

// A setting that cannot start a run: a text that is not a number, or a value outside
// the range of a meaningful run. The message is shown to the user as it is; field()
// names the setting when the error concerns one.
class SettingsError : public std::runtime_error {
public:
    explicit SettingsError(const std::string& message, const SettingField* field = nullptr)
        : std::runtime_error(message), field_(field)
    {
    }
    const SettingField* field() const { return field_; }

private:
    const SettingField* field_;
};

// "output" and "chart" under a name of their own as well, for a front end that sets how
// it shows a run directly (the batch command): each holds its setting's text, the one
// SettingsInput::text gives.
struct OutputFlagText {
    std::string text;
    OutputFlagText& operator=(bool on)
    {
        text = on ? "true" : "false";
        return *this;
    }
    explicit operator bool() const;
};
struct ChartChoiceText {
    std::string text;
    ChartChoiceText& operator=(ChartMode mode);
    operator ChartMode() const;
};

// What the user typed or chose, one text per setting of the schema: a number as typed
// (an option's blank text reads as its default: off, or unset), a choice's name, a
// flag's true or false (an empty choice or flag is its default). The main window, the
// command line, settings files and Python fill this, each setting by its entry.
struct SettingsInput {
    // By the settings' place in settings_schema().
    std::vector<std::string> texts = std::vector<std::string>(settings_schema().size());
    // The settings given (set_input_text), by the same place: a setting given together
    // with one that replaces it is refused.
    std::vector<bool> given = std::vector<bool>(settings_schema().size());
    OutputFlagText write_output;
    ChartChoiceText chart_mode;

    std::string& text(const SettingField& f);
    const std::string& text(const SettingField& f) const;
    std::string& text(std::string_view name) { return text(*schema_entry(name)); }
    const std::string& text(std::string_view name) const { return text(*schema_entry(name)); }
    // A choice's or a flag's value: the index of its name among the choices.
    int choice(const SettingField& f) const;
    bool flag(std::string_view name) const { return choice(*schema_entry(name)) != 0; }
    void set_flag(std::string_view name, bool on) { text(name) = on ? "true" : "false"; }
    bool was_given(const SettingField& f) const { return given[schema_index(f)]; }
};

// The main window's default texts, check boxes and chart mode; the options empty.
SettingsInput default_settings_input();

// Puts a setting's text into the input: a number's text as it is (read and checked
// later, by read_settings, in the run's order); a choice or a flag read at once by
// read_setting (SettingsError with the field set when it is none).
void set_input_text(SettingsInput& in, const SettingField& f, std::string_view text);
// A setting's text in the input: a number's as typed, a choice's or a flag's written.
std::string input_text(const SettingsInput& in, const SettingField& f);

// Converts a typed number with the point as decimal mark whatever the locale: blanks
// around, optional sign, digits with an optional point, optional exponent. Anything
// else throws SettingsError "'<text>' is not a valid floating point value".
double parse_number(std::string_view text);

// Reads the settings in the order of the settings table, then General Relativity,
// "Write output data", the chart mode and the stop options (an empty or blank text is
// 0, off). On a conversion error the fields before it
// keep their new values. Once every field has converted, values outside their range
// are refused (check_settings) with the text typed in the message, and so is a setting
// given together with one that replaces it ("... cannot both be given").
void read_settings(const SettingsInput& in, RunSettings& out);

// The shortest decimal text that reads back as the same double: the one number format
// of settings files, run records, population tables, the table file, the JSON summary
// and messages ("nan", "inf" and "-inf" for the others). put_shortest writes it at p,
// which has room for kShortestChars, and returns its end.
inline constexpr std::size_t kShortestChars = 32;
char* put_shortest(char* p, double v);
std::string shortest_text(double v);

// The one reader of a setting of any kind from its text, as the command line, a
// settings file, a table cell or Python give it: a number with the point as decimal
// mark (a stop option's blank text is 0, off), checked against the setting's range; a
// choice's name; a flag's true or false (or 1 or 0). Throws SettingsError with the
// field set and the message of the window ("Steps per period (NS) must be at least 1,
// not '0'", "'rk4' is not a method (leapfrog, sbab3c, sbab4c, aba1064)"); `s` is then unchanged.
void read_setting(RunSettings& s, const SettingField& f, std::string_view text);

// What an option's blank text reads as: unset for a setting that may be unset, else its
// default (0, off, for the stop options and tides).
double blank_option_value(const SettingField& f);

// The one writer: the text read_setting reads back to the same value (a number's
// shortest round-trip form, a choice's name, true or false).
std::string setting_text(const RunSettings& s, const SettingField& f);

// Refuses settings that cannot give a meaningful run, in the table's order, with a
// SettingsError naming the field: "Steps per period (NS) must be at least 1, not '0'".
// NS or Ist below 1 or beyond 32 bits, a mass, a semi-major axis or a weight not above
// 0, an eccentricity outside [0, 1), a value that is not finite. The typed settings are
// named by their shortest exact decimal form.
void check_settings(const RunSettings& s);

}  // namespace orbivex
