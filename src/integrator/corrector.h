#pragma once

#include "integrator/triple_fields.h"

namespace orbivex {

// Maps a working state of the leapfrog with step tau to the corrected (physical)
// state: positions move by -tau^2/24 times the scaled time-transformed perturbation
// force, velocities by its derivative along the velocity (central differences).
void apply_corrector(double tau, double* pos, double* vel, const double* m, const IntegratorFields& fields);

// Working state (Z, U) whose corrected image is (X, V): ten fixed-point passes.
void invert_corrector(double tau, const double* X, const double* V, double* Z, double* U, const double* m,
                      const IntegratorFields& fields);

}  // namespace orbivex
