#include "output/claimed_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

namespace orbivex {

namespace {

constexpr const char* kSuffixes[kRunFileCount] = {"_taei.txt",
                                                  "_coor.txt",
                                                  "_inputdata.txt",
                                                  "_errorout.txt",
                                                  "_gnuplotdata_axes.plt",
                                                  "_gnuplotdata_ecce.plt",
                                                  "_gnuplotdata_incl.plt",
                                                  "_gnuplotdata_orbits.plt",
                                                  "_gnuplotdata_RadialV1&V3.plt",
                                                  "_table.csv",
                                                  "_run.toml"};

std::string reason(int err)
{
    return std::strerror(err);
}

bool is_script(RunFile f)
{
    return f >= RunFile::ScriptAxes && f <= RunFile::ScriptRadial;
}

}  // namespace

const char* run_file_suffix(RunFile f)
{
    return kSuffixes[static_cast<std::size_t>(f)];
}

// ---- FileDescriptor ---------------------------------------------------------------

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& o) noexcept
{
    if (this != &o) {
        reset();
        fd_ = o.release();
    }
    return *this;
}

int FileDescriptor::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileDescriptor::reset()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int FileDescriptor::close()
{
    if (fd_ < 0) return 0;
    const int err = ::close(fd_) != 0 ? errno : 0;
    fd_ = -1;
    return err;
}

// ---- ClaimedFiles -----------------------------------------------------------------

ClaimedFiles::~ClaimedFiles() = default;

std::string ClaimedFiles::path_for(const std::string& name) const
{
    std::string p = folder_;
    if (p.back() != '/') p += '/';
    return p + name;
}

std::vector<std::string> ClaimedFiles::paths() const
{
    std::vector<std::string> out;
    for (std::size_t k = 0; k < kRunFileCount; ++k)
        if (present_[k]) out.push_back(path_for(name_[k]));
    return out;
}

void ClaimedFiles::forget()
{
    for (std::size_t k = 0; k < kRunFileCount; ++k) {
        fd_[k].reset();
        present_[k] = false;
        name_[k].clear();
    }
}

void ClaimedFiles::open_folder(const std::string& failure_name)
{
    close_folder();
    forget();
    dir_ = FileDescriptor(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_) {
        const int err = errno;
        throw RunFileError(failure_name.empty()
                               ? "Cannot resume in folder '" + folder_ + "': " + reason(err)
                               : "Cannot create file '" + path_for(failure_name) + "': " + reason(err));
    }
    struct stat st {};
    if (::fstat(dir_.get(), &st) != 0) {
        const int err = errno;
        close_folder();
        throw RunFileError("Cannot write into folder '" + folder_ + "': " + reason(err));
    }
    dir_dev_ = st.st_dev;
    dir_ino_ = st.st_ino;
}

void ClaimedFiles::claim(std::int64_t first, const std::array<bool, kRunFileCount>& wanted)
{
    open_folder(std::to_string(first) + run_file_suffix(RunFile::Taei));
    constexpr int kTries = 100000;
    std::int64_t stamp = first;
    bool claimed = false;
    // Stepping happens in unsigned arithmetic so that the largest stamp wraps instead of
    // overflowing; the wrap ends the search.
    for (int attempt = 0; attempt < kTries;
         ++attempt, stamp = static_cast<std::int64_t>(static_cast<std::uint64_t>(stamp) + 1)) {
        if (attempt > 0 && stamp == std::numeric_limits<std::int64_t>::min()) break;  // wrapped
        claimed = true;
        for (std::size_t k = 0; k < kRunFileCount; ++k) {
            if (!wanted[k]) continue;
            const std::string name = std::to_string(stamp) + kSuffixes[k];
            const std::string path = path_for(name);
            // Paths the summary lists must be usable by other programs.
            int fd = -1;
            int err = ENAMETOOLONG;
            if (path.size() < PATH_MAX) {
                fd = ::openat(dir_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0666);
                err = errno;
            }
            struct stat st {};
            if (fd >= 0 && ::fstat(fd, &st) != 0) {
                err = errno;
                ::close(fd);
                ::unlinkat(dir_.get(), name.c_str(), 0);
                fd = -1;
            }
            if (fd < 0) {
                // The names of this stamp claimed so far go again.
                for (std::size_t j = 0; j < kRunFileCount; ++j) {
                    if (!present_[j]) continue;
                    fd_[j].reset();
                    struct stat now {};
                    if (::fstatat(dir_.get(), name_[j].c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                        now.st_dev == dev_[j] && now.st_ino == ino_[j])
                        ::unlinkat(dir_.get(), name_[j].c_str(), 0);
                    present_[j] = false;
                }
                if (err == EEXIST) {
                    claimed = false;
                    break;
                }
                close_folder();
                throw RunFileError("Cannot create file '" + path + "': " + reason(err));
            }
            present_[k] = true;
            name_[k] = name;
            dev_[k] = st.st_dev;
            ino_[k] = st.st_ino;
            fd_[k] = FileDescriptor(fd);
        }
        if (claimed) break;
    }
    if (!claimed) {
        close_folder();
        throw RunFileError("No free file stamp from " + std::to_string(first) + " in folder '" + folder_ +
                           "'");
    }
    stamp_ = stamp;
}

void ClaimedFiles::adopt(std::int64_t stamp, const std::array<bool, kRunFileCount>& wanted)
{
    open_folder("");
    stamp_ = stamp;
    // Every file is opened and checked before any is changed.
    const auto give_up = [&](const std::string& message) {
        forget();
        close_folder();
        throw RunFileError(message);
    };
    for (std::size_t k = 0; k < kRunFileCount; ++k) {
        if (!wanted[k]) continue;
        const std::string name = std::to_string(stamp) + kSuffixes[k];
        const int fd = ::openat(dir_.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        // The plot scripts are not needed to go on: one deleted stays deleted.
        if (fd < 0 && errno == ENOENT && (is_script(nth_run_file(k)) || nth_run_file(k) == RunFile::Record))
            continue;
        if (fd < 0) give_up("Cannot resume: file '" + path_for(name) + "': " + reason(errno));
        fd_[k] = FileDescriptor(fd);
        name_[k] = name;
        present_[k] = true;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            give_up("Cannot resume: '" + path_for(name) + "' is not a file");
        dev_[k] = st.st_dev;
        ino_[k] = st.st_ino;
    }
}

void ClaimedFiles::renew_identity(RunFile f, int fd)
{
    const auto k = static_cast<std::size_t>(f);
    struct stat st {};
    if (!present_[k] || ::fstat(fd, &st) != 0) return;
    dev_[k] = st.st_dev;
    ino_[k] = st.st_ino;
}

FileDescriptor ClaimedFiles::take(RunFile f)
{
    return std::move(fd_[static_cast<std::size_t>(f)]);
}

void ClaimedFiles::remove_all()
{
    for (std::size_t k = 0; k < kRunFileCount; ++k) {
        fd_[k].reset();
        if (!present_[k] || !dir_) continue;
        struct stat st {};
        if (::fstatat(dir_.get(), name_[k].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev_[k] &&
            st.st_ino == ino_[k])
            ::unlinkat(dir_.get(), name_[k].c_str(), 0);
    }
    forget();
    close_folder();
}

std::string ClaimedFiles::check_in_place() const
{
    // A folder removed (or moved away) during the run: the files the summary would
    // list are not there.
    struct stat st {};
    if (::fstat(dir_.get(), &st) != 0 || st.st_nlink == 0 || ::stat(folder_.c_str(), &st) != 0 ||
        st.st_dev != dir_dev_ || st.st_ino != dir_ino_)
        return "The folder '" + folder_ + "' was removed or replaced during the run; its files are gone";
    for (std::size_t k = 0; k < kRunFileCount; ++k) {
        if (!present_[k]) continue;
        if (::fstatat(dir_.get(), name_[k].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_dev != dev_[k] || st.st_ino != ino_[k])
            return "File '" + path_for(name_[k]) + "' was removed or replaced during the run";
    }
    return {};
}

void ClaimedFiles::close_folder()
{
    dir_.reset();
}

}  // namespace orbivex
