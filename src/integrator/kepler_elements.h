#pragma once

namespace orbivex {

// Position and velocity of one Keplerian orbit. Angles in degrees, a in AU,
// mu = G (m_a + m_b) with G = 1. The mean anomaly is used as given (not reduced).
int elements_to_state(double* pos, double* vel, double a, double e, double i, double M, double Ome,
                      double peri, double mu);

// Osculating elements of one pair. Angles in degrees.
struct OrbitElements {
    double a = 0.0;      // semi-major axis, 1/alpha (negative when unbound)
    double e = 0.0;      // eccentricity
    double anom = 0.0;   // mean anomaly, (-180, 180] for bound orbits
    double i = 0.0;      // inclination [0, 180]
    double node = 0.0;   // longitude of the ascending node [0, 360)
    double peri = 0.0;   // argument of periapsis [0, 360)
    double alpha = 0.0;  // 2/r - v^2/mu
    double qperi = 0.0;  // periapsis distance
    double tperi = 0.0;  // time since the nearest periapsis, negative before it
};

// Fills el and the orbit normal r x (v / sqrt(mu)).
int state_to_elements(const double* x, const double* v, double mu, OrbitElements& el, double* normal);

// atan2(y, x) folded into [0, 2 pi).
double angle_0_2pi(double y, double x);

// sqrt(mu) times the time since periapsis, from the universal-variable relation.
double time_since_periapsis(double alpha, double eta, double beta, double q, double e, double s);

// (arcsin sqrt z - sqrt z) / z^(3/2), continued to z < 0.
double asin_ratio(double z);

}  // namespace orbivex
