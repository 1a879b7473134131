#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "integrator/advance_step.h"
#include "run/run_driver.h"

namespace orbivex::physics {

// Settings of a run given as the texts a user would type, by short name.
struct Triple {
    std::string NS = "1000", Ist = "1", Tmax = "3", a1 = "1", a2 = "15";
    std::string M1 = "12", M2 = "8", M3 = "3";
    std::string ax1 = "13", ecc1 = "0.94", inc1 = "38", Ome1 = "175", peri1 = "-1", anom1 = "-30";
    std::string ax2 = "100", ecc2 = "0.3", inc2 = "85", Ome2 = "0", peri2 = "0", anom2 = "0";
    bool gr = false;

    SettingsInput input() const
    {
        SettingsInput in;
        in.edit = {NS, Ist, Tmax, a1, a2, M1, M2, M3, ax1, ecc1,
                   inc1, ax2, ecc2, inc2, Ome1, peri1, anom1, Ome2, peri2, anom2};
        in.general_relativity = gr;
        in.write_output = false;
        in.chart_mode = ChartMode::None;
        return in;
    }
};

// Keeps every output point of a run; an optional hook sees each one as it comes.
struct SampleRecorder : RunObserver {
    std::vector<OutputSample> samples;
    std::function<void(const OutputSample&)> on_sample;

    void add_chart_points(ChartMode, const OutputSample& s) override
    {
        samples.push_back(s);
        if (on_sample) on_sample(s);
    }
};

inline RunResult run_triple(const Triple& t, SampleRecorder& rec, RunDriver& driver)
{
    return driver.run(t.input(), rec);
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

}  // namespace orbivex::physics
