#pragma once

// Inline forms of the small routines that the drift iteration and the relativistic kick
// call in their inner loops. They perform exactly the operations of the public routines
// (dot3, cfun, evaluate_g_functions), in the same order, so inlining changes no bit of
// any result; the public routines are built on them. Internal to the integrator.

#include <cmath>

#include "integrator/context.h"

namespace orbivex::kernel {

inline double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// x + dx with the low part of a compensated sum: the low part is folded into the
// increment and the rounding error of the sum (Knuth's two-sum) becomes the new low part.
inline double advance(double x, double dx, double& low)
{
    const double inc = dx + low;
    const double s = x + inc;
    const double bb = s - x;
    low = (x - (s - bb)) + (inc - bb);
    return s;
}

// Counts the "TOO LARGE Z" event in the sink and hands it to its handler (stumpff.cpp).
void cfun_too_large(double z, CfunWarningSink& sink);

constexpr double kCfunReduceBelow = 0.10000000149011612;  // 0.1 held in single precision
constexpr double kSixth = 1.0 / 6.0;

// c1..c5 of z: quarter the argument below 0.1 (at most eleven times), evaluate c4 and c5
// by their nested series at the reduced argument, double back, and take c3, c2, c1 from
// ck = 1/k! - z c(k+2) at z itself. Returns true when ten quarterings were not enough:
// the caller reports it, so that the inner loops carry no reporting state.
[[gnu::always_inline]] inline bool cfun(double z, double* c)
{
    double y = z;
    int k = 0;
    bool reduced = false;
    while (k <= 10) {
        if (std::fabs(y) < kCfunReduceBelow) {
            reduced = true;
            break;
        }
        y = y * 0.25;
        k = k + 1;
    }

    constexpr double r90 = 1.0 / 90.0, r132 = 1.0 / 132.0, r56 = 1.0 / 56.0, r30 = 1.0 / 30.0,
                     r24 = 1.0 / 24.0, r110 = 1.0 / 110.0, r156 = 1.0 / 156.0, r72 = 1.0 / 72.0,
                     r42 = 1.0 / 42.0, r120 = 1.0 / 120.0;
    double c4 = (1.0 - y * (1.0 - y * (1.0 - (y * r90) / (1.0 + y * r132)) * r56) * r30) * r24;
    double c5 = (1.0 - y * (1.0 - y * (1.0 - (y * r110) / (1.0 + y * r156)) * r72) * r42) * r120;

    for (int j = 0; j < k; ++j) {
        const double C3 = kSixth - y * c5;
        const double C2 = 0.5 - y * c4;
        c5 = (c5 + c4 + C2 * C3) * 0.0625;
        c4 = (2.0 - y * C3) * C3 * 0.125;
        y = 4.0 * y;
    }

    const double c3 = kSixth - z * c5;
    const double c2 = 0.5 - z * c4;
    const double c1 = 1.0 - z * c3;
    c[0] = c1;
    c[1] = c2;
    c[2] = c3;
    c[3] = c4;
    c[4] = c5;
    return !reduced;
}

// G0..G5 of the universal variable u for the orbit constant beta; true when the
// c-functions could not reduce z = beta u^2.
[[gnu::always_inline]] inline bool g_functions(double beta, double u, double* G)
{
    const double z = (beta * u) * u;
    double c[5];
    const bool too_large = cfun(z, c);
    G[0] = 1.0 - z * c[1];
    // Gk = s ck with s = u^k formed as u times the previous power.
    double s = u;
    G[1] = s * c[0];
    s = u * s;
    G[2] = s * c[1];
    s = u * s;
    G[3] = s * c[2];
    s = u * s;
    G[4] = s * c[3];
    s = u * s;
    G[5] = s * c[4];
    return too_large;
}

// g_functions for the inner (beta1, u1) and the outer (beta2, u2) drift at once. When
// neither argument needs reducing (the usual case in a run) both are evaluated in the two
// lanes of one vector: each lane performs exactly the scalar operations, so the values
// are those of two g_functions calls. Returns which arguments were too large for the
// c-functions: bit 0 the inner one, bit 1 the outer one.
[[gnu::always_inline]] inline int g_functions_pair(double beta1, double u1, double beta2, double u2,
                                                   double* G, double* H)
{
    using v2 = double __attribute__((vector_size(16)));
    const double z1 = (beta1 * u1) * u1;
    const double z2 = (beta2 * u2) * u2;
    if (!(std::fabs(z1) < kCfunReduceBelow && std::fabs(z2) < kCfunReduceBelow)) [[unlikely]] {
        const int inner = g_functions(beta1, u1, G) ? 1 : 0;
        const int outer = g_functions(beta2, u2, H) ? 2 : 0;
        return inner | outer;
    }
    constexpr double r90 = 1.0 / 90.0, r132 = 1.0 / 132.0, r56 = 1.0 / 56.0, r30 = 1.0 / 30.0,
                     r24 = 1.0 / 24.0, r110 = 1.0 / 110.0, r156 = 1.0 / 156.0, r72 = 1.0 / 72.0,
                     r42 = 1.0 / 42.0, r120 = 1.0 / 120.0;
    const v2 y = {z1, z2};
    const v2 u = {u1, u2};
    const v2 c4 = (1.0 - y * (1.0 - y * (1.0 - (y * r90) / (1.0 + y * r132)) * r56) * r30) * r24;
    const v2 c5 = (1.0 - y * (1.0 - y * (1.0 - (y * r110) / (1.0 + y * r156)) * r72) * r42) * r120;
    const v2 c3 = kSixth - y * c5;
    const v2 c2 = 0.5 - y * c4;
    const v2 c1 = 1.0 - y * c3;
    const v2 g0 = 1.0 - y * c2;
    v2 s = u;
    const v2 g1 = s * c1;
    s = u * s;
    const v2 g2 = s * c2;
    s = u * s;
    const v2 g3 = s * c3;
    s = u * s;
    const v2 g4 = s * c4;
    s = u * s;
    const v2 g5 = s * c5;
    G[0] = g0[0], H[0] = g0[1];
    G[1] = g1[0], H[1] = g1[1];
    G[2] = g2[0], H[2] = g2[1];
    G[3] = g3[0], H[3] = g3[1];
    G[4] = g4[0], H[4] = g4[1];
    G[5] = g5[0], H[5] = g5[1];
    return 0;
}

// Counts and hands on the c-functions' "too large" events of a drift's two arguments,
// inner first (advance_step.cpp); which: bit 0 the inner one, bit 1 the outer one.
[[gnu::cold]] void report_too_large(int which, double be1, double u1, double be2, double u2,
                                    CfunWarningSink& sink);

// The start value of the outer universal variable u2 of a drift over h: the cubic
// extrapolation of the predictor's last four values (after five calls), the midpoint
// of [0, h/a2] otherwise or when the extrapolation falls outside it (or is a NaN,
// which a context handed on from a run that went non-finite can hold).
[[gnu::always_inline]] inline double start_u2(StepPredictor& p, double hi)
{
    p.calls = p.calls + 1;
    p.history[3] = p.history[2];
    p.history[2] = p.history[1];
    p.history[1] = p.history[0];
    p.history[0] = p.last_u2;
    double u2 = 0.0;
    if (p.calls > 5) {
        u2 = 4.0 * p.history[0] - 6.0 * p.history[1] + 4.0 * p.history[2] - p.history[3];
    }
    if (!(u2 >= 0.0 && u2 <= hi)) u2 = hi / 2.0;
    return u2;
}

// The two Kepler orbits of a drift: r0, r0.v0, kappa - beta r0 and beta of each.
struct DriftOrbits {
    double r1, eta1, zeta1, be1;
    double r2, eta2, zeta2, be2;
};

// The drift's solution: the universal variables at the last iterate, the last
// correction (not yet applied) and the g-functions at the last iterate.
struct DriftSolution {
    double u1 = 0.0, u2 = 0.0, du1 = 0.0, du2 = 0.0;
    double G[6], H[6];
};

// Solves t2(u2) = t1(u1) with a1 u1 + a2 u2 = h for the common physical time of both
// orbits: fourth-order correction inside the bracket [0, h/a2], bisection every
// seventh pass, at most 100 passes, until a1 |du1| + a2 |du2| < tol.
[[gnu::always_inline]] inline void solve_drift(double h, double a1, double a2, const DriftOrbits& o,
                                               double u2, double tol, CfunWarningSink& sink,
                                               DriftSolution& out)
{
    const double lam = a2 / a1;
    double* G = out.G;
    double* H = out.H;
    double lo = 0.0;
    double hi = h / a2;
    double u1 = 0.0;
    double du1 = 0.0, du2 = 0.0;
    for (int n = 1; n <= 100; ++n) {
        u1 = (h - a2 * u2) / a1;
        if (const int too_large = g_functions_pair(o.be1, u1, o.be2, u2, G, H)) [[unlikely]]
            report_too_large(too_large, o.be1, u1, o.be2, u2, sink);
        const double rho1 = o.r1 + o.eta1 * G[1] + o.zeta1 * G[2];
        const double rho2 = o.r2 + o.eta2 * H[1] + o.zeta2 * H[2];
        const double t1 = o.r1 * u1 + o.eta1 * G[2] + o.zeta1 * G[3];
        const double t2 = o.r2 * u2 + o.eta2 * H[2] + o.zeta2 * H[3];
        const double F = t2 - t1;
        const double F1 = lam * rho1 + rho2;
        if (F < 0.0) {
            lo = u2;
        } else {
            hi = u2;
        }
        const double rp1 = o.eta1 * G[0] + o.zeta1 * G[1];
        const double rpp1 = o.zeta1 * G[0] - o.be1 * o.eta1 * G[1];
        const double rp2 = o.eta2 * H[0] + o.zeta2 * H[1];
        const double rpp2 = o.zeta2 * H[0] - o.be2 * o.eta2 * H[1];
        const double F2 = rp2 - lam * lam * rp1;
        const double F3 = rpp2 + lam * lam * lam * rpp1;
        const double d1 = -F / F1;
        const double d2 = -2.0 * F / (2.0 * F1 + d1 * F2);
        const double d = -6.0 * F / (6.0 * F1 + (3.0 * F2 + F3 * d2) * d2);
        du2 = d;
        du1 = -lam * d;
        // Converged, or the numbers are no longer finite: a NaN correction ends the
        // iteration at once instead of running it to the cap.
        if (!(a1 * std::fabs(du1) + a2 * std::fabs(du2) >= tol)) break;
        u2 = u2 + d;
        if (u2 < lo) u2 = (lo + hi) / 2.0;
        if (u2 > hi) u2 = (lo + hi) / 2.0;
        if (n % 7 == 0) u2 = (lo + hi) / 2.0;
        u1 = (h - a2 * u2) / a1;
    }
    out.u1 = u1;
    out.u2 = u2;
    out.du1 = du1;
    out.du2 = du2;
}

}  // namespace orbivex::kernel
