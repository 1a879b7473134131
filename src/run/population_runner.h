#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace orbivex {

// A population's triples run side by side (orbivex-cli batch, orbivex.run_many): worker
// threads each take the next triple not yet taken and run it, in order of the list,
// until every triple is taken or a stop is asked. What a triple gives (its results
// row, an error) is its job's to keep.
struct PopulationRun {
    // Triples 0 .. count - 1.
    std::size_t count = 0;
    // Worker threads; 0: one per hardware thread. Never more than the triples.
    unsigned workers = 0;
    // Runs triple k, in a worker thread (in the calling one when no thread could
    // start). Must not throw.
    std::function<void(std::size_t k)> job;
    // Whether to take no further triple: asked by the workers before each triple and by
    // the calling thread after each tick, from any thread. A stop is for good.
    std::function<bool()> stop;
    // Called by the calling thread while the workers run, every `interval` and once
    // when all have ended, with the triples whose job has returned (progress, signals).
    std::function<void(std::size_t done)> tick;
    std::chrono::milliseconds interval{100};
};

// Runs the population and returns when every worker has ended (its triples run, or a
// stop asked), with the number of triples whose job returned. A thread the system
// cannot start (a thread or memory limit) is done without: those that started share
// the triples; with none, the calling thread runs them itself.
std::size_t run_population(const PopulationRun& run);

}  // namespace orbivex
