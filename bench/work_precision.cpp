// Work against precision of the integration methods on the cases of the peers' table.
//
//   work_precision CASE METHOD NS [sample|sample-double]
//
// CASE is default, e99 (the default triple with ecc1 = 0.99) or compact (M1 = M2 = M3 =
// 1, ax1 = 1, ecc1 = 0.1, inc1 = 0, ax2 = 10, ecc2 = 0.2, inc2 = 30, other angles 0),
// or binary, binaryDD (a nearly isolated relativistic pair, e = 0.3 or 0.DD); a "-gr"
// suffix adds relativity, a "-w1" suffix (before it) equal time-transformation weights.
// The triple is integrated over 100 inner periods. With "sample" the relative energy
// error is taken after every step and its largest absolute value printed; without, the
// run only integrates, for callgrind. "sample-double" evaluates the energy of the
// higher-order methods' states in double precision, as the leapfrog's is, instead of
// in extended precision with their low parts:
//
//   valgrind --tool=callgrind --collect-atstart=no
//       --toggle-collect='*integrate_one_step*' work_precision default sbab4c 200
//
// counts the instructions of the steps alone (set-up and sampling excluded). Sampling
// does not change the run, so both give the same steps.
//
//   work_precision CASE METHOD NS wall PERIODS
//
// prints the wall time of the steps alone over PERIODS inner periods.
//
//   work_precision CASE METHOD NS traj PERIODS
//
// prints the elements of both orbits (a, e, mean longitude) at exactly PERIODS inner
// periods, for the trajectory error against a reference run: the run's synchronised
// (corrected) state at its last step before that time is carried to it by a short
// SBAB4 integration whose steps are a thousandth of an inner period at most and whose
// last one is fitted to end at that time, so that every method is compared at the same
// physical time and what the carrying adds is far below any error measured.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "integrator/energy.h"
#include "integrator/splitting.h"
#include "run/methods.h"
#include "run/output_sample.h"
#include "run/settings_fields.h"
#include "run/simulation.h"

namespace {

using namespace orbivex;

bool make_case(std::string name, RunSettings& rs)
{
    // A "-gr" suffix switches relativity on; "-w1" (before it) gives both orbits equal
    // time-transformation weights (a2 = a1 = 1).
    const auto suffix = [&](const std::string& end) {
        if (name.size() <= end.size() || name.compare(name.size() - end.size(), end.size(), end) != 0)
            return false;
        name.resize(name.size() - end.size());
        return true;
    };
    if (suffix("-gr")) rs.clight = rs.clight_gr();
    if (suffix("-w1")) rs.a2 = rs.a1;
    if (name == "default") return true;
    if (name == "e99") {
        rs.ecc1 = 0.99;
        return true;
    }
    if (name.rfind("binary", 0) == 0) {
        // A nearly isolated relativistic binary: a far third body of 1e-8 solar masses;
        // "binary" has e = 0.3 (v^2/c^2 ~ 2e-5), "binaryDD" e = 0.DD (binary94: up to
        // 6e-4 at the pericentre).
        const std::string digits = name.substr(6);
        if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
        rs.M3 = 1e-8, rs.ax2 = 1e4, rs.ecc2 = 0.0;
        rs.ax1 = 0.01, rs.ecc1 = digits.empty() ? 0.3 : std::stod("0." + digits);
        return true;
    }
    if (name == "compact") {
        rs.M1 = rs.M2 = rs.M3 = 1.0;
        rs.ax1 = 1.0, rs.ecc1 = 0.1, rs.inc1 = 0.0;
        rs.ax2 = 10.0, rs.ecc2 = 0.2, rs.inc2 = 30.0;
        rs.anom1 = rs.peri1 = rs.Ome1 = rs.anom2 = rs.peri2 = rs.Ome2 = 0.0;
        return true;
    }
    return false;
}

[[gnu::noinline]] EndReason integrate_one_step(Simulation& sim)
{
    return sim.advance_to_output_point();
}

// Carries a synchronised state from its time to exactly `end` with SBAB4 steps of at
// most tau_max in the transformed time; the last step is found by bisection so that it
// ends at `end` (to the last bits of the time).
void carry_to(double end, double tau_max, double* pos, double* vel, double& time, const double* m,
              IntegratorFields fields)
{
    const SplittingScheme& scheme = sbab_scheme(4);
    IntegratorContext ctx;
    // A step on copies; E0 (which the relativistic kicks change) is committed with the
    // state only when the step is taken, not when a trial step is thrown away.
    double E0 = fields.E0;
    const auto step = [&](double tau, double* p, double* v, double& t) {
        SplittingMemory mem;  // a fresh memory: every step from its own start
        fields.E0 = E0;
        splitting_step(scheme, tau, p, v, t, m, fields, mem, ctx);
    };
    for (;;) {
        double p[6], v[6], t = time;
        std::memcpy(p, pos, sizeof p);
        std::memcpy(v, vel, sizeof v);
        step(tau_max, p, v, t);
        if (t > end) break;
        std::memcpy(pos, p, sizeof p);
        std::memcpy(vel, v, sizeof v);
        time = t;
        E0 = fields.E0;
    }
    double lo = 0.0, hi = tau_max;
    double best_p[6], best_v[6];
    for (int k = 0; k < 200 && hi - lo > 0.0; ++k) {
        const double mid = 0.5 * (lo + hi);
        if (mid == lo || mid == hi) break;
        double p[6], v[6], t = time;
        std::memcpy(p, pos, sizeof p);
        std::memcpy(v, vel, sizeof v);
        step(mid, p, v, t);
        if (t > end) {
            hi = mid;
        } else {
            lo = mid;
            std::memcpy(best_p, p, sizeof p);
            std::memcpy(best_v, v, sizeof v);
        }
    }
    if (lo > 0.0) {
        std::memcpy(pos, best_p, sizeof best_p);
        std::memcpy(vel, best_v, sizeof best_v);
    }
    time = end;
}

int trajectory(const RunSettings& rs, double periods)
{
    Simulation sim(rs);
    const double end = periods * sim.state().period_ref;
    // The last synchronised state before the end.
    // The sample's time: the running state's, unless the method samples a state at
    // another time (the processed kernel's, carried back through its corrector).
    const auto sampled_time = [&](const OutputSample& s) {
        return s.t_years == sim.state().t_years ? sim.state().time : s.t_years / YEARS_PER_UNIT;
    };
    OutputSample last;
    sim.sample(last);
    double last_time = sampled_time(last);
    for (;;) {
        if (integrate_one_step(sim) != EndReason::None) {
            std::fprintf(stderr, "the run ended early\n");
            return 1;
        }
        if (sim.state().time >= end) break;
        sim.sample(last);
        last_time = sampled_time(last);
    }
    TripleState st = sim.state();
    std::memcpy(st.pos, last.pos_out, sizeof st.pos);
    std::memcpy(st.vel, last.vel_out, sizeof st.vel);
    st.time = last_time;
    // With relativity E0 follows the Newtonian energy as the kicks do work: the carried
    // state needs its own, not the running state's of a step later.
    if (rs.clight != 0.0)
        st.E0 = static_cast<double>(precise_energy(st.pos, st.vel, CompensatedState{}, st.m, st));
    // A thousandth of an inner period in the transformed time: h is 1/NS of one.
    carry_to(end, st.h * rs.NS / 1000.0, st.pos, st.vel, st.time, st.m, st);
    OutputSample at;
    sample_output_point(st, at, false);
    const double rad = std::atan(1.0) / 45.0;
    std::printf("a_in %.17g e_in %.17g lambda_in %.17g a_out %.17g e_out %.17g lambda_out %.17g\n", at.a_in,
                at.e_in, (at.node_in + at.peri_in + at.anom_in) * rad, at.a_out, at.e_out,
                (at.node_out + at.peri_out + at.anom_out) * rad);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s default|e99|compact METHOD NS [sample]\n", argv[0]);
        return 2;
    }
    RunSettings rs;
    const MethodInfo* method = method_by_name(argv[2]);
    if (!make_case(argv[1], rs) || method == nullptr) {
        std::fprintf(stderr, "unknown case or method\n");
        return 2;
    }
    rs.method = method->method;
    rs.NS = std::atoi(argv[3]);
    rs.Ist = 1;
    if (argc > 5 && std::strcmp(argv[4], "traj") == 0) return trajectory(rs, std::atof(argv[5]));
    if (argc > 5 && std::strcmp(argv[4], "wall") == 0) {
        // The wall time of the steps alone over PERIODS inner periods (set-up excluded).
        Simulation sim(rs);
        const double end = std::atof(argv[5]) * sim.state().period_ref;
        const auto t0 = std::chrono::steady_clock::now();
        while (sim.state().time < end)
            if (integrate_one_step(sim) != EndReason::None) return 1;
        const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        std::printf("seconds %.6f\n", dt.count());
        return 0;
    }
    const bool sample = argc > 4 && std::strncmp(argv[4], "sample", 6) == 0;
    const bool in_double = argc > 4 && std::strcmp(argv[4], "sample-double") == 0;

    Simulation sim(rs);
    const double end = 100.0 * sim.state().period_ref;
    long long steps = 0;
    double largest = 0.0;
    while (sim.state().time < end) {
        if (integrate_one_step(sim) != EndReason::None) {
            std::fprintf(stderr, "the run ended early\n");
            return 1;
        }
        ++steps;
        if (in_double && rs.method != Method::Leapfrog) {
            // The sampled state (a processed kernel's carried back through its corrector).
            IntegratorFields f = sim.state();
            const TripleState& st = sim.state();
            OutputSample out;
            sim.sample(out);
            largest = std::fmax(
                largest,
                std::fabs(evaluate_energy(out.pos_out, out.vel_out, st.m, rs.NS, f).energy / st.E0 - 1.0));
        } else if (sample) {
            largest = std::fmax(largest, std::fabs(sim.energy_error()));
        }
    }
    std::printf("case %s method %s NS %d steps %lld max_abs_dE %.3e\n", argv[1], argv[2], rs.NS, steps,
                largest);
    return 0;
}
