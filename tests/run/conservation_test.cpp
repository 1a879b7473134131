// The second conserved quantity: the total angular momentum of the default triple.

#include <gtest/gtest.h>

#include <cmath>

#include "run/run_driver.h"
#include "support/recording_observer.h"

namespace orbivex {
namespace {

using test_support::RecordingObserver;
using test_support::settings_with;

// Over 1000 inner periods the relative angular-momentum error stays below 1e-9 and
// does not grow: the last tenth of the run is no worse than ten times the first.
TEST(Conservation, DefaultTripleAngularMomentumErrorStaysSmallAndBounded)
{
    RecordingObserver obs;
    RunDriver driver;
    const RunResult r = driver.run(settings_with({{"Tmax", "1000"}, {"Ist", "100"}}), obs, obs);
    ASSERT_EQ(r.end, EndReason::Completed);
    const std::size_t n = obs.samples.size(), tenth = n / 10;
    double first = 0.0, last = 0.0, largest = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double e = obs.samples[k].angmom_error;
        largest = std::fmax(largest, e);
        if (k < tenth) first = std::fmax(first, e);
        if (k >= n - tenth) last = std::fmax(last, e);
    }
    EXPECT_LT(largest, 1e-9);
    EXPECT_LE(last, 10.0 * first + 1e-15);
    EXPECT_EQ(r.angmom_error_max, largest);
    EXPECT_EQ(r.angmom_error, obs.samples.back().angmom_error);
    // The largest energy error is the largest of the output points' magnitudes.
    double energy = 0.0;
    for (const auto& s : obs.samples) energy = std::fmax(energy, std::fabs(s.energy_error));
    EXPECT_EQ(r.energy_error_max, energy);
}

}  // namespace
}  // namespace orbivex
