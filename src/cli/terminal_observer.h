#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "run/run_events.h"

namespace orbivex::cli {

// SIGINT and SIGTERM act as STOP: the first one asks the run to end at its next output
// point; a second one of the same kind takes the default action and ends the process.
void install_stop_signals();
// The first stop signal received (SIGINT or SIGTERM), or 0.
int stop_signal();

// A duration for the progress line: "12.3 s", "4m05s", "7h03m", "3d07h", "> 999 d";
// never wider than 8 characters, whatever the number.
std::string duration_text(double seconds);

// The terminal side of a run: answers the stop question from the signal flag, draws a
// one-line progress bar on a terminal and shows the first c-function warning.
class TerminalObserver : public RunObserver, public RunControl {
public:
    // bar: draw the progress bar on err; warnings: print the first warning on err.
    TerminalObserver(std::FILE* err, bool bar, bool warnings);

    void run_started(const RunStart& start) override;
    void output_point(const OutputPoint& point) override;
    bool stop_requested() override;
    void warning(const std::string& text) override;
    void run_ended(const RunResult& r) override;

    const std::string& first_warning() const { return first_warning_; }

private:
    using Clock = std::chrono::steady_clock;

    void draw(double elapsed);
    void clear_line();
    int columns() const;

    std::FILE* err_;
    bool bar_;
    bool warnings_;
    std::string first_warning_;

    Clock::time_point start_{};
    Clock::time_point last_draw_{};
    bool drawn_once_ = false;
    std::size_t shown_width_ = 0;  // characters of the bar line now on screen

    double tmax_periods_ = 0.0;  // typed run length, inner periods
    double t_periods_ = 0.0;
    double tmax_years_ = 0.0;  // typed run length in years, NaN when in inner periods
    double t_years_ = 0.0;
    double energy_error_ = 0.0;
    bool have_sample_ = false;
    double e_in_min_ = 0.0, e_in_max_ = 0.0, e_out_min_ = 0.0, e_out_max_ = 0.0;
};

}  // namespace orbivex::cli
