/*
 * Derives the mass constants, energy, step and weights of a three-body state from its two orbits,
 * and the local time scale from the two separations alone. The evaluation must run before code
 * that reads the mass constants, since it fills them in.
 */
#include "integrator/energy.h"

#include <cmath>

#include "integrator/newtonian.h"
#include "integrator/vec3.h"

namespace orbivex {

EnergyReport evaluate_energy(const double* pos, const double* vel, const double* m, std::int32_t NS,
                             IntegratorFields& f)
{
    const double M12 = m[0] + m[1];
    const double M123 = M12 + m[2];
    f.m1m2 = m[0] * m[1];
    f.m12m3 = M12 * m[2];
    f.mu_in = f.m1m2 / M12;
    f.mu_out = f.m12m3 / M123;
    f.k13 = -m[0] * m[2];
    f.k23 = -m[1] * m[2];
    f.f13 = m[1] / M12;
    f.f23 = f.f13 - 1.0;

    const double* r = pos;
    const double* R = pos + 3;
    const double rl = std::sqrt(dot3(r, r));
    const double Rl = std::sqrt(dot3(R, R));
    double d13[3], d23[3];
    interaction_vectors(r, R, f, d13, d23);
    const double r13 = std::sqrt(dot3(d13, d13));
    const double r23 = std::sqrt(dot3(d23, d23));

    const double W = interaction_potential(Rl, r13, r23, f);

    const double v2 = dot3(vel, vel);
    const double V2 = dot3(vel + 3, vel + 3);
    // By the vis-viva relation beta is M/a, so u below is 1/a. The inner orbit must be bound, or
    // the square root in the period gives no finite number.
    const double beta_in = 2.0 * M12 / rl - v2;
    const double beta_out = 2.0 * M123 / Rl - V2;
    const double u_in = beta_in / M12;
    const double u_out = beta_out / M123;

    EnergyReport rep;
    const double a = 1.0 / u_in;
    const double two_pi = 8.0 * std::atan(1.0);
    rep.period_in = std::sqrt(a / M12) * (two_pi * a);
    rep.step = (rep.period_in / NS) * 0.5;

    // Each term equals the reduced mass times v^2/2 - M/r, so K already holds the Kepler
    // potentials.
    const double K = -0.5 * f.mu_in * beta_in - 0.5 * f.mu_out * beta_out;
    rep.energy = K + W;

    // An unbound or parabolic outer orbit adds nothing to the normalisation.
    const double outer = u_out > 0.0 ? u_out : 0.0;
    // With a1 = a2 = 1, u_in = 1 and u_out = 0.25, s is 1.25 and both weights become 0.8; then 0.8
    // + 0.2 = 1.
    const double s = f.a1 * u_in + f.a2 * outer;
    const double inv = 1.0 / s;
    rep.weight_in = f.a1 * inv;
    rep.weight_out = f.a2 * inv;
    return rep;
}

double time_transform(const double* pos, double a1, double a2)
{
    const double r1 = std::sqrt(dot3(pos, pos));
    const double r2 = std::sqrt(dot3(pos + 3, pos + 3));
    return r1 * r2 / (a1 * r2 + a2 * r1);
}

}  // namespace orbivex
