#include "output/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <limits>
#include <locale>
#include <sstream>

#include "output/plot_scripts.h"
#include "output/row_format.h"
#include "output/safe_file.h"
#include "output/settings_file.h"
#include "output/table_format.h"

namespace orbivex {

namespace {

constexpr std::size_t kRowBufferBytes = 1 << 16;

std::string reason(int err)
{
    return std::strerror(err);
}

// File name suffixes of one run, in the order they are claimed.
constexpr const char* kTaei = "_taei.txt";
constexpr const char* kCoor = "_coor.txt";
constexpr const char* kInput = "_inputdata.txt";
constexpr const char* kError = "_errorout.txt";

// Every name of a run in the order claimed: the nine, then the table and the record.
constexpr const char* kSuffixes[] = {kTaei,
                                     kCoor,
                                     kInput,
                                     kError,
                                     "_gnuplotdata_axes.plt",
                                     "_gnuplotdata_ecce.plt",
                                     "_gnuplotdata_incl.plt",
                                     "_gnuplotdata_orbits.plt",
                                     "_gnuplotdata_RadialV1&V3.plt",
                                     "_table.csv",
                                     "_run.toml"};

}  // namespace

// ---- RowFile ------------------------------------------------------------------------

RowFile::~RowFile()
{
    // A file still open here (the program closing during a run) keeps its whole rows.
    close();
}

void RowFile::attach(int fd, std::string path, std::int64_t written)
{
    fd_ = fd;
    path_ = std::move(path);
    buf_.resize(kRowBufferBytes);
    used_ = 0;
    buffered_rows_ = 0;
    reached_rows_ = 0;
    durable_ = written;
}

void RowFile::append_row(const char* row, std::size_t n)
{
    if (fd_ < 0) return;
    std::memcpy(buf_.data() + used_, row, n);
    used_ += n;
    ++buffered_rows_;
}

int RowFile::write_out()
{
    reached_rows_ = 0;
    if (fd_ < 0 || used_ == 0) return 0;
    std::size_t written = 0;
    const int err = write_all(fd_, buf_.data() + written_, used_ - written_, written);
    written_ += written;
    // Whole rows of the buffer that reached the file; counted only after a failure.
    reached_rows_ = err == 0
                        ? buffered_rows_
                        : static_cast<std::size_t>(std::count(buf_.data(), buf_.data() + written_, '\n'));
    return err;
}

std::size_t RowFile::write_out(std::size_t rows)
{
    if (fd_ < 0) return 0;
    std::size_t end = 0;
    for (std::size_t n = 0; end < used_ && n < rows; ++end)
        if (buf_[end] == '\n') ++n;
    std::size_t written = 0;
    if (end > written_) write_all(fd_, buf_.data() + written_, end - written_, written);
    written_ += written;
    return static_cast<std::size_t>(std::count(buf_.data(), buf_.data() + written_, '\n'));
}

void RowFile::commit()
{
    durable_ += static_cast<std::int64_t>(used_);
    used_ = 0;
    written_ = 0;
    buffered_rows_ = 0;
}

void RowFile::cut_and_close(std::size_t rows)
{
    if (fd_ < 0) return;
    std::size_t k = 0;
    for (std::size_t n = 0; k < used_ && n < rows; ++k)
        if (buf_[k] == '\n') ++n;
    // A device such as /dev/full cannot be cut and holds nothing anyway.
    if (::ftruncate(fd_, static_cast<off_t>(durable_ + static_cast<std::int64_t>(k))) != 0) {
    }
    ::close(fd_);
    fd_ = -1;
    used_ = 0;
    written_ = 0;
    buffered_rows_ = 0;
}

int RowFile::close()
{
    if (fd_ < 0) return 0;
    const int err = write_out();
    if (err != 0) {
        cut_and_close(reached_rows_);
        return err;
    }
    commit();
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) != 0 ? errno : 0;
}

// ---- RunFiles -----------------------------------------------------------------------

RunFiles::RunFiles(std::string folder) : folder_(std::move(folder))
{
    if (folder_.empty()) folder_ = ".";
}

RunFiles::~RunFiles()
{
    try {
        close();
    } catch (const RunFileError&) {
    }
    close_record();
    close_folder();
    for (int& fd : held_fds_)
        if (fd >= 0) ::close(fd), fd = -1;
}

std::string RunFiles::path_for(const std::string& name) const
{
    std::string p = folder_;
    if (p.back() != '/') p += '/';
    return p + name;
}

std::vector<std::string> RunFiles::file_paths() const
{
    std::vector<std::string> paths;
    for (const auto& c : claimed_) paths.push_back(c.path);
    if (checkpoint_written_) paths.push_back(path_for(std::to_string(stamp_) + "_checkpoint.bin"));
    return paths;
}

void RunFiles::redirect_row_file_for_test(const std::string& which, const std::string& path)
{
    redirect_which_ = which;
    redirect_path_ = path;
}

void RunFiles::between_claim_and_scripts_for_test(void (*hook)(void*), void* context)
{
    hook_ = hook;
    hook_context_ = context;
}

void RunFiles::remove_claimed()
{
    // Only what this run created goes: a name that now stands for another file (put
    // there by someone else) is left alone.
    for (const auto& c : claimed_) {
        struct stat st {};
        if (::fstatat(dir_fd_, c.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == c.dev &&
            st.st_ino == c.ino)
            ::unlinkat(dir_fd_, c.name.c_str(), 0);
    }
    claimed_.clear();
}

void RunFiles::close_folder()
{
    if (held_fds_[0] >= 0) ::close(held_fds_[0]);
    held_fds_[0] = -1;
    if (dir_fd_ >= 0) ::close(dir_fd_);
    dir_fd_ = -1;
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

void RunFiles::open(const RunSettings& settings)
{
    close();
    close_record();
    close_folder();
    checkpoint_written_ = false;
    resume_pending_ = false;
    claimed_.clear();
    rows_on_file_ = 0;

    const auto& suffixes = kSuffixes;
    constexpr std::size_t kMaxFiles = std::size(kSuffixes);
    // The nine always; the table and the run record when asked for.
    std::size_t wanted[kMaxFiles];
    std::size_t kFiles = 0;
    for (std::size_t k = 0; k < kMaxFiles; ++k)
        if (k < 9 || (k == 9 && settings.table_csv) || (k == 10 && run_record_)) wanted[kFiles++] = k;

    // The folder is looked up once; every name below is made relative to it, so
    // nothing renamed along its path later moves the run's files elsewhere.
    dir_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0) {
        const int err = errno;
        throw RunFileError("Cannot create file '" + path_for(std::to_string(settings.stamp) + kTaei) +
                           "': " + reason(err));
    }
    struct stat dir_st {};
    if (::fstat(dir_fd_, &dir_st) != 0) {
        const int err = errno;
        close_folder();
        throw RunFileError("Cannot write into folder '" + folder_ + "': " + reason(err));
    }
    dir_dev_ = dir_st.st_dev;
    dir_ino_ = dir_st.st_ino;

    constexpr int kTries = 100000;
    std::int64_t stamp = settings.stamp;
    int fds[kMaxFiles];
    const auto close_fds = [&fds] {
        for (int& f : fds)
            if (f >= 0) ::close(f), f = -1;
    };
    bool claimed = false;
    // Stepping happens in unsigned arithmetic so that the largest stamp wraps instead of
    // overflowing; the wrap ends the search.
    for (int attempt = 0; attempt < kTries;
         ++attempt, stamp = static_cast<std::int64_t>(static_cast<std::uint64_t>(stamp) + 1)) {
        if (attempt > 0 && stamp == std::numeric_limits<std::int64_t>::min()) break;  // wrapped
        claimed = true;
        for (int& f : fds) f = -1;
        for (std::size_t w = 0; w < kFiles; ++w) {
            const std::size_t k = wanted[w];
            Claimed c;
            c.name = std::to_string(stamp) + suffixes[k];
            c.path = path_for(c.name);
            // Paths the summary lists must be usable by other programs.
            int fd = -1;
            int err = ENAMETOOLONG;
            if (c.path.size() < PATH_MAX) {
                fd = ::openat(dir_fd_, c.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0666);
                err = errno;
            }
            struct stat st {};
            if (fd >= 0 && ::fstat(fd, &st) != 0) {
                err = errno;
                ::close(fd);
                ::unlinkat(dir_fd_, c.name.c_str(), 0);
                fd = -1;
            }
            if (fd < 0) {
                close_fds();
                remove_claimed();
                if (err == EEXIST) {
                    claimed = false;
                    break;
                }
                close_folder();
                throw RunFileError("Cannot create file '" + c.path + "': " + reason(err));
            }
            c.dev = st.st_dev;
            c.ino = st.st_ino;
            claimed_.push_back(std::move(c));
            fds[k] = fd;
        }
        if (claimed) break;
    }
    if (!claimed) {
        close_folder();
        throw RunFileError("No free file stamp from " + std::to_string(settings.stamp) + " in folder '" +
                           folder_ + "'");
    }
    stamp_ = stamp;
    settings_ = settings;
    settings_.stamp = stamp;

    taei_.attach(fds[0], claimed_[0].path);
    coor_.attach(fds[1], claimed_[1].path);
    errorout_.attach(fds[3], claimed_[3].path);
    held_fds_[0] = fds[2];
    for (std::size_t k = 0; k < 5; ++k) held_fds_[1 + k] = fds[4 + k];
    // One writer per run, from claiming its files to the end of the run: the lock
    // lives on the input echo, held open till then.
    if (take_writer_lock(held_fds_[0]) != 0) {
        const int err = errno;
        if (settings.table_csv) ::close(fds[9]);
        if (run_record_) ::close(fds[10]);
        discard();
        throw RunLocked("Cannot lock file '" + claimed_[2].path + "': " + reason(err));
    }
    if (!redirect_which_.empty()) {
        RowFile& f = redirect_which_ == "taei" ? taei_ : redirect_which_ == "coor" ? coor_ : errorout_;
        const int fd = ::open(redirect_path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            const std::string name = f.path();
            f.close();
            f.attach(fd, name);
        }
    }

    if (settings.table_csv) {
        const std::string header = TableFormat(settings_).header(stamp);
        std::size_t done = 0;
        const int err = write_all(fds[9], header.data(), header.size(), done);
        if (err != 0) {
            const std::string path = claimed_[9].path;
            ::close(fds[9]);
            if (run_record_) ::close(fds[10]);
            discard();
            throw RunFileError("Cannot write file '" + path + "': " + reason(err));
        }
        table_.attach(fds[9], claimed_[9].path, static_cast<std::int64_t>(header.size()));
    }
    if (run_record_) {
        record_fd_ = fds[10];
        const std::string record = record_text(false);
        std::size_t done = 0;
        const int err = write_all(record_fd_, record.data(), record.size(), done);
        if (err != 0) {
            const std::string path = claimed_.back().path;
            close_record();
            discard();
            throw RunFileError("Cannot write file '" + path + "': " + reason(err));
        }
    }

    // The input echo is written at once.
    const std::string echo = input_echo(settings);
    std::size_t written = 0;
    const int err = write_all(held_fds_[0], echo.data(), echo.size(), written);
    if (err != 0) {
        const std::string path = claimed_[2].path;
        discard();
        throw RunFileError("Cannot write file '" + path + "': " + reason(err));
    }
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
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    record += std::string(resumed ? "resumed = " : "started = ") + when + "\n";
    return record;
}

void RunFiles::close_record()
{
    if (record_fd_ >= 0) ::close(record_fd_);
    record_fd_ = -1;
}

void RunFiles::run_ended(const RunResult& result)
{
    if (record_fd_ >= 0) {
        const std::string text = run_record_result(result);
        std::size_t done = 0;
        write_all(record_fd_, text.data(), text.size(), done);
        close_record();
    }
    close_folder();
}

void RunFiles::discard()
{
    for (RowFile* f : {&taei_, &coor_, &errorout_, &table_}) f->cut_and_close(0);
    for (int& fd : held_fds_)
        if (fd >= 0) ::close(fd), fd = -1;
    close_record();
    remove_claimed();
    close_folder();
}

void RunFiles::write_plot_scripts()
{
    if (hook_ != nullptr) hook_(hook_context_);
    const RunSettings& s = settings_;
    const auto scripts = make_plot_scripts(stamp_, s.M1, s.M2, s.M3, s.clight);
    for (std::size_t k = 0; k < scripts.size(); ++k) {
        const auto& script = scripts[k];
        // The scripts follow the four text files in the claimed order.
        const std::string path = claimed_.at(4 + k).path;
        const int fd = held_fds_[1 + k];
        std::size_t written = 0;
        const int err = fd < 0 ? EBADF : write_all(fd, script.text.data(), script.text.size(), written);
        if (err != 0) {
            // The run does not start: nothing of it stays behind.
            discard();
            throw RunFileError("Cannot write file '" + path + "': " + reason(err));
        }
    }
}

void RunFiles::flush_rows()
{
    RowFile* files[] = {&coor_, &taei_, &errorout_, &table_};
    for (RowFile* f : files) {
        const int err = f->write_out();
        if (err != 0) row_failure(*f, err);
    }
    rows_on_file_ += static_cast<long long>(coor_.buffered_rows());
    for (RowFile* f : files) f->commit();
}

void RunFiles::row_failure(RowFile& failed, int err)
{
    // The files are cut back to the rows that reached all three. Those written before
    // the failed one took their whole buffer; those after it are offered the rows the
    // failed one took, as far as there is room.
    RowFile* files[] = {&coor_, &taei_, &errorout_, &table_};
    std::size_t rows = failed.rows_reached();
    bool after = false;
    for (RowFile* f : files) {
        if (after && f->is_open()) rows = std::min(rows, f->write_out(rows));
        if (f == &failed) after = true;
    }
    for (RowFile* f : files) f->cut_and_close(rows);
    rows_on_file_ += static_cast<long long>(rows);
    throw RunFileError("Cannot write file '" + failed.path() + "': " + reason(err));
}

void RunFiles::write_rows(const OutputSample& sample)
{
    // All three buffers go to disk together, so the files stay at one row count.
    if (!(coor_.has_room(kRowBufferSize) && taei_.has_room(kRowBufferSize) &&
          errorout_.has_room(kRowBufferSize) && table_.has_room(kTableRowBufferSize)))
        flush_rows();
    char buf[kRowBufferSize];
    coor_.append_row(buf, format_coordinate_row(buf, sample));
    taei_.append_row(buf, format_element_row(buf, sample));
    errorout_.append_row(buf, format_energy_row(buf, sample));
    if (table_.is_open()) [[unlikely]]
        write_table_row(sample);
}

void RunFiles::write_table_row(const OutputSample& sample)
{
    char buf[kTableRowBufferSize];
    table_.append_row(buf, TableFormat(settings_).row(buf, sample));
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
// The settings of a run record that differ from these (the run length and the time
// limit may change when a run is continued), "" when none does.
std::string record_mismatch(int fd, const RunSettings& settings)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size > (1 << 20)) return "the record cannot be read";
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (::pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        return "the record cannot be read";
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
        if (f->display || name == "Tmax" || name == "max_seconds") continue;
        const std::string a = setting_text(recorded, *f), b = setting_text(settings, *f);
        if (a != b) return std::string(f->name) + " = " + a + " there, " + b + " in the checkpoint";
    }
    return {};
}
}  // namespace

void RunFiles::reopen(const RunSettings& settings, const RowFileLengths& lengths)
{
    const std::int64_t* row_bytes = lengths.row_bytes;
    close();
    close_record();
    close_folder();
    claimed_.clear();
    checkpoint_written_ = false;
    stamp_ = settings.stamp;
    settings_ = settings;

    dir_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0) throw RunFileError("Cannot resume in folder '" + folder_ + "': " + reason(errno));
    struct stat dir_st {};
    ::fstat(dir_fd_, &dir_st);
    dir_dev_ = dir_st.st_dev;
    dir_ino_ = dir_st.st_ino;

    std::vector<const char*> suffixes(kSuffixes, kSuffixes + 9);
    if (settings.table_csv) suffixes.push_back("_table.csv");
    const std::string record_name = std::to_string(stamp_) + "_run.toml";
    struct stat record_st {};
    const bool has_record = ::fstatat(dir_fd_, record_name.c_str(), &record_st, AT_SYMLINK_NOFOLLOW) == 0;
    if (has_record) suffixes.push_back("_run.toml");

    // Every file is opened and checked before any is changed.
    std::vector<int> fds;
    const auto give_up = [&](const std::string& message) {
        for (const int fd : fds)
            if (fd >= 0) ::close(fd);
        claimed_.clear();
        close_folder();
        throw RunFileError(message);
    };
    const auto give_up_locked = [&](long holder) {
        for (const int fd : fds)
            if (fd >= 0) ::close(fd);
        claimed_.clear();
        close_folder();
        throw RunLocked("run " + std::to_string(stamp_) + " is being written by " +
                        (holder > 0 ? "process " + std::to_string(holder) : std::string("another writer")));
    };
    const auto mismatch = [&](const std::string& message) {
        for (const int fd : fds)
            if (fd >= 0) ::close(fd);
        claimed_.clear();
        close_folder();
        throw CheckpointMismatch(message);
    };
    for (std::size_t k = 0; k < suffixes.size(); ++k) {
        Claimed c;
        c.name = std::to_string(stamp_) + suffixes[k];
        c.path = path_for(c.name);
        const int fd = ::openat(dir_fd_, c.name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        // The plot scripts are not needed to go on: one deleted stays deleted.
        if (fd < 0 && errno == ENOENT && k >= 4 && k < 9) {
            fds.push_back(-1);
            claimed_.push_back(c);
            continue;
        }
        if (fd < 0) give_up("Cannot resume: file '" + c.path + "': " + reason(errno));
        fds.push_back(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            give_up("Cannot resume: '" + c.path + "' is not a file");
        c.dev = st.st_dev;
        c.ino = st.st_ino;
        claimed_.push_back(c);
    }
    // A run still being written is left alone.
    if (const long holder = take_writer_lock(fds[2]); holder != 0) give_up_locked(holder);
    const std::size_t row_index[4] = {1, 0, 3, 9};  // coor, taei, errorout, table in suffixes
    for (std::size_t k = 0; k < 4; ++k) {
        if (row_bytes[k] < 0) continue;
        struct stat st {};
        ::fstat(fds[row_index[k]], &st);
        if (st.st_size < row_bytes[k])
            give_up("Cannot resume: '" + claimed_[row_index[k]].path + "' is shorter than at the checkpoint");
    }

    // The checkpoint must be of these files: they begin as they did when it was
    // taken, and the run record (when there is one) holds its settings.
    std::uint64_t digest = 0;
    try {
        digest = head_digest(row_bytes);
    } catch (const RunFileError& e) {
        give_up(std::string("Cannot resume: ") + e.what());
    }
    if (digest != lengths.head_digest)
        mismatch("Cannot resume: the files of run " + std::to_string(stamp_) + " in '" + folder_ +
                 "' do not begin as they did when the checkpoint was taken: it belongs to another run");
    if (has_record) {
        const std::string mismatched = record_mismatch(fds.back(), settings);
        if (!mismatched.empty())
            mismatch("Cannot resume: the run record '" + claimed_.back().path +
                     "' holds other settings than the checkpoint (" + mismatched + ")");
    }

    // Rows written after the checkpoint are cut off; the rows go on from there.
    RowFile* rows[4] = {&coor_, &taei_, &errorout_, &table_};
    for (std::size_t k = 0; k < 4; ++k) {
        if (row_bytes[k] < 0) continue;
        const int fd = fds[row_index[k]];
        if (::ftruncate(fd, static_cast<off_t>(row_bytes[k])) != 0 ||
            ::lseek(fd, static_cast<off_t>(row_bytes[k]), SEEK_SET) < 0)
            give_up("Cannot resume: '" + claimed_[row_index[k]].path + "': " + reason(errno));
        rows[k]->attach(fd, claimed_[row_index[k]].path, row_bytes[k]);
        fds[row_index[k]] = -1;
    }
    // The echo and the record describe the settings as they are now (a longer Tmax).
    const auto rewrite = [&](int fd, const std::string& text, const std::string& path) {
        std::size_t done = 0;
        const int err = ::ftruncate(fd, 0) != 0 ? errno : write_all(fd, text.data(), text.size(), done);
        if (err != 0) throw RunFileError("Cannot write file '" + path + "': " + reason(err));
    };
    held_fds_[0] = fds[2];
    for (std::size_t k = 0; k < 5; ++k) held_fds_[1 + k] = fds[4 + k];
    rewrite(held_fds_[0], input_echo(settings), claimed_[2].path);
    if (has_record) {
        record_fd_ = fds.back();
        rewrite(record_fd_, record_text(true), claimed_.back().path);
    }
    resume_pending_ = true;
}

void RunFiles::output_point(const OutputPoint& point)
{
    if (point.rows) write_rows(point.sample);
}

std::uint64_t RunFiles::head_digest(const std::int64_t row_bytes[4]) const
{
    // The first bytes of each row file as far as the checkpoint reaches (at most 4 KiB
    // each): enough to tell one triple's rows from another's.
    const std::size_t row_index[4] = {1, 0, 3, 9};  // coor, taei, errorout, table
    std::uint64_t h = fnv1a("orbivex rows");
    for (std::size_t k = 0; k < 4; ++k) {
        if (row_bytes[k] < 0 || row_index[k] >= claimed_.size()) continue;
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(row_bytes[k], 4096));
        std::string head(n, '\0');
        const int fd =
            ::openat(dir_fd_, claimed_[row_index[k]].name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        ssize_t got = -1;
        if (fd >= 0) {
            got = ::pread(fd, head.data(), n, 0);
            ::close(fd);
        }
        if (got != static_cast<ssize_t>(n))
            throw RunFileError("Cannot read file '" + claimed_[row_index[k]].path +
                               "': " + (got < 0 ? reason(errno) : std::string("shorter than its rows")));
        h = fnv1a(head, h);
    }
    return h;
}

RowFileLengths RunFiles::row_file_lengths()
{
    if (dir_fd_ < 0) throw RunFileError("The run's files are closed");
    if (taei_.is_open() || coor_.is_open() || errorout_.is_open() || table_.is_open()) flush_rows();
    RowFileLengths l;
    l.row_bytes[0] = coor_.bytes();
    l.row_bytes[1] = taei_.bytes();
    l.row_bytes[2] = errorout_.bytes();
    l.row_bytes[3] = settings_.table_csv ? table_.bytes() : -1;
    l.head_digest = head_digest(l.row_bytes);
    return l;
}

void RunFiles::store(const std::string& bytes)
{
    if (dir_fd_ < 0) throw RunFileError("The run's files are closed");
    const std::string name = std::to_string(stamp_) + "_checkpoint.bin";
    const std::string temp = "." + name + ".part";
    // A new file under a private name, synced, then renamed over the last checkpoint:
    // a kill at any moment leaves the old checkpoint or the new one, whole.
    ::unlinkat(dir_fd_, temp.c_str(), 0);
    const int fd =
        ::openat(dir_fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
        std::size_t done = 0;
        err = write_all(fd, bytes.data(), bytes.size(), done);
        if (err == 0 && ::fsync(fd) != 0) err = errno;
        if (::close(fd) != 0 && err == 0) err = errno;
        if (err == 0 && ::renameat(dir_fd_, temp.c_str(), dir_fd_, name.c_str()) != 0) err = errno;
        if (err != 0) ::unlinkat(dir_fd_, temp.c_str(), 0);
    }
    if (err != 0) throw RunFileError("Cannot write file '" + path_for(name) + "': " + reason(err));
    ::fsync(dir_fd_);
    checkpoint_written_ = true;
}

std::string RunFiles::check_in_place() const
{
    // A folder removed (or moved away) during the run: the files the summary would
    // list are not there.
    struct stat st {};
    if (::fstat(dir_fd_, &st) != 0 || st.st_nlink == 0 || ::stat(folder_.c_str(), &st) != 0 ||
        st.st_dev != dir_dev_ || st.st_ino != dir_ino_)
        return "The folder '" + folder_ + "' was removed or replaced during the run; its files are gone";
    for (const auto& c : claimed_) {
        if (c.ino == 0) continue;  // a plot script deleted before a resume
        if (::fstatat(dir_fd_, c.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_dev != c.dev || st.st_ino != c.ino)
            return "File '" + c.path + "' was removed or replaced during the run";
    }
    return {};
}

void RunFiles::close()
{
    const bool open = taei_.is_open() || coor_.is_open() || errorout_.is_open() || table_.is_open();
    std::string first_error;
    if (open) {
        try {
            flush_rows();
        } catch (const RunFileError& e) {
            first_error = e.what();
        }
        // Checked while every file is still open, so no name can have been given to a
        // new file that happens to reuse the number of one of ours.
        if (first_error.empty()) first_error = check_in_place();
        // Close all three even when one fails; report the first failure.
        for (RowFile* f : {&taei_, &coor_, &errorout_, &table_}) {
            const int err = f->close();
            if (err != 0 && first_error.empty())
                first_error = "Cannot close file '" + f->path() + "': " + reason(err);
        }
    }
    // The echo is the third name claimed, the scripts the fifth to ninth. The echo
    // holds the run's writer lock and stays open till the end of the run.
    for (std::size_t k = 1; k < 6; ++k) {
        int& fd = held_fds_[k];
        if (fd < 0) continue;
        const int err = ::close(fd) != 0 ? errno : 0;
        fd = -1;
        if (err != 0 && first_error.empty())
            first_error = "Cannot close file '" + claimed_.at(k == 0 ? 2 : 3 + k).path + "': " + reason(err);
    }
    // The folder stays open till the end of the run, for its last checkpoint and the
    // record's result.
    if (!first_error.empty()) throw RunFileError(first_error);
}

}  // namespace orbivex
