// Tides and spins of the inner pair checked against closed forms that the integrator
// does not use: Hut's (1981) orbit-averaged rates of the constant-time-lag tide, the
// apsidal motion of the tidal and rotational bulges, Hut's pseudo-synchronous spin, and
// the conservation of total angular momentum.
#include "integrator/tides.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "support/physics_support.h"

namespace orbivex::test_support {
namespace {

constexpr double kPi = std::numbers::pi;

// An inner binary of masses 1 and 0.5 at 0.2 AU with a companion of 1e-9 solar masses
// at 50 AU, which neither perturbs the pair nor hides an error of its angular momentum.
// M1 has a radius of 8 solar radii (R/a = 0.186, so the tides act within a few hundred
// orbits); M2 is a point mass.
struct TidalBinary {
    double e = 0.1;
    double k2 = 0.1, tlag_s = 0.0, rg2 = 0.4;
    double spin_over_n = 1.0;  // initial spin of M1 over the mean motion; 0: no spin
    double q = 0.5;            // M2 / M1
    double obliq = 0.0;
    int NS = 400;
    double periods = 300.0;
    bool gr = false;

    static constexpr double a = 0.2, M1 = 1.0;
    double R1 = 8.0;

    double n() const { return std::sqrt(M1 * (1.0 + q) / (a * a * a)); }

    RunSettings settings() const
    {
        Triple t;
        t.M1 = num(M1);
        t.M2 = num(q * M1);
        t.M3 = "1e-9";
        t.ax1 = num(a);
        t.ecc1 = num(e);
        t.inc1 = "30";
        t.Ome1 = "40";
        t.peri1 = "10";
        t.anom1 = "0";
        t.ax2 = "50";
        t.ecc2 = "0";
        t.inc2 = "30";
        t.Ome2 = "40";
        t.NS = std::to_string(NS);
        // Sixteen output points per inner period: the slopes average the osculating
        // elements' oscillation over the orbit, whatever phase the points drift to.
        t.Ist = std::to_string(NS / 16);
        t.Tmax = num(periods);
        t.gr = gr;
        RunSettings rs = t.settings();
        rs.radius1 = R1;
        rs.k2_1 = k2;
        rs.tlag1 = tlag_s;
        rs.rg2_1 = rg2;
        // A spin period of 1e12 days is no spin at all for these tests.
        rs.spin1 = spin_over_n > 0.0 ? 2.0 * kPi / (spin_over_n * n() * GAUSS_K) : 1e12;
        rs.obliq1 = obliq;
        return rs;
    }
};

struct Series {
    std::vector<double> t, a, e, peri, spin, obliq;
    RunResult result;
};

Series run_binary(const RunSettings& rs)
{
    Simulation sim(rs);
    SampleRecorder rec;
    RunControl go_on;
    Series s;
    s.result = run_simulation(sim, rec, go_on);
    for (const OutputSample& p : rec.samples) {
        s.t.push_back(p.t_years / YEARS_PER_UNIT);
        s.a.push_back(p.a_in);
        s.e.push_back(p.e_in);
        s.peri.push_back(p.peri_in);
        s.spin.push_back(p.p_spin[0] > 0.0 ? 2.0 * kPi / (p.p_spin[0] * GAUSS_K) : 0.0);
        s.obliq.push_back(p.obliq[0]);
    }
    return s;
}

double mean(const std::vector<double>& v)
{
    double s = 0.0;
    for (const double x : v) s += x;
    return s / static_cast<double>(v.size());
}

// Hut (1981), eqs. (9), (10), (11): the orbit-averaged rates of the constant-time-lag
// tide raised on a body of mass M, radius R, apsidal constant k and spin W by a mass
// m = q M, with T = R^3 / (G M tlag).
struct HutRates {
    double da, de, dW;
};
HutRates hut_rates(double M, double q, double R, double k, double tlag, double rg2, double a, double e,
                   double W)
{
    double f[6];
    const double e2 = e * e, s = 1.0 - e2;
    hut_functions(e2, f);
    const double n = std::sqrt(M * (1.0 + q) / (a * a * a));
    const double k_T = k * M * tlag / (R * R * R);
    const double Ra = R / a;
    const double Ra6 = std::pow(Ra, 6), Ra8 = std::pow(Ra, 8);
    const double w = W / n;
    HutRates r;
    r.da = -6.0 * k_T * q * (1.0 + q) * Ra8 * a / std::pow(s, 7.5) * (f[1] - std::pow(s, 1.5) * f[2] * w);
    r.de = -27.0 * k_T * q * (1.0 + q) * Ra8 * e / std::pow(s, 6.5) *
           (f[3] - 11.0 / 18.0 * std::pow(s, 1.5) * f[4] * w);
    r.dW = 3.0 * k_T * q * q / rg2 * Ra6 * n / std::pow(s, 6.0) * (f[2] - std::pow(s, 1.5) * f[5] * w);
    return r;
}

// Measured rates (least-squares slopes over the run) against Hut's at the run's mean
// elements, each within 1 %: below and above synchronism at a low and a high
// eccentricity. A lag of a hundredth of an orbit makes the orbit change by some 1e-3
// over the run; the spin carries most of the angular momentum (rg2 = 0.4) so that its
// rate stays nearly constant.
TEST(Tides, OrbitAveragedRatesAreHuts)
{
    struct Case {
        double e, spin_over_n, periods;
    };
    const Case cases[] = {{0.1, 0.5, 1000}, {0.1, 3.0, 1000}, {0.6, 0.5, 300}, {0.6, 3.0, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE("e = " + num(c.e) + ", spin / n = " + num(c.spin_over_n));
        TidalBinary b;
        b.e = c.e;
        b.spin_over_n = c.spin_over_n;
        b.periods = c.periods;
        b.R1 = 5.0;
        // tlag = 0.01 / n, in seconds.
        b.tlag_s = 0.003 / b.n() / GAUSS_K * SECONDS_PER_DAY;
        const Series s = run_binary(b.settings());
        ASSERT_EQ(s.result.end, EndReason::Completed);
        const HutRates hut = hut_rates(TidalBinary::M1, b.q, b.R1 * AU_PER_SOLAR_RADIUS, b.k2, 0.003 / b.n(),
                                       b.rg2, mean(s.a), mean(s.e), mean(s.spin));
        const double da = slope(s.t, s.a), de = slope(s.t, s.e), dW = slope(s.t, s.spin);
        report("tides.hut_da_rel_error.e" + num(c.e) + ".w" + num(c.spin_over_n), da / hut.da - 1.0);
        EXPECT_NEAR(da / hut.da, 1.0, 0.01) << "da/dt " << da << " Hut " << hut.da;
        EXPECT_NEAR(de / hut.de, 1.0, 0.01) << "de/dt " << de << " Hut " << hut.de;
        EXPECT_NEAR(dW / hut.dW, 1.0, 0.01) << "dW/dt " << dW << " Hut " << hut.dW;
    }
}

// The conservative bulges turn the periapsis at the closed-form rates: the tidal bulge
// of M raised by m, (15/2) k2 n (m/M) (R/a)^5 (1 + 3e^2/2 + e^4/8) / (1 - e^2)^5, and the
// rotational bulge of a spin W along the orbit normal, (k2/2) n (R/a)^5 (W/n)^2
// (1 + m/M) / (1 - e^2)^2. A spinless body shows the first alone; with a light
// companion and a fast spin the second makes nearly all of it.
TEST(Tides, ApsidalMotionOfTheBulgesIsTheClosedForm)
{
    struct Case {
        double q, spin_over_n;
    };
    const Case cases[] = {{0.5, 0.0}, {0.01, 3.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("q = " + num(c.q) + ", spin / n = " + num(c.spin_over_n));
        TidalBinary b;
        b.e = 0.3;
        b.q = c.q;
        b.spin_over_n = c.spin_over_n;
        b.periods = 400;
        const Series s = run_binary(b.settings());
        ASSERT_EQ(s.result.end, EndReason::Completed);
        const double e = mean(s.e), a = mean(s.a), e2 = e * e;
        const double n = std::sqrt(TidalBinary::M1 * (1.0 + b.q) / (a * a * a));
        const double R5 = std::pow(b.R1 * AU_PER_SOLAR_RADIUS / a, 5);
        const double tidal =
            7.5 * b.k2 * n * b.q * R5 * (1.0 + 1.5 * e2 + e2 * e2 / 8.0) / std::pow(1.0 - e2, 5);
        const double w = c.spin_over_n * b.n() / n;
        const double rotation = 0.5 * b.k2 * n * R5 * w * w * (1.0 + b.q) / std::pow(1.0 - e2, 2);
        const double measured = slope(s.t, unwrap_degrees(s.peri)) * kPi / 180.0;
        report("tides.apsidal_rel_error.q" + num(c.q), measured / (tidal + rotation) - 1.0);
        EXPECT_NEAR(measured / (tidal + rotation), 1.0, 0.005);
    }
}

// A spin that relaxes settles at Hut's pseudo-synchronous rate
// f2 / ((1 - e^2)^(3/2) f5) n within 0.1 %, and its obliquity damps away. A light spin
// (rg2 = 0.002) of a small body (R/a = 0.093) syncs in some 400 orbits, while the
// eccentricity changes by only 1e-7 of itself per orbit.
TEST(Tides, SpinPseudoSynchronisesAndAligns)
{
    TidalBinary b;
    b.e = 0.3;
    b.R1 = 4.0;
    b.rg2 = 0.002;
    b.NS = 192;
    b.periods = 3300;
    b.obliq = 30.0;
    b.spin_over_n = 1.1 * pseudo_synchronous_ratio(b.e);
    b.tlag_s = 0.01 / b.n() / GAUSS_K * SECONDS_PER_DAY;
    const Series s = run_binary(b.settings());
    ASSERT_EQ(s.result.end, EndReason::Completed);
    const double e = s.e.back(), a = s.a.back();
    const double n = std::sqrt(TidalBinary::M1 * (1.0 + b.q) / (a * a * a));
    // The spin's time average over the last ten orbits (it varies within an orbit).
    const std::size_t last = s.t.size() - 10 * 16 - 1;
    double integral = 0.0;
    for (std::size_t k = last; k + 1 < s.t.size(); ++k)
        integral += 0.5 * (s.spin[k] + s.spin[k + 1]) * (s.t[k + 1] - s.t[k]);
    const double spin = integral / (s.t.back() - s.t[last]);
    report("tides.pseudo_sync_rel_error", spin / n / pseudo_synchronous_ratio(e) - 1.0);
    EXPECT_NEAR(spin / n / pseudo_synchronous_ratio(e), 1.0, 0.001);
    EXPECT_LT(s.obliq.back(), 0.03 * b.obliq);
    EXPECT_GT(s.obliq[s.obliq.size() / 20], 0.3 * b.obliq) << "damps gradually";
}

// Orbits plus spins keep their angular momentum to rounding with dissipation on, both
// bodies deformed and the spin misaligned (1e4 inner periods); with the lag off the
// energy of orbits, bulges and spins stays bounded and converges at second order (a
// spin taken one step behind the orbit would leave a first-order error).
TEST(Tides, TotalAngularMomentumIsConservedAndEnergyConverges)
{
    const auto both_deformed = [](int NS, double periods, double tlag_s, const std::string& method) {
        TidalBinary b;
        b.e = 0.4;
        b.NS = NS;
        b.periods = periods;
        b.tlag_s = tlag_s;
        b.obliq = 40.0;
        b.spin_over_n = 1.5;
        RunSettings rs = b.settings();
        rs.radius2 = 4.0;
        rs.k2_2 = 0.2;
        rs.rg2_2 = 0.1;
        rs.tlag2 = tlag_s;
        rs.spin2 = 0.0;  // pseudo-synchronous
        rs.obliq2 = 20.0;
        read_setting(rs, *schema_entry("method"), method);
        return run_binary(rs);
    };
    const double tlag_s = 0.001 / TidalBinary{}.n() / GAUSS_K * SECONDS_PER_DAY;
    for (const char* method : {"leapfrog", "sbab3c"}) {
        SCOPED_TRACE(method);
        const Series s = both_deformed(50, 1e4, tlag_s, method);
        ASSERT_EQ(s.result.end, EndReason::Completed);
        EXPECT_LT(s.obliq.back(), 0.9 * s.obliq.front()) << "the tide acts";
        report(std::string("tides.angmom_error_max.") + method, s.result.angmom_error_max);
        EXPECT_LE(s.result.angmom_error_max, 1e-12);
        report(std::string("tides.energy_error_max.") + method, s.result.energy_error_max);
    }
    const double coarse = both_deformed(100, 200, 0.0, "leapfrog").result.energy_error_max;
    const double fine = both_deformed(200, 200, 0.0, "leapfrog").result.energy_error_max;
    report("tides.energy_error_ratio", coarse / fine);
    EXPECT_LT(coarse, 1e-6);
    EXPECT_GT(coarse / fine, 3.0);
}

}  // namespace
}  // namespace orbivex::test_support
