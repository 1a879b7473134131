/*
 * Converts between the leapfrog's working state and the corrected state, in both directions. The
 * forward map evaluates the perturbation g W at three positions along the velocity, takes central
 * differences from the outer two and forces from the middle one, then updates the state in place.
 * The inverse calls the forward map repeatedly on copies and subtracts the miss, so both
 * directions need the same tau and fields.
 */
#include "integrator/corrector.h"

#include <cmath>

#include "integrator/energy.h"
#include "integrator/newtonian.h"
#include "integrator/vec3.h"

namespace orbivex {

namespace {
constexpr double kEpsFactor = static_cast<double>(0.1f);  // 0.1 held in single precision

// The time-transformed perturbation Phi = g W at one position array, with the
// gradient of g and the negated gradient of Phi scaled by the reduced masses.
struct PerturbationAt {
    double phi;
    double Ar[3], AR[3];
    double Gr[3], GR[3];
};

PerturbationAt perturbation_at(const double* q, const IntegratorFields& s)
{
    PerturbationAt p;
    const double* r = q;
    const double* R = q + 3;
    const double g = time_transform(q, s.a1, s.a2);
    const double rl = std::sqrt(dot3(r, r));
    const double Rl = std::sqrt(dot3(R, R));
    double d13[3], d23[3];
    interaction_vectors(r, R, s, d13, d23);
    const double l13 = std::sqrt(dot3(d13, d13));
    const double l23 = std::sqrt(dot3(d23, d23));
    const double W = interaction_potential(Rl, l13, l23, s);
    const double ir = 1.0 / (rl * rl * rl);
    const double iR = 1.0 / (Rl * Rl * Rl);
    const double i13 = 1.0 / (l13 * l13 * l13);
    const double i23 = 1.0 / (l23 * l23 * l23);
    for (int i = 0; i < 3; ++i) {
        p.Gr[i] = g * g * s.a1 * r[i] * ir;
        p.GR[i] = g * g * s.a2 * R[i] * iR;
        // Chain rule through d13 and d23: they shift with r by the mass fractions f13 and f23, but
        // one for one with R, so WR has no such factors.
        const double Wr = -(s.k13 * s.f13 * d13[i] * i13 + s.k23 * s.f23 * d23[i] * i23);
        const double WR = -(s.k13 * d13[i] * i13 + s.k23 * d23[i] * i23 + s.m12m3 * R[i] * iR);
        const double Pr = -p.Gr[i] * W - g * Wr;
        const double PR = -p.GR[i] * W - g * WR;
        p.Ar[i] = Pr / s.mu_in;
        p.AR[i] = PR / s.mu_out;
    }
    p.phi = g * W;
    return p;
}
}  // namespace

void apply_corrector(double tau, double* pos, double* vel, const double* /*m*/, const IntegratorFields& s)
{
    const double g0 = time_transform(pos, s.a1, s.a2);
    // The offset scales with the local g0. tau must be nonzero, because the differences below
    // divide by 2 eps.
    const double eps = kEpsFactor * g0 * tau;

    double q1[6], q2[6], q3[6];
    for (int k = 0; k < 6; ++k) {
        q1[k] = pos[k] - eps * vel[k];
        q2[k] = pos[k] + eps * vel[k];
        q3[k] = pos[k] + 0.0 * vel[k];
    }
    const PerturbationAt p1 = perturbation_at(q1, s);
    const PerturbationAt p2 = perturbation_at(q2, s);
    const PerturbationAt p3 = perturbation_at(q3, s);

    const double c = -(tau * tau) / 24.0;
    const double D = (p2.phi - p1.phi) / (2.0 * eps);

    // The forces were all evaluated before this loop, so overwriting pos and vel cannot disturb
    // them.
    for (int i = 0; i < 3; ++i) {
        pos[i] = pos[i] + g0 * c * p3.Ar[i];
        vel[i] = vel[i] - g0 * c * (p2.Ar[i] - p1.Ar[i]) / (2.0 * eps) + p3.Gr[i] * D * c / s.mu_in;
        pos[i + 3] = pos[i + 3] + g0 * c * p3.AR[i];
        vel[i + 3] = vel[i + 3] - g0 * c * (p2.AR[i] - p1.AR[i]) / (2.0 * eps) + p3.GR[i] * D * c / s.mu_out;
    }
}

void invert_corrector(double tau, const double* X, const double* V, double* Z, double* U, const double* m,
                      const IntegratorFields& s)
{
    for (int k = 0; k < 6; ++k) {
        Z[k] = X[k];
        U[k] = V[k];
    }
    // The pass count is fixed, with no convergence test. If the corrector simply added 0.01, a
    // target of 1 would give Z = 1, then 0.99, and stay there. Z and U must not overlap X and V,
    // which each pass reads again.
    for (int pass = 0; pass < 10; ++pass) {
        double Y[6], Yp[6];
        for (int k = 0; k < 6; ++k) {
            Y[k] = Z[k];
            Yp[k] = U[k];
        }
        apply_corrector(tau, Y, Yp, m, s);
        for (int k = 0; k < 6; ++k) {
            Z[k] = (Z[k] + X[k]) - Y[k];
            U[k] = (U[k] + V[k]) - Yp[k];
        }
    }
}

}  // namespace orbivex
