// The time-transformed leapfrog step: kick, drift, start-value memory, and the energy
// behaviour of many steps.
#include "integrator/advance_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "integrator/energy.h"
#include "integrator/stumpff.h"
#include "integrator/vec3.h"
#include "support/triple_setup.h"

namespace orbivex {
namespace {

using test_support::norm3;
using test_support::scaled_force;
using test_support::set_up_triple;
using test_support::Triple;

// Physical time, positions and velocities after one call, from a fresh predictor.
struct Stepped {
    double pos[6], vel[6], time;
};

Stepped step_fresh(const Triple& t, double h, int kick, const double* vel_override = nullptr)
{
    IntegratorContext fresh;
    Stepped s;
    for (int k = 0; k < 6; ++k) s.pos[k] = t.pos[k], s.vel[k] = vel_override ? vel_override[k] : t.vel[k];
    s.time = 0.0;
    advance_step(h, s.pos, s.vel, t.m, s.time, kick, t.f, fresh);
    return s;
}

bool bit_identical(const Stepped& a, const Stepped& b)
{
    for (int k = 0; k < 6; ++k)
        if (a.pos[k] != b.pos[k] || a.vel[k] != b.vel[k]) return false;
    return a.time == b.time;
}

TEST(AdvanceStep, KickSwitch)
{
    const Triple t = set_up_triple();
    // Any switch value <= 0 leaves the kick out.
    const Stepped drift = step_fresh(t, t.h, 0);
    EXPECT_TRUE(bit_identical(drift, step_fresh(t, t.h, -3)));

    // With the switch on, the velocities first change by -2h grad(gamma W) / mu,
    // here the gradient by central differences.
    double kicked[6];
    for (int k = 0; k < 6; ++k) {
        kicked[k] = t.vel[k] + static_cast<double>(2.0L * t.h * scaled_force(t, k));
    }
    const Stepped with_kick = step_fresh(t, t.h, 1);
    const Stepped kick_then_drift = step_fresh(t, t.h, 0, kicked);
    double kick_effect = 0.0, mismatch = 0.0;
    for (int k = 0; k < 6; ++k) {
        kick_effect = std::fmax(kick_effect, std::fabs(with_kick.vel[k] - drift.vel[k]));
        mismatch = std::fmax(mismatch, std::fabs(with_kick.vel[k] - kick_then_drift.vel[k]));
    }
    EXPECT_GT(kick_effect, 0.0);
    EXPECT_LT(mismatch, 1e-7 * kick_effect);
    EXPECT_NEAR(with_kick.time, kick_then_drift.time, 1e-12 * with_kick.time);
}

// Kepler motion of one elliptic orbit over the physical time dt, by the eccentric
// anomaly in extended precision; du is the universal variable it covers, dE / sqrt(mu/a).
struct KeplerMotion {
    long double x[3], v[3], du;
};

KeplerMotion kepler_motion(const double* x0, const double* v0, double mu_d, double dt_d)
{
    const long double mu = mu_d, dt = dt_d;
    long double r0 = 0, vv = 0, rv = 0;
    for (int j = 0; j < 3; ++j) r0 += x0[j] * x0[j], vv += v0[j] * v0[j], rv += x0[j] * v0[j];
    r0 = std::sqrt(r0);
    const long double a = 1.0L / (2.0L / r0 - vv / mu);
    const long double n = std::sqrt(mu / (a * a * a));
    const long double ec = 1.0L - r0 / a, es = rv / std::sqrt(mu * a);  // e cos E0, e sin E0
    long double dE = n * dt;
    for (int it = 0; it < 50; ++it) {
        const long double F = dE - ec * std::sin(dE) + es * (1.0L - std::cos(dE)) - n * dt;
        dE -= F / (1.0L - ec * std::cos(dE) + es * std::sin(dE));
    }
    const long double r = a - a * ec * std::cos(dE) + a * es * std::sin(dE);
    const long double f = 1.0L - a / r0 * (1.0L - std::cos(dE));
    const long double g = dt - (dE - std::sin(dE)) / n;
    const long double fd = -std::sqrt(mu * a) * std::sin(dE) / (r * r0);
    const long double gd = 1.0L - a / r * (1.0L - std::cos(dE));
    KeplerMotion k;
    for (int j = 0; j < 3; ++j) {
        k.x[j] = f * x0[j] + g * v0[j];
        k.v[j] = fd * x0[j] + gd * v0[j];
    }
    k.du = dE * std::sqrt(a / mu);
    return k;
}

// With E0 equal to the sum of the two Kepler energies the drift Hamiltonian vanishes
// (Gamma = 0), so the drift parameters are M12 and M123: both orbits move on their own
// Kepler orbits over the common physical time dt, and the universal variables they
// cover add up to the step, a1 u1 + a2 u2 = h.
TEST(AdvanceStep, DriftWithZeroGammaIsExactKeplerMotion)
{
    Triple t = set_up_triple();
    const double M12 = t.m[0] + t.m[1], M123 = M12 + t.m[2];
    const double r1 = norm3(t.pos), r2 = norm3(t.pos + 3);
    t.f.E0 = 0.5 * t.f.mu_in * dot3(t.vel, t.vel) - t.f.m1m2 / r1 +
             0.5 * t.f.mu_out * dot3(t.vel + 3, t.vel + 3) - t.f.m12m3 / r2;
    for (double h : {t.h, 40.0 * t.h, 400.0 * t.h}) {
        const Stepped s = step_fresh(t, h, 0);
        const KeplerMotion in = kepler_motion(t.pos, t.vel, M12, s.time);
        const KeplerMotion out = kepler_motion(t.pos + 3, t.vel + 3, M123, s.time);
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(s.pos[j], static_cast<double>(in.x[j]), 1e-12 * r1) << h;
            EXPECT_NEAR(s.vel[j], static_cast<double>(in.v[j]), 1e-12 * norm3(t.vel)) << h;
            EXPECT_NEAR(s.pos[3 + j], static_cast<double>(out.x[j]), 1e-12 * r2) << h;
            EXPECT_NEAR(s.vel[3 + j], static_cast<double>(out.v[j]), 1e-12 * norm3(t.vel + 3)) << h;
        }
        EXPECT_NEAR(static_cast<double>(t.f.a1 * in.du + t.f.a2 * out.du), h, 1e-12 * h);
        EXPECT_GT(s.time, 0.0);
    }
}

TEST(AdvanceStep, PredictorKeepsTheLastFourOuterVariables)
{
    const Triple t = set_up_triple();
    IntegratorContext ctx;
    double pos[6], vel[6], time = 0.0;
    for (int k = 0; k < 6; ++k) pos[k] = t.pos[k], vel[k] = t.vel[k];
    std::vector<double> ends;
    for (int call = 1; call <= 9; ++call) {
        advance_step(t.h, pos, vel, t.m, time, call % 2, t.f, ctx);
        const StepPredictor& p = ctx.predictor;
        EXPECT_EQ(p.calls, call);
        // The outer variable lies in the bracket [0, h/a2] of the step.
        EXPECT_GT(p.last_u2, 0.0);
        EXPECT_LE(p.last_u2, t.h / t.f.a2);
        for (int j = 0; j < 4; ++j) {
            const int older = call - 2 - j;  // index into ends of the call j + 1 before this one
            EXPECT_EQ(p.history[j], older >= 0 ? ends[static_cast<std::size_t>(older)] : 0.0)
                << call << " " << j;
        }
        ends.push_back(p.last_u2);
    }
}

// The first five calls after start-up begin from u2 = 0 whatever the memory holds, so
// their results do not depend on it.
TEST(AdvanceStep, FirstFiveCallsIgnoreTheMemory)
{
    const Triple t = set_up_triple();
    const double hi = t.h / t.f.a2;
    std::vector<double> runs[2];
    for (int variant = 0; variant < 2; ++variant) {
        IntegratorContext ctx;
        if (variant == 1) {
            StepPredictor& p = ctx.predictor;
            p.last_u2 = 0.9 * hi;
            p.history[0] = 0.1 * hi, p.history[1] = 0.7 * hi, p.history[2] = 0.2 * hi,
            p.history[3] = 0.5 * hi;
        }
        double pos[6], vel[6], time = 0.0;
        for (int k = 0; k < 6; ++k) pos[k] = t.pos[k], vel[k] = t.vel[k];
        for (int call = 1; call <= 5; ++call) {
            advance_step(t.h, pos, vel, t.m, time, call % 2, t.f, ctx);
            runs[variant].insert(runs[variant].end(), pos, pos + 6);
            runs[variant].insert(runs[variant].end(), vel, vel + 6);
            runs[variant].push_back(time);
        }
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// From the sixth call on the start value is extrapolated from the memory; one outside
// [0, h/a2] is replaced by h/(2 a2), so it gives exactly the result of that start.
TEST(AdvanceStep, OutOfBracketStartValueBecomesHalfTheBracket)
{
    const Triple t = set_up_triple();
    const double hi = t.h / t.f.a2;
    IntegratorContext ctx;
    auto step_from_memory = [&](double newest) {
        ctx.predictor = StepPredictor{};
        StepPredictor& p = ctx.predictor;
        p.calls = 100;
        p.last_u2 = newest;  // becomes history[1]; the extrapolation is 4 x newest
        Stepped s;
        for (int k = 0; k < 6; ++k) s.pos[k] = t.pos[k], s.vel[k] = t.vel[k];
        s.time = 0.0;
        advance_step(t.h, s.pos, s.vel, t.m, s.time, 1, t.f, ctx);
        return s;
    };
    const Stepped half = step_from_memory(hi / 8.0);  // start exactly at hi / 2
    EXPECT_TRUE(bit_identical(step_from_memory(-1e6 * hi), half));
    EXPECT_TRUE(bit_identical(step_from_memory(1e6 * hi), half));
    // A NaN left by a run that went non-finite is treated the same way.
    EXPECT_TRUE(bit_identical(step_from_memory(std::numeric_limits<double>::quiet_NaN()), half));
    EXPECT_EQ(ctx.cfun_warnings.count, 0u);

    // Any start inside the bracket converges to the same drift.
    const Stepped fresh = step_fresh(t, t.h, 1);
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(half.pos[k], fresh.pos[k], 1e-14 * norm3(k < 3 ? t.pos : t.pos + 3));
        EXPECT_NEAR(half.vel[k], fresh.vel[k], 1e-14 * norm3(k < 3 ? t.vel : t.vel + 3));
    }
}

// A drift of a state that is no longer finite stops its iteration at once: the outer
// variable is left at its start value (0 for a fresh predictor) instead of being
// corrected with NaN a hundred times, which leaves it NaN. The time it adds is NaN.
TEST(AdvanceStep, NaNStateStopsTheDriftIterationAtOnce)
{
    const Triple t = set_up_triple();
    for (int bad : {0, 4}) {
        IntegratorContext ctx;
        double pos[6], vel[6], time = 0.0;
        for (int k = 0; k < 6; ++k) pos[k] = t.pos[k], vel[k] = t.vel[k];
        (bad < 3 ? pos : vel)[bad] = std::numeric_limits<double>::quiet_NaN();
        advance_step(t.h, pos, vel, t.m, time, 1, t.f, ctx);
        EXPECT_EQ(ctx.predictor.last_u2, 0.0) << bad;
        EXPECT_TRUE(std::isnan(time)) << bad;
    }
}

// Newtonian run of the default triple over more than 1000 inner periods: the relative
// error of the corrected state's energy stays small and does not grow.
TEST(AdvanceStep, EnergyErrorStaysBoundedOverAThousandInnerPeriods)
{
    Triple t = set_up_triple();
    const std::int32_t Ist = 1000;
    const double periods = 1000.0;
    std::vector<double> errors;
    std::int64_t passes = 0;
    while (t.time < periods * t.period_ref) {
        advance_step(t.h, t.pos, t.vel, t.m, t.time, 0, t.f, t.ctx);
        advance_step(t.h, t.pos, t.vel, t.m, t.time, 1, t.f, t.ctx);
        if (++passes % Ist == 0) errors.push_back(test_support::corrected_energy(t) / t.f.E0 - 1.0);
    }
    ASSERT_GE(errors.size(), 100u);
    const std::size_t tenth = errors.size() / 10;
    double first = 0.0, last = 0.0, all = 0.0;
    for (std::size_t k = 0; k < errors.size(); ++k) {
        const double e = std::fabs(errors[k]);
        if (k < tenth) first = std::fmax(first, e);
        if (k >= errors.size() - tenth) last = std::fmax(last, e);
        all = std::fmax(all, e);
    }
    std::printf(
        "energy error over %.0f inner periods, %lld passes, %zu samples: first tenth %.3e, "
        "last tenth %.3e, largest %.3e\n",
        t.time / t.period_ref, static_cast<long long>(passes), errors.size(), first, last, all);
    EXPECT_LT(all, 1e-8);
    EXPECT_LT(last, 3.0 * first);
}

}  // namespace
}  // namespace orbivex
