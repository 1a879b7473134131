#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "run/run_events.h"
#include "run/simulation.h"

namespace orbivex {

// A checkpoint that cannot be used: truncated, corrupt, from another program or
// another version of this one. The message says which.
class CheckpointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Everything needed to continue a run as if it had never stopped: the simulation, the
// run's counts, and how long each row file was at that output point (bytes; the table's
// is -1 when there is none), so that rows written after it can be cut back.
struct Checkpoint {
    SimulationSnapshot simulation;
    RunProgress progress;
    std::int64_t row_bytes[4] = {0, 0, 0, -1};  // coor, taei, errorout, table
};

// The bytes of a checkpoint file: a magic, the format version and the program
// version, the contents, and a 64-bit FNV-1a checksum of everything before it.
std::string encode_checkpoint(const Checkpoint& c);
// Throws CheckpointError for anything but a whole, intact checkpoint of this version.
Checkpoint decode_checkpoint(std::string_view bytes);

}  // namespace orbivex
