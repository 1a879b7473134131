#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "run/run_driver.h"
#include "run/settings_reader.h"

namespace orbivex::test_support {

// Settings of a run given as the texts a user would type, by short name.
struct Triple {
    std::string NS = "1000", Ist = "1", Tmax = "3", a1 = "1", a2 = "15";
    std::string M1 = "12", M2 = "8", M3 = "3";
    std::string ax1 = "13", ecc1 = "0.94", inc1 = "38", Ome1 = "175", peri1 = "-1", anom1 = "-30";
    std::string ax2 = "100", ecc2 = "0.3", inc2 = "85", Ome2 = "0", peri2 = "0", anom2 = "0";
    bool gr = false;
    double clight = 0.0;  // a speed of light of its own instead of the program's, if set

    RunSettings settings() const
    {
        SettingsInput in;
        const std::pair<const char*, const std::string*> texts[] = {
            {"NS", &NS},     {"Ist", &Ist},   {"Tmax", &Tmax},   {"a1", &a1},       {"a2", &a2},
            {"M1", &M1},     {"M2", &M2},     {"M3", &M3},       {"ax1", &ax1},     {"ecc1", &ecc1},
            {"inc1", &inc1}, {"Ome1", &Ome1}, {"peri1", &peri1}, {"anom1", &anom1}, {"ax2", &ax2},
            {"ecc2", &ecc2}, {"inc2", &inc2}, {"Ome2", &Ome2},   {"peri2", &peri2}, {"anom2", &anom2}};
        for (const auto& [name, text] : texts) in.text(*setting_by_name(name)) = *text;
        in.set_flag("gr", gr);
        in.chart_mode = ChartMode::None;
        RunSettings rs;
        read_settings(in, rs);
        if (clight > 0.0) rs.clight = clight;
        return rs;
    }
};

// Keeps every output point of a run.
struct SampleRecorder : RunObserver {
    std::vector<OutputSample> samples;

    void output_point(const OutputPoint& p) override { samples.push_back(p.sample); }
};

// A run of the triple with a fresh integrator context; its state at the end.
struct RunOutcome {
    RunResult result;
    TripleState state;
};

inline RunOutcome run_triple(const Triple& t, SampleRecorder& rec)
{
    Simulation sim(t.settings());
    RunControl go_on;
    RunOutcome out;
    out.result = run_simulation(sim, rec, go_on);
    out.state = sim.state();
    return out;
}

// Figures the accuracy report collects from a run of these tests.
inline void report(const std::string& key, double value)
{
    std::printf("[report] %s %.6e\n", key.c_str(), value);
}

inline std::string num(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Unwraps an angle series in degrees so that it has no jumps of 360.
inline std::vector<double> unwrap_degrees(const std::vector<double>& a)
{
    std::vector<double> out;
    double offset = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (k > 0) {
            const double d = a[k] + offset - out.back();
            if (d > 180.0) offset -= 360.0;
            if (d < -180.0) offset += 360.0;
        }
        out.push_back(a[k] + offset);
    }
    return out;
}

// Least-squares slope of y against x.
inline double slope(const std::vector<double>& x, const std::vector<double>& y)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
        sx += x[k];
        sy += y[k];
        sxx += x[k] * x[k];
        sxy += x[k] * y[k];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

}  // namespace orbivex::test_support
