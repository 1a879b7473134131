#include "integrator/splitting.h"

#include <cmath>
#include <cstring>

#include "integrator/forces.h"
#include "integrator/kernels.h"
#include "integrator/kick_commutator.h"
#include "integrator/kick_field.h"
#include "integrator/relativistic.h"

namespace orbivex {

namespace {

// The drift iteration stops when the last correction is below this fraction of the
// step: that correction is still applied, with the g-functions carried across it to
// third order, and the quartic convergence leaves an error far below the last bit.
constexpr double kDriftTolerance = 1e-4;

using pair = double __attribute__((vector_size(16)));

// kernel::advance for six components with their low parts, two components per vector
// lane pair; each lane does the scalar operations.
inline void advance6(double* x, const double* dx, double* low)
{
    for (int k = 0; k < 6; k += 2) {
        pair a, d, l;
        std::memcpy(&a, x + k, sizeof a);
        std::memcpy(&d, dx + k, sizeof d);
        std::memcpy(&l, low + k, sizeof l);
        const pair inc = d + l;
        const pair s = a + inc;
        const pair bb = s - a;
        l = (a - (s - bb)) + (inc - bb);
        std::memcpy(x + k, &s, sizeof s);
        std::memcpy(low + k, &l, sizeof l);
    }
}

inline void carry_g(double* G, double du, double u, double beta)
{
    // Third order in du: with |du| below 1e-4 of u the omitted term is below 1e-16.
    const double h2 = du * du * 0.5;
    const double h3 = h2 * du * kernel::kSixth * 2.0;
    G[5] = G[5] + du * G[4] + h2 * G[3] + h3 * G[2];
    G[4] = G[4] + du * G[3] + h2 * G[2] + h3 * G[1];
    G[3] = u * u * u * kernel::kSixth - beta * G[5];
    G[2] = u * u * 0.5 - beta * G[4];
    G[1] = u - beta * G[3];
}

// The Lagrange map written as increments, x' = x + ((f - 1) x + g v),
// v' = v + (fd x + (gd - 1) v): f - 1 and gd - 1 are formed directly, without the
// cancellation of 1 - (1 - small).
inline void kepler_increment(const double* X, const double* V, double* dX, double* dV, const double* G,
                             double r0, double rho, double kappa, double dt)
{
    const double fm1 = -kappa * G[2] / r0;
    const double g = dt - kappa * G[3];
    const double fd = -kappa * G[1] / (r0 * rho);
    const double gdm1 = -kappa * G[2] / rho;
    for (int i = 0; i < 3; ++i) {
        dX[i] = fm1 * X[i] + g * V[i];
        dV[i] = fd * X[i] + gdm1 * V[i];
    }
}

// 2 kappa / r - v^2 of the inner orbit with the low parts, in extended precision.
long double inner_beta(const double* X, const double* V, const double* Xlow, const double* Vlow, double kappa)
{
    long double x2 = 0.0L, v2 = 0.0L;
    for (int i = 0; i < 3; ++i) {
        const long double x = static_cast<long double>(X[i]) + Xlow[i];
        const long double v = static_cast<long double>(V[i]) + Vlow[i];
        x2 += x * x;
        v2 += v * v;
    }
    return 2.0L * kappa / std::sqrt(x2) - v2;
}

// Scales the inner velocity (through its low part) so that its beta is beta again.
void restore_inner_beta(const double* X, double* V, const double* Xlow, double* Vlow, double kappa,
                        long double beta)
{
    long double v2 = 0.0L;
    for (int i = 0; i < 3; ++i) {
        const long double v = static_cast<long double>(V[i]) + Vlow[i];
        v2 += v * v;
    }
    // v^2 must change by beta_now - beta: scale v by 1 + that / (2 v^2).
    const double k = static_cast<double>((inner_beta(X, V, Xlow, Vlow, kappa) - beta) / (2.0L * v2));
    for (int i = 0; i < 3; ++i) Vlow[i] += V[i] * k;
}

}  // namespace

namespace {

void drift_forward(double tau, double time_sign, double* pos, double* vel, double& time,
                   CompensatedState& low, const double* m, const IntegratorFields& s, StepPredictor& p,
                   CfunWarningSink& sink)
{
    double* R1 = pos;
    double* R2 = pos + 3;
    double* V1 = vel;
    double* V2 = vel + 3;
    const double a1 = s.a1, a2 = s.a2;
    const double M12 = m[0] + m[1];
    const double M123 = M12 + m[2];
    const double r1 = std::sqrt(kernel::dot3(R1, R1));
    const double r2 = std::sqrt(kernel::dot3(R2, R2));
    const double gam = (r1 * r2) / (a1 * r2 + a2 * r1);

    const double v1s = kernel::dot3(V1, V1);
    const double v2s = kernel::dot3(V2, V2);
    double al1 = 2.0 * M12 / r1 - v1s;
    // Near the pericentre of a very eccentric inner orbit, inside a quarter of its
    // semi-major axis, v^2 and 2 M / r are many times their difference: there it is
    // taken in extended precision with the low parts, and so is beta below.
    const bool eccentric = 2.0 * M12 / r1 > 8.0 * std::fabs(al1);
    if (eccentric) al1 = static_cast<double>(inner_beta(R1, V1, low.pos, low.vel, M12));
    const double al2 = 2.0 * M123 / r2 - v2s;
    const double K = -s.mu_in * al1 / 2.0 - s.mu_out * al2 / 2.0;
    const double Gam = (K - s.E0) * gam;
    const double kap1 = M12 * (1.0 + a1 * Gam / s.m1m2);
    const double kap2 = M123 * (1.0 + a2 * Gam / s.m12m3);
    const double be1 = eccentric ? al1 + 2.0 * (M12 * (a1 * Gam / s.m1m2)) / r1 : 2.0 * kap1 / r1 - v1s;
    const double be2 = 2.0 * kap2 / r2 - v2s;
    const double eta1 = kernel::dot3(R1, V1);
    const double eta2 = kernel::dot3(R2, V2);
    const double zeta1 = kap1 - be1 * r1;
    const double zeta2 = kap2 - be2 * r2;

    kernel::DriftSolution sol;
    kernel::solve_drift(tau, a1, a2, {r1, eta1, zeta1, be1, r2, eta2, zeta2, be2},
                        kernel::start_u2(p, tau / a2), kDriftTolerance * tau, sink, sol);
    double* G = sol.G;
    double* H = sol.H;
    double u1 = sol.u1, u2 = sol.u2;
    const double du1 = sol.du1, du2 = sol.du2;

    // The predictor extrapolates solutions: it keeps the corrected value.
    p.last_u2 = u2 + du2;
    carry_g(G, du1, u1 + du1, be1);
    carry_g(H, du2, u2 + du2, be2);
    u1 = u1 + du1;
    u2 = u2 + du2;
    const double rho1 = r1 + eta1 * G[1] + zeta1 * G[2];
    const double rho2 = r2 + eta2 * H[1] + zeta2 * H[2];
    const double dt = r2 * u2 + eta2 * H[2] + zeta2 * H[3];
    time = kernel::advance(time, time_sign * dt, low.time);
    // The inner orbit may be very eccentric: near its pericentre v^2 and 2 kappa / r are
    // hundreds of times its Kepler energy, and the rounding of one map would change
    // that energy by as many units in the last place. The map conserves
    // beta = 2 kappa / r - v^2 exactly, so beta is restored afterwards, evaluated in
    // extended precision with the low parts, by a velocity scaling below one ulp.
    // Only where the cancellation is large (eccentric, above).
    const bool project = eccentric;
    const long double beta_before = project ? inner_beta(R1, V1, low.pos, low.vel, kap1) : 0.0L;
    double dpos[6], dvel[6];
    kepler_increment(R1, V1, dpos, dvel, G, r1, rho1, kap1, dt);
    kepler_increment(R2, V2, dpos + 3, dvel + 3, H, r2, rho2, kap2, dt);
    advance6(pos, dpos, low.pos);
    advance6(vel, dvel, low.vel);
    if (project) restore_inner_beta(R1, V1, low.pos, low.vel, kap1, beta_before);
}

void reverse_velocities(double* vel, CompensatedState& low)
{
    for (int k = 0; k < 6; ++k) {
        vel[k] = -vel[k];
        low.vel[k] = -low.vel[k];
    }
}

}  // namespace

void drift_compensated(double tau, double* pos, double* vel, double& time, CompensatedState& low,
                       const double* m, const IntegratorFields& s, StepPredictor& p, CfunWarningSink& sink)
{
    if (tau >= 0.0) {
        drift_forward(tau, 1.0, pos, vel, time, low, m, s, p, sink);
        return;
    }
    // The drift is reversible (gamma depends on the positions, K is even in the
    // velocities): going back over |tau| is going forward with the velocities reversed,
    // and the time runs back. Negation is exact, so the map stays symmetric.
    reverse_velocities(vel, low);
    drift_forward(-tau, -1.0, pos, vel, time, low, m, s, p, sink);
    reverse_velocities(vel, low);
}

void kick_acceleration(const double* pos, const IntegratorFields& s, double* acc)
{
    kernel::kick_acceleration_of(pos, s, acc);
}

void modified_kick_acceleration(const double* pos, double c, const IntegratorFields& s, double* acc)
{
    // B = g W with g = 1/(a1/r1 + a2/r2) and W = m12m3/R + k13/|d13| + k23/|d23|;
    // a = -grad B / mu; G = {{A,B},B} = g S with S = mu_in |a_r|^2 + mu_out |a_R|^2.
    // grad G = S grad g - 2 g H_B a, and with the Hessians of g and W along a written
    // out, grad G is a sum of r, a_r, d13, d23 and x13 = f13 a_r + a_R, x23 (inner)
    // and of R, a_R and the same pair vectors (outer); the coefficients follow.
    const double* r = pos;
    const double* R = pos + 3;
    const kernel::KickGeometry<double> k = kernel::kick_geometry(r, R, s);
    const double *d13 = k.d13, *d23 = k.d23;
    const double r1s = k.r1s, r2s = k.r2s, l13s = k.l13s, l23s = k.l23s;
    const double g = k.g, W = k.W, g1 = k.g1, g2 = k.g2, w13 = k.w13, w23 = k.w23, w2 = k.w2;
    const double i1 = k.i1, i2 = k.i2;

    // a = -(W grad g + g grad W) / mu, grad W = -(w13 f13 d13 + w23 f23 d23, w13 d13 + w23 d23 + w2 R).
    double a[6];
    for (int i = 0; i < 3; ++i) {
        a[i] = (g * (s.f13 * w13 * d13[i] + s.f23 * w23 * d23[i]) - W * g1 * r[i]) / s.mu_in;
        a[i + 3] = (g * (w13 * d13[i] + w23 * d23[i] + w2 * R[i]) - W * g2 * R[i]) / s.mu_out;
    }
    const double* ar = a;
    const double* aR = a + 3;
    double x13[3], x23[3];
    for (int i = 0; i < 3; ++i) {
        x13[i] = s.f13 * ar[i] + aR[i];
        x23[i] = s.f23 * ar[i] + aR[i];
    }
    const double S = s.mu_in * kernel::dot3(ar, ar) + s.mu_out * kernel::dot3(aR, aR);
    const double ra = kernel::dot3(r, ar), Ra = kernel::dot3(R, aR);
    const double da13 = kernel::dot3(d13, x13), da23 = kernel::dot3(d23, x23);
    const double dga = g1 * ra + g2 * Ra;                     // grad g . a
    const double dWa = -(w13 * da13 + w23 * da23 + w2 * Ra);  // grad W . a
    const double common = S - 2.0 * g * dWa - 4.0 * W * dga;  // factor of grad g
    const double g3W = 2.0 * W * g * g * g;
    const double gg = g * g;
    const double A_r = common * g1 + 3.0 * g3W * s.a1 * i1 * ra / r1s;
    const double B_r = -g3W * s.a1 * i1;
    const double A_R =
        common * g2 + 3.0 * g3W * s.a2 * i2 * Ra / r2s + 2.0 * g * dga * w2 - 6.0 * gg * w2 * Ra / r2s;
    const double B_R = -g3W * s.a2 * i2 + 2.0 * gg * w2;
    const double D13 = w13 * (2.0 * g * dga - 6.0 * gg * da13 / l13s), X13 = 2.0 * gg * w13;
    const double D23 = w23 * (2.0 * g * dga - 6.0 * gg * da23 / l23s), X23 = 2.0 * gg * w23;
    const double cin = c / s.mu_in, cout = c / s.mu_out;
    for (int i = 0; i < 3; ++i) {
        const double T13 = D13 * d13[i] + X13 * x13[i];
        const double T23 = D23 * d23[i] + X23 * x23[i];
        const double dGr = A_r * r[i] + B_r * ar[i] + s.f13 * T13 + s.f23 * T23;
        const double dGR = A_R * R[i] + B_R * aR[i] + T13 + T23;
        acc[i] = ar[i] - cin * dGr;
        acc[i + 3] = aR[i] - cout * dGR;
    }
}

void apply_kick(double tau, const double* acc, double* vel, CompensatedState& low)
{
    double dv[6];
    for (int i = 0; i < 6; ++i) dv[i] = tau * acc[i];
    advance6(vel, dv, low.vel);
}

namespace {

void relativistic_commutator_kick(double t, double c, double* pos, double* vel, CompensatedState& low,
                                  const double* m, IntegratorFields& fields, IntegratorContext& ctx)
{
    // The modified kick takes B - c [B, [A, B]] over t; this adds the rest of
    // -c [X, [A, X]] for X = B + P, over the same t. Its position part is of order
    // t c (v^2/c^2) |B + P|, far below a step's motion.
    double V[kStateSize];
    relativistic_double_commutator(pos, vel, fields.E0, m, fields, ctx, V);
    const double k = -t * c;
    double dpos[6], dvel[6];
    for (int i = 0; i < 6; ++i) {
        dpos[i] = k * V[i];
        dvel[i] = k * V[i + 6];
    }
    advance6(pos, dpos, low.pos);
    advance6(vel, dvel, low.vel);
    fields.E0 = kernel::advance(fields.E0, k * V[12], low.E0);
}

}  // namespace

long double precise_energy(const double* pos, const double* vel, const CompensatedState& low, const double* m,
                           const MassConstants& s)
{
    using L = long double;
    L q[6], v[6];
    for (int k = 0; k < 6; ++k) {
        q[k] = static_cast<L>(pos[k]) + low.pos[k];
        v[k] = static_cast<L>(vel[k]) + low.vel[k];
    }
    const auto norm2 = [](const L* a) { return a[0] * a[0] + a[1] * a[1] + a[2] * a[2]; };
    L d13[3], d23[3];
    for (int j = 0; j < 3; ++j) {
        d13[j] = q[j + 3] + static_cast<L>(s.f13) * q[j];
        d23[j] = q[j + 3] + static_cast<L>(s.f23) * q[j];
    }
    const L kinetic = 0.5L * s.mu_in * norm2(v) + 0.5L * s.mu_out * norm2(v + 3);
    return kinetic - static_cast<L>(m[0]) * m[1] / std::sqrt(norm2(q)) + s.k13 / std::sqrt(norm2(d13)) +
           s.k23 / std::sqrt(norm2(d23));
}

double second_order_commutator(const double* x, const double* w, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) sum += w[i] * w[j] * (x[j] - x[i]);
    return 1.0 / 12.0 - 0.5 * sum;
}

namespace {

SplittingScheme make_sbab(int n)
{
    // Gauss-Lobatto nodes and weights on [0, 1].
    double x[5], w[5];
    if (n == 1) {
        x[0] = 0.0, x[1] = 1.0;
        w[0] = w[1] = 0.5;
    } else if (n == 3) {
        const double p = 0.5 * (1.0 - 1.0 / std::sqrt(5.0));
        const double xs[4] = {0.0, p, 1.0 - p, 1.0};
        const double ws[4] = {1.0 / 12.0, 5.0 / 12.0, 5.0 / 12.0, 1.0 / 12.0};
        for (int i = 0; i < 4; ++i) x[i] = xs[i], w[i] = ws[i];
    } else {
        const double p = 0.5 * (1.0 - std::sqrt(3.0 / 7.0));
        const double xs[5] = {0.0, p, 0.5, 1.0 - p, 1.0};
        const double ws[5] = {1.0 / 20.0, 49.0 / 180.0, 16.0 / 45.0, 49.0 / 180.0, 1.0 / 20.0};
        for (int i = 0; i < 5; ++i) x[i] = xs[i], w[i] = ws[i];
    }
    SplittingScheme s;
    s.stages = n;
    for (int i = 0; i <= n; ++i) s.kick[i] = w[i];
    for (int i = 0; i < n; ++i) s.drift[i] = x[i + 1] - x[i];
    // The two boundary kicks (w0 + wn of the step) take the whole correction.
    s.commutator = -second_order_commutator(x, w, n + 1) / (w[0] + w[n]);
    return s;
}

bool same_position(const double* a, const double* b)
{
    for (int k = 0; k < 6; ++k)
        if (a[k] != b[k]) return false;
    return true;
}

}  // namespace

const SplittingScheme& sbab_scheme(int stages)
{
    static const SplittingScheme sbab3 = make_sbab(3);
    static const SplittingScheme sbab4 = make_sbab(4);
    return stages == 3 ? sbab3 : sbab4;
}

const SplittingScheme& kernel_scheme()
{
    // The kick-drift-kick leapfrog with the commutator term in both half kicks. Run on
    // processed coordinates, the eps^2 tau^2 term of the whole (kernel and corrector)
    // vanishes for c = -1/24, not for the unprocessed step's +1/24: the corrector's
    // own second-order terms enter.
    static const SplittingScheme kernel = [] {
        SplittingScheme s = make_sbab(1);
        s.commutator = -1.0 / 24.0;
        return s;
    }();
    return kernel;
}

void process_kernel(int direction, double tau, double* pos, double* vel, double& time, CompensatedState& low,
                    const double* m, IntegratorFields& fields, IntegratorContext& ctx,
                    const TidalModel* tides, double* spin, double* offset)
{
    CfunWarningSink& sink = ctx.cfun_warnings;
    // Wisdom, Holman & Touma (1996): a_k = k sqrt(7/40), and the b_k of their
    // seventeenth-order corrector.
    constexpr double a1 = 0.41833001326703777398908601289259374469640768464934;
    constexpr double b[8] = {
        // b_178 .. b_171, paired with a_1 .. a_8
        0.093056103771425958591541059067553547100903397724386,
        -0.065192863576377893658290760803725762027864651086787,
        0.032422198864713580293681523029577130832258806467604,
        -0.012071760822342291062449751726959664253913904872527,
        0.0033132577069380655655490196833451994080066801611459,
        -0.00063599983075817658983166881625078545864140848560259,
        0.000076436355227935738363241846979413475106795392377415,
        -0.0000043347415473373580190650223498124944896789841432241,
    };
    double acc[6];
    const auto drift = [&](double t) {
        StepPredictor fresh;
        drift_compensated(t, pos, vel, time, low, m, fields, fresh, sink);
    };
    // A kick over t as the kernel's kick stages take it: the tides around the Newtonian
    // kick (c its commutator term), and relativity in halves around it. The corrector's cancellation of the
    // errors of first order in the perturbation holds for whatever the kick part is, as long as its kicks are
    // the kernel's: with the velocity-dependent kicks left out of them, an error of first order in v^2/c^2
    // and second in the step would remain.
    // A kick over t as the kernel's kick stages take it (forces.h): the velocity-dependent
    // parts around the Newtonian kick (c its commutator term). The corrector's
    // cancellation of the errors of first order in the perturbation holds for whatever
    // the kick part is, as long as its kicks are the kernel's: with the
    // velocity-dependent kicks left out of them, an error of first order in v^2/c^2 and
    // second in the step would remain.
    VelocityKicks parts({pos, vel, fields.E0, fields.W_rr, &low, spin, offset}, m, fields, ctx, tides);
    const auto stage = [&](double t, double c) {
        parts.stage(t, [&] {
            if (c == 0.0)
                kick_acceleration(pos, fields, acc);
            else
                modified_kick_acceleration(pos, c, fields, acc);
            apply_kick(t, acc, vel, low);
            if (c != 0.0 && parts.relativistic())
                relativistic_commutator_kick(t, c, pos, vel, low, m, fields, ctx);
        });
    };
    const auto kick = [&](double t) { stage(t, 0.0); };
    // Z(a, b) = D(a) K(-b) D(-2a) K(b) D(a): a near-identity map of order eps a b,
    // built of drifts and kicks alone.
    const auto Z = [&](double a, double bk) {
        drift(a);
        kick(-bk);
        drift(-2.0 * a);
        kick(bk);
        drift(a);
    };
    const auto corrector = [&](double sign) {
        for (int k = 8; k >= 1; --k) Z(-k * a1 * tau, -sign * b[k - 1] * tau);
        for (int k = 1; k <= 8; ++k) Z(k * a1 * tau, sign * b[k - 1] * tau);
    };
    // The kernel's half kick with its commutator term (a negative weight undoes it to
    // second order in the step).
    const double c = kernel_scheme().commutator * tau * tau;
    const auto half_kick = [&](double w) { stage(w * tau, c); };
    if (direction > 0) {
        corrector(1.0);
        drift(0.5 * tau);
        half_kick(0.5);
    } else {
        half_kick(-0.5);
        drift(-0.5 * tau);
        corrector(-1.0);
    }
}

const SplittingScheme& aba1064_scheme()
{
    // Blanes et al. (2013), ABA(10,6,4): the drifts a1..a5 and kicks b1..b4 of
    // the first half; the second half mirrors them.
    static const SplittingScheme aba = [] {
        constexpr double a[5] = {
            0.03809449742241219545697532230863756534060, 0.1452987161169137492940200726606637497442,
            0.2076276957255412507162056113249882065158, 0.4359097036515261592231548624010651844006,
            -0.6538612258327867093807117373907094120024};
        constexpr double b[4] = {
            0.09585888083707521061077150377145884776921, 0.2044461531429987806805077839164344779763,
            0.2170703479789911017143385924306336714532, -0.01737538195906509300561788011852699719871};
        SplittingScheme s;
        s.stages = 9;
        s.kick_first = false;
        for (int i = 0; i < 5; ++i) s.drift[i] = s.drift[8 - i] = a[i];
        for (int i = 0; i < 4; ++i) s.kick[i] = s.kick[7 - i] = b[i];
        return s;
    }();
    return aba;
}

namespace {
[[gnu::always_inline]] inline void splitting_step_with(const SplittingScheme& scheme, double tau, double* pos,
                                                       double* vel, double& time, const double* m,
                                                       IntegratorFields& fields, SplittingMemory& mem,
                                                       IntegratorContext& ctx, VelocityKicks& parts)
{
    // With relativity the relativistic acceleration belongs to the kick part X = B + P:
    // each kick of the scheme takes both together, so the relativistic perturbation is
    // split at the scheme's order (a half kick around the whole step would leave a
    // second-order error in it), and the boundary kicks of the kick-first schemes take
    // the relativistic share of their commutator term. Each kick stage is the
    // symmetric composition of forces.h, the commutator term in its middle. (One
    // implicit midpoint of N and PN together would save a relativistic evaluation, but
    // its own error, four times that of the two halves, is above the commutator term on
    // strongly relativistic eccentric orbits.)
    const double c = scheme.commutator * tau * tau;
    const auto stage = [&](double weight, const double* acc, bool boundary) __attribute__((always_inline))
    {
        parts.stage(weight * tau, [&] {
            apply_kick(weight * tau, acc, vel, mem.low);
            if (parts.relativistic() && boundary && c != 0.0)
                relativistic_commutator_kick(weight * tau, c, pos, vel, mem.low, m, fields, ctx);
        });
    };

    double acc[6];
    const int n = scheme.stages;
    if (!scheme.kick_first) {
        // Drifts at both ends: every kick at a new position.
        for (int i = 0; i < n; ++i) {
            drift_compensated(scheme.drift[i] * tau, pos, vel, time, mem.low, m, fields, mem.predictors[i],
                              ctx.cfun_warnings);
            if (i + 1 < n) {
                kick_acceleration(pos, fields, acc);
                stage(scheme.kick[i], acc, false);
            }
        }
        return;
    }

    // The step starts where the last one ended: the same boundary acceleration, unless
    // the position was changed in between (with relativity, by the commutator term).
    if (!mem.boundary_valid || !same_position(mem.boundary_pos, pos))
        modified_kick_acceleration(pos, c, fields, mem.boundary_acc);
    stage(scheme.kick[0], mem.boundary_acc, true);

    for (int i = 0; i < n; ++i) {
        drift_compensated(scheme.drift[i] * tau, pos, vel, time, mem.low, m, fields, mem.predictors[i],
                          ctx.cfun_warnings);
        if (i + 1 < n) {
            kick_acceleration(pos, fields, acc);
            stage(scheme.kick[i + 1], acc, false);
        }
    }

    modified_kick_acceleration(pos, c, fields, mem.boundary_acc);
    for (int k = 0; k < 6; ++k) mem.boundary_pos[k] = pos[k];
    mem.boundary_valid = true;
    stage(scheme.kick[n], mem.boundary_acc, true);
}
}  // namespace

void splitting_step(const SplittingScheme& scheme, double tau, double* pos, double* vel, double& time,
                    const double* m, IntegratorFields& fields, SplittingMemory& mem, IntegratorContext& ctx,
                    const TidalModel* tides, double* spin, double* offset)
{
    VelocityKicks parts({pos, vel, fields.E0, fields.W_rr, &mem.low, spin, offset}, m, fields, ctx, tides);
    splitting_step_with(scheme, tau, pos, vel, time, m, fields, mem, ctx, parts);
}

}  // namespace orbivex
