#pragma once

#include <cstdint>
#include <memory>

#include "integrator/context.h"
#include "integrator/splitting.h"
#include "run/end_reason.h"
#include "run/output_sample.h"
#include "run/run_state.h"

namespace orbivex {

class Simulation;
class FieldWriter;
class FieldReader;

// What an integration method remembers from one step to the next, beyond the state:
// the leapfrog's drift start values (in the integrator context), the splitting
// methods' low parts, start values and boundary kick. A snapshot holds all of them;
// each method reads and writes only its own.
struct StepperMemory {
    StepPredictor predictor;    // the leapfrog's
    SplittingMemory splitting;  // the splitting methods'
};

// One integration method, chosen once when a simulation is set up. The simulation
// owns the state, the integrator context and the checks after every pass; the stepper
// owns how a pass moves the state, what an output point samples, and its memory.
class Stepper {
public:
    virtual ~Stepper() = default;
    virtual std::unique_ptr<Stepper> clone() const = 0;

    // The method's part of the set-up, once the weights and the step are fixed: the
    // working state the steps start from, E0 and period_ref.
    virtual void set_up(const RunSettings& rs, TripleState& st, IntegratorContext& ctx) = 0;
    // One loop pass (a step of 2h in the transformed time).
    virtual void pass(TripleState& st, IntegratorContext& ctx) = 0;
    // The passes up to the next output point (Simulation::passes_to_output_point around
    // this method's pass, so that the loop holds no call per pass).
    virtual EndReason advance_to_output_point(Simulation& sim) = 0;

    // The output quantities of the synchronised state, with its energy error; the
    // running state is only read.
    virtual void sample(const TripleState& st, const IntegratorContext& ctx, std::int32_t NS,
                        OutputSample& out) const = 0;
    virtual double energy_error(const TripleState& st, const IntegratorContext& ctx,
                                std::int32_t NS) const = 0;

    // The memory, to continue a simulation exactly (a checkpoint).
    virtual void save_memory(const IntegratorContext& ctx, StepperMemory& m) const = 0;
    virtual void load_memory(const StepperMemory& m, IntegratorContext& ctx) = 0;
    // The memory as named checkpoint fields, each under the method's name: a checkpoint
    // of another method, or of this one when it remembered other things, is refused.
    virtual void write_fields(const StepperMemory& m, FieldWriter& w) const = 0;
    virtual void read_fields(FieldReader& r, StepperMemory& m) const = 0;
};

// The stepper of a method (methods.h names them).
std::unique_ptr<Stepper> make_stepper(Method method);

// A stepper held by value: copying it copies the stepper with its memory, so that a
// simulation copies as a whole.
class StepperHandle {
public:
    StepperHandle() = default;
    StepperHandle(std::unique_ptr<Stepper> s) : s_(std::move(s)) {}
    StepperHandle(const StepperHandle& o) : s_(o.s_ ? o.s_->clone() : nullptr) {}
    StepperHandle& operator=(const StepperHandle& o)
    {
        if (this != &o) s_ = o.s_ ? o.s_->clone() : nullptr;
        return *this;
    }
    StepperHandle(StepperHandle&&) noexcept = default;
    StepperHandle& operator=(StepperHandle&&) noexcept = default;

    Stepper* operator->() const { return s_.get(); }
    Stepper& operator*() const { return *s_; }

private:
    std::unique_ptr<Stepper> s_;
};

}  // namespace orbivex
