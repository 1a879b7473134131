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

std::int64_t steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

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
    last_checkpoint_ms_ = steady_ms();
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
    // A run that can go on (completed, stopped, or ended by a condition) leaves a
    // checkpoint of its last output point, before its record is closed.
    const bool can_go_on = result.end == EndReason::Completed || result.end == EndReason::Stopped ||
                           is_stop_condition(result.end);
    if (checkpoints_ != nullptr && can_go_on && result.output_points > 0 && dir_fd_ >= 0) {
        try {
            write_checkpoint(result);
        } catch (const RunFileError&) {
            // The run's own files are complete; a checkpoint that cannot be written is
            // only a lost convenience here.
        }
    }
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

void RunFiles::reopen(const RunSettings& settings, const std::int64_t row_bytes[4])
{
    close();
    close_record();
    close_folder();
    claimed_.clear();
    checkpoint_written_ = false;
    last_checkpoint_ms_ = steady_ms();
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
        for (const int fd : fds) ::close(fd);
        claimed_.clear();
        close_folder();
        throw RunFileError(message);
    };
    for (const char* suffix : suffixes) {
        Claimed c;
        c.name = std::to_string(stamp_) + suffix;
        c.path = path_for(c.name);
        const int fd = ::openat(dir_fd_, c.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) give_up("Cannot resume: file '" + c.path + "': " + reason(errno));
        fds.push_back(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            give_up("Cannot resume: '" + c.path + "' is not a file");
        c.dev = st.st_dev;
        c.ino = st.st_ino;
        claimed_.push_back(c);
    }
    const std::size_t row_index[4] = {1, 0, 3, 9};  // coor, taei, errorout, table in suffixes
    for (std::size_t k = 0; k < 4; ++k) {
        if (row_bytes[k] < 0) continue;
        struct stat st {};
        ::fstat(fds[row_index[k]], &st);
        if (st.st_size < row_bytes[k])
            give_up("Cannot resume: '" + claimed_[row_index[k]].path + "' is shorter than at the checkpoint");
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
    if (checkpoints_ != nullptr && checkpoint_every_ > 0.0 && point.so_far != nullptr &&
        static_cast<double>(steady_ms() - last_checkpoint_ms_) >= 1000.0 * checkpoint_every_)
        write_checkpoint(*point.so_far);
}

void RunFiles::write_checkpoint(const RunResult& so_far)
{
    if (checkpoints_ == nullptr || dir_fd_ < 0) return;
    flush_rows();
    const std::int64_t sizes[4] = {coor_.bytes(), taei_.bytes(), errorout_.bytes(),
                                   settings_.table_csv ? table_.bytes() : -1};
    const std::string bytes = checkpoints_->checkpoint_bytes(so_far, sizes);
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
    last_checkpoint_ms_ = steady_ms();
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
    // The echo is the third name claimed, the scripts the fifth to ninth.
    for (std::size_t k = 0; k < 6; ++k) {
        int& fd = held_fds_[k];
        if (fd < 0) continue;
        const int err = ::close(fd) != 0 ? errno : 0;
        fd = -1;
        if (err != 0 && first_error.empty())
            first_error = "Cannot close file '" + claimed_.at(k == 0 ? 2 : 3 + k).path + "': " + reason(err);
    }
    // The record gets its result at the end of the run, in the folder held open till then.
    if (record_fd_ < 0) close_folder();
    if (!first_error.empty()) throw RunFileError(first_error);
}

}  // namespace orbivex
