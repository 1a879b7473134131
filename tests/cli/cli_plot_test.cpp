// plot renders only the scripts a run wrote (a script can run commands through
// gnuplot), never waits on a pause, and says when gnuplot is missing.

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/cli_process.h"

namespace {

using namespace cli_test;

void without_gnuplot()
{
    ::setenv("PATH", "/nonexistent", 1);
}

TEST(CliPlot, OnlyTheRunsOwnScriptsAreRenderedAndNoneWaits)
{
    TempDir cwd;
    ASSERT_EQ(run_cli({"--Tmax", "1", "--stamp", "1", "--dir", "run", "-q"}, cwd.path()).code, 0);
    ASSERT_EQ(
        run_cli({"--Tmax", "1", "--stamp", "2", "--dir", "run", "--no-run-record", "-q"}, cwd.path()).code,
        0);
    const fs::path ecce = cwd / "run/1_gnuplotdata_ecce.plt";
    const std::string script = read_file(ecce);

    // Edited by someone else: refused, named, nothing drawn; trusted, drawn.
    write_file(ecce, "# edited\n" + script);
    Outcome o = run_cli({"plot", "1", "--dir", "run", "-q"}, cwd.path());
    EXPECT_EQ(o.code, 2) << o.err;
    EXPECT_NE(o.err.find("1_gnuplotdata_ecce.plt' is not the script the run wrote (its digest differs)"),
              std::string::npos)
        << o.err;
    EXPECT_FALSE(fs::exists(cwd / "run/1_gnuplotdata_ecce.png"));
    // A pause anywhere, even after another command on its line, is left out.
    const auto plot = script.find("plot ");
    ASSERT_NE(plot, std::string::npos);
    write_file(ecce, script.substr(0, plot) + "pause 1000\nset grid; pause -1\n" + script.substr(plot));
    Child trusted({"plot", "1", "--dir", "run", "-q", "--trust-scripts"}, cwd.path());
    o = trusted.wait(std::chrono::seconds(60));
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_GT(fs::file_size(cwd / "run/1_gnuplotdata_ecce.png"), 1000u);

    // A run without a record has no digests to check against.
    o = run_cli({"plot", "2", "--dir", "run", "-q"}, cwd.path());
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("no run record holds its digest"), std::string::npos) << o.err;
    EXPECT_EQ(run_cli({"plot", "2", "--dir", "run", "-q", "--trust-scripts"}, cwd.path()).code, 0);

    // gnuplot missing is a failure of the tool (1), not of the triple (3).
    write_file(ecce, script);
    o = run_cli({"plot", "1", "--dir", "run", "-q"}, cwd.path(), without_gnuplot);
    EXPECT_EQ(o.code, 1) << o.err;
    EXPECT_NE(o.err.find("gnuplot is not installed"), std::string::npos) << o.err;
}

}  // namespace
