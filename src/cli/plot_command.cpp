#include "cli/plot_command.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "cli/exit_status.h"
#include "cli/run_report.h"
#include "output/plot_scripts.h"
#include "output/safe_file.h"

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

// Every pause left out: a line whose command (or a command after ';') is pause.
std::string without_pauses(const std::string& text)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        bool pause = false;
        for (std::size_t start = 0; start != std::string::npos;) {
            const std::size_t word = line.find_first_not_of(" \t", start);
            if (word != std::string::npos && line.compare(word, 5, "pause") == 0) pause = true;
            const std::size_t semi = line.find(';', start);
            start = semi == std::string::npos ? semi : semi + 1;
        }
        if (!pause) out += line + "\n";
        at = end + 1;
    }
    return out;
}

// The scripts' digests that the run record holds: "axes:HEX ecce:HEX ...", or "".
std::string recorded_digests(const std::string& folder, std::int64_t stamp)
{
    std::string record;
    int err = 0;
    if (!read_whole(folder + "/" + std::to_string(stamp) + "_run.toml", record, err)) return {};
    const std::string key = "plot_scripts = \"";
    const std::size_t at = record.find("\n" + key);
    if (at == std::string::npos) return {};
    const std::size_t start = at + 1 + key.size();
    const std::size_t end = record.find('"', start);
    return end == std::string::npos ? std::string() : record.substr(start, end - start);
}

}  // namespace

int plot_run(const PlotOptions& o)
{
    const std::int64_t stamp = o.stamp;
    const std::string& format = o.format;
    const std::string folder = o.folder.empty() ? "." : o.folder;
    const std::string terminal = format == "pdf"   ? "pdfcairo size 8in,5.5in"
                                 : format == "svg" ? "svg size 1200,800 dynamic"
                                                   : "pngcairo size 1600,1100";
    const std::string digests = recorded_digests(folder, stamp);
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
    int status = kExitCompleted;
    for (const char* suffix : plot_script_suffixes()) {
        const std::string file = std::to_string(stamp) + suffix;
        const std::string name = file.substr(0, file.size() - 4);  // without ".plt"
        const std::string path = folder + "/" + file;
        std::string text;
        int err = 0;
        if (!read_whole(path, text, err)) {
            std::fprintf(stderr, "orbivex-cli: cannot read '%s': %s\n", printable(path).c_str(),
                         std::strerror(err));
            status = kExitFileError;
            break;
        }
        if (!o.trust_scripts) {
            const std::string expected = plot_script_digest_entry(suffix, text);
            if (digests.empty() || digests.find(expected) == std::string::npos) {
                std::fprintf(stderr,
                             "orbivex-cli: '%s' is not the script the run wrote (%s); a script can run "
                             "commands, so it is not rendered: give --trust-scripts to render it anyway\n",
                             printable(path).c_str(),
                             digests.empty() ? "no run record holds its digest" : "its digest differs");
                status = kExitRefused;
                break;
            }
        }
        const std::string drawn = std::string(scratch) + "/image." + format;
        const std::string commands = "set terminal " + terminal + "\nset output '" + drawn + "'\n" +
                                     without_pauses(text) + "set output\n";
        const int g = run_gnuplot(folder, commands);
        if (g != 0) {
            if (g == 127)
                std::fprintf(stderr,
                             "orbivex-cli: gnuplot is not installed (apt-get install gnuplot-nox); it draws "
                             "'%s'\n",
                             printable(path).c_str());
            else if (g == -2)
                std::fprintf(stderr,
                             "orbivex-cli: gnuplot took longer than a minute on '%s' and was stopped\n",
                             printable(path).c_str());
            else
                std::fprintf(stderr, "orbivex-cli: gnuplot failed on '%s' (status %d)\n",
                             printable(path).c_str(), g);
            status = kExitFileError;
            break;
        }
        std::string image;
        if (!read_whole(drawn, image, err)) {
            std::fprintf(stderr, "orbivex-cli: gnuplot wrote no image for '%s'\n", printable(path).c_str());
            status = kExitFileError;
            break;
        }
        ::unlink(drawn.c_str());
        const std::string out = folder + "/" + name + "." + format;
        err = write_file_replacing(out, image, true);
        if (err != 0) {
            std::fprintf(stderr, "orbivex-cli: cannot write '%s': %s\n", printable(out).c_str(),
                         std::strerror(err));
            status = kExitFileError;
            break;
        }
        if (!o.quiet) std::printf("%s\n", printable(out).c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return status;
}

}  // namespace orbivex::cli
