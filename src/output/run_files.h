#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "output/claimed_files.h"
#include "output/row_files.h"
#include "run/run_driver.h"
#include "run/run_events.h"

namespace orbivex {

// A run whose files another process (or another simulation) is writing.
class RunLocked : public RunFileError {
public:
    using RunFileError::RunFileError;
};

// A checkpoint that does not belong to the files it would continue: they begin
// otherwise than when it was taken or are shorter, or the run record holds other
// settings.
class CheckpointMismatch : public RunFileError {
public:
    using RunFileError::RunFileError;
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
    void drop_checkpoint() override;

    // Takes the writer lock of the run of this stamp in the folder, before anything of
    // it is read (its checkpoint above all), and holds it until the run ends. Throws
    // RunLocked when another writer has it, RunFileError when the run is not there.
    void lock_run(std::int64_t stamp);

    // The next run continues the run of this stamp (resumed): its files are opened
    // again, the row files cut back to the checkpoint's lengths and appended to, the
    // input echo and the run record replaced whole for the settings. Nothing is changed
    // when a file is missing or replaced by something else (RunFileError), or when the
    // checkpoint is not of these files or not of their latest state (CheckpointMismatch):
    // the run record is empty or cut, holds other settings, or says the run ended after
    // the checkpoint (continuing would cut the rows written since); the files do not
    // begin as they did when it was taken, or they are shorter than it says. Takes the
    // run's lock unless lock_run did.
    void reopen(const RunSettings& settings, const RowFileLengths& lengths, const RunProgress& progress);

    // Removes every file of the last run (an attempt given up): its names are free again.
    void remove_last_run();

    std::int64_t stamp() const { return stamp_; }
    const std::string& folder() const { return folder_; }
    // Every file of the current (or last) run, in the order written.
    std::vector<std::string> file_paths() const;
    // Rows in each of the row files (equal in all), once they are closed.
    long long rows_on_file() const { return rows_.rows_on_file; }

    // The input echo: seven lines in the output stream's default number form.
    static std::string input_echo(const RunSettings& s);

private:
    // Tests write a row file to another device or path (/dev/full), and call a function
    // between claiming the names and writing the scripts.
    friend struct RunFilesTestAccess;

    void discard();  // closes and removes everything of the run being opened
    void close_folder();
    // Of the row files as far as these lengths reach (the lengths' own digest is not
    // read); cut (when given) is set for a file shorter than its length, instead of
    // throwing.
    std::uint64_t head_digest(const RowFileLengths& lengths, bool* cut = nullptr) const;
    std::string record_text(bool resumed) const;
    // Replaces the input echo whole, the new file locked before it takes the name.
    void replace_echo(const std::string& text);
    void write_whole(FileDescriptor& fd, const std::string& text, RunFile f);

    std::string folder_;
    // The rooms of a run's files: the claimed set (names, folder), the row files kept
    // in lock step, the input echo (which carries the run's writer lock), the plot
    // scripts and the run record, each descriptor closed by its owner.
    ClaimedFiles claimed_;
    RowFileSet rows_;
    FileDescriptor echo_;
    std::array<FileDescriptor, std::size(kScripts)> scripts_;
    // The record as written so far: its [result] is added by replacing it whole.
    std::string record_body_;
    bool record_open_ = false;
    // The echo a resume found, locked and held with the new one till the run ends (a
    // resumer that opened it before the new one took its name waits on it).
    FileDescriptor old_echo_;
    std::int64_t locked_stamp_ = -1;
    std::int64_t stamp_ = 0;
    RunSettings settings_;
    std::string redirect_which_, redirect_path_;
    bool run_record_ = true;
    std::string front_end_ = "library";
    bool checkpoint_written_ = false;
    bool resume_pending_ = false;
    void (*hook_)(void*) = nullptr;
    void* hook_context_ = nullptr;
};

// About how many bytes the row files (and the table, when asked for) of a run of these
// settings take: the rows' widths times the estimated output points (at least; wide
// numbers make rows longer).
double estimated_file_bytes(const RunSettings& settings);

}  // namespace orbivex
