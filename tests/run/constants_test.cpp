// The physical constants switch: c and the velocity unit from the IAU 2012 au and the
// Gaussian constant, and what they do to a relativistic binary and to speeds in km/s.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "run/run_driver.h"
#include "support/recording_observer.h"

namespace orbivex {
namespace {

using test_support::RecordingObserver;
using test_support::texts_with;

constexpr double kAuKm = 149597870.7;
constexpr double kGMSunKm3s2 = 1.32712440041e11;  // TDB-compatible heliocentric constant (DE430)

RunSettings physical(test_support::TextList texts, bool gr)
{
    SettingsInput in = texts_with(texts, false, gr);
    in.text("constants") = "physical";
    RunSettings s;
    read_settings(in, s);
    return s;
}

TEST(PhysicalConstants, SpeedOfLightAndVelocityUnit)
{
    // One internal velocity unit is 1 AU per 1/k days.
    const double unit_kms = kAuKm * 0.01720209895 / 86400.0;
    const RunSettings s = physical({}, true);
    EXPECT_NEAR(s.kms_per_unit(), 29.78469183, 1e-8);
    EXPECT_NEAR(s.clight, 299792.458 / unit_kms, 1e-9);
    EXPECT_NEAR(s.clight, 10065.3201, 1e-4);
    EXPECT_EQ(physical({}, false).clight, 0.0);
    RunSettings convention;
    read_settings(texts_with({}, false, true), convention);
    EXPECT_EQ(convention.clight, 10000.0);
    EXPECT_EQ(convention.kms_per_unit(), 29.9792458);
}

// A circular binary of two solar masses at 1 AU: the relative speed in km/s is
// sqrt(G M / a) in physical units.
TEST(PhysicalConstants, CircularOrbitSpeedInKilometresPerSecond)
{
    const RunSettings s = physical({{"M1", "1"},
                                    {"M2", "1"},
                                    {"M3", "1e-6"},
                                    {"ax1", "1"},
                                    {"ecc1", "0"},
                                    {"ax2", "10000"},
                                    {"ecc2", "0"},
                                    {"Tmax", "0"}},
                                   false);
    RecordingObserver obs;
    RunDriver driver;
    driver.run(s, obs, obs);
    ASSERT_FALSE(obs.samples.empty());
    const auto& b = obs.samples[0].body_vel;
    const double dv[3] = {b[1][0] - b[0][0], b[1][1] - b[0][1], b[1][2] - b[0][2]};
    const double speed = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
    EXPECT_NEAR(speed / std::sqrt(2.0 * kGMSunKm3s2 / kAuKm), 1.0, 1e-6) << speed;
}

// An isolated relativistic binary: the periapsis advances by 6 pi G M / (c^2 a (1 - e^2))
// per orbit with the physical c, 1.3 % slower than with the files' convention.
TEST(PhysicalConstants, PeriapsisAdvanceUsesThePhysicalSpeedOfLight)
{
    const RunSettings s = physical({{"M1", "12"},
                                    {"M2", "8"},
                                    {"M3", "1e-6"},
                                    {"ax1", "0.05"},
                                    {"ecc1", "0.5"},
                                    {"inc1", "30"},
                                    {"Ome1", "40"},
                                    {"peri1", "50"},
                                    {"ax2", "1000"},
                                    {"ecc2", "0"},
                                    {"Tmax", "100"},
                                    {"Ist", "10"}},
                                   true);
    RecordingObserver obs;
    RunDriver driver;
    ASSERT_EQ(driver.run(s, obs, obs).end, EndReason::Completed);
    double st = 0, sw = 0, stt = 0, stw = 0, n = 0;
    for (const auto& p : obs.samples) {
        st += p.t_periods, sw += p.peri_in, stt += p.t_periods * p.t_periods, stw += p.t_periods * p.peri_in;
        n += 1;
    }
    const double measured = (n * stw - st * sw) / (n * stt - st * st) * std::numbers::pi / 180.0;
    const double c = 299792.458 / (kAuKm * 0.01720209895 / 86400.0);
    const double expected = 6.0 * std::numbers::pi * 20.0 / (c * c * 0.05 * 0.75);
    EXPECT_NEAR(measured / expected, 1.0, 1e-3) << measured << " rad per orbit";
}

}  // namespace
}  // namespace orbivex
