#pragma once

// Scratch folders and reading what a run left in them.

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orbivex::test_support {

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orbivex-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// File names in a folder, sorted.
inline std::vector<std::string> list_dir(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// The lines of a text, each without its "\n"; a last line without "\n" is kept and
// reported through `unterminated`.
inline std::vector<std::string> lines_of(const std::string& text, bool* unterminated = nullptr)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t k = 0; k < text.size(); ++k)
        if (text[k] == '\n') {
            lines.push_back(text.substr(start, k - start));
            start = k + 1;
        }
    if (unterminated) *unterminated = start < text.size();
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The blank-separated fields of a line.
inline std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> f;
    std::istringstream s(line);
    for (std::string w; s >> w;) f.push_back(w);
    return f;
}

// Open file descriptors of this process.
inline std::size_t open_fd_count()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

}  // namespace orbivex::test_support
