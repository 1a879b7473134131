/*
 * Repeats a run with doubled NS until it keeps its accuracy, ends for another reason, or may no
 * longer be cut short. The settings object carries state from one attempt to the next, so each
 * pass first records what the missed attempt did and cost, then changes NS.
 */
#include "output/accuracy_attempts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "run/accuracy.h"
#include "run/c_format.h"
#include "run/methods.h"
#include "run/settings_fields.h"

namespace orbivex {

RunResult run_for_accuracy(RunDriver& driver, RunSettings& settings, RunObserver& observer,
                           RunControl& control, RunFiles* files,
                           const std::function<void(const std::string&)>& told)
{
    RunResult result;
    for (int attempt = 1;; ++attempt) {
        // NS 1000 runs as 1000, 2000, 4000 and 8000, the fourth without early stop. The bound on
        // NS keeps the doubling below within 32 bits.
        settings.stop_at_accuracy_miss = attempt < kAccuracyAttempts && settings.NS <= INT32_MAX / 2;
        result = driver.run(settings, observer, control);
        if (result.accuracy_met || !settings.stop_at_accuracy_miss || result.end != EndReason::Stopped ||
            control.stop_requested())
            break;
        const std::string missed = std::string(method_info(settings.method).name) + " NS " +
                                   std::to_string(settings.NS) + " missed it (" +
                                   format_g(result.accuracy_missed_error, 3) + " at " +
                                   format_g(result.accuracy_missed_periods, 3) + " inner periods)";
        if (told) told(missed + "; again with NS " + std::to_string(2 * settings.NS));
        // Only the last attempt's rows stay: the names are free for it again.
        if (files != nullptr && settings.write_output) {
            files->remove_last_run();
            settings.stamp = files->stamp();
        }
        settings.accuracy_attempts += (settings.accuracy_attempts.empty() ? "" : "; ") + missed;
        // What the attempts given up cost belongs to the accuracy's cost.
        settings.calibration_seconds += result.seconds;
        // Must come before NS is doubled, since the cost is that of the attempt just ended.
        settings.calibration_cost += model_run_cost(settings, result.t_periods, result.output_points);
        settings.NS *= 2;
        // Clamping before doubling avoids overflow.
        if (std::isnan(settings.output_every_years)) settings.Ist = std::min(INT32_MAX / 2, settings.Ist) * 2;
        settings.predicted_error = kUnset;
    }
    settings.stop_at_accuracy_miss = false;
    return result;
}

}  // namespace orbivex
