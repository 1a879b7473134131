#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "integrator/triple_fields.h"

namespace orbivex {

// Units: G = 1, lengths in AU, masses in solar masses, time unit one year / 2 pi.
constexpr double YEARS_PER_UNIT = 0.15915494309189535;  // internal time -> years (1/2 pi)
constexpr double PERIOD_FACTOR = 6.2831853;   // years -> inner periods: x this / period_ref
constexpr double MYR_PER_YEAR = 1e-6;          // years -> millions of years
constexpr double KMS_PER_UNIT = 29.9792458;    // internal velocity -> km/s (c / 10000)
constexpr double CLIGHT_GR = 10000.0;          // speed of light with General Relativity on
constexpr double RAD_TO_DEG = 57.29577951308232;
constexpr double AXIS_CHART_FACTOR = 0.001;    // semi-axes on charts, thousands of AU
constexpr double TMAX_FACTOR = 0.15915494309189535;  // typed Tmax -> Tmax_scaled

// The eight choices of "Draw live chart".
enum class ChartMode {
    Semiaxes,        // RadioButton1
    Eccentricity,    // RadioButton2
    Inclinations,    // RadioButton3
    None,            // RadioButton4
    Orbits12,        // RadioButton5 "Orbits 1, 2 in x-y plane"
    RadialV1,        // RadioButton6 "Radial v1 (z-direction)"
    RadialV1V3,      // RadioButton7 "Radial v1, v3 (z-direction)"
    Orbits123,       // RadioButton8 "Orbits 1, 2, 3 in x-y plane"
};

// What the user typed: the texts of Edit1..Edit20 (index 0 is Edit1), the two check
// boxes and the chart mode. Both the main window and the command line fill this.
struct SettingsInput {
    std::array<std::string, 20> edit;
    bool general_relativity = false;  // CheckBox1 "Genetal Relativity ON"
    bool write_output = false;        // CheckBox2 "Write output data"
    ChartMode chart_mode = ChartMode::RadialV1;
};

// The main window's default texts, Edit1..Edit20.
extern const std::array<const char*, 20> kDefaultEditTexts;
SettingsInput default_settings_input();

struct RunSettings {
    std::int32_t NS = 0;
    std::int32_t Ist = 0;
    double Tmax_scaled = 0.0;
    double a1 = 0.0, a2 = 0.0;
    double M1 = 0.0, M2 = 0.0, M3 = 0.0;
    double ax1 = 0.0, ecc1 = 0.0, inc1 = 0.0;
    double ax2 = 0.0, ecc2 = 0.0, inc2 = 0.0;
    double clight = 0.0;
    double anom1 = 0.0, peri1 = 0.0, Ome1 = 0.0;
    double anom2 = 0.0, peri2 = 0.0, Ome2 = 0.0;
    bool write_output = false;
    ChartMode chart_mode = ChartMode::RadialV1;
    std::int64_t stamp = 0;  // calendar seconds naming the run's files
};

// The integrated triple and the bookkeeping of one run. The integrator routines read
// a1, a2, clight, E0 and the mass constants through the IntegratorFields base.
struct TripleState : IntegratorFields {
    double m[3] = {0.0, 0.0, 0.0};
    double M12 = 0.0, M123 = 0.0;
    double pos0[6] = {}, vel0[6] = {};
    double pos[6] = {}, vel[6] = {};
    double pos_out[6] = {}, vel_out[6] = {};
    double time = 0.0;
    double t_years = 0.0;
    double h = 0.0;
    double period_ref = 0.0;
    double normal[3] = {0.0, 0.0, 0.0};
    double deg = 0.0;

    // Run bookkeeping.
    std::int32_t stop_requested = 0;
    std::int32_t progress = 0;
    std::int32_t since_output = 0;
    std::int64_t clock_start = 0;  // milliseconds
    double e_in_max = 0.0, e_in_min = 1.0;
    double e_out_max = 0.0, e_out_min = 1.0;
};

}  // namespace orbivex
