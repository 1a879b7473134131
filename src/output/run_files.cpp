#include "output/run_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>

#include "output/plot_scripts.h"
#include "output/row_format.h"

namespace orbivex {

namespace {

constexpr std::size_t kRowBufferBytes = 1 << 16;

std::string reason(int err)
{
    return std::strerror(err);
}

// Writes all n bytes; returns 0 or the errno of the failure and the bytes written.
int write_all(int fd, const char* p, std::size_t n, std::size_t& written)
{
    written = 0;
    while (written < n) {
        const ssize_t w = ::write(fd, p + written, n - written);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return ENOSPC;
        written += static_cast<std::size_t>(w);
    }
    return 0;
}

// File name suffixes of one run, in the order they are claimed.
constexpr const char* kTaei = "_taei.txt";
constexpr const char* kCoor = "_coor.txt";
constexpr const char* kInput = "_inputdata.txt";
constexpr const char* kError = "_errorout.txt";

}  // namespace

// ---- RowFile ------------------------------------------------------------------------

RowFile::~RowFile()
{
    // A file still open here (the program closing during a run) keeps its whole rows.
    try {
        close();
    } catch (...) {
    }
}

void RowFile::attach(int fd, std::string path)
{
    fd_ = fd;
    path_ = std::move(path);
    buf_.resize(kRowBufferBytes);
    used_ = 0;
    durable_ = 0;
}

void RowFile::fail(int err)
{
    // Cut back to the last complete row on file; a device such as /dev/full cannot be
    // truncated and holds nothing anyway.
    if (::ftruncate(fd_, static_cast<off_t>(durable_)) != 0) {
    }
    ::close(fd_);
    fd_ = -1;
    used_ = 0;
    throw RunFileError("Cannot write file '" + path_ + "': " + reason(err));
}

void RowFile::flush()
{
    if (fd_ < 0 || used_ == 0) return;
    std::size_t written = 0;
    const int err = write_all(fd_, buf_.data(), used_, written);
    if (err != 0) {
        // Whole rows of the failed write that did reach the file are kept.
        for (std::size_t k = written; k > 0; --k)
            if (buf_[k - 1] == '\n') {
                durable_ += static_cast<std::int64_t>(k);
                break;
            }
        fail(err);
    }
    durable_ += static_cast<std::int64_t>(used_);
    used_ = 0;
}

void RowFile::append_row(const char* row, std::size_t n)
{
    if (fd_ < 0) return;
    if (used_ + n > buf_.size()) flush();
    std::memcpy(buf_.data() + used_, row, n);
    used_ += n;
}

void RowFile::close()
{
    if (fd_ < 0) return;
    flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw RunFileError("Cannot close file '" + path_ + "': " + reason(errno));
}

// ---- RunFiles -----------------------------------------------------------------------

RunFiles::RunFiles(std::string folder) : folder_(std::move(folder))
{
    if (folder_.empty()) folder_ = ".";
}

std::string RunFiles::path_for(std::int64_t stamp, const char* suffix) const
{
    std::string p = folder_;
    if (p.back() != '/') p += '/';
    return p + std::to_string(stamp) + suffix;
}

std::vector<std::string> RunFiles::file_paths() const
{
    return claimed_;
}

void RunFiles::redirect_row_file_for_test(const std::string& which, const std::string& path)
{
    redirect_which_ = which;
    redirect_path_ = path;
}

void RunFiles::remove_claimed()
{
    for (const auto& p : claimed_) ::unlink(p.c_str());
    claimed_.clear();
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
    claimed_.clear();

    const char* suffixes[] = {kTaei,
                              kCoor,
                              kInput,
                              kError,
                              "_gnuplotdata_axes.plt",
                              "_gnuplotdata_ecce.plt",
                              "_gnuplotdata_incl.plt",
                              "_gnuplotdata_orbits.plt",
                              "_gnuplotdata_RadialV1&V3.plt"};
    constexpr int kTries = 100000;
    std::int64_t stamp = settings.stamp;
    int fds[4] = {-1, -1, -1, -1};
    bool claimed = false;
    // Stepping happens in unsigned arithmetic so that the largest stamp wraps instead of
    // overflowing; the wrap ends the search.
    for (int attempt = 0; attempt < kTries;
         ++attempt, stamp = static_cast<std::int64_t>(static_cast<std::uint64_t>(stamp) + 1)) {
        if (attempt > 0 && stamp == std::numeric_limits<std::int64_t>::min()) break;  // wrapped
        claimed = true;
        for (std::size_t k = 0; k < std::size(suffixes); ++k) {
            const std::string path = path_for(stamp, suffixes[k]);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                const int err = errno;
                for (int& f : fds)
                    if (f >= 0) ::close(f), f = -1;
                remove_claimed();
                if (err == EEXIST) {
                    claimed = false;
                    break;
                }
                throw RunFileError("Cannot create file '" + path + "': " + reason(err));
            }
            claimed_.push_back(path);
            if (k < 4) {
                fds[k] = fd;
            } else {
                ::close(fd);
            }
        }
        if (claimed) break;
    }
    if (!claimed)
        throw RunFileError("No free file stamp from " + std::to_string(settings.stamp) + " in folder '" +
                           folder_ + "'");
    stamp_ = stamp;
    settings_ = settings;
    settings_.stamp = stamp;

    taei_.attach(fds[0], claimed_[0]);
    coor_.attach(fds[1], claimed_[1]);
    errorout_.attach(fds[3], claimed_[3]);
    if (!redirect_which_.empty()) {
        RowFile& f = redirect_which_ == "taei" ? taei_ : redirect_which_ == "coor" ? coor_ : errorout_;
        const int fd = ::open(redirect_path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            const std::string name = f.path();
            f.close();
            f.attach(fd, name);
        }
    }

    // The input echo is written and closed at once.
    const std::string echo = input_echo(settings);
    std::size_t written = 0;
    const int err = write_all(fds[2], echo.data(), echo.size(), written);
    const int close_err = ::close(fds[2]) != 0 ? errno : 0;
    if (err != 0 || close_err != 0) {
        const std::string path = claimed_[2];
        taei_.close();
        coor_.close();
        errorout_.close();
        remove_claimed();
        throw RunFileError("Cannot write file '" + path + "': " + reason(err != 0 ? err : close_err));
    }
}

void RunFiles::write_plot_scripts()
{
    const RunSettings& s = settings_;
    const auto scripts = make_plot_scripts(stamp_, s.M1, s.M2, s.M3, s.clight);
    for (const auto& script : scripts) {
        const std::string path = path_for(stamp_, script.suffix);
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        std::size_t written = 0;
        const int err = fd < 0 ? errno : write_all(fd, script.text.data(), script.text.size(), written);
        const int close_err = fd >= 0 && ::close(fd) != 0 ? errno : 0;
        if (err != 0 || close_err != 0) {
            // The run does not start: nothing of it stays behind.
            try {
                close();
            } catch (const RunFileError&) {
            }
            remove_claimed();
            throw RunFileError("Cannot write file '" + path + "': " + reason(err != 0 ? err : close_err));
        }
    }
}

void RunFiles::write_rows(const OutputSample& sample)
{
    char buf[kRowBufferSize];
    coor_.append_row(buf, format_coordinate_row(buf, sample));
    taei_.append_row(buf, format_element_row(buf, sample));
    errorout_.append_row(buf, format_energy_row(buf, sample));
}

void RunFiles::run_started(const RunStart& start)
{
    if (!start.settings.write_output) return;
    open(start.settings);
    write_plot_scripts();
}

void RunFiles::output_point(const OutputPoint& point)
{
    if (point.rows) write_rows(point.sample);
}

void RunFiles::close()
{
    // Close all three even when one fails; report the first failure.
    std::string first_error;
    for (RowFile* f : {&taei_, &coor_, &errorout_}) {
        try {
            f->close();
        } catch (const RunFileError& e) {
            if (first_error.empty()) first_error = e.what();
        }
    }
    if (!first_error.empty()) throw RunFileError(first_error);
}

}  // namespace orbivex
