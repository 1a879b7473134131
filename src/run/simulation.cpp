#include "run/simulation.h"

#include <cmath>

#include "integrator/corrector.h"
#include "integrator/energy.h"
#include "integrator/kepler_elements.h"
#include "run/settings_reader.h"

namespace orbivex {

void set_up_integration(const RunSettings& rs, TripleState& st, IntegratorContext& ctx)
{
    st.m[0] = rs.M1;
    st.m[1] = rs.M2;
    st.m[2] = rs.M3;
    st.a1 = rs.a1;
    st.a2 = rs.a2;
    st.clight = rs.clight;
    st.deg = std::atan(1.0) / 45.0;
    st.time = 0.0;
    st.t_years = 0.0;

    st.M12 = st.m[0] + st.m[1];
    st.M123 = st.M12 + st.m[2];
    elements_to_state(st.pos0, st.vel0, rs.ax1, rs.ecc1, rs.inc1, rs.anom1, rs.Ome1, rs.peri1, st.M12);
    elements_to_state(st.pos0 + 3, st.vel0 + 3, rs.ax2, rs.ecc2, rs.inc2, rs.anom2, rs.Ome2, rs.peri2,
                      st.M123);
    for (int k = 0; k < 6; ++k) {
        st.pos[k] = st.pos0[k];
        st.vel[k] = st.vel0[k];
    }

    // The first evaluation fixes the weights and the step for the whole run.
    double p[6], v[6];
    for (int k = 0; k < 6; ++k) {
        p[k] = st.pos[k];
        v[k] = st.vel[k];
    }
    const EnergyReport first = evaluate_energy(p, v, st.m, rs.NS, st);
    st.a1 = first.weight_in;
    st.a2 = first.weight_out;
    st.h = first.step;

    invert_corrector(2.0 * st.h, st.pos0, st.vel0, st.pos, st.vel, st.m, st);
    for (int k = 0; k < 6; ++k) {
        st.pos_out[k] = st.pos[k];
        st.vel_out[k] = st.vel[k];
    }
    apply_corrector(2.0 * st.h, st.pos_out, st.vel_out, st.m, st);
    st.E0 = evaluate_energy(st.pos_out, st.vel_out, st.m, rs.NS, st).energy;
    st.period_ref = evaluate_energy(st.pos, st.vel, st.m, rs.NS, st).period_in;
    relativistic_step(st.pos, st.vel, st.E0, st.h, st.m, st, ctx);
    st.since_output = 0;
}

Simulation::Simulation(const RunSettings& settings, IntegratorContext context)
    : settings_(settings), ctx_(context)
{
    check_settings(settings_);
    set_up_integration(settings_, st_, ctx_);
}

bool Simulation::state_finite() const
{
    if (!(std::isfinite(st_.time) && std::isfinite(st_.h) && std::isfinite(st_.E0) &&
          std::isfinite(st_.period_ref)))
        return false;
    for (int k = 0; k < 6; ++k)
        if (!std::isfinite(st_.pos[k]) || !std::isfinite(st_.vel[k])) return false;
    return true;
}

void Simulation::sample(OutputSample& out)
{
    st_.t_years = st_.time * YEARS_PER_UNIT;
    sample_output_point(st_, out);
    out.energy_error = relative_energy_error(st_, out, settings_.NS);
}

}  // namespace orbivex
