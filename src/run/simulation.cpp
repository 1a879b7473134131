#include "run/simulation.h"

#include <chrono>
#include <cmath>

#include "integrator/corrector.h"
#include "integrator/energy.h"
#include "integrator/kepler_elements.h"
#include "run/accuracy.h"
#include "run/invariable_plane.h"
#include "run/settings_reader.h"

namespace orbivex {

void set_up_integration(const RunSettings& rs, TripleState& st, IntegratorContext& ctx, Stepper& stepper)
{
    st.m[0] = rs.M1;
    st.m[1] = rs.M2;
    st.m[2] = rs.M3;
    st.a1 = rs.a1;
    st.a2 = rs.a2;
    st.clight = rs.clight;
    st.kms_per_unit = rs.kms_per_unit();
    st.deg = std::atan(1.0) / 45.0;
    st.time = 0.0;
    st.t_years = 0.0;

    st.M12 = st.m[0] + st.m[1];
    st.M123 = st.M12 + st.m[2];
    const Orientation o = initial_orientation(rs);
    elements_to_state(st.pos0, st.vel0, rs.ax1, rs.ecc1, o.inc1, rs.anom1, o.Ome1, rs.peri1, st.M12);
    elements_to_state(st.pos0 + 3, st.vel0 + 3, rs.ax2, rs.ecc2, o.inc2, rs.anom2, o.Ome2, rs.peri2, st.M123);
    for (int k = 0; k < 6; ++k) {
        st.pos[k] = st.pos0[k];
        st.vel[k] = st.vel0[k];
    }
    angular_momentum(st.pos0, st.vel0, st.m, st.L0);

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

    stepper.set_up(rs, st, ctx);
}

void set_up_integration(const RunSettings& rs, TripleState& st, IntegratorContext& ctx)
{
    set_up_integration(rs, st, ctx, *make_stepper(rs.method));
}

Simulation::Simulation(const RunSettings& settings, IntegratorContext context)
    : settings_(settings), ctx_(context)
{
    check_settings(settings_);
    settings_ = resolve_accuracy(settings_);
    stepper_ = make_stepper(settings_.method);
    set_up_integration(settings_, st_, ctx_, *stepper_);
    set_limits();
}

Simulation::Simulation(const SimulationSnapshot& snap) : settings_(snap.settings)
{
    check_settings(settings_);
    stepper_ = make_stepper(settings_.method);
    st_ = snap.state;
    ctx_.predictor = snap.predictor;
    ctx_.cfun_warnings.count = snap.cfun_count;
    set_limits();
    last_eta_ = snap.last_eta;
    passes_ = snap.passes;
    StepperMemory memory;
    memory.predictor = snap.predictor;
    memory.splitting = snap.splitting;
    stepper_->load_memory(memory, ctx_);
}

SimulationSnapshot Simulation::snapshot() const
{
    SimulationSnapshot s;
    s.settings = settings_;
    s.state = st_;
    s.cfun_count = ctx_.cfun_warnings.count;
    s.last_eta = last_eta_;
    s.passes = passes_;
    StepperMemory memory;
    memory.predictor = ctx_.predictor;
    stepper_->save_memory(ctx_, memory);
    s.predictor = memory.predictor;
    s.splitting = memory.splitting;
    return s;
}

namespace {
std::int64_t clock_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void Simulation::set_limits()
{
    const RunSettings& s = settings_;
    // A point mass (radius 0) touches a star at the star's radius.
    limits_.inner_unbound = 4.0 * st_.M12 * st_.M12;
    limits_.outer_unbound = 4.0 * st_.M123 * st_.M123;
    limits_.contact12 = (s.radius1 + s.radius2) * AU_PER_SOLAR_RADIUS;
    limits_.contact13 = (s.radius1 + s.radius3) * AU_PER_SOLAR_RADIUS;
    limits_.contact23 = (s.radius2 + s.radius3) * AU_PER_SOLAR_RADIUS;
    limits_.ecc_in_h2 = s.stop_ecc_in > 0.0 ? (1.0 - s.stop_ecc_in * s.stop_ecc_in) * st_.M12 * st_.M12 : 0.0;
    limits_.m_over_a_in = s.stop_a_in > 0.0 ? st_.M12 / s.stop_a_in : 0.0;
    limits_.max_ms = static_cast<std::int64_t>(std::fmin(s.max_seconds, 1e15) * 1000.0);
    limits_.any_condition = limits_.contact12 > 0.0 || limits_.contact13 > 0.0 || limits_.contact23 > 0.0 ||
                            limits_.ecc_in_h2 > 0.0 || limits_.m_over_a_in > 0.0 || limits_.max_ms > 0;
    const double* R = st_.pos;
    const double* V = st_.vel;
    last_eta_ = R[0] * V[0] + R[1] * V[1] + R[2] * V[2];
    start_ms_ = clock_ms();
    passes_ = 0;
}

EndReason Simulation::check_conditions(double r1s, double v1s)
{
    const double* R1 = st_.pos;
    const double* R2 = st_.pos + 3;
    const double* V1 = st_.vel;
    // Specific angular momentum squared of the inner orbit, and M12 / a.
    const auto h_squared = [&] {
        const double hx = R1[1] * V1[2] - R1[2] * V1[1];
        const double hy = R1[2] * V1[0] - R1[0] * V1[2];
        const double hz = R1[0] * V1[1] - R1[1] * V1[0];
        return hx * hx + hy * hy + hz * hz;
    };
    const auto m_over_a = [&] { return 2.0 * st_.M12 / std::sqrt(r1s) - v1s; };

    if (limits_.contact12 > 0.0) {
        const double eta = R1[0] * V1[0] + R1[1] * V1[1] + R1[2] * V1[2];
        const bool passed_pericentre = last_eta_ < 0.0 && eta >= 0.0;
        last_eta_ = eta;
        if (r1s < limits_.contact12 * limits_.contact12) return EndReason::Collision12;
        // The closest approach of a pericentre passed during the pass lies between the
        // sampled states: it is the osculating pericentre distance p / (1 + e).
        if (passed_pericentre) [[unlikely]] {
            const double p = h_squared() / st_.M12;
            const double e = std::sqrt(std::fmax(0.0, 1.0 - p * m_over_a() / st_.M12));
            if (p / (1.0 + e) < limits_.contact12) return EndReason::Collision12;
        }
    }
    if (limits_.contact13 > 0.0 || limits_.contact23 > 0.0) {
        double d13 = 0.0, d23 = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double a = st_.f13 * R1[k] + R2[k];
            const double b = st_.f23 * R1[k] + R2[k];
            d13 += a * a;
            d23 += b * b;
        }
        if (d13 < limits_.contact13 * limits_.contact13) return EndReason::Collision13;
        if (d23 < limits_.contact23 * limits_.contact23) return EndReason::Collision23;
    }
    if (limits_.m_over_a_in > 0.0 || limits_.ecc_in_h2 > 0.0) {
        const double ma = m_over_a();
        // a < A  <=>  M/a > M/A
        if (ma > limits_.m_over_a_in && limits_.m_over_a_in > 0.0) return EndReason::SemiMajorAxisLimit;
        // e^2 = 1 - h^2 / (M a) > E^2  <=>  h^2 (M/a) < (1 - E^2) M^2
        if (h_squared() * ma < limits_.ecc_in_h2) return EndReason::EccentricityLimit;
    }
    // The clock is read every 1024 passes, about every millisecond.
    if (limits_.max_ms > 0 && (++passes_ & 1023u) == 0 && clock_ms() - start_ms_ >= limits_.max_ms)
        return EndReason::TimeLimit;
    return EndReason::None;
}

bool Simulation::state_finite() const
{
    // Time runs forwards from 0 in any physical triple; a time step of the wrong sign
    // (possible only from a crafted state) is as broken as a number that is not finite.
    if (!(std::isfinite(st_.time) && st_.time >= 0.0 && std::isfinite(st_.h) && std::isfinite(st_.E0) &&
          std::isfinite(st_.period_ref)))
        return false;
    for (int k = 0; k < 6; ++k)
        if (!std::isfinite(st_.pos[k]) || !std::isfinite(st_.vel[k])) return false;
    return true;
}

double Simulation::energy_error() const
{
    return stepper_->energy_error(st_, ctx_, settings_.NS);
}

void Simulation::sample(OutputSample& out) const
{
    stepper_->sample(st_, ctx_, settings_.NS, out);
}

}  // namespace orbivex
