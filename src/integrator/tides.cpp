#include "integrator/tides.h"

#include <cmath>

#include "integrator/kernels.h"

namespace orbivex {

namespace {

inline void cross(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// The fixed-point passes stop when the midpoint moves by less than this share of the
// quantity (squared, so 1e-12 of it): the kick depends on the midpoint only weakly (by
// the step over the synchronisation time), so such a change moves the kick by far
// less than rounding; two passes are the rule.
constexpr double kMidpointTol = 1e-24;

}  // namespace

TidalModel tidal_model(const double* k2, const double* tlag, const double* radius, const double* rg2,
                       const double* m)
{
    TidalModel T;
    T.mu = m[0] * m[1] / (m[0] + m[1]);
    for (int j = 0; j < 2; ++j) {
        TidalBody& b = T.body[j];
        const double mp = m[1 - j];  // the body raising the tide on body j
        const double R5 = radius[j] * radius[j] * radius[j] * radius[j] * radius[j];
        b.k2 = k2[j];
        b.tlag = tlag[j];
        b.radius = radius[j];
        b.inertia = rg2[j] * m[j] * radius[j] * radius[j];
        b.tide = 3.0 * k2[j] * mp * mp * R5 / T.mu;
        b.rotation = k2[j] * mp * R5 / (2.0 * T.mu);
        if (k2[j] > 0.0) T.active = 1;
    }
    return T;
}

void hut_functions(double e2, double* f)
{
    const double e4 = e2 * e2, e6 = e4 * e2, e8 = e4 * e4;
    f[0] = 0.0;
    f[1] = 1.0 + 15.5 * e2 + 31.875 * e4 + 11.5625 * e6 + 0.390625 * e8;
    f[2] = 1.0 + 7.5 * e2 + 5.625 * e4 + 0.3125 * e6;
    f[3] = 1.0 + 3.75 * e2 + 1.875 * e4 + 0.078125 * e6;
    f[4] = 1.0 + 1.5 * e2 + 0.125 * e4;
    f[5] = 1.0 + 3.0 * e2 + 0.375 * e4;
}

double pseudo_synchronous_ratio(double e)
{
    double f[6];
    const double e2 = e * e;
    hut_functions(e2, f);
    return f[2] / (std::pow(1.0 - e2, 1.5) * f[5]);
}

namespace {

// What the bulges' forces need of the position alone, computed once per kick.
struct Geometry {
    double r2, rr, r4, r8, r10;
    double rhat[3];
};

inline Geometry geometry(const double* r)
{
    Geometry g;
    g.r2 = kernel::dot3(r, r);
    g.rr = std::sqrt(g.r2);
    g.r4 = g.r2 * g.r2;
    g.r8 = g.r4 * g.r4;
    g.r10 = g.r8 * g.r2;
    for (int i = 0; i < 3; ++i) g.rhat[i] = r[i] / g.rr;
    return g;
}

}  // namespace

double tidal_energy(const TidalModel& T, const double* pos, const double* spin, const double*)
{
    const double r2 = kernel::dot3(pos, pos);
    const double rr = std::sqrt(r2);
    const double r3 = r2 * rr;
    double E = 0.0;
    for (int j = 0; j < 2; ++j) {
        const TidalBody& b = T.body[j];
        const double* W = spin + 3 * j;
        const double w2 = kernel::dot3(W, W);
        E += 0.5 * b.inertia * w2;
        if (b.k2 == 0.0) continue;
        const double wr = kernel::dot3(W, pos) / rr;
        E += T.mu * (-b.tide / (6.0 * r3 * r3) + b.rotation / r3 * (wr * wr - w2 / 3.0));
    }
    return E;
}

void spin_angular_momentum(const TidalModel& T, const double* spin, double* S)
{
    for (int i = 0; i < 3; ++i) S[i] = T.body[0].inertia * spin[i] + T.body[1].inertia * spin[3 + i];
}

void tidal_step(const double* pos, double* vel, double* spin, double& E0, double& offset, double step,
                const IntegratorFields& s, const TidalModel& T)
{
    const double* r = pos;
    const double* R = pos + 3;
    const Geometry g = geometry(r);
    const double r_out = std::sqrt(kernel::dot3(R, R));
    // Physical time of the step: the step times the time transformation.
    const double dt = step * 1.0 / (s.a1 / g.rr + s.a2 / r_out);

    // What does not depend on the velocity and the spins, once per kick: the static
    // bulges' acceleration, the factors of the rotational bulges and of the lag, and the
    // spins' response to a torque.
    struct Terms {
        double stat[3];
        double cr, cd, turn;
    };
    Terms terms[2];
    int bodies[2];
    int n = 0;
    // The current inner mean motion, when a lag follows it: n^2 = M12 / a^3 with
    // 1/a = 2/r - v^2/M12 (0 for an orbit no longer bound: no lag).
    double mean_motion = 0.0;
    if (T.lag_follows_n != 0) {
        const double m12 = s.m1m2 / s.mu_in;
        const double inv_a = 2.0 / g.rr - kernel::dot3(vel, vel) / m12;
        if (inv_a > 0.0) mean_motion = std::sqrt(m12 * inv_a * inv_a * inv_a);
    }
    double stat[3] = {0.0, 0.0, 0.0};
    for (int j = 0; j < 2; ++j) {
        const TidalBody& b = T.body[j];
        if (b.k2 == 0.0) continue;
        Terms& t = terms[n];
        bodies[n++] = j;
        const double cs = -b.tide / g.r8;
        for (int i = 0; i < 3; ++i) {
            t.stat[i] = cs * r[i];
            stat[i] += t.stat[i];
        }
        t.cr = b.rotation / g.r4;
        const double lag =
            (T.lag_follows_n >> j & 1) != 0 ? (mean_motion > 0.0 ? b.tlag / mean_motion : 0.0) : b.tlag;
        t.cd = -b.tide * lag / g.r10;
        t.turn = -dt * T.mu / b.inertia;
    }

    const double tol_v = kMidpointTol * kernel::dot3(vel, vel);
    const double tol_s = kMidpointTol * (kernel::dot3(spin, spin) + kernel::dot3(spin + 3, spin + 3));

    // Midpoint estimates of the velocity and the spins, and the changes; ac is the
    // conservative part of the acceleration (static and rotational bulges).
    double w[3] = {vel[0], vel[1], vel[2]};
    double W[6] = {spin[0], spin[1], spin[2], spin[3], spin[4], spin[5]};
    double dv[3] = {0.0, 0.0, 0.0}, dW[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    double ac[3] = {0.0, 0.0, 0.0};
    for (int pass = 0; pass < 8; ++pass) {
        const double rv = kernel::dot3(r, w);
        double a[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < 3; ++i) ac[i] = stat[i];
        double sum_s = 0.0;
        for (int k = 0; k < n; ++k) {
            const Terms& t = terms[k];
            const int j = bodies[k];
            const double* Wj = W + 3 * j;
            // Rotational bulge: -grad of m_p k2 R^5 / (2 r^3) ((W.r^)^2 - W^2 / 3); the
            // bulge lagging by tlag (Mignard 1979; Hut 1981):
            // -(3 k2 m_p^2 R^5 tlag / (mu r^10)) (2 r (r.v) + r^2 (r x W + v)).
            const double wr = kernel::dot3(Wj, g.rhat);
            const double radial = t.cr * (5.0 * wr * wr - kernel::dot3(Wj, Wj));
            const double along = -2.0 * t.cr * wr;
            double rxw[3];
            cross(r, Wj, rxw);
            double aj[3];
            for (int i = 0; i < 3; ++i) {
                const double c = radial * g.rhat[i] + along * Wj[i];
                ac[i] += c;
                aj[i] = t.stat[i] + c + t.cd * (2.0 * rv * r[i] + g.r2 * (rxw[i] + w[i]));
                a[i] += aj[i];
            }
            // The spin takes exactly the orbital angular momentum mu r x dv_j its bulge
            // gives away.
            double torque[3];
            cross(r, aj, torque);
            for (int i = 0; i < 3; ++i) {
                dW[3 * j + i] = t.turn * torque[i];
                const double next = spin[3 * j + i] + 0.5 * dW[3 * j + i];
                sum_s += (next - W[3 * j + i]) * (next - W[3 * j + i]);
                W[3 * j + i] = next;
            }
        }
        double sum_v = 0.0;
        for (int i = 0; i < 3; ++i) {
            dv[i] = dt * a[i];
            const double next = vel[i] + 0.5 * dv[i];
            sum_v += (next - w[i]) * (next - w[i]);
            w[i] = next;
        }
        if (sum_v <= tol_v && sum_s <= tol_s) break;
    }

    // Energy: the orbital kinetic energy change goes to E0; the offset takes the change
    // of the spin energies and of the rotational bulges' energy as the spins turn (at
    // this position) less the conservative bulges' work: with the dissipative work,
    // everything by which the kick changes orbital, bulge and spin energy, so that the
    // reference falls by exactly the energy dissipated. With the midpoints w = v + dv/2
    // and W = spin + dW/2: |x + d|^2 - |x|^2 = 2 (x + d/2).d, so the spin energy changes
    // by I W.dW and the rotational bulge's by mu rot / r^3 (2 (W.r^)(dW.r^) - 2 W.dW / 3).
    const double dK = T.mu * kernel::dot3(w, dv);
    const double work_c = dt * kernel::dot3(w, ac);
    double dE_spin = 0.0;
    const double r3 = g.r2 * g.rr;
    for (int k = 0; k < n; ++k) {
        const int j = bodies[k];
        const TidalBody& b = T.body[j];
        const double* Wj = W + 3 * j;
        const double* dWj = dW + 3 * j;
        const double WdW = kernel::dot3(Wj, dWj);
        dE_spin += b.inertia * WdW +
                   T.mu * b.rotation / r3 *
                       (2.0 * kernel::dot3(Wj, g.rhat) * kernel::dot3(dWj, g.rhat) - 2.0 * WdW / 3.0);
    }
    for (int i = 0; i < 3; ++i) vel[i] = vel[i] + dv[i];
    for (int k = 0; k < 6; ++k) spin[k] = spin[k] + dW[k];
    E0 = E0 + dK;
    offset = offset + (dE_spin - T.mu * work_c);
}

}  // namespace orbivex
