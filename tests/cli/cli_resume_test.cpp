// Checkpoints and resuming: a run stopped or killed and continued writes the same
// files, byte for byte, as one that was never interrupted; a damaged checkpoint is
// refused and changes nothing.

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "support/cli_process.h"

namespace {

using namespace cli_test;

const std::vector<std::string>& kNine = kNineSuffixes;

void expect_same_files(const fs::path& a, const fs::path& b)
{
    for (const auto& s : kNine) EXPECT_TRUE(read_file(a / ("1" + s)) == read_file(b / ("1" + s))) << "1" << s;
}

// Waits until the run has written some rows, so that a signal lands mid-run.
void wait_for_rows(const fs::path& folder)
{
    for (int k = 0;
         k < 2000 && (!fs::exists(folder / "1_coor.txt") || fs::file_size(folder / "1_coor.txt") < 200000);
         ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(CliResume, StoppedAndKilledRunsContinueByteForByte)
{
    for (const bool gr : {false, true}) {
        SCOPED_TRACE(gr ? "relativistic" : "Newtonian");
        std::vector<std::string> common = {"--Ist", "10", "--stamp", "1", "-q"};
        if (gr) common.push_back("--gr");
        const auto with = [&](std::initializer_list<std::string> more) {
            std::vector<std::string> v = common;
            v.insert(v.end(), more);
            return v;
        };
        TempDir cwd, whole, stopped, killed;
        ASSERT_EQ(run_cli(with({"--Tmax", "300", "--dir", whole.path()}), cwd.path()).code, 0);

        // Stopped by SIGTERM somewhere in a run of 150 periods, continued to 300.
        {
            Child run(with({"--Tmax", "150", "--dir", stopped.path(), "--checkpoint-every", "0"}),
                      cwd.path());
            wait_for_rows(stopped.path());
            ::kill(run.pid(), SIGTERM);
            const Outcome o = run.wait();
            ASSERT_TRUE(o.exited);
            EXPECT_EQ(o.code, 143);
        }
        ASSERT_TRUE(fs::exists(stopped / "1_checkpoint.bin"));
        const Outcome r =
            run_cli({"--resume", "1", "--dir", stopped.path(), "--Tmax", "300", "-q"}, cwd.path());
        ASSERT_EQ(r.code, 0) << r.err;
        expect_same_files(whole.path(), stopped.path());
        EXPECT_NE(read_file(stopped / "1_run.toml").find("[result]\nreason = \"completed\""),
                  std::string::npos);

        // Killed outright after a few checkpoints: rows written after the last one are cut back.
        {
            Child run(with({"--Tmax", "300", "--dir", killed.path(), "--checkpoint-every", "0.02"}),
                      cwd.path());
            wait_for_rows(killed.path());
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            ::kill(run.pid(), SIGKILL);
            run.wait();
        }
        ASSERT_TRUE(fs::exists(killed / "1_checkpoint.bin"));
        // The killed run's record has no result: it did not end.
        EXPECT_EQ(read_file(killed / "1_run.toml").find("[result]"), std::string::npos);
        const Outcome k = run_cli({"--resume", "1", "--dir", killed.path(), "-q"}, cwd.path());
        ASSERT_EQ(k.code, 0) << k.err;
        expect_same_files(whole.path(), killed.path());
    }
}

TEST(CliResume, DamagedCheckpointIsRefusedAndNothingChanges)
{
    TempDir cwd, dir;
    ASSERT_EQ(run_cli({"--Tmax", "5", "--stamp", "1", "--dir", dir.path(), "--checkpoint-every", "0", "-q"},
                      cwd.path())
                  .code,
              0);
    const std::string good = read_file(dir / "1_checkpoint.bin");
    std::string flipped = good;
    flipped[flipped.size() / 2] ^= 0x10;
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {good.substr(0, good.size() / 3), "the checkpoint is corrupt (checksum mismatch) or cut short"},
        {flipped, "the checkpoint is corrupt (checksum mismatch) or cut short"},
        {"", "not an Orbivex checkpoint"},
        {"#!/bin/sh\n", "not an Orbivex checkpoint"},
    };
    const auto before = [&] {
        std::map<std::string, std::string> files;
        for (const auto& s : kNine) files[s] = read_file(dir / ("1" + s));
        return files;
    }();
    for (const auto& c : cases) {
        write_file(dir / "1_checkpoint.bin", c.bytes);
        const Outcome o = run_cli({"--resume", "1", "--dir", dir.path(), "--Tmax", "10"}, cwd.path());
        EXPECT_EQ(o.code, 2);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        for (const auto& [s, text] : before) EXPECT_TRUE(read_file(dir / ("1" + s)) == text) << s;
    }
    // A run that reached its length goes on only with a longer one.
    write_file(dir / "1_checkpoint.bin", good);
    const Outcome done = run_cli({"--resume", "1", "--dir", dir.path()}, cwd.path());
    EXPECT_EQ(done.code, 2);
    EXPECT_NE(done.err.find("already reached its length (--Tmax 5)"), std::string::npos) << done.err;
    // Settings of the run cannot be changed on the way.
    write_file(dir / "1_checkpoint.bin", good);
    const Outcome o = run_cli({"--resume", "1", "--dir", dir.path(), "--M1", "3"}, cwd.path());
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("--M1 cannot be given"), std::string::npos) << o.err;
}

}  // namespace
