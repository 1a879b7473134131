// Runs with tides and spins: the settings that cannot work are refused naming both
// fields, the initial spins are what the settings say, a checkpoint continues the spins
// exactly, and the Roche limit ends a run.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "integrator/tides.h"
#include "run/checkpoint.h"
#include "run/run_driver.h"
#include "run/simulation.h"
#include "support/recording_observer.h"

namespace orbivex {
namespace {

using test_support::RecordingObserver;
using test_support::settings_with;

// A close binary (M1 = 1, M2 = 0.001 at 0.05 AU, e = 0.3) with a light, far M3.
RunSettings close_binary(std::initializer_list<std::pair<const char*, const char*>> tides)
{
    RunSettings s = settings_with({{"M1", "1"},
                                   {"M2", "0.001"},
                                   {"M3", "1e-9"},
                                   {"ax1", "0.05"},
                                   {"ecc1", "0.3"},
                                   {"ax2", "50"},
                                   {"ecc2", "0"},
                                   {"NS", "200"},
                                   {"Ist", "50"},
                                   {"Tmax", "20"}});
    for (const auto& [name, text] : tides) read_setting(s, *schema_entry(name), text);
    return s;
}

TEST(Tides, SettingsThatCannotWorkAreRefusedNamingBothFields)
{
    struct Case {
        std::initializer_list<std::pair<const char*, const char*>> settings;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {{{"k2_1", "0.1"}, {"rg2_1", "0.1"}}, "Love number of M1 (k2_1)", "Radius of M1 (radius1)"},
        {{{"k2_2", "0.3"}, {"radius2", "0.1"}},
         "Love number of M2 (k2_2)",
         "Moment of inertia of M2 (rg2_2)"},
        {{{"k2_1", "0.1"}, {"radius1", "1"}, {"rg2_1", "0.1"}, {"Q1", "1e6"}, {"tlag1", "100"}},
         "Quality factor of M1 (Q1)",
         "Time lag of M1 (tlag1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        try {
            Simulation sim(close_binary(c.settings));
            ADD_FAILURE() << "accepted";
        } catch (const SettingsError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find(c.first), std::string::npos) << m;
            EXPECT_NE(m.find(c.second), std::string::npos) << m;
        }
    }
}

// Spin 0 is Hut's pseudo-synchronous rate f2 / ((1 - e^2)^(3/2) f5) n0 at the typed e
// (at e = 0.3: f2 = 1.7188, f5 = 1.2730, so 1.5472 n0); the obliquity tilts the spin
// from the orbit normal towards the ascending node (cos Ome1, sin Ome1, 0).
TEST(Tides, InitialSpinsAreThoseTheSettingsSay)
{
    const RunSettings s = close_binary({{"k2_1", "0.1"},
                                        {"radius1", "1"},
                                        {"rg2_1", "0.1"},
                                        {"tlag1", "10"},
                                        {"spin2", "2"},
                                        {"obliq1", "30"},
                                        {"obliq2", "90"}});
    const Simulation sim(s);
    const TripleState& st = sim.state();
    const double n0 = std::sqrt(1.001 / (0.05 * 0.05 * 0.05));
    const double e2 = 0.09;
    const double f2 = 1.0 + 7.5 * e2 + 5.625 * e2 * e2 + 0.3125 * e2 * e2 * e2;
    const double f5 = 1.0 + 3.0 * e2 + 0.375 * e2 * e2;
    const double w1 = f2 / (std::pow(1.0 - e2, 1.5) * f5) * n0;
    const double w2 = 2.0 * std::numbers::pi / (2.0 * GAUSS_K);  // a period of 2 days
    const double* W1 = st.spin;
    const double* W2 = st.spin + 3;
    EXPECT_NEAR(std::hypot(W1[0], W1[1], W1[2]) / w1, 1.0, 1e-14);
    EXPECT_NEAR(std::hypot(W2[0], W2[1], W2[2]) / w2, 1.0, 1e-14);
    const double ome = 175.0 * std::numbers::pi / 180.0;  // the default Ome1
    const double node[3] = {std::cos(ome), std::sin(ome), 0.0};
    // (The orbit normal is that of the initial state, perpendicular to the node to 1e-8.)
    EXPECT_NEAR((W1[0] * node[0] + W1[1] * node[1]) / w1, 0.5, 1e-7);
    EXPECT_NEAR((W2[0] * node[0] + W2[1] * node[1]) / w2, 1.0, 1e-7);

    OutputSample out;
    sim.sample(out);
    EXPECT_NEAR(out.obliq[0], 30.0, 1e-6);
    EXPECT_NEAR(out.obliq[1], 90.0, 1e-6);
    EXPECT_NEAR(out.p_spin[1], 2.0, 1e-9);
}

// A checkpoint holds the spins: the continued run takes the same next passes, spins
// included; a run without tides writes no tide fields.
TEST(Tides, CheckpointContinuesTheSpinsExactly)
{
    for (const char* method : {"leapfrog", "sbab3c"}) {
        SCOPED_TRACE(method);
        const RunSettings s = close_binary({{"k2_1", "0.1"},
                                            {"radius1", "1"},
                                            {"rg2_1", "0.1"},
                                            {"tlag1", "100"},
                                            {"obliq1", "20"},
                                            {"method", method}});
        Simulation sim(s);
        for (int k = 0; k < 100; ++k) sim.pass();
        Checkpoint c;
        c.simulation = sim.snapshot();
        const std::string bytes = encode_checkpoint(c);
        EXPECT_NE(bytes.find("state.spin"), std::string::npos);
        Simulation continued(decode_checkpoint(bytes).simulation);
        for (int k = 0; k < 100; ++k) {
            sim.pass();
            continued.pass();
        }
        EXPECT_EQ(std::memcmp(sim.state().spin, continued.state().spin, sizeof sim.state().spin), 0);
        EXPECT_EQ(std::memcmp(sim.state().vel, continued.state().vel, sizeof sim.state().vel), 0);
        EXPECT_EQ(sim.state().tide_offset, continued.state().tide_offset);
    }
    Checkpoint plain;
    plain.simulation = Simulation(close_binary({})).snapshot();
    const std::string bytes = encode_checkpoint(plain);
    EXPECT_EQ(bytes.find("spin"), std::string::npos);
    EXPECT_EQ(bytes.find("k2_1"), std::string::npos);
}

// The Roche limit 2.7 R (M12/M)^(1/3): a planet of 0.1 solar radii and 0.001 solar
// masses about a Sun has it at 2.7 x 0.1 x 0.00465047 x 1001^(1/3) = 0.012566 AU. An
// orbit of a = 0.05 AU reaches it at e = 0.7487; the star (radius 1) at 0.012564 AU.
TEST(Tides, RocheLimitEndsTheRun)
{
    struct Case {
        const char* ecc;
        const char* radius1;
        const char* radius2;
        bool stop;
        EndReason end;
    };
    const Case cases[] = {
        {"0.76", "0", "0.1", true, EndReason::TidalDisruption2},
        {"0.76", "1", "0", true, EndReason::TidalDisruption1},
        {"0.74", "0", "0.1", true, EndReason::Completed},
        {"0.76", "0", "0.1", false, EndReason::Completed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("e = ") + c.ecc + ", radii " + c.radius1 + ", " + c.radius2);
        RunSettings s = close_binary({{"radius1", c.radius1}, {"radius2", c.radius2}});
        s.ecc1 = std::stod(c.ecc);
        s.stop_roche = c.stop;
        s.Tmax = 2.0;
        RecordingObserver obs;
        RunDriver driver;
        const RunResult r = driver.run(s, obs, obs);
        EXPECT_EQ(r.end, c.end) << end_reason_text(r.end);
    }
    EXPECT_STREQ(end_reason_text(EndReason::TidalDisruption1), "tidal disruption M1");
    EXPECT_STREQ(end_reason_text(EndReason::TidalDisruption2), "tidal disruption M2");
}

}  // namespace
}  // namespace orbivex
