// Checkpoints and resuming: a run stopped or killed and continued writes the same
// files, byte for byte, as one that was never interrupted; a damaged checkpoint is
// refused and changes nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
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

// A run's files have one history: a checkpoint older than the run's end never cuts
// the rows written since, and every resumed run leaves its own checkpoint at its end.
TEST(CliResume, ACheckpointOlderThanTheRunsEndNeverCutsRows)
{
    TempDir cwd, whole, dir;
    const std::vector<std::string> common = {"--Ist", "10", "--stamp", "1", "-q"};
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.end(), common.begin(), common.end());
        return more;
    };
    ASSERT_EQ(run_cli(with({"--Tmax", "120", "--dir", whole.path()}), cwd.path()).code, 0);
    ASSERT_EQ(
        run_cli(with({"--Tmax", "30", "--dir", dir.path(), "--checkpoint-every", "0"}), cwd.path()).code, 0);
    const std::string at_30 = read_file(dir / "1_checkpoint.bin");
    // Continued to 120 without --checkpoint-every: its own end checkpoint supersedes the one at 30.
    const Outcome on = run_cli({"--resume", "1", "--dir", dir.path(), "--Tmax", "120", "-q"}, cwd.path());
    ASSERT_EQ(on.code, 0) << on.err;
    expect_same_files(whole.path(), dir.path());
    EXPECT_NE(read_file(dir / "1_checkpoint.bin"), at_30);
    const Outcome shorter = run_cli({"--resume", "1", "--dir", dir.path(), "--Tmax", "60"}, cwd.path());
    EXPECT_EQ(shorter.code, 2);
    EXPECT_NE(shorter.err.find("already reached its length (--Tmax 60)"), std::string::npos) << shorter.err;
    expect_same_files(whole.path(), dir.path());

    // The stale checkpoint put back (as an older program, or a final checkpoint that could
    // not be written, would leave it): refused, whatever length is asked, nothing cut.
    for (const char* tmax : {"60", "200"}) {
        write_file(dir / "1_checkpoint.bin", at_30);
        const Outcome o = run_cli({"--resume", "1", "--dir", dir.path(), "--Tmax", tmax}, cwd.path());
        EXPECT_EQ(o.code, 2) << tmax;
        EXPECT_NE(o.err.find("would cut the rows written since"), std::string::npos) << o.err;
        expect_same_files(whole.path(), dir.path());
    }
}

// A record that is empty or cut is refused, naming the file and the way out, never
// read as default settings.
TEST(CliResume, AnEmptyOrCutRecordIsRefusedByName)
{
    TempDir cwd, dir;
    ASSERT_EQ(run_cli({"--Tmax", "5", "--Ist", "10", "--stamp", "1", "--dir", dir.path(),
                       "--checkpoint-every", "0", "-q"},
                      cwd.path())
                  .code,
              0);
    const std::string record = read_file(dir / "1_run.toml");
    const std::size_t in_settings = record.find("\nM1") != std::string::npos ? record.find("ax1") : 100;
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {"", "it is empty"},
        {record.substr(0, in_settings + 2), "it is cut"},
        {record.substr(0, record.find("[record]") + 9), "it is cut (no whole [record] section)"},
        {record.substr(0, record.find("[result]") + 20), "it is cut"},
    };
    for (const auto& c : cases) {
        write_file(dir / "1_run.toml", c.text);
        const Outcome o = run_cli({"--resume", "1", "--dir", dir.path(), "--Tmax", "10"}, cwd.path());
        EXPECT_EQ(o.code, 2) << c.why;
        EXPECT_NE(o.err.find("the run record '" + (dir / "1_run.toml") + "' is damaged: " + c.why),
                  std::string::npos)
            << o.err;
        EXPECT_NE(o.err.find("remove the record to resume without it"), std::string::npos) << o.err;
        EXPECT_EQ(read_file(dir / "1_run.toml"), c.text);
    }
}

// A kill at any write, truncation, rename, removal or sync of a resume (injected by
// strace at each one in turn) leaves a run that resumes to the files of an
// uninterrupted run, byte for byte, over every method, with tides and relativity, and
// for an accuracy run (whose record keeps what the accuracy chose).
TEST(CliResume, AKillAtAnyFileOperationOfAResumeLeavesItResumable)
{
    if (std::system("strace -f -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here";
    const std::vector<std::string> tides = {"--gr", "--radius1", "1",   "--k2-1",  "0.028", "--rg2-1",
                                            "0.07", "--spin1",   "25",  "--tlag1", "0.02",  "--radius2",
                                            "0.5",  "--k2-2",    "0.3", "--rg2-2", "0.25",  "--spin2",
                                            "1",    "--tlag2",   "0.1"};
    const struct {
        const char* name;
        std::vector<std::string> flags;
        bool every_write;  // also at each write (the rows'), not only at the file operations
    } cases[] = {
        {"leapfrog", {}, true},
        {"sbab4c with relativity", {"--method", "sbab4c", "--NS", "64", "--gr"}, false},
        {"aba1064", {"--method", "aba1064", "--NS", "32"}, false},
        {"whck", {"--method", "whck", "--NS", "64"}, false},
        {"tides", tides, false},
        {"accuracy", {"--accuracy", "1e-8"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir cwd, whole, first;
        const auto with = [&](std::vector<std::string> more) {
            more.insert(more.end(), c.flags.begin(), c.flags.end());
            for (const char* f : {"--Ist", "10", "--stamp", "1", "-q"}) more.push_back(f);
            return more;
        };
        ASSERT_EQ(run_cli(with({"--Tmax", "40", "--dir", whole.path()}), cwd.path()).code, 0);
        ASSERT_EQ(
            run_cli(with({"--Tmax", "20", "--dir", first.path(), "--checkpoint-every", "0"}), cwd.path())
                .code,
            0);
        // (LeakSanitizer cannot work under a tracer: off for the traced runs.)
        const std::string resume = std::string(ORBIVEX_CLI) + " --resume 1 --Tmax 40 -q --dir ";
        const std::string untraced_leaks = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" ";
        // How often the resume calls each operation.
        const fs::path counts = cwd / "counts.txt";
        {
            TempDir probe;
            fs::copy(first.path(), probe.path(), fs::copy_options::recursive);
            const std::string cmd = untraced_leaks + "strace -f -c -o " + counts.string() + " " + resume +
                                    probe.path() + " 2>" + cwd.path() + "/err.txt";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(cwd / "err.txt");
        }
        const std::string table = read_file(counts);
        // An accuracy chooses for the run's length: the reference is the run of 20 continued
        // to 40 unharmed, for the others also the run of 40 made at once.
        const bool accuracy = c.flags == std::vector<std::string>{"--accuracy", "1e-8"};
        TempDir unharmed;
        fs::copy(first.path(), unharmed.path(), fs::copy_options::recursive);
        ASSERT_EQ(run_cli({"--resume", "1", "--dir", unharmed.path(), "--Tmax", "40"}, cwd.path()).code, 0);
        if (!accuracy) expect_same_files(whole.path(), unharmed.path());
        int trials = 0;
        for (const char* call : {"write", "ftruncate", "renameat", "unlinkat", "fsync"}) {
            if (std::string(call) == "write" && !c.every_write) continue;
            std::istringstream lines(table);
            int calls = 0;
            for (std::string line; std::getline(lines, line);) {
                std::istringstream f(line);
                std::vector<std::string> w;
                for (std::string x; f >> x;) w.push_back(x);
                if (!w.empty() && w.back() == call && w.size() >= 5) calls = std::atoi(w[3].c_str());
            }
            for (int when = 1; when <= calls; ++when) {
                SCOPED_TRACE(std::string(call) + " " + std::to_string(when));
                TempDir dir;
                fs::copy(first.path(), dir.path(), fs::copy_options::recursive);
                const std::string cmd = untraced_leaks +
                                        "strace -f -o /dev/null -e trace=" + std::string(call) +
                                        " -e inject=" + call + ":signal=KILL:when=" + std::to_string(when) +
                                        " " + resume + dir.path() + " >/dev/null 2>&1";
                (void)std::system(cmd.c_str());
                const Outcome again =
                    run_cli({"--resume", "1", "--dir", dir.path(), "--Tmax", "40"}, cwd.path());
                // Killed after its end was kept: the run is whole already.
                const bool whole_already =
                    again.code == 2 && again.err.find("already reached its length") != std::string::npos;
                EXPECT_TRUE(again.code == 0 || whole_already) << again.err;
                expect_same_files(unharmed.path(), dir.path());
                if (accuracy) {
                    EXPECT_NE(read_file(dir / "1_run.toml").find("\naccuracy = 1e-08\n"), std::string::npos);
                }
                ++trials;
            }
        }
        EXPECT_GT(trials, 10) << table;
    }
}

}  // namespace
