/*
 * Converts one orbit between Kepler elements and position and velocity. Towards a state, it solves
 * Kepler's equation and rotates the ellipse into space; on the way back, it divides the velocity
 * by sqrt(mu) so that the formulas hold for mu = 1, and finds the time from periapsis by a
 * relation that also covers unbound orbits. Both conversions return 0 in every case, so the result
 * signals no failure.
 */
#include "integrator/kepler_elements.h"

#include <cmath>

#include "integrator/vec3.h"

namespace orbivex {

namespace {
constexpr double kKeplerTol = 9.999999717180685e-10;  // 1e-9 held in single precision
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

int elements_to_state(double* pos, double* vel, double a, double e, double i, double M, double Ome,
                      double peri, double mu)
{
    const double deg = std::atan(1.0) / 45.0;
    i = i * deg;
    M = M * deg;
    Ome = Ome * deg;
    peri = peri * deg;

    const double si = std::sin(i), ci = std::cos(i);
    const double sO = std::sin(Ome), cO = std::cos(Ome);
    const double sw = std::sin(peri), cw = std::cos(peri);

    // Kepler's equation by a third-order Newton correction, from E = M.
    double E = M;
    // d0 is the plain Newton step and the square root adds the curvature term. After 20 passes the
    // last E is used even if the tolerance was not met.
    for (int pass = 0; pass < 20; ++pass) {
        const double f = 1.0 / (1.0 - e * std::cos(E));
        const double sE = std::sin(E);
        const double d0 = -(E - e * sE - M) * f;
        const double g = e * sE * f;
        const double d = d0 / std::sqrt(1.0 + d0 * g);
        E = E + d;
        if (std::fabs(d) < kKeplerTol) break;
    }

    const double cE = std::cos(E), sE = std::sin(E);
    const double r = a * (1.0 - e * cE);
    // Times sqrt(mu) this is dE/dt, which turns derivatives by E into velocities; a must be
    // positive.
    const double k = 1.0 / (std::sqrt(a) * r);
    const double b = a * std::sqrt(std::fabs(1.0 - e * e));

    const double P[3] = {a * (cw * cO - sw * sO * ci), a * (cw * sO + sw * cO * ci), a * (sw * si)};
    const double Q[3] = {b * (-sw * cO - cw * sO * ci), b * (-sw * sO + cw * cO * ci), b * (cw * si)};
    const double smu = std::sqrt(mu);
    for (int j = 0; j < 3; ++j) {
        pos[j] = P[j] * (cE - e) + Q[j] * sE;
        vel[j] = smu * (P[j] * (-sE * k) + Q[j] * (cE * k));
    }
    return 0;
}

double angle_0_2pi(double y, double x)
{
    double t = std::atan2(y, x);
    if (t < 0.0) t = t + kTwoPi;
    return t;
}

double asin_ratio(double z)
{
    if (z > 0.025) {
        // Rounding can push z just above 1 for orbits that are circular to rounding;
        // clamp so that no NaN reaches the mean anomaly.
        const double u = std::fmin(std::sqrt(z), 1.0);
        // Closer to z = 0, asin(u) and u almost cancel, hence the approximant below, which gives
        // 1/6 at z = 0.
        return (std::asin(u) - u) / (u * u * u);
    }
    if (z >= -0.025) {
        // [2/2] Pade approximant at z = 0; coefficients rounded from extended precision.
        static const double c1 = static_cast<double>(19177.0L * (1.0L / 170280.0L));
        static const double c2 = static_cast<double>(939109.0L * (1.0L / 214552800.0L));
        static const double c3 = static_cast<double>(7987.0L * (1.0L / 7095.0L));
        static const double c4 = static_cast<double>(54145.0L * (1.0L / 204336.0L));
        const double num = 1.0 + 6.0 * (-c1 * z + c2 * z * z);
        const double den = 6.0 * (1.0 - c3 * z + c4 * z * z);
        return num / den;
    }
    // Here arcsin becomes arsinh, written as a logarithm, and u * z is -u^3, which keeps the ratio
    // positive.
    const double u = std::sqrt(-z);
    return (std::log(u + std::sqrt(u * u + 1.0)) - u) / (u * z);
}

double time_since_periapsis(double alpha, double eta, double beta, double q, double e, double s)
{
    // beta is e cos E on a bound orbit. With alpha <= 0 it is at least 1, so unbound orbits never
    // reach the divisions by alpha and s.
    if (beta <= 0.0) {
        // Bound orbit at r >= a: atan2 gives the eccentric anomaly.
        return (std::atan2(eta * s, beta) / s - eta) / alpha;
    }
    // The floor avoids 0/0 on a circular orbit. For a bound orbit z is sin^2 E, and the arcsine
    // suffices because cos E > 0 here.
    const double ep = e < 1e-18 ? 1e-18 : e;
    const double X = eta / ep;
    const double z = alpha * X * X;
    return (X * X * asin_ratio(z) + q) * X;
}

int state_to_elements(const double* x, const double* v, double mu, OrbitElements& el, double* normal)
{
    const double smu = std::sqrt(mu);
    const double w[3] = {v[0] / smu, v[1] / smu, v[2] / smu};

    const double r = std::sqrt(dot3(x, x));
    const double w2 = dot3(w, w);
    const double eta = dot3(x, w);
    const double alpha = 2.0 / r - w2;
    const double beta = 1.0 - alpha * r;

    const double k[3] = {x[1] * w[2] - x[2] * w[1], x[2] * w[0] - x[0] * w[2], x[0] * w[1] - x[1] * w[0]};
    normal[0] = k[0];
    normal[1] = k[1];
    normal[2] = k[2];
    const double kk = std::sqrt(dot3(k, k));

    const double ev[3] = {w[1] * k[2] - w[2] * k[1] - x[0] / r, w[2] * k[0] - w[0] * k[2] - x[1] / r,
                          w[0] * k[1] - w[1] * k[0] - x[2] / r};
    const double e = std::sqrt(dot3(ev, ev));

    const double kxy = std::sqrt(k[0] * k[0] + k[1] * k[1]);
    const double D = kRadToDeg;
    el.i = angle_0_2pi(kxy, k[2]) * D;
    el.node = angle_0_2pi(k[0], -k[1]) * D;
    // Both arguments carry the same factor, the length of k in the xy plane, which atan2 ignores.
    el.peri = angle_0_2pi(ev[2] * kk, ev[1] * k[0] - ev[0] * k[1]) * D;

    el.a = 1.0 / alpha;
    const double s = std::sqrt(std::fabs(alpha));
    // Taken from the angular momentum, since a parabola has no finite a for a (1 - e).
    el.qperi = kk * kk / (e + 1.0);
    const double tau = time_since_periapsis(alpha, eta, beta, el.qperi, e, s);
    el.tperi = tau / smu;
    // s^3 is the mean motion for mu = 1: a = 4 gives alpha = 0.25, s = 0.5 and a factor of 0.125.
    el.anom = (s * s * s) * tau * D;
    el.e = e;
    el.alpha = alpha;
    return 0;
}

}  // namespace orbivex
