// The symplectic corrector and its inversion.
#include "integrator/corrector.h"

#include <gtest/gtest.h>

#include <cmath>

#include "integrator/energy.h"
#include "support/triple_setup.h"

namespace orbivex {
namespace {

using test_support::norm3;
using test_support::scaled_force;
using test_support::set_up_triple;
using test_support::Triple;

struct State {
    double pos[6], vel[6];
};

State corrected(const Triple& t, double tau, const double* vel)
{
    State s;
    for (int k = 0; k < 6; ++k) s.pos[k] = t.pos[k], s.vel[k] = vel[k];
    apply_corrector(tau, s.pos, s.vel, t.m, t.f);
    return s;
}

// With zero velocity the three evaluation points coincide: the velocities stay zero and
// the positions move by -tau^2/24 g0 times the scaled force -grad(Phi)/mu.
TEST(ApplyCorrector, ZeroVelocityMovesOnlyThePositions)
{
    const Triple t = set_up_triple();
    const double tau = 2.0 * t.h;
    const double zero[6] = {};
    const State s = corrected(t, tau, zero);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s.vel[k], 0.0) << k;

    const double g0 = time_transform(t.pos, t.f.a1, t.f.a2);
    for (int k = 0; k < 6; ++k) {
        const double force = static_cast<double>(scaled_force(t, k));
        const double expected = -tau * tau / 24.0 * g0 * force;
        // The difference of positions carries the rounding of the position itself.
        EXPECT_NEAR(s.pos[k] - t.pos[k], expected, 1e-7 * std::fabs(expected) + 4e-16 * std::fabs(t.pos[k]))
            << k;
    }
}

TEST(ApplyCorrector, PositionChangeScalesWithTauSquaredAndIsEvenInTau)
{
    const Triple t = set_up_triple();
    const double tau = 2.0 * t.h;
    const State one = corrected(t, tau, t.vel);
    const State two = corrected(t, 2.0 * tau, t.vel);
    const State minus = corrected(t, -tau, t.vel);
    for (int k = 0; k < 6; ++k) {
        const double d1 = one.pos[k] - t.pos[k], d2 = two.pos[k] - t.pos[k];
        const double ulp_pos = 4e-16 * std::fabs(t.pos[k]);
        EXPECT_NEAR(d2, 4.0 * d1, 2.0 * ulp_pos + 1e-12 * std::fabs(d2)) << k;
        // A negative step swaps the two outer evaluation points: the same result.
        EXPECT_EQ(minus.pos[k], one.pos[k]) << k;
        EXPECT_EQ(minus.vel[k], one.vel[k]) << k;
    }
}

TEST(InvertCorrector, ApplyingTheCorrectorReproducesTheTarget)
{
    for (double step_factor : {1.0, 50.0}) {
        Triple t = set_up_triple();
        const double tau = 2.0 * t.h * step_factor;
        double Z[6], U[6];
        invert_corrector(tau, t.pos0, t.vel0, Z, U, t.m, t.f);
        apply_corrector(tau, Z, U, t.m, t.f);
        for (int k = 0; k < 6; ++k) {
            const double* scale_p = k < 3 ? t.pos0 : t.pos0 + 3;
            const double* scale_v = k < 3 ? t.vel0 : t.vel0 + 3;
            EXPECT_NEAR(Z[k], t.pos0[k], 4e-16 * norm3(scale_p)) << k << " " << step_factor;
            EXPECT_NEAR(U[k], t.vel0[k], 4e-16 * norm3(scale_v)) << k << " " << step_factor;
        }
    }
}

}  // namespace
}  // namespace orbivex
