// The conserved post-Newtonian energy: that the relativistic equations of motion
// conserve it, that each method's error in it falls at the method's order on an
// isolated relativistic binary, and that a wrongly integrated relativistic kick shows
// in it although the energy error against E0 (which takes up the kicks' work) hides it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "integrator/energy.h"
#include "integrator/relativistic.h"
#include "run/methods.h"
#include "run/output_sample.h"
#include "run/run_driver.h"
#include "run/settings_fields.h"
#include "run/simulation.h"

namespace orbivex {
namespace {

// Energy of an isolated pair (Newtonian plus post-Newtonian), G = 1, as a function of
// the relative position and velocity, through the same routine the runs use (the
// outer pair is given a far, light body whose share is constant here).
double pair_energy(const double* x, const double* v, double m1, double m2, double c)
{
    const double m[3] = {m1, m2, 0.0};
    double pos[6] = {x[0], x[1], x[2], 1e9, 0.0, 0.0};
    double vel[6] = {v[0], v[1], v[2], 0.0, 0.0, 0.0};
    const double mu = m1 * m2 / (m1 + m2);
    const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    const double newton = mu * (0.5 * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) - (m1 + m2) / r);
    return newton + pn_energy_correction(pos, vel, m, c);
}

// dE/dt along the conservative equations of motion (the part of the acceleration even
// in the velocity; radiation reaction is odd), by central differences.
double energy_rate(const double* x, const double* v, double m1, double m2, double c)
{
    const double M = m1 + m2;
    const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    const double vm[3] = {-v[0], -v[1], -v[2]};
    double a_plus[3], a_minus[3];
    pn_acceleration(x, v, r, x[0] * v[0] + x[1] * v[1] + x[2] * v[2], v[0] * v[0] + v[1] * v[1] + v[2] * v[2],
                    m1, m2, c, a_plus);
    pn_acceleration(x, vm, r, -(x[0] * v[0] + x[1] * v[1] + x[2] * v[2]),
                    v[0] * v[0] + v[1] * v[1] + v[2] * v[2], m1, m2, c, a_minus);
    double a[3];
    for (int j = 0; j < 3; ++j) a[j] = -M * x[j] / (r * r * r) + 0.5 * (a_plus[j] + a_minus[j]);
    double rate = 0.0;
    for (int j = 0; j < 3; ++j) {
        const double hx = 1e-5 * r, hv = 1e-5 * std::sqrt(M / r);
        double xp[3] = {x[0], x[1], x[2]}, xm[3] = {x[0], x[1], x[2]};
        double vp[3] = {v[0], v[1], v[2]}, vn[3] = {v[0], v[1], v[2]};
        xp[j] += hx, xm[j] -= hx, vp[j] += hv, vn[j] -= hv;
        rate += v[j] * (pair_energy(xp, v, m1, m2, c) - pair_energy(xm, v, m1, m2, c)) / (2.0 * hx);
        rate += a[j] * (pair_energy(x, vp, m1, m2, c) - pair_energy(x, vn, m1, m2, c)) / (2.0 * hv);
    }
    return rate;
}

TEST(PostNewtonianEnergy, ConservedByTheEquationsOfMotionUpTo4PN)
{
    // A pair at v/c ~ 0.2 and 0.1: were any coefficient through 3PN inconsistent with
    // the acceleration, dE/dt would fall as c^-6 or slower; consistent, only the
    // neglected 4PN order is left and it falls as c^-8 (a factor 256 for c doubled).
    struct Case {
        double m1, m2, e;
    };
    for (const Case& k : {Case{1.0, 1.0, 0.0}, Case{1.0, 0.25, 0.5}, Case{1.0, 1e-3, 0.8}}) {
        SCOPED_TRACE(k.m2);
        const double M = k.m1 + k.m2;
        // At r = 1 with a speed between circular and escape, velocity tilted off the
        // tangent so that rdot is not zero.
        const double s = std::sqrt(M * (1.0 + k.e));
        const double x[3] = {1.0, 0.0, 0.0};
        const double v[3] = {0.3 * s, 0.95 * s, 0.1 * s};
        const double c = 5.0 * s;
        const double at_c = std::fabs(energy_rate(x, v, k.m1, k.m2, c));
        const double at_2c = std::fabs(energy_rate(x, v, k.m1, k.m2, 2.0 * c));
        const double scale = k.m1 * k.m2 / M * M * s;  // mu (M/r) v / r
        std::printf("m2 %g: |dE/dt| / (mu M v / r^2) at v/c 0.2: %.3e, at 0.1: %.3e, ratio %.1f\n", k.m2,
                    at_c / scale, at_2c / scale, at_c / at_2c);
        EXPECT_GT(at_c / at_2c, 150.0);
        EXPECT_LT(at_c / scale, 1e-3);
    }
}

// An isolated relativistic binary (a far third body of 1e-8 solar masses) at
// v/c ~ 0.013 (0.02 at pericentre), over 20 inner periods. Closer pairs show the
// neglected 4PN order: at v/c ~ 0.04 an oscillation of about 6e-9.
RunSettings relativistic_binary(Method method, int NS)
{
    RunSettings rs;
    rs.M1 = 10.0, rs.M2 = 7.0;
    rs.M3 = 1e-8, rs.ax2 = 1e4, rs.ecc2 = 0.0;
    rs.ax1 = 1e-3, rs.ecc1 = 0.4;
    rs.clight = rs.clight_gr();
    rs.method = method;
    rs.NS = NS, rs.Ist = 1, rs.Tmax = 20;
    return rs;
}

double pn_error(Method method, int NS)
{
    RunDriver driver;
    RunObserver quiet;
    const RunResult r = driver.run(relativistic_binary(method, NS), quiet);
    EXPECT_EQ(r.end, EndReason::Completed);
    return r.pn_energy_error_max;
}

TEST(PostNewtonianEnergy, FallsWithTheStepOnARelativisticBinary)
{
    // The leapfrog's error is second order in the step and first order in the
    // relativistic perturbation eps = v^2/c^2. The splitting methods keep their order
    // with relativity: O(eps h^2n) from their stages and, with the relativistic share of
    // the commutator term in the boundary kicks (none needed by ABA(10,6,4)), no
    // O(eps^2 h^2) term; without it the second halving here would show a factor 4.
    const double l[3] = {pn_error(Method::Leapfrog, 24), pn_error(Method::Leapfrog, 48),
                         pn_error(Method::Leapfrog, 96)};
    std::printf("leapfrog NS 24, 48, 96: largest PN energy error %.3e, %.3e, %.3e\n", l[0], l[1], l[2]);
    EXPECT_NEAR(std::log2(l[0] / l[1]), 2.0, 0.2);
    EXPECT_NEAR(std::log2(l[1] / l[2]), 2.0, 0.2);
    for (const Method m : {Method::Sbab3c, Method::Sbab4c, Method::Aba1064, Method::Whck}) {
        SCOPED_TRACE(method_info(m).name);
        const double e[3] = {pn_error(m, 6), pn_error(m, 12), pn_error(m, 24)};
        std::printf("%s NS 6, 12, 24: largest PN energy error %.3e, %.3e, %.3e\n", method_info(m).name, e[0],
                    e[1], e[2]);
        // At least fourth order (eps^2 h^4) until the measure's own rounding, about 1e-12.
        EXPECT_LT(e[2], 1e-3 * l[0]);
        EXPECT_GT(std::log2(e[0] / e[1]), 3.3);
        EXPECT_TRUE(std::log2(e[1] / e[2]) > 3.3 || e[2] < 2e-12) << e[1] / e[2];
    }
}

TEST(PostNewtonianEnergy, AHalvedKickShowsInItButNotInTheEnergyErrorAgainstE0)
{
    // The leapfrog's merged relativistic kick undone by half after every pass: the run
    // takes half the relativistic force. E0 takes up whatever work the kicks do, so its
    // error stays as small as a correct run's; the post-Newtonian energy does not.
    const auto errors = [](bool halve) {
        Simulation sim(relativistic_binary(Method::Leapfrog, 400));
        TripleState& st = sim.state();
        double worst_pn = 0.0, worst_e0 = 0.0;
        for (int k = 0; k < 400 * 5; ++k) {
            sim.pass();
            if (halve) {
                IntegratorContext scratch = sim.context();
                relativistic_step(st.pos, st.vel, st.E0, st.W_rr, -st.h, st.m, st, scratch);
            }
            if (k % 40 == 39) {
                OutputSample s;
                sim.sample(s);
                worst_pn = std::fmax(worst_pn, std::fabs(s.pn_energy_error));
                worst_e0 = std::fmax(worst_e0, std::fabs(s.energy_error));
            }
        }
        return std::pair{worst_pn, worst_e0};
    };
    const auto [right_pn, right_e0] = errors(false);
    const auto [halved_pn, halved_e0] = errors(true);
    std::printf("PN energy error %.3e (halved kick %.3e); error against E0 %.3e (halved kick %.3e)\n",
                right_pn, halved_pn, right_e0, halved_e0);
    // Half the 1PN energy of a pair at v^2/c^2 ~ 1.7e-3 is of that order.
    EXPECT_GT(halved_pn, 1e-4);
    EXPECT_LT(right_pn, 1e-3 * halved_pn);
    EXPECT_LT(halved_e0, 1e-3 * halved_pn);
}

TEST(PostNewtonianEnergy, ReportedForRelativisticRunsOnly)
{
    RunDriver driver;
    RunObserver quiet;
    RunSettings rs;
    rs.Tmax = 2;
    EXPECT_TRUE(std::isnan(driver.run(rs, quiet).pn_energy_error_max));
    rs.clight = rs.clight_gr();
    const RunResult r = driver.run(rs, quiet);
    EXPECT_TRUE(std::isfinite(r.pn_energy_error_max));
    // The default triple's stars move at v/c ~ 1e-4 (1e-3 at the inner pericentre):
    // the post-Newtonian energy is 1e-6 of the whole at most, its error 1e-8.
    EXPECT_LT(r.pn_energy_error_max, 1e-7);
}

}  // namespace
}  // namespace orbivex
