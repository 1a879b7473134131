// The symplectic corrector and its inversion.
#include "integrator/corrector.h"

#include <gtest/gtest.h>

#include <cmath>

#include "integrator/energy.h"
#include "triple_setup.h"

namespace orbivex {
namespace {

using test_support::norm3;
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

// Phi = gamma W, the time-transformed interaction, from the bodies' mutual distances.
long double phi(const Triple& t, const long double* q)
{
    const long double M12 = static_cast<long double>(t.m[0]) + t.m[1];
    long double r1 = 0, r2 = 0, r13 = 0, r23 = 0;
    for (int j = 0; j < 3; ++j) {
        const long double d13 = q[3 + j] + t.m[1] / M12 * q[j];
        const long double d23 = q[3 + j] - t.m[0] / M12 * q[j];
        r1 += q[j] * q[j], r2 += q[3 + j] * q[3 + j], r13 += d13 * d13, r23 += d23 * d23;
    }
    r1 = std::sqrt(r1), r2 = std::sqrt(r2), r13 = std::sqrt(r13), r23 = std::sqrt(r23);
    const long double W = M12 * t.m[2] / r2 - t.m[0] * t.m[2] / r13 - t.m[1] * t.m[2] / r23;
    return W / (t.f.a1 / r1 + t.f.a2 / r2);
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
    const double mu[2] = {t.f.mu_in, t.f.mu_out};
    for (int k = 0; k < 6; ++k) {
        long double qp[6], qm[6];
        for (int j = 0; j < 6; ++j) qp[j] = qm[j] = t.pos[j];
        const long double d = 1e-5L * (k < 3 ? norm3(t.pos) : norm3(t.pos + 3));
        qp[k] += d, qm[k] -= d;
        const double force = static_cast<double>(-(phi(t, qp) - phi(t, qm)) / (2 * d) / mu[k / 3]);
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
