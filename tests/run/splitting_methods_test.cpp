// The higher-order splitting methods and the processed kernel: their coefficients, the
// commutator kick, backward drifts, their order, long-term energy, Kozai extremes against the leapfrog at
// fine steps, and that watching a run or continuing it from a snapshot does not change it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "integrator/energy.h"
#include "integrator/splitting.h"
#include "run/checkpoint.h"
#include "run/methods.h"
#include "run/run_driver.h"
#include "run/settings_fields.h"
#include "run/simulation.h"
#include "support/triple_setup.h"

namespace orbivex {
namespace {

using test_support::compact_triple;

// Largest |dE/E| after every step over the given inner periods, and over the last
// thousand of them.
struct EnergyErrors {
    double largest = 0.0;
    double first_thousand = 0.0;
    double last_thousand = 0.0;
};

EnergyErrors energy_errors(RunSettings rs, Method method, int NS, double periods)
{
    rs.method = method;
    rs.NS = NS;
    rs.Ist = 1;
    Simulation sim(rs);
    const double P = sim.state().period_ref;
    EnergyErrors e;
    while (sim.state().time < periods * P) {
        EXPECT_EQ(sim.advance_to_output_point(), EndReason::None);
        const double err = std::fabs(sim.energy_error());
        e.largest = std::fmax(e.largest, err);
        if (sim.state().time < 1000.0 * P) e.first_thousand = std::fmax(e.first_thousand, err);
        if (sim.state().time > (periods - 1000.0) * P) e.last_thousand = std::fmax(e.last_thousand, err);
    }
    return e;
}

TEST(SplittingSchemes, CoefficientsAreLobattoQuadratureWithTheirCommutator)
{
    // The h^3 eps^2 coefficient of symmetric kick-first splittings, from the
    // Baker-Campbell-Hausdorff series by hand: leapfrog KDK -1/24, SBAB2 1/72, SBAB3
    // (13 - 5 sqrt 5)/288; SBAB4 from a numerical BCH fit with matrices.
    struct Known {
        std::vector<double> x, w;
        double beta;
        double tolerance;
    };
    const double p3 = 0.5 * (1.0 - 1.0 / std::sqrt(5.0));
    const double p4 = 0.5 * (1.0 - std::sqrt(3.0 / 7.0));
    const Known known[] = {
        {{0.0, 1.0}, {0.5, 0.5}, -1.0 / 24.0, 1e-16},
        {{0.0, 0.5, 1.0}, {1.0 / 6.0, 2.0 / 3.0, 1.0 / 6.0}, 1.0 / 72.0, 1e-16},
        {{0.0, p3, 1.0 - p3, 1.0},
         {1.0 / 12.0, 5.0 / 12.0, 5.0 / 12.0, 1.0 / 12.0},
         (13.0 - 5.0 * std::sqrt(5.0)) / 288.0,
         1e-16},
        {{0.0, p4, 0.5, 1.0 - p4, 1.0},
         {0.05, 49.0 / 180.0, 16.0 / 45.0, 49.0 / 180.0, 0.05},
         3.64479361e-3,
         1e-11},
    };
    for (const Known& k : known)
        EXPECT_NEAR(second_order_commutator(k.x.data(), k.w.data(), static_cast<int>(k.x.size())), k.beta,
                    k.tolerance);

    for (int n : {3, 4}) {
        SCOPED_TRACE(n);
        const SplittingScheme& s = sbab_scheme(n);
        ASSERT_EQ(s.stages, n);
        // Kicks at the nodes x_i integrate polynomials up to degree 2n - 1 exactly:
        // the first-order error in the perturbation is O(h^2n).
        for (int degree = 0; degree <= 2 * n - 1; ++degree) {
            double x = 0.0, sum = 0.0;
            for (int i = 0; i <= n; ++i) {
                sum += s.kick[i] * std::pow(x, degree);
                if (i < n) x += s.drift[i];
            }
            EXPECT_NEAR(sum, 1.0 / (degree + 1), 1e-15) << "degree " << degree;
        }
        EXPECT_NEAR(s.commutator * (s.kick[0] + s.kick[n]), -known[n - 1].beta, 1e-11);
    }
}

TEST(SplittingKicks, AccelerationsAreTheGradientsOfTheirPotentials)
{
    // Against central differences of B = gamma W and of G = gamma sum mu |a|^2 at the
    // start of two triples: the analytic Hessian in the commutator kick is checked
    // by nothing but the definitions.
    for (RunSettings rs : {RunSettings{}, compact_triple()}) {
        Simulation sim(rs);
        const TripleState& st = sim.state();
        const auto B = [&](const double* q) {
            // W = (m1 + m2) m3 / |R| - m1 m3 / |r13| - m2 m3 / |r23|, the bodies' separations
            // from the Jacobi vectors: r13 = R + m2/(m1 + m2) r, r23 = R - m1/(m1 + m2) r.
            const double M12 = st.m[0] + st.m[1];
            double W = M12 * st.m[2] / std::sqrt(q[3] * q[3] + q[4] * q[4] + q[5] * q[5]);
            for (const auto& [mass, f] :
                 {std::pair{st.m[0], st.m[1] / M12}, std::pair{st.m[1], -st.m[0] / M12}}) {
                const double d[3] = {q[3] + f * q[0], q[4] + f * q[1], q[5] + f * q[2]};
                W -= mass * st.m[2] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            }
            return time_transform(q, st.a1, st.a2) * W;
        };
        const auto G = [&](const double* q) {
            double a[6];
            kick_acceleration(q, st, a);
            const double S = st.mu_in * (a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) +
                             st.mu_out * (a[3] * a[3] + a[4] * a[4] + a[5] * a[5]);
            return time_transform(q, st.a1, st.a2) * S;
        };
        const auto gradient = [&](const auto& F, const double* q, double* grad) {
            for (int k = 0; k < 6; ++k) {
                double qp[6], qm[6];
                for (int j = 0; j < 6; ++j) qp[j] = qm[j] = q[j];
                const double* block = q + (k < 3 ? 0 : 3);
                const double d =
                    1e-5 * std::sqrt(block[0] * block[0] + block[1] * block[1] + block[2] * block[2]);
                qp[k] += d, qm[k] -= d;
                grad[k] = (F(qp) - F(qm)) / (2.0 * d);
            }
        };
        double a[6], gB[6], gG[6], am[6];
        kick_acceleration(st.pos, st, a);
        gradient(B, st.pos, gB);
        gradient(G, st.pos, gG);
        const double c = 0.37;
        modified_kick_acceleration(st.pos, c, st, am);
        for (int k = 0; k < 6; ++k) {
            const double mu = k < 3 ? st.mu_in : st.mu_out;
            EXPECT_NEAR(a[k], -gB[k] / mu, 1e-7 * std::fabs(gB[k] / mu)) << k;
            const double correction = -c * gG[k] / mu;
            EXPECT_NEAR(am[k] - a[k], correction, 1e-6 * std::fabs(correction)) << k;
        }
    }
}

TEST(SplittingMethods, ObservedOrderOnTheDefaultTriple)
{
    // Largest energy error over 20 inner periods at 32, 64 and 128 steps per period.
    // The leapfrog with its corrector is second order; SBABn with its corrector has
    // the perturbation's first-order error at h^2n (seen in the first halving) and its
    // second-order one at h^4 (the least any halving may show).
    struct Case {
        Method method;
        double first, second;  // the least order each halving must show
    };
    for (const Case& c :
         {Case{Method::Leapfrog, 1.8, 1.8}, Case{Method::Sbab3c, 5.5, 3.7}, Case{Method::Sbab4c, 7.5, 3.7}}) {
        SCOPED_TRACE(method_info(c.method).name);
        const double e32 = energy_errors(RunSettings{}, c.method, 32, 20).largest;
        const double e64 = energy_errors(RunSettings{}, c.method, 64, 20).largest;
        const double e128 = energy_errors(RunSettings{}, c.method, 128, 20).largest;
        std::printf("%s: NS 32 %.3e, 64 %.3e, 128 %.3e: orders %.2f, %.2f\n", method_info(c.method).name, e32,
                    e64, e128, std::log2(e32 / e64), std::log2(e64 / e128));
        EXPECT_GT(std::log2(e32 / e64), c.first);
        EXPECT_GT(std::log2(e64 / e128), c.second);
    }
}

TEST(SplittingMethods, ObservedOrderOnTheCompactTriple)
{
    // The weakly perturbed compact triple (eps ~ 1e-3), where the eps^2 terms decide.
    // ABA(10,6,4) leaves eps^2 h^6; the processed kernel eps^2 h^4 (its kernel alone is
    // second order: the corrector removes every eps h^k term).
    struct Case {
        Method method;
        int NS;
        double order;  // the least order each halving must show
    };
    for (const Case& c : {Case{Method::Aba1064, 6, 5.5}, Case{Method::Whck, 16, 3.7}}) {
        SCOPED_TRACE(method_info(c.method).name);
        const double e1 = energy_errors(compact_triple(), c.method, c.NS, 100).largest;
        const double e2 = energy_errors(compact_triple(), c.method, 2 * c.NS, 100).largest;
        const double e4 = energy_errors(compact_triple(), c.method, 4 * c.NS, 100).largest;
        std::printf("%s: NS %d %.3e, %d %.3e, %d %.3e: orders %.2f, %.2f\n", method_info(c.method).name, c.NS,
                    e1, 2 * c.NS, e2, 4 * c.NS, e4, std::log2(e1 / e2), std::log2(e2 / e4));
        EXPECT_GT(std::log2(e1 / e2), c.order);
        EXPECT_GT(std::log2(e2 / e4), c.order);
    }
}

TEST(SplittingSchemes, Aba1064KicksIntegratePolynomialsToDegreeNine)
{
    // A drift-first splitting has no error of first order in eps up to h^10 exactly when
    // its kicks, placed at the times the drifts reach, are a quadrature rule exact for
    // polynomials of degree 9: sum b_i x_i^k = 1 / (k + 1), k = 0..9.
    const SplittingScheme& s = aba1064_scheme();
    ASSERT_FALSE(s.kick_first);
    ASSERT_EQ(s.stages, 9);
    double x[8], drifts = s.drift[0];
    for (int i = 0; i < 8; ++i) {
        x[i] = drifts;
        drifts += s.drift[i + 1];
    }
    EXPECT_NEAR(drifts, 1.0, 1e-15);
    for (int k = 0; k <= 9; ++k) {
        double sum = 0.0;
        for (int i = 0; i < 8; ++i) sum += s.kick[i] * std::pow(x[i], k);
        EXPECT_NEAR(sum, 1.0 / (k + 1), 2e-15) << "degree " << k;
    }
    // Degree 10 is not integrated: the scheme is of order 10 in eps h, not more.
    double sum10 = 0.0;
    for (int i = 0; i < 8; ++i) sum10 += s.kick[i] * std::pow(x[i], 10);
    EXPECT_GT(std::fabs(sum10 - 1.0 / 11.0), 1e-8);
}

TEST(SplittingKicks, ADriftBackwardsUndoesTheDriftForwards)
{
    // Some drifts of the generalised-order splittings and of the corrector go back in
    // time: the drift is reversible, so forwards then backwards is the identity up to
    // rounding, time included.
    RunSettings rs = compact_triple();
    rs.ecc1 = 0.6;
    rs.method = Method::Aba1064;
    Simulation sim(rs);
    TripleState st = sim.state();
    double pos[6], vel[6];
    for (int k = 0; k < 6; ++k) pos[k] = st.pos[k], vel[k] = st.vel[k];
    double time = st.time;
    CompensatedState low;
    CfunWarningSink sink;
    for (const double tau : {0.3, 2.7, -1.1}) {
        StepPredictor p1, p2;
        drift_compensated(tau, pos, vel, time, low, st.m, st, p1, sink);
        drift_compensated(-tau, pos, vel, time, low, st.m, st, p2, sink);
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(pos[k] + low.pos[k], st.pos[k], 1e-14 * (1.0 + std::fabs(st.pos[k])))
                << tau << " " << k;
            EXPECT_NEAR(vel[k] + low.vel[k], st.vel[k], 1e-14 * (1.0 + std::fabs(st.vel[k])))
                << tau << " " << k;
        }
        EXPECT_NEAR(time + low.time, st.time, 1e-14) << tau;
    }
}

// Inner mean longitude at the end of a run of an isolated relativistic binary (a far
// third body of 1e-8 solar masses), carried to a common time with the final mean
// motion, so that runs whose last output points fall at slightly different times can
// be compared.
struct Phase {
    double longitude, mean_motion, t_years;
};
Phase final_phase(RunSettings rs, Method method, int NS)
{
    rs.method = method;
    rs.NS = NS, rs.Ist = NS;
    Simulation sim(rs);
    while (!sim.time_limit_passed()) sim.advance_to_output_point();
    OutputSample s;
    sim.sample(s);
    const double rad = std::atan(1.0) / 45.0;
    const double n = std::sqrt((rs.M1 + rs.M2 + rs.M3) / (s.a_in * s.a_in * s.a_in)) / YEARS_PER_UNIT;
    return {(s.node_in + s.peri_in + s.anom_in) * rad, n, s.t_years};
}
Phase final_phase(Method method, int NS)
{
    RunSettings rs;
    rs.M3 = 1e-8, rs.ax2 = 1e4, rs.ecc2 = 0.0;
    rs.ax1 = 0.01, rs.ecc1 = 0.3;  // v^2/c^2 ~ 2e-5: the precession is 4e-4 rad per orbit
    rs.clight = rs.clight_gr();
    rs.Tmax = 100;
    return final_phase(rs, method, NS);
}
double phase_error(const Phase& p, const Phase& ref)
{
    const double pi = 4.0 * std::atan(1.0);
    const double d = p.longitude + p.mean_motion * (ref.t_years - p.t_years) - ref.longitude;
    return std::fabs(std::remainder(d, 2.0 * pi));
}

TEST(SplittingMethods, RelativityKeepsTheMethodsOrder)
{
    // An isolated relativistic binary: the Kepler drifts are exact, so all the error is
    // the relativistic perturbation's. Half relativistic kicks around the whole step
    // left it second order in the step and first in v^2/c^2, as the leapfrog's; kicks
    // inside the stages without the commutator's relativistic share left
    // (v^2/c^2)^2 h^2, a factor 4 per halving. Each method must show its own order:
    // at least 4 (eps^2 h^4) for the kick-first schemes and the processed kernel, more
    // for ABA(10,6,4) (eps^2 h^6), to within what two halvings resolve.
    const Phase ref = final_phase(Method::Aba1064, 512);
    const double leapfrog16 = phase_error(final_phase(Method::Leapfrog, 16), ref);
    const double leapfrog32 = phase_error(final_phase(Method::Leapfrog, 32), ref);
    // The measure itself: the leapfrog's error falls as NS^-2.
    EXPECT_NEAR(leapfrog16 / leapfrog32, 4.0, 0.4);
    struct Case {
        Method method;
        int NS;
        double order;  // the least each halving must show
    };
    for (const Case& c : {Case{Method::Sbab3c, 8, 3.5}, Case{Method::Sbab4c, 8, 3.3},
                          Case{Method::Aba1064, 4, 5.0}, Case{Method::Whck, 16, 3.2}}) {
        SCOPED_TRACE(method_info(c.method).name);
        const double e1 = phase_error(final_phase(c.method, c.NS), ref);
        const double e2 = phase_error(final_phase(c.method, 2 * c.NS), ref);
        const double e4 = phase_error(final_phase(c.method, 4 * c.NS), ref);
        std::printf("%s NS %d, %d, %d: phase error %.3e, %.3e, %.3e rad: orders %.2f, %.2f\n",
                    method_info(c.method).name, c.NS, 2 * c.NS, 4 * c.NS, e1, e2, e4, std::log2(e1 / e2),
                    std::log2(e2 / e4));
        EXPECT_GT(std::log2(e1 / e2), c.order);
        EXPECT_GT(std::log2(e2 / e4), c.order);
        EXPECT_LT(e2, 1e-3 * leapfrog16);
    }
}

TEST(SplittingMethods, OnAnEccentricTripleRelativityCostsLittleWithEqualWeights)
{
    // The default triple (e_in = 0.94) over 20 inner periods: the relativistic
    // acceleration is concentrated at the inner pericentre. With equal weights the steps
    // follow that passage and the relativistic phase error at NS 64 is within a few times
    // the Newtonian one (with the default a2 = 15 a1 it is hundreds of times:
    // docs/relativity.md).
    RunSettings newtonian;
    newtonian.a2 = newtonian.a1;
    newtonian.Tmax = 20;
    RunSettings gr = newtonian;
    gr.clight = gr.clight_gr();
    const Phase ref_n = final_phase(newtonian, Method::Aba1064, 512);
    const Phase ref_gr = final_phase(gr, Method::Aba1064, 512);
    for (const Method m : {Method::Sbab4c, Method::Aba1064, Method::Whck}) {
        SCOPED_TRACE(method_info(m).name);
        const int NS = m == Method::Whck ? 128 : 64;
        const double en = phase_error(final_phase(newtonian, m, NS), ref_n);
        const double eg = phase_error(final_phase(gr, m, NS), ref_gr);
        std::printf("%s NS %d: phase error Newtonian %.3e, relativistic %.3e\n", method_info(m).name, NS, en,
                    eg);
        EXPECT_LT(eg, 5.0 * en + 1e-12);
    }
}

TEST(SplittingMethods, EnergyErrorDoesNotDriftOver10000Periods)
{
    // The compact triple over 10^4 inner periods: the last thousand periods show no
    // larger an error than the first thousand (a symplectic method's error stays
    // bounded; a drifting one would grow tenfold).
    for (const MethodInfo& m : methods()) {
        SCOPED_TRACE(m.name);
        const int NS = m.method == Method::Leapfrog ? 100 : 24;
        const EnergyErrors e = energy_errors(compact_triple(), m.method, NS, 10000);
        std::printf("%s NS %d: largest |dE/E| %.3e, first 1000 periods %.3e, last 1000 %.3e\n", m.name, NS,
                    e.largest, e.first_thousand, e.last_thousand);
        EXPECT_LT(e.last_thousand, 1.5 * e.first_thousand);
        EXPECT_LT(e.largest, 1e-9);
    }
}

TEST(SplittingMethods, KozaiExtremesAgreeWithTheLeapfrogAtFineSteps)
{
    // The default triple over 1000 inner periods, an output point every inner period
    // (Ist = NS keeps the output points at the same transformed times for every NS).
    struct Extremes {
        double e_in_min, e_in_max, e_out_min, e_out_max;
    };
    const auto extremes = [](Method method, int NS) {
        RunSettings rs;
        rs.method = method;
        rs.NS = NS;
        rs.Ist = NS;
        rs.Tmax = 1000.0;
        RunDriver driver;
        RunObserver quiet;
        const RunResult r = driver.run(rs, quiet);
        EXPECT_EQ(r.end, EndReason::Completed);
        return Extremes{r.e_in_min, r.e_in_max, r.e_out_min, r.e_out_max};
    };
    const Extremes ref = extremes(Method::Leapfrog, 16000);
    for (const auto& [m, NS] : {std::pair{Method::Sbab3c, 128}, std::pair{Method::Sbab4c, 128},
                                std::pair{Method::Aba1064, 64}, std::pair{Method::Whck, 1024}}) {
        SCOPED_TRACE(method_info(m).name);
        const Extremes e = extremes(m, NS);
        std::printf("%s NS %d: e_in %.9f..%.9f (leapfrog NS 16000: %.9f..%.9f)\n", method_info(m).name, NS,
                    e.e_in_min, e.e_in_max, ref.e_in_min, ref.e_in_max);
        EXPECT_NEAR(e.e_in_min, ref.e_in_min, 1e-6);
        EXPECT_NEAR(e.e_in_max, ref.e_in_max, 1e-6);
        EXPECT_NEAR(e.e_out_min, ref.e_out_min, 1e-6);
        EXPECT_NEAR(e.e_out_max, ref.e_out_max, 1e-6);
    }
}

TEST(SplittingMethods, WatchingOrResumingARunDoesNotChangeIt)
{
    // Output points every step, every 64 steps, or a snapshot through the checkpoint
    // format after 40 steps: the state after 64 steps is the same to the bit.
    for (const Method method : {Method::Sbab3c, Method::Sbab4c, Method::Aba1064, Method::Whck}) {
        SCOPED_TRACE(method_info(method).name);
        RunSettings rs;
        rs.method = method;
        rs.NS = 50;
        rs.Ist = 1;
        Simulation watched(rs);
        OutputSample out;
        for (int k = 0; k < 64; ++k) {
            watched.advance_to_output_point();
            watched.sample(out);
            // An output point's energy error is that of the state it samples.
            ASSERT_EQ(out.energy_error, watched.energy_error()) << k;
        }
        rs.Ist = 64;
        Simulation quiet(rs);
        quiet.advance_to_output_point();

        rs.Ist = 40;
        Simulation first(rs);
        first.advance_to_output_point();
        Checkpoint c;
        c.simulation = first.snapshot();
        Checkpoint back = decode_checkpoint(encode_checkpoint(c));
        back.simulation.settings.Ist = 24;
        Simulation resumed(back.simulation);
        resumed.advance_to_output_point();

        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(watched.state().pos[k], quiet.state().pos[k]) << k;
            EXPECT_EQ(watched.state().vel[k], quiet.state().vel[k]) << k;
            EXPECT_EQ(resumed.state().pos[k], quiet.state().pos[k]) << k;
            EXPECT_EQ(resumed.state().vel[k], quiet.state().vel[k]) << k;
        }
        EXPECT_EQ(watched.state().time, quiet.state().time);
        EXPECT_EQ(resumed.state().time, quiet.state().time);
    }
}

}  // namespace
}  // namespace orbivex
