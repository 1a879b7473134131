#pragma once

// An observer that records every notification and question of a run, with the
// samples and progress reports it was handed.

#include <functional>
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "run/settings_reader.h"

namespace orbivex::testing {

class RecordingObserver : public RunObserver {
public:
    std::vector<std::string> events;
    std::vector<OutputSample> samples;        // as handed to add_chart_points
    std::vector<OutputSample> rows;           // as handed to write_rows
    std::vector<ProgressReport> progress;
    std::vector<std::size_t> samples_before_progress;  // samples seen before each report
    std::vector<std::string> warnings;
    std::vector<RunResult> results;
    std::vector<ChartMode> modes;

    // Output points seen so far (counted at process_pending_input).
    int points = 0;
    // Called at process_pending_input with the 1-based number of the output point.
    std::function<void(int)> on_input;
    int stop_at = 0;  // answer stop_requested() with true from this output point on
    std::function<bool(int)> rows_now;  // rows_written_now at output point n (1-based)
    std::function<ChartMode(int, ChartMode)> mode_now;

    void prepare_graph_window(const SettingsInput&) override { events.push_back("graph"); }
    void open_run_files(RunSettings&) override { events.push_back("open"); }
    void prepare_orbit_window(const SettingsInput&, double, double) override { events.push_back("orbit"); }
    void write_plot_scripts(const RunSettings&) override { events.push_back("scripts"); }
    void show_progress(const ProgressReport& p) override
    {
        events.push_back("progress");
        progress.push_back(p);
        samples_before_progress.push_back(samples.size());
    }
    void write_rows(const OutputSample& s) override
    {
        events.push_back("rows");
        rows.push_back(s);
    }
    void add_chart_points(ChartMode m, const OutputSample& s) override
    {
        events.push_back("chart");
        samples.push_back(s);
        modes.push_back(m);
    }
    void process_pending_input() override
    {
        events.push_back("input");
        ++points;
        if (on_input) on_input(points);
    }
    bool stop_requested() override
    {
        events.push_back("stop?");
        return stop_at > 0 && points >= stop_at;
    }
    ChartMode chart_mode_now(ChartMode current) override
    {
        events.push_back("mode?");
        return mode_now ? mode_now(points + 1, current) : current;
    }
    bool rows_written_now() override
    {
        events.push_back("rows?");
        return rows_now ? rows_now(points + 1) : true;
    }
    void warning(const std::string& text) override
    {
        events.push_back("warning");
        warnings.push_back(text);
    }
    void close_run_files() override { events.push_back("close"); }
    void run_ended(const RunResult& r) override
    {
        events.push_back("ended");
        results.push_back(r);
    }
};

// The main window's defaults with some entry texts replaced (1-based Edit numbers).
inline SettingsInput input_with(std::initializer_list<std::pair<int, const char*>> edits,
                                bool write_output = false, bool general_relativity = false)
{
    SettingsInput in = default_settings_input();
    for (const auto& [edit, text] : edits) in.edit[static_cast<std::size_t>(edit - 1)] = text;
    in.write_output = write_output;
    in.general_relativity = general_relativity;
    return in;
}

}  // namespace orbivex::testing
