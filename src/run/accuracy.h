#pragma once

#include <cstdint>

#include "run/run_state.h"

namespace orbivex {

// The step count a splitting method takes when --method names it without --NS (the
// leapfrog keeps the window's 1000): on the default triple each gives a largest
// relative energy error of about 1e-10 over 1000 inner periods.
std::int32_t method_default_NS(Method m);

// What a calibration for an accuracy found for one method.
struct MethodCalibration {
    Method method = Method::Leapfrog;
    std::int32_t NS = 0;     // the step count asked for (0: the method cannot reach it)
    double order = 0.0;      // observed order of the error in the step
    double growth = 0.0;     // observed exponent of the error's growth with time
    double predicted = 0.0;  // largest error over the run predicted at NS (safety included)
    double cost = 0.0;       // instructions over the run, by the method's cost per step
};

// The choice for settings with accuracy set: the method and NS whose run is predicted
// to keep its largest relative energy error at or below the accuracy, the cheapest of
// the three. By a short calibration on the triple itself:
//  - each method runs the triple for kCalibrationPeriods inner periods (or the run's
//    length when shorter) at two step counts N and 2N, every pass watched;
//  - the observed order p = log2(err(N) / err(2N)) (kept between 1 and the method's
//    order plus one) scales the error to any NS;
//  - the error's growth over the run: the largest error over the first half of the
//    calibration against the whole gives the exponent g of err ~ t^g, kept between 1
//    (a secular drift: measured over 1e3 to 1e5 periods the largest error grows at
//    least linearly, faster where the inner eccentricity rises, docs/cli.md) and 2;
//    the error is carried to the run's length as (T_run / T_cal)^g;
//  - a safety factor kAccuracySafety on top.
struct AccuracyChoice {
    double accuracy = 0.0;
    MethodCalibration chosen;
    MethodCalibration methods[3];
};
constexpr double kCalibrationPeriods = 20.0;
constexpr double kAccuracySafety = 3.0;
AccuracyChoice choose_for_accuracy(const RunSettings& s);

// The settings as they run: with accuracy set, its choice of method and NS in place
// and accuracy unset (so that a record repeats the run exactly), the choice kept in
// chosen_for_accuracy and predicted_error; otherwise the settings as they are.
RunSettings resolve_accuracy(const RunSettings& s);

}  // namespace orbivex
