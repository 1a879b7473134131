#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "integrator/corrector.h"
#include "integrator/energy.h"
#include "run/simulation.h"

namespace orbivex::test_support {

// One orbit's elements: a, e, i, mean anomaly, node, argument of periapsis (degrees).
struct Orbit {
    double a, e, i, M, Ome, peri;
};

// The compact, weakly perturbed triple of the peers' work-precision table: M1 = M2 = M3
// = 1, inner a = 1, e = 0.1, i = 0; outer a = 10, e = 0.2, i = 30; other angles 0.
inline RunSettings compact_triple()
{
    RunSettings rs;
    rs.M1 = rs.M2 = rs.M3 = 1.0;
    rs.ax1 = 1.0, rs.ecc1 = 0.1, rs.inc1 = 0.0;
    rs.ax2 = 10.0, rs.ecc2 = 0.2, rs.inc2 = 30.0;
    rs.anom1 = rs.peri1 = rs.Ome1 = rs.anom2 = rs.peri2 = rs.Ome2 = 0.0;
    return rs;
}

struct TripleInput {
    double m[3] = {12.0, 8.0, 3.0};
    Orbit inner = {13.0, 0.94, 38.0, -30.0, 175.0, -1.0};
    Orbit outer = {100.0, 0.3, 85.0, 0.0, 0.0, 0.0};
    std::int32_t NS = 1000;
    double a1 = 1.0, a2 = 15.0;
    double clight = 0.0;
};

// A triple set up as a run sets it up (the run's own set-up routine): the physical
// initial state from the elements, normalised weights and step from its energy, the
// working state whose corrected image is the initial state, E0 from the corrected
// working state and, with clight set, the first half relativistic kick. ctx is the
// integrator memory the set-up left, fresh otherwise.
struct Triple {
    double m[3] = {};
    double pos0[6] = {}, vel0[6] = {};
    double pos[6] = {}, vel[6] = {};
    IntegratorFields f;
    double h = 0.0;
    double period_ref = 0.0;
    double time = 0.0;
    IntegratorContext ctx;
};

inline RunSettings settings_of(const TripleInput& in)
{
    RunSettings rs;
    rs.M1 = in.m[0], rs.M2 = in.m[1], rs.M3 = in.m[2];
    rs.ax1 = in.inner.a, rs.ecc1 = in.inner.e, rs.inc1 = in.inner.i;
    rs.anom1 = in.inner.M, rs.Ome1 = in.inner.Ome, rs.peri1 = in.inner.peri;
    rs.ax2 = in.outer.a, rs.ecc2 = in.outer.e, rs.inc2 = in.outer.i;
    rs.anom2 = in.outer.M, rs.Ome2 = in.outer.Ome, rs.peri2 = in.outer.peri;
    rs.NS = in.NS;
    rs.a1 = in.a1, rs.a2 = in.a2;
    rs.clight = in.clight;
    return rs;
}

inline Triple set_up_triple(const TripleInput& in = {})
{
    TripleState st;
    Triple t;
    set_up_integration(settings_of(in), st, t.ctx);
    std::copy(st.m, st.m + 3, t.m);
    std::copy(st.pos0, st.pos0 + 6, t.pos0), std::copy(st.vel0, st.vel0 + 6, t.vel0);
    std::copy(st.pos, st.pos + 6, t.pos), std::copy(st.vel, st.vel + 6, t.vel);
    t.f = st;
    t.h = st.h;
    t.period_ref = st.period_ref;
    return t;
}

// Energy of the corrected copy of the working state.
inline double corrected_energy(const Triple& t)
{
    double p[6], v[6];
    for (int k = 0; k < 6; ++k) p[k] = t.pos[k], v[k] = t.vel[k];
    IntegratorFields scratch = t.f;
    apply_corrector(2.0 * t.h, p, v, t.m, scratch);
    return evaluate_energy(p, v, t.m, 1000, scratch).energy;
}

inline double norm3(const double* a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

inline double rel_diff(double a, double b)
{
    return std::fabs(a - b) / std::fmax(std::fabs(b), 1e-300);
}

// Phi = gamma W, the time-transformed interaction, from the bodies' mutual distances,
// in extended precision.
inline long double gamma_w(const Triple& t, const long double* q)
{
    const long double M12 = static_cast<long double>(t.m[0]) + t.m[1];
    long double r1 = 0, r2 = 0, r13 = 0, r23 = 0;
    for (int j = 0; j < 3; ++j) {
        const long double d13 = q[3 + j] + t.m[1] / M12 * q[j];  // x3 - x1
        const long double d23 = q[3 + j] - t.m[0] / M12 * q[j];  // x3 - x2
        r1 += q[j] * q[j], r2 += q[3 + j] * q[3 + j], r13 += d13 * d13, r23 += d23 * d23;
    }
    r1 = std::sqrt(r1), r2 = std::sqrt(r2), r13 = std::sqrt(r13), r23 = std::sqrt(r23);
    const long double W = M12 * t.m[2] / r2 - t.m[0] * t.m[2] / r13 - t.m[1] * t.m[2] / r23;
    return W / (t.f.a1 / r1 + t.f.a2 / r2);
}

// The scaled time-transformed force -d(gamma W)/dq_k / mu on component k, by central
// differences in extended precision.
inline long double scaled_force(const Triple& t, int k)
{
    long double qp[6], qm[6];
    for (int j = 0; j < 6; ++j) qp[j] = qm[j] = t.pos[j];
    const double* half = k < 3 ? t.pos : t.pos + 3;
    const long double d = 1e-5L * std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
    qp[k] += d, qm[k] -= d;
    const double mu = k < 3 ? t.f.mu_in : t.f.mu_out;
    return -(gamma_w(t, qp) - gamma_w(t, qm)) / (2 * d) / mu;
}

}  // namespace orbivex::test_support
