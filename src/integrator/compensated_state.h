#pragma once

namespace orbivex {

// The state carries low-order parts (a compensated sum): every drift and kick adds a
// small increment to positions, velocities and time, and the rounding error of each
// addition is kept instead of lost, so that the state does not random-walk away from
// the exact map over millions of steps.
struct CompensatedState {
    double pos[6] = {}, vel[6] = {};
    double time = 0.0;
    double E0 = 0.0;  // of the reference energy, which relativistic kicks change
};

}  // namespace orbivex
