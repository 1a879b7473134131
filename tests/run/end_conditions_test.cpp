// Runs that end because the triple came apart or met a condition the user set: found
// at the pass where it happens, not at the next output point, with that pass as the
// last output point.

#include <gtest/gtest.h>

#include <cmath>

#include "run/run_driver.h"
#include "run/simulation.h"
#include "support/recording_observer.h"

namespace orbivex {
namespace {

using test_support::RecordingObserver;
using test_support::settings_with;

// Two-body energy per unit reduced mass of the inner Jacobi orbit, v^2/2 - M/r.
double inner_energy(const TripleState& st)
{
    const double* r = st.pos;
    const double* v = st.vel;
    return 0.5 * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) -
           st.M12 / std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

RunResult run(const RunSettings& s, RecordingObserver& obs)
{
    RunDriver driver;
    return driver.run(s, obs, obs);
}

// The unstable compact triple (outer pericentre 1.75 inner semi-major axes): its inner
// orbit becomes unbound within the first inner period. With an output point only every
// 1000 passes the run still ends at the very pass where the inner two-body energy
// first turns non-negative, found here by stepping a simulation of its own.
TEST(EndConditions, UnboundInnerOrbitEndsTheRunAtThatPass)
{
    const RunSettings s = settings_with({{"M1", "1"},
                                         {"M2", "1"},
                                         {"M3", "1"},
                                         {"ax1", "1"},
                                         {"ecc1", "0.1"},
                                         {"ax2", "2.5"},
                                         {"ecc2", "0.3"},
                                         {"inc1", "0"},
                                         {"inc2", "30"},
                                         {"Tmax", "2000"},
                                         {"Ist", "1000"}});
    Simulation reference(s);
    int passes = 0;
    double t_first_unbound = 0.0;
    while (passes < 100000) {
        reference.pass();
        ++passes;
        if (inner_energy(reference.state()) >= 0.0) {
            t_first_unbound = reference.state().time;
            break;
        }
    }
    ASSERT_GT(t_first_unbound, 0.0);
    ASSERT_NE(passes % 1000, 0);  // between two output points

    RecordingObserver obs;
    const RunResult r = run(s, obs);
    EXPECT_EQ(r.end, EndReason::InnerUnbound);
    EXPECT_EQ(std::string(end_reason_text(r.end)), "inner orbit unbound");
    EXPECT_TRUE(is_breakdown(r.end));
    EXPECT_EQ(r.output_points, passes / 1000 + 1);
    ASSERT_FALSE(obs.samples.empty());
    // The last output point is that pass (its time, and an unbound corrected state).
    EXPECT_EQ(obs.samples.back().t_years, t_first_unbound * YEARS_PER_UNIT);
    EXPECT_GE(obs.samples.back().e_in, 1.0);
}

// An isolated binary (M3 of 1e-6 at 10^4 AU) with e = 0.99 and 30 steps per period:
// radii whose sum lies between the pericentre distance (0.01 AU) and the closest
// sampled separation are found at the first pericentre, 170/360 of a period in.
TEST(EndConditions, CollisionAtAPericentreBetweenTwoPasses)
{
    RunSettings s = settings_with({{"M1", "1"},
                                   {"M2", "1"},
                                   {"M3", "1e-6"},
                                   {"ax1", "1"},
                                   {"ecc1", "0.99"},
                                   {"anom1", "190"},
                                   {"ax2", "10000"},
                                   {"ecc2", "0"},
                                   {"NS", "30"},
                                   {"Tmax", "3"},
                                   {"Ist", "10"}});
    // The closest sampled separation over the first period, point masses.
    Simulation sampled(s);
    double closest = 1e300;
    for (int k = 0; k < 30; ++k) {
        sampled.pass();
        const double* r = sampled.state().pos;
        closest = std::fmin(closest, std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]));
    }
    const double pericentre = 0.01;
    ASSERT_GT(closest, 1.05 * pericentre) << "the sampled separations would catch it anyway";
    const double contact = 0.5 * (pericentre + closest);
    s.radius1 = s.radius2 = 0.5 * contact / AU_PER_SOLAR_RADIUS;

    RecordingObserver obs;
    const RunResult r = run(s, obs);
    EXPECT_EQ(r.end, EndReason::Collision12);
    EXPECT_TRUE(is_stop_condition(r.end));
    // Within one pass (1/NS of a period on average, far less at pericentre) after it.
    const double t_pericentre = (360.0 - 190.0) / 360.0;
    EXPECT_GE(r.t_periods, t_pericentre - 1e-6);
    EXPECT_LT(r.t_periods, t_pericentre + 1.0 / 30);

    // Point masses run to the end.
    s.radius1 = s.radius2 = 0.0;
    RecordingObserver none;
    EXPECT_EQ(run(s, none).end, EndReason::Completed);
}

// A Kozai-Lidov triple (i = 89.9 deg) drives two Sun-like stars into contact. The
// collision time converges as the step shrinks (the finer run is the reference), and
// the last output point's pericentre lies inside the two radii.
TEST(EndConditions, KozaiCollisionTimeConvergesWithTheStep)
{
    double t[3];
    const char* steps[3] = {"250", "500", "1000"};
    for (int k = 0; k < 3; ++k) {
        RunSettings s = settings_with({{"M1", "1"},
                                       {"M2", "1"},
                                       {"M3", "1"},
                                       {"ax1", "1"},
                                       {"ecc1", "0.01"},
                                       {"inc1", "89.9"},
                                       {"Ome1", "0"},
                                       {"peri1", "0"},
                                       {"anom1", "0"},
                                       {"ax2", "20"},
                                       {"ecc2", "0.1"},
                                       {"inc2", "0"},
                                       {"NS", steps[k]},
                                       {"Ist", "1000"},
                                       {"Tmax", "100000"}});
        s.radius1 = s.radius2 = 1.0;
        RecordingObserver obs;
        const RunResult r = run(s, obs);
        ASSERT_EQ(r.end, EndReason::Collision12) << steps[k];
        const OutputSample& last = obs.samples.back();
        EXPECT_LT(last.a_in * (1.0 - last.e_in), 2.0 * AU_PER_SOLAR_RADIUS) << steps[k];
        t[k] = r.t_periods;
    }
    // Thousands of inner periods in; the same pericentre at every step size, to a small
    // fraction of a period, and closer as the step halves.
    EXPECT_GT(t[0], 1000.0);
    EXPECT_LT(std::fabs(t[1] - t[2]), 0.5 * std::fabs(t[0] - t[1]));
    EXPECT_LT(std::fabs(t[0] - t[2]), 1e-3);
}

// The inner eccentricity and semi-major axis limits end the run at the first pass
// beyond them; earlier output points are inside the limits. A time limit ends a long
// run after about that much computing.
TEST(EndConditions, EccentricityAxisAndTimeLimits)
{
    // A faster Kozai triple (outer orbit 8 AU): e_in grows from 0.01.
    RunSettings kozai = settings_with({{"M1", "1"},
                                       {"M2", "1"},
                                       {"M3", "1"},
                                       {"ax1", "1"},
                                       {"ecc1", "0.01"},
                                       {"inc1", "89.9"},
                                       {"ax2", "8"},
                                       {"ecc2", "0.1"},
                                       {"inc2", "0"},
                                       {"NS", "200"},
                                       {"Ist", "50"},
                                       {"Tmax", "100000"}});
    kozai.stop_ecc_in = 0.9;
    RecordingObserver ecc;
    EXPECT_EQ(run(kozai, ecc).end, EndReason::EccentricityLimit);
    ASSERT_GE(ecc.samples.size(), 2u);
    EXPECT_GT(ecc.samples.back().e_in, 0.9 - 1e-6);
    for (std::size_t k = 0; k + 1 < ecc.samples.size(); ++k) ASSERT_LT(ecc.samples[k].e_in, 0.9) << k;

    // A tight relativistic binary (M3 a distant speck) shrinks by radiation reaction:
    // 1 % in about 2700 inner periods by Peters' formula.
    RunSettings tight = settings_with({{"M1", "10"},
                                       {"M2", "10"},
                                       {"M3", "1e-6"},
                                       {"ax1", "1e-4"},
                                       {"ecc1", "0"},
                                       {"ax2", "100"},
                                       {"ecc2", "0"},
                                       {"NS", "100"},
                                       {"Ist", "100"},
                                       {"Tmax", "5000"}},
                                      false, true);
    tight.stop_a_in = 0.99e-4;
    RecordingObserver axis;
    const RunResult shrunk = run(tight, axis);
    EXPECT_EQ(shrunk.end, EndReason::SemiMajorAxisLimit);
    EXPECT_GT(shrunk.t_periods, 2000.0);
    EXPECT_LT(shrunk.t_periods, 3500.0);
    EXPECT_LT(axis.samples.back().a_in, 0.99e-4 * (1.0 + 1e-6));
    for (std::size_t k = 0; k + 1 < axis.samples.size(); ++k) ASSERT_GE(axis.samples[k].a_in, 0.99e-4) << k;

    RunSettings endless = settings_with({{"Tmax", "1e9"}, {"Ist", "100000"}});
    endless.max_seconds = 0.05;
    RecordingObserver timed;
    const RunResult r = run(endless, timed);
    EXPECT_EQ(r.end, EndReason::TimeLimit);
    EXPECT_GE(r.seconds, 0.05);
    EXPECT_LT(r.t_periods, 1e9);
}

}  // namespace
}  // namespace orbivex
