// Settings that are refused, command lines that are wrong and folders that cannot take
// the files: the exit status, the message, and no file left behind.

#include <gtest/gtest.h>

#include "cli_process.h"
#include "run/settings_reader.h"

namespace {

using namespace cli_test;

struct Refused {
    std::string flag;
    std::size_t edit;  // Edit1 is 0
    std::string text;
};

// What the main window would show for the same text in the same field.
std::string window_message(const Refused& r)
{
    orbivex::SettingsInput in = orbivex::default_settings_input();
    in.edit[r.edit] = r.text;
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
    const std::vector<Refused> cases = {{"--M1", 5, "2,5"},
                                        {"--Tmax", 2, "abc"},
                                        {"--peri2", 18, "1e"},
                                        {"--NS", 0, ""},
                                        {"--anom1", 16, "- 30"}};
    for (const auto& c : cases) {
        TempDir cwd;
        const Outcome o = run_cli({c.flag, c.text}, cwd.path());
        ASSERT_TRUE(o.exited) << c.flag;
        EXPECT_EQ(o.code, 2) << c.flag;
        EXPECT_NE(o.err.find("'" + c.text + "' is not a valid floating point value"), std::string::npos)
            << c.flag << ": " << o.err;
        EXPECT_NE(o.err.find(c.flag + ":"), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_TRUE(list_names(cwd.path()).empty()) << c.flag << " left files behind";
    }
}

TEST(CliFailures, EachRefusedRangeGivesTheWindowsMessage)
{
    const std::vector<Refused> cases = {{"--NS", 0, "0"},      {"--NS", 0, "3e9"}, {"--Ist", 1, "-3"},
                                        {"--Ist", 1, "0.5"},   {"--a1", 3, "0"},   {"--a2", 4, "-1"},
                                        {"--M1", 5, "0"},      {"--M2", 6, "-8"},  {"--M3", 7, "0"},
                                        {"--ax1", 8, "-13"},   {"--ax2", 11, "0"}, {"--ecc1", 9, "1"},
                                        {"--ecc2", 12, "-0.1"}};
    for (const auto& c : cases) {
        const std::string expected = window_message(c);
        ASSERT_NE(expected, "(accepted)") << c.flag << " " << c.text;
        TempDir cwd;
        const Outcome o = run_cli({c.flag, c.text}, cwd.path());
        ASSERT_TRUE(o.exited) << c.flag;
        EXPECT_EQ(o.code, 2) << c.flag << " " << c.text;
        EXPECT_NE(o.err.find(expected), std::string::npos) << c.flag << ": " << o.err;
        EXPECT_NE(o.err.find("'" + c.text + "'"), std::string::npos) << o.err;
        EXPECT_TRUE(list_names(cwd.path()).empty()) << c.flag << " left files behind";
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
        EXPECT_TRUE(list_names(cwd.path()).empty());
    }
}

TEST(CliFailures, FolderThatCannotTakeTheFilesGivesStatus1AndIsNamed)
{
    TempDir tmp;
    write_file(tmp / "afile", "x");
    // Tests may run as root, who may write anywhere a folder exists; these fail anyway.
    const std::vector<std::string> folders = {
        (tmp / "afile" / "sub").string(),  // below a regular file
        (tmp / "afile").string(),          // a regular file
        (tmp / "missing").string(),        // no such folder
        "/proc",                           // no files can be created there
    };
    for (const auto& folder : folders) {
        TempDir cwd;
        const Outcome o = run_cli({"--dir", folder, "--Tmax", "0.1", "--json"}, cwd.path());
        ASSERT_TRUE(o.exited) << folder;
        EXPECT_EQ(o.code, 1) << folder << ": " << o.err;
        EXPECT_NE(o.err.find("'" + folder), std::string::npos) << o.err;
        EXPECT_NE(o.out.find("\"end\":\"failed\""), std::string::npos) << o.out;
        EXPECT_EQ(json_integer(o.out, "output_points"), 0) << o.out;
        EXPECT_TRUE(list_names(cwd.path()).empty());
    }
    EXPECT_EQ(list_names(tmp.path()), std::vector<std::string>{"afile"});
}

}  // namespace
