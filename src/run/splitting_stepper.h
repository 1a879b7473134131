#pragma once

#include <memory>

#include "run/stepper.h"

namespace orbivex {

// Laskar & Robutel's SBAB_n with corrector (n = 3: sbab3c, n = 4: sbab4c): a pass is
// one of their steps over 2h in the transformed time, ending on the synchronised
// state, which output points sample as it is.
std::unique_ptr<Stepper> make_sbab3c_stepper();
std::unique_ptr<Stepper> make_sbab4c_stepper();

}  // namespace orbivex
