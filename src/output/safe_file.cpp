#include "output/safe_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace orbivex {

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

int write_file_replacing(const std::string& path, std::string_view bytes, bool overwrite)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return EISDIR;

    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;

    // A fresh name beside the target; taken exclusively, so no one else's file (or a
    // link planted under the name) is ever opened.
    std::random_device seed;
    std::mt19937_64 pick(seed());
    std::string temp;
    int fd = -1;
    int err = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = "." + name.substr(0, 200) + "." + std::to_string(pick() % 1000000000) + ".part";
        fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        err = fd < 0 ? errno : 0;
        if (fd < 0 && err != EEXIST) break;
    }
    if (fd < 0) {
        ::close(dir);
        return err;
    }
    std::size_t written = 0;
    err = write_all(fd, bytes.data(), bytes.size(), written);
    if (::close(fd) != 0 && err == 0) err = errno;

    if (err == 0) {
        if (overwrite) {
            // rename replaces whatever stands at the name, a link included, itself.
            if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) err = errno;
        } else if (::renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) != 0) {
            err = errno;
            // File systems without the flag: a hard link fails on an existing name too.
            if (err == EINVAL || err == ENOSYS) {
                err = ::linkat(dir, temp.c_str(), dir, name.c_str(), 0) != 0 ? errno : 0;
                ::unlinkat(dir, temp.c_str(), 0);
            }
        }
    }
    if (err != 0) ::unlinkat(dir, temp.c_str(), 0);
    ::close(dir);
    return err;
}

}  // namespace orbivex

namespace orbivex {

long take_writer_lock(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int err = errno;
        // Who holds it: the process lock on the next byte names the writer.
        struct flock who {};
        who.l_type = F_WRLCK;
        who.l_whence = SEEK_SET;
        who.l_start = 1;
        who.l_len = 1;
        long pid = -1;
        if (::fcntl(fd, F_GETLK, &who) == 0 && who.l_type != F_UNLCK && who.l_pid > 0) pid = who.l_pid;
        errno = err;
        return pid;
    }
    struct flock named {};
    named.l_type = F_WRLCK;
    named.l_whence = SEEK_SET;
    named.l_start = 1;
    named.l_len = 1;
    ::fcntl(fd, F_SETLK, &named);  // only names the writer; the lock above decides
    return 0;
}

}  // namespace orbivex

namespace orbivex {

int replace_in_folder_open(int dir_fd, const std::string& name, std::string_view bytes, bool lock,
                           int& fd_out)
{
    fd_out = -1;
    const std::string temp = "." + name + ".part";
    ::unlinkat(dir_fd, temp.c_str(), 0);
    const int fd = ::openat(dir_fd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
        std::size_t done = 0;
        err = write_all(fd, bytes.data(), bytes.size(), done);
        if (err == 0 && ::fsync(fd) != 0) err = errno;
        if (err == 0 && lock && take_writer_lock(fd) != 0) err = errno != 0 ? errno : EAGAIN;
        if (err == 0 && ::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) err = errno;
        if (err != 0) {
            ::unlinkat(dir_fd, temp.c_str(), 0);
            ::close(fd);
        } else {
            fd_out = fd;
        }
    }
    // The rename itself lasts only once the folder is on disk.
    if (err == 0) ::fsync(dir_fd);
    return err;
}

int replace_in_folder(int dir_fd, const std::string& name, std::string_view bytes)
{
    int fd = -1;
    const int err = replace_in_folder_open(dir_fd, name, bytes, false, fd);
    if (fd >= 0 && ::close(fd) != 0) return errno;
    return err;
}

}  // namespace orbivex
