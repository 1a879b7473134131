#include "cli/run_options.h"

#include <cctype>
#include <cstdio>

#include "output/example_settings.h"
#include "output/settings_file.h"
#include "run/methods.h"

namespace orbivex::cli {

namespace {

// The program's --help ends with how values are read, the files, signals and exit
// statuses.
constexpr const char* kFooter =
    R"(Every setting takes the text you would type in the main window, read the same way:
the point is the decimal mark whatever the locale ('2,5' is refused), and refused
values give the window's message. Negative values may follow the flag directly
(--peri1 -1) or after '=' (--peri1=-1). A flag setting alone is true (--gr); it also
takes true or false (--gr false), and --no-gr is false.

Files (unless --no-output), in --dir, named by the stamp N:
  N_inputdata.txt   echo of the settings
  N_taei.txt        elements per output point (10 columns)
  N_coor.txt        body coordinates and velocities per output point (20 columns)
  N_errorout.txt    relative energy error per output point (2 columns)
  N_gnuplotdata_{axes,ecce,incl,orbits,RadialV1&V3}.plt   gnuplot scripts
An existing set is never overwritten: the next free stamp is taken. One process at a
time writes a run: a --resume of a run still being written is refused.

SIGINT (Ctrl-C) or SIGTERM: the run ends at its next output point and the files are
closed with whole rows; a second signal of the same kind ends the process at once.

Exit status: 0 run completed, or ended by a stop condition; 1 file error (also a
summary that cannot be written, a run being written by another process, or gnuplot
missing for plot); 2 settings, command line or checkpoint refused; 3 the run could not
go on: an orbit became unbound or the numbers are no longer finite; 130 stopped by
SIGINT; 143 stopped by SIGTERM.)";

std::string flag_help(const SettingField& f)
{
    std::string help = f.meaning;
    help[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(help[0])));
    if (f.kind == SettingKind::Number) {
        if (f.unit[0] != '\0') help += std::string(", ") + f.unit;
        if (f.range != SettingRange::Any) help += std::string(", ") + range_help(f.range);
    } else if (std::string_view(f.name) == "method") {
        help += ":";
        for (const MethodInfo& m : methods()) help += std::string(" ") + m.name + ": " + m.help + ";";
        help.back() = ' ';
    } else if (f.kind == SettingKind::Choice) {
        help += ":";
        for (int k = 0; f.choices[k] != nullptr; ++k) help += std::string(k ? ", " : " ") + f.choices[k];
    } else {
        const std::string flag = flag_name(f).substr(2);
        help += "; --" + flag + " alone is true, --no-" + flag + " false";
    }
    return help + " [default: " + f.default_text + "]";
}

}  // namespace

RunOptions::RunOptions(CLI::App& app)
{
    app.footer(kFooter);
    // Each flag is read into its own text: flags override a settings file, which
    // overrides the defaults. The texts are bound by reference: no reallocation.
    flags_.reserve(settings_schema().size());
    for (const SettingField* f : settings_schema()) {
        // No windows here: the live chart is the desktop program's.
        if (std::string_view(f->name) == "chart") continue;
        SettingFlag flag;
        flag.field = f;
        flags_.push_back(flag);
    }
    // In --help, the numbers by group, then the choices and the stop options.
    for (SettingFlag& s : flags_) {
        const SettingField& f = *s.field;
        const char* group = f.display ? "Output" : f.group;
        // A choice's names in braces after its type, where scripts read them.
        std::string type = f.type_name;
        if (f.kind == SettingKind::Choice) {
            type += ":{";
            for (int k = 0; f.choices[k] != nullptr; ++k) type += std::string(k ? "," : "") + f.choices[k];
            type += "}";
        }
        // The output interval in years is also --every-years.
        const std::string names =
            flag_name(f) + (std::string_view(f.name) == "output_every_years" ? ",--every-years" : "");
        s.option = app.add_option(names, s.text, flag_help(f))->type_name(type)->group(group);
        if (f.kind == SettingKind::Flag) {
            s.option->expected(0, 1);
            s.negation = app.add_flag("--no-" + flag_name(f).substr(2), s.negated,
                                      "The same as " + flag_name(f) + " false")
                             ->group(group);
        }
    }

    constexpr const char* kOutputGroup = "Output";
    app.add_option("--dir", folder, "Folder for the files, made if missing [default: .]")
        ->type_name("DIR")
        ->group(kOutputGroup);
    stamp_option_ = app.add_option("--stamp", stamp_text,
                                   "Name the files N_*, or the next free N if taken [default: start time, s]")
                        ->type_name("N")
                        ->group(kOutputGroup);
    constexpr const char* kResumeGroup = "Checkpoints";
    checkpoint_option_ =
        app.add_option("--checkpoint-every", checkpoint_every,
                       "Write N_checkpoint.bin after every so many seconds of computing (at an "
                       "output point), and when the run completes or is stopped")
            ->type_name("S")
            ->check(CLI::NonNegativeNumber)
            ->group(kResumeGroup);
    resume_option_ =
        app.add_option("--resume", resume_text,
                       "Continue the run of this stamp in --dir from its checkpoint, appending to "
                       "its files (--Tmax and --max-seconds may be given anew)")
            ->type_name("N")
            ->group(kResumeGroup);
    app.add_flag(
           "--no-run-record", no_record,
           "Write only the nine classic files, no run record N_run.toml [default: the record is written]")
        ->group(kOutputGroup);
    app.add_flag("-q,--quiet", quiet, "Print nothing but errors")->group(kOutputGroup);
    constexpr const char* kSettingsGroup = "Settings files";
    settings_option_ =
        app.add_option("--settings", settings_path,
                       "Read the settings from this TOML file (a run record <stamp>_run.toml is "
                       "one); flags given as well override it")
            ->type_name("FILE")
            ->group(kSettingsGroup);
    std::vector<std::string> example_names;
    for (const ExampleSettings& e : example_settings()) example_names.emplace_back(e.name);
    example_option_ = app.add_option("--example", example_name,
                                     "Start from an example triple (its settings, then --settings, then "
                                     "flags): default, kozai, compact, relativistic, planet")
                          ->type_name("NAME")
                          ->check(CLI::IsMember(example_names))
                          ->group(kSettingsGroup);
    write_settings_option_ =
        app.add_option("--write-settings", write_settings_path,
                       "Write the settings (defaults, file and flags) to this TOML file and run nothing")
            ->type_name("FILE")
            ->group(kSettingsGroup);
    app.add_flag("--overwrite", overwrite,
                 "Let --write-settings replace a file that is not a settings file (never a link, folder, "
                 "FIFO or device)")
        ->needs(write_settings_option_)
        ->group(kSettingsGroup);
    app.add_flag("--json", json, "Summary as one JSON object on stdout, also with --quiet")
        ->group(kOutputGroup);
    app.add_flag("--cite", cite,
                 "Print as BibTeX the papers behind exactly the equations of motion and the method of "
                 "this run (the settings, file and flags as given; with --accuracy after its "
                 "calibration) and run nothing")
        ->group(kOutputGroup);
}

const std::string* RunOptions::given_text(const SettingFlag& f, std::string& scratch) const
{
    if (f.negation != nullptr && f.negation->count() > 0) {
        scratch = "false";
        return &scratch;
    }
    if (f.option->count() == 0) return nullptr;
    // A flag alone is true.
    if (f.field->kind == SettingKind::Flag && f.text.empty()) {
        scratch = "true";
        return &scratch;
    }
    return &f.text;
}

std::string RunOptions::read_new_run(RunSettings& out) const
{
    for (const SettingFlag& f : flags_)
        if (f.negation != nullptr && f.negation->count() > 0 && f.option->count() > 0)
            return flag_name(*f.field) + " and --no-" + flag_name(*f.field).substr(2) +
                   " cannot both be given";

    // Defaults (files on, no chart), then an example, the settings file, the flags given.
    SettingsInput input = default_settings_input();
    input.write_output = true;
    input.chart_mode = ChartMode::None;
    if (example_option_->count() > 0) {
        read_example(*example_by_name(example_name), input);
        input.chart_mode = ChartMode::None;  // the example's live chart is the desktop's
    }
    if (settings_option_->count() > 0) {
        try {
            read_settings_file(settings_path, input);
        } catch (const SettingsError& e) {
            return e.what();
        }
    }
    std::vector<const SettingField*> from_flags;
    for (const SettingFlag& f : flags_) {
        std::string scratch;
        const std::string* text = given_text(f, scratch);
        if (text == nullptr) continue;
        try {
            set_input_text(input, *f.field, *text);
        } catch (const SettingsError& e) {
            return flag_name(*f.field) + ": " + e.what();
        }
        from_flags.push_back(f.field);
    }
    try {
        read_settings(input, out);
    } catch (const SettingsError& e) {
        // Named as the user gave it: the flag, or the key of the settings file.
        std::string where;
        if (e.field() != nullptr) {
            const bool by_flag =
                std::find(from_flags.begin(), from_flags.end(), e.field()) != from_flags.end();
            where = by_flag || settings_path.empty() ? flag_name(*e.field()) + ": "
                                                     : settings_path + ": " + e.field()->name + ": ";
        }
        return where + e.what();
    }
    return {};
}

std::string RunOptions::resume_refusal() const
{
    // The run goes on as it was set; only its length and time limit may change.
    for (const SettingFlag& f : flags_) {
        const std::string_view name = f.field->name;
        const bool given = f.option->count() > 0 || (f.negation != nullptr && f.negation->count() > 0);
        if (!given || name == "Tmax" || name == "Tmax_years" || name == "max_seconds") continue;
        if (f.field->kind == SettingKind::Number)
            return "--resume continues a run as it was set: " + flag_name(*f.field) +
                   " cannot be given (only --Tmax, --Tmax-years and --max-seconds)";
        return "--resume continues a run as it was set: " + flag_name(*f.field) + " cannot be given";
    }
    for (const CLI::Option* o : {stamp_option_, settings_option_, example_option_, write_settings_option_})
        if (o->count() > 0)
            return "--resume continues a run as it was set: " + o->get_name() + " cannot be given";
    return {};
}

std::string RunOptions::apply_resume_overrides(RunSettings& s) const
{
    for (const SettingFlag& f : flags_) {
        if (f.option->count() == 0) continue;
        // A new run length replaces the old one, in whichever unit it was given.
        const std::string_view name = f.field->name;
        if (name == "Tmax") s.Tmax_years = kUnset;
        try {
            read_setting(s, *f.field, f.text);
        } catch (const SettingsError& e) {
            return flag_name(*f.field) + ": " + e.what();
        }
    }
    try {
        check_settings(s);
    } catch (const SettingsError& e) {
        return (e.field() ? flag_name(*e.field()) + ": " : std::string()) + e.what();
    }
    return {};
}

bool parse_stamp(const std::string& text, std::int64_t& stamp)
{
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    if (b == e) return false;
    std::int64_t v = 0;
    for (std::size_t i = b; i < e; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        if (v > (kMaxStamp - (c - '0')) / 10) return false;
        v = v * 10 + (c - '0');
    }
    stamp = v;
    return true;
}

}  // namespace orbivex::cli
