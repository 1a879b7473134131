// orbivex-cli: one run of the triple without windows. The settings are the texts a
// user would type in the main window, read by the same settings reader; the files are
// those of a desktop run with output on.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_command.h"
#include "cli/plot_command.h"
#include "cli/run_report.h"
#include "cli/terminal_observer.h"
#include "output/run_files.h"
#include "output/safe_file.h"
#include "output/settings_file.h"
#include "run/checkpoint.h"
#include "run/run_driver.h"
#include "run/settings_reader.h"

namespace {

using namespace orbivex;

constexpr int kExitCompleted = 0;
constexpr int kExitFileError = 1;
constexpr int kExitRefused = 2;
constexpr int kExitBrokeDown = 3;

// Far from the end of the range, so the search for a free stamp cannot overflow.
constexpr std::int64_t kMaxStamp = std::numeric_limits<std::int64_t>::max() / 2;

// --stamp: a plain decimal number, leading zeros allowed ("010" is 10, not octal),
// blanks around it as for the settings. Returns false for anything else or a number
// beyond kMaxStamp.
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

// Refuses a folder that is missing, not a folder or not writable before any file of
// the run is created, with a message naming the folder.
class FolderCheck : public RunObserver {
public:
    explicit FolderCheck(std::string folder) : folder_(std::move(folder)) {}

    void run_started(const RunStart&) override
    {
        const std::string f = folder_.empty() ? "." : folder_;
        struct stat st {};
        int err = 0;
        if (::stat(f.c_str(), &st) != 0) {
            err = errno;
        } else if (!S_ISDIR(st.st_mode)) {
            err = ENOTDIR;
        } else if (::access(f.c_str(), W_OK | X_OK) != 0) {
            err = errno;
        }
        if (err != 0) throw RunFileError("Cannot write into folder '" + f + "': " + std::strerror(err));
    }

private:
    std::string folder_;
};

// The command line's checkpoints: the simulation of the driver, the stamp the files
// took, and the run's counts so far.
class CliCheckpoints : public CheckpointSource {
public:
    CliCheckpoints(RunDriver& driver, const RunFiles& files) : driver_(driver), files_(files) {}
    std::string checkpoint_bytes(const RunResult& so_far, const std::int64_t row_bytes[4]) override
    {
        Checkpoint c;
        c.simulation = driver_.simulation()->snapshot();
        c.simulation.settings.stamp = files_.stamp();
        c.progress.output_points = so_far.output_points;
        c.progress.energy_error_max = so_far.energy_error_max;
        c.progress.angmom_error_max = so_far.angmom_error_max;
        c.progress.seconds = so_far.seconds;
        for (int k = 0; k < 4; ++k) c.row_bytes[k] = row_bytes[k];
        return encode_checkpoint(c);
    }

private:
    RunDriver& driver_;
    const RunFiles& files_;
};

std::string format_g(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string flag_help(const SettingField& f)
{
    std::string help = f.meaning;
    help[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(help[0])));
    if (f.unit[0] != '\0') help += std::string(", ") + f.unit;
    if (f.range != SettingRange::Any) help += std::string(", ") + range_help(f.range);
    return help + " [default: " + f.default_text + "]";
}

void print_refused_json(const std::string& message)
{
    std::string s = "{\"end\":\"refused\",\"exit_status\":" + std::to_string(kExitRefused) +
                    ",\"error\":" + cli::json_string(message) + "}\n";
    std::fputs(s.c_str(), stdout);
}

const char* kFooter = R"(Every setting takes the text you would type in the main window, read the same way:
the point is the decimal mark whatever the locale ('2,5' is refused), and refused
values give the window's message. Negative values may follow the flag directly
(--peri1 -1) or after '=' (--peri1=-1).

Files (unless --no-output), in --dir, named by the stamp N:
  N_inputdata.txt   echo of the settings
  N_taei.txt        elements per output point (10 columns)
  N_coor.txt        body coordinates and velocities per output point (20 columns)
  N_errorout.txt    relative energy error per output point (2 columns)
  N_gnuplotdata_{axes,ecce,incl,orbits,RadialV1&V3}.plt   gnuplot scripts
An existing set is never overwritten: the next free stamp is taken.

SIGINT (Ctrl-C) or SIGTERM: the run ends at its next output point and the files are
closed with whole rows; a second signal of the same kind ends the process at once.

Exit status: 0 run completed, or ended by a stop condition; 1 file error (also a
summary that cannot be written); 2 settings or command line refused; 3 the run could
not go on: an orbit became unbound or the numbers are no longer finite; 130 stopped
by SIGINT; 143 stopped by SIGTERM.)";

}  // namespace

int main(int argc, char** argv)
{
    SettingsInput input = default_settings_input();
    bool gr = false;
    bool no_output = false;
    bool quiet = false;
    bool json = false;
    std::string folder = ".";
    std::string stamp_text;

    CLI::App app{
        "Integrates a hierarchical triple star (inner binary M1, M2; M3 about the pair's\n"
        "centre of mass) and writes the run's files, without windows.",
        "orbivex-cli"};
    app.set_version_flag("--version", std::string("orbivex-cli ") + ORBIVEX_VERSION);
    app.footer(kFooter);
    app.get_formatter()->column_width(24);

    // Flags are read into their own texts: they override a settings file, which
    // overrides the defaults.
    SettingsInput flags = default_settings_input();
    std::vector<std::pair<const CLI::Option*, const SettingField*>> setting_options;
    for (const SettingField* f : settings_by_group())
        setting_options.emplace_back(
            app.add_option(std::string("--") + f->name, flags.text(*f), flag_help(*f))
                ->type_name(f->type_name)
                ->group(f->group),
            f);
    auto* gr_option = app.add_flag("--gr", gr, "General Relativity: post-Newtonian kicks [default: off]")
                          ->group(setting_fields()[0].group);
    std::string constants = "convention";
    auto* constants_option =
        app.add_option(
               "--constants", constants,
               "convention: c = 10000 internal units and 29.9792458 km/s per unit, as the files have always "
               "had; physical: c = 299792.458 km/s and 29.78469 km/s per unit (IAU 2012 au, Gaussian k) "
               "[default: convention]")
            ->type_name("NAME")
            ->check(CLI::IsMember({"convention", "physical"}))
            ->group(setting_fields()[0].group);
    std::string method = method_info(Method::Leapfrog).name;
    std::vector<std::string> method_names;
    std::string method_help = "integration method:";
    for (const MethodInfo& m : methods()) {
        method_names.emplace_back(m.name);
        method_help += std::string(" ") + m.name + ": " + m.help + ";";
    }
    method_help.back() = ' ';
    method_help += "[default: leapfrog]";
    auto* method_option = app.add_option("--method", method, method_help)
                              ->type_name("NAME")
                              ->check(CLI::IsMember(method_names))
                              ->group(setting_fields()[0].group);
    for (const SettingField& f : option_fields())
        setting_options.emplace_back(
            app.add_option(flag_name(f), flags.text(f), flag_help(f))->type_name(f.type_name)->group(f.group),
            &f);

    constexpr const char* kOutputGroup = "Output";
    app.add_option("--dir", folder, "Folder for the files, made if missing [default: .]")
        ->type_name("DIR")
        ->group(kOutputGroup);
    auto* no_output_option =
        app.add_flag("--no-output", no_output, "Write no files [default: files are written]")
            ->group(kOutputGroup);
    auto* stamp_option =
        app.add_option("--stamp", stamp_text,
                       "Name the files N_*, or the next free N if taken [default: start time, s]")
            ->type_name("N")
            ->group(kOutputGroup);
    std::string table;
    auto* table_option =
        app.add_option(
               "--table", table,
               "Also write the self-describing table N_table.csv (units, settings and constants in its "
               "header; read it with pandas.read_csv(path, comment='#')) [default: none]")
            ->type_name("csv")
            ->check(CLI::IsMember({"csv"}))
            ->group(kOutputGroup);
    constexpr const char* kResumeGroup = "Checkpoints";
    double checkpoint_every = 0.0;
    auto* checkpoint_option =
        app.add_option(
               "--checkpoint-every", checkpoint_every,
               "Write N_checkpoint.bin after every so many seconds of computing (at an output point), "
               "and when the run completes or is stopped")
            ->type_name("S")
            ->check(CLI::NonNegativeNumber)
            ->group(kResumeGroup);
    std::string resume_text;
    auto* resume_option =
        app.add_option("--resume", resume_text,
                       "Continue the run of this stamp in --dir from its checkpoint, appending to "
                       "its files (--Tmax and --max-seconds may be given anew)")
            ->type_name("N")
            ->group(kResumeGroup);
    bool no_record = false;
    app.add_flag(
           "--no-run-record", no_record,
           "Write only the nine classic files, no run record N_run.toml [default: the record is written]")
        ->group(kOutputGroup);
    app.add_flag("-q,--quiet", quiet, "Print nothing but errors")->group(kOutputGroup);
    constexpr const char* kSettingsGroup = "Settings files";
    std::string settings_path, write_settings_path;
    auto* settings_option =
        app.add_option("--settings", settings_path,
                       "Read the settings from this TOML file (a run record <stamp>_run.toml is one); flags "
                       "given as well override it")
            ->type_name("FILE")
            ->group(kSettingsGroup);
    auto* write_settings_option =
        app.add_option("--write-settings", write_settings_path,
                       "Write the settings (defaults, file and flags) to this TOML file and run nothing")
            ->type_name("FILE")
            ->group(kSettingsGroup);
    app.add_flag("--json", json, "Summary as one JSON object on stdout, also with --quiet")
        ->group(kOutputGroup);

    // orbivex-cli plot N [--dir D] [--format png|pdf|svg]
    auto* plot = app.add_subcommand(
        "plot", "Render the five gnuplot scripts of run N into images (no display needed)");
    std::string plot_stamp_text, plot_format = "png";
    plot->add_option("stamp", plot_stamp_text, "The run's stamp N")->required()->type_name("N");
    plot->add_option("--dir", folder, "Folder of the run's files [default: .]")->type_name("DIR");
    plot->add_option("--format", plot_format, "Image format [default: png]")
        ->type_name("png|pdf|svg")
        ->check(CLI::IsMember({"png", "pdf", "svg"}));
    plot->add_flag("-q,--quiet", quiet, "Print nothing but errors");

    // orbivex-cli batch TABLE [--jobs N] [--out FILE] [--files DIR] [--part K/N]
    auto* batch = app.add_subcommand("batch", "Run every triple of a CSV table; one results row per triple");
    cli::BatchOptions batch_options;
    std::string part_text;
    batch
        ->add_option("table", batch_options.table,
                     "CSV: a header of setting names (and id), a row per triple")
        ->required()
        ->type_name("TABLE");
    batch->add_option("--jobs", batch_options.jobs, "Worker threads [default: the number of cores]")
        ->check(CLI::PositiveNumber);
    batch->add_option("--out", batch_options.out,
                      "Results table; triples already in it are skipped [default: results.csv]");
    batch
        ->add_option("--files", batch_options.files,
                     "Write each triple's files into DIR/<id>/ [default: none]")
        ->type_name("DIR");
    batch
        ->add_option("--part", part_text,
                     "Run every N-th row from row K (K from 0): a cluster array task's share")
        ->type_name("K/N");
    batch->add_flag("-q,--quiet", batch_options.quiet, "Print nothing but errors");
    auto* merge = app.add_subcommand("batch-merge",
                                     "Join results tables (the parts of an array) into one, each id once");
    std::string merge_out;
    std::vector<std::string> merge_in;
    merge->add_option("out", merge_out, "The joined table (must not exist)")->required();
    merge->add_option("inputs", merge_in, "Results tables")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "orbivex-cli: %s\nRun 'orbivex-cli --help' for the flags.\n",
                     cli::printable(e.what()).c_str());
        return kExitRefused;
    }
    if (batch->parsed()) {
        if (!part_text.empty()) {
            const auto slash = part_text.find('/');
            std::int64_t k = -1, n = 0;
            if (slash == std::string::npos || !parse_stamp(part_text.substr(0, slash), k) ||
                !parse_stamp(part_text.substr(slash + 1), n) || n < 1 || k >= n || n > 1000000) {
                std::fprintf(stderr, "orbivex-cli: --part takes K/N with 0 <= K < N, not '%s'\n",
                             cli::printable(part_text).c_str());
                return kExitRefused;
            }
            batch_options.part = static_cast<int>(k);
            batch_options.parts = static_cast<int>(n);
        }
        return cli::run_batch(batch_options);
    }
    if (merge->parsed()) return cli::merge_batches(merge_out, merge_in);
    if (plot->parsed()) {
        std::int64_t run = 0;
        if (!parse_stamp(plot_stamp_text, run)) {
            std::fprintf(stderr, "orbivex-cli: plot takes a stamp, not '%s'\n",
                         cli::printable(plot_stamp_text).c_str());
            return kExitRefused;
        }
        return cli::plot_run(run, folder, plot_format, quiet);
    }
    std::int64_t stamp = 0;
    if (stamp_option->count() > 0 && !parse_stamp(stamp_text, stamp)) {
        const std::string message = "--stamp must be a whole number from 0 to " + std::to_string(kMaxStamp) +
                                    ", not '" + stamp_text + "'";
        std::fprintf(stderr, "orbivex-cli: %s\n", cli::printable(message).c_str());
        if (json) print_refused_json(message);
        return kExitRefused;
    }

    const auto refuse = [&](const std::string& message) {
        std::fprintf(stderr, "orbivex-cli: %s\n", cli::printable(message).c_str());
        if (json) print_refused_json(message);
        return kExitRefused;
    };
    RunSettings settings;
    std::optional<Checkpoint> resume;
    if (resume_option->count() > 0) {
        // The run goes on as it was set; only its length and time limit may change.
        for (const auto& [option, field] : setting_options)
            if (option->count() > 0 && std::string_view(field->name) != "Tmax" &&
                std::string_view(field->name) != "max_seconds")
                return refuse("--resume continues a run as it was set: " + flag_name(*field) +
                              " cannot be given (only --Tmax and --max-seconds)");
        for (const CLI::Option* o : {gr_option, constants_option, method_option, table_option,
                                     no_output_option, stamp_option, settings_option, write_settings_option})
            if (o->count() > 0)
                return refuse("--resume continues a run as it was set: " + o->get_name() +
                              " cannot be given");
        std::int64_t resume_stamp = 0;
        if (!parse_stamp(resume_text, resume_stamp))
            return refuse("--resume takes a stamp, not '" + resume_text + "'");
        const std::string path = (folder.empty() ? std::string(".") : folder) + "/" +
                                 std::to_string(resume_stamp) + "_checkpoint.bin";
        std::string bytes;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return refuse("cannot resume: '" + path + "': " + std::strerror(errno));
        char chunk[65536];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
            bytes.append(chunk, static_cast<std::size_t>(n));
        ::close(fd);
        try {
            resume = decode_checkpoint(bytes);
        } catch (const CheckpointError& e) {
            return refuse("cannot resume from '" + path + "': " + e.what());
        }
        settings = resume->simulation.settings;
        try {
            for (const auto& [option, field] : setting_options) {
                if (option->count() == 0) continue;
                set_setting_value(settings, *field, parse_number(flags.text(*field)));
            }
            check_settings(settings);
        } catch (const SettingsError& e) {
            return refuse((e.field() ? flag_name(*e.field()) + ": " : std::string()) + e.what());
        }
        resume->simulation.settings = settings;
        if (Simulation(resume->simulation).time_limit_passed())
            return refuse("the run of stamp " + std::to_string(resume_stamp) +
                          " already reached its length (--Tmax " + format_g(settings.Tmax) +
                          "); give a longer --Tmax to continue it");
    } else {
        // Defaults, then the settings file, then the flags given.
        input.write_output = true;
        input.chart_mode = ChartMode::None;
        try {
            if (!settings_path.empty()) read_settings_file(settings_path, input);
        } catch (const SettingsError& e) {
            return refuse(e.what());
        }
        std::set<const SettingField*> from_flags;
        for (const auto& [option, field] : setting_options)
            if (option->count() > 0) input.text(*field) = flags.text(*field), from_flags.insert(field);
        if (gr_option->count() > 0) input.general_relativity = gr;
        if (constants_option->count() > 0)
            input.constants = constants == "physical" ? Constants::Physical : Constants::Convention;
        if (table_option->count() > 0) input.table_csv = table == "csv";
        if (method_option->count() > 0) input.method = method_by_name(method)->method;
        if (no_output_option->count() > 0) input.write_output = !no_output;

        try {
            read_settings(input, settings);
        } catch (const SettingsError& e) {
            // Named as the user gave it: the flag, or the key of the settings file.
            std::string where;
            if (e.field() != nullptr)
                where = from_flags.count(e.field()) > 0 || settings_path.empty()
                            ? flag_name(*e.field()) + ": "
                            : settings_path + ": " + e.field()->name + ": ";
            return refuse(where + e.what());
        }
        if (!write_settings_path.empty()) {
            // Written beside its name and renamed into place: never through a link.
            const int err = write_file_replacing(write_settings_path, settings_file_text(settings), true);
            if (err != 0) {
                std::fprintf(stderr, "orbivex-cli: cannot write '%s': %s\n",
                             cli::printable(write_settings_path).c_str(), std::strerror(err));
                return kExitFileError;
            }
            return kExitCompleted;
        }
        settings.stamp = stamp_option->count() > 0 ? stamp : static_cast<std::int64_t>(std::time(nullptr));
    }

    // Unstable triples run all the same; the user is told before the run.
    const Stability stability = assess_stability(settings);
    if (!stability.stable && !quiet)
        std::fprintf(stderr, "orbivex-cli: warning: %s\n", stability_warning(stability).c_str());

    cli::install_stop_signals();
    // A file size limit (ulimit -f) then fails the write like a full disk, which the
    // run reports, instead of killing the process with rows half written.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool bar = !quiet && ::isatty(STDERR_FILENO) == 1;
    cli::TerminalObserver terminal(stderr, bar, !quiet);
    // A missing folder is made, with its parents, as users expect of --dir.
    if (settings.write_output && !resume) {
        std::error_code ec;
        std::filesystem::create_directories(folder.empty() ? "." : folder, ec);
        if (ec && ec != std::errc::file_exists && ec != std::errc::not_a_directory) {
            std::fprintf(stderr, "orbivex-cli: Cannot write into folder '%s': %s\n",
                         cli::printable(folder).c_str(), ec.message().c_str());
            if (json) {
                std::fputs(
                    ("{\"end\":\"failed\",\"reason\":\"file error\",\"exit_status\":1,\"error\":" +
                     cli::json_string("Cannot write into folder '" + folder + "': " + ec.message()) + "}\n")
                        .c_str(),
                    stdout);
            }
            return kExitFileError;
        }
    }
    FolderCheck folder_check(folder);
    RunFiles files(folder);
    files.set_run_record(!no_record, "orbivex-cli");
    // Files first: an output point whose rows cannot be written is not shown.
    CompositeObserver observer;
    if (settings.write_output) {
        observer.add(folder_check);
        observer.add(files);
    }
    observer.add(terminal);

    // A fresh driver: the same settings give the same rows in every process.
    RunDriver driver;
    CliCheckpoints checkpoints(driver, files);
    if (checkpoint_option->count() > 0 && settings.write_output)
        files.enable_checkpoints(&checkpoints, checkpoint_every);
    RunResult result;
    try {
        if (resume) {
            files.reopen(settings, resume->row_bytes);
            result = driver.resume(resume->simulation, resume->progress, observer, terminal);
        } else {
            result = driver.run(settings, observer, terminal);
        }
    } catch (const RunFileError& e) {
        std::fprintf(stderr, "orbivex-cli: %s\n", cli::printable(e.what()).c_str());
        return kExitFileError;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orbivex-cli: the run failed: %s\n", cli::printable(e.what()).c_str());
        return kExitFileError;
    }

    cli::RunReport report;
    report.result = result;
    report.files_requested = settings.write_output;
    report.folder = files.folder();
    if (settings.write_output) {
        report.files = files.file_paths();
        report.stamp = files.stamp();
    }
    report.first_warning = terminal.first_warning();
    report.stability = stability;
    report.constants = settings.constants;
    report.method = settings.method;
    switch (result.end) {
        case EndReason::Completed:
            report.exit_status = kExitCompleted;
            break;
        case EndReason::None:
        case EndReason::NotFinite:
        case EndReason::InnerUnbound:
        case EndReason::OuterUnbound:
            report.exit_status = kExitBrokeDown;
            break;
        case EndReason::Collision12:
        case EndReason::Collision13:
        case EndReason::Collision23:
        case EndReason::EccentricityLimit:
        case EndReason::SemiMajorAxisLimit:
        case EndReason::TimeLimit:
            report.exit_status = kExitCompleted;
            break;
        case EndReason::Stopped:
            report.signal = cli::stop_signal();
            report.exit_status = 128 + (report.signal != 0 ? report.signal : SIGINT);
            break;
        case EndReason::FileError:
            report.exit_status = kExitFileError;
            break;
    }

    const bool failed = result.end == EndReason::FileError;
    // The count the summary gives is the rows the three row files hold, also when a
    // write failed part way.
    if (failed && settings.write_output) report.result.output_points = files.rows_on_file();
    if (failed) std::fprintf(stderr, "orbivex-cli: %s\n", cli::printable(result.error).c_str());
    if (is_breakdown(result.end))
        std::fprintf(stderr, "orbivex-cli: the run failed: %s after %.6g inner periods\n",
                     end_reason_text(result.end), result.t_periods);
    std::string summary;
    if (json) {
        summary = cli::summary_json(report);
    } else if (!quiet && !(failed && result.output_points == 0)) {
        // A run that failed before its first output point has nothing to sum up.
        summary = cli::summary_text(report);
    }
    // A summary that cannot be written (a full disk under stdout) is a failure too: a
    // script reading it would find nothing.
    const bool summary_lost =
        std::fputs(summary.c_str(), stdout) == EOF || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (summary_lost && !summary.empty()) {
        std::fprintf(stderr, "orbivex-cli: cannot write the summary: %s\n", std::strerror(errno));
        if (report.exit_status == kExitCompleted || report.exit_status == kExitBrokeDown)
            report.exit_status = kExitFileError;
    }
    return report.exit_status;
}
