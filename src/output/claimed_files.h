#pragma once

#include <array>
#include <cstddef>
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

// The files of a run, in the order their names are claimed: the nine classic files,
// then the table and the run record when asked for.
enum class RunFile : std::size_t {
    Taei,
    Coor,
    Input,
    Errorout,
    ScriptAxes,
    ScriptEcce,
    ScriptIncl,
    ScriptOrbits,
    ScriptRadial,
    Table,
    Record,
};
constexpr std::size_t kRunFileCount = 11;
constexpr std::size_t kClassicFileCount = 9;
// "_taei.txt", ..., "_run.toml": the name after the stamp.
const char* run_file_suffix(RunFile f);
constexpr RunFile nth_run_file(std::size_t k)
{
    return static_cast<RunFile>(k);
}
constexpr RunFile kScripts[5] = {RunFile::ScriptAxes, RunFile::ScriptEcce, RunFile::ScriptIncl,
                                 RunFile::ScriptOrbits, RunFile::ScriptRadial};

// An open descriptor with one owner, which closes it (once).
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& o) noexcept : fd_(o.release()) {}
    FileDescriptor& operator=(FileDescriptor&& o) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset();
    // Closes it: 0 or the errno of the failure.
    int close();

private:
    int fd_ = -1;
};

// The claimed file set of a run: its folder, looked up once and held by a descriptor
// (every name is made relative to it, so nothing renamed along its path later moves
// the run's files elsewhere), the stamp, and the names claimed exclusively for it with
// the identity of each file; their descriptors until their owners take them.
class ClaimedFiles {
public:
    explicit ClaimedFiles(std::string folder) : folder_(std::move(folder)) {}
    ~ClaimedFiles();
    ClaimedFiles(const ClaimedFiles&) = delete;
    ClaimedFiles& operator=(const ClaimedFiles&) = delete;

    // Claims the wanted names from `first` on: a stamp any of whose names exists is
    // passed over for the next (no run ever overwrites another's files). Throws
    // RunFileError, leaving nothing behind.
    void claim(std::int64_t first, const std::array<bool, kRunFileCount>& wanted);
    // Opens the files of an existing run (to continue it): every wanted file must be a
    // regular file, but a plot script that is gone stays gone, and a run may have no
    // record. Throws RunFileError, changing nothing.
    void adopt(std::int64_t stamp, const std::array<bool, kRunFileCount>& wanted);

    // The descriptor of a claimed file, for its owner (an empty one when not claimed).
    FileDescriptor take(RunFile f);
    bool has(RunFile f) const { return present_[static_cast<std::size_t>(f)]; }
    const std::string& name(RunFile f) const { return name_[static_cast<std::size_t>(f)]; }
    // As reported: the folder and the name.
    std::string path(RunFile f) const { return path_for(name(f)); }
    std::string path_for(const std::string& name) const;
    int folder_fd() const { return dir_.get(); }
    const std::string& folder() const { return folder_; }
    std::int64_t stamp() const { return stamp_; }
    // Every claimed file, in the order claimed.
    std::vector<std::string> paths() const;

    // The file of this name was replaced whole (by rename) with the file open as fd:
    // it is the run's file from now on.
    void renew_identity(RunFile f, int fd);
    // Removes what this run created: a name that now stands for another file (put there
    // by someone else) is left alone. Closes the descriptors not taken and the folder.
    void remove_all();
    // "" while the folder and every file are where the run made them, else what moved.
    std::string check_in_place() const;
    void close_folder();
    // Closes the descriptors not taken and the folder, and forgets the names.
    void close_all()
    {
        forget();
        close_folder();
    }

private:
    void open_folder(const std::string& failure_name);
    void forget();

    std::string folder_;
    FileDescriptor dir_;
    unsigned long long dir_dev_ = 0, dir_ino_ = 0;
    std::int64_t stamp_ = 0;
    std::array<bool, kRunFileCount> present_{};
    std::array<std::string, kRunFileCount> name_;
    std::array<unsigned long long, kRunFileCount> dev_{}, ino_{};
    std::array<FileDescriptor, kRunFileCount> fd_;
};

}  // namespace orbivex
