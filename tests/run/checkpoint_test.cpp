// Checkpoint files: whatever is cut off or changed is refused, never half read.

#include "run/checkpoint.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/recording_observer.h"

namespace orbivex {
namespace {

TEST(Checkpoint, EveryCutAndEveryFlippedByteIsRefused)
{
    Simulation sim(test_support::settings_with({{"Tmax", "1"}}));
    for (int k = 0; k < 100; ++k) sim.pass();
    Checkpoint c;
    c.simulation = sim.snapshot();
    c.progress.output_points = 42;
    c.row_bytes[0] = 12345;
    const std::string good = encode_checkpoint(c);
    const Checkpoint back = decode_checkpoint(good);
    EXPECT_EQ(std::memcmp(&back.simulation.state, &c.simulation.state, sizeof(TripleState)), 0);
    EXPECT_EQ(back.progress.output_points, 42);
    EXPECT_EQ(back.row_bytes[0], 12345);
    // The continued simulation takes the same next pass.
    Simulation continued(back.simulation);
    sim.pass();
    continued.pass();
    EXPECT_EQ(std::memcmp(sim.state().pos, continued.state().pos, sizeof sim.state().pos), 0);

    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_THROW(decode_checkpoint(std::string_view(good).substr(0, n)), CheckpointError) << n;
    for (std::size_t k = 0; k < good.size(); ++k) {
        std::string bad = good;
        bad[k] ^= 0x01;
        EXPECT_THROW(decode_checkpoint(bad), CheckpointError) << k;
    }
    EXPECT_THROW(decode_checkpoint(good + "x"), CheckpointError);
}

}  // namespace
}  // namespace orbivex
