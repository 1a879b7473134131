#include "cli/batch_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "cli/exit_status.h"
#include "cli/results_file.h"
#include "cli/run_report.h"
#include "cli/terminal_observer.h"
#include "output/accuracy_attempts.h"
#include "output/batch_results.h"
#include "output/claimed_files.h"
#include "output/run_files.h"
#include "output/safe_file.h"
#include "run/accuracy.h"
#include "run/checkpoint.h"
#include "run/population_runner.h"
#include "run/run_driver.h"
#include "run/secular_run.h"
#include "run/settings_reader.h"
#include "run/stability.h"

namespace orbivex::cli {

namespace {

std::vector<std::string> split_csv(const std::string& line)
{
    std::vector<std::string> out;
    std::string cell;
    std::stringstream in(line);
    while (std::getline(in, cell, ',')) {
        const auto b = cell.find_first_not_of(" \t\r");
        const auto e = cell.find_last_not_of(" \t\r");
        out.push_back(b == std::string::npos ? std::string() : cell.substr(b, e - b + 1));
    }
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
}

struct Triple {
    std::string id;
    std::size_t row = 0;  // line of the table
    RunSettings settings;
};

// The command line's stop signals: the first SIGINT/SIGTERM stops the running triples;
// so does a results row that could not be written (their rows could not be either).
class StopOnSignal : public RunControl {
public:
    explicit StopOnSignal(const std::atomic<bool>& unrecorded) : unrecorded_(unrecorded) {}
    bool stop_requested() override { return stop_signal() != 0 || unrecorded_; }

private:
    const std::atomic<bool>& unrecorded_;
};

// What a run record holds of how its run went: the batch's own, and whether it ended
// with its row written (a run stopped or without its files left none).
struct RecordState {
    bool from_batch = false;
    bool unfinished = false;
};

RecordState record_state(const std::string& path)
{
    RecordState state;
    FileDescriptor fd;
    long long size = 0;
    if (!open_table(path, 1 << 20, "run record", fd, size).empty()) return state;
    bool result = false, ended_early = false;
    read_lines(fd.get(), size, [&](const std::string& line) {
        if (line == "front_end = \"orbivex-cli batch\"") state.from_batch = true;
        if (line == "[result]") result = true;
        if (result && (line == "reason = \"stopped\"" || line == "reason = \"file error\""))
            ended_early = true;
        return true;
    });
    // No [result]: the process was killed during the run.
    state.unfinished = !result || ended_early;
    return state;
}

// Removes from `folder` the files of the runs an earlier batch began there that left no
// row: their records are the batch's own and say they did not end normally. A run still
// being written (its input echo locked) and every other file are left alone. The stamps
// removed, lowest first.
std::vector<std::int64_t> remove_unfinished_attempts(const std::string& folder)
{
    const std::string record_suffix = run_file_suffix(RunFile::Record);
    std::vector<std::int64_t> stamps;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= record_suffix.size() ||
            name.compare(name.size() - record_suffix.size(), record_suffix.size(), record_suffix) != 0)
            continue;
        const std::string digits = name.substr(0, name.size() - record_suffix.size());
        std::int64_t stamp = 0;
        const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), stamp);
        // Only names the batch makes: the stamp as it writes it.
        if (err != std::errc() || end != digits.data() + digits.size() || std::to_string(stamp) != digits)
            continue;
        const RecordState state = record_state(folder + "/" + name);
        if (!state.from_batch || !state.unfinished) continue;
        const std::string prefix = folder + "/" + digits;
        // The run's writer lock lives on its input echo: held while the files go.
        const FileDescriptor echo(::open((prefix + run_file_suffix(RunFile::Input)).c_str(),
                                         O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (echo && take_writer_lock(echo.get()) != 0) continue;
        // The record last: a removal cut short is found and finished next time.
        for (std::size_t k = 0; k < kRunFileCount; ++k) {
            const RunFile f = nth_run_file(k);
            if (f == RunFile::Record) continue;
            const std::string path = prefix + run_file_suffix(f);
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
        }
        ::unlink((prefix + record_suffix).c_str());
        stamps.push_back(stamp);
    }
    std::sort(stamps.begin(), stamps.end());
    return stamps;
}

// What became of the files of unfinished earlier attempts (`now`: this run's stamp, 0
// when it made none).
std::string replaced_note(const std::string& id, const std::vector<std::int64_t>& removed, std::int64_t now)
{
    std::string list;
    for (const std::int64_t s : removed) list += (list.empty() ? "" : ", ") + std::to_string(s);
    if (removed.size() == 1 && now == removed.front())
        return "triple " + id + ": the files of an unfinished earlier attempt (stamp " + list +
               ") were replaced";
    return "triple " + id + ": the files of unfinished earlier attempts (stamp" +
           (removed.size() > 1 ? "s " : " ") + list + ") were removed" +
           (now > 0 ? "; this run's are stamp " + std::to_string(now) : std::string());
}

// The first n fields of a results row: its id, digest and inputs.
std::string leading_fields(const std::string& row, std::size_t n)
{
    std::size_t comma = std::string::npos;
    for (std::size_t k = 0, from = 0; k < n; ++k, from = comma + 1)
        if ((comma = row.find(',', from)) == std::string::npos) break;
    return row.substr(0, comma);
}

// Reads the table, checking every row before anything runs; "" or the refusal. With
// files (--files DIR) a triple writes its files unless its `output` cell says false.
std::string read_table(const std::string& path, bool files, std::vector<Triple>& triples)
{
    // A regular file of bounded size only: a device or FIFO given by mistake (/dev/zero)
    // would otherwise be read without end.
    FileDescriptor file;
    long long size = 0;
    if (std::string bad = open_table(path, kMaxPopulationTableBytes, "population table", file, size);
        !bad.empty())
        return bad;
    std::vector<std::string> header;
    int id_column = -1;
    std::set<std::string> ids;
    std::size_t row = 0;
    std::string bad;
    const auto take_header = [&](const std::string& line) {
        header = split_csv(line);
        for (std::size_t c = 0; c < header.size(); ++c) {
            const std::string& h = header[c];
            if (h == "id") {
                id_column = static_cast<int>(c);
            } else if (schema_entry(h) == nullptr) {
                return path + ": unknown column '" + h + "'";
            }
        }
        return std::string();
    };
    const auto take_row = [&](const std::string& line) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) return std::string();
        const auto cells = split_csv(line);
        if (cells.size() != header.size())
            return path + ": row " + std::to_string(row) + ": " + std::to_string(cells.size()) +
                   " values for " + std::to_string(header.size()) + " columns";
        Triple t;
        t.row = row;
        t.id = id_column >= 0 ? cells[static_cast<std::size_t>(id_column)] : std::to_string(row - 1);
        if (t.id.empty() || t.id.find_first_of("/\\\"'") != std::string::npos || t.id == "." || t.id == "..")
            return path + ": row " + std::to_string(row) + ", column id: '" + t.id + "' cannot name a triple";
        if (!ids.insert(t.id).second)
            return path + ": row " + std::to_string(row) + ": id '" + t.id + "' twice";
        SettingsInput input = default_settings_input();
        input.write_output = files;
        input.chart_mode = ChartMode::None;  // no windows; a chart cell is kept in the run record
        for (std::size_t c = 0; c < header.size(); ++c) {
            if (header[c] == "id") continue;
            try {
                set_input_text(input, *schema_entry(header[c]), cells[c]);
            } catch (const SettingsError& e) {
                return path + ": row " + std::to_string(row) + " (id " + t.id + "), column " + header[c] +
                       ": " + e.what();
            }
            // Asked-for files with no folder for them: refused before hours of runs
            // that would leave none.
            if (header[c] == "output" && input.write_output && !files)
                return path + ": row " + std::to_string(row) + " (id " + t.id + "), column output: '" +
                       cells[c] + "' asks for the triple's files: give the folder with --files DIR";
        }
        try {
            read_settings(input, t.settings);
        } catch (const SettingsError& e) {
            return path + ": row " + std::to_string(row) + " (id " + t.id + "), column " +
                   (e.field() ? e.field()->name : "?") + ": " + e.what();
        }
        triples.push_back(std::move(t));
        return std::string();
    };
    if (!read_lines(file.get(), size, [&](const std::string& line) {
            bad = ++row == 1 ? take_header(line) : take_row(line);
            return bad.empty();
        }))
        return "cannot read '" + path + "': " + std::strerror(errno);
    if (row == 0) return path + ": empty";
    return bad;
}

}  // namespace

int run_batch(const BatchOptions& o)
{
    // A file size limit (ulimit -f) then fails a write like a full disk, which the batch
    // reports and takes back, instead of killing it with a row half written.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<Triple> all;
    if (const std::string bad = read_table(o.table, !o.files.empty(), all); !bad.empty()) {
        std::fprintf(stderr, "orbivex-cli: %s\n", printable(bad).c_str());
        return kExitRefused;
    }
    const std::string header = batch_header();
    // Locked from here until the last row is written: one batch per results table.
    ResultsFile results;
    if (const std::string bad = results.open(o.out, o.table, header); !bad.empty()) {
        std::fprintf(stderr, "orbivex-cli: %s\n", printable(bad).c_str());
        return kExitFileError;
    }
    for (const std::string& note : results.notes())
        std::fprintf(stderr, "orbivex-cli: %s\n", printable(note).c_str());
    // A table is continued only with the population it was begun with: every id in it
    // must be a triple of this table with the same inputs.
    std::map<std::string, const Triple*> by_id;
    for (const Triple& t : all) by_id[t.id] = &t;
    std::set<std::string> done;
    for (const auto& [id, digest] : results.done()) {
        const auto it = by_id.find(id);
        const std::string why = it == by_id.end() ? "triple " + id + " is not in " + o.table
                                : digest != batch_inputs_digest(it->second->settings)
                                    ? "triple " + id + " has other inputs in " + o.table
                                    : std::string();
        if (!why.empty()) {
            std::fprintf(
                stderr,
                "orbivex-cli: '%s' holds the results of another population (%s); give another --out\n",
                printable(o.out).c_str(), printable(why).c_str());
            return kExitRefused;
        }
        done.insert(id);
    }
    std::vector<const Triple*> todo;
    std::size_t skipped = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
        if (static_cast<int>(k % static_cast<std::size_t>(o.parts)) != o.part) continue;
        if (done.count(all[k].id) > 0) {
            ++skipped;
            continue;
        }
        todo.push_back(&all[k]);
    }

    if (results.empty()) {
        if (const std::string why = results.append(header + "\n"); !why.empty()) {
            std::fprintf(stderr, "orbivex-cli: cannot write the header of '%s': %s\n",
                         printable(o.out).c_str(), printable(why).c_str());
            return kExitFileError;
        }
    }
    // The progress line, a few times a second, on a terminal only; messages start a
    // line of their own there.
    const bool bar = !o.quiet && ::isatty(STDERR_FILENO) == 1;
    const char* const fresh_line = bar ? "\n" : "";
    std::mutex write_lock;
    // Set by the first row that cannot be written: the batch stops there, its table
    // whole, and a later batch on it runs the triples left.
    std::atomic<bool> unrecorded{false};
    // One write per row: a kill leaves whole rows.
    const auto record = [&](const Triple& t, const std::string& row) {
        std::lock_guard<std::mutex> lock(write_lock);
        if (unrecorded) return false;
        const std::string why = results.append(row);
        if (why.empty()) return true;
        unrecorded = true;
        std::fprintf(stderr,
                     "%sorbivex-cli: triple %s: its results row could not be written to '%s': %s; the table "
                     "keeps the rows before it, whole, and the triple runs again next time\n",
                     fresh_line, printable(t.id).c_str(), printable(o.out).c_str(), printable(why).c_str());
        return false;
    };

    install_stop_signals();

    // More threads than the machine has only share its cores, each run then slower.
    const unsigned threads = std::thread::hardware_concurrency();
    int jobs = o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, threads));
    if (threads > 0 && o.jobs > static_cast<int>(threads)) {
        if (!o.quiet)
            std::fprintf(stderr,
                         "orbivex-cli: warning: --jobs %d is more than the %u hardware threads of this "
                         "machine; running %u\n",
                         o.jobs, threads, threads);
        jobs = static_cast<int>(threads);
    }
    std::atomic<std::size_t> finished{0}, broke{0}, file_errors{0};
    const auto started = std::chrono::steady_clock::now();
    const auto run_triple = [&](const Triple& t) {
        // The orbit-averaged engine: its row from its own run (no files of its own).
        if (t.settings.mode == RunMode::Secular) {
            std::string bad = secular_refusal(t.settings);
            if (!bad.empty()) bad += " has no meaning in the orbit-averaged mode";
            try {
                check_settings(t.settings);
            } catch (const SettingsError& e) {
                bad = e.what();
            }
            if (!bad.empty()) {
                ++file_errors;
                std::fprintf(stderr, "\norbivex-cli: triple %s: %s\n", printable(t.id).c_str(), bad.c_str());
                return;
            }
            const SecularRunResult sr =
                run_secular(t.settings, {}, [&] { return stop_signal() != 0 || unrecorded; });
            if (sr.end == EndReason::Stopped) return;
            const RunResult r = secular_run_result(sr, t.settings);
            InclinationRange inc;
            inc.min = sr.i_mut_min, inc.max = sr.i_mut_max;
            inc.e_in_max = sr.e_in_max, inc.t_e_in_max = sr.t_e_in_max_years;
            secular_output_sample(sr.last, initial_inner_period_years(t.settings), inc.last);
            if (!record(t, batch_row(t.id, t.settings, t.settings, r, inc))) return;
            if (is_breakdown(r.end)) ++broke;
            ++finished;
            return;
        }
        // An accuracy asked for becomes the method and NS that run.
        RunSettings rs = resolve_accuracy(t.settings);
        rs.write_output = rs.write_output && !o.files.empty();
        rs.stamp = 1;
        InclinationRange inc;
        CompositeObserver observer;
        observer.add(inc);
        std::optional<RunFiles> files;
        std::vector<std::int64_t> replaced;
        if (rs.write_output) {
            const std::string folder = o.files + "/" + t.id;
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            // One set of files per triple: those of an attempt that left no row go,
            // and this run takes their stamp.
            replaced = remove_unfinished_attempts(folder);
            if (!replaced.empty()) rs.stamp = replaced.front();
            files.emplace(folder);
            files->set_run_record(true, "orbivex-cli batch");
            observer.add(*files);
        }
        StopOnSignal control(unrecorded);
        RunDriver driver;
        // An accuracy is kept, or said to be missed (attempts with more steps).
        const RunResult r =
            std::isnan(rs.chosen_for_accuracy)
                ? driver.run(rs, observer, control)
                : run_for_accuracy(driver, rs, observer, control, files ? &*files : nullptr, nullptr);
        if (!replaced.empty())
            std::fprintf(
                stderr, "%sorbivex-cli: %s\n", fresh_line,
                printable(replaced_note(t.id, replaced, r.end == EndReason::FileError ? 0 : files->stamp()))
                    .c_str());
        if (r.end == EndReason::Stopped) return;  // run again next time
        if (r.end == EndReason::FileError) {
            ++file_errors;
            std::fprintf(stderr, "\norbivex-cli: triple %s: %s\n", printable(t.id).c_str(),
                         printable(r.error).c_str());
            return;
        }
        if (!record(t, batch_row(t.id, t.settings, rs, r, inc))) return;
        if (is_breakdown(r.end)) ++broke;
        ++finished;
    };

    std::size_t shown = 0;
    PopulationRun population;
    population.count = todo.size();
    population.workers = static_cast<unsigned>(jobs);
    population.job = [&](std::size_t k) { run_triple(*todo[k]); };
    population.stop = [&] { return stop_signal() != 0 || unrecorded; };
    population.interval = std::chrono::milliseconds(200);
    population.tick = [&](std::size_t) {
        if (!bar) return;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::size_t n = finished;
        const double rate = s > 0 ? static_cast<double>(n) / s : 0.0;
        char line[256];
        std::snprintf(line, sizeof line, "\r%zu/%zu triples, %zu came apart, %.1f/s, %s left", n, todo.size(),
                      static_cast<std::size_t>(broke), rate,
                      rate > 0 ? duration_text(static_cast<double>(todo.size() - n) / rate).c_str() : "?");
        shown = std::strlen(line);
        std::fputs(line, stderr);
        std::fflush(stderr);
    };
    run_population(population);
    results.close();
    if (shown > 0) std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown), "");

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::size_t remain =
        todo.size() - static_cast<std::size_t>(finished) - static_cast<std::size_t>(file_errors);
    if (unrecorded)
        std::fprintf(stderr,
                     "orbivex-cli: batch stopped: %zu triples run (%zu came apart, %zu already done), %zu "
                     "remain; once '%s' can be written again, the same command continues it\n",
                     static_cast<std::size_t>(finished), static_cast<std::size_t>(broke), skipped, remain,
                     printable(o.out).c_str());
    else if (!o.quiet && stop_signal() != 0)
        std::printf(
            "Batch stopped by %s: %zu triples run (%zu came apart, %zu already done), %zu remain; the same "
            "command continues it; results in %s\n",
            stop_signal() == SIGINT ? "SIGINT" : "SIGTERM", static_cast<std::size_t>(finished),
            static_cast<std::size_t>(broke), skipped, remain, printable(o.out).c_str());
    else if (!o.quiet)
        std::printf(
            "Batch: %zu triples run (%zu came apart, %zu already done) in %.2f s, %.1f triples/s; results in "
            "%s\n",
            static_cast<std::size_t>(finished), static_cast<std::size_t>(broke), skipped, seconds,
            seconds > 0 ? static_cast<double>(finished) / seconds : 0.0, printable(o.out).c_str());
    if (unrecorded || file_errors > 0) return kExitFileError;
    if (stop_signal() != 0) return 128 + stop_signal();
    return broke > 0 ? kExitBrokeDown : kExitCompleted;
}

bool parse_part(const std::string& text, int& part, int& parts)
{
    // K/N: plain decimal numbers, 0 <= K < N <= 1000000.
    const auto number = [](std::string_view t, long& v) {
        if (t.empty() || t.size() > 7) return false;
        v = 0;
        for (const char c : t) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        return true;
    };
    const auto slash = text.find('/');
    long k = 0, n = 0;
    if (slash == std::string::npos || !number(std::string_view(text).substr(0, slash), k) ||
        !number(std::string_view(text).substr(slash + 1), n) || n < 1 || k >= n || n > 1000000)
        return false;
    part = static_cast<int>(k);
    parts = static_cast<int>(n);
    return true;
}

int merge_batches(const std::string& out, const std::vector<std::string>& inputs)
{
    std::signal(SIGXFSZ, SIG_IGN);  // a file size limit fails the write instead
    const std::string header = batch_header();
    std::string text = header + "\n";
    // An array's parts joined without all of them look like a whole population.
    if (const std::string missing = missing_parts(inputs); !missing.empty()) {
        std::fprintf(stderr, "orbivex-cli: %s; nothing written\n", printable(missing).c_str());
        return kExitRefused;
    }
    // Each id once. The same triple twice (overlapping parts) keeps its first row; one id
    // with other inputs is two triples, and keeping either would hide the other.
    struct Seen {
        std::string inputs;  // the id, digest and input cells
        std::size_t input;   // which of `inputs` it came from
    };
    std::map<std::string, Seen> seen;
    const std::size_t input_fields = batch_input_columns();
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const std::string& path = inputs[k];
        std::string clash;
        std::string bad = read_results(path, header, [&](const std::string& row) {
            if (!clash.empty()) return;
            const std::string cells = leading_fields(row, input_fields);
            const std::string id = row.substr(0, row.find(','));
            const auto [it, fresh] = seen.try_emplace(id, Seen{cells, k});
            if (fresh) {
                text += row + "\n";
            } else if (it->second.inputs != cells) {
                clash = "triple " + id + " has other inputs in '" + path + "' than in '" +
                        inputs[it->second.input] + "'";
                if (it->second.input == k)
                    clash = "triple " + id + " is in '" + path + "' twice, with other inputs";
            }
        });
        if (bad.empty() && !clash.empty()) bad = clash + "; nothing written";
        if (!bad.empty()) {
            std::fprintf(stderr, "orbivex-cli: %s\n", printable(bad).c_str());
            return kExitRefused;
        }
    }
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    std::size_t written = 0;
    const int err = fd < 0 ? errno : write_all(fd, text.data(), text.size(), written);
    if (err != 0) {
        std::fprintf(stderr, "orbivex-cli: cannot write '%s': %s\n", printable(out).c_str(),
                     std::strerror(err));
        // Made here, exclusively: a part of a table is not left under its name.
        if (fd >= 0) ::unlink(out.c_str());
    }
    if (fd >= 0) ::close(fd);
    return err != 0 ? kExitFileError : kExitCompleted;
}

BatchCommand::BatchCommand(CLI::App& app)
    : command_(app.add_subcommand("batch", "Run every triple of a CSV table; one results row per triple"))
{
    command_
        ->add_option("table", options_.table,
                     "CSV: a header of setting names (and id), a row per triple; any setting may be a column")
        ->required()
        ->type_name("TABLE");
    command_->add_option("--jobs", options_.jobs, "Worker threads [default: the number of cores]")
        ->check(CLI::PositiveNumber);
    command_->add_option("--out", options_.out,
                         "Results table; triples already in it are skipped [default: results.csv]");
    command_
        ->add_option("--files", options_.files, "Write each triple's files into DIR/<id>/ [default: none]")
        ->type_name("DIR");
    command_
        ->add_option("--part", part_text_,
                     "Run every N-th row from row K (K from 0): a cluster array task's share")
        ->type_name("K/N");
    command_->add_flag("-q,--quiet", options_.quiet, "Print nothing but errors");
}

bool BatchCommand::parsed() const
{
    return command_->parsed();
}

int BatchCommand::run()
{
    if (!part_text_.empty() && !parse_part(part_text_, options_.part, options_.parts)) {
        std::fprintf(stderr, "orbivex-cli: --part takes K/N with 0 <= K < N, not '%s'\n",
                     printable(part_text_).c_str());
        return kExitRefused;
    }
    return run_batch(options_);
}

BatchMergeCommand::BatchMergeCommand(CLI::App& app)
    : command_(app.add_subcommand("batch-merge",
                                  "Join results tables (the parts of an array) into one, each id once"))
{
    command_->add_option("out", out_, "The joined table (must not exist)")->required();
    command_->add_option("inputs", inputs_, "Results tables")->required();
}

bool BatchMergeCommand::parsed() const
{
    return command_->parsed();
}

int BatchMergeCommand::run() const
{
    return merge_batches(out_, inputs_);
}

// ---- The table reader on its own, for the fuzz targets.
std::string read_population_table(const std::string& path, std::vector<RunSettings>& rows)
{
    std::vector<Triple> triples;
    std::string bad = read_table(path, false, triples);
    for (const Triple& t : triples) rows.push_back(t.settings);
    return bad;
}

}  // namespace orbivex::cli
