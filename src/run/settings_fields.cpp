#include "run/settings_fields.h"

#include <cmath>
#include <iterator>

#include "run/methods.h"
#include "run/run_state.h"

namespace orbivex {

namespace {

// NS and Ist are the typed value cut toward zero, held within 32 bits; the range check
// refuses what lies outside.
std::int32_t whole(double v)
{
    return static_cast<std::int32_t>(std::fmax(std::fmin(std::trunc(v), 2147483647.0), -2147483648.0));
}

constexpr std::array<SettingField, kSettingCount> kFields = {{
    {.name = "NS",
     .edit = 1,
     .label = "Steps per period (NS)",
     .meaning = "integration steps per inner orbital period",
     .type_name = "N",
     .group = "Integration",
     .default_text = "1000",
     .range = SettingRange::Count,
     .window_caption = "Steps per period\nof inner bynary",
     .chart_caption = "Precision (steps)",
     .count = &RunSettings::NS},
    {.name = "Ist",
     .edit = 2,
     .label = "Output after every ... steps (Ist)",
     .meaning = "an output point (one row per file) every Ist steps",
     .type_name = "N",
     .group = "Integration",
     .default_text = "1",
     .range = SettingRange::Count,
     .window_caption = "Output after every...\n... steps",
     .chart_caption = "Output every step",
     .count = &RunSettings::Ist},
    {.name = "Tmax",
     .edit = 3,
     .label = "Maximum time (Tmax)",
     .meaning = "run length",
     .unit = "inner periods",
     .type_name = "PERIODS",
     .group = "Integration",
     .default_text = "3",
     .window_caption = "Maximum time\n(in periods of inner binary)",
     .chart_caption = "Maximum time",
     .value = &RunSettings::Tmax},
    {.name = "a1",
     .edit = 4,
     .label = "Parameter a1",
     .meaning = "time-transformation weight of the inner orbit",
     .type_name = "W",
     .group = "Integration",
     .default_text = "1",
     .range = SettingRange::Positive,
     .window_caption = "Parameter a1\n(should be 1)",
     .value = &RunSettings::a1},
    {.name = "a2",
     .edit = 5,
     .label = "Parameter a2",
     .meaning = "time-transformation weight of the outer orbit",
     .type_name = "W",
     .group = "Integration",
     .default_text = "15",
     .range = SettingRange::Positive,
     .window_caption = "Parameter a2\n(should be 15)",
     .value = &RunSettings::a2},
    {.name = "M1",
     .edit = 6,
     .label = "Mass M1",
     .meaning = "mass of body 1 (inner binary)",
     .unit = "solar masses",
     .type_name = "MSUN",
     .group = "Masses",
     .default_text = "12",
     .range = SettingRange::Positive,
     .window_caption = "M1",
     .chart_caption = "Mass 1 (M Sol)",
     .value = &RunSettings::M1},
    {.name = "M2",
     .edit = 7,
     .label = "Mass M2",
     .meaning = "mass of body 2 (inner binary)",
     .unit = "solar masses",
     .type_name = "MSUN",
     .group = "Masses",
     .default_text = "8",
     .range = SettingRange::Positive,
     .window_caption = "M2",
     .chart_caption = "Mass 2 (M Sol)",
     .value = &RunSettings::M2},
    {.name = "M3",
     .edit = 8,
     .label = "Mass M3",
     .meaning = "mass of body 3 (outer body)",
     .unit = "solar masses",
     .type_name = "MSUN",
     .group = "Masses",
     .default_text = "3",
     .range = SettingRange::Positive,
     .window_caption = "M3",
     .chart_caption = "Mass 3 (M Sol)",
     .value = &RunSettings::M3},
    {.name = "ax1",
     .edit = 9,
     .label = "Inner major semiaxe (ax1)",
     .meaning = "inner semi-major axis",
     .unit = "AU",
     .type_name = "AU",
     .group = "Inner orbit (M1, M2)",
     .default_text = "13",
     .range = SettingRange::Positive,
     .window_caption = "Major semiaxe ",
     .chart_caption = "Semiaxe 1 (a.u.)",
     .value = &RunSettings::ax1},
    {.name = "ecc1",
     .edit = 10,
     .label = "Inner eccentricity (ecc1)",
     .meaning = "inner eccentricity",
     .type_name = "E",
     .group = "Inner orbit (M1, M2)",
     .default_text = "0.94",
     .range = SettingRange::Eccentricity,
     .window_caption = "Eccentricity",
     .chart_caption = "Eccentricity 1",
     .value = &RunSettings::ecc1},
    {.name = "inc1",
     .edit = 11,
     .label = "Inner inclination (inc1)",
     .meaning = "inner inclination",
     .unit = "degrees",
     .type_name = "DEG",
     .group = "Inner orbit (M1, M2)",
     .default_text = "38",
     .window_caption = "Inclination",
     .chart_caption = "Inclination 1",
     .value = &RunSettings::inc1},
    {.name = "ax2",
     .edit = 12,
     .label = "Outer major semiaxe (ax2)",
     .meaning = "outer semi-major axis (M3 about the inner pair's centre of mass)",
     .unit = "AU",
     .type_name = "AU",
     .group = "Outer orbit (M3 about the inner pair)",
     .default_text = "100",
     .range = SettingRange::Positive,
     .window_caption = "Major semiaxe",
     .chart_caption = "Semiaxe 2 (a.u.)",
     .value = &RunSettings::ax2},
    {.name = "ecc2",
     .edit = 13,
     .label = "Outer eccentricity (ecc2)",
     .meaning = "outer eccentricity",
     .type_name = "E",
     .group = "Outer orbit (M3 about the inner pair)",
     .default_text = "0.3",
     .range = SettingRange::Eccentricity,
     .window_caption = "Eccentricity",
     .chart_caption = "Eccentricity 2",
     .value = &RunSettings::ecc2},
    {.name = "inc2",
     .edit = 14,
     .label = "Outer inclination (inc2)",
     .meaning = "outer inclination",
     .unit = "degrees",
     .type_name = "DEG",
     .group = "Outer orbit (M3 about the inner pair)",
     .default_text = "85",
     .window_caption = "Inclination",
     .chart_caption = "Inclination 2",
     .value = &RunSettings::inc2},
    {.name = "anom1",
     .edit = 17,
     .label = "Inner mean anomaly (anom1)",
     .meaning = "inner mean anomaly at the start",
     .unit = "degrees",
     .type_name = "DEG",
     .group = "Inner orbit (M1, M2)",
     .default_text = "-30",
     .window_caption = "Mean anomaly",
     .chart_caption = "Mean anomaly 1",
     .value = &RunSettings::anom1},
    {.name = "peri1",
     .edit = 16,
     .label = "Inner periapsis argument (peri1)",
     .meaning = "inner argument of periapsis",
     .unit = "degrees",
     .type_name = "DEG",
     .group = "Inner orbit (M1, M2)",
     .default_text = "-1",
     .window_caption = "Periapsis argument",
     .chart_caption = "Periapsis arg. 1",
     .value = &RunSettings::peri1},
    {.name = "Ome1",
     .edit = 15,
     .label = "Inner node longitude (Ome1)",
     .meaning = "inner longitude of the ascending node",
     .unit = "degrees",
     .type_name = "DEG",
     .group = "Inner orbit (M1, M2)",
     .default_text = "175",
     .window_caption = "Acceding node longitude",
     .chart_caption = "Acc. node long. 1",
     .value = &RunSettings::Ome1},
    {.name = "anom2",
     .edit = 20,
     .label = "Outer mean anomaly (anom2)",
     .meaning = "outer mean anomaly at the start",
     .unit = "degrees",
     .type_name = "DEG",
     .group = "Outer orbit (M3 about the inner pair)",
     .default_text = "0",
     .window_caption = "Mean anomaly",
     .chart_caption = "Mean anomaly 2",
     .value = &RunSettings::anom2},
    {.name = "peri2",
     .edit = 19,
     .label = "Outer periapsis argument (peri2)",
     .meaning = "outer argument of periapsis",
     .unit = "degrees",
     .type_name = "DEG",
     .group = "Outer orbit (M3 about the inner pair)",
     .default_text = "0",
     .window_caption = "Periapsis argument",
     .chart_caption = "Periapsis arg. 2",
     .value = &RunSettings::peri2},
    {.name = "Ome2",
     .edit = 18,
     .label = "Outer node longitude (Ome2)",
     .meaning = "outer longitude of the ascending node",
     .unit = "degrees",
     .type_name = "DEG",
     .group = "Outer orbit (M3 about the inner pair)",
     .default_text = "0",
     .window_caption = "Acceding node long",
     .chart_caption = "Acc. node long. 2",
     .value = &RunSettings::Ome2},
}};

// Radii in solar radii (0: a point mass); the conditions, 0 when off. The settings that
// may be left unset (NaN, an empty text) replace others when set and are not written
// while unset; the tides and spins (0, off, by default) and the thresholds with a
// default of their own are written only when changed: files of default runs stay as
// they were.
constexpr std::array<SettingField, kOptionCount> kOptions = {{
    {.name = "radius1",
     .label = "Radius of M1 (radius1)",
     .meaning = "radius of body 1: a collision ends the run",
     .unit = "solar radii",
     .type_name = "RSUN",
     .group = "Stop conditions",
     .default_text = "0",
     .range = SettingRange::NonNegative,
     .window_caption = "Radius of M1 (R Sol)",
     .value = &RunSettings::radius1},
    {.name = "radius2",
     .label = "Radius of M2 (radius2)",
     .meaning = "radius of body 2: a collision ends the run",
     .unit = "solar radii",
     .type_name = "RSUN",
     .group = "Stop conditions",
     .default_text = "0",
     .range = SettingRange::NonNegative,
     .window_caption = "Radius of M2 (R Sol)",
     .value = &RunSettings::radius2},
    {.name = "radius3",
     .label = "Radius of M3 (radius3)",
     .meaning = "radius of body 3: a collision ends the run",
     .unit = "solar radii",
     .type_name = "RSUN",
     .group = "Stop conditions",
     .default_text = "0",
     .range = SettingRange::NonNegative,
     .window_caption = "Radius of M3 (R Sol)",
     .value = &RunSettings::radius3},
    {.name = "stop_ecc_in",
     .label = "Stop above inner eccentricity (stop_ecc_in)",
     .meaning = "end the run when the inner eccentricity first exceeds this",
     .type_name = "E",
     .group = "Stop conditions",
     .default_text = "0",
     .range = SettingRange::StopEccentricity,
     .window_caption = "Stop when inner eccentricity exceeds",
     .value = &RunSettings::stop_ecc_in},
    {.name = "stop_a_in",
     .label = "Stop below inner semi-major axis (stop_a_in)",
     .meaning = "end the run when the inner semi-major axis first falls below this",
     .unit = "AU",
     .type_name = "AU",
     .group = "Stop conditions",
     .default_text = "0",
     .range = SettingRange::NonNegative,
     .window_caption = "Stop when inner semi-major axis (AU) falls below",
     .value = &RunSettings::stop_a_in},
    {.name = "max_seconds",
     .label = "Computing time limit (max_seconds)",
     .meaning = "end the run after this many seconds of computing",
     .unit = "s",
     .type_name = "S",
     .group = "Stop conditions",
     .default_text = "0",
     .range = SettingRange::NonNegative,
     .window_caption = "Stop after seconds of computing",
     .value = &RunSettings::max_seconds},
    {.name = "imut",
     .label = "Mutual inclination (imut)",
     .meaning = "mutual inclination: both orbits placed about the invariable plane",
     .unit = "degrees",
     .type_name = "DEG",
     .group = "Orientation",
     .range = SettingRange::Inclination,
     .window_caption = "Mutual inclination (invariable plane)",
     .value = &RunSettings::imut,
     .said_when_default = false,
     .replaces = "inc1 inc2 Ome2"},
    {.name = "Tmax_years",
     .label = "Maximum time in years (Tmax_years)",
     .meaning = "run length in years, instead of Tmax",
     .unit = "years",
     .type_name = "YEARS",
     .group = "Run length and output in years",
     .range = SettingRange::OptionalPositive,
     .window_caption = "Maximum time (years)",
     .value = &RunSettings::Tmax_years,
     .said_when_default = false,
     .replaces = "Tmax"},
    {.name = "output_every_years",
     .label = "Output every ... years (output_every_years)",
     .meaning = "output at the first pass after each multiple of this time, instead of Ist",
     .unit = "years",
     .type_name = "YEARS",
     .group = "Run length and output in years",
     .range = SettingRange::OptionalPositive,
     .window_caption = "Output every ... years",
     .value = &RunSettings::output_every_years,
     .said_when_default = false,
     .replaces = "Ist"},
    {.name = "accuracy",
     .label = "Accuracy (accuracy)",
     .meaning = "largest relative energy error: the method and NS are chosen for it",
     .type_name = "E",
     .group = "Accuracy",
     .range = SettingRange::OptionalPositive,
     .window_caption = "Accuracy (largest energy error)",
     .value = &RunSettings::accuracy,
     .said_when_default = false,
     .replaces = "NS method"},
    {.name = "k2_1",
     .label = "Love number of M1 (k2_1)",
     .meaning = "potential Love number k2 of body 1 (0: no tide on it)",
     .type_name = "K2",
     .group = "Tides and spins",
     .default_text = "0",
     .range = SettingRange::NonNegative,
     .window_caption = "Love number k2 of M1",
     .value = &RunSettings::k2_1,
     .said_when_default = false},
    {.name = "k2_2",
     .label = "Love number of M2 (k2_2)",
     .meaning = "potential Love number k2 of body 2 (0: no tide on it)",
     .type_name = "K2",
     .group = "Tides and spins",
     .default_text = "0",
     .range = SettingRange::NonNegative,
     .window_caption = "Love number k2 of M2",
     .value = &RunSettings::k2_2,
     .said_when_default = false},
    {.name = "tlag1",
     .label = "Time lag of M1 (tlag1)",
     .meaning = "constant time lag of the tide on body 1",
     .unit = "s",
     .type_name = "S",
     .group = "Tides and spins",
     .default_text = "0",
     .range = SettingRange::NonNegative,
     .window_caption = "Time lag of M1 (s)",
     .value = &RunSettings::tlag1,
     .said_when_default = false},
    {.name = "tlag2",
     .label = "Time lag of M2 (tlag2)",
     .meaning = "constant time lag of the tide on body 2",
     .unit = "s",
     .type_name = "S",
     .group = "Tides and spins",
     .default_text = "0",
     .range = SettingRange::NonNegative,
     .window_caption = "Time lag of M2 (s)",
     .value = &RunSettings::tlag2,
     .said_when_default = false},
    {.name = "Q1",
     .label = "Quality factor of M1 (Q1)",
     .meaning = "tidal quality factor of body 1: lag 1/(2 Q n0) (not with tlag1)",
     .type_name = "Q",
     .group = "Tides and spins",
     .default_text = "0",
     .range = SettingRange::NonNegative,
     .window_caption = "or quality factor Q of M1",
     .value = &RunSettings::Q1,
     .said_when_default = false},
    {.name = "Q2",
     .label = "Quality factor of M2 (Q2)",
     .meaning = "tidal quality factor of body 2: lag 1/(2 Q n0) (not with tlag2)",
     .type_name = "Q",
     .group = "Tides and spins",
     .default_text = "0",
     .range = SettingRange::NonNegative,
     .window_caption = "or quality factor Q of M2",
     .value = &RunSettings::Q2,
     .said_when_default = false},
    {.name = "rg2_1",
     .label = "Moment of inertia of M1 (rg2_1)",
     .meaning = "moment of inertia of body 1 over M R^2",
     .type_name = "RG2",
     .group = "Tides and spins",
     .default_text = "0",
     .range = SettingRange::NonNegative,
     .window_caption = "Moment of inertia / M R^2 of M1",
     .value = &RunSettings::rg2_1,
     .said_when_default = false},
    {.name = "rg2_2",
     .label = "Moment of inertia of M2 (rg2_2)",
     .meaning = "moment of inertia of body 2 over M R^2",
     .type_name = "RG2",
     .group = "Tides and spins",
     .default_text = "0",
     .range = SettingRange::NonNegative,
     .window_caption = "Moment of inertia / M R^2 of M2",
     .value = &RunSettings::rg2_2,
     .said_when_default = false},
    {.name = "spin1",
     .label = "Spin period of M1 (spin1)",
     .meaning = "initial spin period of body 1 (0: pseudo-synchronous)",
     .unit = "days",
     .type_name = "DAYS",
     .group = "Tides and spins",
     .default_text = "0",
     .range = SettingRange::NonNegative,
     .window_caption = "Spin period of M1 (days)",
     .value = &RunSettings::spin1,
     .said_when_default = false},
    {.name = "spin2",
     .label = "Spin period of M2 (spin2)",
     .meaning = "initial spin period of body 2 (0: pseudo-synchronous)",
     .unit = "days",
     .type_name = "DAYS",
     .group = "Tides and spins",
     .default_text = "0",
     .range = SettingRange::NonNegative,
     .window_caption = "Spin period of M2 (days)",
     .value = &RunSettings::spin2,
     .said_when_default = false},
    {.name = "obliq1",
     .label = "Obliquity of M1 (obliq1)",
     .meaning = "initial angle of body 1's spin from the inner orbit's normal",
     .unit = "degrees",
     .type_name = "DEG",
     .group = "Tides and spins",
     .default_text = "0",
     .window_caption = "Obliquity of M1 (degrees)",
     .value = &RunSettings::obliq1,
     .said_when_default = false},
    {.name = "obliq2",
     .label = "Obliquity of M2 (obliq2)",
     .meaning = "initial angle of body 2's spin from the inner orbit's normal",
     .unit = "degrees",
     .type_name = "DEG",
     .group = "Tides and spins",
     .default_text = "0",
     .window_caption = "Obliquity of M2 (degrees)",
     .value = &RunSettings::obliq2,
     .said_when_default = false},
    {.name = "warn_error",
     .label = "Warn above error (warn_error)",
     .meaning = "warn when the largest relative energy or angular-momentum error passes this",
     .type_name = "E",
     .group = "Accuracy",
     .default_text = "1e-06",
     .range = SettingRange::NonNegative,
     .window_caption = "Warn when the largest error passes",
     .value = &RunSettings::warn_error,
     .said_when_default = false},
    {.name = "secular_tol",
     .label = "Secular tolerance (secular_tol)",
     .meaning = "relative and absolute tolerance of the orbit-averaged integration (mode secular)",
     .type_name = "TOL",
     .group = "Secular",
     .default_text = "1e-10",
     .range = SettingRange::Positive,
     .window_caption = "Secular tolerance",
     .value = &RunSettings::secular_tol,
     .said_when_default = false},
    {.name = "stop_circular",
     .label = "Stop when circularised (stop_circular)",
     .meaning = "end a secular run when e_in falls below this and a_in no longer decays (0: off)",
     .type_name = "E",
     .group = "Secular",
     .default_text = "0",
     .range = SettingRange::StopEccentricity,
     .window_caption = "Stop when e_in below",
     .value = &RunSettings::stop_circular,
     .said_when_default = false},
    {.name = "averaging_min",
     .label = "Averaging limit (averaging_min)",
     .meaning = "end a secular run when sqrt(1 - e_in^2) t_Kozai / P_out falls below this: double "
                "averaging breaks down (0: off)",
     .type_name = "RATIO",
     .group = "Secular",
     .default_text = "1",
     .range = SettingRange::NonNegative,
     .window_caption = "Averaging limit",
     .value = &RunSettings::averaging_min,
     .said_when_default = false},
}};

constexpr const char* kFlagNames[] = {"false", "true", nullptr};
constexpr const char* kChartNames[] = {"Semiaxes",    "Eccentricity", "Inclinations", "None",
                                       "Orbits12",    "RadialV1",     "RadialV1V3",   "Orbits123",
                                       "SpinPeriods", "Obliquities",  nullptr};
constexpr const char* kTableNames[] = {"none", "csv", nullptr};
constexpr const char* kConstantsNames[] = {"convention", "physical", nullptr};
constexpr const char* kModeNames[] = {"direct", "secular", nullptr};
constexpr const char* kTideModelNames[] = {"lag", "Q", nullptr};

// The names of the methods, for the schema's choice.
constexpr std::array<const char*, kMethodCount + 1> method_names()
{
    std::array<const char*, kMethodCount + 1> names{};
    for (std::size_t k = 0; k < kMethodCount; ++k) names[k] = kMethods[k].name;
    names[kMethodCount] = nullptr;
    return names;
}
constexpr std::array<const char*, kMethodCount + 1> kMethodNames = method_names();

// A choice's or a flag's row: how it reads from RunSettings and into it, by the index
// of its name. A new choice or flag is a row here and its place in schema_order.
constexpr SettingField kChoices[] = {
    // With General Relativity on, c follows the constants; 0 is a Newtonian run.
    {.name = "gr",
     .label = "General Relativity (gr)",
     .meaning = "post-Newtonian kicks (General Relativity)",
     .type_name = "BOOL",
     .group = "Integration",
     .default_text = "false",
     .kind = SettingKind::Flag,
     .choices = kFlagNames,
     .get_choice = [](const RunSettings& s) { return s.clight != 0.0 ? 1 : 0; },
     .set_choice = [](RunSettings& s, int v) { s.clight = v != 0 ? s.clight_gr() : 0.0; },
     .refusal = "true or false"},
    {.name = "output",
     .label = "Write output data (output)",
     .meaning = "write the run's files",
     .type_name = "BOOL",
     .group = "Output",
     .default_text = "false",
     .kind = SettingKind::Flag,
     .choices = kFlagNames,
     .get_choice = [](const RunSettings& s) { return s.write_output ? 1 : 0; },
     .set_choice = [](RunSettings& s, int v) { s.write_output = v != 0; },
     .refusal = "true or false",
     .display = true},
    {.name = "chart",
     .label = "Draw live chart (chart)",
     .meaning = "what the live chart shows",
     .type_name = "NAME",
     .group = "Output",
     .default_text = "RadialV1",
     .kind = SettingKind::Choice,
     .choices = kChartNames,
     .get_choice = [](const RunSettings& s) { return static_cast<int>(s.chart_mode); },
     .set_choice = [](RunSettings& s, int v) { s.chart_mode = static_cast<ChartMode>(v); },
     .refusal = "a chart (Semiaxes, Eccentricity, ..., Obliquities)",
     .display = true},
    {.name = "table",
     .label = "Table (table)",
     .meaning = "also write the self-describing table <stamp>_table.csv",
     .type_name = "NAME",
     .group = "Output",
     .default_text = "none",
     .kind = SettingKind::Choice,
     .choices = kTableNames,
     .get_choice = [](const RunSettings& s) { return s.table_csv ? 1 : 0; },
     .set_choice = [](RunSettings& s, int v) { s.table_csv = v != 0; },
     .refusal = "csv or none"},
    {.name = "constants",
     .label = "Constants (constants)",
     .meaning = "physical constants: the files' convention (its speed of light 0.65 % low: relativistic "
                "precession 1.3 % fast, radiation reaction 3.3 % fast, km/s 0.65 % high) or the IAU values "
                "(physical)",
     .type_name = "NAME",
     .group = "Integration",
     .default_text = "convention",
     .kind = SettingKind::Choice,
     .choices = kConstantsNames,
     .get_choice = [](const RunSettings& s) { return s.constants == Constants::Physical ? 1 : 0; },
     .set_choice =
         [](RunSettings& s, int v) {
             s.constants = v != 0 ? Constants::Physical : Constants::Convention;
             if (s.clight != 0.0) s.clight = s.clight_gr();
         },
     .refusal = "convention or physical"},
    {.name = "method",
     .label = "Integration method (method)",
     .meaning = "integration method",
     .type_name = "NAME",
     .group = "Integration",
     .default_text = "leapfrog",
     .kind = SettingKind::Choice,
     .choices = kMethodNames.data(),
     .get_choice = [](const RunSettings& s) { return static_cast<int>(s.method); },
     .set_choice = [](RunSettings& s, int v) { s.method = static_cast<Method>(v); },
     .refusal = "a method",
     .list_choices = true,
     .said_when_default = false},
    {.name = "stop_roche",
     .label = "Stop at the Roche limit (stop_roche)",
     .meaning = "end the run at an inner pericentre inside a Roche limit, 2.7 R (M12/M)^(1/3)",
     .type_name = "BOOL",
     .group = "Tides and spins",
     .default_text = "false",
     .kind = SettingKind::Flag,
     .choices = kFlagNames,
     .get_choice = [](const RunSettings& s) { return s.stop_roche ? 1 : 0; },
     .set_choice = [](RunSettings& s, int v) { s.stop_roche = v != 0; },
     .refusal = "true or false",
     .said_when_default = false},
    {.name = "mode",
     .label = "Engine (mode)",
     .meaning = "direct: every orbit integrated; secular: the orbit-averaged equations (docs/secular.md)",
     .type_name = "NAME",
     .group = "Integration",
     .default_text = "direct",
     .kind = SettingKind::Choice,
     .choices = kModeNames,
     .get_choice = [](const RunSettings& s) { return static_cast<int>(s.mode); },
     .set_choice = [](RunSettings& s, int v) { s.mode = static_cast<RunMode>(v); },
     .refusal = "direct or secular",
     .said_when_default = false},
    {.name = "tide_model",
     .label = "Tide model (tide_model)",
     .meaning = "lag: a quality factor sets the lag once, 1/(2 Q n0); Q: the lag follows the current mean "
                "motion (secular mode)",
     .type_name = "NAME",
     .group = "Tides and spins",
     .default_text = "lag",
     .kind = SettingKind::Choice,
     .choices = kTideModelNames,
     .get_choice = [](const RunSettings& s) { return static_cast<int>(s.tide_model); },
     .set_choice = [](RunSettings& s, int v) { s.tide_model = static_cast<TideModel>(v); },
     .refusal = "lag or Q",
     .said_when_default = false},
};
constexpr std::size_t kChoiceCount = std::size(kChoices);

constexpr const SettingField* choice_named(std::string_view name)
{
    for (const SettingField& f : kChoices)
        if (name == f.name) return &f;
    return nullptr;
}

constexpr std::size_t kSchemaCount = kSettingCount + kOptionCount + kChoiceCount;

// The order of settings files: what earlier versions wrote first, so that their files
// stay as they were; the choices named in it, any other after the tides.
constexpr std::array<const SettingField*, kSchemaCount> schema_order(
    const std::array<const SettingField*, kSettingCount>& by_group)
{
    std::array<const SettingField*, kSchemaCount> order{};
    std::size_t n = 0;
    const auto put = [&](const SettingField* f) {
        for (std::size_t k = 0; k < n; ++k)
            if (order[k] == f) return;
        order[n++] = f;
    };
    for (const SettingField* f : by_group) put(f);
    for (const char* name : {"gr", "output", "chart"}) put(choice_named(name));
    for (const SettingField& f : kOptions)
        if (std::string_view(f.group) != kTidesGroup) put(&f);
    for (const char* name : {"table", "constants", "method", "mode"}) put(choice_named(name));
    for (const SettingField& f : kOptions)
        if (std::string_view(f.group) == kTidesGroup) put(&f);
    for (const char* name : {"stop_roche", "tide_model"}) put(choice_named(name));
    for (const SettingField& f : kChoices) put(&f);
    return order;
}

constexpr bool every_entry_once(const std::array<const SettingField*, kSchemaCount>& order)
{
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (order[k] == nullptr) return false;
        for (std::size_t j = 0; j < k; ++j)
            if (std::string_view(order[j]->name) == order[k]->name) return false;
    }
    return true;
}

}  // namespace

bool is_tide_setting(const SettingField& f)
{
    return std::string_view(f.group) == kTidesGroup;
}

bool said_only_when_changed(const SettingField& f)
{
    return is_tide_setting(f) ||
           (f.kind == SettingKind::Number && !f.said_when_default && !range_unset_allowed(f.range));
}

const std::array<SettingField, kOptionCount>& option_fields()
{
    return kOptions;
}

const SettingField* option_by_name(std::string_view name)
{
    for (const auto& f : kOptions)
        if (name == f.name) return &f;
    return nullptr;
}

std::string flag_name(const SettingField& f)
{
    std::string flag = std::string("--") + f.name;
    for (char& c : flag)
        if (c == '_') c = '-';
    return flag;
}

const std::array<SettingField, kSettingCount>& setting_fields()
{
    return kFields;
}

namespace {
constexpr std::array<const SettingField*, kSettingCount> group_order()
{
    std::array<const SettingField*, kSettingCount> order{};
    std::size_t n = 0;
    // Groups in the order their first field appears on the main window.
    for (int edit = 1; edit <= static_cast<int>(kSettingCount); ++edit) {
        const SettingField* first = nullptr;
        for (const auto& f : kFields)
            if (f.edit == edit) first = &f;
        bool seen = false;
        for (std::size_t k = 0; k < n; ++k)
            if (std::string_view(order[k]->group) == first->group) seen = true;
        if (seen) continue;
        for (int e = edit; e <= static_cast<int>(kSettingCount); ++e)
            for (const auto& f : kFields)
                if (f.edit == e && std::string_view(f.group) == first->group) order[n++] = &f;
    }
    return order;
}
constexpr std::array<const SettingField*, kSettingCount> kByGroup = group_order();
}  // namespace

const std::array<const SettingField*, kSettingCount>& settings_by_group()
{
    return kByGroup;
}

std::span<const SettingField> choice_fields()
{
    return kChoices;
}

namespace {
constexpr std::array<const SettingField*, kSchemaCount> kSchema = schema_order(kByGroup);
static_assert(every_entry_once(kSchema), "every setting has one place in the schema and a name of its own");
}  // namespace

std::span<const SettingField* const> settings_schema()
{
    return kSchema;
}

const SettingField* schema_entry(std::string_view name)
{
    for (const SettingField* f : kSchema)
        if (name == f->name) return f;
    return nullptr;
}

const SettingField* setting_by_edit(int edit)
{
    for (const auto& f : kFields)
        if (f.edit == edit) return &f;
    return nullptr;
}

const SettingField* setting_by_name(std::string_view name)
{
    for (const auto& f : kFields)
        if (name == f.name) return &f;
    return nullptr;
}

bool setting_unset(const RunSettings& s, const SettingField& f)
{
    return range_unset_allowed(f.range) && std::isnan(setting_value(s, f));
}

bool replaces(const SettingField& replacer, const SettingField& f)
{
    const std::string_view list = replacer.replaces;
    const std::string_view name = f.name;
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find(' ', at);
        if (end == std::string_view::npos) end = list.size();
        if (list.substr(at, end - at) == name) return true;
        at = end + 1;
    }
    return false;
}

const SettingField* replaced_by(const RunSettings& s, const SettingField& f)
{
    for (const SettingField& o : kOptions)
        if (o.replaces[0] != '\0' && !setting_unset(s, o) && replaces(o, f)) return &o;
    return nullptr;
}

std::size_t schema_index(const SettingField& f)
{
    for (std::size_t k = 0; k < kSchema.size(); ++k)
        if (kSchema[k] == &f) return k;
    return kSchema.size();
}

std::size_t option_index(const SettingField& f)
{
    for (std::size_t k = 0; k < kOptions.size(); ++k)
        if (&kOptions[k] == &f) return k;
    return kOptions.size();
}

double setting_value(const RunSettings& s, const SettingField& f)
{
    return f.count != nullptr ? static_cast<double>(s.*f.count) : s.*f.value;
}

void set_setting_value(RunSettings& s, const SettingField& f, double v)
{
    if (f.count != nullptr) {
        s.*f.count = whole(v);
    } else {
        s.*f.value = v;
    }
}

const char* range_help(SettingRange r)
{
    switch (r) {
        case SettingRange::Count:
            return "whole number >= 1";
        case SettingRange::Positive:
            return "> 0";
        case SettingRange::Eccentricity:
            return "0 <= e < 1";
        case SettingRange::NonNegative:
            return ">= 0, 0 is off";
        case SettingRange::StopEccentricity:
            return "0 <= e < 1, 0 is off";
        case SettingRange::Inclination:
            return "0 to 180, unset by default";
        case SettingRange::OptionalPositive:
            return "> 0, unset by default";
        case SettingRange::Any:
            break;
    }
    return "";
}

const char* range_doc(SettingRange r)
{
    switch (r) {
        case SettingRange::Count:
            return "≥ 1 (a fraction is cut off)";
        case SettingRange::Positive:
            return "> 0";
        case SettingRange::Eccentricity:
            return "0 ≤ e < 1";
        case SettingRange::NonNegative:
            return "≥ 0 (0: off)";
        case SettingRange::StopEccentricity:
            return "0 ≤ e < 1 (0: off)";
        case SettingRange::Inclination:
            return "0 to 180 (empty: unset)";
        case SettingRange::OptionalPositive:
            return "> 0 (empty: unset)";
        case SettingRange::Any:
            break;
    }
    return "any";
}

}  // namespace orbivex
