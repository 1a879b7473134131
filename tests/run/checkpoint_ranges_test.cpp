// Checkpoint counts that a resumed run would carry past the top of their types (a
// computing time, the progress count, the step predictors' counts) are refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "run/checkpoint.h"
#include "run/run_driver.h"
#include "support/recording_observer.h"

namespace orbivex {
namespace {

// A short run taken to its output point gives a valid snapshot, into which the tests plant one
// large count before sending it through encode_checkpoint and decode_checkpoint. The text of the
// CheckpointError is the measure: an empty string from refusal means the checkpoint was taken. The
// second test also continues a run from the decoded progress.
Checkpoint checkpoint_of(const char* method)
{
    RunSettings rs = test_support::settings_with({{"Tmax", "1"}});
    read_setting(rs, *schema_entry("method"), method);
    Simulation sim(rs);
    sim.advance_to_output_point();
    Checkpoint c;
    c.simulation = sim.snapshot();
    return c;
}

std::string refusal(const Checkpoint& c)
{
    try {
        decode_checkpoint(encode_checkpoint(c));
    } catch (const CheckpointError& e) {
        return e.what();
    }
    return "";
}

TEST(CheckpointRanges, CountsThatWouldOverflowAreRefusedNamingTheField)
{
    const struct {
        const char* method;
        const char* field;
        // With top true the value must still be taken, with false it must be refused; INT64_MAX /
        // 2 passes, INT64_MAX does not. The two bracket the limit without fixing where it lies.
        std::function<void(Checkpoint&, bool top)> set;
    } cases[] = {
        {"leapfrog", "run.seconds", [](Checkpoint& c, bool top) { c.progress.seconds = top ? 1e12 : 1e300; }},
        {"leapfrog", "state.progress",
         [](Checkpoint& c, bool top) { c.simulation.state.progress = top ? 1000000 : INT32_MAX; }},
        {"leapfrog", "leapfrog.predictor.calls",
         [](Checkpoint& c, bool top) { c.simulation.predictor.calls = top ? INT64_MAX / 2 : INT64_MAX; }},
        {"sbab3c", "sbab3c.predictor2.calls",
         [](Checkpoint& c, bool top) {
             c.simulation.splitting.predictors[2].calls = top ? INT64_MAX / 2 : INT64_MAX;
         }},
    };
    for (const auto& k : cases) {
        Checkpoint c = checkpoint_of(k.method);
        k.set(c, true);
        EXPECT_EQ(refusal(c), "") << k.field;
        k.set(c, false);
        // The quotes belong to the search, so a longer field name that merely contains this one
        // does not match.
        EXPECT_NE(refusal(c).find(std::string("'") + k.field + "'"), std::string::npos) << refusal(c);
    }
}

// The largest computing time taken goes on counting without overflow.
TEST(CheckpointRanges, ARunResumesFromTheLargestComputingTime)
{
    Checkpoint c = checkpoint_of("leapfrog");
    c.progress.seconds = 1e12;
    const Checkpoint back = decode_checkpoint(encode_checkpoint(c));
    Simulation sim(back.simulation);
    RunObserver quiet;
    RunControl go_on;
    // Doubles near 1e12 lie about 1.2e-4 apart, so a very short run may add nothing visible; hence
    // the bound is >= and not >.
    const RunResult r = run_simulation(sim, quiet, go_on, &back.progress);
    EXPECT_GE(r.seconds, 1e12);
}

}  // namespace
}  // namespace orbivex
