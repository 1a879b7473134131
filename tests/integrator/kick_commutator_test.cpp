// The double commutator [X, [A, X]] of the drift and the kick part, taken by exact
// differentiation: against the analytic modified kick (Newtonian), against a finite
// difference of the relativistic acceleration (its position part), and the relativistic
// share's reduced formula against the difference of two full commutators.
#include "integrator/kick_commutator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "integrator/relativistic.h"
#include "integrator/splitting.h"
#include "run/simulation.h"
#include "support/triple_setup.h"

namespace orbivex {
namespace {

using test_support::compact_triple;

// States along the default triple (near its inner pericentre and away from it) and the
// compact one, with c small enough that every relativistic term is far above rounding.
std::vector<TripleState> states()
{
    std::vector<TripleState> out;
    for (RunSettings rs : {RunSettings{}, compact_triple()}) {
        rs.clight = 30.0;
        rs.Ist = 7;
        Simulation sim(rs);
        for (int k = 0; k < 3; ++k) {
            sim.advance_to_output_point();
            out.push_back(sim.state());
        }
    }
    return out;
}

double largest(const double* v, int n)
{
    double m = 0.0;
    for (int i = 0; i < n; ++i) m = std::fmax(m, std::fabs(v[i]));
    return m;
}

TEST(KickCommutator, TheNewtonianOneIsTheModifiedKicksTerm)
{
    // modified_kick_acceleration adds -c grad{{A,B},B}/mu, from the Hessian of the
    // potential written out by hand; as a vector field that is -c [B, [A, B]].
    for (const TripleState& st : states()) {
        IntegratorContext ctx;
        double V[kStateSize], a[6], am[6];
        kick_double_commutator(st.pos, st.vel, st.E0, st.m, st, false, ctx, V);
        const double c = 1.0;  // the term is linear in c: a large c keeps it above a's rounding
        kick_acceleration(st.pos, st, a);
        modified_kick_acceleration(st.pos, c, st, am);
        const double scale = largest(V + 6, 6);
        ASSERT_GT(scale, 0.0);
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(V[k], 0.0) << k;  // a Newtonian kick does not move the positions
            EXPECT_NEAR(-(am[k] - a[k]) / c, V[k + 6], 1e-8 * scale) << k;
        }
        EXPECT_EQ(V[12], 0.0);
    }
}

TEST(KickCommutator, ItsRelativisticPartMovesThePositionsAsTheVelocityDerivativeSays)
{
    // X = B + P with P = gamma a_P(x, v) in the velocities: [X, [A, X]] moves the
    // positions by -gamma (dP/dv) X, since A moves them by gamma v. The derivative is
    // taken here by a central difference of the full relativistic acceleration (its 3PN
    // terms, left out of the commutator, are 1e-4 of it at these states).
    for (const TripleState& st : states()) {
        IntegratorContext ctx;
        double V[kStateSize];
        kick_double_commutator(st.pos, st.vel, st.E0, st.m, st, true, ctx, V);
        const double r1 = std::sqrt(st.pos[0] * st.pos[0] + st.pos[1] * st.pos[1] + st.pos[2] * st.pos[2]);
        const double r2 = std::sqrt(st.pos[3] * st.pos[3] + st.pos[4] * st.pos[4] + st.pos[5] * st.pos[5]);
        const double g = 1.0 / (st.a1 / r1 + st.a2 / r2);
        const auto P = [&](const double* v, double* out) {
            const double M12 = st.m[0] + st.m[1];
            for (int pair = 0; pair < 2; ++pair) {
                const double* x = st.pos + 3 * pair;
                const double* w = v + 3 * pair;
                const double r = pair == 0 ? r1 : r2;
                pn_acceleration(x, w, r, x[0] * w[0] + x[1] * w[1] + x[2] * w[2],
                                w[0] * w[0] + w[1] * w[1] + w[2] * w[2], pair == 0 ? st.m[0] : M12,
                                pair == 0 ? st.m[1] : st.m[2], st.clight, out + 3 * pair);
            }
            for (int k = 0; k < 6; ++k) out[k] *= g;
        };
        double X[6], p[6];
        kick_acceleration(st.pos, st, X);
        P(st.vel, p);
        for (int k = 0; k < 6; ++k) X[k] += p[k];
        const double eps = 1e-6 * largest(st.vel, 6) / largest(X, 6);
        double up[6], down[6], pu[6], pd[6];
        for (int k = 0; k < 6; ++k) up[k] = st.vel[k] + eps * X[k], down[k] = st.vel[k] - eps * X[k];
        P(up, pu);
        P(down, pd);
        double expected[6];
        for (int k = 0; k < 6; ++k) expected[k] = -g * (pu[k] - pd[k]) / (2.0 * eps);
        const double scale = largest(expected, 6);
        ASSERT_GT(scale, 0.0);
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(V[k], expected[k], 2e-3 * scale) << k;
    }
}

TEST(KickCommutator, TheRelativisticShareTakenTwoWaysAgrees)
{
    // relativistic_double_commutator drops the terms that vanish because B depends on
    // the positions alone; the difference of the two full commutators keeps them all.
    for (const TripleState& st : states()) {
        IntegratorContext ctx;
        double full[kStateSize], newtonian[kStateSize], share[kStateSize];
        kick_double_commutator(st.pos, st.vel, st.E0, st.m, st, true, ctx, full);
        kick_double_commutator(st.pos, st.vel, st.E0, st.m, st, false, ctx, newtonian);
        relativistic_double_commutator(st.pos, st.vel, st.E0, st.m, st, ctx, share);
        const double scale_x = largest(share, 6), scale_v = largest(share + 6, 6);
        ASSERT_GT(scale_x, 0.0);
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(share[k], full[k] - newtonian[k], 1e-10 * scale_x) << k;
        // The velocity parts are the difference of two larger numbers: their rounding.
        for (int k = 6; k < 12; ++k)
            EXPECT_NEAR(share[k], full[k] - newtonian[k], 1e-10 * scale_v + 1e-14 * std::fabs(newtonian[k]))
                << k;
        EXPECT_NEAR(share[12], full[12] - newtonian[12], 1e-10 * std::fabs(share[12]));
    }
}

}  // namespace
}  // namespace orbivex
