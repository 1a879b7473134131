#pragma once

#include <cstdint>

#include "run/methods.h"
#include "run/run_state.h"
#include "run/settings_fields.h"

namespace orbivex {

// What a calibration for an accuracy found for one method.
struct MethodCalibration {
    Method method = Method::Leapfrog;
    std::int32_t NS = 0;     // the step count asked for (0: the method cannot reach it)
    double order = 0.0;      // observed order of the error in the step
    double growth = 0.0;     // exponent of the error's growth with time (1: linear)
    double predicted = 0.0;  // largest error over the run predicted at NS (safety included)
    double cost = 0.0;       // instructions over the run, by the method's cost per step
    double a2 = 0.0;         // the outer orbit's time-transformation weight it was measured with
    double pn_floor =
        0.0;  // with relativity: the post-Newtonian energy's floor at 2N by extrapolation (-1: unknown)
};

// The choice for settings with accuracy set: the method and NS whose run is predicted
// to keep its largest relative energy error at or below the accuracy, the cheapest of
// all (with relativity and the default weights, the splitting methods also with equal
// time-transformation weights, a2 = a1). By a short calibration on the triple itself:
//  - each method runs the triple up to its first eccentricity peak (the quadrupole
//    estimate, first_eccentricity_peak_years) and kCalibrationAfterPeak quadrupole
//    Kozai-Lidov times after it (at least kCalibrationPeriods, at most
//    kCalibrationMaxPeriods inner periods, not beyond the run), at two step counts N
//    and 2N, every pass watched: a long run's largest error comes where the inner
//    eccentricity peaks in a cycle;
//  - the observed order p = log2(err(N) / err(2N)) scales the error between N and 2N,
//    and beyond 2N kept at most the method's order plus one; NS is never below N;
//  - the error's growth over the run: linear in time from the calibration's length to
//    the run's (the secular drift once a cycle's eccentricity peak has been seen;
//    measured over 1e4 and 1e5 periods it grows no faster, docs/cli.md);
//  - a safety factor kAccuracySafety on top;
//  - all methods over a short screening first (1 / kScreeningFraction of that length),
//    the calibration's whole length only for the cheapest by it.
struct AccuracyChoice {
    double accuracy = 0.0;
    MethodCalibration chosen;
    MethodCalibration methods[kMethodCount];
    // What the calibration cost, in instructions by the methods' cost model.
    double calibration_cost = 0.0;
};
constexpr double kCalibrationPeriods = 20.0;
constexpr double kCalibrationAfterPeak = 0.25;
// The screening that ranks the methods covers this fraction of the calibration.
constexpr double kScreeningFraction = 32.0;
constexpr double kCalibrationMaxPeriods = 20000.0;
constexpr double kAccuracySafety = 5.0;
AccuracyChoice choose_for_accuracy(const RunSettings& s);

// A run's instructions by the methods' cost model: its steps over t_periods inner
// periods and its output points.
double model_run_cost(const RunSettings& s, double t_periods, long long output_points);

// The settings as they run: with accuracy set, its choice of method and NS in place
// and accuracy unset (so that a record repeats the run exactly), the choice kept in
// chosen_for_accuracy and predicted_error; otherwise the settings as they are.
RunSettings resolve_accuracy(const RunSettings& s);

}  // namespace orbivex
