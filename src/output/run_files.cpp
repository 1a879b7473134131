#include "output/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale>
#include <sstream>

#include "output/plot_scripts.h"
#include "output/row_format.h"
#include "output/safe_file.h"
#include "output/settings_file.h"
#include "output/table_format.h"
#include "run/citations.h"
#include "run/simulation.h"

namespace orbivex {

namespace {

std::string reason(int err)
{
    return std::strerror(err);
}

// The nine always; the table and the run record when asked for.
std::array<bool, kRunFileCount> wanted_files(const RunSettings& settings, bool record)
{
    std::array<bool, kRunFileCount> wanted{};
    for (std::size_t k = 0; k < kClassicFileCount; ++k) wanted[k] = true;
    wanted[static_cast<std::size_t>(RunFile::Table)] = settings.table_csv;
    wanted[static_cast<std::size_t>(RunFile::Record)] = record;
    return wanted;
}

// A row file's length in a checkpoint (-1: not written).
std::int64_t length_of(const RowFileLengths& lengths, RunFile f)
{
    switch (f) {
        case RunFile::Coor:
            return lengths.coor;
        case RunFile::Taei:
            return lengths.taei;
        case RunFile::Errorout:
            return lengths.errorout;
        case RunFile::Table:
            return lengths.table;
        default:
            return -1;
    }
}

}  // namespace

RunFiles::RunFiles(std::string folder) : folder_(folder.empty() ? "." : std::move(folder)), claimed_(folder_)
{
}

RunFiles::~RunFiles()
{
    try {
        close();
    } catch (const RunFileError&) {
    }
    close_folder();
}

std::vector<std::string> RunFiles::file_paths() const
{
    std::vector<std::string> paths = claimed_.paths();
    if (checkpoint_written_) paths.push_back(claimed_.path_for(std::to_string(stamp_) + "_checkpoint.bin"));
    return paths;
}

void RunFiles::close_folder()
{
    // The echo carries the run's writer lock: it goes with the folder, at the very end.
    echo_.reset();
    old_echo_.reset();
    locked_stamp_ = -1;
    claimed_.close_folder();
}

std::string RunFiles::input_echo(const RunSettings& s)
{
    std::ostringstream o;
    o.imbue(std::locale::classic());
    const std::string rule(72, '-');
    o << (s.clight == 0.0 ? "Newtonian case\n" : "General relativity case\n");
    o << rule << "\n";
    o << "NS = " << s.NS << ";  Ist = " << s.Ist << ";  Tmax = " << s.Tmax_scaled() << ";  a1 = " << s.a1
      << ";  a2 = " << s.a2 << ";\n";
    o << "M1 = " << s.M1 << ";  M2 = " << s.M2 << ";  M3 = " << s.M3 << ";\n";
    o << "ax1 = " << s.ax1 << ";  ecc1 = " << s.ecc1 << ";  inc1 = " << s.inc1 << ";  M1 = " << s.anom1
      << ";  Ome1 = " << s.Ome1 << ";  peri1 = " << s.peri1 << ";\n";
    o << "ax2 = " << s.ax2 << ";  ecc2 = " << s.ecc2 << ";  inc2 = " << s.inc2 << ";  M2 = " << s.anom2
      << ";  Ome2 = " << s.Ome2 << ";  peri2 = " << s.peri2 << ";\n";
    o << rule << "\n";
    return o.str();
}

void RunFiles::write_whole(FileDescriptor& fd, const std::string& text, RunFile f)
{
    std::size_t done = 0;
    const int err = write_all(fd.get(), text.data(), text.size(), done);
    if (err != 0) {
        const std::string path = claimed_.path(f);
        discard();
        throw RunFileError("Cannot write file '" + path + "': " + reason(err));
    }
}

void RunFiles::open(const RunSettings& settings)
{
    close();
    record_open_ = false;
    locked_stamp_ = -1;
    close_folder();
    checkpoint_written_ = false;
    resume_pending_ = false;
    rows_.rows_on_file = 0;

    claimed_.claim(settings.stamp, wanted_files(settings, run_record_));
    stamp_ = claimed_.stamp();
    settings_ = settings;
    settings_.stamp = stamp_;

    rows_.taei.attach(claimed_.take(RunFile::Taei).release(), claimed_.path(RunFile::Taei));
    rows_.coor.attach(claimed_.take(RunFile::Coor).release(), claimed_.path(RunFile::Coor));
    rows_.errorout.attach(claimed_.take(RunFile::Errorout).release(), claimed_.path(RunFile::Errorout));
    echo_ = claimed_.take(RunFile::Input);
    for (std::size_t k = 0; k < scripts_.size(); ++k) scripts_[k] = claimed_.take(kScripts[k]);
    // One writer per run, from claiming its files to the end of the run: the lock
    // lives on the input echo, held open till then.
    if (take_writer_lock(echo_.get()) != 0) {
        const int err = errno;
        const std::string path = claimed_.path(RunFile::Input);
        discard();
        throw RunLocked("Cannot lock file '" + path + "': " + reason(err));
    }
    if (!redirect_which_.empty()) {
        RowFile& f = redirect_which_ == "taei"   ? rows_.taei
                     : redirect_which_ == "coor" ? rows_.coor
                                                 : rows_.errorout;
        const int fd = ::open(redirect_path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            const std::string name = f.path();
            f.close();
            f.attach(fd, name);
        }
    }

    if (settings.table_csv) {
        FileDescriptor table = claimed_.take(RunFile::Table);
        const std::string header = TableFormat(settings_).header(stamp_);
        write_whole(table, header, RunFile::Table);
        rows_.table.attach(table.release(), claimed_.path(RunFile::Table),
                           static_cast<std::int64_t>(header.size()));
    }
    if (run_record_) {
        FileDescriptor record = claimed_.take(RunFile::Record);
        record_body_ = record_text(false);
        write_whole(record, record_body_, RunFile::Record);
        record_open_ = true;
    }
    // The input echo is written at once.
    write_whole(echo_, input_echo(settings), RunFile::Input);
}

std::string RunFiles::record_text(bool resumed) const
{
    std::string record = settings_file_text(settings_) + "\n[record]\n";
    record += "program = \"orbivex " ORBIVEX_VERSION "\"\n";
#if defined(__clang__)
    record += "build = \"clang " __clang_version__ ", " ORBIVEX_BUILD_FLAGS "\"\n";
#else
    record += "build = \"g++ " __VERSION__ ", " ORBIVEX_BUILD_FLAGS "\"\n";
#endif
    record += "front_end = \"" + front_end_ + "\"\n";
    // What the plot command checks before it hands a script to gnuplot.
    std::string digests;
    for (const PlotScript& p :
         make_plot_scripts(stamp_, settings_.M1, settings_.M2, settings_.M3, settings_.clight))
        digests += (digests.empty() ? "" : " ") + plot_script_digest_entry(p.suffix, p.text);
    record += "plot_scripts = \"" + digests + "\"\n";
    record += "stamp = " + std::to_string(stamp_) + "\n";
    // Method and NS above were chosen for an accuracy: what for and what it predicted.
    if (!std::isnan(settings_.chosen_for_accuracy)) {
        record += "accuracy = " + shortest_text(settings_.chosen_for_accuracy) + "\n";
        if (!std::isnan(settings_.predicted_error))
            record += "predicted_error = " + shortest_text(settings_.predicted_error) + "\n";
        // Attempts that missed it and went again with more steps: a repeat of this record
        // runs the last one's NS at once.
        if (!settings_.accuracy_attempts.empty())
            record += "accuracy_attempts = \"" + settings_.accuracy_attempts + "\"\n";
    }
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    record += std::string(resumed ? "resumed = " : "started = ") + when + "\n";
    // The equations of motion and the method, with their sources (orbivex-cli --cite).
    record += "\n[physics]\n" + physics_record(settings_);
    return record;
}

void RunFiles::run_ended(const RunResult& result)
{
    // The record is replaced whole with its [result]: a kill leaves the record of a run
    // that did not end, never a cut one.
    if (record_open_ && claimed_.folder_fd() >= 0)
        replace_in_folder(claimed_.folder_fd(), claimed_.name(RunFile::Record),
                          record_body_ + run_record_result(result));
    record_open_ = false;
    close_folder();
}

void RunFiles::discard()
{
    rows_.discard();
    for (FileDescriptor& s : scripts_) s.reset();
    record_open_ = false;
    echo_.reset();
    claimed_.remove_all();
}

void RunFiles::write_plot_scripts()
{
    if (hook_ != nullptr) hook_(hook_context_);
    const RunSettings& s = settings_;
    const auto scripts = make_plot_scripts(stamp_, s.M1, s.M2, s.M3, s.clight);
    for (std::size_t k = 0; k < scripts.size(); ++k) {
        const auto& script = scripts[k];
        const std::string path = claimed_.path(kScripts[k]);
        std::size_t written = 0;
        const int err = !scripts_[k]
                            ? EBADF
                            : write_all(scripts_[k].get(), script.text.data(), script.text.size(), written);
        if (err != 0) {
            // The run does not start: nothing of it stays behind.
            discard();
            throw RunFileError("Cannot write file '" + path + "': " + reason(err));
        }
    }
}

void RunFiles::write_rows(const OutputSample& sample)
{
    rows_.write(sample, settings_);
}

void RunFiles::run_started(const RunStart& start)
{
    if (!start.settings.write_output) return;
    if (start.resumed) {
        if (!resume_pending_) throw RunFileError("A resumed run needs its files reopened (RunFiles::reopen)");
        return;
    }
    open(start.settings);
    write_plot_scripts();
}

namespace {

// A record as its writer leaves it: the settings, the [record] section and, once the
// run has ended, its whole [result]. Anything else (empty, cut by a kill while an older
// version wrote it in place) is "" here and refused, never read as default settings.
std::string record_damage(const std::string& text)
{
    if (text.empty()) return "it is empty";
    if (text.rfind("# Orbivex settings:", 0) != 0) return "it does not begin as a run record";
    if (text.back() != '\n') return "it is cut (its last line is not whole)";
    const std::size_t record = text.find("\n[record]\n");
    if (record == std::string::npos || text.find("\nstamp = ", record) == std::string::npos)
        return "it is cut (no whole [record] section)";
    const std::size_t result = text.find("\n[result]\n", record);
    if (result != std::string::npos && (text.find("\nreason = \"", result) == std::string::npos ||
                                        text.find("\noutput_points = ", result) == std::string::npos ||
                                        text.find("\nseconds = ", result) == std::string::npos))
        return "it is cut (no whole [result] section)";
    return {};
}

// The end a record's [result] gives (its reason and output points), when it has one.
bool record_end(const std::string& text, std::string& reason, long long& output_points)
{
    const std::size_t result = text.find("\n[result]\n");
    if (result == std::string::npos) return false;
    const std::size_t r = text.find("\nreason = \"", result);
    const std::size_t n = text.find("\noutput_points = ", result);
    if (r == std::string::npos || n == std::string::npos) return false;
    const std::size_t from = r + 11, to = text.find('"', from);
    reason = text.substr(from, to - from);
    output_points = std::strtoll(text.c_str() + n + 17, nullptr, 10);
    return true;
}

// Whether a run that ended so could go on from its end (its end state was kept),
// rather than one whose rows after its checkpoint are to be made again.
bool end_can_go_on(const std::string& reason)
{
    for (int e = 0; e <= static_cast<int>(kLastEndReason); ++e) {
        const auto end = static_cast<EndReason>(e);
        if (reason == end_reason_text(end))
            return end == EndReason::Completed || end == EndReason::Stopped || is_stop_condition(end);
    }
    return false;
}

std::string read_all(int fd, bool& ok)
{
    struct stat st {};
    ok = false;
    if (::fstat(fd, &st) != 0 || st.st_size > (1 << 20)) return {};
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (::pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return {};
    ok = true;
    return text;
}

// The settings of a run record that differ from these (the run length and the time
// limit may change when a run is continued), "" when none does.
std::string record_mismatch(const std::string& text, const RunSettings& settings)
{
    SettingsInput in = default_settings_input();
    RunSettings recorded;
    try {
        read_settings_text(text, "record", in);
        read_settings(in, recorded);
    } catch (const SettingsError& e) {
        return e.what();
    }
    for (const SettingField* f : settings_schema()) {
        const std::string_view name = f->name;
        if (f->display || name == "Tmax" || name == "Tmax_years" || name == "max_seconds") continue;
        const std::string a = setting_text(recorded, *f), b = setting_text(settings, *f);
        if (a != b) return std::string(f->name) + " = " + a + " there, " + b + " in the checkpoint";
    }
    return {};
}
}  // namespace

void RunFiles::lock_run(std::int64_t stamp)
{
    close();
    record_open_ = false;
    close_folder();
    std::array<bool, kRunFileCount> wanted{};
    wanted[static_cast<std::size_t>(RunFile::Input)] = true;
    claimed_.adopt(stamp, wanted);
    FileDescriptor probe = claimed_.take(RunFile::Input);
    const std::string path = claimed_.path(RunFile::Input);
    if (const long holder = take_writer_lock(probe.get()); holder != 0) {
        claimed_.close_all();
        throw RunLocked("run " + std::to_string(stamp) + " is being written by " +
                        (holder > 0 ? "process " + std::to_string(holder) : std::string("another writer")));
    }
    // Locked, but perhaps a file a resume just replaced: the lock counts only on the
    // file that has the name now.
    struct stat held {
    }, named{};
    if (::fstat(probe.get(), &held) != 0 ||
        ::fstatat(claimed_.folder_fd(), claimed_.name(RunFile::Input).c_str(), &named, AT_SYMLINK_NOFOLLOW) !=
            0 ||
        held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
        claimed_.close_all();
        throw RunLocked("run " + std::to_string(stamp) + " is being resumed by another writer ('" + path +
                        "' was replaced)");
    }
    echo_ = std::move(probe);
    locked_stamp_ = stamp;
}

void RunFiles::reopen(const RunSettings& settings, const RowFileLengths& lengths, const RunProgress& progress)
{
    // The lock lock_run took goes on; it is checked to be of the same file below.
    FileDescriptor locked = locked_stamp_ == settings.stamp ? std::move(echo_) : FileDescriptor();
    close();
    record_open_ = false;
    close_folder();
    checkpoint_written_ = false;
    stamp_ = settings.stamp;
    settings_ = settings;

    // The record when there is one (a run may have been made without).
    claimed_.adopt(stamp_, wanted_files(settings, true));
    const bool has_record = claimed_.has(RunFile::Record);
    // Nothing is changed before every check has passed.
    const auto refuse = [&](auto error) {
        echo_.reset();
        claimed_.close_all();
        throw error;
    };
    // A run still being written is left alone.
    {
        FileDescriptor probe = claimed_.take(RunFile::Input);
        if (locked) {
            struct stat a {
            }, b{};
            if (::fstat(probe.get(), &a) != 0 || ::fstat(locked.get(), &b) != 0 || a.st_ino != b.st_ino ||
                a.st_dev != b.st_dev)
                refuse(
                    RunLocked("run " + std::to_string(stamp_) + " was replaced while it was being resumed"));
            echo_ = std::move(locked);
        } else {
            if (const long holder = take_writer_lock(probe.get()); holder != 0)
                refuse(RunLocked(
                    "run " + std::to_string(stamp_) + " is being written by " +
                    (holder > 0 ? "process " + std::to_string(holder) : std::string("another writer"))));
            echo_ = std::move(probe);
        }
    }
    // The checkpoint must be of these files, asked before anything about their
    // lengths: they begin as they did when it was taken, and the run record (when
    // there is one) holds its settings. Every answer here is a refusal with nothing
    // changed.
    bool cut = false;
    std::uint64_t digest = 0;
    try {
        digest = head_digest(lengths, &cut);
    } catch (const RunFileError& e) {
        refuse(RunFileError(std::string("Cannot resume: ") + e.what()));
    }
    // Files shorter than the digested beginning cannot tell another run's checkpoint
    // from a cut file: either way it does not continue them.
    if (digest != lengths.head_digest && !cut)
        refuse(CheckpointMismatch(
            "Cannot resume: the files of run " + std::to_string(stamp_) + " in '" + folder_ +
            "' do not begin as they did when the checkpoint was taken: it belongs to another run"));
    if (has_record) {
        FileDescriptor record = claimed_.take(RunFile::Record);
        const std::string path = claimed_.path(RunFile::Record);
        bool read = false;
        const std::string text = read_all(record.get(), read);
        if (!read) refuse(RunFileError("Cannot resume: the run record '" + path + "' cannot be read"));
        if (const std::string damage = record_damage(text); !damage.empty())
            refuse(CheckpointMismatch("Cannot resume: the run record '" + path + "' is damaged: " + damage +
                                      ". The checkpoint holds the run's settings: remove the record to "
                                      "resume without it (a new one is not written)"));
        const std::string mismatched = record_mismatch(text, settings);
        if (!mismatched.empty())
            refuse(CheckpointMismatch("Cannot resume: the run record '" + path +
                                      "' holds other settings than the checkpoint (" + mismatched + ")"));
        // A checkpoint older than the run's end would cut the rows written since.
        std::string ended;
        long long points = 0;
        if (record_end(text, ended, points) && end_can_go_on(ended) && points != progress.output_points)
            refuse(CheckpointMismatch(
                "Cannot resume run " + std::to_string(stamp_) +
                ": its checkpoint was taken at output point " + std::to_string(progress.output_points) +
                ", but the run went on and ended at output point " + std::to_string(points) + " (" + ended +
                ", says '" + path +
                "'); continuing from the checkpoint would cut the rows written since. A longer run of "
                "the same triple gives the same rows: orbivex-cli --settings " +
                path + " --Tmax T"));
        // What an accuracy chose the method and NS for is not a setting: the record
        // keeps it.
        const std::size_t section = text.find("\n[record]\n");
        const auto recorded = [&](const char* key) {
            const std::string line = std::string("\n") + key + " = ";
            const std::size_t at = text.find(line, section);
            const std::size_t end = text.find("\n[result]\n", section);
            if (at == std::string::npos || (end != std::string::npos && at > end)) return kUnset;
            double v = kUnset;
            const char* from = text.c_str() + at + line.size();
            std::from_chars(from, text.c_str() + text.size(), v);  // whatever the locale
            return v;
        };
        if (std::isnan(settings_.chosen_for_accuracy)) {
            settings_.chosen_for_accuracy = recorded("accuracy");
            settings_.predicted_error = recorded("predicted_error");
        }
    }
    for (const RunFile f : kRowFiles) {
        if (length_of(lengths, f) < 0) continue;
        struct stat st {};
        const std::string name = claimed_.name(f);
        if (::fstatat(claimed_.folder_fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            st.st_size < length_of(lengths, f))
            refuse(CheckpointMismatch("Cannot resume: '" + claimed_.path(f) +
                                      "' is shorter than at the checkpoint: it was cut, or the "
                                      "checkpoint is of another run"));
    }

    // Rows written after the checkpoint are cut off; the rows go on from there.
    for (const RunFile f : kRowFiles) {
        const std::int64_t length = length_of(lengths, f);
        if (length < 0) continue;
        FileDescriptor fd = claimed_.take(f);
        if (::ftruncate(fd.get(), static_cast<off_t>(length)) != 0 ||
            ::lseek(fd.get(), static_cast<off_t>(length), SEEK_SET) < 0)
            throw RunFileError("Cannot resume: '" + claimed_.path(f) + "': " + reason(errno));
        rows_.file(f).attach(fd.release(), claimed_.path(f), length);
    }
    rows_.rows_on_file = 0;
    for (std::size_t k = 0; k < scripts_.size(); ++k) scripts_[k] = claimed_.take(kScripts[k]);
    // The echo and the record describe the settings as they are now (a longer Tmax),
    // each replaced whole: a kill leaves the old file or the new one.
    replace_echo(input_echo(settings));
    if (has_record) {
        record_body_ = record_text(true);
        int fd = -1;
        if (const int err = replace_in_folder_open(claimed_.folder_fd(), claimed_.name(RunFile::Record),
                                                   record_body_, false, fd);
            err != 0)
            throw RunFileError("Cannot write file '" + claimed_.path(RunFile::Record) + "': " + reason(err));
        const FileDescriptor written(fd);
        claimed_.renew_identity(RunFile::Record, fd);
        record_open_ = true;
    }
    resume_pending_ = true;
}

void RunFiles::replace_echo(const std::string& text)
{
    bool read = false;
    if (read_all(echo_.get(), read) == text && read) return;
    int fd = -1;
    if (const int err =
            replace_in_folder_open(claimed_.folder_fd(), claimed_.name(RunFile::Input), text, true, fd);
        err != 0)
        throw RunFileError("Cannot write file '" + claimed_.path(RunFile::Input) + "': " + reason(err));
    // The old echo keeps its lock too, till the run ends.
    old_echo_ = std::move(echo_);
    echo_ = FileDescriptor(fd);
    claimed_.renew_identity(RunFile::Input, fd);
}

void RunFiles::drop_checkpoint()
{
    if (claimed_.folder_fd() < 0) return;
    const std::string name = std::to_string(stamp_) + "_checkpoint.bin";
    ::unlinkat(claimed_.folder_fd(), name.c_str(), 0);
    ::fsync(claimed_.folder_fd());
    checkpoint_written_ = false;
}

void RunFiles::remove_last_run()
{
    for (const std::string& path : file_paths()) ::unlink(path.c_str());
    checkpoint_written_ = false;
}

void RunFiles::output_point(const OutputPoint& point)
{
    if (point.rows) write_rows(point.sample);
}

std::uint64_t RunFiles::head_digest(const RowFileLengths& lengths, bool* cut) const
{
    // The first bytes of each row file as far as the checkpoint reaches (at most 4 KiB
    // each): enough to tell one triple's rows from another's.
    std::uint64_t h = fnv1a("orbivex rows");
    for (const RunFile f : kRowFiles) {
        const std::int64_t length = length_of(lengths, f);
        if (length < 0 || !claimed_.has(f)) continue;
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(length, 4096));
        std::string head(n, '\0');
        const FileDescriptor fd(
            ::openat(claimed_.folder_fd(), claimed_.name(f).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        const ssize_t got = fd ? ::pread(fd.get(), head.data(), n, 0) : -1;
        // A file shorter than its rows: flagged when the caller asks, an error otherwise.
        if (cut != nullptr && got >= 0 && got < static_cast<ssize_t>(n)) {
            *cut = true;
            continue;
        }
        if (got != static_cast<ssize_t>(n))
            throw RunFileError("Cannot read file '" + claimed_.path(f) +
                               "': " + (got < 0 ? reason(errno) : std::string("shorter than its rows")));
        h = fnv1a(head, h);
    }
    return h;
}

RowFileLengths RunFiles::row_file_lengths()
{
    if (claimed_.folder_fd() < 0) throw RunFileError("The run's files are closed");
    if (rows_.any_open()) rows_.flush();
    RowFileLengths l;
    l.coor = rows_.coor.bytes();
    l.taei = rows_.taei.bytes();
    l.errorout = rows_.errorout.bytes();
    l.table = settings_.table_csv ? rows_.table.bytes() : -1;
    l.head_digest = head_digest(l);
    return l;
}

void RunFiles::store(const std::string& bytes)
{
    if (claimed_.folder_fd() < 0) throw RunFileError("The run's files are closed");
    const std::string name = std::to_string(stamp_) + "_checkpoint.bin";
    if (const int err = replace_in_folder(claimed_.folder_fd(), name, bytes); err != 0)
        throw RunFileError("Cannot write file '" + claimed_.path_for(name) + "': " + reason(err));
    checkpoint_written_ = true;
}

void RunFiles::close()
{
    std::string first_error;
    if (rows_.any_open()) {
        try {
            rows_.flush();
        } catch (const RunFileError& e) {
            first_error = e.what();
        }
        // Checked while every file is still open, so no name can have been given to a
        // new file that happens to reuse the number of one of ours.
        if (first_error.empty()) first_error = claimed_.check_in_place();
        // Close all of them even when one fails; report the first failure.
        const std::string closing = rows_.close_all();
        if (first_error.empty()) first_error = closing;
    }
    // The scripts; the echo holds the run's writer lock and stays open till the end
    // of the run, as does the folder, for the run's last checkpoint and the record's
    // result.
    for (std::size_t k = 0; k < scripts_.size(); ++k) {
        const int err = scripts_[k].close();
        if (err != 0 && first_error.empty())
            first_error = "Cannot close file '" + claimed_.path(kScripts[k]) + "': " + reason(err);
    }
    if (!first_error.empty()) throw RunFileError(first_error);
}

double estimated_file_bytes(const RunSettings& settings)
{
    // Every field of the row files is at least 20 characters wide; a table field of a
    // typical number about 20.
    const OutputSample zero{};
    char buf[kRowBufferSize];
    const double per_point =
        static_cast<double>(format_coordinate_row(buf, zero) + format_element_row(buf, zero) +
                            format_energy_row(buf, zero)) +
        (settings.table_csv ? 20.0 * static_cast<double>(kTableColumns) : 0.0);
    return per_point * estimated_output_points(settings);
}

}  // namespace orbivex
