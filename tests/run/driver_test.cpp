// The run driver: Start sequence, output points, progress, end of run, observers.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "integrator/advance_step.h"
#include "integrator/stumpff.h"
#include "run/run_driver.h"
#include "support/recording_observer.h"
#include "support/run_driver_access.h"

namespace orbivex {
namespace {

using test_support::RecordingObserver;
using test_support::settings_with;

// Checks the events of one run: started, then at every output point [rows?] point
// stop?, then finish and ended. Returns "" or what is wrong.
std::string check_sequence(const std::vector<std::string>& ev, bool files)
{
    if (ev.size() < 3) return "too few events";
    if (ev.front() != "started") return "first event is " + ev.front();
    if (ev[ev.size() - 2] != "finish" || ev.back() != "ended") return "last events are not finish, ended";
    std::size_t i = 1;
    const std::size_t end = ev.size() - 2;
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
        if (files && !expect("rows?")) return "no rows question" + where;
        if (!expect("point")) return "no output point" + where;
        if (!expect("stop?")) return "no stop question" + where;
    }
    return "";
}

TEST(RunDriver, EventOrderOfADefaultRun)
{
    for (bool files : {false, true}) {
        SCOPED_TRACE(files ? "output on" : "output off");
        RunDriver driver;
        RecordingObserver obs;
        // The recording observer stands in for the files: nothing is written.
        const RunResult r = driver.run(settings_with({}, files), obs, obs);
        EXPECT_EQ(r.end, EndReason::Completed);
        EXPECT_EQ(check_sequence(obs.events, files), "");
        EXPECT_EQ(r.output_points, static_cast<long long>(obs.samples.size()));
        EXPECT_EQ(obs.results.size(), 1u);
        EXPECT_EQ(obs.rows.size(), files ? obs.samples.size() : 0u);
        for (std::size_t k = 0; k < obs.indices.size(); ++k)
            EXPECT_EQ(obs.indices[k], static_cast<long long>(k + 1));
        // Default run: three inner periods, an output point after every step.
        EXPECT_GT(obs.samples.size(), 3000u);
        EXPECT_GT(r.t_periods, 3.0);
        EXPECT_LT(r.t_periods, 3.002);
    }
}

// Default settings except Ist = 5 and Tmax = 0.02: six output points. Both bodies
// start inside their semi-major axes, so time runs at about 0.75 of the transformed
// time and five steps cover about 0.0038 inner periods, not 0.005.
TEST(RunDriver, SixOutputPointsForIst5AndTmax002)
{
    RunDriver driver;
    RecordingObserver obs;
    const RunResult r = driver.run(settings_with({{"Ist", "5"}, {"Tmax", "0.02"}}, true), obs, obs);
    EXPECT_EQ(r.end, EndReason::Completed);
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
    driver.run(settings_with({}), obs, obs);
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
        const RunResult r = driver.run(settings_with({{"Tmax", tmax}}, true), obs, obs);
        EXPECT_EQ(r.end, EndReason::Completed);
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
            const RunResult r = driver.run(settings_with({}, true), obs, obs);
            EXPECT_EQ(r.end, EndReason::Stopped);
            EXPECT_EQ(r.output_points, k);
            EXPECT_EQ(obs.rows.size(), static_cast<std::size_t>(k));
            EXPECT_EQ(check_sequence(obs.events, true), "");
        }
        {
            // The STOP button: the driver's own request, made during an output point.
            RunDriver driver;
            RecordingObserver obs;
            obs.on_point = [&](int n) {
                EXPECT_TRUE(driver.running());
                if (n == k) driver.request_stop();
            };
            const RunResult r = driver.run(settings_with({}), obs, obs);
            EXPECT_EQ(r.end, EndReason::Stopped);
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
    const RunResult r = driver.run(settings_with({}), obs, obs);
    ASSERT_GE(obs.progress.size(), 100u);
    EXPECT_LE(obs.progress.size(), 101u);
    EXPECT_GE(obs.progress.back().progress, 100);
    EXPECT_LE(obs.progress.back().progress, 101);

    // The first display shows the initial extremes: 0.000 - 1.000 = -1.000.
    const ProgressReport& first = obs.progress.front();
    char line[80];
    std::snprintf(line, sizeof line, "Inner eccentricity: %5.3f - %5.3f = %5.3f", first.e_in_max,
                  first.e_in_min, first.e_in_max - first.e_in_min);
    EXPECT_STREQ(line, "Inner eccentricity: 0.000 - 1.000 = -1.000");
    std::snprintf(line, sizeof line, "Outer eccentricity: %5.3f - %5.3f = %5.3f", first.e_out_max,
                  first.e_out_min, first.e_out_max - first.e_out_min);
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
            out_max = std::max(out_max, obs.samples[k].e_out),
            out_min = std::min(out_min, obs.samples[k].e_out);
        }
        EXPECT_EQ(p.e_in_max, in_max);
        EXPECT_EQ(p.e_in_min, in_min);
        EXPECT_EQ(p.e_out_max, out_max);
        EXPECT_EQ(p.e_out_min, out_min);
        EXPECT_EQ(p.energy_error, obs.samples[before].energy_error);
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

TEST(RunDriver, RowsFollowTheControlAtEachOutputPoint)
{
    RunDriver driver;
    RecordingObserver obs;
    obs.stop_at = 10;
    obs.rows_now = [](int n) { return n <= 3 || n >= 7; };  // "Write output data" unticked for 4..6
    driver.run(settings_with({}, true), obs, obs);
    ASSERT_EQ(obs.samples.size(), 10u);
    ASSERT_EQ(obs.rows.size(), 7u);
    EXPECT_EQ(obs.rows[3].t_periods, obs.samples[6].t_periods);

    // With output off nobody is asked and no point records rows.
    RecordingObserver off;
    off.stop_at = 3;
    off.rows_now = [](int) { return true; };
    driver.run(settings_with({}, false), off, off);
    EXPECT_TRUE(off.rows.empty());
    EXPECT_EQ(std::count(off.events.begin(), off.events.end(), "rows?"), 0);
}

TEST(RunDriver, RefusedSettingsNotifyNothing)
{
    RunSettings bad[3];
    bad[0].Ist = 0;
    bad[1].ecc1 = 1.0;
    bad[2].M3 = std::numeric_limits<double>::quiet_NaN();
    for (const RunSettings& s : bad) {
        RunDriver driver;
        RecordingObserver obs;
        EXPECT_THROW(driver.run(s, obs, obs), SettingsError);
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
    obs.on_point = [&](int n) {
        if (n != 2) return;
        try {
            driver.run(settings_with({}, true), inner, inner);
        } catch (const SettingsError&) {
            refused = true;
        }
    };
    const RunResult r = driver.run(settings_with({}), obs, obs);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(inner.events.empty());
    EXPECT_EQ(r.end, EndReason::Stopped);
    EXPECT_EQ(r.output_points, 5);
}

// A state that becomes NaN ends the run at the pass that made the time NaN, not at the
// next output point (Ist 1000 here): no output point of NaNs is reported, and the time
// reached is that of the last finite state. A triple that is not finite from its
// set-up on (a mass of 1e-300 makes the inner orbit's step overflow) ends before its
// first output point.
TEST(RunDriver, NonFiniteStateEndsTheRunAtThatPass)
{
    RunDriver driver;
    RecordingObserver obs;
    obs.on_point = [&](int n) {
        if (n == 3)
            RunDriverTestAccess::simulation(driver)->state().pos[0] =
                std::numeric_limits<double>::quiet_NaN();
    };
    const RunResult r = driver.run(settings_with({{"Ist", "1000"}, {"Tmax", "100"}}), obs, obs);
    EXPECT_EQ(r.end, EndReason::NotFinite);
    EXPECT_EQ(r.output_points, 3);
    ASSERT_EQ(obs.samples.size(), 3u);
    EXPECT_EQ(r.t_periods, obs.samples[2].t_periods);
    EXPECT_EQ(r.t_years, obs.samples[2].t_years);
    EXPECT_EQ(std::string(end_reason_text(r.end)), "numbers not finite");

    RecordingObserver tiny;
    const RunResult t =
        driver.run(settings_with({{"M1", "1e-300"}, {"Ist", "100000"}, {"Tmax", "0"}}), tiny, tiny);
    EXPECT_EQ(t.end, EndReason::NotFinite);
    EXPECT_EQ(t.output_points, 0);
    EXPECT_TRUE(tiny.samples.empty());
    EXPECT_EQ(t.t_periods, 0.0);
}

// The desktop program keeps one driver, whose integrator memory outlives a run; a run
// that went NaN must not hand its NaN start values to the next one.
TEST(RunDriver, NaNRunDoesNotSpoilTheNextRun)
{
    RunDriver driver;
    RecordingObserver poisoned;
    poisoned.on_point = [&](int n) {
        if (n == 3)
            RunDriverTestAccess::simulation(driver)->state().vel[4] =
                std::numeric_limits<double>::quiet_NaN();
    };
    driver.run(settings_with({}), poisoned, poisoned);

    RecordingObserver next;
    const RunResult r = driver.run(settings_with({{"Ist", "5"}, {"Tmax", "0.02"}}), next, next);
    EXPECT_EQ(r.output_points, 6);
    EXPECT_EQ(r.cfun_warnings, 0u);
    ASSERT_FALSE(next.samples.empty());
    EXPECT_FALSE(std::isnan(next.samples.back().t_periods));
}

// The c-functions' warning reaches the observer once per run; the rest are counted,
// in the run's own context.
TEST(RunDriver, TooLargeZWarningOncePerRun)
{
    RunDriver driver;
    for (int run = 0; run < 2; ++run) {
        RecordingObserver obs;
        obs.stop_at = 6;
        obs.on_point = [&](int n) {
            if (n < 2 || n > 4) return;
            double c[5];
            CfunWarningSink& sink = RunDriverTestAccess::simulation(driver)->context().cfun_warnings;
            cfun(1.0e7, c, sink);  // beyond ten quarterings below 0.1
            cfun(-2.5e8, c, sink);
        };
        const RunResult r = driver.run(settings_with({}), obs, obs);
        ASSERT_EQ(obs.warnings.size(), 1u);
        EXPECT_EQ(obs.warnings[0], "TOO LARGE Z IN CFUN! Z =    1.00000e+07");
        EXPECT_EQ(r.cfun_warnings, 6u);
        ASSERT_EQ(obs.results.size(), 1u);
        EXPECT_EQ(obs.results[0].cfun_warnings, 6u);
    }
    // Between runs the sink has no handler: the driver's context only counts.
    EXPECT_EQ(driver.context().cfun_warnings.handler, nullptr);
    EXPECT_EQ(driver.context().cfun_warnings.count, 12u);
}

TEST(CompositeObserver, FansOutInOrderAndEveryObserverFinishes)
{
    struct Failing : RecordingObserver {
        void finish() override
        {
            RecordingObserver::finish();
            throw OutputError("cannot close");
        }
    };
    RecordingObserver a, c;
    Failing b;
    CompositeObserver all;
    all.add(a);
    all.add(b);
    all.add(c);
    struct StopAtThird : RunControl {
        int asked = 0;
        bool stop_requested() override { return ++asked >= 3; }
    } control;
    RunDriver driver;
    const RunResult r = driver.run(settings_with({}, true), all, control);
    EXPECT_EQ(r.end, EndReason::FileError);
    EXPECT_EQ(r.error, "cannot close");
    EXPECT_EQ(r.output_points, 3);
    EXPECT_EQ(a.events, c.events);
    EXPECT_EQ(a.events, (std::vector<std::string>{"started", "point", "point", "point", "finish", "ended"}));
    EXPECT_EQ(b.events, a.events);
}

// An observer that cannot record an output point ends the run there: the points before
// it stand, nothing after it is asked.
TEST(RunDriver, OutputErrorEndsTheRunAtThatOutputPoint)
{
    struct FailsAtThird : RecordingObserver {
        void output_point(const OutputPoint& p) override
        {
            RecordingObserver::output_point(p);
            if (points() == 3) throw OutputError("disk full");
        }
    };
    RunDriver driver;
    FailsAtThird obs;
    const RunResult r = driver.run(settings_with({}, true), obs, obs);
    EXPECT_EQ(r.end, EndReason::FileError);
    EXPECT_EQ(r.error, "disk full");
    EXPECT_EQ(r.output_points, 3);
    EXPECT_EQ(r.t_periods, obs.samples[2].t_periods);
    EXPECT_EQ(obs.events.back(), "ended");
    EXPECT_EQ(std::count(obs.events.begin(), obs.events.end(), "stop?"), 2);
}

// ---- Simulations side by side --------------------------------------------------------

// Every row a run hands out, as the bits of its numbers.
struct RowBits : RunObserver {
    std::vector<std::uint64_t> bits;
    void output_point(const OutputPoint& p) override
    {
        const OutputSample& s = p.sample;
        for (double v : {s.t_years, s.a_in, s.e_in, s.i_in, s.a_out, s.e_out, s.i_out, s.energy_error})
            bits.push_back(std::bit_cast<std::uint64_t>(v));
        for (int k = 0; k < 6; ++k) {
            bits.push_back(std::bit_cast<std::uint64_t>(s.pos_out[k]));
            bits.push_back(std::bit_cast<std::uint64_t>(s.vel_out[k]));
        }
    }
};

std::vector<RunSettings> four_triples()
{
    return {settings_with({{"Tmax", "20"}, {"Ist", "7"}}),
            settings_with({{"Tmax", "5"}, {"Ist", "3"}}, false, true),
            settings_with({{"Tmax", "10"}, {"ecc1", "0.99"}, {"Ist", "11"}}),
            settings_with({{"M1", "1"},
                           {"M2", "1"},
                           {"M3", "1"},
                           {"ax1", "1"},
                           {"ecc1", "0.1"},
                           {"ax2", "4"},
                           {"inc1", "0"},
                           {"inc2", "30"},
                           {"Tmax", "50"},
                           {"Ist", "20"}},
                          false, true)};
}

std::vector<std::uint64_t> rows_of(const RunSettings& s)
{
    RowBits rows;
    RunControl go_on;
    Simulation sim(s);
    run_simulation(sim, rows, go_on);
    return rows.bits;
}

TEST(Simulation, RunsInThreadsGiveTheRowsOfRunsOneAfterAnother)
{
    const auto triples = four_triples();
    std::vector<std::vector<std::uint64_t>> alone;
    for (const auto& s : triples) alone.push_back(rows_of(s));
    for (int round = 0; round < 2; ++round) {
        std::vector<std::vector<std::uint64_t>> threaded(triples.size());
        std::vector<std::thread> threads;
        for (std::size_t k = 0; k < triples.size(); ++k)
            threads.emplace_back([&, k] { threaded[k] = rows_of(triples[k]); });
        for (auto& t : threads) t.join();
        for (std::size_t k = 0; k < triples.size(); ++k) {
            EXPECT_FALSE(alone[k].empty());
            EXPECT_TRUE(threaded[k] == alone[k]) << "triple " << k << ", round " << round;
        }
    }
}

// Through the library the same settings always give the same rows; the desktop
// program's driver instead hands its step predictor from one run to the next.
TEST(Simulation, FreshContextsRepeatAndTheDesktopDriverCarriesThePredictorOver)
{
    const RunSettings s = settings_with({{"Tmax", "2"}, {"Ist", "5"}});
    EXPECT_EQ(rows_of(s), rows_of(s));

    RunDriver driver;
    RunObserver none;
    driver.run(s, none);
    const long long after_first = driver.context().predictor.calls;
    const double last_u2 = driver.context().predictor.last_u2;
    EXPECT_GT(after_first, 1000);
    EXPECT_GT(last_u2, 0.0);

    // The second run starts from that memory: its sixth drift extrapolates from the
    // first run's last ones, which a fresh context would not.
    Simulation carried(s, driver.context());
    EXPECT_EQ(carried.context().predictor.calls, after_first);
    EXPECT_EQ(carried.context().predictor.last_u2, last_u2);
    driver.run(s, none);
    EXPECT_GT(driver.context().predictor.calls, 2 * after_first - 10);
}

// A simulation stepped by hand follows the same passes as a run.
TEST(Simulation, PassesByHandMatchTheRun)
{
    const RunSettings s = settings_with({{"Ist", "4"}, {"Tmax", "0.05"}});
    RecordingObserver obs;
    Simulation run_sim(s);
    run_simulation(run_sim, obs, obs);

    Simulation sim(s);
    OutputSample sample;
    for (std::size_t k = 0; k < obs.samples.size(); ++k) {
        for (int p = 0; p < 4; ++p) sim.pass();
        sim.sample(sample);
        EXPECT_EQ(sample.t_years, obs.samples[k].t_years);
        EXPECT_EQ(sample.e_in, obs.samples[k].e_in);
        EXPECT_EQ(sample.energy_error, obs.samples[k].energy_error);
    }
    EXPECT_TRUE(sim.time_limit_passed());
}

// An interrupt between output points (Ctrl-C in Python) ends the run at its last
// output point, without a point for the passes since; the simulation then goes on
// from where it was, to the same output points as a run never interrupted.
TEST(RunDriver, InterruptBetweenOutputPointsEndsAtTheLastOne)
{
    // 5000 passes between output points: the interrupt is asked every 1024.
    const RunSettings s = settings_with({{"Ist", "5000"}, {"Tmax", "25"}});
    RecordingObserver whole;
    Simulation plain(s);
    run_simulation(plain, whole, whole);
    ASSERT_GE(whole.samples.size(), 4u);

    struct AfterAsks : RunControl {
        int asks = 0, stop_at = 0;
        bool interrupted() override { return ++asks == stop_at; }
    };
    // Asked at pass 1024k; the 7th ask falls between output points 1 and 2.
    AfterAsks control;
    control.stop_at = 7;
    RecordingObserver obs;
    Simulation sim(s);
    const RunResult r = run_simulation(sim, obs, control);
    EXPECT_EQ(r.end, EndReason::Stopped);
    EXPECT_EQ(r.output_points, 1);
    EXPECT_EQ(obs.samples.size(), 1u);
    EXPECT_EQ(sim.state().since_output, 7 * 1024 - 5000);
    EXPECT_EQ(sim.interrupt(), nullptr);

    // Going on, the next output points are those of the run never interrupted.
    OutputSample sample;
    for (std::size_t k = 1; k < 4; ++k) {
        EXPECT_EQ(sim.advance_to_output_point(), EndReason::None);
        sim.sample(sample);
        EXPECT_EQ(sample.t_years, whole.samples[k].t_years);
        EXPECT_EQ(sample.e_in, whole.samples[k].e_in);
    }
}

// An accuracy is resolved into a method and NS before a simulation is built: the
// simulation refuses one left unresolved (no calibration inside its constructor), the
// driver resolves it, and the run holds what was chosen.
TEST(Driver, AnAccuracyIsResolvedBeforeTheSimulationIsBuilt)
{
    RunSettings s;
    s.Tmax = 5;
    s.accuracy = 1e-8;
    try {
        Simulation sim(s);
        ADD_FAILURE() << "an unresolved accuracy was taken";
    } catch (const SettingsError& e) {
        ASSERT_NE(e.field(), nullptr);
        EXPECT_STREQ(e.field()->name, "accuracy");
    }
    RunDriver driver;
    RecordingObserver obs;
    RunControl control;
    const RunResult r = driver.run(s, obs, control);
    EXPECT_EQ(r.end, EndReason::Completed);
    EXPECT_TRUE(r.accuracy_checked);
    EXPECT_LE(r.energy_error_max, 1e-8);
}

}  // namespace
}  // namespace orbivex
