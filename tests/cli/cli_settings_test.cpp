// Settings files on the command line and the run record as one.

#include <gtest/gtest.h>

#include "support/cli_process.h"

namespace {

using namespace cli_test;

TEST(CliSettings, FileFlagsAndRefusals)
{
    TempDir dir;
    ASSERT_EQ(run_cli({"--M1", "5", "--gr", "--radius1", "2", "--write-settings", "a.toml"}, dir.path()).code,
              0);
    const std::string a = read_file(dir / "a.toml");
    EXPECT_NE(a.find("\nM1 = 5\n"), std::string::npos);
    EXPECT_NE(a.find("\ngr = true\n"), std::string::npos);
    EXPECT_NE(a.find("\nradius1 = 2\n"), std::string::npos);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"a.toml"});  // nothing run

    // A flag overrides the file; the rest comes from the file.
    ASSERT_EQ(run_cli({"--settings", "a.toml", "--M2", "3", "--write-settings", "b.toml"}, dir.path()).code,
              0);
    const std::string b = read_file(dir / "b.toml");
    EXPECT_NE(b.find("\nM1 = 5\n"), std::string::npos);
    EXPECT_NE(b.find("\nM2 = 3\n"), std::string::npos);
    EXPECT_NE(b.find("\ngr = true\n"), std::string::npos);

    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"Mass = 3\n", "bad.toml: Mass: unknown key"},
        {"M1 = \"2,5\"\n", "bad.toml: M1: '2,5' is not a valid floating point value"},
        {"ecc1 = 1\n", "bad.toml: ecc1: Inner eccentricity (ecc1) must be at least 0 and below 1, not '1'"},
    };
    for (const auto& c : bad) {
        TempDir run;
        write_file(run / "bad.toml", c.text);
        const Outcome o = run_cli({"--settings", "bad.toml", "--Tmax", "0.01"}, run.path());
        EXPECT_EQ(o.code, 2);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(list_dir(run.path()), std::vector<std::string>{"bad.toml"});
    }
    // The same value given as a flag is named by the flag.
    const Outcome flag = run_cli({"--settings", "a.toml", "--ecc1", "1", "--Tmax", "0.01"}, dir.path());
    EXPECT_NE(flag.err.find("--ecc1: Inner eccentricity"), std::string::npos) << flag.err;
}

// An example triple, then a settings file, then flags; a name that is no example's is
// refused, as is an example with --resume.
TEST(CliSettings, ExamplesStartARunLikeASettingsFile)
{
    TempDir dir;
    write_file(dir / "m.toml", "M3 = 2\n");
    ASSERT_EQ(run_cli({"--example", "relativistic", "--settings", "m.toml", "--ax2", "3", "--write-settings",
                       "e.toml"},
                      dir.path())
                  .code,
              0);
    const std::string e = read_file(dir / "e.toml");
    for (const char* line : {"\nM1 = 10\n", "\nax1 = 0.01\n", "\ngr = true\n", "\nM3 = 2\n", "\nax2 = 3\n",
                             "\nchart = \"None\"\n", "\noutput = true\n"})
        EXPECT_NE(e.find(line), std::string::npos) << line << e;

    Outcome o = run_cli({"--example", "binary", "--Tmax", "0.01"}, dir.path());
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("binary"), std::string::npos) << o.err;
    o = run_cli({"--resume", "1", "--example", "kozai"}, dir.path());
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("--example cannot be given"), std::string::npos) << o.err;
}

// A triple typed with a dozen significant digits, repeated from its run record: the
// rows are byte for byte the same, under a new stamp.
TEST(CliSettings, RunRecordRepeatsTheRun)
{
    TempDir dir;
    const Outcome first =
        run_cli({"--ax1", "13.123456789", "--ecc1", "0.9123456789012", "--inc2", "84.99999999971", "--gr",
                 "--Tmax", "5", "--Ist", "3", "--stamp", "5", "-q"},
                dir.path());
    ASSERT_EQ(first.code, 0) << first.err;
    const std::string record = read_file(dir / "5_run.toml");
    EXPECT_NE(record.find("\n[result]\nreason = \"completed\"\n"), std::string::npos) << record;
    EXPECT_NE(record.find("front_end = \"orbivex-cli\""), std::string::npos);
    const Outcome again = run_cli({"--settings", "5_run.toml", "--stamp", "5", "-q"}, dir.path());
    ASSERT_EQ(again.code, 0) << again.err;
    for (const char* f : {"_coor.txt", "_taei.txt", "_errorout.txt", "_inputdata.txt"})
        EXPECT_TRUE(read_file(dir / (std::string("5") + f)) == read_file(dir / (std::string("6") + f))) << f;
}

}  // namespace
