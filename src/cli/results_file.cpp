#include "cli/results_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>

#include "output/claimed_files.h"
#include "output/safe_file.h"

namespace orbivex::cli {

namespace {

std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

// Up to n bytes from offset `at`; fewer only where the file ends. -1 on a read error.
ssize_t read_at(int fd, char* to, std::size_t n, off_t at)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, to + got, n - got, at + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// Whether the file's first line is `header`, reading no more than the header's length:
// 1 yes, 0 no, -1 a read error.
int starts_with_header(int fd, off_t size, const std::string& header)
{
    const std::string want = header + "\n";
    if (size < static_cast<off_t>(want.size())) return 0;
    std::string got(want.size(), '\0');
    const ssize_t n = read_at(fd, got.data(), got.size(), 0);
    if (n < 0) return -1;
    return got == want ? 1 : 0;
}

struct Scan {
    off_t whole_end = 0;    // just after the last "\n"
    std::size_t lines = 0;  // whole lines handed on
    std::string tail;       // what follows the last "\n"
};

// Reads bytes [from, to) a piece at a time (the size is the one fstat gave, so a file
// that grows meanwhile is not read without end) and hands on every whole line until
// `line` says stop. false on a read error.
bool scan_lines(int fd, off_t from, off_t to, Scan& s, const std::function<bool(const std::string&)>& line)
{
    s.whole_end = from;
    char buf[1 << 16];
    for (off_t at = from; at < to;) {
        const ssize_t n =
            read_at(fd, buf, static_cast<std::size_t>(std::min<off_t>(sizeof buf, to - at)), at);
        if (n < 0) return false;
        if (n == 0) break;
        const char* p = buf;
        const char* const end = buf + n;
        while (const char* nl =
                   static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) {
            s.tail.append(p, nl);
            ++s.lines;
            s.whole_end = at + (nl + 1 - buf);
            if (!line(s.tail)) return true;
            s.tail.clear();
            p = nl + 1;
        }
        s.tail.append(p, end);
        at += n;
    }
    return true;
}

std::size_t field_count(const std::string& line)
{
    return 1 + std::count(line.begin(), line.end(), ',');
}

// What a file that is not a regular one is, for the refusal.
const char* kind_of(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "neither a file nor a device";
}

std::string not_regular(const std::string& path, mode_t mode)
{
    return quoted(path) + " is not a regular file (" + kind_of(mode) + ")";
}

std::string too_large(const std::string& path, long long size, long long limit, const char* what)
{
    return quoted(path) + " is " + std::to_string(size) + " bytes, more than the " + size_text(limit) +
           " a " + what + " may hold";
}

}  // namespace

std::string size_text(long long bytes)
{
    if (bytes >= (1LL << 30) && bytes % (1LL << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (1LL << 20) && bytes % (1LL << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string open_table(const std::string& path, long long limit, const char* what, FileDescriptor& fd,
                       long long& size)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer before fstat refuses it.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file) return "cannot read " + quoted(path) + ": " + std::strerror(errno);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return "cannot read " + quoted(path) + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return not_regular(path, st.st_mode);
    if (st.st_size > limit) return too_large(path, st.st_size, limit, what);
    size = st.st_size;
    fd = std::move(file);
    return {};
}

bool read_lines(int fd, long long size, const std::function<bool(const std::string& line)>& each)
{
    Scan s;
    bool stopped = false;
    if (!scan_lines(fd, 0, static_cast<off_t>(size), s, [&](const std::string& line) {
            stopped = !each(line);
            return !stopped;
        }))
        return false;
    if (!stopped && !s.tail.empty()) each(s.tail);
    return true;
}

std::string ResultsFile::open(const std::string& path, const std::string& table, const std::string& header)
{
    close();
    done_.clear();
    notes_.clear();
    empty_ = false;
    // Not a symlink: the file it points to could be anything. O_NONBLOCK and O_NOCTTY
    // keep the open of a FIFO or a terminal harmless until fstat refuses it.
    FileDescriptor file(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (!file) {
        if (errno == ELOOP) return quoted(path) + " is a symbolic link; give the results table itself";
        return "cannot write " + quoted(path) + ": " + std::strerror(errno);
    }
    const int fd = file.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "cannot read " + quoted(path) + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return not_regular(path, st.st_mode);
    if (st.st_size > kMaxResultsTableBytes)
        return too_large(path, st.st_size, kMaxResultsTableBytes, "results table");
    struct stat in {};
    if (::stat(table.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino)
        return quoted(path) + " is the table being run, not a results table";

    // The one-writer lock runs take too; it names the holder.
    if (const long holder = take_writer_lock(fd); holder != 0) {
        if (holder > 0 || errno == EACCES || errno == EAGAIN)
            return quoted(path) + " is being written by another batch" +
                   (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string());
        // Some cluster file systems have no locks: refusing would leave no way to run there.
        notes_.push_back("cannot lock " + quoted(path) + " (" + std::strerror(errno) +
                         "): run only one batch on it at a time");
    }
    // The size under the lock: a batch that held it may have added rows.
    if (::fstat(fd, &st) != 0) return "cannot read " + quoted(path) + ": " + std::strerror(errno);

    if (st.st_size == 0) {
        empty_ = true;
    } else {
        const int has = starts_with_header(fd, st.st_size, header);
        if (has < 0) return "cannot read " + quoted(path) + ": " + std::strerror(errno);
        if (has == 0) return quoted(path) + " is not a results table of this program (its header differs)";
        Scan s;
        const auto keep_id = [this](const std::string& row) {
            if (row.empty()) return true;
            const std::size_t a = row.find(',');
            const std::size_t b = a == std::string::npos ? a : row.find(',', a + 1);
            done_.emplace_back(row.substr(0, a),
                               a == std::string::npos ? std::string() : row.substr(a + 1, b - a - 1));
            return true;
        };
        if (!scan_lines(fd, static_cast<off_t>(header.size() + 1), st.st_size, s, keep_id))
            return "cannot read " + quoted(path) + ": " + std::strerror(errno);
        // Rows go out in one write each, so only a kill in the middle of one leaves a
        // piece, and only at the end.
        if (!s.tail.empty()) {
            if (::ftruncate(fd, s.whole_end) != 0)
                return "cannot cut the partial last row from " + quoted(path) + ": " + std::strerror(errno);
            notes_.push_back("cut a partial last row of " + std::to_string(s.tail.size()) + " bytes from " +
                             quoted(path));
        }
    }
    if (::fcntl(fd, F_SETFL, O_APPEND) != 0)
        return "cannot write " + quoted(path) + ": " + std::strerror(errno);
    fd_ = file.release();
    return {};
}

std::string ResultsFile::append(const std::string& text)
{
    if (fd_ < 0) return "the table is not open";
    // The length before the write, under the lock: what a failed write is cut back to.
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::strerror(errno);
    if (st.st_size + static_cast<long long>(text.size()) > kMaxResultsTableBytes)
        return "it would pass the " + size_text(kMaxResultsTableBytes) + " a results table may hold";
    std::size_t written = 0;
    const int err = write_all(fd_, text.data(), text.size(), written);
    if (err == 0) return {};
    std::string why = std::strerror(err);
    // A short write leaves part of the row: a table must hold whole rows only.
    if (::ftruncate(fd_, st.st_size) != 0)
        why += "; the " + std::to_string(written) + " bytes written of it could not be taken back (" +
               std::strerror(errno) + "): the next batch on the table cuts them";
    return why;
}

void ResultsFile::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string read_results(const std::string& path, const std::string& header,
                         const std::function<void(const std::string& row)>& each)
{
    FileDescriptor file;
    long long size = 0;
    if (std::string bad = open_table(path, kMaxResultsTableBytes, "results table", file, size); !bad.empty())
        return bad;
    const int fd = file.get();
    const int has = starts_with_header(fd, static_cast<off_t>(size), header);
    if (has < 0) return "cannot read " + quoted(path) + ": " + std::strerror(errno);
    if (has == 0) return quoted(path) + " is not a results table of this program (its header differs)";

    const std::size_t columns = field_count(header);
    std::string cut;
    Scan s;
    const auto row = [&](const std::string& line) {
        if (line.empty()) return true;
        if (field_count(line) != columns) {
            cut = quoted(path) + ", line " + std::to_string(s.lines + 1) + ": " +
                  std::to_string(field_count(line)) + " fields for " + std::to_string(columns) +
                  " columns (a cut row)";
            return false;
        }
        each(line);
        return true;
    };
    if (!scan_lines(fd, static_cast<off_t>(header.size() + 1), static_cast<off_t>(size), s, row))
        return "cannot read " + quoted(path) + ": " + std::strerror(errno);
    if (cut.empty() && !s.tail.empty())
        cut = quoted(path) + ", line " + std::to_string(s.lines + 2) + ": no newline at its end (a cut row)";
    return cut;
}

std::string missing_parts(const std::vector<std::string>& inputs)
{
    // Each array by its name with K left out, and the parts of it given.
    struct Array {
        long long parts = 0;
        std::set<long long> given;
    };
    std::map<std::string, Array> arrays;
    // "<prefix>part-K-of-N.csv", K and N of 1 to 9 digits.
    const auto digits = [](const std::string& t, std::size_t& at, std::string& out) {
        const std::size_t from = at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
        out = t.substr(from, at - from);
        return !out.empty() && out.size() <= 9;
    };
    for (const std::string& path : inputs) {
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        const std::string name = path.substr(folder.size());
        const std::size_t part = name.rfind("part-");
        if (part == std::string::npos) continue;
        std::size_t at = part + 5;
        std::string k_text, n_text;
        if (!digits(name, at, k_text) || name.compare(at, 4, "-of-") != 0) continue;
        at += 4;
        if (!digits(name, at, n_text) || name.substr(at) != ".csv") continue;
        const long long k = std::stoll(k_text), n = std::stoll(n_text);
        Array& a = arrays[folder + name.substr(0, part) + "part-<K>-of-" + n_text + ".csv"];
        a.parts = n;
        a.given.insert(k);
    }
    std::string why;
    for (const auto& [pattern, a] : arrays) {
        std::string gaps;
        const auto gap = [&](long long from, long long to) {
            if (from > to) return;
            gaps += (gaps.empty() ? "" : ", ") + std::to_string(from);
            if (to > from) gaps += "-" + std::to_string(to);
        };
        long long next = 0;
        for (const long long k : a.given) {
            if (k >= a.parts) break;
            gap(next, k - 1);
            next = k + 1;
        }
        gap(next, a.parts - 1);
        if (!gaps.empty())
            why += (why.empty() ? "" : "; ") + std::string("parts missing from ") + quoted(pattern) + ": " +
                   gaps;
    }
    return why;
}

}  // namespace orbivex::cli
