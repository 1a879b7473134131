// Mass constants, energy, period, step, normalised weights and the time transformation.
#include "integrator/energy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "integrator/kepler_elements.h"
#include "support/triple_setup.h"

namespace orbivex {
namespace {

using std::numbers::pi;

TEST(EvaluateEnergy, EqualMassConstants)
{
    const double m[3] = {1.0, 1.0, 1.0};
    const double pos[6] = {1, 0, 0, 0, 10, 0}, vel[6] = {0, 1, 0, 0.3, 0, 0};
    IntegratorFields f;
    f.a1 = 1.0, f.a2 = 1.0;
    evaluate_energy(pos, vel, m, 1000, f);
    EXPECT_EQ(f.m1m2, 1.0);
    EXPECT_EQ(f.m12m3, 2.0);
    EXPECT_EQ(f.mu_in, 0.5);
    EXPECT_EQ(f.mu_out, 2.0 / 3.0);
    EXPECT_EQ(f.k13, -1.0);
    EXPECT_EQ(f.k23, -1.0);
    EXPECT_EQ(f.f13, 0.5);
    EXPECT_EQ(f.f23, -0.5);
    // The weights are reported, not changed.
    EXPECT_EQ(f.a1, 1.0);
    EXPECT_EQ(f.a2, 1.0);
}

TEST(EvaluateEnergy, CircularInnerOrbitPeriodAndStep)
{
    // M12 = 1, radius 1, speed 1 perpendicular to r: a = 1, period 2 pi.
    const double m[3] = {0.25, 0.75, 2.0};
    const double pos[6] = {1, 0, 0, 0, 0, 50}, vel[6] = {0, 1, 0, 0, 0.1, 0};
    IntegratorFields f;
    f.a1 = 1.0, f.a2 = 15.0;
    const EnergyReport rep = evaluate_energy(pos, vel, m, 1000, f);
    EXPECT_DOUBLE_EQ(rep.period_in, 2 * pi);
    EXPECT_DOUBLE_EQ(rep.step, pi / 1000);
}

// Total energy of the three bodies in the centre-of-mass frame from their own
// positions and velocities, against the Jacobi form.
TEST(EvaluateEnergy, EqualsDirectSumOverBodies)
{
    const double m[3] = {12.0, 8.0, 3.0};
    const double pos[6] = {3.1, -2.2, 0.7, -40.0, 25.0, 61.0};
    const double vel[6] = {0.4, 1.3, -0.2, 0.05, -0.31, 0.12};
    IntegratorFields f;
    f.a1 = 1.0, f.a2 = 15.0;
    const double E = evaluate_energy(pos, vel, m, 1000, f).energy;

    // Bodies about the inner pair's centre of mass, then about the triple's.
    const double M12 = m[0] + m[1], M = M12 + m[2];
    double x[3][3], v[3][3];
    for (int j = 0; j < 3; ++j) {
        x[0][j] = -m[1] / M12 * pos[j];
        x[1][j] = m[0] / M12 * pos[j];
        x[2][j] = pos[3 + j];
        v[0][j] = -m[1] / M12 * vel[j];
        v[1][j] = m[0] / M12 * vel[j];
        v[2][j] = vel[3 + j];
        const double xc = m[2] / M * pos[3 + j], vc = m[2] / M * vel[3 + j];
        for (int b = 0; b < 3; ++b) x[b][j] -= xc, v[b][j] -= vc;
    }
    double kinetic = 0.0, potential = 0.0;
    for (int b = 0; b < 3; ++b) kinetic += 0.5 * m[b] * test_support::norm3(v[b]) * test_support::norm3(v[b]);
    for (int b = 0; b < 3; ++b) {
        for (int c = b + 1; c < 3; ++c) {
            const double d[3] = {x[b][0] - x[c][0], x[b][1] - x[c][1], x[b][2] - x[c][2]};
            potential -= m[b] * m[c] / test_support::norm3(d);
        }
    }
    EXPECT_NEAR(E, kinetic + potential, 1e-13 * std::fabs(kinetic + potential));
}

TEST(EvaluateEnergy, NormalisedWeightsOfTheDefaultTriple)
{
    const double m[3] = {12.0, 8.0, 3.0};
    double pos[6], vel[6];
    elements_to_state(pos, vel, 13.0, 0.94, 38.0, -30.0, 175.0, -1.0, 20.0);
    elements_to_state(pos + 3, vel + 3, 100.0, 0.3, 85.0, 0.0, 0.0, 0.0, 23.0);
    IntegratorFields f;
    f.a1 = 1.0, f.a2 = 15.0;
    const EnergyReport rep = evaluate_energy(pos, vel, m, 1000, f);
    const double s = 1.0 / 13.0 + 15.0 / 100.0;
    EXPECT_NEAR(rep.weight_in, 1.0 / s, 1e-12);
    EXPECT_NEAR(rep.weight_out, 15.0 / s, 1e-11);
    EXPECT_NEAR(rep.weight_in, 4.4068, 5e-5);
    EXPECT_NEAR(rep.weight_out, 66.102, 5e-4);
    EXPECT_NEAR(rep.weight_in / 13.0 + rep.weight_out / 100.0, 1.0, 1e-14);
    // Kepler period of the inner orbit, 2 pi a^(3/2) / sqrt(M12), and half of its
    // thousandth as the step.
    const double P = 2 * pi * 13.0 * std::sqrt(13.0 / 20.0);
    EXPECT_NEAR(rep.period_in, P, 1e-13 * P);
    EXPECT_NEAR(rep.step, P / 2000.0, 1e-13 * P / 2000.0);
}

TEST(EvaluateEnergy, UnboundOuterOrbitAddsNothingToTheWeights)
{
    const double m[3] = {12.0, 8.0, 3.0};
    double pos[6], vel[6];
    elements_to_state(pos, vel, 13.0, 0.94, 38.0, -30.0, 175.0, -1.0, 20.0);
    // Outer body at 100 AU moving at twice the escape speed.
    const double esc = std::sqrt(2.0 * 23.0 / 100.0);
    const double outer_pos[3] = {100.0, 0.0, 0.0}, outer_vel[3] = {0.0, 2.0 * esc, 0.0};
    for (int j = 0; j < 3; ++j) pos[3 + j] = outer_pos[j], vel[3 + j] = outer_vel[j];
    IntegratorFields f;
    f.a1 = 2.0, f.a2 = 15.0;
    const EnergyReport rep = evaluate_energy(pos, vel, m, 1000, f);
    // s = a1 / a_in: the inner weight becomes a_in, the outer a2 a_in / a1.
    EXPECT_NEAR(rep.weight_in, 13.0, 1e-12 * 13.0);
    EXPECT_NEAR(rep.weight_out, 15.0 * 13.0 / 2.0, 1e-12 * 97.5);
}

TEST(TimeTransform, IsTheReciprocalOfTheWeightedInverseDistances)
{
    const double pos[6] = {0.6, 0.0, 0.8, 0.0, -6.0, 8.0};  // |r| = 1, |R| = 10
    EXPECT_DOUBLE_EQ(time_transform(pos, 1.0, 15.0), 0.4);
    EXPECT_DOUBLE_EQ(time_transform(pos, 2.0, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(time_transform(pos, 0.0, 5.0), 2.0);
}

}  // namespace
}  // namespace orbivex
