// The table's longitude of periapsis: node + argument wherever both are defined, and
// still defined (and advancing at the relativistic rate) for coplanar orbits.

#include "output/table_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "integrator/kepler_elements.h"
#include "run/run_driver.h"
#include "support/recording_observer.h"

namespace orbivex {
namespace {

using test_support::RecordingObserver;
using test_support::settings_with;

double wrap(double deg)
{
    return std::fmod(std::fmod(deg, 360.0) + 360.0, 360.0);
}

TEST(TableFormat, LongitudeOfPeriapsisIsNodePlusArgument)
{
    const struct {
        double i, node, peri, M;
    } cases[] = {{30, 40, 50, 10},  {89, 300, 10, -100}, {0, 0, 123, 45},     {0, 200, 20, 170},
                 {1e-9, 70, 80, 0}, {150, 10, 20, 30},   {120, 250, 300, 200}};
    for (const auto& c : cases) {
        double x[3], v[3];
        elements_to_state(x, v, 2.0, 0.3, c.i, c.M, c.node, c.peri, 5.0);
        EXPECT_NEAR(longitude_of_periapsis(x, v, 5.0), wrap(c.node + c.peri), 1e-9)
            << "i " << c.i << " node " << c.node << " peri " << c.peri;
    }
}

// A coplanar relativistic binary (i = 0): its longitude of periapsis advances by
// 6 pi M / (c^2 a (1 - e^2)) per orbit, which the argument of periapsis alone (measured
// from an undefined node) does not show.
TEST(TableFormat, CoplanarLongitudeOfPeriapsisAdvancesAtTheFirstPostNewtonianRate)
{
    const RunSettings s = settings_with({{"M1", "12"},
                                         {"M2", "8"},
                                         {"M3", "1e-6"},
                                         {"ax1", "0.05"},
                                         {"ecc1", "0.5"},
                                         {"inc1", "0"},
                                         {"Ome1", "0"},
                                         {"peri1", "0"},
                                         {"anom1", "0"},
                                         {"ax2", "10000"},
                                         {"ecc2", "0"},
                                         {"inc2", "0"},
                                         {"Tmax", "100"},
                                         {"Ist", "100"}},
                                        false, true);
    RecordingObserver obs;
    RunDriver driver;
    ASSERT_EQ(driver.run(s, obs, obs).end, EndReason::Completed);
    // Least-squares slope of the longitude (unwrapped) against time in periods.
    double st = 0, sw = 0, stt = 0, stw = 0, n = 0, turns = 0, last = 0;
    for (const auto& p : obs.samples) {
        double w = longitude_of_periapsis(p.pos_out, p.vel_out, 20.0);
        if (n > 0 && w - last > 180.0) turns -= 360.0;
        if (n > 0 && w - last < -180.0) turns += 360.0;
        last = w;
        w += turns;
        st += p.t_periods, sw += w, stt += p.t_periods * p.t_periods, stw += p.t_periods * w, n += 1;
    }
    const double slope_deg = (n * stw - st * sw) / (n * stt - st * st);
    const double expected =
        6.0 * std::numbers::pi * 20.0 / (s.clight * s.clight * 0.05 * 0.75) * 180.0 / std::numbers::pi;
    EXPECT_NEAR(slope_deg / expected, 1.0, 0.01);
    EXPECT_EQ(s.clight, 10000.0);
}

}  // namespace
}  // namespace orbivex
