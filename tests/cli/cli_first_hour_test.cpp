// What a newcomer copies from the README works as written, and a run's plots can be
// made without a display.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/cli_process.h"

namespace {

using namespace cli_test;

// Splits a shell command line of plain words and single-quoted words.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::string w;
    bool quoted = false, any = false;
    for (const char c : line) {
        if (c == '\'') {
            quoted = !quoted, any = true;
        } else if (c == ' ' && !quoted) {
            if (any) out.push_back(w);
            w.clear(), any = false;
        } else {
            w += c, any = true;
        }
    }
    if (any) out.push_back(w);
    return out;
}

// Every orbivex-cli command of the README's code blocks, run in order in one fresh
// folder as a newcomer would after building (the `ls` line checks the images).
TEST(FirstHour, ReadmeCommandsWorkAsWritten)
{
    std::ifstream readme(std::string(ORBIVEX_SOURCE_DIR) + "/README.md");
    std::string line;
    TempDir cwd;
    int ran = 0;
    while (std::getline(readme, line)) {
        const std::string prefix = "    build/src/cli/orbivex-cli ";
        if (line.rfind(prefix, 0) == 0) {
            auto args = words(line.substr(prefix.size()));
            const Outcome o = run_cli(args, cwd.path());
            EXPECT_TRUE(o.exited && o.code == 0) << line << "\n" << o.err;
            ++ran;
        } else if (line.rfind("    ls ", 0) == 0) {
            for (const auto& f : words(line.substr(7))) EXPECT_GT(fs::file_size(cwd / f), 1000u) << f;
        }
    }
    EXPECT_GE(ran, 4);
}

TEST(FirstHour, PlotMakesFiveImagesAndLeavesTheScripts)
{
    TempDir cwd;
    ASSERT_EQ(run_cli({"--Tmax", "2", "--stamp", "4", "--dir", "run", "-q"}, cwd.path()).code, 0);
    const std::vector<std::string> names = {"axes", "ecce", "incl", "orbits", "RadialV1&V3"};
    std::vector<std::string> scripts;
    for (const auto& n : names) scripts.push_back(read_file(cwd / ("run/4_gnuplotdata_" + n + ".plt")));
    for (const char* format : {"png", "svg"}) {
        const Outcome o = run_cli({"plot", "4", "--dir", "run", "--format", format, "-q"}, cwd.path());
        ASSERT_EQ(o.code, 0) << o.err;
        for (const auto& n : names) {
            const std::string image = read_file(cwd / ("run/4_gnuplotdata_" + n + "." + format));
            EXPECT_GT(image.size(), 1000u) << n;
            EXPECT_EQ(image.substr(0, 4), std::string(format) == "png" ? "\x89PNG" : "<?xm") << n;
        }
    }
    for (std::size_t k = 0; k < names.size(); ++k)
        EXPECT_TRUE(read_file(cwd / ("run/4_gnuplotdata_" + names[k] + ".plt")) == scripts[k]) << names[k];
    EXPECT_EQ(run_cli({"plot", "5", "--dir", "run"}, cwd.path()).code, 1);
}

}  // namespace
