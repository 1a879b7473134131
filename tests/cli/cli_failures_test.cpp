// Settings that are refused, command lines that are wrong and folders that cannot take
// the files: the exit status, the message, and no file left behind.

#include <gtest/gtest.h>

#include "run/settings_reader.h"
#include "support/cli_process.h"

namespace {

using namespace cli_test;

struct Refused {
    std::string flag;
    std::string text;
};

// What the main window would show for the same text in the same field.
std::string window_message(const Refused& r)
{
    orbivex::SettingsInput in = orbivex::default_settings_input();
    in.text(*orbivex::setting_by_name(r.flag.substr(2))) = r.text;
    orbivex::RunSettings rs;
    try {
        orbivex::read_settings(in, rs);
    } catch (const orbivex::SettingsError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(CliFailures, TextThatIsNotANumberIsRefusedWithItsFlag)
{
    const std::vector<Refused> cases = {
        {"--M1", "2,5"}, {"--Tmax", "abc"}, {"--peri2", "1e"}, {"--NS", ""}, {"--anom1", "- 30"}};
    for (const auto& c : cases) {
        TempDir cwd;
        const Outcome o = run_cli({c.flag, c.text}, cwd.path());
        ASSERT_TRUE(o.exited) << c.flag;
        EXPECT_EQ(o.code, 2) << c.flag;
        EXPECT_NE(o.err.find("'" + c.text + "' is not a valid floating point value"), std::string::npos)
            << c.flag << ": " << o.err;
        EXPECT_NE(o.err.find(c.flag + ":"), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_TRUE(list_dir(cwd.path()).empty()) << c.flag << " left files behind";
    }
}

TEST(CliFailures, EachRefusedRangeGivesTheWindowsMessage)
{
    const std::vector<Refused> cases = {
        {"--NS", "0"},  {"--NS", "3e9"}, {"--Ist", "-3"},   {"--Ist", "0.5"}, {"--a1", "0"},
        {"--a2", "-1"}, {"--M1", "0"},   {"--M2", "-8"},    {"--M3", "0"},    {"--ax1", "-13"},
        {"--ax2", "0"}, {"--ecc1", "1"}, {"--ecc2", "-0.1"}};
    for (const auto& c : cases) {
        const std::string expected = window_message(c);
        ASSERT_NE(expected, "(accepted)") << c.flag << " " << c.text;
        TempDir cwd;
        const Outcome o = run_cli({c.flag, c.text}, cwd.path());
        ASSERT_TRUE(o.exited) << c.flag;
        EXPECT_EQ(o.code, 2) << c.flag << " " << c.text;
        EXPECT_NE(o.err.find(expected), std::string::npos) << c.flag << ": " << o.err;
        EXPECT_NE(o.err.find("'" + c.text + "'"), std::string::npos) << o.err;
        EXPECT_TRUE(list_dir(cwd.path()).empty()) << c.flag << " left files behind";
    }
}

TEST(CliFailures, WrongCommandLinesExitWithStatus2)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"--NS"}, {"--stamp", "x"}, {"--stamp", "-1"}, {"extra"}, {"--M1", "1", "--M1", "2"}};
    for (const auto& args : cases) {
        TempDir cwd;
        const Outcome o = run_cli(args, cwd.path());
        ASSERT_TRUE(o.exited) << args[0];
        EXPECT_EQ(o.code, 2) << args[0];
        EXPECT_FALSE(o.err.empty()) << args[0];
        EXPECT_TRUE(list_dir(cwd.path()).empty());
    }
}

TEST(CliFailures, FolderThatCannotTakeTheFilesGivesStatus1AndIsNamed)
{
    TempDir tmp;
    write_file(tmp / "afile", "x");
    // Tests may run as root, who may write anywhere a folder exists; these fail anyway.
    const std::vector<std::string> folders = {
        tmp / "afile/sub",  // below a regular file
        tmp / "afile",      // a regular file
        "/proc",            // no files can be created there
    };
    for (const auto& folder : folders) {
        TempDir cwd;
        const Outcome o = run_cli({"--dir", folder, "--Tmax", "0.1", "--json"}, cwd.path());
        ASSERT_TRUE(o.exited) << folder;
        EXPECT_EQ(o.code, 1) << folder << ": " << o.err;
        EXPECT_NE(o.err.find("'" + folder), std::string::npos) << o.err;
        EXPECT_NE(o.out.find("\"end\":\"failed\""), std::string::npos) << o.out;
        EXPECT_EQ(json_integer(o.out, "output_points"), 0) << o.out;
        EXPECT_TRUE(list_dir(cwd.path()).empty());
    }
    EXPECT_EQ(list_dir(tmp.path()), std::vector<std::string>{"afile"});
}

}  // namespace
