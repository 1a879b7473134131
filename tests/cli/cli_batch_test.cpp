// Batch use: stopping a run by a signal, several runs started at once in one folder, and
// the files of a population's triple after a batch was killed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "support/cli_process.h"

namespace {

using namespace cli_test;

// Every row of the three row files is whole, and all three hold the same output points.
void expect_whole_rows(const fs::path& dir, const std::string& stamp)
{
    const std::string taei = read_file(dir / (stamp + "_taei.txt"));
    const std::string coor = read_file(dir / (stamp + "_coor.txt"));
    const std::string energy = read_file(dir / (stamp + "_errorout.txt"));
    for (const std::string* text : {&taei, &coor, &energy}) {
        ASSERT_FALSE(text->empty());
        EXPECT_EQ(text->back(), '\n') << "last row cut short";
    }
    const auto taei_rows = lines_of(taei), coor_rows = lines_of(coor), energy_rows = lines_of(energy);
    EXPECT_EQ(taei_rows.size(), coor_rows.size());
    EXPECT_EQ(taei_rows.size(), energy_rows.size());
    std::size_t bad = 0;
    for (const auto& r : taei_rows) bad += fields_of(r).size() != 10;
    for (const auto& r : coor_rows) bad += fields_of(r).size() != 20;
    for (const auto& r : energy_rows) bad += fields_of(r).size() != 2;
    EXPECT_EQ(bad, 0u);
    // The same output point in all three: the first column is the time in inner periods.
    for (std::size_t k = 0; k < std::min({taei_rows.size(), coor_rows.size(), energy_rows.size()}); ++k) {
        const double t = std::strtod(taei_rows[k].c_str(), nullptr);
        if (t != std::strtod(coor_rows[k].c_str(), nullptr) ||
            t != std::strtod(energy_rows[k].c_str(), nullptr)) {
            ADD_FAILURE() << "row " << k << " belongs to different output points";
            break;
        }
    }
}

TEST(CliBatch, SignalStopsTheRunWithWholeRowsAndItsExitStatus)
{
    struct Case {
        int sig;
        int status;
        const char* name;
    };
    for (const Case c : {Case{SIGINT, 130, "SIGINT"}, Case{SIGTERM, 143, "SIGTERM"}}) {
        TempDir dir;
        // Far longer than the test may wait: only the signal ends it.
        Child child({"--Tmax", "1e7", "--Ist", "10", "--dir", dir.path(), "--stamp", "1", "--json"},
                    dir.path());
        const auto rows = dir / "1_taei.txt";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code ec;
        while (child.running() && std::chrono::steady_clock::now() < deadline &&
               !(fs::exists(rows) && fs::file_size(rows, ec) > 0))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(child.running()) << "the run ended before the signal";
        ASSERT_GT(fs::file_size(rows), 0u) << "no rows reached the file";
        ::kill(child.pid(), c.sig);
        const Outcome o = child.wait();
        ASSERT_TRUE(o.exited) << c.name << " killed the process instead of stopping the run";
        EXPECT_EQ(o.code, c.status) << c.name << ": " << o.err;
        EXPECT_NE(o.out.find("\"end\":\"stopped\""), std::string::npos) << o.out;
        EXPECT_NE(o.out.find(std::string("\"signal\":\"") + c.name + "\""), std::string::npos) << o.out;

        expect_whole_rows(dir.path(), "1");
        const auto taei_rows = lines_of(read_file(rows));
        EXPECT_EQ(json_integer(o.out, "output_points"), static_cast<long long>(taei_rows.size()));
        EXPECT_LT(std::strtod(taei_rows.back().c_str(), nullptr), 1e7) << "the run was not stopped";
    }
}

TEST(CliBatch, FourRunsStartedAtOnceInOneFolderLeaveFourCompleteSets)
{
    TempDir shared, alone, cwd;
    const std::string cli = ORBIVEX_CLI;
    const std::string common = " --stamp 7 --Tmax 20 --quiet --anom2";
    // The same settings four times, started together by xargs.
    const std::string cmd = "printf '10\\n10\\n10\\n10\\n' | xargs -P 4 -n 1 '" + cli + "' --dir '" +
                            shared.path() + "'" + common;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const Outcome ref = run_cli(
        {"--dir", alone.path(), "--stamp", "7", "--Tmax", "20", "--quiet", "--anom2", "10"}, cwd.path());
    ASSERT_TRUE(ref.exited && ref.code == 0) << ref.err;

    const std::vector<std::string> data = {"_inputdata.txt", "_taei.txt", "_coor.txt", "_errorout.txt"};
    const std::vector<std::string> scripts = {"_gnuplotdata_axes.plt", "_gnuplotdata_ecce.plt",
                                              "_gnuplotdata_incl.plt", "_gnuplotdata_orbits.plt",
                                              "_gnuplotdata_RadialV1&V3.plt"};
    std::vector<std::string> expected_names;
    for (const char* stamp : {"7", "8", "9", "10"}) {
        for (const auto& s : data) expected_names.push_back(stamp + s);
        for (const auto& s : scripts) expected_names.push_back(stamp + s);
        expected_names.push_back(std::string(stamp) + "_run.toml");
    }
    std::sort(expected_names.begin(), expected_names.end());
    ASSERT_EQ(list_dir(shared.path()), expected_names);

    for (const std::string stamp : {"7", "8", "9", "10"}) {
        // Each set is the whole run, as the run made alone wrote it.
        for (const auto& s : data)
            EXPECT_TRUE(read_file(shared / (stamp + s)) == read_file(alone / ("7" + s))) << stamp << s;
        // Each set's scripts plot that set's own files.
        for (const auto& s : scripts) {
            std::string expected = read_file(alone / ("7" + s));
            for (std::size_t p = 0; (p = expected.find("7_", p)) != std::string::npos; p += stamp.size() + 1)
                expected.replace(p, 2, stamp + "_");
            EXPECT_EQ(read_file(shared / (stamp + s)), expected) << stamp << s;
        }
    }
}

// A continued batch runs again a triple whose earlier attempt left files but no row: the
// files of the batch's own attempt that did not end give way to the new run's, so each
// triple has one set; anything else in its folder is kept.
TEST(CliBatch, ContinuedBatchReplacesOnlyTheFilesOfItsUnfinishedAttempt)
{
    // Long enough to be caught running (about a second), rows from early on.
    const std::string population = "id,Tmax,Ist\na,2000,1000\n";
    const std::vector<std::string> batch = {"batch", "t.csv", "--files", "runs", "-q"};
    TempDir ref;
    write_file(ref / "t.csv", population);
    ASSERT_EQ(run_cli(batch, ref.path()).code, 0);
    const std::vector<std::string> one_run = list_dir(ref / "runs/a");
    ASSERT_EQ(one_run.size(), 10u);  // the nine and the run record
    std::vector<std::string> two_runs = one_run;
    for (const std::string& name : one_run) two_runs.push_back("2" + name.substr(1));
    std::sort(two_runs.begin(), two_runs.end());

    enum class Earlier { KilledBatch, StoppedBatch, KilledRunOfTheCommandLine, FinishedBatch };
    const struct {
        const char* name;
        Earlier earlier;
        bool replaced;
    } cases[] = {
        {"a batch killed during the run", Earlier::KilledBatch, true},
        {"a batch stopped by SIGINT", Earlier::StoppedBatch, true},
        {"a run of the command line killed in that folder", Earlier::KilledRunOfTheCommandLine, false},
        {"a finished run of a batch with another results table", Earlier::FinishedBatch, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "t.csv", population);
        const std::string rows = dir / "runs/a/1_taei.txt";
        if (c.earlier == Earlier::FinishedBatch) {
            ASSERT_EQ(
                run_cli({"batch", "t.csv", "--files", "runs", "--out", "other.csv", "-q"}, dir.path()).code,
                0);
        } else {
            const std::vector<std::string> args =
                c.earlier == Earlier::KilledRunOfTheCommandLine
                    ? std::vector<std::string>{"--Tmax", "2000",    "--Ist", "1000",   "--dir",
                                               "runs/a", "--stamp", "1",     "--quiet"}
                    : batch;
            Child child(args, dir.path());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            std::error_code ec;
            while (child.running() && std::chrono::steady_clock::now() < deadline &&
                   !(fs::exists(rows) && fs::file_size(rows, ec) > 0))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_TRUE(child.running()) << "the run ended before it was stopped";
            ::kill(child.pid(), c.earlier == Earlier::StoppedBatch ? SIGINT : SIGKILL);
            child.wait();
        }
        const std::string record = read_file(dir / "runs/a/1_run.toml");
        const bool ended = record.find("\n[result]\n") != std::string::npos;
        ASSERT_EQ(ended, c.earlier == Earlier::StoppedBatch || c.earlier == Earlier::FinishedBatch) << record;
        const std::string earlier_rows = read_file(rows);

        const Outcome o = run_cli(batch, dir.path());
        EXPECT_EQ(o.code, 0) << o.err;
        // This run's files are those of a batch that was never interrupted.
        const std::string stamp = c.replaced ? "1" : "2";
        const auto data = c.replaced ? kNineSuffixes
                                     : std::vector<std::string>{"_inputdata.txt", "_taei.txt", "_coor.txt",
                                                                "_errorout.txt"};  // scripts name their stamp
        for (const std::string& s : data)
            EXPECT_TRUE(read_file(dir / ("runs/a/" + stamp + s)) == read_file(ref / ("runs/a/1" + s))) << s;
        EXPECT_NE(read_file(dir / ("runs/a/" + stamp + "_run.toml")).find("\n[result]\n"), std::string::npos);
        if (c.replaced) {
            EXPECT_NE(
                o.err.find("triple a: the files of an unfinished earlier attempt (stamp 1) were replaced"),
                std::string::npos)
                << o.err;
            EXPECT_EQ(list_dir(dir / "runs/a"), one_run);
        } else {
            EXPECT_EQ(o.err, "");
            EXPECT_EQ(list_dir(dir / "runs/a"), two_runs);
            EXPECT_TRUE(read_file(rows) == earlier_rows) << "the earlier run's files were changed";
            EXPECT_EQ(read_file(dir / "runs/a/1_run.toml"), record);
        }
    }
}

}  // namespace
