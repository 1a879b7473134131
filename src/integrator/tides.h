#pragma once

#include <cstdint>

#include "integrator/triple_fields.h"

namespace orbivex {

// One body of the inner pair with structure, in internal units (G = 1, AU, solar
// masses, time unit 1/k days): potential Love number k2, constant time lag, radius and
// moment of inertia rg2 m R^2. A body with k2 = 0 raises no bulge of its own.
struct TidalBody {
    double k2 = 0.0;
    double tlag = 0.0;     // physical time lag of the tidal bulge
    double radius = 0.0;   // AU
    double inertia = 0.0;  // rg2 m R^2
    // Factors of the relative acceleration of the inner orbit (r = x2 - x1), the
    // perturber's mass being m_p and mu the reduced mass of the pair:
    double tide = 0.0;      // 3 k2 m_p^2 R^5 / mu: static tidal bulge, a = -tide r / r^8
    double rotation = 0.0;  // k2 m_p R^5 / (2 mu): rotational bulge
};

// The equilibrium tide with constant time lag and the rotational bulge of M1 and M2
// acting on the inner orbit (Eggleton, Kiseleva & Hut 1998; Hut 1981), with the
// spins of both bodies as state variables. Off when active is 0.
struct TidalModel {
    std::int32_t active = 0;
    // Bit j: body j's tlag holds 1 / (2 Q), its lag that over the inner orbit's current
    // mean motion (a constant quality factor; tide_model Q), taken at each kick's start.
    std::int32_t lag_follows_n = 0;
    TidalBody body[2];
    double mu = 0.0;  // reduced mass of the inner pair
};

// The model of two bodies (k2, tlag in internal time, radius in AU, rg2) of masses m1, m2.
TidalModel tidal_model(const double* k2, const double* tlag, const double* radius, const double* rg2,
                       const double* m);

// Hut's (1981) eccentricity functions f1..f5 of e^2 (index 1..5; index 0 unused).
void hut_functions(double e2, double* f);
// Hut's pseudo-synchronous spin rate over the mean motion, f2 / ((1 - e^2)^(3/2) f5).
double pseudo_synchronous_ratio(double e);

// The potential energy of both bulges and the spin energies: sum over the bodies of
// -k2 m_p^2 R^5 / (2 r^6) + m_p k2 R^5 / (2 r^3) ((Omega.r^)^2 - Omega^2 / 3) + I Omega^2 / 2.
double tidal_energy(const TidalModel& T, const double* pos, const double* spin, const double* m);

// Spin angular momentum of both bodies, I1 Omega1 + I2 Omega2.
void spin_angular_momentum(const TidalModel& T, const double* spin, double* S);

// Velocity kick of the inner orbit by the bulges over the physical time of a
// transformed-time step, with the spins turned by exactly the opposite torque, so that
// orbital plus spin angular momentum changes only by rounding. The force depends on
// the velocity and the spins: implicit midpoint, solved by fixed-point passes. The
// orbital kinetic energy it adds goes to E0 (as the post-Newtonian kicks do) and
// offset takes the spin energy change less the conservative bulges' work, so that
// E0 + offset is the reference of the orbits' energy plus bulge and spin energies
// with the dissipated energy taken off. Negative steps undo a step.
void tidal_step(const double* pos, double* vel, double* spin, double& E0, double& offset, double step,
                const IntegratorFields& fields, const TidalModel& T);

}  // namespace orbivex
