// The run driver: Start sequence, output points, progress, end of run, observers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "integrator/advance_step.h"
#include "integrator/stumpff.h"
#include "run/recording_observer.h"
#include "run/run_driver.h"

namespace orbivex {
namespace {

using testing::input_with;
using testing::RecordingObserver;

// Checks the events of one run against the Start sequence and the order of an output
// point: [progress] [rows? rows] mode? chart input stop?. Returns "" or what is wrong.
std::string check_sequence(const std::vector<std::string>& ev, bool files)
{
    const std::vector<std::string> head =
        files ? std::vector<std::string>{"graph", "open", "orbit", "scripts"}
              : std::vector<std::string>{"graph", "orbit"};
    const std::vector<std::string> tail =
        files ? std::vector<std::string>{"close", "ended"} : std::vector<std::string>{"ended"};
    if (ev.size() < head.size() + tail.size()) return "too few events";
    for (std::size_t k = 0; k < head.size(); ++k)
        if (ev[k] != head[k]) return "start event " + std::to_string(k) + " is " + ev[k];
    for (std::size_t k = 0; k < tail.size(); ++k)
        if (ev[ev.size() - tail.size() + k] != tail[k]) return "end event is " + ev[ev.size() - tail.size() + k];

    std::size_t i = head.size();
    const std::size_t end = ev.size() - tail.size();
    int point = 0;
    const auto expect = [&](const char* name) {
        if (i < end && ev[i] == name) {
            ++i;
            return true;
        }
        return false;
    };
    while (i < end) {
        ++point;
        const std::string where = " at output point " + std::to_string(point);
        expect("progress");
        if (files) {
            if (!expect("rows?")) return "no rows question" + where;
            if (!expect("rows")) return "no rows" + where;
        }
        if (!expect("mode?")) return "no chart mode question" + where;
        if (!expect("chart")) return "no chart points" + where;
        if (!expect("input")) return "no pending input" + where;
        if (!expect("stop?")) return "no stop question" + where;
    }
    return "";
}

TEST(RunDriver, NotificationOrderOfADefaultRun)
{
    for (bool files : {false, true}) {
        SCOPED_TRACE(files ? "output on" : "output off");
        RunDriver driver;
        RecordingObserver obs;
        // The recording observer stands in for the files: nothing is written.
        const RunResult r = driver.run(input_with({}, files), obs);
        EXPECT_EQ(r.end, RunEnd::Completed);
        EXPECT_EQ(check_sequence(obs.events, files), "");
        EXPECT_EQ(r.output_points, static_cast<long long>(obs.samples.size()));
        EXPECT_EQ(obs.results.size(), 1u);
        EXPECT_EQ(obs.rows.size(), files ? obs.samples.size() : 0u);
        // Default run: three inner periods, an output point after every step.
        EXPECT_GT(obs.samples.size(), 3000u);
        EXPECT_GT(r.t_periods, 3.0);
        EXPECT_LT(r.t_periods, 3.002);
        for (const ChartMode m : obs.modes) EXPECT_EQ(m, ChartMode::RadialV1);
    }
}

// Default settings except Ist = 5 and Tmax = 0.02: six output points. Both bodies
// start inside their semi-major axes, so time runs at about 0.75 of the transformed
// time and five steps cover about 0.0038 inner periods, not 0.005.
TEST(RunDriver, SixOutputPointsForIst5AndTmax002)
{
    RunDriver driver;
    RecordingObserver obs;
    const RunResult r = driver.run(input_with({{2, "5"}, {3, "0.02"}}, true), obs);
    EXPECT_EQ(r.end, RunEnd::Completed);
    ASSERT_EQ(obs.samples.size(), 6u);
    EXPECT_EQ(obs.rows.size(), 6u);  // the last point's rows are written too
    EXPECT_NEAR(obs.samples[0].t_periods, 0.0038, 0.0002);
    EXPECT_NEAR(obs.samples[5].t_periods, 0.022, 0.0015);
    EXPECT_LE(obs.samples[4].t_periods, 0.02);
    EXPECT_GT(obs.samples[5].t_periods, 0.02);
    for (std::size_t k = 1; k < 6; ++k) EXPECT_GT(obs.samples[k].t_periods, obs.samples[k - 1].t_periods);
    EXPECT_EQ(r.t_periods, obs.samples[5].t_periods);
}

TEST(RunDriver, FirstOutputPointFollowsTheFirstStep)
{
    RunDriver driver;
    RecordingObserver obs;
    obs.stop_at = 1;
    driver.run(input_with({}), obs);
    ASSERT_EQ(obs.samples.size(), 1u);
    EXPECT_GT(obs.samples[0].t_periods, 0.0);
    EXPECT_NEAR(obs.samples[0].t_periods, 0.00076, 0.00004);  // one step, about 0.75 / 1000
}

TEST(RunDriver, RunLengthNotAboveZeroGivesOneOutputPoint)
{
    for (const char* tmax : {"0", "-1", "-0.0001"}) {
        SCOPED_TRACE(tmax);
        RunDriver driver;
        RecordingObserver obs;
        const RunResult r = driver.run(input_with({{3, tmax}}, true), obs);
        EXPECT_EQ(r.end, RunEnd::Completed);
        EXPECT_EQ(r.output_points, 1);
        EXPECT_EQ(obs.rows.size(), 1u);
        EXPECT_EQ(obs.samples.size(), 1u);
    }
}

TEST(RunDriver, StopEndsTheRunAtTheOutputPointItIsNoticed)
{
    for (int k : {1, 2, 17}) {
        SCOPED_TRACE(k);
        {
            RunDriver driver;
            RecordingObserver obs;
            obs.stop_at = k;
            const RunResult r = driver.run(input_with({}, true), obs);
            EXPECT_EQ(r.end, RunEnd::Stopped);
            EXPECT_EQ(r.output_points, k);
            EXPECT_EQ(obs.rows.size(), static_cast<std::size_t>(k));
            EXPECT_EQ(check_sequence(obs.events, true), "");
        }
        {
            // The STOP button: the driver's own request, made while input is processed.
            RunDriver driver;
            RecordingObserver obs;
            obs.on_input = [&](int n) {
                EXPECT_TRUE(driver.running());
                if (n == k) driver.request_stop();
            };
            const RunResult r = driver.run(input_with({}), obs);
            EXPECT_EQ(r.end, RunEnd::Stopped);
            EXPECT_EQ(r.output_points, k);
            EXPECT_FALSE(driver.running());
        }
    }
}

// Progress: one per cent more at each output point at which the run has passed the
// shown share, so with an output point after every step the bar keeps pace with time.
TEST(RunDriver, ProgressDisplay)
{
    RunDriver driver;
    RecordingObserver obs;
    const RunResult r = driver.run(input_with({}), obs);
    ASSERT_GE(obs.progress.size(), 100u);
    EXPECT_LE(obs.progress.size(), 101u);
    EXPECT_GE(obs.progress.back().progress, 100);
    EXPECT_LE(obs.progress.back().progress, 101);

    // The first display shows the initial extremes: 0.000 - 1.000 = -1.000.
    const ProgressReport& first = obs.progress.front();
    char line[80];
    std::snprintf(line, sizeof line, "Inner eccentricity: %5.3f - %5.3f = %5.3f", first.e_in_max, first.e_in_min,
                  first.e_in_max - first.e_in_min);
    EXPECT_STREQ(line, "Inner eccentricity: 0.000 - 1.000 = -1.000");
    std::snprintf(line, sizeof line, "Outer eccentricity: %5.3f - %5.3f = %5.3f", first.e_out_max, first.e_out_min,
                  first.e_out_max - first.e_out_min);
    EXPECT_STREQ(line, "Outer eccentricity: 0.000 - 1.000 = -1.000");

    const double tmax = 3.0;
    for (std::size_t n = 0; n < obs.progress.size(); ++n) {
        const ProgressReport& p = obs.progress[n];
        EXPECT_EQ(p.progress, static_cast<int>(n) + 1);
        EXPECT_GE(p.seconds, 0.0);
        // Each display shows the extremes of the output points before it.
        const std::size_t before = obs.samples_before_progress[n];
        double in_max = 0.0, in_min = 1.0, out_max = 0.0, out_min = 1.0;
        for (std::size_t k = 0; k < before; ++k) {
            in_max = std::max(in_max, obs.samples[k].e_in), in_min = std::min(in_min, obs.samples[k].e_in);
            out_max = std::max(out_max, obs.samples[k].e_out), out_min = std::min(out_min, obs.samples[k].e_out);
        }
        EXPECT_EQ(p.e_in_max, in_max);
        EXPECT_EQ(p.e_in_min, in_min);
        EXPECT_EQ(p.e_out_max, out_max);
        EXPECT_EQ(p.e_out_min, out_min);
        // It comes at the first output point past (progress - 1) per cent of the run.
        const double t = obs.samples[before].t_periods;
        const double share = (p.progress - 1) * tmax * 0.01;
        EXPECT_GT(t, share * (1 - 1e-8));
        if (before > 0) {
            EXPECT_LE(obs.samples[before - 1].t_periods, share * (1 + 1e-8));
        }
    }
    // The run's extremes are those of all its output points.
    double in_max = 0.0, in_min = 1.0;
    for (const auto& s : obs.samples) in_max = std::max(in_max, s.e_in), in_min = std::min(in_min, s.e_in);
    EXPECT_EQ(r.e_in_max, in_max);
    EXPECT_EQ(r.e_in_min, in_min);
    EXPECT_NEAR(obs.samples.front().e_in, 0.94, 0.01);
}

TEST(RunDriver, RowsAndChartModeFollowTheObserverAtEachOutputPoint)
{
    RunDriver driver;
    RecordingObserver obs;
    obs.stop_at = 10;
    obs.rows_now = [](int n) { return n <= 3 || n >= 7; };  // "Write output data" unticked for 4..6
    obs.mode_now = [](int n, ChartMode current) { return n >= 5 ? ChartMode::Semiaxes : current; };
    driver.run(input_with({}, true), obs);
    ASSERT_EQ(obs.samples.size(), 10u);
    ASSERT_EQ(obs.rows.size(), 7u);
    EXPECT_EQ(obs.rows[3].t_periods, obs.samples[6].t_periods);
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(obs.modes[static_cast<std::size_t>(n - 1)], n >= 5 ? ChartMode::Semiaxes : ChartMode::RadialV1);
}

TEST(RunDriver, RefusedSettingsNotifyNothing)
{
    for (const char* ist : {"0", "-3", "x"}) {
        RunDriver driver;
        RecordingObserver obs;
        EXPECT_THROW(driver.run(input_with({{2, ist}}, true), obs), SettingsError);
        EXPECT_TRUE(obs.events.empty());
        EXPECT_FALSE(driver.running());
    }
}

TEST(RunDriver, NoSecondRunOnTheOneState)
{
    RunDriver driver;
    RecordingObserver obs;
    RecordingObserver inner;
    bool refused = false;
    obs.stop_at = 5;
    obs.on_input = [&](int n) {
        if (n != 2) return;
        try {
            driver.run(input_with({}, true), inner);
        } catch (const SettingsError&) {
            refused = true;
        }
    };
    const RunResult r = driver.run(input_with({}), obs);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(inner.events.empty());
    EXPECT_EQ(r.end, RunEnd::Stopped);
    EXPECT_EQ(r.output_points, 5);
}

// Values that become NaN end the run at the next output point, where the time-limit
// comparison is undefined.
TEST(RunDriver, NaNStateEndsTheRunAtTheNextOutputPoint)
{
    RunDriver driver;
    RecordingObserver obs;
    obs.on_input = [&](int n) {
        if (n == 3) driver.state().pos[0] = std::numeric_limits<double>::quiet_NaN();
    };
    const RunResult r = driver.run(input_with({}), obs);
    EXPECT_EQ(r.end, RunEnd::Completed);
    EXPECT_EQ(r.output_points, 4);
    reset_step_predictor();  // whatever the run left in the step's start-value memory
}

// The step's start-value memory outlives a run; a run that went NaN must not hand
// its NaN start values to the next one.
TEST(RunDriver, NaNRunDoesNotSpoilTheNextRun)
{
    RunDriver driver;
    RecordingObserver poisoned;
    poisoned.on_input = [&](int n) {
        if (n == 3) driver.state().vel[4] = std::numeric_limits<double>::quiet_NaN();
    };
    driver.run(input_with({}), poisoned);

    RecordingObserver next;
    const RunResult r = driver.run(input_with({{2, "5"}, {3, "0.02"}}), next);
    EXPECT_EQ(r.output_points, 6);
    EXPECT_EQ(r.cfun_warnings, 0u);
    ASSERT_FALSE(next.samples.empty());
    EXPECT_FALSE(std::isnan(next.samples.back().t_periods));
    reset_step_predictor();
}

// The c-functions' warning reaches the observer once per run; the rest are counted.
TEST(RunDriver, TooLargeZWarningOncePerRun)
{
    RunDriver driver;
    for (int run = 0; run < 2; ++run) {
        RecordingObserver obs;
        obs.stop_at = 6;
        obs.on_input = [](int n) {
            if (n < 2 || n > 4) return;
            double c[5];
            cfun(1.0e7, c);  // beyond ten quarterings below 0.1
            cfun(-2.5e8, c);
        };
        const RunResult r = driver.run(input_with({}), obs);
        ASSERT_EQ(obs.warnings.size(), 1u);
        EXPECT_EQ(obs.warnings[0], "TOO LARGE Z IN CFUN! Z =    1.00000e+07");
        EXPECT_EQ(r.cfun_warnings, 6u);
        ASSERT_EQ(obs.results.size(), 1u);
        EXPECT_EQ(obs.results[0].cfun_warnings, 6u);
    }
    // Outside a run no observer hears of it.
    RecordingObserver idle;
    double c[5];
    cfun(1.0e7, c);
    EXPECT_TRUE(idle.events.empty());
}

TEST(CompositeObserver, FansOutInOrderAndCombinesTheAnswers)
{
    RecordingObserver a, b;
    CompositeObserver all;
    all.add(a);
    all.add(b);
    a.stop_at = 3;                                   // only a asks to stop
    b.rows_now = [](int n) { return n % 2 == 1; };   // only b pauses the rows
    b.mode_now = [](int, ChartMode) { return ChartMode::Eccentricity; };
    RunDriver driver;
    const RunResult r = driver.run(input_with({}, true), all);
    EXPECT_EQ(r.end, RunEnd::Stopped);
    EXPECT_EQ(r.output_points, 3);
    EXPECT_EQ(a.events, b.events);
    EXPECT_EQ(a.rows.size(), 2u);  // output points 1 and 3
    EXPECT_EQ(b.rows.size(), 2u);
    for (const ChartMode m : a.modes) EXPECT_EQ(m, ChartMode::Eccentricity);
    EXPECT_EQ(check_sequence(a.events, true), "no rows at output point 2");
}

}  // namespace
}  // namespace orbivex
