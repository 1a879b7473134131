#include "cli/plot_command.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "cli/exit_status.h"
#include "cli/run_command.h"
#include "cli/run_report.h"
#include "output/plot_scripts.h"
#include "output/safe_file.h"
#include "output/settings_file.h"
#include "run/settings_reader.h"

namespace orbivex::cli {

namespace {

bool read_whole(const std::string& path, std::string& out, int& err)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    err = n < 0 ? errno : 0;
    ::close(fd);
    return n == 0;
}

// Runs gnuplot in `folder` on the commands given on its standard input; its messages
// go to our standard error. Returns its exit status, -1 if it could not start, -2 when
// it was stopped after `limit_s` seconds.
int run_gnuplot(const std::string& folder, const std::string& commands, int limit_s = 60)
{
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::dup2(in[0], 0);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 1);
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        const char* argv[] = {"gnuplot", nullptr};
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(in[0]);
    std::size_t done = 0;
    write_all(in[1], commands.data(), commands.size(), done);  // gnuplot's status tells what went wrong
    ::close(in[1]);
    // Never waits for ever: the gnuplot started here is stopped by its process id.
    int status = 0;
    for (int tenths = 0;; ++tenths) {
        const pid_t done_pid = ::waitpid(child, &status, WNOHANG);
        if (done_pid == child) break;
        if (done_pid < 0 && errno != EINTR) return -1;
        if (tenths >= limit_s * 10) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return -2;
        }
        ::usleep(100000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// gnuplot takes a command cut short down to its least length: "pa" is pause.
bool is_command(std::string_view word, std::string_view full, std::size_t least)
{
    return word.size() >= least && word.size() <= full.size() && full.substr(0, word.size()) == word;
}

bool word_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

enum class LineKind { Keep, Pause, Unsure };

// One line of a script as gnuplot reads it (continuations joined): Pause when one of
// its commands is a pause, Unsure (with why) when it could make gnuplot run commands
// that cannot be seen here, or when its commands cannot be told apart. A command
// begins the line, or follows ';', '{' or '}', or the condition of an if or while,
// an else or a do for [...].
LineKind classify_line(std::string_view line, std::string& why)
{
    const std::size_t n = line.size();
    std::size_t i = 0;
    const auto skip_blanks = [&] {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    };
    const auto skip_quoted = [&]() -> bool {  // at an opening quote; false when unclosed
        const char q = line[i++];
        for (; i < n && line[i] != q; ++i)
            if (q == '"' && line[i] == '\\') ++i;
        if (i >= n) return false;
        ++i;
        return true;
    };
    const auto skip_group = [&](char open, char close) -> bool {  // a balanced (...) or [...]
        if (i >= n || line[i] != open) return false;
        int depth = 0;
        while (i < n) {
            const char c = line[i];
            if (c == '"' || c == '\'') {
                if (!skip_quoted()) return false;
                continue;
            }
            if (c == open) ++depth;
            if (c == close && --depth == 0) {
                ++i;
                return true;
            }
            ++i;
        }
        return false;
    };
    const auto unsure = [&](std::string text) {
        why = std::move(text);
        return LineKind::Unsure;
    };
    bool at_command = true;
    while (i < n) {
        if (at_command) {
            at_command = false;
            for (;;) {
                skip_blanks();
                const std::size_t start = i;
                while (i < n && word_char(line[i])) ++i;
                const std::string_view word = line.substr(start, i - start);
                skip_blanks();
                if (word == "if" || word == "while") {
                    if (!skip_group('(', ')')) return unsure("its condition cannot be read");
                } else if (word == "do") {
                    const std::size_t f = i;
                    while (i < n && word_char(line[i])) ++i;
                    const bool loop = line.substr(f, i - f) == "for";
                    skip_blanks();
                    if (!loop || !skip_group('[', ']')) return unsure("its loop cannot be read");
                } else if (word != "else") {
                    // A variable's or function's definition (pa = 1) is no command.
                    const bool definition = i < n && line[i] == '=' && (i + 1 >= n || line[i + 1] != '=');
                    if (!definition && is_command(word, "pause", 2)) return LineKind::Pause;
                    if (!definition && is_command(word, "evaluate", 4))
                        return unsure("eval runs commands made from text");
                    if (!definition && (is_command(word, "load", 1) || is_command(word, "call", 2)))
                        return unsure("it runs the commands of another file");
                    break;
                }
            }
            continue;
        }
        const char c = line[i];
        if (c == '"' || c == '\'') {
            if (!skip_quoted()) return unsure("a quote is not closed");
            continue;
        }
        if (c == '#') break;  // a comment to the end of the line
        if (c == '@') return unsure("a macro runs the commands its text holds");
        if (c == ';' || c == '{' || c == '}') at_command = true;
        ++i;
    }
    return LineKind::Keep;
}

// The script with every line holding a pause left out: gnuplot never waits. A line
// that may pause in a way not seen here is refused: "" with the line in `refused`.
std::string without_pauses(const std::string& text, std::string& refused)
{
    std::string out;
    std::size_t at = 0, number = 1;
    while (at < text.size()) {
        // A line ending in a backslash goes on in the next, for gnuplot too.
        std::size_t end = at;
        std::string joined;
        const std::size_t first = number;
        for (;;) {
            end = text.find('\n', end);
            if (end == std::string::npos) end = text.size();
            ++number;
            if (end > at && text[end - 1] == '\\' && end < text.size()) {
                ++end;
                continue;
            }
            break;
        }
        const std::string physical = text.substr(at, end - at);
        for (std::size_t k = 0; k < physical.size(); ++k) {
            if (physical[k] == '\\' && k + 1 < physical.size() && physical[k + 1] == '\n')
                ++k;
            else
                joined += physical[k];
        }
        std::string why;
        const LineKind kind = classify_line(joined, why);
        if (kind == LineKind::Unsure) {
            refused = "line " + std::to_string(first) + " ('" + joined + "') may make gnuplot wait: " + why;
            return {};
        }
        if (kind == LineKind::Keep) out += physical + "\n";
        at = end + 1;
    }
    return out;
}

// A small regular file's bytes, opened without waiting (a FIFO is refused, not read);
// false with why in `problem`.
bool read_small_file(const std::string& path, std::string& out, std::string& problem)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = errno == ENOENT ? "does not exist" : std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        problem = std::string("cannot be read: ") + std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        problem = "is not a regular file";
    else if (st.st_size > kMaxSettingsFileBytes)
        problem = "is larger than 1 MB";
    if (problem.empty()) {
        out.resize(static_cast<std::size_t>(st.st_size));
        const ssize_t got = ::pread(fd, out.data(), out.size(), 0);
        if (got != static_cast<ssize_t>(out.size()))
            problem = got < 0 ? std::string("cannot be read: ") + std::strerror(errno) : "changed while read";
    }
    ::close(fd);
    return problem.empty();
}

// The five scripts exactly as run `stamp` wrote them, made again from the settings in
// its record: numbers read and checked, so nothing of the folder's text reaches
// gnuplot. False with why in `problem` (a phrase after the record's name).
bool scripts_from_record(const std::string& path, std::int64_t stamp, std::array<PlotScript, 5>& scripts,
                         std::string& problem)
{
    std::string text;
    if (!read_small_file(path, text, problem)) return false;
    if (text.empty()) {
        problem = "is empty";
        return false;
    }
    // The record is written whole, its settings before [record]'s stamp line: without
    // that line its settings may be cut short too, and would be read as other numbers.
    const std::string stamp_line = "\nstamp = " + std::to_string(stamp) + "\n";
    const std::size_t section = text.find("\n[record]\n");
    if (section == std::string::npos || text.find(stamp_line, section) == std::string::npos) {
        problem = "is cut short or not run " + std::to_string(stamp) + "'s (its [record] section has no '" +
                  stamp_line.substr(1, stamp_line.size() - 2) + "')";
        return false;
    }
    SettingsInput in = default_settings_input();
    RunSettings settings;
    try {
        read_settings_text(text, std::filesystem::path(path).filename().string(), in);
        read_settings(in, settings);
    } catch (const SettingsError& e) {
        problem = std::string("holds settings that cannot be read (") + e.what() + ")";
        return false;
    }
    scripts = make_plot_scripts(stamp, settings.M1, settings.M2, settings.M3, settings.clight);
    return true;
}

}  // namespace

namespace {

// The times of the elements file's last row (inner periods, Myr); false with the
// problem in `problem`.
bool last_row_times(const std::string& path, double& periods, double& myr, std::string& problem)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    struct stat st {};
    std::string tail;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        const off_t want = std::min<off_t>(st.st_size, 8192);
        tail.resize(static_cast<std::size_t>(want));
        const ssize_t n = ::pread(fd, tail.data(), tail.size(), st.st_size - want);
        tail.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    while (!tail.empty() && tail.back() == '\n') tail.pop_back();
    const std::size_t nl = tail.rfind('\n');
    const std::string row = nl == std::string::npos ? tail : tail.substr(nl + 1);
    const char* p = row.data();
    const char* end = p + row.size();
    double v[2] = {0.0, 0.0};
    for (double& x : v) {
        while (p < end && *p == ' ') ++p;
        const auto r = std::from_chars(p, end, x);
        if (r.ec != std::errc()) {
            problem = "its last row holds no times";
            return false;
        }
        p = r.ptr;
    }
    periods = v[0];
    myr = v[1];
    if (!(periods > 0.0 && myr > 0.0 && std::isfinite(periods) && std::isfinite(myr))) {
        problem = "it holds no output point after the start";
        return false;
    }
    return true;
}

const char* paper_terminal(const std::string& format)
{
    // 7 x 4.5 inches with 10-point text: the PNG at 300 dpi, text and lines scaled
    // from gnuplot's 72 points per inch by 300/72.
    if (format == "pdf") return "pdfcairo size 7in,4.5in enhanced font 'sans,10'";
    if (format == "svg") return "svg size 504,324 dynamic enhanced font 'sans-serif,10'";
    return "pngcairo size 2100,1350 enhanced font 'sans,10' fontscale 4.1666667 linewidth 4.1666667";
}

void report_gnuplot_failure(int g, const std::string& what, int limit_s = 60)
{
    if (g == 127)
        std::fprintf(stderr,
                     "orbivex-cli: gnuplot is not installed (apt-get install gnuplot-nox); it draws '%s'\n",
                     printable(what).c_str());
    else if (g == -2 && limit_s == 60)
        std::fprintf(stderr, "orbivex-cli: gnuplot took longer than a minute on '%s' and was stopped\n",
                     printable(what).c_str());
    else if (g == -2)
        std::fprintf(stderr, "orbivex-cli: gnuplot took longer than %d seconds on '%s' and was stopped\n",
                     limit_s, printable(what).c_str());
    else
        std::fprintf(stderr, "orbivex-cli: gnuplot failed on '%s' (status %d)\n", printable(what).c_str(), g);
}

// Moves an image gnuplot drew in the scratch folder to its name beside the run's files.
int place_image(const std::string& drawn, const std::string& out, const std::string& what, bool quiet,
                bool png_300_dpi = false)
{
    std::string image;
    int err = 0;
    if (!read_whole(drawn, image, err)) {
        std::fprintf(stderr, "orbivex-cli: gnuplot wrote no image for '%s'\n", printable(what).c_str());
        return kExitFileError;
    }
    ::unlink(drawn.c_str());
    if (png_300_dpi) {
        image = png_with_resolution(image, 300);
        if (image.empty()) {
            std::fprintf(stderr, "orbivex-cli: gnuplot wrote no PNG image for '%s'\n",
                         printable(what).c_str());
            return kExitFileError;
        }
    }
    err = write_file_replacing(out, image, true);
    if (err != 0) {
        std::fprintf(stderr, "orbivex-cli: cannot write '%s': %s\n", printable(out).c_str(),
                     std::strerror(err));
        return kExitFileError;
    }
    if (!quiet) std::printf("%s\n", printable(out).c_str());
    return kExitCompleted;
}

// The run's figures from scripts made again from its record: a script can run commands
// through gnuplot (system, !), and whoever prepared the folder could have rewritten a
// script and anything stored beside it. With --trust-scripts, the folder's own scripts
// as they are.
int plot_classic(const PlotOptions& o, const std::string& folder, const std::string& scratch)
{
    const std::int64_t stamp = o.stamp;
    const std::string& format = o.format;
    const std::string terminal = format == "pdf"   ? "pdfcairo size 8in,5.5in"
                                 : format == "svg" ? "svg size 1200,800 dynamic"
                                                   : "pngcairo size 1600,1100";
    // What each script is called in messages, and its commands without pauses. Every
    // script is made or read and checked before any is drawn: one refused, none drawn.
    std::vector<std::string> names, commands;
    const auto add = [&](const std::string& what, const std::string& text) {
        std::string refused;
        commands.push_back(without_pauses(text, refused));
        names.push_back(what);
        if (refused.empty()) return true;
        std::fprintf(stderr, "orbivex-cli: '%s' %s; it is not rendered\n", printable(what).c_str(),
                     printable(refused).c_str());
        return false;
    };
    if (o.trust_scripts) {
        std::fprintf(stderr,
                     "orbivex-cli: --trust-scripts: the scripts in '%s' are rendered as they are, and any "
                     "commands they contain are run\n",
                     printable(folder).c_str());
        for (const char* suffix : plot_script_suffixes()) {
            const std::string path = folder + "/" + std::to_string(stamp) + suffix;
            std::string text;
            int err = 0;
            if (!read_whole(path, text, err)) {
                std::fprintf(stderr, "orbivex-cli: cannot read '%s': %s\n", printable(path).c_str(),
                             std::strerror(err));
                return kExitFileError;
            }
            if (!add(path, text)) return kExitRefused;
        }
    } else {
        const std::string record = folder + "/" + std::to_string(stamp) + "_run.toml";
        std::array<PlotScript, 5> scripts;
        std::string problem;
        if (!scripts_from_record(record, stamp, scripts, problem)) {
            // No run at all is a missing file, as it always was; a run without its
            // record is refused.
            struct stat st {};
            const std::string first = folder + "/" + std::to_string(stamp) + plot_script_suffixes()[0];
            if (::lstat(record.c_str(), &st) != 0 && errno == ENOENT && ::lstat(first.c_str(), &st) != 0 &&
                errno == ENOENT) {
                std::fprintf(stderr, "orbivex-cli: cannot read '%s': %s (no run %lld in '%s')\n",
                             printable(record).c_str(), std::strerror(ENOENT), static_cast<long long>(stamp),
                             printable(folder).c_str());
                return kExitFileError;
            }
            std::fprintf(stderr,
                         "orbivex-cli: cannot draw run %lld: its run record '%s' %s, and the figures are "
                         "drawn from scripts made from the record's settings; --trust-scripts renders the "
                         "folder's own scripts as they are, including any commands they contain\n",
                         static_cast<long long>(stamp), printable(record).c_str(),
                         printable(problem).c_str());
            return kExitRefused;
        }
        for (const PlotScript& script : scripts) {
            const std::string file = std::to_string(stamp) + script.suffix;
            if (!add(file + " (made from the run record)", script.text)) return kExitRefused;
            // Only said: an edited script in the folder is not what is drawn.
            std::string text, unread;
            if (!o.quiet && read_small_file(folder + "/" + file, text, unread) && text != script.text)
                std::fprintf(stderr,
                             "orbivex-cli: note: '%s' differs from the script the run wrote; its figure is "
                             "drawn from the one made again from the run record (--trust-scripts renders "
                             "the folder's scripts as they are, including any commands they contain)\n",
                             printable(folder + "/" + file).c_str());
        }
    }
    std::size_t k = 0;
    for (const char* suffix : plot_script_suffixes()) {
        const std::string file = std::to_string(stamp) + suffix;
        const std::string name = file.substr(0, file.size() - 4);  // without ".plt"
        const std::string drawn = scratch + "/image." + format;
        // The commands go to gnuplot's standard input: no path in the folder is loaded.
        const int g = run_gnuplot(folder, "set terminal " + terminal + "\nset output '" + drawn + "'\n" +
                                              commands[k] + "set output\n");
        if (g != 0) {
            report_gnuplot_failure(g, names[k]);
            return kExitFileError;
        }
        const int placed = place_image(drawn, folder + "/" + name + "." + format, names[k], o.quiet);
        if (placed != kExitCompleted) return placed;
        ++k;
    }
    return kExitCompleted;
}

int plot_paper(const PlotOptions& o, const std::string& folder, const std::string& scratch)
{
    const std::string stamp = std::to_string(o.stamp);
    const std::string taei = folder + "/" + stamp + "_taei.txt";
    const std::string coor = folder + "/" + stamp + "_coor.txt";
    double periods = 0.0, myr = 0.0;
    std::string problem;
    if (!last_row_times(taei, periods, myr, problem)) {
        std::fprintf(stderr, "orbivex-cli: cannot draw run %s from '%s': %s\n", stamp.c_str(),
                     printable(taei).c_str(), problem.c_str());
        return kExitFileError;
    }
    if (::access(coor.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "orbivex-cli: cannot draw run %s from '%s': %s\n", stamp.c_str(),
                     printable(coor).c_str(), std::strerror(errno));
        return kExitFileError;
    }
    const std::vector<std::string> formats =
        o.format_given ? std::vector<std::string>{o.format} : std::vector<std::string>{"png", "pdf", "svg"};
    for (const PlotScript& script : make_paper_plot_scripts(o.stamp, myr * 1e6 / periods, periods)) {
        const std::string file = stamp + script.suffix;
        const std::string name = file.substr(0, file.size() - 4);  // without ".plt"
        std::string commands;
        for (const std::string& format : formats)
            commands += std::string("reset\nset terminal ") + paper_terminal(format) + "\nset output '" +
                        scratch + "/image." + format + "'\n" + script.text + "set output\n";
        // Thick antialiased lines through hundreds of thousands of points take cairo's
        // PNG renderer minutes; five per format, and then gnuplot is stopped.
        const int limit_s = 300 * static_cast<int>(formats.size());
        const int g = run_gnuplot(folder, commands, limit_s);
        if (g != 0) {
            report_gnuplot_failure(g, name + " (paper style)", limit_s);
            return kExitFileError;
        }
        for (const std::string& format : formats) {
            const int placed = place_image(scratch + "/image." + format, folder + "/" + name + "." + format,
                                           name + " (paper style)", o.quiet, format == "png");
            if (placed != kExitCompleted) return placed;
        }
    }
    return kExitCompleted;
}

}  // namespace

std::string png_with_resolution(const std::string& png, int dpi)
{
    // Signature (8 bytes), then the IHDR chunk: length, type, 13 bytes, CRC.
    constexpr std::size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;
    if (png.size() < kAfterHeader || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        png.compare(12, 4, "IHDR") != 0)
        return {};
    // Pixels per metre, rounded.
    const auto ppm = static_cast<std::uint32_t>(dpi / 0.0254 + 0.5);
    unsigned char chunk[4 + 4 + 9 + 4] = {0, 0, 0, 9, 'p', 'H', 'Y', 's'};
    for (int axis = 0; axis < 2; ++axis)
        for (int b = 0; b < 4; ++b) chunk[8 + 4 * axis + b] = static_cast<unsigned char>(ppm >> (24 - 8 * b));
    chunk[16] = 1;  // unit: the metre
    const uLong crc = ::crc32(::crc32(0L, Z_NULL, 0), chunk + 4, 4 + 9);
    for (int b = 0; b < 4; ++b) chunk[17 + b] = static_cast<unsigned char>(crc >> (24 - 8 * b));
    std::string out = png.substr(0, kAfterHeader);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk);
    // A resolution already there is left out: only the one just written counts.
    std::size_t at = kAfterHeader;
    while (at + 12 <= png.size()) {
        const std::size_t length = (std::size_t{static_cast<unsigned char>(png[at])} << 24) |
                                   (std::size_t{static_cast<unsigned char>(png[at + 1])} << 16) |
                                   (std::size_t{static_cast<unsigned char>(png[at + 2])} << 8) |
                                   std::size_t{static_cast<unsigned char>(png[at + 3])};
        if (length > png.size() - at - 12) return {};
        if (png.compare(at + 4, 4, "pHYs") != 0) out.append(png, at, length + 12);
        at += length + 12;
    }
    return at == png.size() ? out : std::string();
}

int plot_run(const PlotOptions& o)
{
    const std::string folder = o.folder.empty() ? "." : o.folder;
    // A gnuplot that ends early (or never started) closes its input: its status tells.
    std::signal(SIGPIPE, SIG_IGN);
    // gnuplot writes into a private folder; the images then go to their names beside
    // the scripts, replacing a file (or a link) there rather than writing through it.
    char scratch_template[] = "/tmp/orbivex-plot-XXXXXX";
    const char* scratch = ::mkdtemp(scratch_template);
    if (scratch == nullptr) {
        std::fprintf(stderr, "orbivex-cli: cannot make a scratch folder: %s\n", std::strerror(errno));
        return kExitFileError;
    }
    const int status = o.style == "paper" ? plot_paper(o, folder, scratch) : plot_classic(o, folder, scratch);
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return status;
}

PlotCommand::PlotCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "plot",
          "Render the five figures of run N into images (no display needed): its gnuplot scripts made "
          "again from its run record, or figures for a paper drawn from its rows (--style paper)"))
{
    command_->add_option("stamp", stamp_text_, "The run's stamp N")->required()->type_name("N");
    command_->add_option("--dir", options_.folder, "Folder of the run's files [default: .]")
        ->type_name("DIR");
    command_->add_option("--format", options_.format, "Image format [default: png]")
        ->type_name("png|pdf|svg")
        ->check(CLI::IsMember({"png", "pdf", "svg"}));
    command_
        ->add_option("--style", options_.style,
                     "classic: the run's scripts; paper: figures for a paper (PNG at 300 dpi, PDF and "
                     "SVG) [default: classic]")
        ->type_name("classic|paper")
        ->check(CLI::IsMember({"classic", "paper"}));
    command_->add_flag("--trust-scripts", options_.trust_scripts,
                       "classic: render the folder's own N_gnuplotdata_*.plt as they are, running any "
                       "commands they contain (system, !), instead of scripts made again from the run "
                       "record N_run.toml; only for scripts you edited yourself");
    command_->add_flag("-q,--quiet", options_.quiet, "Print nothing but errors");
}

bool PlotCommand::parsed() const
{
    return command_->parsed();
}

int PlotCommand::run()
{
    if (!parse_stamp(stamp_text_, options_.stamp)) {
        std::fprintf(stderr, "orbivex-cli: plot takes a stamp, not '%s'\n", printable(stamp_text_).c_str());
        return kExitRefused;
    }
    options_.format_given = command_->get_option("--format")->count() > 0;
    return plot_run(options_);
}

}  // namespace orbivex::cli
