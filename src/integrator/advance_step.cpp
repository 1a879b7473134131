#include "integrator/advance_step.h"

#include <cmath>

#include "integrator/kernels.h"
#include "integrator/newtonian.h"

namespace orbivex {

namespace {
constexpr double kDriftTol = 9.999999717180685e-10;  // 1e-9 held in single precision
constexpr double kSixthLiteral = 0.1666666666666666;

// Lagrange f and g map of one Kepler orbit over the universal variable whose
// g-functions are G, with the common physical duration dt.
inline void kepler_map(double* X, double* V, const double* G, double r0, double rho, double kappa, double dt)
{
    const double f = 1.0 - kappa * G[2] / r0;
    const double g = dt - kappa * G[3];
    const double fd = -kappa * G[1] / (r0 * rho);
    const double gd = 1.0 - kappa * G[2] / rho;
    const double x0 = X[0], x1 = X[1], x2 = X[2];
    const double v0 = V[0], v1 = V[1], v2 = V[2];
    V[0] = fd * x0 + gd * v0;
    V[1] = fd * x1 + gd * v1;
    V[2] = fd * x2 + gd * v2;
    X[0] = f * x0 + g * v0;
    X[1] = f * x1 + g * v1;
    X[2] = f * x2 + g * v2;
}

// Second-order carry of G4, G5 across the last correction du, then G3..G1 from the
// recurrence G_k = u^k/k! - beta G_{k+2} at the corrected u.
inline void finish_g(double* G, double du, double u, double beta)
{
    G[5] = G[5] + du * G[4] + du * du * G[3] / 2.0;
    G[4] = G[4] + du * G[3] + du * du * G[2] / 2.0;
    G[3] = u * u * u * kSixthLiteral - beta * G[5];
    G[2] = u * u * 0.5 - beta * G[4];
    G[1] = u - beta * G[3];
}
}  // namespace

namespace kernel {
void report_too_large(int which, double be1, double u1, double be2, double u2, CfunWarningSink& sink)
{
    if (which & 1) cfun_too_large((be1 * u1) * u1, sink);
    if (which & 2) cfun_too_large((be2 * u2) * u2, sink);
}
}  // namespace kernel

void advance_step(double h, double* pos, double* vel, const double* m, double& time, int kick,
                  const IntegratorFields& s, IntegratorContext& ctx)
{
    double* R1 = pos;
    double* R2 = pos + 3;
    double* V1 = vel;
    double* V2 = vel + 3;
    const double a1 = s.a1, a2 = s.a2;

    // 1. Geometry at the start.
    const double M12 = m[0] + m[1];
    const double M123 = M12 + m[2];
    const double r1 = std::sqrt(kernel::dot3(R1, R1));
    const double r2 = std::sqrt(kernel::dot3(R2, R2));
    const double D13[3] = {s.f13 * R1[0] + R2[0], s.f13 * R1[1] + R2[1], s.f13 * R1[2] + R2[2]};
    const double D23[3] = {s.f23 * R1[0] + R2[0], s.f23 * R1[1] + R2[1], s.f23 * R1[2] + R2[2]};
    const double r13 = std::sqrt(kernel::dot3(D13, D13));
    const double r23 = std::sqrt(kernel::dot3(D23, D23));
    const double W = interaction_potential(r2, r13, r23, s);
    const double gam = (r1 * r2) / (a1 * r2 + a2 * r1);

    // 2. Kick by -d(gamma W)/dR over 2h.
    if (kick > 0) {
        const double i1 = 1.0 / (r1 * r1 * r1);
        const double i2 = 1.0 / (r2 * r2 * r2);
        const double i13 = 1.0 / (r13 * r13 * r13);
        const double i23 = 1.0 / (r23 * r23 * r23);
        for (int i = 0; i < 3; ++i) {
            const double dg1 = gam * gam * a1 * R1[i] * i1;
            const double dg2 = gam * gam * a2 * R2[i] * i2;
            const double dW1 = -(s.k13 * s.f13 * D13[i] * i13 + s.k23 * s.f23 * D23[i] * i23);
            const double dW2 = -(s.k13 * D13[i] * i13 + s.k23 * D23[i] * i23 + s.m12m3 * R2[i] * i2);
            V1[i] = V1[i] + 2.0 * h * (-dg1 * W - gam * dW1) / s.mu_in;
            V2[i] = V2[i] + 2.0 * h * (-dg2 * W - gam * dW2) / s.mu_out;
        }
    }

    // 3. Kepler energies and the drift constants on the surface gamma (K - E0) = Gamma.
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

    // 4. Start value for u2 from the cubic extrapolation of the last four drifts.
    StepPredictor& p = ctx.predictor;
    double u2 = kernel::start_u2(p, h / a2);

    // 5. Solve t2(u2) = t1(u1) with a1 u1 + a2 u2 = h: fourth-order correction inside
    // a bracket, bisection every seventh pass.
    kernel::DriftSolution sol;
    kernel::solve_drift(h, a1, a2, {r1, eta1, zeta1, be1, r2, eta2, zeta2, be2}, u2, kDriftTol * h,
                        ctx.cfun_warnings, sol);
    double* G = sol.G;
    double* H = sol.H;
    double u1 = sol.u1;
    u2 = sol.u2;
    const double du1 = sol.du1, du2 = sol.du2;

    // 6. Carry the g-functions across the last correction.
    p.last_u2 = u2;
    finish_g(G, du1, u1 + du1, be1);
    finish_g(H, du2, u2 + du2, be2);
    u1 = u1 + du1;
    u2 = u2 + du2;
    const double rho1 = r1 + eta1 * G[1] + zeta1 * G[2];
    const double rho2 = r2 + eta2 * H[1] + zeta2 * H[2];
    const double dt = r2 * u2 + eta2 * H[2] + zeta2 * H[3];
    time = time + dt;

    // 7. Kepler maps of both orbits over the outer orbit's duration.
    kepler_map(R1, V1, G, r1, rho1, kap1, dt);
    kepler_map(R2, V2, H, r2, rho2, kap2, dt);
}

}  // namespace orbivex
