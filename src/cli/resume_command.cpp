#include "cli/resume_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli/run_command.h"
#include "output/checkpoint_file.h"

namespace orbivex::cli {

namespace {

std::string format_g(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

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
    if (Simulation(out.simulation).time_limit_passed() && !std::isnan(settings.Tmax_years))
        return "the run of stamp " + std::to_string(stamp) + " already reached its length (--Tmax-years " +
               format_g(settings.Tmax_years) + "); give a longer --Tmax-years to continue it";
    if (Simulation(out.simulation).time_limit_passed())
        return "the run of stamp " + std::to_string(stamp) + " already reached its length (--Tmax " +
               format_g(settings.Tmax) + "); give a longer --Tmax to continue it";
    return {};
}

}  // namespace orbivex::cli
