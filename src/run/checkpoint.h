#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/checkpoint_fields.h"
#include "run/run_events.h"
#include "run/simulation.h"

namespace orbivex {

// How long each row file was at the checkpointed output point (bytes), so that rows
// written after it can be cut back, and a digest of the first bytes of the run's
// files, so that a checkpoint resumes only the files it was taken of. Written and read
// by the run's files.
struct RowFileLengths {
    std::int64_t coor = 0, taei = 0, errorout = 0;
    std::int64_t table = -1;        // -1: the run has no table
    std::uint64_t head_digest = 0;  // 0: the run wrote no files
};

// Everything needed to continue a run as if it had never stopped: the simulation, the
// run's counts, and its files' lengths.
struct Checkpoint {
    SimulationSnapshot simulation;
    RunProgress progress;
    RowFileLengths files;
};

// The bytes of a checkpoint file: a magic, the format version, named typed fields
// written by the parts that own them (the settings, the state, the stepper's memory,
// the run's counts, the row files' lengths), and a 64-bit FNV-1a checksum of
// everything before it.
std::string encode_checkpoint(const Checkpoint& c);
// Throws CheckpointError for anything but a whole, intact checkpoint whose every field
// this program knows and takes, each of its type, size and range; the message names
// the field.
Checkpoint decode_checkpoint(std::string_view bytes);

// FNV-1a over bytes, continuing from h.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = 14695981039346656037ull);

// The fields of each part (also used by front ends that keep their own parts).
void write_fields(const SimulationSnapshot& s, FieldWriter& w);
// format: the checkpoint's format (3 holds the set-up constants too, passed over).
void read_fields(FieldReader& r, SimulationSnapshot& s, std::uint32_t format);
void write_fields(const RunProgress& p, bool relativistic, FieldWriter& w);
void read_fields(FieldReader& r, bool relativistic, RunProgress& p);
void write_fields(const RowFileLengths& l, FieldWriter& w);
void read_fields(FieldReader& r, RowFileLengths& l);

}  // namespace orbivex
