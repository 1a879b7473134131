// The run's files on disk: names, input echo, rows, scripts, and every way they fail.

#include "output/run_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "output/plot_scripts.h"
#include "run/run_driver.h"
#include "run/settings_reader.h"
#include "support/comma_locale.h"
#include "support/files.h"
#include "support/recording_observer.h"
#include "support/run_files_access.h"

namespace orbivex {
namespace {

using test_support::fields_of;
using test_support::lines_of;
using test_support::list_dir;
using test_support::read_file;
using test_support::RecordingObserver;
using test_support::TempDir;
using test_support::texts_with;

constexpr std::int64_t kStamp = 1700000000;

const char* const kDefaultEcho =
    "Newtonian case\n"
    "------------------------------------------------------------------------\n"
    "NS = 1000;  Ist = 1;  Tmax = 0.477465;  a1 = 1;  a2 = 15;\n"
    "M1 = 12;  M2 = 8;  M3 = 3;\n"
    "ax1 = 13;  ecc1 = 0.94;  inc1 = 38;  M1 = -30;  Ome1 = 175;  peri1 = -1;\n"
    "ax2 = 100;  ecc2 = 0.3;  inc2 = 85;  M2 = 0;  Ome2 = 0;  peri2 = 0;\n"
    "------------------------------------------------------------------------\n";

// One run with its files in `folder`, the recording observer beside them.
struct FileRun {
    RunFiles files;
    RecordingObserver rec;
    RunResult result;

    explicit FileRun(const std::string& folder) : files(folder) {}

    RunResult& run(const SettingsInput& in, std::int64_t stamp = kStamp)
    {
        CompositeObserver all;
        all.add(files);
        all.add(rec);
        RunSettings settings;
        read_settings(in, settings);
        settings.stamp = stamp;
        RunDriver driver;
        result = driver.run(settings, all, rec);
        return result;
    }
    std::string path(const char* suffix) const
    {
        return files.folder() + "/" + std::to_string(files.stamp()) + suffix;
    }
};

std::vector<std::string> nine_names(std::int64_t stamp)
{
    const std::string s = std::to_string(stamp);
    std::vector<std::string> n = {s + "_taei.txt",
                                  s + "_coor.txt",
                                  s + "_inputdata.txt",
                                  s + "_errorout.txt",
                                  s + "_gnuplotdata_axes.plt",
                                  s + "_gnuplotdata_ecce.plt",
                                  s + "_gnuplotdata_incl.plt",
                                  s + "_gnuplotdata_orbits.plt",
                                  s + "_gnuplotdata_RadialV1&V3.plt",
                                  s + "_run.toml"};
    std::sort(n.begin(), n.end());
    return n;
}

RunSettings read(const SettingsInput& in)
{
    RunSettings rs;
    read_settings(in, rs);
    return rs;
}

TEST(InputEcho, DefaultStreamNumberForm)
{
    const std::string rule(72, '-');
    const struct {
        SettingsInput in;
        std::string expected;
    } cases[] = {
        {texts_with({}), kDefaultEcho},
        {texts_with({{"Tmax", "1"}}),
         std::string(kDefaultEcho).replace(std::string(kDefaultEcho).find("0.477465"), 8, "0.159155")},
        {texts_with({}, true, true),
         "General relativity case\n" + std::string(kDefaultEcho).substr(std::strlen("Newtonian case\n"))},
        {texts_with(
             {{"NS", "250.9"},        {"Ist", "20"},         {"Tmax", "1000"},    {"a1", "0.5"},
              {"a2", "1e-5"},         {"M1", "0.00001"},     {"M2", "1234567"},   {"M3", "123456"},
              {"ax1", "0.123456789"}, {"ecc1", "0"},         {"inc1", "-0"},      {"ax2", "1e300"},
              {"ecc2", "0.5"},        {"inc2", "179.99999"}, {"Ome1", "359.5"},   {"peri1", "-0.0001"},
              {"anom1", "-30.25"},    {"Ome2", "0.0001"},    {"peri2", "100000"}, {"anom2", "999999.5"}}),
         "Newtonian case\n" + rule +
             "\n"
             "NS = 250;  Ist = 20;  Tmax = 159.155;  a1 = 0.5;  a2 = 1e-05;\n"
             "M1 = 1e-05;  M2 = 1.23457e+06;  M3 = 123456;\n"
             "ax1 = 0.123457;  ecc1 = 0;  inc1 = -0;  M1 = -30.25;  Ome1 = 359.5;  peri1 = -0.0001;\n"
             "ax2 = 1e+300;  ecc2 = 0.5;  inc2 = 180;  M2 = 1e+06;  Ome2 = 0.0001;  peri2 = 100000;\n" +
             rule + "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(RunFiles::input_echo(read(c.in)), c.expected);
}

TEST(RunFilesOnDisk, ARunLeavesItsNineFilesNamedByItsStamp)
{
    TempDir dir;
    FileRun run(dir.path());
    // A stamp beyond 32 bits names the files in full.
    const std::int64_t stamp = 5000000000;
    const RunResult& r = run.run(texts_with({{"Tmax", "0.05"}}, true), stamp);
    ASSERT_EQ(r.end, EndReason::Completed) << r.error;
    EXPECT_EQ(run.files.stamp(), stamp);
    EXPECT_EQ(list_dir(dir.path()), nine_names(stamp));
    EXPECT_EQ(run.files.file_paths().size(), 10u);

    std::string echo = kDefaultEcho;
    echo.replace(echo.find("0.477465"), 8, "0.00795775");  // 0.05 / 2 pi
    EXPECT_EQ(read_file(run.path("_inputdata.txt")), echo);
    const auto scripts = make_plot_scripts(stamp, 12.0, 8.0, 3.0, 0.0);
    for (const auto& s : scripts) EXPECT_EQ(read_file(run.path(s.suffix)), s.text) << s.suffix;
    EXPECT_NE(read_file(run.path("_gnuplotdata_RadialV1&V3.plt")).find("'5000000000_coor.txt' using 1:20"),
              std::string::npos);
}

// A desktop toolkit switches the C library to the user's locale; the files keep the
// point as decimal mark all the same.
TEST(RunFilesOnDisk, PointAsDecimalMarkUnderACommaLocale)
{
    test_support::CommaLocaleScope comma;
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal C locale available";
    TempDir dir;
    FileRun run(dir.path());
    ASSERT_EQ(run.run(texts_with({{"Tmax", "0.01"}}, true)).end, EndReason::Completed);
    for (const char* suffix : {"_inputdata.txt", "_taei.txt", "_coor.txt", "_errorout.txt"})
        EXPECT_EQ(read_file(run.path(suffix)).find(','), std::string::npos) << suffix;
    const std::string script = read_file(run.path("_gnuplotdata_axes.plt"));
    EXPECT_NE(script.find("NEWTONIAN case: M1= 1.2e+01; M2= 8.0e+00; M3= 3.0e+00"), std::string::npos);
}

TEST(RunFilesOnDisk, NothingAtAllWithOutputOff)
{
    TempDir dir;
    FileRun run(dir.path());
    const RunResult& r = run.run(texts_with({{"Tmax", "0.05"}}, false));
    EXPECT_EQ(r.end, EndReason::Completed);
    EXPECT_GT(r.output_points, 0);
    EXPECT_TRUE(list_dir(dir.path()).empty());
}

// Every row is the printf row of the sample the observers were handed.
TEST(RunFilesOnDisk, RowsOfEveryOutputPoint)
{
    TempDir dir;
    FileRun run(dir.path());
    const RunResult& r = run.run(texts_with({{"Ist", "5"}, {"Tmax", "0.3"}}, true, true));
    ASSERT_EQ(r.end, EndReason::Completed) << r.error;
    const auto& samples = run.rec.rows;
    ASSERT_EQ(static_cast<long long>(samples.size()), r.output_points);
    ASSERT_GT(samples.size(), 50u);
    EXPECT_EQ(read_file(run.path("_inputdata.txt")).rfind("General relativity case\n", 0), 0u);

    bool open_end = false;
    const auto coor = lines_of(read_file(run.path("_coor.txt")), &open_end);
    EXPECT_FALSE(open_end);
    const auto taei = lines_of(read_file(run.path("_taei.txt")), &open_end);
    EXPECT_FALSE(open_end);
    const auto err = lines_of(read_file(run.path("_errorout.txt")), &open_end);
    EXPECT_FALSE(open_end);
    ASSERT_EQ(coor.size(), samples.size());
    ASSERT_EQ(taei.size(), samples.size());
    ASSERT_EQ(err.size(), samples.size());

    for (std::size_t k = 0; k < samples.size(); ++k) {
        const OutputSample& s = samples[k];
        const auto& p = s.body_pos;
        const auto& v = s.body_vel;
        char line[4096];
        std::snprintf(line, sizeof line,
                      "%20.9f %20.9e %20.9f %20.9f %20.9f %20.9f %20.9f %20.9f %20.9f %20.9f %20.9f "
                      "%20.9f %20.9f %20.9f %20.9f %20.9f %20.9f %20.9f %20.9f %20.9f ",
                      s.t_periods, s.t_myr, p[0][0], p[0][1], p[0][2], p[1][0], p[1][1], p[1][2], p[2][0],
                      p[2][1], p[2][2], v[0][0], v[0][1], v[0][2], v[1][0], v[1][1], v[1][2], v[2][0],
                      v[2][1], v[2][2]);
        ASSERT_EQ(coor[k], line) << "row " << k;
        EXPECT_EQ(fields_of(coor[k]).size(), 20u);
        std::snprintf(line, sizeof line,
                      "%20.9f %20.9e %20.9e %20.9f %20.9f %20.9e %20.9f %20.9f %20.9f %20.9f", s.t_periods,
                      s.t_myr, s.a_in, s.e_in, s.i_in, s.a_out, s.e_out, s.i_out, s.i_mutual, s.peri_in);
        ASSERT_EQ(taei[k], line) << "row " << k;
        EXPECT_EQ(fields_of(taei[k]).size(), 10u);
        std::snprintf(line, sizeof line, "%20.9f %20.9e", s.t_periods, s.energy_error);
        ASSERT_EQ(err[k], line) << "row " << k;
        // The leapfrog with its corrector keeps the energy over a third of a period.
        EXPECT_LT(std::fabs(s.energy_error), 1e-6);
        if (k > 0) {
            EXPECT_GT(s.t_periods, samples[k - 1].t_periods);
        }
    }
    EXPECT_GT(samples[0].t_periods, 0.0);
}

TEST(RunFilesOnDisk, StopAtTheKthOutputPointLeavesKRows)
{
    for (int k : {1, 2, 7, 400}) {
        SCOPED_TRACE(k);
        TempDir dir;
        FileRun run(dir.path());
        run.rec.stop_at = k;
        const RunResult& r = run.run(texts_with({}, true));
        EXPECT_EQ(r.end, EndReason::Stopped);
        for (const char* suffix : {"_coor.txt", "_taei.txt", "_errorout.txt"}) {
            bool open_end = true;
            EXPECT_EQ(lines_of(read_file(run.path(suffix)), &open_end).size(), static_cast<std::size_t>(k))
                << suffix;
            EXPECT_FALSE(open_end);
        }
    }
}

// The program closing in the middle of a run: the files still open are flushed with
// the rows written so far.
TEST(RunFilesOnDisk, ClosingTheProgramMidRunKeepsTheRows)
{
    TempDir dir;
    {
        RunFiles files(dir.path());
        RunSettings s = read(texts_with({}, true));
        s.stamp = kStamp;
        files.open(s);
        OutputSample sample;
        for (int k = 1; k <= 3; ++k) {
            sample.t_periods = 0.25 * k;
            files.write_rows(sample);
        }
    }
    for (const char* suffix : {"_coor.txt", "_taei.txt", "_errorout.txt"}) {
        const auto rows = lines_of(read_file(dir / (std::to_string(kStamp) + suffix)));
        ASSERT_EQ(rows.size(), 3u) << suffix;
        EXPECT_EQ(rows[2].substr(0, 20), "         0.750000000");
    }
}

// Folders where no file can be created: the run does not start and leaves nothing.
TEST(RunFilesFailures, NoRunWhereFilesCannotBeCreated)
{
    TempDir dir;
    test_support::write_file(dir / "plain", "a regular file\n");
    // A folder so deep that only the longest of the nine names passes the path limit.
    std::string deep = dir.path();
    const std::size_t want = 4059;
    while (deep.size() < want) {
        const std::size_t n = std::min<std::size_t>(200, want - deep.size() - 1);
        deep += "/" + std::string(std::max<std::size_t>(n, 1), 'd');
        ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0) << std::strerror(errno);
    }
    ASSERT_EQ(deep.size(), want);

    const struct {
        std::string folder;
        std::string parent;  // must stay as it was
        std::string failing_file;
        int err;
    } cases[] = {
        {dir / "missing", dir.path(), dir / "missing/1700000000_taei.txt", ENOENT},
        {dir / "plain", dir.path(), dir / "plain/1700000000_taei.txt", ENOTDIR},
        {deep, deep, deep + "/1700000000_gnuplotdata_RadialV1&V3.plt", ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.substr(0, 80));
        const auto before = list_dir(c.parent);
        const std::size_t fds = test_support::open_fd_count();
        FileRun run(c.folder);
        const RunResult& r = run.run(texts_with({}, true));
        EXPECT_EQ(r.end, EndReason::FileError);
        EXPECT_EQ(r.error, "Cannot create file '" + c.failing_file + "': " + std::strerror(c.err));
        EXPECT_EQ(r.output_points, 0);
        EXPECT_TRUE(run.rec.samples.empty());
        ASSERT_EQ(run.rec.results.size(), 1u);
        EXPECT_EQ(run.rec.results[0].end, EndReason::FileError);
        EXPECT_EQ(list_dir(c.parent), before);
        EXPECT_EQ(test_support::open_fd_count(), fds);
    }
}

// A full device under a row file: the run ends with an error naming the file, the
// files are closed, and the three row files hold the same number of whole rows (none:
// the device takes nothing).
TEST(RunFilesFailures, FullDeviceDuringTheRun)
{
    const struct {
        const char* which;
        const char* suffix;
        const char* tmax;
    } cases[] = {
        {"coor", "_coor.txt", "3"},     // noticed when the buffers first go to disk
        {"taei", "_taei.txt", "0.01"},  // noticed only when the files are closed
        {"errorout", "_errorout.txt", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        TempDir dir;
        const std::size_t fds = test_support::open_fd_count();
        FileRun run(dir.path());
        RunFilesTestAccess::redirect_row_file(run.files, c.which, "/dev/full");
        const RunResult& r = run.run(texts_with({{"Tmax", c.tmax}}, true));
        EXPECT_EQ(r.end, EndReason::FileError);
        EXPECT_EQ(r.error, "Cannot write file '" + run.path(c.suffix) + "': " + std::strerror(ENOSPC));
        EXPECT_EQ(test_support::open_fd_count(), fds);
        if (std::string(c.tmax) == "3") {
            EXPECT_LT(r.output_points, 3000);  // ended early, at the output point of the failure
        }
        ASSERT_EQ(run.rec.results.size(), 1u);
        EXPECT_EQ(run.rec.results[0].end, EndReason::FileError);
        EXPECT_EQ(run.files.rows_on_file(), 0);
        for (const char* suffix : {"_coor.txt", "_taei.txt", "_errorout.txt"}) {
            if (suffix == std::string(c.suffix)) continue;
            EXPECT_EQ(read_file(run.path(suffix)), "") << suffix;
        }
    }
}

// Links in the folder never redirect a write. A link planted under one of the nine
// names before the run (dangling or not) passes the stamp over; one swapped in for a
// claimed file before it is written receives nothing, and the run reports the
// replaced file when it closes.
TEST(RunFilesLinks, NoWriteFollowsALink)
{
    const auto names = nine_names(kStamp);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        TempDir dir, outside;
        const std::string target = outside / "precious.txt";
        test_support::write_file(target, "keep me\n");

        // Planted before the run, pointing at a file and nowhere.
        ASSERT_EQ(::symlink(target.c_str(), (dir / name).c_str()), 0);
        ASSERT_EQ(::symlink((outside / "none").c_str(), (dir / ("1700000001" + name.substr(10))).c_str()), 0);
        FileRun before(dir.path());
        EXPECT_EQ(before.run(texts_with({{"Tmax", "0.01"}}, true)).end, EndReason::Completed);
        EXPECT_EQ(before.files.stamp(), kStamp + 2);

        // Swapped in between claiming the names and writing the scripts.
        struct Swap {
            std::string folder, name, target;
        } swap{dir / "swap", "", target};
        ASSERT_EQ(::mkdir(swap.folder.c_str(), 0755), 0);
        swap.name = name;
        FileRun during(swap.folder);
        RunFilesTestAccess::between_claim_and_scripts(
            during.files,
            [](void* c) {
                const auto* s = static_cast<const Swap*>(c);
                const std::string path = s->folder + "/" + s->name;
                if (::unlink(path.c_str()) != 0 || ::symlink(s->target.c_str(), path.c_str()) != 0)
                    std::abort();
            },
            &swap);
        const RunResult& r = during.run(texts_with({{"Tmax", "0.01"}}, true));
        EXPECT_EQ(r.end, EndReason::FileError);
        EXPECT_EQ(r.error, "File '" + swap.folder + "/" + name + "' was removed or replaced during the run");
        EXPECT_EQ(read_file(target), "keep me\n");
        EXPECT_TRUE(std::filesystem::is_empty(outside.path()) ||
                    list_dir(outside.path()) == std::vector<std::string>{"precious.txt"});
    }
}

// A folder removed during the run is noticed when the files are closed.
TEST(RunFilesLinks, RemovedFolderIsReported)
{
    TempDir dir;
    const std::string folder = dir / "runs";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    FileRun run(folder);
    RunFilesTestAccess::between_claim_and_scripts(
        run.files, [](void* c) { std::filesystem::remove_all(*static_cast<std::string*>(c)); },
        const_cast<std::string*>(&folder));
    const RunResult& r = run.run(texts_with({{"Tmax", "0.01"}}, true));
    EXPECT_EQ(r.end, EndReason::FileError);
    EXPECT_EQ(r.error,
              "The folder '" + folder + "' was removed or replaced during the run; its files are gone");
}

// A stamp any of whose nine names exists is passed over; the existing file is not
// touched and nothing of the passed stamp is created.
TEST(RunFilesStamp, ExistingFilesMoveTheRunToTheNextFreeSecond)
{
    const struct {
        std::vector<std::string> existing;
        std::int64_t expected;
    } cases[] = {
        {{"1700000000_coor.txt"}, kStamp + 1},
        {{"1700000000_gnuplotdata_RadialV1&V3.plt"}, kStamp + 1},
        {{"1700000000_taei.txt", "1700000001_errorout.txt"}, kStamp + 2},
        {{"1700000001_inputdata.txt"}, kStamp},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& name : c.existing) test_support::write_file(dir / name, "earlier run\n");
        FileRun run(dir.path());
        const RunResult& r = run.run(texts_with({{"Tmax", "0.01"}}, true));
        ASSERT_EQ(r.end, EndReason::Completed) << r.error;
        EXPECT_EQ(run.files.stamp(), c.expected);
        for (const auto& name : c.existing) EXPECT_EQ(read_file(dir / name), "earlier run\n") << name;
        std::vector<std::string> all = nine_names(c.expected);
        all.insert(all.end(), c.existing.begin(), c.existing.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(list_dir(dir.path()), all);
        // The scripts name the files of the stamp actually taken.
        EXPECT_NE(read_file(run.path("_gnuplotdata_axes.plt"))
                      .find("'" + std::to_string(c.expected) + "_taei.txt'"),
                  std::string::npos);
    }
}

// The largest stamp taken: the search for the next free one ends there instead of
// overflowing, and nothing is left behind.
TEST(RunFilesStamp, TheLargestStampTakenEndsTheSearch)
{
    TempDir dir;
    const std::int64_t last = std::numeric_limits<std::int64_t>::max();
    test_support::write_file(dir / (std::to_string(last) + "_taei.txt"), "earlier run\n");
    RunFiles files(dir.path());
    RunSettings s;
    s.stamp = last;
    EXPECT_THROW(files.open(s), RunFileError);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{std::to_string(last) + "_taei.txt"});
}

// Two processes claiming the same stamp in one folder at the same moment get distinct
// stamps and each its own complete set of files.
TEST(RunFilesStamp, TwoProcessesInOneSecondNeverShareNames)
{
    TempDir dir;
    const RunSettings settings = read(texts_with({}, true));
    for (int round = 0; round < 12; ++round) {
        const std::int64_t stamp = kStamp + 100 * round;
        int go[2], report[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(report), 0);
        pid_t children[2];
        for (pid_t& child : children) {
            child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(go[1]);
                char byte;
                while (::read(go[0], &byte, 1) > 0) {
                }
                int code = 0;
                try {
                    RunSettings s = settings;
                    s.stamp = stamp;
                    RunFiles files(dir.path());
                    files.open(s);
                    files.write_plot_scripts();
                    files.close();
                    const std::int64_t taken = files.stamp();
                    if (::write(report[1], &taken, sizeof taken) != sizeof taken) code = 2;
                } catch (...) {
                    code = 1;
                }
                ::_exit(code);
            }
        }
        ::close(go[0]);
        ::close(go[1]);  // both children go
        ::close(report[1]);
        std::set<std::int64_t> taken;
        for (int k = 0; k < 2; ++k) {
            std::int64_t s = 0;
            ASSERT_EQ(::read(report[0], &s, sizeof s), static_cast<ssize_t>(sizeof s));
            taken.insert(s);
        }
        ::close(report[0]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        EXPECT_EQ(taken, (std::set<std::int64_t>{stamp, stamp + 1}));
        for (const std::int64_t s : {stamp, stamp + 1})
            EXPECT_EQ(read_file(dir / (std::to_string(s) + "_inputdata.txt")), kDefaultEcho);
    }
    EXPECT_EQ(list_dir(dir.path()).size(), 12u * 20u);
}

}  // namespace
}  // namespace orbivex
