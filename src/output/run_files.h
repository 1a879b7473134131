#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/run_events.h"

namespace orbivex {

// A run file that cannot be created or written; the message names the file and the
// system's reason.
class RunFileError : public OutputError {
public:
    using OutputError::OutputError;
};

// One row file written through its own buffer that only ever holds whole rows. When a
// write fails (a full disk), the file is cut back to the last row that reached it, so
// no row is ever left half-written.
class RowFile {
public:
    RowFile() = default;
    ~RowFile();
    RowFile(const RowFile&) = delete;
    RowFile& operator=(const RowFile&) = delete;

    void attach(int fd, std::string path);
    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    void append_row(const char* row, std::size_t n);  // throws RunFileError
    void flush();                                     // throws RunFileError
    void close();                                     // flushes; throws RunFileError

private:
    [[noreturn]] void fail(int err);

    int fd_ = -1;
    std::string path_;
    std::vector<char> buf_;
    std::size_t used_ = 0;
    std::int64_t durable_ = 0;  // bytes on file, always a row boundary
};

// The run's files: "<stamp>_inputdata.txt", "<stamp>_taei.txt", "<stamp>_coor.txt",
// "<stamp>_errorout.txt" and the five gnuplot scripts, in one folder. All names of a
// stamp are claimed exclusively at once; a stamp any of whose names exists is passed
// over for the next, so no run ever overwrites another's files.
//
// As an observer: the files are made at the start of a run with output on, rows are
// written at every output point that records rows, and the files are closed at the end. Front ends that
// interleave their own work call the four steps themselves.
class RunFiles : public RunObserver {
public:
    explicit RunFiles(std::string folder = ".");

    // Claims the names from settings.stamp on (stamp() tells the one taken), opens the
    // row files and writes the input echo. Throws RunFileError, leaving nothing behind.
    void open(const RunSettings& settings);
    // The five gnuplot scripts of the opened run. Throws RunFileError, removing the run.
    void write_plot_scripts();
    void write_rows(const OutputSample& sample);  // throws RunFileError
    // Flushes and closes the row files (all three, also when one fails); throws the
    // first failure.
    void close();

    void run_started(const RunStart& start) override;
    void output_point(const OutputPoint& point) override;
    void finish() override { close(); }

    std::int64_t stamp() const { return stamp_; }
    const std::string& folder() const { return folder_; }
    // Every file of the current (or last) run, in the order written.
    std::vector<std::string> file_paths() const;

    // Test seam: write the named row file ("taei", "coor" or "errorout") to this
    // device or path instead, e.g. /dev/full.
    void redirect_row_file_for_test(const std::string& which, const std::string& path);

    // The input echo: seven lines in the output stream's default number form.
    static std::string input_echo(const RunSettings& s);

private:
    std::string path_for(std::int64_t stamp, const char* suffix) const;
    void remove_claimed();

    std::string folder_;
    std::int64_t stamp_ = 0;
    RunSettings settings_;
    std::vector<std::string> claimed_;
    RowFile taei_, coor_, errorout_;
    std::string redirect_which_, redirect_path_;
};

}  // namespace orbivex
