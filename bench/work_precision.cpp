// Work against precision of the integration methods on the cases of the peers' table.
//
//   work_precision CASE METHOD NS [sample|sample-double]
//
// CASE is default, e99 (the default triple with ecc1 = 0.99) or compact (M1 = M2 = M3 =
// 1, ax1 = 1, ecc1 = 0.1, inc1 = 0, ax2 = 10, ecc2 = 0.2, inc2 = 30, other angles 0).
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

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "integrator/energy.h"
#include "run/settings_fields.h"
#include "run/simulation.h"

namespace {

using namespace orbivex;

bool make_case(const std::string& name, RunSettings& rs)
{
    if (name == "default") return true;
    if (name == "e99") {
        rs.ecc1 = 0.99;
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
            IntegratorFields f = sim.state();
            const TripleState& st = sim.state();
            largest = std::fmax(
                largest, std::fabs(evaluate_energy(st.pos, st.vel, st.m, rs.NS, f).energy / st.E0 - 1.0));
        } else if (sample) {
            largest = std::fmax(largest, std::fabs(sim.energy_error()));
        }
    }
    std::printf("case %s method %s NS %d steps %lld max_abs_dE %.3e\n", argv[1], argv[2], rs.NS, steps,
                largest);
    return 0;
}
