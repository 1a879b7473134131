#include "output/checkpoint_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orbivex {

std::string read_checkpoint_file(const std::string& path, Checkpoint& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "cannot resume: '" + path + "': " + std::strerror(errno);
    struct stat st {};
    // A checkpoint is a few kilobytes: anything else is not one.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20)) {
        ::close(fd);
        return "cannot resume from '" + path + "': not a checkpoint file";
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
    ::close(fd);
    if (got != static_cast<ssize_t>(bytes.size())) return "cannot resume: '" + path + "': cannot be read";
    try {
        out = decode_checkpoint(bytes);
    } catch (const CheckpointError& e) {
        return "cannot resume from '" + path + "': " + e.what();
    }
    return {};
}

}  // namespace orbivex
