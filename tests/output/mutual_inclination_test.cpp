// Orbits set up by their mutual inclination about the invariable plane.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "output/settings_file.h"
#include "run/settings_reader.h"
#include "run/simulation.h"

namespace orbivex {
namespace {

constexpr double kDeg = 0.017453292519943295;

void cross(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double angle_deg(const double* a, const double* b)
{
    double c[3];
    cross(a, b, c);
    return std::atan2(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]),
                      a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) /
           kDeg;
}

struct Masses {
    double m1, m2, m3;
};

// Equal inner angular momenta and outer ones, a planet-like inner orbit and a light
// outer body: the split of imut between the two orbits differs widely.
class MutualInclination : public ::testing::TestWithParam<Masses> {};

TEST_P(MutualInclination, StartsAtImutWithTheTotalAngularMomentumAlongZ)
{
    RunSettings s;
    s.M1 = GetParam().m1, s.M2 = GetParam().m2, s.M3 = GetParam().m3;
    s.imut = 85.0;
    s.Tmax = 0.01;
    Simulation sim(s);
    const TripleState& st = sim.state();

    // The initial orbits' normals, from the physical initial state.
    double n_in[3], n_out[3];
    cross(st.pos0, st.vel0, n_in);
    cross(st.pos0 + 3, st.vel0 + 3, n_out);
    EXPECT_NEAR(angle_deg(n_in, n_out), 85.0, 5e-10);  // the rows' nine decimals

    // Total angular momentum mu_in r x v + mu_out R x V along +z.
    const double mu_in = s.M1 * s.M2 / (s.M1 + s.M2);
    const double mu_out = (s.M1 + s.M2) * s.M3 / (s.M1 + s.M2 + s.M3);
    double L[3];
    for (int k = 0; k < 3; ++k) L[k] = mu_in * n_in[k] + mu_out * n_out[k];
    const double norm = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
    EXPECT_LT(std::hypot(L[0], L[1]), 1e-13 * norm);
    EXPECT_GT(L[2], 0.0);
    // The run's own reference momentum agrees.
    EXPECT_LT(std::hypot(st.L0[0], st.L0[1]), 1e-13 * norm);

    // The first output point, one step later, has moved by no more than the secular
    // change over one step (about 2e-4 degrees for the default orbits).
    OutputSample out;
    ASSERT_EQ(sim.advance_to_output_point(), EndReason::None);
    sim.sample(out);
    EXPECT_NEAR(out.i_mutual, 85.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(MassRatios, MutualInclination,
                         ::testing::Values(Masses{12.0, 8.0, 3.0}, Masses{1.0, 0.001, 1.0},
                                           Masses{1.0, 1.0, 10.0}));

TEST(MutualInclinationSetting, ReplacesInc1Inc2AndOme2)
{
    // Given with a setting it replaces: refused naming both.
    for (const char* other : {"inc1", "inc2", "Ome2"}) {
        SettingsInput in = default_settings_input();
        set_input_text(in, *schema_entry("imut"), "85");
        set_input_text(in, *schema_entry(other), "10");
        RunSettings s;
        try {
            read_settings(in, s);
            ADD_FAILURE() << other;
        } catch (const SettingsError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("(imut)"), std::string::npos) << m;
            EXPECT_NE(m.find(std::string("(") + other + ")"), std::string::npos) << m;
        }
    }
    // Out of range.
    RunSettings s;
    EXPECT_THROW(read_setting(s, *schema_entry("imut"), "190"), SettingsError);
    EXPECT_THROW(read_setting(s, *schema_entry("imut"), "-1"), SettingsError);

    // A settings file of such a run says imut and not what it replaces, and reads back.
    s.imut = 85.0;
    s.Ome1 = 30.0;
    const std::string text = settings_file_text(s);
    EXPECT_NE(text.find("imut = 85\n"), std::string::npos);
    for (const char* gone : {"inc1 =", "inc2 =", "Ome2 ="}) EXPECT_EQ(text.find(gone), std::string::npos);
    SettingsInput in = default_settings_input();
    read_settings_text(text, "test", in);
    RunSettings back;
    read_settings(in, back);
    EXPECT_EQ(back.imut, 85.0);
    EXPECT_EQ(back.Ome1, 30.0);

    // Unset: not in a default run's settings file, and the orbits are the typed ones.
    EXPECT_EQ(settings_file_text(RunSettings{}).find("imut"), std::string::npos);
}

}  // namespace
}  // namespace orbivex
