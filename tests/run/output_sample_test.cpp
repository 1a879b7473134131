// Output sampling: what one output point computes from the working state.

#include "run/output_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "run/simulation.h"
#include "support/recording_observer.h"

namespace orbivex {
namespace {

using test_support::settings_with;

// A state set up as a run sets it up, then advanced by some loop passes so that the
// working state and its corrected copy are far from the initial elements.
TripleState state_after_steps(const RunSettings& rs, int passes)
{
    Simulation sim(rs);
    for (int k = 0; k < passes; ++k) sim.pass();
    return sim.state();
}

TEST(OutputSample, LeavesTheWorkingStateBitForBitUnchanged)
{
    TripleState st = state_after_steps(settings_with({}), 137);
    double pos[6], vel[6];
    std::memcpy(pos, st.pos, sizeof pos);
    std::memcpy(vel, st.vel, sizeof vel);
    const double time = st.time, E0 = st.E0, h = st.h;

    OutputSample s;
    sample_output_point(st, s);

    EXPECT_EQ(0, std::memcmp(pos, st.pos, sizeof pos));
    EXPECT_EQ(0, std::memcmp(vel, st.vel, sizeof vel));
    EXPECT_EQ(time, st.time);
    EXPECT_EQ(E0, st.E0);
    EXPECT_EQ(h, st.h);
    // The sample is of the corrected copy, which does differ from the working state.
    bool differs = false;
    for (int k = 0; k < 6; ++k) differs = differs || s.pos_out[k] != pos[k] || s.vel_out[k] != vel[k];
    EXPECT_TRUE(differs);

    // A second sample of the same state is the same sample.
    OutputSample again;
    sample_output_point(st, again);
    EXPECT_EQ(0, std::memcmp(s.pos_out, again.pos_out, sizeof s.pos_out));
    EXPECT_EQ(s.i_mutual, again.i_mutual);
    EXPECT_EQ(s.e_in, again.e_in);
}

// Bodies about the inner pair's centre of mass: m1 b1 + m2 b2 = 0, b2 - b1 = r,
// b3 = R; velocities likewise, in km/s.
TEST(OutputSample, BodyCoordinatesAboutTheInnerCentreOfMass)
{
    const struct {
        const char *m1, *m2, *m3;
    } cases[] = {{"12", "8", "3"}, {"1", "0.001", "0.5"}, {"0.3", "7", "2"}, {"5", "5", "40"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.m1) + " " + c.m2 + " " + c.m3);
        const RunSettings rs = settings_with({{"M1", c.m1}, {"M2", c.m2}, {"M3", c.m3}});
        TripleState st = state_after_steps(rs, 250);
        OutputSample s;
        sample_output_point(st, s);
        const double m1 = rs.M1, m2 = rs.M2;
        for (int j = 0; j < 3; ++j) {
            const double r = s.pos_out[j], v = s.vel_out[j];
            const double scale_p = std::fabs(r) + 1e-300, scale_v = std::fabs(v) * 29.9792458 + 1e-300;
            EXPECT_NEAR(m1 * s.body_pos[0][j] + m2 * s.body_pos[1][j], 0.0, 4e-16 * (m1 + m2) * scale_p);
            EXPECT_NEAR(s.body_pos[1][j] - s.body_pos[0][j], r, 4e-16 * scale_p);
            EXPECT_EQ(s.body_pos[2][j], s.pos_out[j + 3]);
            EXPECT_NEAR(m1 * s.body_vel[0][j] + m2 * s.body_vel[1][j], 0.0, 4e-16 * (m1 + m2) * scale_v);
            EXPECT_NEAR(s.body_vel[1][j] - s.body_vel[0][j], v * 29.9792458, 4e-16 * scale_v);
            EXPECT_NEAR(s.body_vel[2][j], s.vel_out[j + 3] * 29.9792458,
                        2e-16 * std::fabs(s.vel_out[j + 3] * 29.9792458));
        }
    }
}

TEST(OutputSample, TimeScales)
{
    TripleState st = state_after_steps(settings_with({}), 3);
    st.t_years = 1.5;
    st.period_ref = 2.0;
    OutputSample s;
    sample_output_point(st, s);
    EXPECT_EQ(s.t_years, 1.5);
    EXPECT_NEAR(s.t_periods, 4.71238897500, 1e-14);  // 1.5 * 6.2831853 / 2
    EXPECT_NEAR(s.t_myr, 1.5e-6, 1e-21);
}

// Spherical trigonometry gives the angle between two orbit planes:
// cos i = cos i1 cos i2 + sin i1 sin i2 cos(node1 - node2). A huge NS makes the
// corrector's change of the planes negligible.
TEST(OutputSample, MutualInclinationOfTheInitialOrbits)
{
    const struct {
        const char *inc1, *Ome1, *inc2, *Ome2;
        double expected;  // degrees
    } cases[] = {
        {"0", "0", "90", "0", 90.0},
        {"90", "0", "90", "90", 90.0},
        {"90", "30", "0", "200", 90.0},
        {"38", "175", "85", "0", 122.84},  // the default triple
        {"20", "0", "50", "0", 30.0},
        {"10", "40", "170", "220", 180.0},  // one plane, the outer orbit
                                            // retrograde
        {"30", "40", "30", "40", 0.0},
        {"0", "0", "180", "0", 180.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.inc1) + " " + c.Ome1 + " " + c.inc2 + " " + c.Ome2);
        const RunSettings rs = settings_with(
            {{"NS", "2000000000"}, {"inc1", c.inc1}, {"Ome1", c.Ome1}, {"inc2", c.inc2}, {"Ome2", c.Ome2}});
        TripleState st = Simulation(rs).state();
        OutputSample s;
        sample_output_point(st, s);

        const double d = std::atan(1.0) / 45.0;
        const double i1 = rs.inc1 * d, i2 = rs.inc2 * d, dn = (rs.Ome1 - rs.Ome2) * d;
        const double cos_i = std::cos(i1) * std::cos(i2) + std::sin(i1) * std::sin(i2) * std::cos(dn);
        const double expected = std::acos(std::clamp(cos_i, -1.0, 1.0)) / d;
        ASSERT_FALSE(std::isnan(s.i_mutual));
        EXPECT_NEAR(s.i_mutual, expected, 1e-5);
        EXPECT_NEAR(s.i_mutual, c.expected, 5e-3);
        EXPECT_GE(s.cos_mutual, -1.0);
        EXPECT_LE(s.cos_mutual, 1.0);
    }
}

// Coplanar orbits: rounding pushes the cosine of the normals past 1 for many
// orientations; the mutual inclination must still be 0 or 180, never NaN.
TEST(OutputSample, CoplanarOrbitsNeverGiveNaN)
{
    int past_one = 0, cases = 0;
    const char* angles[] = {"0", "13", "38", "61", "90", "117", "152", "179.5"};
    const char* nodes[] = {"0", "47", "175", "301"};
    const char* anomalies[] = {"-30", "0", "95"};
    for (const char* inc : angles)
        for (const char* node : nodes)
            for (const char* anom : anomalies)
                for (bool retrograde : {false, true}) {
                    SCOPED_TRACE(std::string(inc) + " " + node + " " + anom);
                    // The retrograde outer orbit lies in the same plane, its normal reversed.
                    const double inc2 = retrograde ? 180.0 - std::stod(inc) : std::stod(inc);
                    const double node2 = retrograde ? std::stod(node) + 180.0 : std::stod(node);
                    const std::string inc2_text = std::to_string(inc2), node2_text = std::to_string(node2);
                    const RunSettings rs = settings_with({{"inc1", inc},
                                                          {"Ome1", node},
                                                          {"anom1", anom},
                                                          {"inc2", inc2_text.c_str()},
                                                          {"Ome2", node2_text.c_str()}});
                    TripleState st = state_after_steps(rs, 40);
                    OutputSample s;
                    sample_output_point(st, s);
                    const double* a = s.normal_in;
                    const double* b = s.normal_out;
                    const double raw = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) /
                                       std::sqrt((a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) *
                                                 (b[0] * b[0] + b[1] * b[1] + b[2] * b[2]));
                    if (std::fabs(raw) > 1.0) ++past_one;
                    ++cases;
                    ASSERT_FALSE(std::isnan(s.i_mutual));
                    EXPECT_NEAR(s.i_mutual, retrograde ? 180.0 : 0.0, 1e-5);
                }
    // The table really exercises the rounding past +-1.
    EXPECT_GT(past_one, 0) << "of " << cases;
}

TEST(OutputSample, EccentricityExtremesStartAtTheFirstPoint)
{
    TripleState st;  // extremes 0 and 1 as at Start
    OutputSample s;
    const struct {
        double e_in, e_out, in_max, in_min, out_max, out_min;
    } seq[] = {
        {0.94, 0.3, 0.94, 0.94, 0.3, 0.3},
        {0.95, 0.29, 0.95, 0.94, 0.3, 0.29},
        {0.90, 0.31, 0.95, 0.90, 0.31, 0.29},
        {0.92, 0.30, 0.95, 0.90, 0.31, 0.29},
    };
    for (const auto& p : seq) {
        s.e_in = p.e_in;
        s.e_out = p.e_out;
        update_eccentricity_extremes(st, s);
        EXPECT_EQ(st.e_in_max, p.in_max);
        EXPECT_EQ(st.e_in_min, p.in_min);
        EXPECT_EQ(st.e_out_max, p.out_max);
        EXPECT_EQ(st.e_out_min, p.out_min);
    }
}

TEST(OutputSample, RelativeEnergyError)
{
    const RunSettings rs = settings_with({});
    TripleState st = Simulation(rs).state();
    OutputSample s;
    sample_output_point(st, s);
    // Right after set-up the corrected state is the one E0 was taken from.
    EXPECT_EQ(relative_energy_error(st, s, rs.NS), 0.0);
    // Against a reference energy twice as deep the ratio is 1/2.
    const double E = st.E0;
    st.E0 = 2.0 * E;
    EXPECT_NEAR(relative_energy_error(st, s, rs.NS), -0.5, 1e-15);
    st.E0 = E;

    // A hundred loop passes of the symplectic scheme keep the energy.
    TripleState later = state_after_steps(rs, 100);
    sample_output_point(later, s);
    const double err = relative_energy_error(later, s, rs.NS);
    EXPECT_NE(err, 0.0);
    EXPECT_LT(std::fabs(err), 1e-6);
}

}  // namespace
}  // namespace orbivex
