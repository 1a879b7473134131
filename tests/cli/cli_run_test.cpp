// A command-line run and the same run made in-process leave the same files.

#include <gtest/gtest.h>

#include "output/run_files.h"
#include "run/run_driver.h"
#include "run/settings_reader.h"
#include "support/cli_process.h"

namespace {

using namespace cli_test;

// Every setting away from its default, each with a value of its own, so a flag tied to
// the wrong field shows up in the input echo and in the rows.
const std::vector<std::string> kFlags = {
    "--NS",    "400", "--Ist",   "3",   "--Tmax", "4",   "--a1",   "2",    "--a2",   "9",  "--M1",   "10",
    "--M2",    "6.5", "--M3",    "2",   "--ax1",  "11",  "--ecc1", "0.8",  "--inc1", "30", "--Ome1", "160",
    "--peri1", "-5",  "--anom1", "-20", "--ax2",  "150", "--ecc2", "0.25", "--inc2", "70", "--Ome2", "12",
    "--peri2", "7",   "--anom2", "33",  "--gr"};

// The same texts by entry field, Edit1..Edit20, written out here rather than taken from
// the settings table so that a flag or field tied to the wrong setting shows up.
orbivex::SettingsInput same_input_by_field()
{
    const char* texts[] = {
        "400", "3",   "4",   "2",   "9",            // NS, Ist, Tmax, a1, a2
        "10",  "6.5", "2",                          // M1, M2, M3
        "11",  "0.8", "30",  "150", "0.25", "70",   // ax1, ecc1, inc1, ax2, ecc2, inc2
        "160", "-5",  "-20", "12",  "7",    "33"};  // Ome1, peri1, anom1, Ome2, peri2, anom2
    orbivex::SettingsInput in;
    for (int k = 0; k < 20; ++k) in.text(*orbivex::setting_by_edit(k + 1)) = texts[k];
    in.set_flag("gr", true);
    in.write_output = true;
    in.chart_mode = orbivex::ChartMode::None;
    return in;
}

const std::vector<std::string>& kSuffixes = kNineSuffixes;

TEST(CliRun, FilesEqualThoseOfTheSameRunInProcess)
{
    TempDir cwd, cli_dir, own_dir;
    std::vector<std::string> args = kFlags;
    args.insert(args.end(), {"--dir", cli_dir.path(), "--stamp", "42", "--json"});
    const Outcome o = run_cli(args, cwd.path());
    ASSERT_TRUE(o.exited) << o.err;
    ASSERT_EQ(o.code, 0) << o.err;

    // Typed Tmax 4 is echoed as 4 / 2 pi = 0.636619..., six digits: 0.63662.
    const std::string rule(72, '-');
    EXPECT_EQ(read_file(cli_dir / "42_inputdata.txt"),
              "General relativity case\n" + rule +
                  "\n"
                  "NS = 400;  Ist = 3;  Tmax = 0.63662;  a1 = 2;  a2 = 9;\n"
                  "M1 = 10;  M2 = 6.5;  M3 = 2;\n"
                  "ax1 = 11;  ecc1 = 0.8;  inc1 = 30;  M1 = -20;  Ome1 = 160;  peri1 = -5;\n"
                  "ax2 = 150;  ecc2 = 0.25;  inc2 = 70;  M2 = 33;  Ome2 = 12;  peri2 = 7;\n" +
                  rule + "\n");

    orbivex::RunSettings settings;
    orbivex::read_settings(same_input_by_field(), settings);
    settings.stamp = 42;
    orbivex::RunDriver driver;
    orbivex::RunFiles files(own_dir.path());
    const orbivex::RunResult r = driver.run(settings, files);
    ASSERT_EQ(r.end, orbivex::EndReason::Completed) << r.error;

    std::vector<std::string> expected_names;
    for (const auto& s : kSuffixes) expected_names.push_back("42" + s);
    expected_names.push_back("42_run.toml");  // the run record, which names its front end
    std::sort(expected_names.begin(), expected_names.end());
    ASSERT_EQ(list_dir(cli_dir.path()), expected_names);
    for (const auto& s : kSuffixes) {
        const std::string cli_text = read_file(cli_dir / ("42" + s));
        EXPECT_FALSE(cli_text.empty()) << s;
        EXPECT_TRUE(cli_text == read_file(own_dir / ("42" + s))) << "42" << s << " differs";
    }

    // The summary counts the rows that were written, and lists the files.
    const auto rows = lines_of(read_file(cli_dir / "42_taei.txt"));
    EXPECT_EQ(json_integer(o.out, "output_points"), static_cast<long long>(rows.size()));
    EXPECT_EQ(json_integer(o.out, "output_points"), r.output_points);
    EXPECT_EQ(json_integer(o.out, "stamp"), 42);
    EXPECT_NE(o.out.find("\"end\":\"completed\""), std::string::npos) << o.out;
    for (const auto& s : kSuffixes)
        EXPECT_NE(o.out.find("\"" + (cli_dir / ("42" + s)) + "\""), std::string::npos) << s;
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << "one JSON object on one line";
}

TEST(CliRun, WritesIntoTheCurrentFolderByDefaultAndNothingWithNoOutput)
{
    TempDir cwd;
    const Outcome quiet = run_cli({"--Tmax", "0.5", "--stamp", "3", "--quiet"}, cwd.path());
    ASSERT_TRUE(quiet.exited);
    EXPECT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(list_dir(cwd.path()).size(), kSuffixes.size() + 1);
    EXPECT_TRUE(std::filesystem::exists(cwd / "3_taei.txt"));

    TempDir empty;
    const Outcome none = run_cli({"--Tmax", "0.5", "--no-output"}, empty.path());
    ASSERT_TRUE(none.exited);
    EXPECT_EQ(none.code, 0) << none.err;
    EXPECT_TRUE(list_dir(empty.path()).empty());
    EXPECT_NE(none.out.find("Run completed"), std::string::npos) << none.out;
}

TEST(CliRun, HelpNamesEveryFlagWithItsDefault)
{
    // The main window's default texts.
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"NS", "1000"},  {"Ist", "1"},     {"Tmax", "3"},   {"a1", "1"},    {"a2", "15"},
        {"M1", "12"},    {"M2", "8"},      {"M3", "3"},     {"ax1", "13"},  {"ecc1", "0.94"},
        {"inc1", "38"},  {"ax2", "100"},   {"ecc2", "0.3"}, {"inc2", "85"}, {"Ome1", "175"},
        {"peri1", "-1"}, {"anom1", "-30"}, {"Ome2", "0"},   {"peri2", "0"}, {"anom2", "0"}};
    TempDir cwd;
    const Outcome o = run_cli({"--help"}, cwd.path());
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.code, 0);
    const auto lines = lines_of(o.out);
    const auto line_of = [&](const std::string& flag) {
        for (const auto& l : lines) {
            const auto p = l.find("--" + flag + " ");
            if (p != std::string::npos && p > 0 && (l[p - 1] == ' ' || l[p - 1] == ',')) return l;
        }
        return std::string();
    };
    for (const auto& [flag, def] : settings) {
        const std::string l = line_of(flag);
        EXPECT_NE(l.find("[default: " + def + "]"), std::string::npos) << "--" << flag << ": " << l;
    }
    for (const char* flag : {"gr", "dir", "no-output", "stamp"})
        EXPECT_NE(line_of(flag).find("[default: "), std::string::npos) << "--" << flag;
    for (const char* flag : {"quiet", "json", "version"}) EXPECT_FALSE(line_of(flag).empty()) << "--" << flag;
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
}

}  // namespace
