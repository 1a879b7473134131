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

}  // namespace orbivex
