// Post-Newtonian acceleration and the relativistic velocity kick.
#include "integrator/relativistic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "integrator/energy.h"
#include "integrator/vec3.h"
#include "support/triple_setup.h"

namespace orbivex {
namespace {

using test_support::norm3;
using test_support::set_up_triple;
using test_support::Triple;

// For a test particle (mB = 0, so nu = 0) the harmonic-coordinate equations reduce to
//   A = (4u - v^2)/c^2 + (-9u^2 + 2u rd^2)/c^4 + (16u^3 - u^2 rd^2)/c^6,
//   B = 4 rd/c^2 - 2u rd/c^4 + 4u^2 rd/c^6,
// with no radiation reaction. A small c makes every order visible.
TEST(PnAcceleration, TestParticleLimit)
{
    struct Case {
        double x[3], w[3], m, c;
    };
    const Case cases[] = {
        {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 1.0, 3.0},
        {{0.3, -0.4, 1.2}, {0.5, 0.9, -0.2}, 2.0, 2.5},
        {{-2.0, 1.0, 0.5}, {-0.7, -0.1, 0.4}, 5.0, 4.0},
        {{13.0, 0.0, 2.0}, {0.1, 1.2, 0.0}, 20.0, 10000.0},
    };
    for (const Case& t : cases) {
        const double r = norm3(t.x), rho = dot3(t.x, t.w), W = dot3(t.w, t.w);
        double acc[3];
        EXPECT_EQ(pn_acceleration(t.x, t.w, r, rho, W, t.m, 0.0, t.c, acc), 0);
        const double u = t.m / r, rd = rho / r, c2 = t.c * t.c;
        const double A = (4 * u - W) / c2 + (-9 * u * u + 2 * u * rd * rd) / (c2 * c2) +
                         (16 * u * u * u - u * u * rd * rd) / (c2 * c2 * c2);
        const double B = 4 * rd / c2 - 2 * u * rd / (c2 * c2) + 4 * u * u * rd / (c2 * c2 * c2);
        double size = 0.0;
        double expected[3];
        for (int j = 0; j < 3; ++j) {
            expected[j] = t.m / (r * r) * (t.x[j] / r * A + t.w[j] * B);
            size = std::fmax(size, std::fabs(expected[j]));
        }
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(acc[j], expected[j], 1e-14 * size) << j << " c = " << t.c;
    }
}

// On a circular orbit (rd = 0, v^2 = m/r) the velocity term is radiation reaction; the
// work it does per unit time is the quadrupole loss -(32/5) nu^2 m^5 / (r^5 c^5), to the
// single-precision 8/5 and the 3.5PN part, both below 1e-7 here.
TEST(PnAcceleration, CircularOrbitLosesEnergyAtTheQuadrupoleRate)
{
    const double c = 10000.0;
    for (double mB : {0.8, 0.1, 1.2}) {
        const double mA = 1.2, m = mA + mB, nu = mA * mB / (m * m), r = 100.0;
        const double v = std::sqrt(m / r);
        const double x[3] = {r, 0.0, 0.0}, w[3] = {0.0, v, 0.0};
        double acc[3];
        pn_acceleration(x, w, r, 0.0, v * v, mA, mB, c, acc);
        const double mu = nu * m;  // reduced mass
        const double power = mu * dot3(acc, w);
        const double quadrupole = -32.0 / 5.0 * nu * nu * std::pow(m, 5) / (std::pow(r, 5) * std::pow(c, 5));
        EXPECT_LT(power, 0.0);
        EXPECT_NEAR(power, quadrupole, 1e-7 * std::fabs(quadrupole)) << mB;
    }
}

TEST(RelativisticStep, NewtonianRunChangesNothing)
{
    Triple t = set_up_triple();
    t.f.clight = 0.0;
    double pos[6], vel[6];
    std::memcpy(pos, t.pos, sizeof pos);
    std::memcpy(vel, t.vel, sizeof vel);
    double E0 = t.f.E0, W_rr = 0.0;
    EXPECT_EQ(relativistic_step(pos, vel, E0, W_rr, 2.0 * t.h, t.m, t.f, t.ctx), 0);
    EXPECT_EQ(std::memcmp(pos, t.pos, sizeof pos), 0);
    EXPECT_EQ(std::memcmp(vel, t.vel, sizeof vel), 0);
    EXPECT_EQ(E0, t.f.E0);
}

// A compact inner binary: the kick is visible, and E0 grows by the kinetic energy it adds.
TEST(RelativisticStep, ReferenceEnergyGrowsByTheWorkOfTheKick)
{
    test_support::TripleInput in;
    in.inner = {0.05, 0.6, 20.0, 170.0, 10.0, 30.0};
    in.clight = 10000.0;
    for (double c : {10000.0, 300.0}) {
        in.clight = c;
        Triple t = set_up_triple(in);
        double vel[6];
        std::memcpy(vel, t.vel, sizeof vel);
        double E0 = t.f.E0, W_rr = 0.0;
        relativistic_step(t.pos, vel, E0, W_rr, 2.0 * t.h, t.m, t.f, t.ctx);
        long double gain = 0.0L;
        for (int k = 0; k < 6; ++k) {
            const long double mu = k < 3 ? t.f.mu_in : t.f.mu_out;
            gain +=
                0.5L * mu *
                (static_cast<long double>(vel[k]) * vel[k] - static_cast<long double>(t.vel[k]) * t.vel[k]);
        }
        EXPECT_NE(gain, 0.0L);
        EXPECT_NEAR(E0 - t.f.E0, static_cast<double>(gain),
                    1e-9 * std::fabs(static_cast<double>(gain)) + 4e-16 * std::fabs(E0))
            << c;
    }
}

// The kick is dt a(x, v + kick/2) with dt the physical time of the step (step times the
// time transformation): the implicit midpoint rule. When the correction is below the
// threshold after one pass the kick is dt a(x, v) at the entry velocities exactly; the
// outer pair is the pair (m1 + m2, m3).
TEST(RelativisticStep, KickIsTheImplicitMidpointOverThePhysicalTime)
{
    test_support::TripleInput in;
    in.inner = {0.05, 0.6, 20.0, 170.0, 10.0, 30.0};
    for (double c : {1e6, 10000.0, 100.0}) {
        in.clight = c;
        Triple t = set_up_triple(in);
        const double step = 2.0 * t.h;
        double vel[6];
        std::memcpy(vel, t.vel, sizeof vel);
        double E0 = t.f.E0, W_rr = 0.0;
        relativistic_step(t.pos, vel, E0, W_rr, step, t.m, t.f, t.ctx);
        const double dt = step * time_transform(t.pos, t.f.a1, t.f.a2);

        double kick[6], mid[6];
        for (int k = 0; k < 6; ++k) {
            kick[k] = vel[k] - t.vel[k];
            mid[k] = c > 1e5 ? t.vel[k] : t.vel[k] + 0.5 * kick[k];
        }
        double acc[6];
        const double* r = t.pos;
        const double* R = t.pos + 3;
        pn_acceleration(r, mid, norm3(r), dot3(r, mid), dot3(mid, mid), t.m[0], t.m[1], c, acc);
        pn_acceleration(R, mid + 3, norm3(R), dot3(R, mid + 3), dot3(mid + 3, mid + 3), t.m[0] + t.m[1],
                        t.m[2], c, acc + 3);
        for (int k = 0; k < 6; ++k) {
            const double expected = dt * acc[k];
            const double v_ulp = 4e-16 * norm3(k < 3 ? t.vel : t.vel + 3);
            EXPECT_NEAR(kick[k], expected, 1e-8 * std::fabs(expected) + v_ulp) << k << " c = " << c;
        }
    }
}

}  // namespace
}  // namespace orbivex
