#pragma once

// An observer and control that record every event and question of a run, with the
// samples and progress reports they were handed.

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "run/run_driver.h"
#include "run/settings_reader.h"

namespace orbivex::test_support {

class RecordingObserver : public RunObserver, public RunControl {
public:
    std::vector<std::string> events;
    std::vector<OutputSample> samples;  // every output point's sample
    std::vector<OutputSample> rows;     // the samples of output points that record rows
    std::vector<ProgressReport> progress;
    std::vector<std::size_t> samples_before_progress;  // samples seen before each report
    std::vector<long long> indices;
    std::vector<std::string> warnings;
    std::vector<RunResult> results;

    // Called at every output point with its 1-based number, after it is recorded.
    std::function<void(int)> on_point;
    int stop_at = 0;                    // answer stop_requested() with true from this output point on
    std::function<bool(int)> rows_now;  // rows not paused at output point n (1-based)

    int points() const { return static_cast<int>(samples.size()); }

    void run_started(const RunStart&) override { events.push_back("started"); }
    void output_point(const OutputPoint& p) override
    {
        events.push_back("point");
        if (p.progress) {
            progress.push_back(*p.progress);
            samples_before_progress.push_back(samples.size());
        }
        samples.push_back(p.sample);
        indices.push_back(p.index);
        if (p.rows) rows.push_back(p.sample);
        if (on_point) on_point(points());
    }
    void warning(const std::string& text) override
    {
        events.push_back("warning");
        warnings.push_back(text);
    }
    void finish() override { events.push_back("finish"); }
    void run_ended(const RunResult& r) override
    {
        events.push_back("ended");
        results.push_back(r);
    }

    bool stop_requested() override
    {
        events.push_back("stop?");
        return stop_at > 0 && points() >= stop_at;
    }
    bool rows_paused() override
    {
        events.push_back("rows?");
        return rows_now ? !rows_now(points() + 1) : false;
    }
};

using TextList = std::initializer_list<std::pair<const char*, const char*>>;

// The main window's defaults with some settings (of any kind) typed otherwise, by short
// name.
inline SettingsInput texts_with(TextList texts, bool write_output = false, bool general_relativity = false)
{
    SettingsInput in = default_settings_input();
    for (const auto& [name, text] : texts) {
        const SettingField* f = schema_entry(name);
        if (f == nullptr) throw std::invalid_argument(std::string("no setting ") + name);
        in.text(*f) = text;
    }
    in.write_output = write_output;
    in.set_flag("gr", general_relativity);
    return in;
}

// The same, read into settings.
inline RunSettings settings_with(TextList texts, bool write_output = false, bool general_relativity = false)
{
    RunSettings rs;
    read_settings(texts_with(texts, write_output, general_relativity), rs);
    return rs;
}

}  // namespace orbivex::test_support
