// Input that would run away or destroy a file is refused before anything happens, and
// a run keeps within its bounds: output points always move its time on, and a time
// limit ends it however sparse its output.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "support/cli_process.h"

namespace {

using namespace cli_test;

TEST(CliRefusals, RefusedWithTheirReasonAndNothingReplaced)
{
    TempDir cwd;
    // A run to resume, with every pass an output point.
    ASSERT_EQ(run_cli({"--Tmax-years", "1", "--every-years", "1e-10", "--stamp", "7", "--checkpoint-every",
                       "0", "-q"},
                      cwd.path())
                  .code,
              0);
    write_file(cwd / "tiny.toml", "Tmax_years = 1000\noutput_every_years = 1e-16\n");
    write_file(cwd / "rows.txt", "0.1 0.2 0.3\n");
    write_file(cwd / "empty.txt", "");
    fs::create_directory(cwd / "folder");
    ASSERT_EQ(::mkfifo((cwd / "pipe").c_str(), 0644), 0);
    fs::create_symlink("rows.txt", cwd / "link.toml");
    const std::string record = read_file(cwd / "7_run.toml");

    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        // Output spacings finer than the time can tell apart near the run's end
        // (DBL_EPSILON times its length, rounded up to two digits).
        {{"--Tmax-years", "1000", "--every-years", "1e-16"},
         "orbivex-cli: --output-every-years: Output every ... years (output_every_years) = 1e-16 is below "
         "2.3e-13 years, the smallest spacing a run of 1000 years can resolve\n"},
        // 3 inner periods of the default triple, sqrt(13^3 / 20) years each.
        {{"--every-years", "1e-15"},
         "orbivex-cli: --output-every-years: Output every ... years (output_every_years) = 1e-15 is below "
         "7e-15 years, the smallest spacing a run of 31.4 years can resolve\n"},
        {{"--settings", "tiny.toml"},
         "orbivex-cli: tiny.toml: output_every_years: Output every ... years (output_every_years) = 1e-16 is "
         "below 2.3e-13 years, the smallest spacing a run of 1000 years can resolve\n"},
        // A run made longer on resuming: its spacing no longer resolves.
        {{"--resume", "7", "--Tmax-years", "1e6"},
         "orbivex-cli: --output-every-years: Output every ... years (output_every_years) = 1e-10 is below "
         "2.3e-10 years, the smallest spacing a run of 1e+06 years can resolve\n"},
        // --write-settings replaces only a settings file unless told otherwise ...
        {{"--write-settings", "rows.txt"},
         "orbivex-cli: --write-settings: 'rows.txt' exists and is not a settings file (--overwrite replaces "
         "it)\n"},
        {{"--write-settings", "empty.txt"},
         "orbivex-cli: --write-settings: 'empty.txt' exists and is not a settings file (--overwrite replaces "
         "it)\n"},
        {{"--write-settings", "7_run.toml"},
         "orbivex-cli: --write-settings: '7_run.toml' is a run record, not a settings file (--overwrite "
         "replaces it)\n"},
        // ... and never what is not a regular file, --overwrite or not.
        {{"--write-settings", "pipe", "--overwrite"},
         "orbivex-cli: --write-settings: 'pipe' is not a regular file\n"},
        {{"--write-settings", "/dev/null", "--overwrite"},
         "orbivex-cli: --write-settings: '/dev/null' is not a regular file\n"},
        {{"--write-settings", "folder", "--overwrite"},
         "orbivex-cli: --write-settings: 'folder' is not a regular file (it is a folder)\n"},
        {{"--write-settings", "link.toml", "--overwrite"},
         "orbivex-cli: --write-settings: 'link.toml' is a symbolic link, not a settings file\n"},
        {{"--overwrite"},
         "orbivex-cli: --overwrite requires --write-settings\nRun 'orbivex-cli --help' for the flags.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1 % c.args.size()]);
        std::vector<std::string> args = c.args;
        // (A resumed run keeps its files; a refusal that failed would run without any.)
        if (args[0] != "--resume") args.push_back("--no-output");
        const Outcome o = run_cli(args, cwd.path());
        ASSERT_TRUE(o.exited);
        EXPECT_EQ(o.code, 2);
        EXPECT_EQ(o.err, c.message);
        EXPECT_EQ(o.out, "");
    }
    EXPECT_EQ(read_file(cwd / "rows.txt"), "0.1 0.2 0.3\n");
    EXPECT_EQ(read_file(cwd / "empty.txt"), "");
    EXPECT_EQ(read_file(cwd / "7_run.toml"), record);
    EXPECT_TRUE(fs::is_fifo(cwd / "pipe"));
    EXPECT_TRUE(fs::is_symlink(cwd / "link.toml"));

    // A settings file is replaced as before; another file when asked.
    ASSERT_EQ(run_cli({"--write-settings", "a.toml", "--M1", "5"}, cwd.path()).code, 0);
    ASSERT_EQ(run_cli({"--write-settings", "a.toml", "--M1", "6"}, cwd.path()).code, 0);
    EXPECT_NE(read_file(cwd / "a.toml").find("\nM1 = 6\n"), std::string::npos);
    ASSERT_EQ(run_cli({"--write-settings", "rows.txt", "--overwrite"}, cwd.path()).code, 0);
    EXPECT_EQ(read_file(cwd / "rows.txt").rfind("# Orbivex settings:", 0), 0u);
}

// The finest spacing allowed, near the end of the run only a few ulps of its time:
// each output point still follows a pass that moves the time on (a mark the time
// already reached once gave the same output point for ever).
TEST(CliBounds, FinestOutputSpacingRunsToItsEnd)
{
    TempDir cwd;
    const Outcome o =
        run_cli({"--Tmax-years", "1000", "--every-years", "2.3e-13", "--no-output", "--json"}, cwd.path());
    ASSERT_TRUE(o.exited) << "killed by the safety limit: the run did not end";
    EXPECT_EQ(json_text_of(o.out, "reason"), "completed") << o.out;
    // One point per pass: about 1000 steps per inner period of 10.48 years (the time
    // transformation makes the steps uneven), not the same point over and over.
    const double passes = 1000 * 1000 / 10.48;
    EXPECT_LE(json_integer(o.out, "output_points"), 2 * passes) << o.out;
    EXPECT_GE(json_integer(o.out, "output_points"), passes / 2) << o.out;
}

// The time limit ends a run between sparse output points (the clock is read every 1024
// passes), at the pass it was found passed, as the run's last output point.
TEST(CliBounds, TimeLimitEndsRunsWithSparseOutput)
{
    const std::vector<std::string> sparse[] = {
        {"--Tmax", "1e9", "--Ist", "2147483647"},
        {"--Tmax-years", "1e10", "--every-years", "1e9"},
        {"--Tmax", "1e9", "--Ist", "2147483647", "--method", "sbab4c"},
    };
    for (const auto& given : sparse) {
        SCOPED_TRACE(given[2]);
        TempDir cwd;
        std::vector<std::string> args = given;
        args.insert(args.end(), {"--max-seconds", "0.3", "--no-output", "--json"});
        const auto start = std::chrono::steady_clock::now();
        const Outcome o = run_cli(args, cwd.path());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(json_text_of(o.out, "reason"), "time limit") << o.out;
        EXPECT_EQ(json_integer(o.out, "output_points"), 1) << o.out;
        // Without the check between points these runs last hours.
        EXPECT_LT(seconds, 20.0);
    }
}

}  // namespace
