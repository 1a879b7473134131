#pragma once

#include <memory>

#include "run/stepper.h"

namespace orbivex {

// The time-transformed leapfrog with its symplectic corrector (the default method):
// a pass is a drift of h, a kick of 2h and a drift of h in the transformed time, then
// the relativistic kicks of two half steps merged into one. The working state is the
// corrector's preimage of the physical one; output points correct a copy.
std::unique_ptr<Stepper> make_leapfrog_stepper();

}  // namespace orbivex
