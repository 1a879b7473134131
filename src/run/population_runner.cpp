/*
 * Shares numbered jobs among worker threads through one atomic counter while the calling thread
 * waits, reports progress and watches for a stop. The mutex guards the counts of finished jobs and
 * live workers, and the last worker's exit ends the wait.
 */
#include "run/population_runner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace orbivex {

std::size_t run_population(const PopulationRun& run)
{
    const auto stopped = [&run] { return run.stop && run.stop(); };
    std::atomic<std::size_t> next{0};
    std::mutex m;
    std::condition_variable ended;
    std::size_t done = 0;     // jobs returned
    std::size_t running = 0;  // workers not yet ended
    const auto worker = [&] {
        // The stop is asked before an index is taken, so no index is claimed and then left without
        // its job running.
        for (std::size_t k; !stopped() && (k = next.fetch_add(1)) < run.count;) {
            run.job(k);
            const std::lock_guard<std::mutex> lock(m);
            ++done;
        }
        {
            const std::lock_guard<std::mutex> lock(m);
            --running;
        }
        ended.notify_all();
    };

    // More threads than triples would only wait for none.
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t wanted = std::min<std::size_t>(run.count, run.workers > 0 ? run.workers : hardware);
    std::vector<std::thread> pool;
    for (std::size_t j = 0; j < wanted; ++j) {
        {
            // Counted before the thread exists; otherwise a quick worker could decrement first, or
            // the wait below could see zero too early.
            const std::lock_guard<std::mutex> lock(m);
            ++running;
        }
        try {
            pool.emplace_back(worker);
        } catch (const std::exception&) {
            // A thread or memory limit: the threads that started share the triples.
            const std::lock_guard<std::mutex> lock(m);
            --running;
            break;
        }
    }
    // Also reached with a count of 0: the worker takes nothing and one tick reports 0.
    if (pool.empty()) {
        {
            const std::lock_guard<std::mutex> lock(m);
            ++running;
        }
        worker();
    }

    for (;;) {
        std::size_t now = 0;
        bool over = false;
        {
            std::unique_lock<std::mutex> lock(m);
            ended.wait_for(lock, run.interval, [&] { return running == 0; });
            now = done;
            over = running == 0;
        }
        if (run.tick) run.tick(now);
        if (over || stopped()) break;
    }
    // After a stop, jobs already begun still finish here; once all are joined, done can be read
    // without the lock.
    for (auto& t : pool) t.join();
    return done;
}

}  // namespace orbivex
