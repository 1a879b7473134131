#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "integrator/tides.h"
#include "integrator/triple_fields.h"

namespace orbivex {

// Units: G = 1, lengths in AU, masses in solar masses, time unit one year / 2 pi.
constexpr double YEARS_PER_UNIT = 0.15915494309189535;  // internal time -> years (1/2 pi)
constexpr double PERIOD_FACTOR = 6.2831853;             // years -> inner periods: x this / period_ref
constexpr double MYR_PER_YEAR = 1e-6;                   // years -> millions of years
constexpr double KMS_PER_UNIT = 29.9792458;             // internal velocity -> km/s (c / 10000)
constexpr double CLIGHT_GR = 10000.0;                   // speed of light with General Relativity on

// Physical constants: the internal velocity unit is 1 AU per (1/k) days, with the IAU
// 2012 astronomical unit and the Gaussian gravitational constant k (G M_sun = k^2
// AU^3/day^2, so that G = 1 with solar masses); c in that unit.
constexpr double AU_KM = 149597870.7;      // IAU 2012 resolution B2
constexpr double GAUSS_K = 0.01720209895;  // rad/day
constexpr double SECONDS_PER_DAY = 86400.0;
constexpr double KMS_PER_UNIT_PHYSICAL = AU_KM * GAUSS_K / 86400.0;     // 29.78469 km/s
constexpr double CLIGHT_PHYSICAL = 299792.458 / KMS_PER_UNIT_PHYSICAL;  // 10065.32

// Which constants a run uses: the files' convention (c = 10000 internal units,
// 29.9792458 km/s per unit; the default, stored files rely on it) or the physical ones.
enum class Constants { Convention, Physical };
constexpr double RAD_TO_DEG = 57.29577951308232;
constexpr double AU_PER_SOLAR_RADIUS = 0.00465047;   // IAU nominal solar radius in AU
constexpr double AXIS_CHART_FACTOR = 0.001;          // semi-axes on charts, thousands of AU
constexpr double TMAX_FACTOR = 0.15915494309189535;  // typed Tmax -> Tmax_scaled

// The integration method. Leapfrog is the time-transformed leapfrog with its symplectic
// corrector, the default; the others are higher-order splittings of the same drift and
// kick (see settings_fields.h for their names and costs).
enum class Method { Leapfrog, Sbab3c, Sbab4c, Aba1064, Whck };

// The engine of a run: every orbit integrated (direct, the default) or the orbit-averaged
// equations (secular, docs/secular.md).
enum class RunMode { Direct, Secular };

// How a quality factor Q gives the tide's time lag: once, at the initial mean motion
// (lag, as ever), or following the current one (Q: a constant quality factor; the
// secular mode).
enum class TideModel { Lag, Q };

// The choices of "Draw live chart": the eight of the main window, then the spins of runs
// with tides.
enum class ChartMode {
    Semiaxes,      // RadioButton1
    Eccentricity,  // RadioButton2
    Inclinations,  // RadioButton3
    None,          // RadioButton4
    Orbits12,      // RadioButton5 "Orbits 1, 2 in x-y plane"
    RadialV1,      // RadioButton6 "Radial v1 (z-direction)"
    RadialV1V3,    // RadioButton7 "Radial v1, v3 (z-direction)"
    Orbits123,     // RadioButton8 "Orbits 1, 2, 3 in x-y plane"
    SpinPeriods,   // RadioButton9 "Spin periods (tides)"
    Obliquities,   // RadioButton10 "Obliquities (tides)"
};

// The value of a setting that is not set (imut, ...): a quiet NaN.
constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

// Every setting of one run, as numbers. A default-constructed RunSettings holds the
// main window's defaults (the settings table's default texts, read). Texts become
// RunSettings in the settings reader; a simulation is set up from RunSettings alone.
struct RunSettings {
    std::int32_t NS = 1000;  // steps per inner period
    std::int32_t Ist = 1;    // an output point every Ist steps
    double Tmax = 3.0;       // run length, inner periods
    double a1 = 1.0, a2 = 15.0;
    double M1 = 12.0, M2 = 8.0, M3 = 3.0;
    double ax1 = 13.0, ecc1 = 0.94, inc1 = 38.0;
    double ax2 = 100.0, ecc2 = 0.3, inc2 = 85.0;
    double clight = 0.0;  // CLIGHT_GR with General Relativity on, 0 for a Newtonian run
    double anom1 = -30.0, peri1 = -1.0, Ome1 = 175.0;
    double anom2 = 0.0, peri2 = 0.0, Ome2 = 0.0;
    // Stop options, all off (0) by default: the bodies' radii (solar radii) for
    // collisions, the inner eccentricity and semi-major axis (AU) that end a run, and
    // a limit on the computing time (seconds).
    double radius1 = 0.0, radius2 = 0.0, radius3 = 0.0;
    double stop_ecc_in = 0.0, stop_a_in = 0.0, max_seconds = 0.0;
    // Settings that are unset (NaN) unless asked for. imut: the mutual inclination in
    // degrees, the orbits then placed about the invariable plane (inc1, inc2 and Ome2
    // unused; see initial_orientation).
    double imut = kUnset;
    // The run length in years instead of Tmax, and an output point at the first pass
    // after every multiple of output_every_years instead of every Ist passes.
    double Tmax_years = kUnset, output_every_years = kUnset;
    // A run whose largest relative energy or angular-momentum error passes this says
    // so at its end (0: never).
    double warn_error = 1e-6;
    // The largest relative energy error asked for: the run's method and NS are chosen
    // for it by a calibration on the triple (resolve_accuracy), which then leaves it
    // unset, the method and NS in place and what it chose for in these two (not
    // settings: what a run record and a summary report).
    double accuracy = kUnset;
    double chosen_for_accuracy = kUnset, predicted_error = kUnset;
    // The computing time of that calibration (seconds), counted in the run's cost.
    double calibration_seconds = 0.0;
    // Its cost in instructions by the methods' cost model (attempts given up included),
    // and the run's own by the same model: what bench/accuracy-cost compares.
    double calibration_cost = 0.0;
    // An attempt that ends at the first output point that misses the accuracy (to go
    // again with more steps), and the attempts before this one, for the run record.
    bool stop_at_accuracy_miss = false;
    // With relativity on a triple: the post-Newtonian energy's own floor (its coupling
    // with the third body's tide, no integration error) as the calibration saw it.
    double pn_floor = 0.0;
    std::string accuracy_attempts;
    // Tides and spins of M1 and M2, all off (0) by default: potential Love numbers,
    // time lags (seconds) or quality factors, moments of inertia over M R^2, initial
    // spin periods (days; 0 is pseudo-synchronous) and obliquities (degrees).
    double k2_1 = 0.0, k2_2 = 0.0, tlag1 = 0.0, tlag2 = 0.0, Q1 = 0.0, Q2 = 0.0;
    double rg2_1 = 0.0, rg2_2 = 0.0, spin1 = 0.0, spin2 = 0.0, obliq1 = 0.0, obliq2 = 0.0;
    bool stop_roche = false;  // end the run at a pericentre inside a Roche limit
    // The engine and what only the orbit-averaged one reads: its relative tolerance, the
    // circularisation stop (e_in below it, a_in no longer decaying; 0 off) and the
    // breakdown of double averaging (sqrt(1 - e_in^2) t_K / P_out below it; 0 off).
    RunMode mode = RunMode::Direct;
    TideModel tide_model = TideModel::Lag;
    double secular_tol = 1e-10;
    double stop_circular = 0.0;
    double averaging_min = 1.0;
    bool write_output = false;
    ChartMode chart_mode = ChartMode::RadialV1;
    Constants constants = Constants::Convention;
    bool table_csv = false;  // also write the self-describing table <stamp>_table.csv
    Method method = Method::Leapfrog;
    std::int64_t stamp = 0;  // names the run's files (calendar seconds unless chosen)

    // The run length in the units the main loop compares with.
    double Tmax_scaled() const { return Tmax * TMAX_FACTOR; }
    // The run length in years for a run whose inner period is period_ref.
    double run_length_years(double period_ref) const
    {
        return Tmax_years == Tmax_years ? Tmax_years : Tmax_scaled() * period_ref;
    }
    // Velocities in km/s per internal unit, and c with General Relativity on.
    double kms_per_unit() const
    {
        return constants == Constants::Physical ? KMS_PER_UNIT_PHYSICAL : KMS_PER_UNIT;
    }
    double clight_gr() const { return constants == Constants::Physical ? CLIGHT_PHYSICAL : CLIGHT_GR; }
};

// What a run sets up once from its settings and keeps: the masses, the initial state,
// the step, the reference period, the initial angular momentum, the units and the
// bodies' structure. A resume sets them up again from the settings (the same bits).
struct TripleSetUp {
    double m[3] = {0.0, 0.0, 0.0};
    double M12 = 0.0, M123 = 0.0;
    double pos0[6] = {}, vel0[6] = {};
    double h = 0.0;
    double period_ref = 0.0;
    double deg = 0.0;
    double L0[3] = {0.0, 0.0, 0.0};      // total angular momentum of the initial state
    double kms_per_unit = KMS_PER_UNIT;  // velocities in km/s
    TidalModel tides;                    // the bodies' structure (off when no tides)
};

// What the steps move: the Jacobi positions and velocities, the time, and with tides
// the spin vectors of M1 (0..2) and M2 (3..5) in radians per time unit and the energy
// of bulges and spins less the dissipated energy beyond E0 (E0 + tide_offset is the
// reference of the total energy). E0 and the radiation-reaction work are the
// integrator's fields (IntegratorFields).
struct IntegratedState {
    double pos[6] = {}, vel[6] = {};
    double time = 0.0;
    double t_years = 0.0;
    double spin[6] = {};
    double tide_offset = 0.0;
};

// The run's tally: its stop, progress and output counters, its start on the clock and
// the eccentricities' range so far.
struct RunTally {
    std::int32_t stop_requested = 0;
    std::int32_t progress = 0;
    std::int32_t since_output = 0;
    std::int32_t unused = 0;       // padding made explicit: equal states are equal bytes
    std::int64_t clock_start = 0;  // milliseconds
    double e_in_max = 0.0, e_in_min = 1.0;
    double e_out_max = 0.0, e_out_min = 1.0;
};

// The triple of one run: the integrator's fields (a1, a2, clight, E0 and the mass
// constants, which the integrator routines read), the set-up constants, the integrated
// state and the run's tally.
struct TripleState : IntegratorFields, TripleSetUp, IntegratedState, RunTally {};

}  // namespace orbivex
