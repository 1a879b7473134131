#pragma once

#include <cstdint>

#include "integrator/triple_fields.h"

namespace orbivex {

struct EnergyReport {
    double energy = 0.0;      // total Newtonian energy, Kepler parts plus interaction
    double period_in = 0.0;   // osculating inner period
    double step = 0.0;        // period_in / (2 NS)
    double weight_in = 0.0;   // a1 normalised so that a1/a_in + a2/a_out = 1
    double weight_out = 0.0;  // a2 normalised likewise
};

// Energy, inner period, step and normalised weights of a Jacobi state; writes the
// mass constants into fields and reads its weights a1, a2 (it does not change them).
EnergyReport evaluate_energy(const double* pos, const double* vel, const double* m, std::int32_t NS,
                             IntegratorFields& fields);

// Physical time per unit of transformed time: 1/(a1/|r| + a2/|R|).
double time_transform(const double* pos, double a1, double a2);

}  // namespace orbivex
