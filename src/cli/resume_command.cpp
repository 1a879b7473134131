#include "cli/resume_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/run_command.h"

namespace orbivex::cli {

namespace {

std::string format_g(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

std::string read_checkpoint_file(const std::string& path, Checkpoint& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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

std::string load_resume(const RunOptions& o, Checkpoint& out)
{
    if (const std::string bad = o.resume_refusal(); !bad.empty()) return bad;
    std::int64_t stamp = 0;
    if (!parse_stamp(o.resume_text, stamp)) return "--resume takes a stamp, not '" + o.resume_text + "'";
    const std::string path =
        (o.folder.empty() ? std::string(".") : o.folder) + "/" + std::to_string(stamp) + "_checkpoint.bin";
    if (const std::string bad = read_checkpoint_file(path, out); !bad.empty()) return bad;
    // A checkpoint continues the run it was taken of, and no other.
    if (out.simulation.settings.stamp != stamp)
        return "cannot resume from '" + path + "': it is the checkpoint of run " +
               std::to_string(out.simulation.settings.stamp) + ", not of run " + std::to_string(stamp);
    RunSettings& settings = out.simulation.settings;
    if (const std::string bad = o.apply_resume_overrides(settings); !bad.empty()) return bad;
    if (Simulation(out.simulation).time_limit_passed())
        return "the run of stamp " + std::to_string(stamp) + " already reached its length (--Tmax " +
               format_g(settings.Tmax) + "); give a longer --Tmax to continue it";
    return {};
}

}  // namespace orbivex::cli
