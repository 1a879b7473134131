#pragma once

// Running orbivex-cli as a child process in a scratch folder, and reading what it left.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace cli_test {

namespace fs = std::filesystem;
using orbivex::test_support::fields_of;
using orbivex::test_support::lines_of;
using orbivex::test_support::list_dir;
using orbivex::test_support::read_file;
using orbivex::test_support::TempDir;
using orbivex::test_support::write_file;

struct Outcome {
    bool exited = false;
    int code = -1;    // exit status when exited
    int signal = 0;   // terminating signal otherwise
    std::string out;  // stdout
    std::string err;  // stderr
};

// A started child; stdout and stderr go to files in a private folder.
class Child {
public:
    // in_child runs in the child just before the program starts (after its stdout and
    // stderr are set up): a place for limits or other redirections.
    Child(const std::vector<std::string>& args, const fs::path& cwd, void (*in_child)() = nullptr)
    {
        out_path_ = io_ / "stdout";
        err_path_ = io_ / "stderr";
        std::vector<char*> argv;
        std::vector<std::string> storage = args;
        storage.insert(storage.begin(), ORBIVEX_CLI);
        for (auto& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = ::open("/dev/null", O_RDONLY);
            if (out < 0 || err < 0 || in < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(250);
            ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
            if (in_child != nullptr) in_child();
            ::execv(argv[0], argv.data());
            ::_exit(251);
        }
    }
    ~Child()
    {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // What the child has written to stderr so far.
    std::string err_so_far() const { return read_file(err_path_); }
    bool running()
    {
        if (reaped_) return false;
        return ::waitpid(pid_, &status_, WNOHANG) == 0 ? true : (reaped_ = true, false);
    }

    // Waits for the end; a child still running after the safety limit is killed, so a
    // hang shows up as a failure instead of a stuck test run.
    Outcome wait(std::chrono::seconds limit = std::chrono::seconds(120))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status_, 0);
                reaped_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Outcome o;
        o.exited = WIFEXITED(status_);
        if (o.exited) o.code = WEXITSTATUS(status_);
        if (WIFSIGNALED(status_)) o.signal = WTERMSIG(status_);
        o.out = read_file(out_path_);
        o.err = read_file(err_path_);
        return o;
    }

private:
    TempDir io_;
    fs::path out_path_, err_path_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

inline Outcome run_cli(const std::vector<std::string>& args, const fs::path& cwd,
                       void (*in_child)() = nullptr)
{
    Child c(args, cwd, in_child);
    return c.wait();
}

// The integer that follows "key": in a JSON text, or -1.
inline long long json_integer(const std::string& json, const std::string& key)
{
    const std::string k = "\"" + key + "\":";
    const auto p = json.find(k);
    if (p == std::string::npos) return -1;
    return std::stoll(json.substr(p + k.size()));
}

// The number that follows "key": in a JSON text, or NaN (absent or null).
inline double json_number_of(const std::string& json, const std::string& key)
{
    const std::string k = "\"" + key + "\":";
    const auto p = json.find(k);
    if (p == std::string::npos || json.compare(p + k.size(), 4, "null") == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return std::stod(json.substr(p + k.size()));
}

// The nine classic files of a run, by suffix.
inline const std::vector<std::string> kNineSuffixes = {"_inputdata.txt",
                                                       "_taei.txt",
                                                       "_coor.txt",
                                                       "_errorout.txt",
                                                       "_gnuplotdata_axes.plt",
                                                       "_gnuplotdata_ecce.plt",
                                                       "_gnuplotdata_incl.plt",
                                                       "_gnuplotdata_orbits.plt",
                                                       "_gnuplotdata_RadialV1&V3.plt"};

// The string that follows "key": in a JSON text, or "(absent)".
inline std::string json_text_of(const std::string& json, const std::string& key)
{
    const std::string k = "\"" + key + "\":\"";
    const auto p = json.find(k);
    if (p == std::string::npos) return "(absent)";
    return json.substr(p + k.size(), json.find('"', p + k.size()) - p - k.size());
}

}  // namespace cli_test
