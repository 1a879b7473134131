// Every way a run ends, as the command line reports it: the exit status, "end" and
// "reason" in the JSON summary, and the first line of the text summary.

#include <gtest/gtest.h>

#include "support/cli_process.h"

namespace {

using namespace cli_test;

TEST(CliEndReasons, EachEndReachesTheStatusTheJsonAndTheSummary)
{
    const std::vector<std::string> compact = {"--M1",   "1",   "--M2",   "1",   "--M3",   "1",
                                              "--ax1",  "1",   "--ecc1", "0.1", "--ax2",  "2.5",
                                              "--ecc2", "0.3", "--inc1", "0",   "--inc2", "30"};
    const std::vector<std::string> binary99 = {"--M1",  "1",     "--M2",   "1",    "--M3",    "1e-6",
                                               "--ax1", "1",     "--ecc1", "0.99", "--anom1", "190",
                                               "--ax2", "10000", "--ecc2", "0"};
    const std::vector<std::string> kozai = {"--M1",   "1",    "--M2",   "1",    "--M3",  "1", "--ax1",  "1",
                                            "--ecc1", "0.01", "--inc1", "89.9", "--ax2", "8", "--ecc2", "0.1",
                                            "--inc2", "0",    "--NS",   "200",  "--Ist", "50"};
    const auto with = [](std::vector<std::string> base, std::initializer_list<std::string> more) {
        base.insert(base.end(), more);
        return base;
    };
    const struct {
        std::vector<std::string> args;
        int status;
        const char* end;
        const char* reason;
        const char* first_line;  // of the text summary
    } cases[] = {
        {{"--Tmax", "0.1"}, 0, "completed", "completed", "Run completed:"},
        {with(compact, {"--Tmax", "2000", "--Ist", "1000"}), 3, "failed", "inner orbit unbound",
         "Run failed (inner orbit unbound):"},
        {{"--M1",  "1",  "--M2",   "1",    "--M3",   "0.1", "--ax1",  "1",    "--ecc1", "0.3",
          "--ax2", "50", "--ecc2", "0.99", "--inc2", "40",  "--Tmax", "3000", "--Ist",  "100"},
         3,
         "failed",
         "outer orbit unbound",
         "Run failed (outer orbit unbound):"},
        {{"--M1", "1e-300", "--Tmax", "1"},
         3,
         "failed",
         "numbers not finite",
         "Run failed (numbers not finite):"},
        {with(binary99, {"--NS", "30", "--radius1", "1.2", "--radius2", "1.2"}), 0, "condition",
         "collision M1-M2", "Run ended (collision M1-M2):"},
        {with(kozai, {"--Tmax", "1e5", "--stop-ecc-in", "0.9"}), 0, "condition", "inner eccentricity limit",
         "Run ended (inner eccentricity limit):"},
        {{"--Tmax", "1e9", "--Ist", "100000", "--max-seconds", "0.05"},
         0,
         "condition",
         "time limit",
         "Run ended (time limit):"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        TempDir cwd;
        auto args = c.args;
        args.push_back("--no-output");
        Outcome text = run_cli(args, cwd.path());
        args.push_back("--json");
        Outcome json = run_cli(args, cwd.path());
        ASSERT_TRUE(json.exited && text.exited);
        EXPECT_EQ(json.code, c.status) << json.err;
        EXPECT_EQ(text.code, c.status);
        EXPECT_EQ(json_text_of(json.out, "end"), c.end) << json.out;
        EXPECT_EQ(json_text_of(json.out, "reason"), c.reason) << json.out;
        EXPECT_EQ(text.out.rfind(c.first_line, 0), 0u) << text.out;
    }
}

// Unstable triples run, with a warning on stderr and in the JSON.
TEST(CliEndReasons, UnstableTripleIsWarnedAboutAndRuns)
{
    TempDir cwd;
    const Outcome o = run_cli({"--ax2", "5", "--Tmax", "0.01", "--no-output", "--json"}, cwd.path());
    EXPECT_NE(o.err.find("warning: the outer pericentre lies inside the inner apocentre"), std::string::npos)
        << o.err;
    EXPECT_NE(o.out.find("\"stable\":false,\"stability_ratio\":0.0958"), std::string::npos) << o.out;
    const Outcome fine = run_cli({"--Tmax", "0.01", "--no-output", "--json"}, cwd.path());
    EXPECT_EQ(fine.err, "");
    EXPECT_NE(fine.out.find("\"stable\":true,\"stability_ratio\":1.917"), std::string::npos) << fine.out;
}

}  // namespace
