#include "cli/resume_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "run/c_format.h"

namespace orbivex::cli {

std::string open_resume(const RunOptions& o, RunResume& resume)
{
    if (const std::string bad = o.resume_refusal(); !bad.empty()) return bad;
    std::int64_t stamp = 0;
    if (!parse_stamp(o.resume_text, stamp)) return "--resume takes a stamp, not '" + o.resume_text + "'";
    if (const std::string bad =
            resume.open(stamp, [&o](RunSettings& settings) { return o.apply_resume_overrides(settings); });
        !bad.empty())
        return bad;
    const RunSettings& settings = resume.checkpoint().simulation.settings;
    if (resume.reached_length() && !std::isnan(settings.Tmax_years))
        return "the run of stamp " + std::to_string(stamp) + " already reached its length (--Tmax-years " +
               format_g(settings.Tmax_years) + "); give a longer --Tmax-years to continue it";
    if (resume.reached_length())
        return "the run of stamp " + std::to_string(stamp) + " already reached its length (--Tmax " +
               format_g(settings.Tmax) + "); give a longer --Tmax to continue it";
    return {};
}

}  // namespace orbivex::cli
