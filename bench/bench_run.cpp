// Whole-run throughput: the default triple, NS = 1000, rows written at every step.
//
//   bench_run                         Google Benchmark runs (Tmax = 100)
//   bench_run --once TMAX IST OUTPUT [stops]  one run, for callgrind; prints the run's
//                                     counts ("stops": every stop condition set)
//
// Instructions per output point under callgrind: with F the run of Tmax = 0 (one step,
// one output point), A a run with Ist = 1 and B one with Ist = 1000 over the same Tmax,
//   A - F = (PA - 1) (step + point),   B - F = (SB - 1) step + (PB - 1) point,
// where P counts output points and S loop passes (S = P Ist, since a run ends at an
// output point).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "output/row_format.h"
#include "output/run_files.h"
#include "run/output_sample.h"
#include "run/run_driver.h"
#include "run/settings_reader.h"
#include "run/simulation.h"

namespace {

using namespace orbivex;

class TempFolder {
public:
    TempFolder()
    {
        char tmpl[] = "/tmp/orbivex-bench-XXXXXX";
        if (::mkdtemp(tmpl) != nullptr) path_ = tmpl;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    void empty()
    {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(path_, ec))
            std::filesystem::remove(e.path(), ec);
    }

private:
    std::string path_;
};

RunSettings run_settings(const char* tmax, const char* ist, bool output)
{
    SettingsInput in = default_settings_input();
    in.text(*setting_by_name("Ist")) = ist;
    in.text(*setting_by_name("Tmax")) = tmax;
    in.write_output = output;
    RunSettings rs;
    read_settings(in, rs);
    rs.stamp = 1700000000;
    return rs;
}

void whole_run(benchmark::State& state, const char* tmax, const char* ist, bool output)
{
    TempFolder folder;
    long long points = 0, passes = 0;
    const long long every = std::atoll(ist);
    for (auto _ : state) {
        RunFiles files(folder.path());
        RunDriver driver;
        const RunResult r = driver.run(run_settings(tmax, ist, output), files);
        if (r.end != EndReason::Completed) state.SkipWithError(r.error.c_str());
        points += r.output_points;
        passes += r.output_points * every;
        state.PauseTiming();
        folder.empty();
        state.ResumeTiming();
    }
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
    state.counters["passes/s"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate);
    state.counters["points"] =
        benchmark::Counter(static_cast<double>(points), benchmark::Counter::kAvgIterations);
}

void BM_WholeRunRowsEveryStep(benchmark::State& state)
{
    whole_run(state, "100", "1", true);
}
void BM_WholeRunNoFiles(benchmark::State& state)
{
    whole_run(state, "100", "1", false);
}
void BM_WholeRunIst1000(benchmark::State& state)
{
    whole_run(state, "100", "1000", true);
}
BENCHMARK(BM_WholeRunRowsEveryStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRunNoFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRunIst1000)->Unit(benchmark::kMillisecond);

// The parts of one output point on their own.
// The default triple's state at the end of the set-up, with its settings.
struct DefaultSetUp {
    RunSettings rs;
    Simulation sim{rs};
    TripleState& st = sim.state();
};

void BM_SampleOutputPoint(benchmark::State& state)
{
    DefaultSetUp d;
    TripleState& st = d.st;
    OutputSample s;
    for (auto _ : state) {
        sample_output_point(st, s);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_SampleOutputPoint);

void BM_EnergyError(benchmark::State& state)
{
    DefaultSetUp d;
    TripleState& st = d.st;
    OutputSample s;
    sample_output_point(st, s);
    for (auto _ : state) benchmark::DoNotOptimize(relative_energy_error(st, s, d.rs.NS));
}
BENCHMARK(BM_EnergyError);

void BM_FormatBothRows(benchmark::State& state)
{
    DefaultSetUp d;
    TripleState& st = d.st;
    OutputSample s;
    st.t_years = 12.345;
    sample_output_point(st, s);
    char buf[kRowBufferSize];
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_coordinate_row(buf, s));
        benchmark::DoNotOptimize(format_element_row(buf, s));
        benchmark::DoNotOptimize(format_energy_row(buf, s));
    }
}
BENCHMARK(BM_FormatBothRows);

// Every stop condition set, none of them met in the default run: what checking them
// costs per pass.
void set_all_stop_conditions(RunSettings& rs)
{
    rs.radius1 = rs.radius2 = rs.radius3 = 1.0;
    rs.stop_ecc_in = 0.99999;
    rs.stop_a_in = 1e-6;
    rs.max_seconds = 1e6;
}

int run_once(const char* tmax, const char* ist, bool output, bool stops)
{
    TempFolder folder;
    RunFiles files(folder.path());
    RunDriver driver;
    RunSettings rs = run_settings(tmax, ist, output);
    if (stops) set_all_stop_conditions(rs);
    const RunResult r = driver.run(rs, files);
    std::printf("Tmax %s Ist %s output %s: %lld output points, %lld loop passes, end %s %s\n", tmax, ist,
                output ? "on" : "off", r.output_points, r.output_points * std::atoll(ist),
                end_reason_text(r.end), r.error.c_str());
    return r.end == EndReason::Completed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--once") == 0) {
        if (argc < 5) {
            std::fprintf(stderr, "usage: %s --once TMAX IST on|off [stops]\n", argv[0]);
            return 2;
        }
        return run_once(argv[2], argv[3], std::strcmp(argv[4], "on") == 0,
                        argc >= 6 && std::strcmp(argv[5], "stops") == 0);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
