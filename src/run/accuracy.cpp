#include "run/accuracy.h"

#include <algorithm>
#include <cmath>

#include "run/simulation.h"

namespace orbivex {

std::int32_t method_default_NS(Method m)
{
    switch (m) {
        case Method::Leapfrog:
            return 1000;
        case Method::Sbab3c:
            return 128;
        case Method::Sbab4c:
            return 80;
    }
    return 1000;
}

namespace {

// Instructions per step (docs/cli.md, measured with callgrind) and the formal order in h.
struct MethodModel {
    Method method;
    double cost;
    double order;
    std::int32_t first_NS;  // the calibration's first step count
};
constexpr MethodModel kModels[3] = {
    {Method::Leapfrog, 2050.0, 2.0, 400},
    {Method::Sbab3c, 4200.0, 4.0, 32},
    {Method::Sbab4c, 5400.0, 4.0, 32},
};

struct Measured {
    double half = 0.0, whole = 0.0;  // largest |dE/E| over the first half and the whole
    bool ok = false;                 // the calibration ran to its end
};

Measured calibrate(const RunSettings& s, Method method, std::int32_t NS, double periods)
{
    RunSettings c = s;
    c.accuracy = kUnset;
    c.method = method;
    c.NS = NS;
    c.Ist = 1;
    c.Tmax = periods;
    c.Tmax_years = kUnset;
    c.output_every_years = kUnset;
    c.max_seconds = 0.0;
    c.write_output = false;
    Measured m;
    Simulation sim(c);
    const double half_years = 0.5 * periods * TMAX_FACTOR * sim.state().period_ref;
    while (true) {
        const EndReason end = sim.advance_to_output_point();
        if (end != EndReason::None || !sim.state_finite()) return m;
        const double e = std::fabs(sim.energy_error());
        if (!std::isfinite(e)) return m;
        m.whole = std::fmax(m.whole, e);
        if (sim.state().t_years <= half_years) m.half = m.whole;
        if (sim.time_limit_passed()) break;
    }
    m.ok = true;
    return m;
}

// The run's length in inner periods of the initial inner orbit.
double run_periods(const RunSettings& s)
{
    if (std::isnan(s.Tmax_years)) return s.Tmax;
    const double p_in = std::sqrt(s.ax1 * s.ax1 * s.ax1 / (s.M1 + s.M2));
    return s.Tmax_years / p_in;
}

}  // namespace

AccuracyChoice choose_for_accuracy(const RunSettings& s)
{
    AccuracyChoice choice;
    choice.accuracy = s.accuracy;
    const double target = s.accuracy;
    const double total = std::fmax(run_periods(s), 1e-3);
    const double cal = std::fmin(kCalibrationPeriods, total);
    // Rounding of the energy itself: errors below it say nothing of the step.
    constexpr double kFloor = 1e-14;
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        const MethodModel& model = kModels[k];
        MethodCalibration& r = choice.methods[k];
        r.method = model.method;
        const std::int32_t n1 = model.first_NS, n2 = 2 * n1;
        const Measured a = calibrate(s, model.method, n1, cal);
        const Measured b = calibrate(s, model.method, n2, cal);
        if (!a.ok || !b.ok) continue;
        const double e1 = std::fmax(a.whole, kFloor), e2 = std::fmax(b.whole, kFloor);
        const double observed = std::log2(e1 / e2);
        const double half = std::fmax(b.half, kFloor);
        r.growth = std::clamp(std::log2(e2 / half), 1.0, 2.0);
        const double carry = std::pow(std::fmax(total / cal, 1.0), r.growth) * kAccuracySafety;
        // The error at NS, err(NS) carry <= target: between the two step counts the
        // measured power law; beyond 2N the order kept at most the method's plus one
        // (the error falls at least that fast, so more steps are taken than needed);
        // below N at least twice the method's order (it rises at least that fast).
        const double want = target / carry;
        double ns = 0.0;
        if (want <= e2) {
            r.order = std::clamp(observed, 1.0, model.order + 1.0);
            ns = static_cast<double>(n2) * std::pow(e2 / want, 1.0 / r.order);
            // Not below the rounding floor's reach: more steps would not help there.
            if (e2 <= kFloor) ns = n2;
        } else if (want <= e1) {
            r.order = std::fmax(observed, 1e-3);
            ns = static_cast<double>(n2) * std::pow(e2 / want, 1.0 / r.order);
        } else {
            r.order = std::fmax(observed, 2.0 * model.order);
            ns = static_cast<double>(n1) * std::pow(e1 / want, 1.0 / r.order);
        }
        ns = std::ceil(std::fmax(ns, 4.0));
        if (!(ns <= 2147483647.0) || kFloor * carry > target) continue;
        r.NS = static_cast<std::int32_t>(ns);
        const double e_ref = ns >= n2 || want <= e2 ? e2 : ns >= n1 ? e2 : e1;
        const double n_ref = ns >= n2 || want <= e2 ? n2 : ns >= n1 ? n2 : n1;
        r.predicted = e_ref * std::pow(n_ref / ns, r.order) * carry;
        r.cost = model.cost * ns * total;
        if (!any || r.cost < choice.chosen.cost) choice.chosen = r;
        any = true;
    }
    return choice;
}

RunSettings resolve_accuracy(const RunSettings& s)
{
    if (std::isnan(s.accuracy)) return s;
    const AccuracyChoice c = choose_for_accuracy(s);
    RunSettings r = s;
    r.accuracy = kUnset;
    r.chosen_for_accuracy = s.accuracy;
    if (c.chosen.NS > 0) {
        r.method = c.chosen.method;
        r.NS = c.chosen.NS;
        r.predicted_error = c.chosen.predicted;
    } else {
        // No method reaches it within the calibration's model: the most accurate try.
        r.method = Method::Sbab4c;
        r.NS = 4096;
        r.predicted_error = kUnset;
    }
    return r;
}

}  // namespace orbivex
