#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "run/run_events.h"

namespace orbivex {

// A run file that cannot be created or written; the message names the file and the
// system's reason.
class RunFileError : public OutputError {
public:
    using OutputError::OutputError;
};

// A run whose files another process (or another simulation) is writing.
class RunLocked : public RunFileError {
public:
    using RunFileError::RunFileError;
};

// A checkpoint that does not belong to the files it would continue: they begin
// otherwise than when it was taken, or the run record holds other settings.
class CheckpointMismatch : public RunFileError {
public:
    using RunFileError::RunFileError;
};

// One row file written through its own buffer that only ever holds whole rows. The
// owner decides when the buffer goes to disk (flush), so that several row files can be
// kept at the same number of rows: after a failed write each can be cut back to any
// row boundary since the last successful flush.
class RowFile {
public:
    RowFile() = default;
    ~RowFile();
    RowFile(const RowFile&) = delete;
    RowFile& operator=(const RowFile&) = delete;

    // A file whose first `written` bytes (a header) are already on it.
    void attach(int fd, std::string path, std::int64_t written = 0);
    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // Room for one more row of at most n bytes without a flush.
    bool has_room(std::size_t n) const { return fd_ < 0 || used_ + n <= buf_.size(); }
    // Bytes on the file at the last commit.
    std::int64_t bytes() const { return durable_; }
    void append_row(const char* row, std::size_t n);
    // Writes the buffer (what is left of it after an earlier failure) and keeps it;
    // 0 or the errno of the failure. rows_reached() then tells how many whole rows of
    // the buffer are on the file.
    int write_out();
    // Writes only the first `rows` rows of the buffer, as far as they go; returns the
    // whole rows of the buffer now on the file.
    std::size_t write_out(std::size_t rows);
    std::size_t buffered_rows() const { return buffered_rows_; }
    std::size_t rows_reached() const { return reached_rows_; }
    // After a successful write_out of every file kept in step: the buffer is on file.
    void commit();
    // Cuts the file back to what it held at the last commit plus `rows` rows of the
    // buffer, and closes it.
    void cut_and_close(std::size_t rows);
    // Writes the buffer and closes; 0 or the errno of the failure (the file then holds
    // only whole rows).
    int close();

private:
    int fd_ = -1;
    std::string path_;
    std::vector<char> buf_;
    std::size_t used_ = 0;
    std::size_t written_ = 0;  // of the buffer, by an earlier write_out that failed
    std::size_t buffered_rows_ = 0;
    std::size_t reached_rows_ = 0;
    std::int64_t durable_ = 0;  // bytes on file at the last commit, a row boundary
};

// The run's files: "<stamp>_inputdata.txt", "<stamp>_taei.txt", "<stamp>_coor.txt",
// "<stamp>_errorout.txt" and the five gnuplot scripts, in one folder, and when the
// settings ask for it the table "<stamp>_table.csv". All names of a
// stamp are claimed exclusively at once; a stamp any of whose names exists is passed
// over for the next, so no run ever overwrites another's files.
//
// The folder is opened once and every file is created in it through that descriptor,
// exclusively and without following links, and written only through its own
// descriptor: renaming entries of the folder during a run (a link planted under one of
// the names) can never redirect a write. The three row files always hold the same
// number of rows, also after a failed write. Closing checks that the folder and the
// files are still where the run made them.
//
// As an observer: the files are made at the start of a run with output on, rows are
// written at every output point that records rows, and the files are closed at the
// end. Front ends that interleave their own work call the four steps themselves.
class RunFiles : public RunObserver, public CheckpointStore {
public:
    explicit RunFiles(std::string folder = ".");
    ~RunFiles() override;
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;

    // Claims the names from settings.stamp on (stamp() tells the one taken), opens the
    // row files and writes the input echo. Throws RunFileError, leaving nothing behind.
    void open(const RunSettings& settings);
    // The five gnuplot scripts of the opened run. Throws RunFileError, removing the run.
    void write_plot_scripts();
    // One row in each row file; throws RunFileError when a file cannot be written, the
    // three files then cut back to the same number of rows.
    void write_rows(const OutputSample& sample);
    // Flushes and closes the row files (all three, also when one fails) and checks that
    // the run's folder and files are still in place; throws the first failure.
    void close();

    void run_started(const RunStart& start) override;
    void output_point(const OutputPoint& point) override;
    void finish() override { close(); }
    // Ends the run record with its [result] section, written last, when every other
    // file of the run is closed: a record without it belongs to a run that did not end.
    void run_ended(const RunResult& result) override;

    // The run record "<stamp>_run.toml" (on by default): a settings file of the run
    // with the program, the build, the front end and the start time, and its result.
    void set_run_record(bool on, std::string front_end)
    {
        run_record_ = on;
        front_end_ = std::move(front_end);
    }

    // As the run's checkpoint store: the row files' lengths (rows written out first)
    // with a digest of their first bytes, and "<stamp>_checkpoint.bin" (written to a
    // temporary name, synced and renamed into place). Both throw RunFileError.
    RowFileLengths row_file_lengths() override;
    void store(const std::string& bytes) override;

    // The next run continues the run of this stamp (resumed): its files are opened
    // again, the row files cut back to the checkpoint's lengths and appended to, the
    // input echo and the run record rewritten for the settings. Nothing is changed
    // when a file is missing, replaced by something else, shorter than the checkpoint
    // says, or does not begin as it did when the checkpoint was taken, or when the run
    // record holds other settings (RunFileError; CheckpointMismatch for the last two).
    void reopen(const RunSettings& settings, const RowFileLengths& lengths);

    std::int64_t stamp() const { return stamp_; }
    const std::string& folder() const { return folder_; }
    // Every file of the current (or last) run, in the order written.
    std::vector<std::string> file_paths() const;
    // Rows in each of the row files (equal in all), once they are closed.
    long long rows_on_file() const { return rows_on_file_; }

    // Test seams. Write the named row file ("taei", "coor" or "errorout") to this
    // device or path instead, e.g. /dev/full. Call a function between claiming the
    // names and writing the scripts (to replace entries of the folder there).
    void redirect_row_file_for_test(const std::string& which, const std::string& path);
    void between_claim_and_scripts_for_test(void (*hook)(void*), void* context);

    // The input echo: seven lines in the output stream's default number form.
    static std::string input_echo(const RunSettings& s);

private:
    struct Claimed {
        std::string name;  // in the folder
        std::string path;  // as reported
        unsigned long long dev = 0, ino = 0;
    };
    std::string path_for(const std::string& name) const;
    void remove_claimed();
    void close_folder();
    void discard();     // closes and removes everything of the run being opened
    void flush_rows();  // throws RunFileError
    void write_table_row(const OutputSample& sample);
    [[noreturn]] void row_failure(RowFile& failed, int err);
    std::string check_in_place() const;

    std::string folder_;
    int dir_fd_ = -1;
    unsigned long long dir_dev_ = 0, dir_ino_ = 0;
    std::int64_t stamp_ = 0;
    RunSettings settings_;
    std::vector<Claimed> claimed_;
    // The input echo and the five scripts, held open until the run's files are closed
    // so that no other file can take their place unnoticed.
    int held_fds_[6] = {-1, -1, -1, -1, -1, -1};
    RowFile taei_, coor_, errorout_, table_;
    long long rows_on_file_ = 0;
    std::string redirect_which_, redirect_path_;
    bool run_record_ = true;
    std::string front_end_ = "library";
    int record_fd_ = -1;
    void close_record();
    bool checkpoint_written_ = false;
    std::uint64_t head_digest(const std::int64_t row_bytes[4]) const;
    bool resume_pending_ = false;
    std::string record_text(bool resumed) const;
    void (*hook_)(void*) = nullptr;
    void* hook_context_ = nullptr;
};

}  // namespace orbivex
