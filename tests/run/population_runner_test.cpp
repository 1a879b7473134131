// The population runner: every triple once, in list order per worker, no more threads
// than asked or than triples, ticks while it runs, and a stop that takes no further
// triple, asked by a job or by the waiting thread.

#include "run/population_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace orbivex;
using namespace std::chrono_literals;

TEST(PopulationRunner, RunsEveryTripleOnceOnNoMoreThreadsThanAsked)
{
    const struct {
        std::size_t count;
        unsigned workers;
        std::size_t most_threads;
    } cases[] = {
        {0, 4, 1},                                     // nothing to run: the calling thread only
        {1, 4, 1},                                     // no more threads than triples
        {5, 1, 1}, {17, 3, 3}, {40, 2, 2}, {6, 0, 6},  // one per hardware thread, capped by the triples
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " triples, " << c.workers << " workers");
        std::mutex m;
        std::vector<int> runs(c.count, 0);
        std::set<std::thread::id> threads;
        std::vector<std::size_t> ticks;
        PopulationRun run;
        run.count = c.count;
        run.workers = c.workers;
        run.interval = 1ms;
        run.job = [&](std::size_t k) {
            std::this_thread::sleep_for(1ms);
            const std::lock_guard<std::mutex> lock(m);
            ++runs[k];
            threads.insert(std::this_thread::get_id());
        };
        run.tick = [&](std::size_t done) { ticks.push_back(done); };
        EXPECT_EQ(run_population(run), c.count);
        EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), static_cast<std::ptrdiff_t>(c.count));
        EXPECT_LE(threads.size(), c.most_threads);
        if (c.workers == 0) {
            EXPECT_LE(threads.size(), std::max(1u, std::thread::hardware_concurrency()));
        }
        // The last tick sees every triple done; the count never goes back.
        ASSERT_FALSE(ticks.empty());
        EXPECT_EQ(ticks.back(), c.count);
        EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
    }
}

// One worker takes the triples in the order of the list: a results table written as
// they finish is then in that order.
TEST(PopulationRunner, OneWorkerRunsTheListInOrder)
{
    std::vector<std::size_t> order;
    PopulationRun run;
    run.count = 12;
    run.workers = 1;
    run.job = [&](std::size_t k) { order.push_back(k); };
    run_population(run);
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

// The waiting thread ticks while jobs run, not only at the end.
TEST(PopulationRunner, TicksWhileTheTriplesRun)
{
    std::atomic<std::size_t> ran{0};
    std::vector<std::size_t> ticks;
    PopulationRun run;
    run.count = 4;
    run.workers = 2;
    run.interval = 5ms;
    run.job = [&](std::size_t) {
        std::this_thread::sleep_for(100ms);
        ++ran;
    };
    run.tick = [&](std::size_t done) { ticks.push_back(done); };
    run_population(run);
    EXPECT_EQ(ran, 4u);
    // 200 ms of work at least, a tick every 5 ms: some before the first pair ends.
    EXPECT_GE(std::count(ticks.begin(), ticks.end(), 0u), 2);
    EXPECT_EQ(ticks.back(), 4u);
}

// A stop is asked before each triple: asked by a job (a results row that cannot be
// written) or by the waiting thread (a signal), no further triple starts; a triple
// running ends as its job decides.
TEST(PopulationRunner, StopTakesNoFurtherTriple)
{
    const struct {
        const char* who;
        unsigned workers;
        bool from_tick;
        std::size_t stop_after;  // jobs returned before the stop (from a job)
        std::size_t most_run;
    } cases[] = {
        {"a job, one worker", 1, false, 3, 3},
        {"a job, three workers", 3, false, 3, 5},  // the two others finish their triple
        {"the waiting thread", 2, true, 0, 2},     // the two triples running see it and end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        std::atomic<bool> stop{false};
        std::atomic<std::size_t> started{0}, returned{0};
        PopulationRun run;
        run.count = 50;
        run.workers = c.workers;
        run.interval = 2ms;
        run.stop = [&] { return stop.load(); };
        run.job = [&](std::size_t) {
            ++started;
            if (c.from_tick) {
                // A long run the stop cuts short.
                while (!stop) std::this_thread::sleep_for(1ms);
            } else {
                std::this_thread::sleep_for(2ms);
                if (++returned >= c.stop_after) stop = true;
                return;
            }
            ++returned;
        };
        run.tick = [&](std::size_t) {
            if (c.from_tick && started == c.workers) stop = true;
        };
        const std::size_t done = run_population(run);
        EXPECT_EQ(done, started.load());
        EXPECT_GE(done, c.from_tick ? c.workers : c.stop_after);
        EXPECT_LE(done, c.most_run);
    }
}

}  // namespace
