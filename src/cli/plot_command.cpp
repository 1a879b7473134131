#include "cli/plot_command.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "cli/run_report.h"
#include "output/safe_file.h"

namespace orbivex::cli {

namespace {

constexpr const char* kScripts[] = {"_gnuplotdata_axes", "_gnuplotdata_ecce", "_gnuplotdata_incl",
                                    "_gnuplotdata_orbits", "_gnuplotdata_RadialV1&V3"};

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
// go to our standard error. Returns its exit status, or -1 if it could not start.
int run_gnuplot(const std::string& folder, const std::string& commands)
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
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int plot_run(std::int64_t stamp, const std::string& folder_in, const std::string& format, bool quiet)
{
    const std::string folder = folder_in.empty() ? "." : folder_in;
    const std::string terminal = format == "pdf"   ? "pdfcairo size 8in,5.5in"
                                 : format == "svg" ? "svg size 1200,800 dynamic"
                                                   : "pngcairo size 1600,1100";
    // gnuplot writes into a private folder; the images then go to their names beside
    // the scripts, replacing a file (or a link) there rather than writing through it.
    char scratch_template[] = "/tmp/orbivex-plot-XXXXXX";
    const char* scratch = ::mkdtemp(scratch_template);
    if (scratch == nullptr) {
        std::fprintf(stderr, "orbivex-cli: cannot make a scratch folder: %s\n", std::strerror(errno));
        return 1;
    }
    int status = 0;
    for (const char* script : kScripts) {
        const std::string name = std::to_string(stamp) + script;
        const std::string path = folder + "/" + name + ".plt";
        std::string text;
        int err = 0;
        if (!read_whole(path, text, err)) {
            std::fprintf(stderr, "orbivex-cli: cannot read '%s': %s\n", printable(path).c_str(),
                         std::strerror(err));
            status = 1;
            break;
        }
        // Everything but the final wait for the viewer (an indented "pause" line).
        const std::size_t end = text.find_last_not_of(" \t\r\n");
        const std::size_t line_start = end == std::string::npos ? 0 : text.rfind('\n', end) + 1;
        const std::size_t word = text.find_first_not_of(" \t", line_start);
        if (word != std::string::npos && text.compare(word, 5, "pause") == 0) text.resize(line_start);
        const std::string drawn = std::string(scratch) + "/image." + format;
        const std::string commands =
            "set terminal " + terminal + "\nset output '" + drawn + "'\n" + text + "set output\n";
        const int g = run_gnuplot(folder, commands);
        if (g != 0) {
            std::fprintf(stderr, "orbivex-cli: gnuplot failed on '%s' (status %d)%s\n",
                         printable(path).c_str(), g,
                         g == 127 ? ": is gnuplot installed (apt-get install gnuplot-nox)?" : "");
            status = 3;
            break;
        }
        std::string image;
        if (!read_whole(drawn, image, err)) {
            std::fprintf(stderr, "orbivex-cli: gnuplot wrote no image for '%s'\n", printable(path).c_str());
            status = 3;
            break;
        }
        ::unlink(drawn.c_str());
        const std::string out = folder + "/" + name + "." + format;
        err = write_file_replacing(out, image, true);
        if (err != 0) {
            std::fprintf(stderr, "orbivex-cli: cannot write '%s': %s\n", printable(out).c_str(),
                         std::strerror(err));
            status = 1;
            break;
        }
        if (!quiet) std::printf("%s\n", printable(out).c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return status;
}

}  // namespace orbivex::cli
