#include "integrator/relativistic.h"

#include <cmath>

#include "integrator/vec3.h"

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

int pn_acceleration(const double* x, const double* w, double r, double rho, double W, double mA,
                    double mB, double c, double* acc)
{
    const double rd = rho / r;
    const double n[3] = {x[0] / r, x[1] / r, x[2] / r};
    const double m = mA + mB;
    const double nu = mA * mB / (m * m);
    const double u = m / r;
    const double v2 = W;

    const double nu2 = nu * nu;
    const double nu3 = nu2 * nu;
    const double u2 = u * u;
    const double u3 = u2 * u;
    const double v4 = v2 * v2;
    const double v6 = v4 * v2;
    const double rd2 = rd * rd;
    const double rd4 = rd2 * rd2;
    const double rd6 = rd4 * rd2;

    const double A1 = 2.0 * (2.0 + nu) * u - (1.0 + 3.0 * nu) * v2 + 1.5 * nu * rd2;
    const double B1 = 2.0 * (2.0 - nu) * rd;

    const double A2 = -0.75 * (12.0 + 29.0 * nu) * u2 - nu * (3.0 - 4.0 * nu) * v4 -
                      1.875 * nu * (1.0 - 3.0 * nu) * rd4 + 0.5 * nu * (13.0 - 4.0 * nu) * u * v2 +
                      (2.0 + 25.0 * nu + 2.0 * nu2) * u * rd2 +
                      1.5 * nu * (3.0 - 4.0 * nu) * v2 * rd2;
    const double B2 = -0.5 * rd *
                      ((4.0 + 41.0 * nu + 8.0 * nu2) * u - nu * (15.0 + 4.0 * nu) * v2 +
                       3.0 * nu * (3.0 + 2.0 * nu) * rd2);

    const double A25 = k8_5d * nu * u * rd * (k17_3d * u + 3.0 * v2);
    const double B25 = -k8_5f * nu * u * (3.0 * u + v2);

    const double A3 =
        (16.0 + (k1399_12 - 2.5625 * kPi2) * nu + 35.5 * nu2) * u3 +
        nu * (1.921875 * kPi2 + k20827_840 - nu2) * u2 * v2 -
        (1.0 + (9.609375 * kPi2 + k22717_168) * nu + 1.375 * nu2 - 7.0 * nu3) * u2 * rd2 -
        0.25 * nu * (11.0 - 49.0 * nu + 52.0 * nu2) * v6 +
        2.1875 * nu * (1.0 - 5.0 * nu + 5.0 * nu2) * rd6 -
        0.25 * nu * (75.0 + 32.0 * nu - 40.0 * nu2) * u * v4 -
        0.5 * nu * (158.0 - 69.0 * nu - 60.0 * nu2) * u * rd4 +
        nu * (121.0 - 16.0 * nu - 20.0 * nu2) * u * v2 * rd2 +
        0.375 * nu * (20.0 - 79.0 * nu + 60.0 * nu2) * v4 * rd2 -
        1.875 * nu * (4.0 - 18.0 * nu + 17.0 * nu2) * v2 * rd4;
    const double B3 =
        rd * ((4.0 + (3.84375 * kPi2 + k5849_840) * nu - 25.0 * nu2 - 8.0 * nu3) * u2 +
              0.125 * nu * (65.0 - 152.0 * nu - 48.0 * nu2) * v4 +
              1.875 * nu * (3.0 - 8.0 * nu - 2.0 * nu2) * rd4 +
              nu * (15.0 + 27.0 * nu + 10.0 * nu2) * u * v2 -
              k1_6 * nu * (329.0 + 177.0 * nu + 108.0 * nu2) * u * rd2 -
              0.75 * nu * (16.0 - 37.0 * nu - 16.0 * nu2) * v2 * rd2);

    const double A35 = -k8_5f * nu * u * rd *
                       (k23_14 * (43.0 + 14.0 * nu) * u2 + k3_28 * (61.0 + 70.0 * nu) * v4 +
                        70.0 * rd4 + k1_42 * (519.0 - 1267.0 * nu) * u * v2 +
                        0.25 * (147.0 + 188.0 * nu) * u * rd2 -
                        3.75 * (19.0 + 2.0 * nu) * v2 * rd2);
    const double B35 = k8_5f * nu * u *
                       (k1_42 * (1325.0 + 546.0 * nu) * u2 + k1_28 * (313.0 + 42.0 * nu) * v4 +
                        75.0 * rd4 - k1_42 * (205.0 + 777.0 * nu) * u * v2 +
                        k1_12 * (205.0 + 424.0 * nu) * u * rd2 -
                        0.75 * (113.0 + 2.0 * nu) * v2 * rd2);

    const double c2 = c * c;
    const double c4 = c2 * c2;
    const double c5 = c4 * c;
    const double c6 = c5 * c;
    const double c7 = c6 * c;
    const double A = A1 / c2 + A2 / c4 + A25 / c5 + A3 / c6 + A35 / c7;
    const double B = B1 / c2 + B2 / c4 + B25 / c5 + B3 / c6 + B35 / c7;

    const double scale = m / (r * r);
    for (int j = 0; j < 3; ++j) acc[j] = scale * (n[j] * A + w[j] * B);
    return 0;
}

int relativistic_step(const double* pos, double* vel, double& E0, double step, const double* m,
                      const IntegratorFields& s)
{
    if (s.clight == 0.0) return 0;
    const double* r = pos;
    const double* R = pos + 3;
    const double r_in = std::sqrt(dot3(r, r));
    const double r_out = std::sqrt(dot3(R, R));
    // Physical time of the step: the step times the time transformation.
    const double dt = step * 1.0 / (s.a1 / r_in + s.a2 / r_out);

    double S = 0.0;
    for (int k = 0; k < 6; ++k) S = S + vel[k] * vel[k];
    const double tol = kMidpointTol * S;

    double w[6];
    for (int k = 0; k < 6; ++k) w[k] = vel[k];
    double delta[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const double m12 = m[0] + m[1];
    for (int pass = 0; pass < 6; ++pass) {
        const double rho_in = dot3(r, w);
        const double W_in = dot3(w, w);
        const double rho_out = dot3(R, w + 3);
        const double W_out = dot3(w + 3, w + 3);
        double acc[6];
        pn_acceleration(r, w, r_in, rho_in, W_in, m[0], m[1], s.clight, acc);
        pn_acceleration(R, w + 3, r_out, rho_out, W_out, m12, m[2], s.clight, acc + 3);
        double sum = 0.0;
        for (int k = 0; k < 6; ++k) {
            delta[k] = dt * acc[k];
            const double next = vel[k] + 0.5 * delta[k];
            sum = sum + (next - w[k]) * (next - w[k]);
            w[k] = next;
        }
        if (sum < tol) break;
    }

    const double K_in = 2.0 * dot3(vel, delta) + dot3(delta, delta);
    const double K_out = 2.0 * dot3(vel + 3, delta + 3) + dot3(delta + 3, delta + 3);
    for (int k = 0; k < 6; ++k) vel[k] = vel[k] + delta[k];
    E0 = E0 + 0.5 * (s.mu_in * K_in + s.mu_out * K_out);
    return 0;
}

}  // namespace orbivex
