// Orbital elements to state and back, and the helpers of the mean anomaly.
#include "integrator/kepler_elements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "integrator/vec3.h"
#include "support/triple_setup.h"

namespace orbivex {
namespace {

using std::numbers::pi;
using test_support::norm3;

TEST(Dot3, SumsTheThreeProductsInOrder)
{
    const double a[3] = {1.0, 2.0, 3.0}, b[3] = {4.0, -5.0, 6.0};
    EXPECT_EQ(dot3(a, b), 12.0);
    // (1e16 + 1) - 1e16 in that order gives 0; another order would give 1.
    const double c[3] = {1e16, 1.0, -1e16}, one[3] = {1.0, 1.0, 1.0};
    EXPECT_EQ(dot3(c, one), 0.0);
}

// The default inner orbit, laid in the reference plane so that x = a (cos E - e) and
// y = b sin E: its eccentric anomaly is the root of E - e sin E = M given for it.
TEST(ElementsToState, DefaultInnerOrbitSolvesKeplersEquation)
{
    const double a = 13.0, e = 0.94, mu = 20.0;
    const double E = -1.4575808700857178;
    const double M = -30.0 * pi / 180.0;
    EXPECT_NEAR(E - e * std::sin(E) - M, 0.0, 1e-15);

    double x[3], v[3];
    elements_to_state(x, v, a, e, 0.0, -30.0, 0.0, 0.0, mu);
    const double b = a * std::sqrt(1.0 - e * e);
    EXPECT_NEAR(x[0], a * (std::cos(E) - e), 4e-16 * a);
    EXPECT_NEAR(x[1], b * std::sin(E), 4e-16 * a);
    // Speed from the vis-viva relation at r = a (1 - e cos E).
    const double r = a * (1.0 - e * std::cos(E));
    EXPECT_NEAR(dot3(v, v), mu * (2.0 / r - 1.0 / a), 1e-14 * mu / r);
}

TEST(ElementsToState, CircularOrbitHasRadiusAAndCircularSpeed)
{
    for (double M : {-30.0, 0.0, 77.0, 400.0}) {
        double x[3], v[3];
        elements_to_state(x, v, 2.5, 0.0, 30.0, M, 40.0, 50.0, 7.0);
        EXPECT_NEAR(norm3(x), 2.5, 1e-15 * 2.5) << M;
        EXPECT_NEAR(norm3(v), std::sqrt(7.0 / 2.5), 1e-15) << M;
        EXPECT_NEAR(dot3(x, v), 0.0, 1e-15) << M;
    }
    // In the reference plane with zero angles the position is a (cos M, sin M).
    double x[3], v[3];
    elements_to_state(x, v, 2.0, 0.0, 0.0, 77.0, 0.0, 0.0, 1.0);
    EXPECT_DOUBLE_EQ(x[0], 2.0 * std::cos(77.0 * pi / 180.0));
    EXPECT_DOUBLE_EQ(x[1], 2.0 * std::sin(77.0 * pi / 180.0));
}

TEST(ElementsToState, OrbitInReferencePlaneHasNoZComponents)
{
    double x[3], v[3];
    elements_to_state(x, v, 3.0, 0.6, 0.0, 123.0, 175.0, -1.0, 4.0);
    EXPECT_EQ(x[2], 0.0);
    EXPECT_EQ(v[2], 0.0);
}

TEST(ElementsToState, MeanAnomalyOutsideOneTurnGivesTheSameOrbitPoint)
{
    double x1[3], v1[3], x2[3], v2[3];
    elements_to_state(x1, v1, 5.0, 0.7, 20.0, 400.0, 30.0, 40.0, 3.0);
    elements_to_state(x2, v2, 5.0, 0.7, 20.0, 40.0, 30.0, 40.0, 3.0);
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(x1[j], x2[j], 1e-13 * 5.0);
        EXPECT_NEAR(v1[j], v2[j], 1e-13);
    }
}

struct RoundTrip {
    double a, e, i, M, Ome, peri, mu;
    double M_back, peri_back;  // the mean anomaly in (-180, 180], periapsis in [0, 360)
};

class ElementsRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ElementsRoundTrip, StateToElementsInvertsElementsToState)
{
    const RoundTrip c = GetParam();
    double x[3], v[3], normal[3];
    elements_to_state(x, v, c.a, c.e, c.i, c.M, c.Ome, c.peri, c.mu);
    OrbitElements el;
    EXPECT_EQ(state_to_elements(x, v, c.mu, el, normal), 0);
    EXPECT_NEAR(el.a, c.a, 1e-12 * c.a);
    EXPECT_NEAR(el.e, c.e, 1e-12);
    EXPECT_NEAR(el.i, c.i, 1e-10);
    EXPECT_NEAR(el.node, c.Ome, 1e-9);
    EXPECT_NEAR(el.peri, c.peri_back, 1e-9);
    EXPECT_NEAR(el.anom, c.M_back, 1e-9);
    EXPECT_NEAR(el.alpha, 1.0 / c.a, 1e-12 / c.a);
    EXPECT_NEAR(el.qperi, c.a * (1.0 - c.e), 1e-12 * c.a);
    // Time since periapsis is the mean anomaly over the mean motion.
    const double n = std::sqrt(c.mu / (c.a * c.a * c.a));
    EXPECT_NEAR(el.tperi, c.M_back * pi / 180.0 / n, 1e-10 / n);
    // The normal is r x v / sqrt(mu): length sqrt(a (1 - e^2)).
    EXPECT_NEAR(norm3(normal), std::sqrt(c.a * (1.0 - c.e * c.e)), 1e-12 * std::sqrt(c.a));
}

INSTANTIATE_TEST_SUITE_P(Orbits, ElementsRoundTrip,
                         ::testing::Values(
                             // Default inner and outer orbits of the main window.
                             RoundTrip{13.0, 0.94, 38.0, -30.0, 175.0, -1.0, 20.0, -30.0, 359.0},
                             RoundTrip{100.0, 0.3, 85.0, 0.0, 0.0, 0.0, 23.0, 0.0, 0.0},
                             // Mean anomaly of 200 degrees comes back as -160; near apoapsis on both sides.
                             RoundTrip{1.0, 0.5, 20.0, 200.0, 40.0, 60.0, 1.0, -160.0, 60.0},
                             RoundTrip{2.0, 0.3, 60.0, 179.9, 10.0, 20.0, 3.0, 179.9, 20.0},
                             RoundTrip{2.0, 0.3, 60.0, 180.1, 10.0, 20.0, 3.0, -179.9, 20.0},
                             // Near periapsis (rational branch), retrograde, r > a (arctangent branch).
                             RoundTrip{4.0, 0.2, 150.0, 0.3, 300.0, 200.0, 5.0, 0.3, 200.0},
                             RoundTrip{0.05, 0.5, 30.0, -100.0, 250.0, 90.0, 20.0, -100.0, 90.0},
                             RoundTrip{7.0, 0.999, 10.0, 1.0, 5.0, 270.0, 2.0, 1.0, 270.0}));

TEST(StateToElements, PeriapsisGivesZeroTimeAndAnomaly)
{
    // At periapsis r.v = 0 exactly.
    const double q = 0.5, mu = 2.0;
    for (double speed : {2.5, std::sqrt(2.0 * mu / q), 4.0}) {  // ellipse, parabola, hyperbola
        const double x[3] = {q, 0.0, 0.0};
        const double v[3] = {0.0, speed * std::cos(0.3), speed * std::sin(0.3)};
        double normal[3];
        OrbitElements el;
        state_to_elements(x, v, mu, el, normal);
        EXPECT_EQ(el.tperi, 0.0) << speed;
        EXPECT_EQ(el.anom, 0.0) << speed;
        EXPECT_NEAR(el.i, 0.3 * 180.0 / pi, 1e-12);
    }
}

// A hyperbolic orbit built from its hyperbolic anomaly F: r = a (e cosh F - 1) and the
// mean anomaly e sinh F - F.
TEST(StateToElements, HyperbolicOrbit)
{
    const double a = 2.0, e = 1.5, mu = 3.0;
    const double n = std::sqrt(mu / (a * a * a));
    for (double F : {-2.0, -0.7, -0.05, 0.01, 0.7, 2.0}) {
        const double Fdot = n / (e * std::cosh(F) - 1.0);
        const double b = a * std::sqrt(e * e - 1.0);
        const double x[3] = {a * (e - std::cosh(F)), b * std::sinh(F), 0.0};
        const double v[3] = {-a * std::sinh(F) * Fdot, b * std::cosh(F) * Fdot, 0.0};
        double normal[3];
        OrbitElements el;
        state_to_elements(x, v, mu, el, normal);
        const double Mh = e * std::sinh(F) - F;
        EXPECT_NEAR(el.a, -a, 1e-13 * a) << F;
        EXPECT_NEAR(el.e, e, 1e-13) << F;
        EXPECT_NEAR(el.alpha, -1.0 / a, 1e-13) << F;
        EXPECT_NEAR(el.qperi, a * (e - 1.0), 1e-13) << F;
        EXPECT_NEAR(el.anom, Mh * 180.0 / pi, 1e-11 * std::fmax(1.0, std::fabs(Mh))) << F;
        EXPECT_NEAR(el.tperi, Mh / n, 1e-12 * std::fmax(1.0, std::fabs(Mh / n))) << F;
        EXPECT_EQ(el.i, 0.0) << F;
    }
}

TEST(StateToElements, NearlyCircularOrbitGivesFiniteAnomaly)
{
    // Circular to rounding: the eccentricity vector is rounding noise and z may pass 1.
    for (double M = -175.0; M < 180.0; M += 7.0) {
        double x[3], v[3], normal[3];
        elements_to_state(x, v, 1.7, 0.0, 33.0, M, 120.0, 75.0, 9.0);
        OrbitElements el;
        state_to_elements(x, v, 9.0, el, normal);
        EXPECT_LT(el.e, 1e-14) << M;
        EXPECT_TRUE(std::isfinite(el.anom)) << M;
        EXPECT_TRUE(std::isfinite(el.tperi)) << M;
        EXPECT_NEAR(el.a, 1.7, 1e-14) << M;
    }
}

TEST(AngleZeroTwoPi, FoldsNegativeAnglesIntoOneTurn)
{
    EXPECT_EQ(angle_0_2pi(0.0, 1.0), 0.0);
    EXPECT_DOUBLE_EQ(angle_0_2pi(1.0, 0.0), pi / 2);
    EXPECT_DOUBLE_EQ(angle_0_2pi(-1.0, 0.0), 1.5 * pi);
    EXPECT_DOUBLE_EQ(angle_0_2pi(-1.0, -1.0), 1.25 * pi);
    EXPECT_DOUBLE_EQ(angle_0_2pi(0.0, -1.0), pi);
}

// sqrt(mu) times the time since periapsis of a bound orbit at eccentric anomaly E is
// (E - e sin E) a^(3/2). E = 90 degrees (r = a) is where beta = 1 - r/a changes sign and
// the branch changes.
TEST(TimeSincePeriapsis, BothBranchesGiveKeplersMeanAnomaly)
{
    const double a = 3.0, alpha = 1.0 / a, s = std::sqrt(alpha), a32 = a * std::sqrt(a);
    for (double e : {0.1, 0.5, 0.94}) {
        for (double E_deg : {10.0, 60.0, 89.9, 90.1, 120.0, 179.0, -30.0, -120.0}) {
            const double E = E_deg * pi / 180.0;
            const double eta = std::sqrt(a) * e * std::sin(E);  // r.v / sqrt(mu)
            const double beta = e * std::cos(E);                // 1 - r/a
            const double q = a * (1.0 - e);
            const double expected = (E - e * std::sin(E)) * a32;
            EXPECT_NEAR(time_since_periapsis(alpha, eta, beta, q, e, s), expected, 1e-12 * a32)
                << e << " " << E_deg;
        }
        // At beta = 0 exactly both branches give (pi/2 - e) a^(3/2); the rational side
        // passes z = 1 to the arcsine, whose square-root slope there turns the last bit
        // of z into about 1e-8.
        const double eta = std::sqrt(a) * e;
        const double q = a * (1.0 - e);
        const double expected = (pi / 2 - e) * a32;
        EXPECT_NEAR(time_since_periapsis(alpha, eta, 0.0, q, e, s), expected, 1e-14 * a32);
        EXPECT_NEAR(time_since_periapsis(alpha, eta, 1e-17, q, e, s), expected, 1e-7 * a32);
    }
}

// (arcsin sqrt z - sqrt z) / z^(3/2) and its continuation (sqrt(-z) - arsinh sqrt(-z)) / (-z)^(3/2).
TEST(AsinRatio, MatchesClosedFormsAndSeries)
{
    struct Case {
        double z, expected;
    };
    const Case cases[] = {
        {1.0, pi / 2 - 1.0},
        {0.25, (pi / 6 - 0.5) / 0.125},
        {0.5, (pi / 4 - std::sqrt(0.5)) / (0.5 * std::sqrt(0.5))},
        {-1.0, 1.0 - std::asinh(1.0)},
        {-0.25, (0.5 - std::asinh(0.5)) / 0.125},
        {-40.0, (std::sqrt(40.0) - std::asinh(std::sqrt(40.0))) / (40.0 * std::sqrt(40.0))},
    };
    for (const Case& c : cases) EXPECT_NEAR(asin_ratio(c.z), c.expected, 1e-14 * c.expected) << c.z;

    EXPECT_EQ(asin_ratio(0.0), 1.0 / 6.0);
    // Inside the rational branch: the Maclaurin series, whose z^k coefficient is that of
    // x^(2k+3) in arcsin x, (2k+2)! / (4^(k+1) ((k+1)!)^2 (2k+3)).
    for (double z : {-0.025, -0.01, 0.003, 0.01, 0.025}) {
        long double sum = 0.0L, zk = 1.0L, central = 1.0L;  // central = (2n)!/(4^n (n!)^2)
        for (int k = 0; k < 12; ++k) {
            const int n = k + 1;
            central *= static_cast<long double>(2 * n - 1) / static_cast<long double>(2 * n);
            sum += central / (2 * n + 1) * zk;
            zk *= z;
        }
        // The [2/2] approximant is good to about 2e-12 at |z| = 0.025.
        EXPECT_NEAR(asin_ratio(z), static_cast<double>(sum), 3e-12) << z;
    }
}

TEST(AsinRatio, ContinuousAtBranchPoints)
{
    for (double z0 : {0.025, -0.025}) {
        const double below = asin_ratio(std::nextafter(z0, -1.0));
        const double above = asin_ratio(std::nextafter(z0, 1.0));
        EXPECT_NEAR(below, above, 3e-12) << z0;
    }
}

TEST(AsinRatio, ArgumentJustAboveOneIsClamped)
{
    const double just_above = std::nextafter(1.0, 2.0) + 4e-16;
    EXPECT_DOUBLE_EQ(asin_ratio(just_above), pi / 2 - 1.0);
}

}  // namespace
}  // namespace orbivex
