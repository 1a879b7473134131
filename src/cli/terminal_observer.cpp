#include "cli/terminal_observer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>

#include "cli/run_report.h"

namespace orbivex::cli {

namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void on_stop_signal(int sig)
{
    if (g_stop_signal == 0) g_stop_signal = sig;
}

// Redraw the bar at most this often: a run may pass thousands of output points per
// second, and a terminal is slow.
constexpr double kRedrawSeconds = 0.2;

}  // namespace

std::string duration_text(double s)
{
    char buf[32];
    if (!(s >= 0.0)) s = 0.0;
    if (s < 60.0) {
        std::snprintf(buf, sizeof buf, "%.1f s", s);
    } else if (s < 3600.0) {
        const long t = std::lround(s);
        std::snprintf(buf, sizeof buf, "%ldm%02lds", t / 60, t % 60);
    } else if (s < 100.0 * 3600.0) {
        const long t = std::lround(s / 60.0);
        std::snprintf(buf, sizeof buf, "%ldh%02ldm", t / 60, t % 60);
    } else if (s < 1000.0 * 86400.0) {
        const long t = std::lround(s / 3600.0);
        std::snprintf(buf, sizeof buf, "%ldd%02ldh", t / 24, t % 24);
    } else {
        // An estimate from the first moments of a very long run: only its size matters.
        std::snprintf(buf, sizeof buf, "> 999 d");
    }
    return buf;
}

void install_stop_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    // After the first delivery the default action is back: a second Ctrl-C ends the
    // process at once, for a run whose next output point is too far away.
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int stop_signal()
{
    return static_cast<int>(g_stop_signal);
}

TerminalObserver::TerminalObserver(std::FILE* err, bool bar, bool warnings)
    : err_(err), bar_(bar), warnings_(warnings)
{
}

void TerminalObserver::run_started(const RunStart& start)
{
    tmax_periods_ = start.settings.Tmax;
    tmax_years_ = start.settings.Tmax_years;
    start_ = Clock::now();
    drawn_once_ = false;
    have_sample_ = false;
    first_warning_.clear();
}

void TerminalObserver::output_point(const OutputPoint& point)
{
    if (!bar_) return;
    const OutputSample& s = point.sample;
    t_periods_ = s.t_periods;
    t_years_ = s.t_years;
    energy_error_ = s.energy_error;
    if (!have_sample_) {
        e_in_min_ = e_in_max_ = s.e_in;
        e_out_min_ = e_out_max_ = s.e_out;
        have_sample_ = true;
    } else {
        e_in_min_ = std::min(e_in_min_, s.e_in), e_in_max_ = std::max(e_in_max_, s.e_in);
        e_out_min_ = std::min(e_out_min_, s.e_out), e_out_max_ = std::max(e_out_max_, s.e_out);
    }
    const auto now = Clock::now();
    if (drawn_once_ && std::chrono::duration<double>(now - last_draw_).count() < kRedrawSeconds) return;
    last_draw_ = now;
    drawn_once_ = true;
    draw(std::chrono::duration<double>(now - start_).count());
}

bool TerminalObserver::stop_requested()
{
    return g_stop_signal != 0;
}

void TerminalObserver::warning(const std::string& text)
{
    // A checkpoint that could not be written is told every time, an accuracy missed once
    // (the run tells it once); the run goes on.
    if (text.rfind("checkpoint", 0) == 0 || text.rfind("accuracy", 0) == 0) {
        clear_line();
        std::fprintf(err_, "orbivex-cli: warning: %s\n", printable(text).c_str());
        return;
    }
    // A large error is told once, at the run's end (not with --quiet).
    if (text.rfind("large error", 0) == 0) {
        if (!warnings_) return;
        clear_line();
        std::fprintf(err_, "orbivex-cli: warning: %s\n", printable(text).c_str());
        return;
    }
    if (first_warning_.empty()) first_warning_ = text;
    if (!warnings_) return;
    clear_line();
    std::fprintf(err_, "orbivex-cli: warning: %s (further ones are only counted)\n", text.c_str());
}

void TerminalObserver::run_ended(const RunResult&)
{
    clear_line();
}

int TerminalObserver::columns() const
{
    winsize ws{};
    if (ioctl(fileno(err_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    if (const char* c = std::getenv("COLUMNS")) {
        const int n = std::atoi(c);
        if (n > 0) return n;
    }
    return 80;
}

void TerminalObserver::draw(double elapsed)
{
    // Share of the run done, by the time reached against the typed run length.
    double f = 1.0;
    if (tmax_years_ > 0.0)
        f = std::clamp(t_years_ / tmax_years_, 0.0, 1.0);
    else if (tmax_periods_ > 0.0)
        f = std::clamp(t_periods_ / tmax_periods_, 0.0, 1.0);
    if (!std::isfinite(f)) f = 1.0;

    char buf[256];
    std::snprintf(buf, sizeof buf, "%5.1f%%  %s", 100.0 * f, duration_text(elapsed).c_str());
    std::string tail = buf;
    if (f > 0.0 && f < 1.0) tail += ", " + duration_text(elapsed * (1.0 - f) / f) + " left";
    if (have_sample_) {
        std::snprintf(buf, sizeof buf, "  e_in %5.3f..%5.3f  e_out %5.3f..%5.3f  dE/E %8.1e", e_in_min_,
                      e_in_max_, e_out_min_, e_out_max_, energy_error_);
        tail += buf;
    }

    // The bar takes the room the figures leave, up to 30 columns, and is left out on a
    // narrow terminal.
    const int cols = columns();
    const int room = std::min(cols - 1 - static_cast<int>(tail.size()) - 3, 30);
    std::string line = "\r";
    if (room >= 10) {
        const int filled = static_cast<int>(std::lround(f * room));
        line += '[';
        line.append(static_cast<std::size_t>(filled), '#');
        line.append(static_cast<std::size_t>(room - filled), '-');
        line += "] ";
    }
    line += tail;
    // Never wrap: a wrapped line cannot be redrawn in place.
    const std::size_t max_len = static_cast<std::size_t>(std::max(cols - 1, 10)) + 1;
    if (line.size() > max_len) line.resize(max_len);
    const std::size_t width_now = line.size() - 1;
    if (width_now < shown_width_) line.append(shown_width_ - width_now, ' ');
    shown_width_ = width_now;
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fflush(err_);
}

void TerminalObserver::clear_line()
{
    if (shown_width_ == 0) return;
    std::string blank = "\r";
    blank.append(shown_width_, ' ');
    blank += '\r';
    std::fwrite(blank.data(), 1, blank.size(), err_);
    std::fflush(err_);
    shown_width_ = 0;
}

}  // namespace orbivex::cli
