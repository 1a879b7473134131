// What the command line does when things go wrong around a run: numbers that stop
// being finite, a disk that fills, a summary that cannot be written, hostile text in
// the input, and a stamp typed in odd ways.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>

#include "cli/run_report.h"
#include "cli/terminal_observer.h"
#include "support/cli_process.h"

namespace {

using namespace cli_test;

// A triple whose inner binary has a mass of 1e-300: its numbers overflow in the first
// pass. The run ends there (not after the 100000 passes to its first output point,
// nor after a hundred drift iterations per pass), as a failure.
TEST(CliHardening, NonFiniteRunFailsWithStatus3)
{
    TempDir cwd;
    const Outcome o = run_cli({"--M1", "1e-300", "--Ist", "100000", "--Tmax", "0", "--no-output", "--json"},
                              cwd.path(), nullptr);
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.code, 3);
    EXPECT_EQ(json_text_of(o.out, "end"), "failed");
    EXPECT_EQ(json_text_of(o.out, "reason"), "numbers not finite");
    EXPECT_EQ(json_integer(o.out, "output_points"), 0);
    // No impossible ranges: without an output point they are null.
    EXPECT_NE(o.out.find("\"e_in_min\":null"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("numbers not finite"), std::string::npos) << o.err;

    const Outcome text = run_cli({"--M1", "1e-300", "--Tmax", "1", "--no-output"}, cwd.path(), nullptr);
    EXPECT_EQ(text.code, 3);
    EXPECT_EQ(text.out.find("eccentricity"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Run failed (numbers not finite)"), std::string::npos) << text.out;
}

// A file size limit makes the writes fail part way, at several fill levels: the three
// row files always end with the same number of whole rows, and that is the count the
// summary gives.
std::uint64_t g_limit = 0;
void limit_file_size()
{
    const rlimit r{g_limit, g_limit};
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(252);
}

TEST(CliHardening, AFullDiskLeavesTheRowFilesAtOneRowCount)
{
    for (const std::uint64_t limit : {3000u, 40000u, 65536u, 150000u, 400000u}) {
        SCOPED_TRACE(limit);
        TempDir cwd;
        g_limit = limit;
        const Outcome o =
            run_cli({"--Tmax", "5", "--stamp", "7", "--json", "--quiet"}, cwd.path(), &limit_file_size);
        ASSERT_TRUE(o.exited) << o.signal;
        EXPECT_EQ(o.code, 1) << o.err;
        EXPECT_EQ(json_text_of(o.out, "end"), "failed");
        EXPECT_NE(o.err.find("File too large"), std::string::npos) << o.err;
        const long long points = json_integer(o.out, "output_points");
        EXPECT_GT(points, 0);  // the rows that fitted stay
        for (const auto& [suffix, fields] : std::vector<std::pair<std::string, std::size_t>>{
                 {"_coor.txt", 20}, {"_taei.txt", 10}, {"_errorout.txt", 2}}) {
            bool open_end = false;
            const auto rows = lines_of(read_file(cwd / ("7" + suffix)), &open_end);
            EXPECT_FALSE(open_end) << suffix;
            EXPECT_EQ(static_cast<long long>(rows.size()), points) << suffix;
            for (const auto& row : rows) ASSERT_EQ(fields_of(row).size(), fields) << suffix;
        }
    }
}

void stdout_to_full()
{
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(252);
}

// A summary lost on a full stdout is a failure: a script would find nothing.
TEST(CliHardening, LostSummaryGivesStatus1)
{
    for (const char* form : {"--json", "--Ist=1"}) {
        TempDir cwd;
        const Outcome o = run_cli({"--Tmax", "0.1", "--no-output", form}, cwd.path(), &stdout_to_full);
        ASSERT_TRUE(o.exited) << form;
        EXPECT_EQ(o.code, 1) << form;
        EXPECT_NE(o.err.find("cannot write the summary"), std::string::npos) << o.err;
    }
}

// --stamp is a plain decimal number: leading zeros do not make it octal, blanks around
// it are allowed as in the settings, anything else is refused quoting what was typed.
TEST(CliHardening, StampIsAPlainDecimalNumber)
{
    const struct {
        const char* typed;
        const char* first_file;  // "" when refused
    } cases[] = {
        {"010", "10_coor.txt"},
        {"008", "8_coor.txt"},
        {" 42 ", "42_coor.txt"},
        {"4611686018427387903", "4611686018427387903_coor.txt"},  // the largest taken
        {"0x10", ""},
        {"-1", ""},
        {"+5", ""},
        {"1e3", ""},
        {"4611686018427387904", ""},
        {"99999999999999999999999", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.typed + "'");
        TempDir cwd;
        const Outcome o = run_cli({"--stamp", c.typed, "--Tmax", "0.01", "--quiet"}, cwd.path(), nullptr);
        ASSERT_TRUE(o.exited);
        if (c.first_file[0] != '\0') {
            EXPECT_EQ(o.code, 0) << o.err;
            EXPECT_TRUE(fs::exists(cwd / c.first_file));
        } else {
            EXPECT_EQ(o.code, 2);
            EXPECT_NE(o.err.find(std::string("not '") + c.typed + "'"), std::string::npos) << o.err;
            EXPECT_TRUE(list_dir(cwd.path()).empty());
        }
    }
}

// Bytes that are not UTF-8 and terminal control sequences in a refused value are
// escaped: the JSON stays valid UTF-8 (here plain ASCII) and a terminal receives no
// escape character.
TEST(CliHardening, HostileTextIsEscapedInMessagesAndJson)
{
    TempDir cwd;
    const Outcome o = run_cli({"--M1", "\xff\xfe", "--json"}, cwd.path(), nullptr);
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.out.find(R"('\\xff\\xfe' is not a valid floating point value)"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find(R"('\xff\xfe' is not a valid floating point value)"), std::string::npos) << o.err;
    for (const char c : o.out + o.err) ASSERT_LT(static_cast<unsigned char>(c), 0x80);

    const Outcome esc =
        run_cli({"--ecc1", "\x1b]0;owned\x07\x1b[31m", "--dir", "\x1b[2J"}, cwd.path(), nullptr);
    EXPECT_EQ(esc.code, 2);
    EXPECT_EQ(esc.err.find('\x1b'), std::string::npos) << esc.err;
    EXPECT_NE(esc.err.find(R"(\x1b]0;owned\x07\x1b[31m)"), std::string::npos) << esc.err;
}

TEST(CliHardening, PrintableKeepsUtf8AndEscapesTheRest)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain 2,5", "plain 2,5"},
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x9f",
         "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x9f"},
        {"a\nb\tc\x7f", R"(a\x0ab\x09c\x7f)"},
        {"\xc2\x9b"
         "31m",
         R"(\xc2\x9b31m)"},                           // C1 control introducer
        {"\xc0\xaf", R"(\xc0\xaf)"},                  // overlong '/'
        {"\xed\xa0\x80", R"(\xed\xa0\x80)"},          // a UTF-16 surrogate
        {"\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},  // above U+10FFFF
        {"\xe2\x82", R"(\xe2\x82)"},                  // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(orbivex::cli::printable(c.in), c.out) << c.in;
    EXPECT_EQ(orbivex::cli::json_string("say \"\xff\"\\"), R"("say \"\\xff\"\\")");
}

// The progress line's durations keep their width for any estimate.
TEST(CliHardening, DurationsNeverOverflow)
{
    const struct {
        double s;
        const char* text;
    } cases[] = {
        {12.34, "12.3 s"},
        {245.0, "4m05s"},
        {7 * 3600.0 + 180.0, "7h03m"},
        {99.4 * 3600.0, "99h24m"},
        {79 * 3600.0, "79h00m"},
        {5 * 86400.0 + 7 * 3600.0, "5d07h"},
        {999.0 * 86400.0, "999d00h"},
        {1e300, "> 999 d"},
        {std::numeric_limits<double>::infinity(), "> 999 d"},
        {-5.0, "0.0 s"},
        {std::numeric_limits<double>::quiet_NaN(), "0.0 s"},
    };
    for (const auto& c : cases) EXPECT_EQ(orbivex::cli::duration_text(c.s), c.text) << c.s;
}

}  // namespace
