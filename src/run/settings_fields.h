#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbivex {

struct RunSettings;
enum class Method;

// What values a setting accepts.
enum class SettingRange {
    Count,             // a whole number from 1 to 2147483647 (a typed fraction is cut off)
    Positive,          // greater than 0
    Eccentricity,      // at least 0 and below 1
    Any,               // any finite number
    NonNegative,       // at least 0 (a stop option: 0 is off)
    StopEccentricity,  // at least 0 and below 1 (0 is off)
};

// One of the twenty numeric settings of a run, or one of the stop options: everything
// the readers, the command line, the windows and the documents need to know about it.
// Plain characters and member offsets only, so the table is constant data that needs
// no start-up code.
struct SettingField {
    char name[16];         // short name: input echo, settings-file key; flag --name with '-' for '_'
    int edit;              // the main window's entry field EditN; 0 for a stop option
    int option;            // 1.. for the stop options (their place in SettingsInput), else 0
    char label[56];        // in messages: "Steps per period (NS)"
    char meaning[80];      // what it is, for --help and the documents
    char unit[16];         // "" when it has none
    char type_name[8];     // the value's name in --help: N, AU, DEG, ...
    char group[40];        // the --help section
    char default_text[8];  // the main window's default text
    SettingRange range;
    char window_caption[56];           // caption beside the entry field ('\n' between two lines)
    char chart_caption[24];            // caption of the chart windows' information label, or ""
    double RunSettings::*value;        // the field of RunSettings, or nullptr for
    std::int32_t RunSettings::*count;  // a count (NS, Ist), held as a whole number
};

constexpr std::size_t kSettingCount = 20;

// The twenty settings in the order a run reads them: NS, Ist, Tmax, a1, a2, M1, M2, M3,
// ax1, ecc1, inc1, ax2, ecc2, inc2, anom1, peri1, Ome1, anom2, peri2, Ome2.
const std::array<SettingField, kSettingCount>& setting_fields();

// The settings as the windows and --help show them: by group (run, masses, inner
// orbit, outer orbit), then by field number.
const std::array<const SettingField*, kSettingCount>& settings_by_group();

// The setting of the main window's field EditN (1..20), or of a short name; nullptr
// when there is none.
const SettingField* setting_by_edit(int edit);
const SettingField* setting_by_name(std::string_view name);

// The value of a setting in RunSettings, and storing one (a count keeps the value cut
// toward zero, within 32 bits).
double setting_value(const RunSettings& s, const SettingField& f);
void set_setting_value(RunSettings& s, const SettingField& f, double v);

// The accepted range in words, for --help ("whole number >= 1", "> 0", ...) and for
// the documents ("≥ 1 (a fraction is cut off)", ...).
const char* range_help(SettingRange r);

// The stop options: the bodies' radii and the conditions that end a run early. All
// are off (0) by default; an empty text reads as 0. In the order a run reads them.
constexpr std::size_t kOptionCount = 6;
const std::array<SettingField, kOptionCount>& option_fields();
const SettingField* option_by_name(std::string_view name);
// The command-line flag of a setting or option: "--" and the name with '-' for '_'.
std::string flag_name(const SettingField& f);
const char* range_doc(SettingRange r);

// The integration methods by name, the default first.
struct MethodInfo {
    Method method;
    const char* name;
    const char* help;  // order, cost per step, when to use it
};
constexpr std::size_t kMethodCount = 3;
const std::array<MethodInfo, kMethodCount>& methods();
const MethodInfo& method_info(Method m);
const MethodInfo* method_by_name(std::string_view name);

}  // namespace orbivex
