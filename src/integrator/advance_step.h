#pragma once

#include "integrator/triple_fields.h"

namespace orbivex {

// Start-value memory of the drift iteration: the outer universal variable u2 of the
// last calls, extrapolated to start the next one. It lives for the whole process and a
// run never resets it, so a later run starts from the history of the previous one.
struct StepPredictor {
    long long calls = 0;
    double last_u2 = 0.0;
    double history[4] = {0.0, 0.0, 0.0, 0.0};  // history[0] is the newest
};

StepPredictor& step_predictor();
// For tests only: the program never resets the predictor.
void reset_step_predictor();

// One call of the time-transformed leapfrog: with kick > 0 a kick of length 2h in the
// transformed time s by the interaction of the two orbits, then an exact Kepler drift
// of both orbits over h in s, covering a common physical time that is added to time.
void advance_step(double h, double* pos, double* vel, const double* m, double& time, int kick,
                  const IntegratorFields& fields);

}  // namespace orbivex
