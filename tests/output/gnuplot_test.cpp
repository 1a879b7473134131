// The scripts of a real run, loaded by gnuplot itself on the run's data files.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "output/plot_scripts.h"
#include "output/run_files.h"
#include "run/run_driver.h"
#include "support/files.h"
#include "support/recording_observer.h"

namespace orbivex {
namespace {

constexpr const char* kGnuplot = "/usr/bin/gnuplot";

struct Outcome {
    int status = -1;
    std::string errors;  // everything gnuplot wrote to its error stream
};

// Runs gnuplot on `script` inside `folder`, its plots to the text terminal, which goes
// to /dev/null; the error stream is returned.
Outcome run_gnuplot(const std::string& folder, const std::string& script)
{
    const std::string command = "cd '" + folder + "' && " + kGnuplot + " '" + script + "' 2>&1 >/dev/null";
    Outcome out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.errors.append(buf, n);
    const int status = ::pclose(p);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST(Gnuplot, LoadsEveryScriptOfARun)
{
    ASSERT_EQ(::access(kGnuplot, X_OK), 0) << "gnuplot (gnuplot-nox) is needed by this test";
    for (const bool gr : {false, true}) {
        SCOPED_TRACE(gr ? "General Relativity" : "Newtonian");
        test_support::TempDir dir;
        RunFiles files(dir.path());
        RunDriver driver;
        const RunResult r = driver.run(test_support::settings_with({{"Tmax", "0.5"}}, true, gr), files);
        ASSERT_EQ(r.end, EndReason::Completed) << r.error;

        const auto scripts = make_plot_scripts(files.stamp(), 12.0, 8.0, 3.0, gr ? 10000.0 : 0.0);
        for (const auto& s : scripts) {
            SCOPED_TRACE(s.suffix);
            std::string text = test_support::read_file(dir / (std::to_string(files.stamp()) + s.suffix));
            ASSERT_FALSE(text.empty());
            // The harness, not the generator, drops the final wait for a key and draws on
            // the text terminal.
            const std::size_t last = text.rfind("pause 1000");
            ASSERT_NE(last, std::string::npos);
            ASSERT_EQ(text.find('\n', last), text.size() - 1);
            text = "set terminal dumb\n" + text.substr(0, text.rfind('\n', last) + 1);
            test_support::write_file(dir / "check.gp", text);

            const Outcome o = run_gnuplot(dir.path(), "check.gp");
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.errors, "");
        }
    }
}

// The check above must be able to fail: a script naming a column the file lacks, or
// with a broken command, makes gnuplot complain.
TEST(Gnuplot, HarnessSeesGnuplotErrors)
{
    ASSERT_EQ(::access(kGnuplot, X_OK), 0);
    test_support::TempDir dir;
    test_support::write_file(dir / "data.txt", "1 2\n2 3\n");
    test_support::write_file(dir / "bad1.gp", "set terminal dumb\nplot 'missing.txt' using 1:2\n");
    test_support::write_file(dir / "bad2.gp", "set terminal dumb\nset titel \"x\"\n");
    for (const char* bad : {"bad1.gp", "bad2.gp"}) EXPECT_NE(run_gnuplot(dir.path(), bad).errors, "") << bad;
    test_support::write_file(dir / "good.gp", "set terminal dumb\nplot 'data.txt' using 1:2 with lines\n");
    EXPECT_EQ(run_gnuplot(dir.path(), "good.gp").errors, "");
}

}  // namespace
}  // namespace orbivex
