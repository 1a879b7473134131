#pragma once

#include "integrator/context.h"
#include "integrator/triple_fields.h"

namespace orbivex {

// One call of the time-transformed leapfrog: with kick > 0 a kick of length 2h in the
// transformed time s by the interaction of the two orbits, then an exact Kepler drift
// of both orbits over h in s, covering a common physical time that is added to time.
// The drift starts from the context's predictor and reports c-function warnings to its
// sink.
void advance_step(double h, double* pos, double* vel, const double* m, double& time, int kick,
                  const IntegratorFields& fields, IntegratorContext& ctx);

}  // namespace orbivex
