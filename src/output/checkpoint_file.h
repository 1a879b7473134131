#pragma once

#include <string>

#include "run/checkpoint.h"

namespace orbivex {

// Reads a checkpoint file (not through a link; a regular file of a checkpoint's size):
// "" or the refusal, naming the path and what is wrong.
std::string read_checkpoint_file(const std::string& path, Checkpoint& out);

}  // namespace orbivex
