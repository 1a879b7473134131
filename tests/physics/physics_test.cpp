// Whole runs checked against physics that no line of the integrator assumes: Kepler's
// laws, energy conservation and its convergence order, the relativistic periapsis
// advance, gravitational-wave decay and Kozai-Lidov cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "support/physics_support.h"

namespace orbivex::test_support {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A binary of masses 12 and 8 with a companion of 1e-8 solar masses at 1e4 AU: a Kepler
// problem to far better than 1e-9.
Triple isolated_binary(const std::string& ax1, const std::string& ecc1)
{
    Triple t;
    t.M3 = "1e-8";
    t.ax1 = ax1;
    t.ecc1 = ecc1;
    t.ax2 = "10000";
    t.ecc2 = "0";
    return t;
}

TEST(TwoBodyLimit, ElementsStayFixedAndThePeriodIsKeplers)
{
    Triple t = isolated_binary("13", "0.94");
    t.Ist = "1000";
    t.Tmax = "1000";
    SampleRecorder rec;
    const RunOutcome run = run_triple(t, rec);
    ASSERT_GE(rec.samples.size(), 1000u);

    const double M12 = 20.0;
    EXPECT_NEAR(run.state.period_ref, 2.0 * kPi * std::sqrt(13.0 * 13.0 * 13.0 / M12),
                1e-9 * run.state.period_ref);

    const OutputSample& first = rec.samples.front();
    EXPECT_NEAR(first.a_in, 13.0, 13.0 * 1e-9);
    EXPECT_NEAR(first.e_in, 0.94, 1e-9);
    EXPECT_NEAR(first.i_in, 38.0, 1e-9);
    EXPECT_NEAR(first.node_in, 175.0, 1e-9);
    EXPECT_NEAR(first.peri_in, 359.0, 1e-9);
    for (const OutputSample& s : rec.samples) {
        ASSERT_NEAR(s.a_in, first.a_in, 1e-9 * first.a_in) << "at " << s.t_periods << " periods";
        ASSERT_NEAR(s.e_in, first.e_in, 1e-9) << "at " << s.t_periods << " periods";
        ASSERT_NEAR(s.i_in, first.i_in, 1e-9) << "at " << s.t_periods << " periods";
        ASSERT_NEAR(s.node_in, first.node_in, 1e-9) << "at " << s.t_periods << " periods";
        ASSERT_NEAR(s.peri_in, first.peri_in, 1e-9) << "at " << s.t_periods << " periods";
    }
}

double largest_energy_error(const std::string& ns, const std::string& tmax, const std::string& ist,
                            std::vector<OutputSample>* samples = nullptr)
{
    Triple t;
    t.NS = ns;
    t.Tmax = tmax;
    t.Ist = ist;
    SampleRecorder rec;
    const RunOutcome run = run_triple(t, rec);
    double worst = 0.0;
    for (const auto& s : rec.samples) worst = std::max(worst, std::fabs(s.energy_error));
    if (samples) *samples = rec.samples;
    return worst;
}

TEST(Energy, DefaultTripleErrorStaysBoundedOverTenThousandPeriods)
{
    std::vector<OutputSample> samples;
    const double worst = largest_energy_error("1000", "10000", "10000", &samples);
    ASSERT_GT(samples.size(), 1000u);
    const std::size_t tenth = samples.size() / 10;
    double first = 0.0, last = 0.0;
    int sign_changes = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const double e = std::fabs(samples[k].energy_error);
        if (k < tenth) first = std::max(first, e);
        if (k >= samples.size() - tenth) last = std::max(last, e);
        if (k > 0 && (samples[k].energy_error > 0) != (samples[k - 1].energy_error > 0)) ++sign_changes;
    }
    EXPECT_LT(worst, 1e-8);
    // Bounded and oscillating, not drifting: the last tenth is no worse than a small
    // multiple of the first, and the error changes sign many times.
    EXPECT_LT(last, 3.0 * first) << "first tenth " << first << ", last tenth " << last;
    EXPECT_GT(sign_changes, 10);
}

TEST(Energy, ErrorConvergesQuadraticallyWithTheStep)
{
    const double e500 = largest_energy_error("500", "100", "1");
    const double e1000 = largest_energy_error("1000", "100", "2");
    const double e2000 = largest_energy_error("2000", "100", "4");
    // A second-order method: halving the step divides the largest error by four. The
    // largest error over a run is itself a sampled quantity, so the observed order
    // scatters by about a per cent around 2.
    const double order_a = std::log2(e500 / e1000);
    const double order_b = std::log2(e1000 / e2000);
    EXPECT_GE(order_a, 1.95) << e500 << " " << e1000;
    EXPECT_GE(order_b, 1.95) << e1000 << " " << e2000;
}

// Periapsis advance per orbit, degrees, from a least-squares fit of the argument of
// periapsis against inner periods.
double measured_advance_deg(const Triple& t)
{
    SampleRecorder rec;
    const RunOutcome run = run_triple(t, rec);
    std::vector<double> x, w;
    for (const auto& s : rec.samples) {
        x.push_back(s.t_periods);
        w.push_back(s.peri_in);
    }
    return slope(x, unwrap_degrees(w));
}

TEST(PostNewtonian, PeriapsisAdvancesAtTheFirstOrderRate)
{
    const double c = 10000.0;
    for (const double e : {0.1, 0.9}) {
        const double a = 0.01;
        Triple t = isolated_binary(num(a), num(e));
        t.inc1 = "30";
        t.NS = "1000";
        t.Ist = "50";
        t.Tmax = "200";
        t.gr = true;
        const double predicted = 6.0 * kPi * 20.0 / (c * c * a * (1.0 - e * e)) * 180.0 / kPi;
        const double measured = measured_advance_deg(t);
        report(e < 0.5 ? "precession_e01_measured_deg_per_orbit" : "precession_e09_measured_deg_per_orbit",
               measured);
        report(e < 0.5 ? "precession_e01_predicted_deg_per_orbit" : "precession_e09_predicted_deg_per_orbit",
               predicted);
        EXPECT_NEAR(measured / predicted, 1.0, 0.01)
            << "e = " << e << ": measured " << measured << " deg/orbit, predicted " << predicted;
    }
}

TEST(PostNewtonian, RadiationReactionShrinksTheOrbitAtTheQuadrupoleRate)
{
    // c = 100 makes the decay measurable within a thousand orbits.
    const double c = 100.0, m1 = 12.0, m2 = 8.0, a0 = 1.0;
    Triple t = isolated_binary(num(a0), "0");
    t.M1 = num(m1);
    t.M2 = num(m2);
    t.NS = "400";
    t.Ist = "20";
    t.Tmax = "1000";
    t.clight = c;
    SampleRecorder rec;
    run_triple(t, rec);
    ASSERT_GT(rec.samples.size(), 1000u);

    std::vector<double> time, a;
    double e_mean = 0.0;
    for (const auto& s : rec.samples) {
        time.push_back(s.t_years * 2.0 * kPi);  // internal time units
        a.push_back(s.a_in);
        e_mean += s.e_in;
    }
    e_mean /= static_cast<double>(rec.samples.size());
    const double a_mean = std::accumulate(a.begin(), a.end(), 0.0) / static_cast<double>(a.size());
    const double e2 = e_mean * e_mean;
    const double f = (1.0 + 73.0 / 24.0 * e2 + 37.0 / 96.0 * e2 * e2) / std::pow(1.0 - e2, 3.5);
    const double predicted =
        -64.0 / 5.0 * m1 * m2 * (m1 + m2) * f / (std::pow(c, 5) * a_mean * a_mean * a_mean);
    const double measured = slope(time, a);
    report("decay_measured_au_per_unit", measured);
    report("decay_predicted_au_per_unit", predicted);
    EXPECT_NEAR(measured / predicted, 1.0, 0.05) << "measured " << measured << ", predicted " << predicted;
}

// Orbit-averaged quadrupole secular equations of the inner orbit in the field of a
// distant circular outer orbit with normal n, in the vectors j = sqrt(1 - e^2) L/|L| and e,
// time in units of the Kozai time t_K.
struct Secular {
    std::array<double, 3> j, e;
};

std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Secular secular_rate(const Secular& s, const std::array<double, 3>& n)
{
    const double jn = dot(s.j, n), en = dot(s.e, n);
    const auto jxn = cross(s.j, n), exn = cross(s.e, n), jxe = cross(s.j, s.e);
    Secular d;
    for (int k = 0; k < 3; ++k) {
        d.j[k] = 0.75 * (jn * jxn[k] - 5.0 * en * exn[k]);
        d.e[k] = 0.75 * (jn * exn[k] + 2.0 * jxe[k] - 5.0 * en * jxn[k]);
    }
    return d;
}

// Time (in t_K) of the first maximum of |e|, by fourth-order Runge-Kutta.
double secular_first_maximum(Secular s, const std::array<double, 3>& n, double& e_max)
{
    const double dtau = 1e-4;
    double tau = 0.0;
    double prev = std::sqrt(dot(s.e, s.e));
    bool rising = false;
    for (int step = 0; step < 2000000; ++step) {
        auto add = [](const Secular& a, const Secular& b, double f) {
            Secular r;
            for (int k = 0; k < 3; ++k) r.j[k] = a.j[k] + f * b.j[k], r.e[k] = a.e[k] + f * b.e[k];
            return r;
        };
        const Secular k1 = secular_rate(s, n);
        const Secular k2 = secular_rate(add(s, k1, dtau / 2), n);
        const Secular k3 = secular_rate(add(s, k2, dtau / 2), n);
        const Secular k4 = secular_rate(add(s, k3, dtau), n);
        for (int k = 0; k < 3; ++k) {
            s.j[k] += dtau / 6 * (k1.j[k] + 2 * k2.j[k] + 2 * k3.j[k] + k4.j[k]);
            s.e[k] += dtau / 6 * (k1.e[k] + 2 * k2.e[k] + 2 * k3.e[k] + k4.e[k]);
        }
        tau += dtau;
        const double e = std::sqrt(dot(s.e, s.e));
        if (e > prev) rising = true;
        if (rising && e < prev && e > 0.3) {
            e_max = prev;
            return tau - dtau;
        }
        prev = e;
    }
    return -1.0;
}

TEST(KozaiLidov, FirstEccentricityMaximumMatchesTheQuadrupoleTheory)
{
    const double m1 = 1.0, m2 = 1.0, m3 = 10.0, a_in = 1.0, a_out = 50.0, i0 = 65.0;
    Triple t;
    t.M1 = num(m1);
    t.M2 = num(m2);
    t.M3 = num(m3);
    t.ax1 = num(a_in);
    t.ecc1 = "0.01";
    t.inc1 = num(i0);
    t.Ome1 = "0";
    t.peri1 = "45";
    t.anom1 = "0";
    t.ax2 = num(a_out);
    t.ecc2 = "0";
    t.inc2 = "0";
    t.NS = "200";
    t.Ist = "100";
    t.Tmax = "17000";
    SampleRecorder rec;
    const RunOutcome run = run_triple(t, rec);

    // The first cycle: from the start until e has risen above 0.5 and fallen below it again.
    double e_max = 0.0, t_max = 0.0;
    bool risen = false;
    for (const auto& s : rec.samples) {
        if (s.e_in > e_max) e_max = s.e_in, t_max = s.t_years * 2.0 * kPi;
        if (s.e_in > 0.5) risen = true;
        if (risen && s.e_in < 0.5) break;
    }
    ASSERT_TRUE(risen) << "no Kozai cycle within the run";
    const double cos_i = std::cos(i0 * kPi / 180.0);
    EXPECT_NEAR(e_max, std::sqrt(1.0 - 5.0 / 3.0 * cos_i * cos_i), 0.02 * e_max);
    report("kozai_emax_measured", e_max);
    report("kozai_emax_predicted", std::sqrt(1.0 - 5.0 / 3.0 * cos_i * cos_i));

    // The secular equations from the initial vectors of the run.
    const TripleState& st = run.state;
    const double M12 = m1 + m2;
    const double* r = st.pos0;
    const double* v = st.vel0;
    const std::array<double, 3> rv{r[0], r[1], r[2]}, vv{v[0], v[1], v[2]};
    const auto h = cross(rv, vv);
    const double rl = std::sqrt(dot(rv, rv));
    const auto vxh = cross(vv, h);
    Secular s;
    for (int k = 0; k < 3; ++k) {
        s.e[k] = vxh[k] / M12 - rv[k] / rl;
        s.j[k] = h[k] / std::sqrt(M12 * a_in);
    }
    const std::array<double, 3> Rv{st.pos0[3], st.pos0[4], st.pos0[5]},
        Vv{st.vel0[3], st.vel0[4], st.vel0[5]};
    auto n = cross(Rv, Vv);
    const double nl = std::sqrt(dot(n, n));
    for (double& x : n) x /= nl;
    double e_max_secular = 0.0;
    const double tau_max = secular_first_maximum(s, n, e_max_secular);
    ASSERT_GT(tau_max, 0.0);
    const double t_kozai = (M12 / m3) * std::pow(a_out / a_in, 3) / std::sqrt(M12 / (a_in * a_in * a_in));
    report("kozai_tmax_measured_units", t_max);
    report("kozai_tmax_secular_units", tau_max * t_kozai);
    EXPECT_NEAR(t_max / (tau_max * t_kozai), 1.0, 0.10)
        << "run: " << t_max << ", secular: " << tau_max * t_kozai << " time units";
    EXPECT_NEAR(e_max_secular, e_max, 0.02);
}

TEST(DefaultTriple, MutualInclinationAtTheFirstOutputPoint)
{
    SampleRecorder rec;
    Triple t;
    t.Tmax = "0";
    run_triple(t, rec);
    ASSERT_EQ(rec.samples.size(), 1u);
    EXPECT_EQ(std::round(rec.samples[0].i_mutual * 100.0) / 100.0, 122.84);
}

}  // namespace
}  // namespace orbivex::test_support
