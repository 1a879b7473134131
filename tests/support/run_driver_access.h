#pragma once

// What tests reach inside a driver: the simulation of the run in progress, to spoil its
// state or its warnings at an output point.

#include "run/run_driver.h"

namespace orbivex {

struct RunDriverTestAccess {
    // nullptr between runs.
    static Simulation* simulation(RunDriver& driver) { return driver.sim_; }
};

}  // namespace orbivex
