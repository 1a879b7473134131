#pragma once

#include "run/run_state.h"

namespace orbivex {

// The quantities of one output point, taken from the corrected copy of the state.
struct OutputSample {
    double t_years = 0.0;    // time / 2 pi
    double t_periods = 0.0;  // t_years * 6.2831853 / period_ref
    double t_myr = 0.0;      // t_years * 1e-6
    double pos_out[6] = {}, vel_out[6] = {};
    double body_pos[3][3] = {};  // M1, M2, M3 about the inner pair's centre of mass, AU
    double body_vel[3][3] = {};  // the same velocities, km/s
    double a_in = 0, e_in = 0, anom_in = 0, i_in = 0, node_in = 0, peri_in = 0, alpha_in = 0, qperi_in = 0,
           tperi_in = 0;
    double a_out = 0, e_out = 0, anom_out = 0, i_out = 0, node_out = 0, peri_out = 0, alpha_out = 0,
           qperi_out = 0, tperi_out = 0;
    double normal_in[3] = {}, normal_out[3] = {};
    double cos_mutual = 0.0;
    double i_mutual = 0.0;      // degrees
    double energy_error = 0.0;  // E(corrected state) / E0 - 1
    double angmom_error = 0.0;  // |L - L0| / |L0| of the corrected state, spins included
    // Relativistic runs: relative error of the conserved post-Newtonian energy, with the
    // radiation-reaction work taken off (0 in a Newtonian run).
    double pn_energy_error = 0.0;
    // With tides: spin periods of M1 and M2 (days) and obliquities, the angles of the
    // spins from the inner orbit's normal (degrees); 0 otherwise.
    double p_spin[2] = {0.0, 0.0};
    double obliq[2] = {0.0, 0.0};
};

// Total angular momentum about the centre of mass of a Jacobi state:
// mu_in r x v + mu_out R x V.
void angular_momentum(const double* pos, const double* vel, const double* m, double* L);

// Corrects a copy of the working state (left untouched), converts both orbits to
// elements and forms the mutual inclination.
// Without correct, the copy is the working state itself (methods whose steps end
// synchronised).
void sample_output_point(const TripleState& st, OutputSample& out, bool correct = true);

// The last step of an output point: the running extremes of both eccentricities.
void update_eccentricity_extremes(TripleState& st, const OutputSample& s);

// Relative energy error of the sample's corrected state against the run's E0.
double relative_energy_error(const TripleState& st, const OutputSample& s, std::int32_t NS);

// Relative error of the energy that the relativistic equations of motion conserve:
// Newtonian energy E_N of the sample's state (given) plus the post-Newtonian energy of
// both pairs, less the radiation-reaction work st.W_rr, against the same at the
// initial state. Unlike the energy error against E0, which takes up the work of every
// relativistic kick, it shows a relativistic kick that is integrated wrongly.
double relative_pn_energy_error(const TripleState& st, const OutputSample& s, double E_N, std::int32_t NS);

}  // namespace orbivex
