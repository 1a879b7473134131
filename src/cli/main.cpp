// orbivex-cli: one run of the triple without windows. The settings are the texts a
// user would type in the main window, read by the same settings reader; the files are
// those of a desktop run with output on.

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "cli/run_report.h"
#include "cli/terminal_observer.h"
#include "output/run_files.h"
#include "run/run_driver.h"
#include "run/settings_reader.h"

namespace {

using namespace orbivex;

constexpr int kExitCompleted = 0;
constexpr int kExitFileError = 1;
constexpr int kExitRefused = 2;

// One flag per entry field of the main window: its short name, the Edit index
// (Edit1 is 0), the value it takes and what it means, with unit and range.
struct SettingFlag {
    const char* name;
    std::size_t edit;
    const char* group;
    const char* type;
    const char* help;
};

constexpr const char* kRunGroup = "Integration";
constexpr const char* kMassGroup = "Masses";
constexpr const char* kInnerGroup = "Inner orbit (M1, M2)";
constexpr const char* kOuterGroup = "Outer orbit (M3 about the inner pair)";

constexpr SettingFlag kSettingFlags[] = {
    {"NS", 0, kRunGroup, "N", "Steps per inner orbital period, whole number >= 1"},
    {"Ist", 1, kRunGroup, "N", "An output point every Ist steps, whole number >= 1"},
    {"Tmax", 2, kRunGroup, "PERIODS", "Run length, inner orbital periods"},
    {"a1", 3, kRunGroup, "W", "Time-transformation weight, inner orbit, > 0"},
    {"a2", 4, kRunGroup, "W", "Time-transformation weight, outer orbit, > 0"},
    {"M1", 5, kMassGroup, "MSUN", "Mass of body 1, solar masses, > 0"},
    {"M2", 6, kMassGroup, "MSUN", "Mass of body 2, solar masses, > 0"},
    {"M3", 7, kMassGroup, "MSUN", "Mass of body 3, solar masses, > 0"},
    {"ax1", 8, kInnerGroup, "AU", "Inner semi-major axis, AU, > 0"},
    {"ecc1", 9, kInnerGroup, "E", "Inner eccentricity, 0 <= ecc1 < 1"},
    {"inc1", 10, kInnerGroup, "DEG", "Inner inclination, degrees"},
    {"Ome1", 14, kInnerGroup, "DEG", "Inner longitude of the ascending node, degrees"},
    {"peri1", 15, kInnerGroup, "DEG", "Inner argument of periapsis, degrees"},
    {"anom1", 16, kInnerGroup, "DEG", "Inner mean anomaly at start, degrees"},
    {"ax2", 11, kOuterGroup, "AU", "Outer semi-major axis, AU, > 0"},
    {"ecc2", 12, kOuterGroup, "E", "Outer eccentricity, 0 <= ecc2 < 1"},
    {"inc2", 13, kOuterGroup, "DEG", "Outer inclination, degrees"},
    {"Ome2", 17, kOuterGroup, "DEG", "Outer longitude of the ascending node, degrees"},
    {"peri2", 18, kOuterGroup, "DEG", "Outer argument of periapsis, degrees"},
    {"anom2", 19, kOuterGroup, "DEG", "Outer mean anomaly at start, degrees"},
};

// The order in which the settings reader converts the entry fields.
constexpr std::size_t kReadingOrder[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                         10, 11, 12, 13, 16, 15, 14, 19, 18, 17};

const char* flag_of_edit(std::size_t edit)
{
    for (const auto& f : kSettingFlags)
        if (f.edit == edit) return f.name;
    return "";
}

// The conversion error quotes the text but not the field. The reader stops at the
// first text that does not convert, so the first field in reading order holding that
// text is the one refused.
std::string flag_for_conversion_error(const std::string& message, const SettingsInput& in)
{
    static const std::string tail = "' is not a valid floating point value";
    if (message.size() < tail.size() + 1 || message.front() != '\'' ||
        message.compare(message.size() - tail.size(), tail.size(), tail) != 0)
        return "";
    const std::string text = message.substr(1, message.size() - tail.size() - 1);
    for (const std::size_t e : kReadingOrder)
        if (in.edit[e] == text) return std::string("--") + flag_of_edit(e);
    return "";
}

// Refuses a folder that is missing, not a folder or not writable before any file of
// the run is created, with a message naming the folder.
class FolderCheck : public RunObserver {
public:
    explicit FolderCheck(std::string folder) : folder_(std::move(folder)) {}

    void open_run_files(RunSettings&) override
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

Exit status: 0 run completed; 1 file error; 2 settings or command line refused;
130 stopped by SIGINT; 143 stopped by SIGTERM.)";

}  // namespace

int main(int argc, char** argv)
{
    SettingsInput input = default_settings_input();
    bool gr = false;
    bool no_output = false;
    bool quiet = false;
    bool json = false;
    std::string folder = ".";
    std::int64_t stamp = 0;

    CLI::App app{
        "Integrates a hierarchical triple star (inner binary M1, M2; M3 about the pair's\n"
        "centre of mass) and writes the run's files, without windows.",
        "orbivex-cli"};
    app.set_version_flag("--version", std::string("orbivex-cli ") + ORBIVEX_VERSION);
    app.footer(kFooter);
    app.get_formatter()->column_width(24);

    for (const auto& f : kSettingFlags) {
        app.add_option(std::string("--") + f.name, input.edit[f.edit],
                       std::string(f.help) + " [default: " + input.edit[f.edit] + "]")
            ->type_name(f.type)
            ->group(f.group);
    }
    app.add_flag("--gr", gr, "General Relativity: post-Newtonian kicks [default: off]")->group(kRunGroup);

    constexpr const char* kOutputGroup = "Output";
    app.add_option("--dir", folder, "Folder for the files; must exist [default: .]")
        ->type_name("DIR")
        ->group(kOutputGroup);
    app.add_flag("--no-output", no_output, "Write no files [default: files are written]")
        ->group(kOutputGroup);
    auto* stamp_option =
        app.add_option("--stamp", stamp,
                       "Name the files N_*, or the next free N if taken [default: start time, s]")
            ->type_name("N")
            ->group(kOutputGroup);
    app.add_flag("-q,--quiet", quiet, "Print nothing but errors")->group(kOutputGroup);
    app.add_flag("--json", json, "Summary as one JSON object on stdout, also with --quiet")
        ->group(kOutputGroup);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "orbivex-cli: %s\nRun 'orbivex-cli --help' for the flags.\n", e.what());
        return kExitRefused;
    }
    // Far from the end of the range, so the search for a free stamp cannot overflow.
    constexpr std::int64_t kMaxStamp = std::numeric_limits<std::int64_t>::max() / 2;
    if (stamp_option->count() > 0 && (stamp < 0 || stamp > kMaxStamp)) {
        std::fprintf(stderr, "orbivex-cli: --stamp must be a whole number from 0 to %lld, not %lld\n",
                     static_cast<long long>(kMaxStamp), static_cast<long long>(stamp));
        return kExitRefused;
    }

    input.general_relativity = gr;
    input.write_output = !no_output;
    input.chart_mode = ChartMode::None;

    cli::install_stop_signals();
    const bool bar = !quiet && ::isatty(STDERR_FILENO) == 1;
    cli::TerminalObserver terminal(stderr, bar, !quiet);
    FolderCheck folder_check(folder);
    RunFiles files(folder);
    CompositeObserver observer;
    observer.add(terminal);
    if (input.write_output) {
        observer.add(folder_check);
        observer.add(files);
    }

    RunDriver driver;
    if (stamp_option->count() > 0) driver.set_stamp(stamp);

    RunResult result;
    try {
        result = driver.run(input, observer);
    } catch (const SettingsError& e) {
        const std::string flag = flag_for_conversion_error(e.what(), input);
        std::fprintf(stderr, "orbivex-cli: %s%s%s\n", flag.c_str(), flag.empty() ? "" : ": ", e.what());
        if (json) print_refused_json(e.what());
        return kExitRefused;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orbivex-cli: the run failed: %s\n", e.what());
        return kExitFileError;
    }

    cli::RunReport report;
    report.result = result;
    report.files_requested = input.write_output;
    report.folder = files.folder();
    if (input.write_output) report.files = files.file_paths();
    report.first_warning = terminal.first_warning();
    switch (result.end) {
        case RunEnd::Completed:
            report.exit_status = kExitCompleted;
            break;
        case RunEnd::Stopped:
            report.signal = cli::stop_signal();
            report.exit_status = 128 + (report.signal != 0 ? report.signal : SIGINT);
            break;
        case RunEnd::Failed:
            report.exit_status = kExitFileError;
            break;
    }

    if (result.end == RunEnd::Failed) std::fprintf(stderr, "orbivex-cli: %s\n", result.error.c_str());
    if (json) {
        std::fputs(cli::summary_json(report).c_str(), stdout);
    } else if (!quiet && !(result.end == RunEnd::Failed && result.output_points == 0)) {
        // A run that failed before its first output point has nothing to sum up.
        std::fputs(cli::summary_text(report).c_str(), stdout);
    }
    std::fflush(stdout);
    return report.exit_status;
}
