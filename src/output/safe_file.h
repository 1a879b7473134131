#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbivex {

// Writes all n bytes to fd, retrying short and interrupted writes; returns 0 or the
// errno of the failure, with the bytes that were written.
int write_all(int fd, const char* p, std::size_t n, std::size_t& written);

// Writes a whole file at `path` without ever writing through a link: the bytes go into
// a new file created beside it (exclusively, not following links) that is then renamed
// to the name. A link standing at the name is replaced, never followed. Without
// `overwrite` an existing name (file, link or anything else) is left alone and EEXIST
// returned. Returns 0 or the errno of the failure; nothing is left behind on failure.
int write_file_replacing(const std::string& path, std::string_view bytes, bool overwrite);

// Replaces the file `name` in the folder open as dir_fd whole: the bytes go to a new
// file under a private name, synced, then renamed over it, so that a kill at any
// moment leaves the old file or the new one. Returns 0 or the errno of the failure.
int replace_in_folder(int dir_fd, const std::string& name, std::string_view bytes);
// The same, keeping the new file open (its descriptor in fd_out, -1 on failure) and,
// with `lock`, holding the writer lock on it before it takes the name.
int replace_in_folder_open(int dir_fd, const std::string& name, std::string_view bytes, bool lock,
                           int& fd_out);

}  // namespace orbivex

namespace orbivex {

// The one-writer lock of a run or a table, on an open descriptor of one of its files:
// an exclusive lock of the open file description (two opens conflict, also within one
// process) and a process lock beside it that tells others the writer's process id.
// Returns 0 when taken; otherwise the holder's process id, or -1 when it is held by a
// process that cannot be named (or the lock cannot be taken at all: errno is kept).
long take_writer_lock(int fd);

}  // namespace orbivex
