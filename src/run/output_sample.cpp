/*
 * Turns the integrator's state into the quantities of an output point and measures how far the
 * conserved ones have drifted from the start. Sampling fills the sample from a local copy of the
 * state; the energy functions read that sample's positions and velocities, so they come after it.
 * Only the eccentricity update writes to the state.
 */
#include "run/output_sample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "integrator/corrector.h"
#include "integrator/energy.h"
#include "integrator/kepler_elements.h"
#include "integrator/relativistic.h"
#include "integrator/tides.h"
#include "integrator/vec3.h"

namespace orbivex {

void sample_output_point(const TripleState& st, OutputSample& out, bool correct)
{
    double pos_out[6], vel_out[6], normal[3];
    out.t_years = st.t_years;
    out.t_periods = st.t_years * PERIOD_FACTOR / st.period_ref;
    out.t_myr = st.t_years * MYR_PER_YEAR;

    for (int k = 0; k < 6; ++k) {
        pos_out[k] = st.pos[k];
        vel_out[k] = st.vel[k];
    }
    // The corrector gets the whole step: a leapfrog pass drifts h, kicks 2h and drifts h, so it
    // spans 2h.
    if (correct) apply_corrector(2.0 * st.h, pos_out, vel_out, st.m, st);
    for (int k = 0; k < 6; ++k) {
        out.pos_out[k] = pos_out[k];
        out.vel_out[k] = vel_out[k];
    }

    // Bodies about the inner pair's centre of mass.
    const double M12 = st.m[0] + st.m[1];
    // The factors differ by one, which keeps the pair's separation: masses 1 and 0.5 give -1/3 and
    // 2/3.
    const double f1 = -st.m[1] / M12;
    const double f2 = st.m[0] / M12;
    for (int j = 0; j < 3; ++j) {
        out.body_pos[0][j] = f1 * pos_out[j];
        out.body_pos[1][j] = f2 * pos_out[j];
        out.body_pos[2][j] = pos_out[j + 3];
        out.body_vel[0][j] = f1 * vel_out[j] * st.kms_per_unit;
        out.body_vel[1][j] = f2 * vel_out[j] * st.kms_per_unit;
        out.body_vel[2][j] = vel_out[j + 3] * st.kms_per_unit;
    }

    const double M123 = M12 + st.m[2];

    OrbitElements el;
    state_to_elements(pos_out, vel_out, M12, el, normal);
    out.a_in = el.a, out.e_in = el.e, out.anom_in = el.anom, out.i_in = el.i;
    out.node_in = el.node, out.peri_in = el.peri, out.alpha_in = el.alpha;
    out.qperi_in = el.qperi, out.tperi_in = el.tperi;
    std::copy(normal, normal + 3, out.normal_in);

    // el and normal are reused here, so the inner orbit's values must have been copied out before
    // this call.
    state_to_elements(pos_out + 3, vel_out + 3, M123, el, normal);
    out.a_out = el.a, out.e_out = el.e, out.anom_out = el.anom, out.i_out = el.i;
    out.node_out = el.node, out.peri_out = el.peri, out.alpha_out = el.alpha;
    out.qperi_out = el.qperi, out.tperi_out = el.tperi;
    std::copy(normal, normal + 3, out.normal_out);

    const double c = dot3(out.normal_in, out.normal_out) /
                     std::sqrt(dot3(out.normal_in, out.normal_in) * dot3(out.normal_out, out.normal_out));
    // Rounding can push the cosine of (nearly) coplanar orbits just past +-1.
    out.cos_mutual = std::clamp(c, -1.0, 1.0);
    // Without the clamp the root's argument could turn negative and give NaN. A cosine of 0.5
    // gives a sine of 0.866, hence 60 degrees.
    out.i_mutual = std::atan2(std::sqrt(1.0 - out.cos_mutual * out.cos_mutual), out.cos_mutual) / st.deg;

    double L[3];
    angular_momentum(pos_out, vel_out, st.m, L);
    if (st.tides.active) {
        double S[3];
        spin_angular_momentum(st.tides, st.spin, S);
        // Tides exchange angular momentum between spins and orbits, so it is their sum that is
        // held against L0.
        for (int i = 0; i < 3; ++i) L[i] += S[i];
        for (int j = 0; j < 2; ++j) {
            const double* W = st.spin + 3 * j;
            const double w = std::sqrt(dot3(W, W));
            out.p_spin[j] = w > 0.0 ? 2.0 * std::numbers::pi / (w * GAUSS_K) : 0.0;
            // The angle from the cross and dot products: accurate near 0 and 180 degrees.
            const double* N = out.normal_in;
            const double NxW[3] = {N[1] * W[2] - N[2] * W[1], N[2] * W[0] - N[0] * W[2],
                                   N[0] * W[1] - N[1] * W[0]};
            out.obliq[j] = std::atan2(std::sqrt(dot3(NxW, NxW)), dot3(N, W)) * RAD_TO_DEG;
        }
    }
    // The length of the difference also shows a pure change of direction: L turned by 0.001 rad at
    // constant length gives about 0.001.
    const double d[3] = {L[0] - st.L0[0], L[1] - st.L0[1], L[2] - st.L0[2]};
    out.angmom_error = std::sqrt(dot3(d, d) / dot3(st.L0, st.L0));
}

void angular_momentum(const double* pos, const double* vel, const double* m, double* L)
{
    const double M12 = m[0] + m[1];
    const double mu_in = m[0] * m[1] / M12;
    const double mu_out = M12 * m[2] / (M12 + m[2]);
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        L[i] = mu_in * (pos[j] * vel[k] - pos[k] * vel[j]) +
               mu_out * (pos[j + 3] * vel[k + 3] - pos[k + 3] * vel[j + 3]);
    }
}

void update_eccentricity_extremes(TripleState& st, const OutputSample& s)
{
    // Separate tests let one sample set both extremes: from the starting 0 and 1, a first e of 0.3
    // becomes maximum and minimum.
    if (s.e_in > st.e_in_max) st.e_in_max = s.e_in;
    if (s.e_in < st.e_in_min) st.e_in_min = s.e_in;
    if (s.e_out > st.e_out_max) st.e_out_max = s.e_out;
    if (s.e_out < st.e_out_min) st.e_out_min = s.e_out;
}

double relative_energy_error(const TripleState& st, const OutputSample& s, std::int32_t NS)
{
    // The energy is evaluated with a copy of the integrator fields, leaving the running state
    // untouched.
    IntegratorFields scratch = st;
    if (st.tides.active)
        return (evaluate_energy(s.pos_out, s.vel_out, st.m, NS, scratch).energy +
                tidal_energy(st.tides, s.pos_out, st.spin, st.m)) /
                   (st.E0 + st.tide_offset) -
               1.0;
    return evaluate_energy(s.pos_out, s.vel_out, st.m, NS, scratch).energy / st.E0 - 1.0;
}

double relative_pn_energy_error(const TripleState& st, const OutputSample& s, double E_N, std::int32_t NS)
{
    IntegratorFields scratch = st;
    const double E_start = evaluate_energy(st.pos0, st.vel0, st.m, NS, scratch).energy +
                           pn_energy_correction(st.pos0, st.vel0, st.m, st.clight);
    // Subtracting W_rr keeps radiated energy from counting as error: with E_start = -1 and W_rr =
    // -0.01, a present energy of -1.01 gives E_now = -1, error 0.
    const double E_now = E_N + pn_energy_correction(s.pos_out, s.vel_out, st.m, st.clight) - st.W_rr;
    return (E_now - E_start) / E_start;
}

}  // namespace orbivex
