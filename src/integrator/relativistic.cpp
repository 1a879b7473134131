#include "integrator/relativistic.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "integrator/kernels.h"

namespace orbivex {

namespace {
constexpr double kPi2 = 9.869604401089358;
constexpr double kMidpointTol = 9.999999682655225e-21;  // 1e-20 held in single precision

// Coefficients that are held in single precision; these are their exact values.
constexpr double k1399_12 = 116.58333587646484;
constexpr double k20827_840 = 24.794048309326172;
constexpr double k22717_168 = 135.22024536132812;
constexpr double k5849_840 = 6.963095188140869;
constexpr double k1_6 = 0.1666666716337204;
constexpr double k8_5f = 1.600000023841858;
constexpr double k23_14 = 1.6428571939468384;
constexpr double k3_28 = 0.1071428582072258;
constexpr double k1_42 = 0.02380952425301075;
constexpr double k1_28 = 0.0357142873108387;
constexpr double k1_12 = 0.0833333358168602;
// The 2.5PN radial coefficient keeps 8/5 and 17/3 in double precision.
constexpr double k8_5d = 8.0 / 5.0;
constexpr double k17_3d = 17.0 / 3.0;
}  // namespace

namespace {

PnPair pn_pair(double mA, double mB, double c)
{
    PnPair P;
    const double m = mA + mB;
    const double nu = mA * mB / (m * m);
    const double nu2 = nu * nu;
    const double nu3 = nu2 * nu;
    P.m = m;

    P.a1u = 2.0 * (2.0 + nu);
    P.a1v = 1.0 + 3.0 * nu;
    P.a1r = 1.5 * nu;
    P.b1 = 2.0 * (2.0 - nu);

    P.a2uu = -0.75 * (12.0 + 29.0 * nu);
    P.a2vv = nu * (3.0 - 4.0 * nu);
    P.a2rr = 1.875 * nu * (1.0 - 3.0 * nu);
    P.a2uv = 0.5 * nu * (13.0 - 4.0 * nu);
    P.a2ur = 2.0 + 25.0 * nu + 2.0 * nu2;
    P.a2vr = 1.5 * nu * (3.0 - 4.0 * nu);
    P.b2u = 4.0 + 41.0 * nu + 8.0 * nu2;
    P.b2v = nu * (15.0 + 4.0 * nu);
    P.b2r = 3.0 * nu * (3.0 + 2.0 * nu);

    P.a25 = k8_5d * nu;
    P.b25 = -k8_5f * nu;

    P.a3uuu = 16.0 + (k1399_12 - 2.5625 * kPi2) * nu + 35.5 * nu2;
    P.a3uuv = nu * (1.921875 * kPi2 + k20827_840 - nu2);
    P.a3uur = 1.0 + (9.609375 * kPi2 + k22717_168) * nu + 1.375 * nu2 - 7.0 * nu3;
    P.a3vvv = 0.25 * nu * (11.0 - 49.0 * nu + 52.0 * nu2);
    P.a3rrr = 2.1875 * nu * (1.0 - 5.0 * nu + 5.0 * nu2);
    P.a3uvv = 0.25 * nu * (75.0 + 32.0 * nu - 40.0 * nu2);
    P.a3urr = 0.5 * nu * (158.0 - 69.0 * nu - 60.0 * nu2);
    P.a3uvr = nu * (121.0 - 16.0 * nu - 20.0 * nu2);
    P.a3vvr = 0.375 * nu * (20.0 - 79.0 * nu + 60.0 * nu2);
    P.a3vrr = 1.875 * nu * (4.0 - 18.0 * nu + 17.0 * nu2);

    P.b3uu = 4.0 + (3.84375 * kPi2 + k5849_840) * nu - 25.0 * nu2 - 8.0 * nu3;
    P.b3vv = 0.125 * nu * (65.0 - 152.0 * nu - 48.0 * nu2);
    P.b3rr = 1.875 * nu * (3.0 - 8.0 * nu - 2.0 * nu2);
    P.b3uv = nu * (15.0 + 27.0 * nu + 10.0 * nu2);
    P.b3ur = k1_6 * nu * (329.0 + 177.0 * nu + 108.0 * nu2);
    P.b3vr = 0.75 * nu * (16.0 - 37.0 * nu - 16.0 * nu2);

    P.a35 = -k8_5f * nu;
    P.a35uu = k23_14 * (43.0 + 14.0 * nu);
    P.a35vv = k3_28 * (61.0 + 70.0 * nu);
    P.a35uv = k1_42 * (519.0 - 1267.0 * nu);
    P.a35ur = 0.25 * (147.0 + 188.0 * nu);
    P.a35vr = 3.75 * (19.0 + 2.0 * nu);

    P.b35 = k8_5f * nu;
    P.b35uu = k1_42 * (1325.0 + 546.0 * nu);
    P.b35vv = k1_28 * (313.0 + 42.0 * nu);
    P.b35uv = k1_42 * (205.0 + 777.0 * nu);
    P.b35ur = k1_12 * (205.0 + 424.0 * nu);
    P.b35vr = 0.75 * (113.0 + 2.0 * nu);

    P.c2 = c * c;
    P.c4 = P.c2 * P.c2;
    P.c5 = P.c4 * c;
    P.c6 = P.c5 * c;
    P.c7 = P.c6 * c;
    return P;
}

}  // namespace

const PnPair& pn_pair_memo(double mA, double mB, double c, PnMemo& memo)
{
    const std::uint64_t key[3] = {std::bit_cast<std::uint64_t>(mA), std::bit_cast<std::uint64_t>(mB),
                                  std::bit_cast<std::uint64_t>(c)};
    if (!memo.valid || key[0] != memo.key[0] || key[1] != memo.key[1] || key[2] != memo.key[2]) [[unlikely]] {
        memo.P = pn_pair(mA, mB, c);
        memo.key[0] = key[0], memo.key[1] = key[1], memo.key[2] = key[2];
        memo.valid = true;
    }
    return memo.P;
}

namespace {

// The relative acceleration (m/r^2)(n A + w B) of one pair at x, w.
[[gnu::always_inline]] inline void pn_evaluate(const PnPair& P, const double* x, const double* w, double r,
                                               double rho, double W, double* acc, double* rr = nullptr)
{
    const double rd = rho / r;
    const double n[3] = {x[0] / r, x[1] / r, x[2] / r};
    const double u = P.m / r;
    const double v2 = W;

    const double u2 = u * u;
    const double u3 = u2 * u;
    const double v4 = v2 * v2;
    const double v6 = v4 * v2;
    const double rd2 = rd * rd;
    const double rd4 = rd2 * rd2;
    const double rd6 = rd4 * rd2;

    const double A1 = P.a1u * u - P.a1v * v2 + P.a1r * rd2;
    const double B1 = P.b1 * rd;

    const double A2 =
        P.a2uu * u2 - P.a2vv * v4 - P.a2rr * rd4 + P.a2uv * u * v2 + P.a2ur * u * rd2 + P.a2vr * v2 * rd2;
    const double B2 = -0.5 * rd * (P.b2u * u - P.b2v * v2 + P.b2r * rd2);

    const double A25 = P.a25 * u * rd * (k17_3d * u + 3.0 * v2);
    const double B25 = P.b25 * u * (3.0 * u + v2);

    const double A3 = P.a3uuu * u3 + P.a3uuv * u2 * v2 - P.a3uur * u2 * rd2 - P.a3vvv * v6 + P.a3rrr * rd6 -
                      P.a3uvv * u * v4 - P.a3urr * u * rd4 + P.a3uvr * u * v2 * rd2 + P.a3vvr * v4 * rd2 -
                      P.a3vrr * v2 * rd4;
    const double B3 = rd * (P.b3uu * u2 + P.b3vv * v4 + P.b3rr * rd4 + P.b3uv * u * v2 - P.b3ur * u * rd2 -
                            P.b3vr * v2 * rd2);

    const double A35 = P.a35 * u * rd *
                       (P.a35uu * u2 + P.a35vv * v4 + 70.0 * rd4 + P.a35uv * u * v2 + P.a35ur * u * rd2 -
                        P.a35vr * v2 * rd2);
    const double B35 = P.b35 * u *
                       (P.b35uu * u2 + P.b35vv * v4 + 75.0 * rd4 - P.b35uv * u * v2 + P.b35ur * u * rd2 -
                        P.b35vr * v2 * rd2);

    const double A = A1 / P.c2 + A2 / P.c4 + A25 / P.c5 + A3 / P.c6 + A35 / P.c7;
    const double B = B1 / P.c2 + B2 / P.c4 + B25 / P.c5 + B3 / P.c6 + B35 / P.c7;

    const double scale = P.m / (r * r);
    for (int j = 0; j < 3; ++j) acc[j] = scale * (n[j] * A + w[j] * B);
    if (rr != nullptr) {
        // The radiation-reaction part alone (the dissipative orders).
        const double Arr = A25 / P.c5 + A35 / P.c7;
        const double Brr = B25 / P.c5 + B35 / P.c7;
        for (int j = 0; j < 3; ++j) rr[j] = scale * (n[j] * Arr + w[j] * Brr);
    }
}

}  // namespace

namespace {

// Energy of a pair beyond the Newtonian one, per unit reduced mass, at 1PN, 2PN and
// 3PN: the energy conserved by the conservative part of pn_acceleration (harmonic
// coordinates with the gauge logarithms removed). Its coefficients follow from
// requiring dE/dt = 0 order by order along those equations of motion; the freedom of
// adding multiples of E_N^2, E_N^3 and E_N^4 is fixed by the standard 1PN and 2PN
// energies and by the (m/r)^4 coefficient 3/8 + 18469 nu/840 (Blanchet & Iyer 2003).
// With grad, also its gradient in the velocity.
double pn_energy_per_mu(const double* x, const double* v, double m, double nu, double c,
                        double* grad = nullptr)
{
    const double r = std::sqrt(kernel::dot3(x, x));
    const double u = m / r;
    const double V = kernel::dot3(v, v);
    const double rd = kernel::dot3(x, v) / r;
    const double n2 = nu * nu, n3 = n2 * nu;
    const double u2 = u * u, u3 = u2 * u, u4 = u3 * u;
    const double V2 = V * V, V3 = V2 * V, V4 = V3 * V;
    const double r2 = rd * rd, r3 = r2 * rd, r4 = r2 * r2, r5 = r4 * rd, r6 = r4 * r2;

    // E1 = a0 V^2 + a1 u V + a2 u rd^2 + a3 u^2
    const double a0 = 3.0 / 8.0 - 9.0 / 8.0 * nu, a1 = 1.5 + 0.5 * nu, a2 = 0.5 * nu, a3 = 0.5;
    // E2 = b0 V^3 + b1 u V^2 + b2 u V rd^2 + b3 u rd^4 + b4 u^2 V + b5 u^2 rd^2 + b6 u^3
    const double b0 = (5.0 - 35.0 * nu + 65.0 * n2) / 16.0, b1 = (21.0 - 23.0 * nu - 27.0 * n2) / 8.0,
                 b2 = 0.25 * nu * (1.0 - 15.0 * nu), b3 = -3.0 / 8.0 * nu * (1.0 - 3.0 * nu),
                 b4 = (14.0 - 55.0 * nu + 4.0 * n2) / 8.0, b5 = (4.0 + 69.0 * nu + 12.0 * n2) / 8.0,
                 b6 = -(2.0 + 15.0 * nu) / 4.0;
    // E3 = c0 V^4 + c1 u V^3 + c2 u V^2 rd^2 + c3 u V rd^4 + c4 u rd^6 + c5 u^2 V^2
    //    + c6 u^2 V rd^2 + c7 u^2 rd^4 + c8 u^3 V + c9 u^3 rd^2 + c10 u^4
    const double c0 = (35.0 - 413.0 * nu + 1666.0 * n2 - 2261.0 * n3) / 128.0,
                 c1 = (55.0 - 215.0 * nu + 116.0 * n2 + 325.0 * n3) / 16.0,
                 c2 = (-21.0 * nu - 75.0 * n2 + 375.0 * n3) / 16.0,
                 c3 = (-9.0 * nu + 84.0 * n2 - 165.0 * n3) / 16.0,
                 c4 = 5.0 * nu * (1.0 - 5.0 * nu + 5.0 * n2) / 16.0,
                 c5 = (135.0 - 194.0 * nu + 406.0 * n2 - 108.0 * n3) / 16.0,
                 c6 = (12.0 + 248.0 * nu - 815.0 * n2 - 324.0 * n3) / 16.0,
                 c7 = nu * (-731.0 + 492.0 * nu + 288.0 * n2) / 48.0,
                 c8 = 1.25 + (41.0 * kPi2 / 64.0 - 6747.0 / 280.0) * nu - 5.25 * n2 + 0.5 * n3,
                 c9 = 1.5 + (2321.0 / 280.0 - 123.0 * kPi2 / 64.0) * nu + 12.75 * n2 + 3.5 * n3,
                 c10 = 3.0 / 8.0 + 18469.0 / 840.0 * nu;

    const double E1 = a0 * V2 + a1 * u * V + a2 * u * r2 + a3 * u2;
    const double E2 =
        b0 * V3 + b1 * u * V2 + b2 * u * V * r2 + b3 * u * r4 + b4 * u2 * V + b5 * u2 * r2 + b6 * u3;
    const double E3 = c0 * V4 + c1 * u * V3 + c2 * u * V2 * r2 + c3 * u * V * r4 + c4 * u * r6 +
                      c5 * u2 * V2 + c6 * u2 * V * r2 + c7 * u2 * r4 + c8 * u3 * V + c9 * u3 * r2 + c10 * u4;
    const double i2 = 1.0 / (c * c), i4 = i2 * i2, i6 = i4 * i2;
    if (grad != nullptr) {
        // dE/dv = 2 (dE/dV) v + (dE/drd) n.
        const double dV = i2 * (2.0 * a0 * V + a1 * u) +
                          i4 * (3.0 * b0 * V2 + 2.0 * b1 * u * V + b2 * u * r2 + b4 * u2) +
                          i6 * (4.0 * c0 * V3 + 3.0 * c1 * u * V2 + 2.0 * c2 * u * V * r2 + c3 * u * r4 +
                                2.0 * c5 * u2 * V + c6 * u2 * r2 + c8 * u3);
        const double drd = i2 * (2.0 * a2 * u * rd) +
                           i4 * (2.0 * b2 * u * V * rd + 4.0 * b3 * u * r3 + 2.0 * b5 * u2 * rd) +
                           i6 * (2.0 * c2 * u * V2 * rd + 4.0 * c3 * u * V * r3 + 6.0 * c4 * u * r5 +
                                 2.0 * c6 * u2 * V * rd + 4.0 * c7 * u2 * r3 + 2.0 * c9 * u3 * rd);
        for (int j = 0; j < 3; ++j) grad[j] = 2.0 * dV * v[j] + drd * x[j] / r;
    }
    return E1 * i2 + E2 * i4 + E3 * i6;
}

}  // namespace

int pn_acceleration(const double* x, const double* w, double r, double rho, double W, double mA, double mB,
                    double c, double* acc)
{
    pn_evaluate(pn_pair(mA, mB, c), x, w, r, rho, W, acc);
    return 0;
}

namespace {

// The work of the radiation-reaction accelerations rr of both pairs over dt at the
// midpoint velocity w: radiation reaction changes the conserved energy E(x, v) at the
// rate (dE/dv).a_rr = mu (v + dE_PN/dv).a_rr.
double radiation_work(const double* r, const double* R, const double* w, const double* rr, double dt,
                      const double* m, const IntegratorFields& s)
{
    double g[6];
    const double M12 = m[0] + m[1];
    pn_energy_per_mu(r, w, M12, s.mu_in / M12, s.clight, g);
    pn_energy_per_mu(R, w + 3, M12 + m[2], s.mu_out / (M12 + m[2]), s.clight, g + 3);
    for (int k = 0; k < 6; ++k) g[k] = g[k] + w[k];
    return dt * (s.mu_in * kernel::dot3(rr, g) + s.mu_out * kernel::dot3(rr + 3, g + 3));
}

}  // namespace

int relativistic_step(const double* pos, double* vel, double& E0, double& W_rr, double step, const double* m,
                      const IntegratorFields& s, IntegratorContext& ctx)
{
    if (s.clight == 0.0) return 0;
    const double* r = pos;
    const double* R = pos + 3;
    const double r_in = std::sqrt(kernel::dot3(r, r));
    const double r_out = std::sqrt(kernel::dot3(R, R));
    // Physical time of the step: the step times the time transformation.
    const double dt = step * 1.0 / (s.a1 / r_in + s.a2 / r_out);

    double S = 0.0;
    for (int k = 0; k < 6; ++k) S = S + vel[k] * vel[k];
    const double tol = kMidpointTol * S;

    double w[6];
    for (int k = 0; k < 6; ++k) w[k] = vel[k];
    double delta[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    double rr[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    // The inner pair (m1, m2) and the outer pair (m1 + m2, m3).
    const PnPair& inner = pn_pair_memo(m[0], m[1], s.clight, ctx.pn_inner);
    const PnPair& outer = pn_pair_memo(m[0] + m[1], m[2], s.clight, ctx.pn_outer);
    for (int pass = 0; pass < 6; ++pass) {
        const double rho_in = kernel::dot3(r, w);
        const double W_in = kernel::dot3(w, w);
        const double rho_out = kernel::dot3(R, w + 3);
        const double W_out = kernel::dot3(w + 3, w + 3);
        double acc[6];
        pn_evaluate(inner, r, w, r_in, rho_in, W_in, acc, rr);
        pn_evaluate(outer, R, w + 3, r_out, rho_out, W_out, acc + 3, rr + 3);
        double sum = 0.0;
        for (int k = 0; k < 6; ++k) {
            delta[k] = dt * acc[k];
            const double next = vel[k] + 0.5 * delta[k];
            sum = sum + (next - w[k]) * (next - w[k]);
            w[k] = next;
        }
        if (sum < tol) break;
    }

    const double K_in = 2.0 * kernel::dot3(vel, delta) + kernel::dot3(delta, delta);
    const double K_out = 2.0 * kernel::dot3(vel + 3, delta + 3) + kernel::dot3(delta + 3, delta + 3);
    W_rr = W_rr + radiation_work(r, R, w, rr, dt, m, s);
    for (int k = 0; k < 6; ++k) vel[k] = vel[k] + delta[k];
    E0 = E0 + 0.5 * (s.mu_in * K_in + s.mu_out * K_out);
    return 0;
}

void relativistic_kick(const double* pos, double* vel, double* vel_low, double& E0, double& E0_low,
                       double& W_rr, double step, const double* m, const IntegratorFields& s,
                       IntegratorContext& ctx)
{
    const double* r = pos;
    const double* R = pos + 3;
    const double r_in = std::sqrt(kernel::dot3(r, r));
    const double r_out = std::sqrt(kernel::dot3(R, R));
    const double dt = step / (s.a1 / r_in + s.a2 / r_out);
    const PnPair& inner = pn_pair_memo(m[0], m[1], s.clight, ctx.pn_inner);
    const PnPair& outer = pn_pair_memo(m[0] + m[1], m[2], s.clight, ctx.pn_outer);

    // delta = dt a(x, vel + delta / 2): a fixed point reached at the rate q = dt |da/dv| / 2, of order dt
    // Omega v^2/c^2. The error left after a pass is about q times its change; q is estimated from the last
    // two changes (from the change against the increment itself after the first), and the passes stop once
    // that error is below 1e-16 of the increment.
    double w[6], delta[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, rr[6];
    double last_change = 0.0;
    for (int pass = 0; pass < 8; ++pass) {
        for (int k = 0; k < 6; ++k) w[k] = vel[k] + 0.5 * delta[k];
        double acc[6];
        pn_evaluate(inner, r, w, r_in, kernel::dot3(r, w), kernel::dot3(w, w), acc, rr);
        pn_evaluate(outer, R, w + 3, r_out, kernel::dot3(R, w + 3), kernel::dot3(w + 3, w + 3), acc + 3,
                    rr + 3);
        double change = 0.0, size = 0.0;
        for (int k = 0; k < 6; ++k) {
            const double next = dt * acc[k];
            change += (next - delta[k]) * (next - delta[k]);
            size += next * next;
            delta[k] = next;
        }
        if (pass > 0) {
            // q^2 from squared changes; the error left, squared, is q^2 change.
            const double q2 = pass == 1 ? change / size : change / last_change;
            if (!(q2 * change > 1e-32 * size)) break;
        }
        last_change = change;
    }
    for (int k = 0; k < 6; ++k) w[k] = vel[k] + 0.5 * delta[k];

    // The kinetic energy changes by mu w.delta exactly (w the midpoint velocity); E0 takes
    // it, so that E0 stays the Newtonian energy the drifts need.
    const double work = s.mu_in * kernel::dot3(w, delta) + s.mu_out * kernel::dot3(w + 3, delta + 3);
    W_rr = W_rr + radiation_work(r, R, w, rr, dt, m, s);
    for (int k = 0; k < 6; ++k) vel[k] = kernel::advance(vel[k], delta[k], vel_low[k]);
    E0 = kernel::advance(E0, work, E0_low);
}

double pn_energy_correction(const double* pos, const double* vel, const double* m, double c)
{
    if (c == 0.0) return 0.0;
    const double M12 = m[0] + m[1];
    const double M123 = M12 + m[2];
    const double mu_in = m[0] * m[1] / M12;
    const double mu_out = M12 * m[2] / M123;
    return mu_in * pn_energy_per_mu(pos, vel, M12, mu_in / M12, c) +
           mu_out * pn_energy_per_mu(pos + 3, vel + 3, M123, mu_out / M123, c);
}

}  // namespace orbivex
