#include "cli/run_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "cli/exit_status.h"
#include "cli/resume_command.h"
#include "cli/run_report.h"
#include "cli/secular_command.h"
#include "cli/terminal_observer.h"
#include "output/accuracy_attempts.h"
#include "output/run_files.h"
#include "output/safe_file.h"
#include "output/settings_file.h"
#include "run/accuracy.h"
#include "run/citations.h"
#include "run/run_driver.h"
#include "run/stability.h"

namespace orbivex::cli {

namespace {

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

void print_refused_json(const std::string& message)
{
    std::string s = "{\"end\":\"refused\",\"exit_status\":" + std::to_string(kExitRefused) +
                    ",\"error\":" + json_string(message) + "}\n";
    std::fputs(s.c_str(), stdout);
}

void print_file_error_json(const std::string& message)
{
    std::fputs(("{\"end\":\"failed\",\"reason\":\"file error\",\"exit_status\":1,\"error\":" +
                json_string(message) + "}\n")
                   .c_str(),
               stdout);
}

// A name --write-settings may replace: nothing yet, a settings file, or with
// --overwrite any regular file; never a link, folder, FIFO or device.
std::string writable_settings_name(const std::string& path, bool overwrite)
{
    if (path.empty()) return "--write-settings needs a file name";
    const std::string bad = settings_file_replace_refusal(path, overwrite, "--overwrite");
    return bad.empty() ? bad : "--write-settings: " + bad;
}

}  // namespace

int run_command(const RunOptions& o)
{
    const auto refuse = [&](const std::string& message) {
        std::fprintf(stderr, "orbivex-cli: %s\n", printable(message).c_str());
        if (o.json) print_refused_json(message);
        return kExitRefused;
    };
    std::int64_t stamp = 0;
    if (o.stamp_given() && !parse_stamp(o.stamp_text, stamp))
        return refuse("--stamp must be a whole number from 0 to " + std::to_string(kMaxStamp) + ", not '" +
                      o.stamp_text + "'");

    RunSettings settings;
    // A resume goes through the run's one resume path: the lock first, then the
    // checkpoint, then the files.
    std::optional<RunResume> resume;
    if (o.resume_given()) {
        resume.emplace(o.folder.empty() ? std::string(".") : o.folder, "orbivex-cli");
        std::string bad;
        try {
            bad = open_resume(o, *resume);
        } catch (const RunFileError& e) {
            std::fprintf(stderr, "orbivex-cli: %s\n", printable(e.what()).c_str());
            if (o.json) print_file_error_json(e.what());
            return kExitFileError;
        }
        if (!bad.empty()) return refuse(bad);
        settings = resume->checkpoint().simulation.settings;
    } else {
        if (const std::string bad = o.read_new_run(settings); !bad.empty()) return refuse(bad);
        if (o.cite) {
            std::fputs(bibtex_for(resolve_accuracy(settings)).c_str(), stdout);
            return 0;
        }
        if (o.write_settings_given()) {
            if (const std::string bad = writable_settings_name(o.write_settings_path, o.overwrite);
                !bad.empty())
                return refuse(bad);
            // Written beside its name and renamed into place: never through a link.
            const int err = write_file_replacing(o.write_settings_path, settings_file_text(settings), true);
            if (err != 0) {
                std::fprintf(stderr, "orbivex-cli: cannot write '%s': %s\n",
                             printable(o.write_settings_path).c_str(), std::strerror(err));
                return kExitFileError;
            }
            return kExitCompleted;
        }
        settings.stamp = o.stamp_given() ? stamp : static_cast<std::int64_t>(std::time(nullptr));
        // The orbit-averaged engine: its own run, the same settings.
        if (settings.mode == RunMode::Secular) return run_secular_command(o, settings);
        // An accuracy asked for becomes a method and NS before anything is written.
        settings = resolve_accuracy(settings);
    }

    // Unstable triples run all the same; the user is told before the run.
    const Stability stability = assess_stability(settings);
    if (!stability.stable && !o.quiet)
        std::fprintf(stderr, "orbivex-cli: warning: %s\n", stability_warning(stability).c_str());
    // Files of many gigabytes are more often a slip (Ist left at 1) than wanted.
    if (const double bytes = estimated_file_bytes(settings);
        settings.write_output && !resume && !o.quiet && bytes > 2e9)
        std::fprintf(stderr,
                     "orbivex-cli: warning: the files of this run will take about %.3g GB (%.3g output "
                     "points); --Ist N writes every N-th step only\n",
                     bytes * 1e-9, estimated_output_points(settings));

    install_stop_signals();
    // A file size limit (ulimit -f) then fails the write like a full disk, which the
    // run reports, instead of killing the process with rows half written.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool bar = !o.quiet && ::isatty(STDERR_FILENO) == 1;
    TerminalObserver terminal(stderr, bar, !o.quiet);
    // A missing folder is made, with its parents, as users expect of --dir.
    if (settings.write_output && !resume) {
        std::error_code ec;
        std::filesystem::create_directories(o.folder.empty() ? "." : o.folder, ec);
        if (ec && ec != std::errc::file_exists && ec != std::errc::not_a_directory) {
            const std::string message = "Cannot write into folder '" + o.folder + "': " + ec.message();
            std::fprintf(stderr, "orbivex-cli: %s\n", printable(message).c_str());
            if (o.json) print_file_error_json(message);
            return kExitFileError;
        }
    }
    FolderCheck folder_check(o.folder);
    RunFiles new_files(o.folder);
    new_files.set_run_record(!o.no_record, "orbivex-cli");
    RunFiles& files = resume ? resume->files() : new_files;
    // Files first: an output point whose rows cannot be written is not shown.
    CompositeObserver observer;
    if (settings.write_output) {
        observer.add(folder_check);
        observer.add(files);
    }
    observer.add(terminal);

    // A fresh driver: the same settings give the same rows in every process.
    RunDriver driver;
    if (o.checkpoints_given() && settings.write_output) driver.set_checkpoints(&files, o.checkpoint_every);
    RunResult result;
    try {
        if (resume) {
            // A resumed run always leaves a checkpoint at its end (it supersedes the one it
            // went on from), and on the way when asked.
            result =
                resume->run(driver, observer, terminal, o.checkpoints_given() ? o.checkpoint_every : 0.0);
        } else if (std::isnan(settings.chosen_for_accuracy)) {
            result = driver.run(settings, observer, terminal);
        } else {
            // An accuracy is kept, or said to be missed: attempts with more steps.
            result =
                run_for_accuracy(driver, settings, observer, terminal, &files, [&](const std::string& text) {
                    if (!o.quiet)
                        std::fprintf(stderr, "orbivex-cli: accuracy %g: %s\n", settings.chosen_for_accuracy,
                                     text.c_str());
                });
        }
    } catch (const CheckpointMismatch& e) {
        // Nothing was changed: the checkpoint is of another run.
        return refuse(e.what());
    } catch (const RunFileError& e) {
        std::fprintf(stderr, "orbivex-cli: %s\n", printable(e.what()).c_str());
        if (o.json) print_file_error_json(e.what());
        return kExitFileError;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orbivex-cli: the run failed: %s\n", printable(e.what()).c_str());
        return kExitFileError;
    }

    RunReport report;
    report.result = result;
    report.files_requested = settings.write_output;
    report.folder = files.folder();
    if (settings.write_output) {
        report.files = files.file_paths();
        report.stamp = files.stamp();
    }
    report.first_warning = terminal.first_warning();
    report.stability = stability;
    report.settings = settings;
    if (result.end == EndReason::Stopped) report.signal = stop_signal();
    report.exit_status = exit_status(result.end, report.signal);
    // A run for an accuracy that did not keep it is not a success.
    if (report.exit_status == kExitCompleted && result.accuracy_checked && !result.accuracy_met)
        report.exit_status = kExitAccuracyMissed;

    const bool failed = result.end == EndReason::FileError;
    // The count the summary gives is the rows the three row files hold, also when a
    // write failed part way.
    if (failed && settings.write_output) report.result.output_points = files.rows_on_file();
    if (failed) std::fprintf(stderr, "orbivex-cli: %s\n", printable(result.error).c_str());
    if (is_breakdown(result.end))
        std::fprintf(stderr, "orbivex-cli: the run failed: %s after %.6g inner periods\n",
                     end_reason_text(result.end), result.t_periods);
    std::string summary;
    if (o.json) {
        summary = summary_json(report);
    } else if (!o.quiet && !(failed && result.output_points == 0)) {
        // A run that failed before its first output point has nothing to sum up.
        summary = summary_text(report);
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

}  // namespace orbivex::cli
