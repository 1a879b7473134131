#pragma once

#include <cstdint>

#include "integrator/pn_factors.h"

namespace orbivex {

// Start-value memory of the drift iteration: the outer universal variable u2 of the
// last calls, extrapolated to start the next one.
struct StepPredictor {
    long long calls = 0;
    double last_u2 = 0.0;
    double history[4] = {0.0, 0.0, 0.0, 0.0};  // history[0] is the newest
};

// The c-functions cannot reduce |z| >= ~104857.6 below their threshold in ten
// quarterings; each such event is counted here and handed to the handler, if any. The
// integrator itself does no I/O.
using CfunWarningHandler = void (*)(double z, void* context);
struct CfunWarningSink {
    std::uint64_t count = 0;
    CfunWarningHandler handler = nullptr;
    void* context = nullptr;
};

// Everything the integrator routines remember from one call to the next. A simulation
// owns one; nothing of it is shared between simulations, so they can run side by side
// in threads, and a copy is a complete record of it.
struct IntegratorContext {
    StepPredictor predictor;
    CfunWarningSink cfun_warnings;
    PnMemo pn_inner;  // the pair (m1, m2)
    PnMemo pn_outer;  // the pair (m1 + m2, m3)
};

}  // namespace orbivex
