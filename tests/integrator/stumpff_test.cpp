// Stumpff c-functions and the g-functions of the universal variable.
#include "integrator/stumpff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orbivex {
namespace {

// c0..c5 of z in extended precision: the power series for |z| < 1, otherwise the
// trigonometric or hyperbolic closed forms of c0, c1 and c(k+2) = (1/k! - ck) / z.
std::vector<long double> reference_c(long double z)
{
    std::vector<long double> c(6);
    if (std::fabs(z) < 1.0L) {
        for (int k = 0; k < 6; ++k) {
            long double term = 1.0L, sum = 0.0L;
            for (int n = 1; n <= k; ++n) term /= n;  // 1/k!
            for (int j = 0; j < 40; ++j) {
                sum += term;
                term *= -z / ((k + 2 * j + 1) * (k + 2 * j + 2));
            }
            c[static_cast<std::size_t>(k)] = sum;
        }
        return c;
    }
    const long double s = std::sqrt(std::fabs(z));
    c[0] = z > 0 ? std::cos(s) : std::cosh(s);
    c[1] = z > 0 ? std::sin(s) / s : std::sinh(s) / s;
    long double fact = 1.0L;
    for (int k = 0; k < 4; ++k) {
        if (k > 0) fact *= k;
        c[static_cast<std::size_t>(k + 2)] = (1.0L / fact - c[static_cast<std::size_t>(k)]) / z;
    }
    return c;
}

struct CfunCase {
    double z;
    double rel_tol;
};

class CfunClosedForms : public ::testing::TestWithParam<CfunCase> {};

TEST_P(CfunClosedForms, AgreeWithSeriesAndClosedForms)
{
    const CfunCase t = GetParam();
    double c[5];
    EXPECT_EQ(cfun(t.z, c), 0);
    const std::vector<long double> ref = reference_c(t.z);
    for (int k = 1; k <= 5; ++k) {
        const double expected = static_cast<double>(ref[static_cast<std::size_t>(k)]);
        EXPECT_NEAR(c[k - 1], expected, t.rel_tol * std::fabs(expected)) << "c" << k << " at z = " << t.z;
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, CfunClosedForms,
                         ::testing::Values(CfunCase{30.0, 1e-14}, CfunCase{-30.0, 1e-14},
                                           CfunCase{0.1, 2e-15}, CfunCase{-0.1, 2e-15},
                                           CfunCase{0.1000001, 2e-15}, CfunCase{1.0, 2e-15},
                                           CfunCase{-1.0, 2e-15}, CfunCase{-100.0, 1e-14},
                                           CfunCase{1e-20, 1e-16}, CfunCase{-7.5, 1e-14}));

TEST(Cfun, ZeroArgumentGivesTheReciprocalFactorials)
{
    double c[5];
    cfun(0.0, c);
    EXPECT_EQ(c[0], 1.0);
    EXPECT_EQ(c[1], 0.5);
    EXPECT_EQ(c[2], 1.0 / 6.0);
    EXPECT_EQ(c[3], 1.0 / 24.0);
    EXPECT_EQ(c[4], 1.0 / 120.0);
}

struct WarningLog {
    std::vector<double> z;
    static void record(double z, void* context) { static_cast<WarningLog*>(context)->z.push_back(z); }
};

// Ten quarterings reach the threshold 0.1 (held in single precision, 0.10000000149011612)
// for |z| < 0.10000000149011612 * 4^10 = 104857.6015625; beyond it the warning is raised
// once per evaluation and the values come from eleven quarterings.
TEST(Cfun, WarnsOnceForArgumentsBeyondTenQuarterings)
{
    WarningLog log;
    CfunWarningSink sink{0, &WarningLog::record, &log};
    double c[5];
    for (double z : {104857.5, 104857.6, -104857.6, 104857.60156249999}) cfun(z, c, sink);
    EXPECT_TRUE(log.z.empty());
    for (double z : {104857.6015625, -104857.6015625, 2e5}) cfun(z, c, sink);
    ASSERT_EQ(log.z.size(), 3u);
    EXPECT_EQ(log.z[0], 104857.6015625);
    EXPECT_EQ(log.z[1], -104857.6015625);
    EXPECT_EQ(log.z[2], 2e5);
    EXPECT_EQ(sink.count, 3u);

    // The computation goes on: c1 = sin(sqrt z)/sqrt z is still close, with or without
    // a sink.
    double unsunk[5];
    cfun(2e5, unsunk);
    const double s = std::sqrt(2e5);
    EXPECT_NEAR(unsunk[0], std::sin(s) / s, 1e-9);
    // A sink without a handler only counts; the g-functions report through it too.
    CfunWarningSink counter;
    cfun(2e5, c, counter);
    double G[6];
    evaluate_g_functions(2e5, 1.0, G, counter);
    evaluate_g_functions(2e5, 1.0, G);
    EXPECT_EQ(counter.count, 2u);
    EXPECT_EQ(log.z.size(), 3u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(c[k], unsunk[k]);
}

// With many quarterings c4 and c5 carry the rounding of the doublings, and c3..c1 come
// from ck = 1/k! - z c(k+2), which multiplies that rounding by |z| at every level.
TEST(Cfun, LargeReducedArgumentsStayAccurate)
{
    for (double z : {104857.5, -104857.5, 5000.0, -5000.0}) {
        double c[5];
        cfun(z, c);
        const std::vector<long double> ref = reference_c(z);
        const double eps = 1.1e-16, K = 100.0;
        for (int k = 1; k <= 5; ++k) {
            const double expected = static_cast<double>(ref[static_cast<std::size_t>(k)]);
            const int top = k % 2 == 1 ? 5 : 4;
            const double tol = K * eps * std::fabs(c[top - 1]) * std::pow(std::fabs(z), (top - k) / 2);
            EXPECT_NEAR(c[k - 1], expected, tol) << "c" << k << " at z = " << z;
        }
    }
}

// Gk(u; beta) = u^k ck(beta u^2) satisfies Gk = u^k/k! - beta G(k+2), G0 = 1 - beta G2.
TEST(EvaluateGFunctions, SatisfyTheRecurrence)
{
    struct Case {
        double beta, u;
    };
    const Case cases[] = {{1.0, 0.3}, {-2.0, 0.5}, {0.01, 30.0}, {-1.0, 3.0}, {1.5384615, 0.11}, {4.0, 2.0}};
    for (const Case& t : cases) {
        double G[6];
        EXPECT_EQ(evaluate_g_functions(t.beta, t.u, G), 0);
        double uk_fact = 1.0;
        for (int k = 0; k <= 3; ++k) {
            if (k > 0) uk_fact *= t.u / k;
            const double rhs = uk_fact - t.beta * G[k + 2];
            const double scale = std::fmax(std::fabs(uk_fact), std::fabs(t.beta * G[k + 2]));
            EXPECT_NEAR(G[k], rhs, 4e-15 * scale) << "G" << k << " beta " << t.beta << " u " << t.u;
        }
        // And against the c-functions of z = beta u^2.
        const std::vector<long double> ref = reference_c(static_cast<long double>(t.beta) * t.u * t.u);
        long double uk = 1.0L;
        for (int k = 0; k <= 5; ++k) {
            const double expected = static_cast<double>(uk * ref[static_cast<std::size_t>(k)]);
            EXPECT_NEAR(G[k], expected, 1e-13 * std::fmax(std::fabs(expected), 1e-300)) << k;
            uk *= t.u;
        }
    }
}

TEST(EvaluateGFunctions, ZeroUniversalVariable)
{
    double G[6];
    evaluate_g_functions(3.0, 0.0, G);
    EXPECT_EQ(G[0], 1.0);
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(G[k], 0.0) << k;
}

}  // namespace
}  // namespace orbivex
