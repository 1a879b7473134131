// Micro-benchmarks of the integrator routines on the default triple's set-up state.
#include <benchmark/benchmark.h>

#include <cstring>

#include "integrator/advance_step.h"
#include "integrator/corrector.h"
#include "integrator/kepler_elements.h"
#include "integrator/relativistic.h"
#include "run/simulation.h"

namespace {

using namespace orbivex;

Simulation default_simulation(bool relativity = false)
{
    RunSettings rs;
    if (relativity) rs.clight = CLIGHT_GR;
    return Simulation(rs);
}

TripleState default_state(bool relativity = false)
{
    return default_simulation(relativity).state();
}

// Successive calls with one kick switch: the state and the start-value memory evolve
// as in a run, so the iteration sees realistic start values.
void BM_AdvanceStep(benchmark::State& state)
{
    const int kick = static_cast<int>(state.range(0));
    Simulation sim = default_simulation();
    TripleState& st = sim.state();
    for (auto _ : state) {
        advance_step(st.h, st.pos, st.vel, st.m, st.time, kick, st, sim.context());
        benchmark::DoNotOptimize(st.pos);
    }
}
BENCHMARK(BM_AdvanceStep)->Arg(0)->Arg(1);

// One main-loop pass of a Newtonian run: drift, kick and drift.
void BM_LoopPass(benchmark::State& state)
{
    Simulation sim = default_simulation();
    for (auto _ : state) {
        sim.pass();
        benchmark::DoNotOptimize(sim.state().pos);
    }
}
BENCHMARK(BM_LoopPass);

void BM_ApplyCorrector(benchmark::State& state)
{
    const TripleState st = default_state();
    double pos[6], vel[6];
    for (auto _ : state) {
        std::memcpy(pos, st.pos, sizeof pos);
        std::memcpy(vel, st.vel, sizeof vel);
        apply_corrector(2.0 * st.h, pos, vel, st.m, st);
        benchmark::DoNotOptimize(pos);
        benchmark::DoNotOptimize(vel);
    }
}
BENCHMARK(BM_ApplyCorrector);

void BM_RelativisticStep(benchmark::State& state)
{
    Simulation sim = default_simulation(true);  // clight = 10000
    const TripleState& st = sim.state();
    double vel[6];
    for (auto _ : state) {
        std::memcpy(vel, st.vel, sizeof vel);
        double E0 = st.E0, W_rr = 0.0;
        relativistic_step(st.pos, vel, E0, W_rr, 2.0 * st.h, st.m, st, sim.context());
        benchmark::DoNotOptimize(vel);
        benchmark::DoNotOptimize(E0);
    }
}
BENCHMARK(BM_RelativisticStep);

// Inner (arg 0) and outer (arg 1) orbit of the default state.
void BM_StateToElements(benchmark::State& state)
{
    const TripleState st = default_state();
    const int outer = static_cast<int>(state.range(0));
    const double mu = outer ? st.M123 : st.M12;
    OrbitElements el;
    double normal[3];
    for (auto _ : state) {
        state_to_elements(st.pos + 3 * outer, st.vel + 3 * outer, mu, el, normal);
        benchmark::DoNotOptimize(el);
        benchmark::DoNotOptimize(normal);
    }
}
BENCHMARK(BM_StateToElements)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
