#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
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
    // Settings that may be left unset (NaN; an empty text): when set they replace others.
    Inclination,       // unset, or from 0 to 180
    OptionalPositive,  // unset, or greater than 0
};

// Whether a range lets a setting be unset (NaN, written as an empty text).
constexpr bool range_unset_allowed(SettingRange r)
{
    return r == SettingRange::Inclination || r == SettingRange::OptionalPositive;
}

// What kind of value a setting holds.
enum class SettingKind {
    Number,  // a number (or a whole count) with a range
    Choice,  // one of a few names
    Flag,    // true or false (also 1 or 0)
};

// One setting of the schema: the twenty numeric settings of a run, the stop options,
// and the choices and flags (gr, output, chart, table, constants, method). Everything
// the reader, the writer, the command line, the windows and the documents need to know
// about it. Plain characters, member offsets and function pointers only, so the tables
// are constant data that need no start-up code. The tables name each member they set;
// what a row leaves out keeps the default given here.
struct SettingField {
    char name[24] = "";          // short name: input echo, settings-file key; flag --name with '-' for '_'
    int edit = 0;                // the main window's entry field EditN; 0 for the others
    char label[56] = "";         // in messages: "Steps per period (NS)"
    char meaning[200] = "";      // what it is, for --help and the documents
    char unit[16] = "";          // "" when it has none
    char type_name[8] = "";      // the value's name in --help: N, AU, DEG, ...
    char group[40] = "";         // the --help section
    char default_text[16] = "";  // the main window's default text
    SettingRange range = SettingRange::Any;
    char window_caption[56] = "";                // caption beside the entry field ('\n' between two lines)
    char chart_caption[24] = "";                 // caption of the chart windows' information label, or ""
    double RunSettings::*value = nullptr;        // the field of RunSettings, or nullptr for
    std::int32_t RunSettings::*count = nullptr;  // a count (NS, Ist), held as a whole number
    SettingKind kind = SettingKind::Number;
    // A choice's names (nullptr after the last); a flag's are false, true.
    const char* const* choices = nullptr;
    int (*get_choice)(const RunSettings&) = nullptr;  // index into choices
    void (*set_choice)(RunSettings&, int) = nullptr;
    // Refusal of a text that is no choice: "'<text>' is not <refusal>", with the
    // choices listed in brackets after it when list_choices is set.
    const char* refusal = "";
    bool list_choices = false;
    // How a front end shows a run (files on or off, the live chart), not what it
    // computes: not a column of a population table.
    bool display = false;
    // Written in settings files and run records also at its default value (the later
    // settings are left unsaid there, so that files of default runs stay as they were).
    bool said_when_default = true;
    // The settings this one replaces when it is set (short names, blank between them):
    // giving both is refused, and files leave the replaced ones unsaid.
    const char* replaces = "";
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

// The options: the bodies' radii and the conditions that end a run early, the
// mutual inclination, run length and output in years and the accuracy asked for, then the
// tides and spins of M1 and M2 (group "Tides and spins"), and the error a run warns
// above (warn_error, 1e-6). All others are off (0) by default; an empty text reads as
// the default. In the order a run reads them.
constexpr std::size_t kOptionCount = 26;
const std::array<SettingField, kOptionCount>& option_fields();
const SettingField* option_by_name(std::string_view name);
// The command-line flag of a setting or option: "--" and the name with '-' for '_'.
std::string flag_name(const SettingField& f);
const char* range_doc(SettingRange r);
// The settings of tides and spins (their group): left out of settings files, run
// records, tables and checkpoints while at their default, so that runs without tides
// stay as they were.
bool is_tide_setting(const SettingField& f);
// The settings left out of settings files, tables and checkpoints while at their
// defaults: the tides and spins, and later thresholds with a default of their own
// (warn_error).
bool said_only_when_changed(const SettingField& f);
constexpr char kTidesGroup[] = "Tides and spins";

// A setting that is unset (a NaN value of a setting that may be unset).
bool setting_unset(const RunSettings& s, const SettingField& f);
// The set setting that replaces f in these settings (imut replaces inc1, ...), or nullptr.
const SettingField* replaced_by(const RunSettings& s, const SettingField& f);
// Whether `replacer` lists `f` among the settings it replaces.
bool replaces(const SettingField& replacer, const SettingField& f);
// The place of a setting in settings_schema().
std::size_t schema_index(const SettingField& f);
// The place of a stop option in option_fields(), by its row; kOptionCount for a setting
// that is none.
std::size_t option_index(const SettingField& f);

// The choices and flags, in the order settings files hold them. Their number is the
// table's own: a new choice or flag is a row of the table and nothing more here.
std::span<const SettingField> choice_fields();

// Every setting of every kind, in the order settings files and run records hold them:
// the twenty settings by group, gr, output, chart, the stop options, table, constants,
// method, the tide options and stop_roche.
std::span<const SettingField* const> settings_schema();
// Any setting by its short name; nullptr when there is none.
const SettingField* schema_entry(std::string_view name);

// The integration methods: methods.h.

}  // namespace orbivex
