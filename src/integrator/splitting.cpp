#include "integrator/splitting.h"

#include <cmath>

#include "integrator/kernels.h"
#include "integrator/relativistic.h"

namespace orbivex {

namespace {

// The drift iteration stops when the last correction is below this fraction of the
// step: that correction is still applied, with the g-functions carried across it to
// third order, and the quartic convergence leaves an error far below the last bit.
constexpr double kDriftTolerance = 1e-4;

// s = a + b exactly as s + e (Knuth's two-sum), with the error e added to the low part.
inline double add_compensated(double a, double b, double& low)
{
    const double s = a + b;
    const double bb = s - a;
    low += (a - (s - bb)) + (b - bb);
    return s;
}

// x + dx with the low part folded into the increment first.
inline double advance(double x, double dx, double& low)
{
    const double inc = dx + low;
    low = 0.0;
    return add_compensated(x, inc, low);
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
inline void kepler_increment(double* X, double* V, double* Xlow, double* Vlow, const double* G, double r0,
                             double rho, double kappa, double dt)
{
    const double fm1 = -kappa * G[2] / r0;
    const double g = dt - kappa * G[3];
    const double fd = -kappa * G[1] / (r0 * rho);
    const double gdm1 = -kappa * G[2] / rho;
    double dX[3], dV[3];
    for (int i = 0; i < 3; ++i) {
        dX[i] = fm1 * X[i] + g * V[i];
        dV[i] = fd * X[i] + gdm1 * V[i];
    }
    for (int i = 0; i < 3; ++i) {
        X[i] = advance(X[i], dX[i], Xlow[i]);
        V[i] = advance(V[i], dV[i], Vlow[i]);
    }
}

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

void drift_compensated(double tau, double* pos, double* vel, double& time, CompensatedState& low,
                       const double* m, const IntegratorFields& s, StepPredictor& p, CfunWarningSink& sink)
{
    double* R1 = pos;
    double* R2 = pos + 3;
    double* V1 = vel;
    double* V2 = vel + 3;
    const double a1 = s.a1, a2 = s.a2;
    const double lam = a2 / a1;
    const double M12 = m[0] + m[1];
    const double M123 = M12 + m[2];
    const double r1 = std::sqrt(kernel::dot3(R1, R1));
    const double r2 = std::sqrt(kernel::dot3(R2, R2));
    const double gam = (r1 * r2) / (a1 * r2 + a2 * r1);

    const double v1s = kernel::dot3(V1, V1);
    const double v2s = kernel::dot3(V2, V2);
    const double al1 = 2.0 * M12 / r1 - v1s;
    const double al2 = 2.0 * M123 / r2 - v2s;
    const double K = -s.mu_in * al1 / 2.0 - s.mu_out * al2 / 2.0;
    const double Gam = (K - s.E0) * gam;
    const double kap1 = M12 * (1.0 + a1 * Gam / s.m1m2);
    const double kap2 = M123 * (1.0 + a2 * Gam / s.m12m3);
    const double be1 = 2.0 * kap1 / r1 - v1s;
    const double be2 = 2.0 * kap2 / r2 - v2s;
    const double eta1 = kernel::dot3(R1, V1);
    const double eta2 = kernel::dot3(R2, V2);
    const double zeta1 = kap1 - be1 * r1;
    const double zeta2 = kap2 - be2 * r2;

    p.calls = p.calls + 1;
    p.history[3] = p.history[2];
    p.history[2] = p.history[1];
    p.history[1] = p.history[0];
    p.history[0] = p.last_u2;
    double u2 = 0.0;
    if (p.calls > 5) u2 = 4.0 * p.history[0] - 6.0 * p.history[1] + 4.0 * p.history[2] - p.history[3];
    double lo = 0.0;
    double hi = tau / a2;
    if (!(u2 >= 0.0 && u2 <= hi)) u2 = hi / 2.0;

    double G[6], H[6];
    double u1 = 0.0;
    double du1 = 0.0, du2 = 0.0;
    const double tol = kDriftTolerance * tau;
    for (int n = 1; n <= 100; ++n) {
        u1 = (tau - a2 * u2) / a1;
        if (const int too_large = kernel::g_functions_pair(be1, u1, be2, u2, G, H)) [[unlikely]] {
            if (too_large & 1) kernel::cfun_too_large((be1 * u1) * u1, sink);
            if (too_large & 2) kernel::cfun_too_large((be2 * u2) * u2, sink);
        }
        const double rho1 = r1 + eta1 * G[1] + zeta1 * G[2];
        const double rho2 = r2 + eta2 * H[1] + zeta2 * H[2];
        const double t1 = r1 * u1 + eta1 * G[2] + zeta1 * G[3];
        const double t2 = r2 * u2 + eta2 * H[2] + zeta2 * H[3];
        const double F = t2 - t1;
        const double F1 = lam * rho1 + rho2;
        if (F < 0.0) {
            lo = u2;
        } else {
            hi = u2;
        }
        const double rp1 = eta1 * G[0] + zeta1 * G[1];
        const double rpp1 = zeta1 * G[0] - be1 * eta1 * G[1];
        const double rp2 = eta2 * H[0] + zeta2 * H[1];
        const double rpp2 = zeta2 * H[0] - be2 * eta2 * H[1];
        const double F2 = rp2 - lam * lam * rp1;
        const double F3 = rpp2 + lam * lam * lam * rpp1;
        const double d1 = -F / F1;
        const double d2 = -2.0 * F / (2.0 * F1 + d1 * F2);
        const double d = -6.0 * F / (6.0 * F1 + (3.0 * F2 + F3 * d2) * d2);
        du2 = d;
        du1 = -lam * d;
        if (!(a1 * std::fabs(du1) + a2 * std::fabs(du2) >= tol)) break;
        u2 = u2 + d;
        if (u2 < lo) u2 = (lo + hi) / 2.0;
        if (u2 > hi) u2 = (lo + hi) / 2.0;
        if (n % 7 == 0) u2 = (lo + hi) / 2.0;
    }
    u1 = (tau - a2 * u2) / a1;

    // The predictor extrapolates solutions: it keeps the corrected value.
    p.last_u2 = u2 + du2;
    carry_g(G, du1, u1 + du1, be1);
    carry_g(H, du2, u2 + du2, be2);
    u1 = u1 + du1;
    u2 = u2 + du2;
    const double rho1 = r1 + eta1 * G[1] + zeta1 * G[2];
    const double rho2 = r2 + eta2 * H[1] + zeta2 * H[2];
    const double dt = r2 * u2 + eta2 * H[2] + zeta2 * H[3];
    time = advance(time, dt, low.time);
    // The inner orbit may be very eccentric: near its pericentre v^2 and 2 kappa / r are
    // hundreds of times its Kepler energy, and the rounding of one map would change
    // that energy by as many units in the last place. The map conserves
    // beta = 2 kappa / r - v^2 exactly, so beta is restored afterwards, evaluated in
    // extended precision with the low parts, by a velocity scaling below one ulp.
    const long double beta_before = inner_beta(R1, V1, low.pos, low.vel, kap1);
    kepler_increment(R1, V1, low.pos, low.vel, G, r1, rho1, kap1, dt);
    restore_inner_beta(R1, V1, low.pos, low.vel, kap1, beta_before);
    kepler_increment(R2, V2, low.pos + 3, low.vel + 3, H, r2, rho2, kap2, dt);
}

namespace {

// Everything of the kick part at one position that its gradient and Hessian need.
struct KickGeometry {
    double g;            // gamma
    double W;            // interaction energy
    double dg[6];        // grad gamma
    double dW[6];        // grad W
    double r1, r2, l13, l23;
    double d13[3], d23[3];
};

KickGeometry kick_geometry(const double* q, const IntegratorFields& s)
{
    KickGeometry k;
    const double* r = q;
    const double* R = q + 3;
    k.r1 = std::sqrt(kernel::dot3(r, r));
    k.r2 = std::sqrt(kernel::dot3(R, R));
    for (int j = 0; j < 3; ++j) {
        k.d13[j] = s.f13 * r[j] + R[j];
        k.d23[j] = s.f23 * r[j] + R[j];
    }
    k.l13 = std::sqrt(kernel::dot3(k.d13, k.d13));
    k.l23 = std::sqrt(kernel::dot3(k.d23, k.d23));
    k.g = (k.r1 * k.r2) / (s.a1 * k.r2 + s.a2 * k.r1);
    k.W = (s.m12m3 / k.r2 + s.k13 / k.l13) + s.k23 / k.l23;
    const double i1 = 1.0 / (k.r1 * k.r1 * k.r1);
    const double i2 = 1.0 / (k.r2 * k.r2 * k.r2);
    const double i13 = 1.0 / (k.l13 * k.l13 * k.l13);
    const double i23 = 1.0 / (k.l23 * k.l23 * k.l23);
    for (int i = 0; i < 3; ++i) {
        k.dg[i] = k.g * k.g * s.a1 * r[i] * i1;
        k.dg[i + 3] = k.g * k.g * s.a2 * R[i] * i2;
        k.dW[i] = -(s.k13 * s.f13 * k.d13[i] * i13 + s.k23 * s.f23 * k.d23[i] * i23);
        k.dW[i + 3] = -(s.k13 * k.d13[i] * i13 + s.k23 * k.d23[i] * i23 + s.m12m3 * R[i] * i2);
    }
    return k;
}

// Hessian of 1/|d| times x, added with factor k: k (3 d (d.x) - |d|^2 x) / |d|^5.
inline void add_inverse_distance_hessian(const double* d, double l, double k, const double* x, double* out)
{
    const double l2 = l * l;
    const double i5 = k / (l2 * l2 * l);
    const double dx = kernel::dot3(d, x);
    for (int i = 0; i < 3; ++i) out[i] += (3.0 * d[i] * dx - l2 * x[i]) * i5;
}

}  // namespace

void kick_acceleration(const double* pos, const IntegratorFields& s, double* acc)
{
    const KickGeometry k = kick_geometry(pos, s);
    for (int i = 0; i < 3; ++i) {
        acc[i] = -(k.dg[i] * k.W + k.g * k.dW[i]) / s.mu_in;
        acc[i + 3] = -(k.dg[i + 3] * k.W + k.g * k.dW[i + 3]) / s.mu_out;
    }
}

void modified_kick_acceleration(const double* pos, double c, const IntegratorFields& s, double* acc)
{
    const KickGeometry k = kick_geometry(pos, s);
    double a[6];
    for (int i = 0; i < 3; ++i) {
        a[i] = -(k.dg[i] * k.W + k.g * k.dW[i]) / s.mu_in;
        a[i + 3] = -(k.dg[i + 3] * k.W + k.g * k.dW[i + 3]) / s.mu_out;
    }
    const double S = s.mu_in * kernel::dot3(a, a) + s.mu_out * kernel::dot3(a + 3, a + 3);

    // H_B a = (dW.a) dg + W H_g a + (dg.a) dW + g H_W a, with
    // H_g a = (2/g) (dg.a) dg - g^2 H_s a for s = a1/r1 + a2/r2 = 1/g.
    const double dga = kernel::dot3(k.dg, a) + kernel::dot3(k.dg + 3, a + 3);
    const double dWa = kernel::dot3(k.dW, a) + kernel::dot3(k.dW + 3, a + 3);
    double Hs[6] = {0, 0, 0, 0, 0, 0};
    add_inverse_distance_hessian(pos, k.r1, s.a1, a, Hs);
    add_inverse_distance_hessian(pos + 3, k.r2, s.a2, a + 3, Hs + 3);
    double HW[6] = {0, 0, 0, 0, 0, 0};
    double x13[3], x23[3];
    for (int i = 0; i < 3; ++i) {
        x13[i] = s.f13 * a[i] + a[i + 3];
        x23[i] = s.f23 * a[i] + a[i + 3];
    }
    double h13[3] = {0, 0, 0}, h23[3] = {0, 0, 0};
    add_inverse_distance_hessian(k.d13, k.l13, s.k13, x13, h13);
    add_inverse_distance_hessian(k.d23, k.l23, s.k23, x23, h23);
    add_inverse_distance_hessian(pos + 3, k.r2, s.m12m3, a + 3, HW + 3);
    for (int i = 0; i < 3; ++i) {
        HW[i] += s.f13 * h13[i] + s.f23 * h23[i];
        HW[i + 3] += h13[i] + h23[i];
    }
    const double g2 = k.g * k.g;
    for (int i = 0; i < 6; ++i) {
        const double Hga = (2.0 / k.g) * dga * k.dg[i] - g2 * Hs[i];
        const double HBa = dWa * k.dg[i] + k.W * Hga + dga * k.dW[i] + k.g * HW[i];
        // grad G = S grad g - 2 g H_B a
        const double dG = S * k.dg[i] - 2.0 * k.g * HBa;
        acc[i] = a[i] - c * dG / (i < 3 ? s.mu_in : s.mu_out);
    }
}

void apply_kick(double tau, const double* acc, double* vel, CompensatedState& low)
{
    for (int i = 0; i < 6; ++i) vel[i] = advance(vel[i], tau * acc[i], low.vel[i]);
}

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
    if (n == 3) {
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

void splitting_step(const SplittingScheme& scheme, double tau, double* pos, double* vel, double& time,
                    const double* m, IntegratorFields& fields, SplittingMemory& mem, IntegratorContext& ctx)
{
    const bool relativistic = fields.clight != 0.0;
    if (relativistic) relativistic_step(pos, vel, fields.E0, 0.5 * tau, m, fields, ctx);

    // The step starts where the last one ended: the same boundary acceleration, unless
    // the position was changed in between.
    if (!mem.boundary_valid || !same_position(mem.boundary_pos, pos))
        modified_kick_acceleration(pos, scheme.commutator * tau * tau, fields, mem.boundary_acc);
    apply_kick(scheme.kick[0] * tau, mem.boundary_acc, vel, mem.low);

    double acc[6];
    const int n = scheme.stages;
    for (int i = 0; i < n; ++i) {
        drift_compensated(scheme.drift[i] * tau, pos, vel, time, mem.low, m, fields, mem.predictors[i],
                          ctx.cfun_warnings);
        if (i + 1 < n) {
            kick_acceleration(pos, fields, acc);
            apply_kick(scheme.kick[i + 1] * tau, acc, vel, mem.low);
        }
    }

    modified_kick_acceleration(pos, scheme.commutator * tau * tau, fields, mem.boundary_acc);
    for (int k = 0; k < 6; ++k) mem.boundary_pos[k] = pos[k];
    mem.boundary_valid = true;
    apply_kick(scheme.kick[n] * tau, mem.boundary_acc, vel, mem.low);

    if (relativistic) relativistic_step(pos, vel, fields.E0, 0.5 * tau, m, fields, ctx);
}

}  // namespace orbivex
