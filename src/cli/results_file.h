#pragma once

// The results tables of `batch` and `batch-merge`: opened, checked and locked so that a
// wrong --out is refused unchanged and two batches never write one table.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "output/claimed_files.h"

namespace orbivex::cli {

// The largest tables read. A population table's rows are all held in memory, a results
// table is only scanned: anything bigger is refused unread, as a slip (a wrong file).
constexpr long long kMaxPopulationTableBytes = 1LL << 30;
constexpr long long kMaxResultsTableBytes = 16LL << 30;
// "1 GiB", "16 GiB": a limit as messages name it.
std::string size_text(long long bytes);

// Opens `path` to read a table of at most `limit` bytes: "" with its descriptor and
// size, or why not (it cannot be opened, is not a regular file: a device or a FIFO is
// never read, or is bigger than the limit; `what` names the table in that message).
std::string open_table(const std::string& path, long long limit, const char* what, FileDescriptor& fd,
                       long long& size);

// Hands on every line of the first `size` bytes of fd (without its "\n"; a last line
// without one too) until `each` says stop: false on a read error (errno kept).
bool read_lines(int fd, long long size, const std::function<bool(const std::string& line)>& each);

// A batch's results table, open and locked from the reading of the ids it holds until
// close(): one batch per table, and nothing but a cut last row (or the piece of a row
// whose write failed) is ever taken away.
class ResultsFile {
public:
    ResultsFile() = default;
    ~ResultsFile() { close(); }
    ResultsFile(const ResultsFile&) = delete;
    ResultsFile& operator=(const ResultsFile&) = delete;

    // Opens `path` for the rows of a batch over `table`, rows under `header` (without
    // "\n"): "" or why not, the file then as it was.
    std::string open(const std::string& path, const std::string& table, const std::string& header);

    // The ids already in it with their inputs' digests (the row's second field), in the
    // order of the rows.
    const std::vector<std::pair<std::string, std::string>>& done() const { return done_; }
    bool empty() const { return empty_; }  // no header yet
    // What open did or could not do that the user should hear of (a cut row, no lock).
    const std::vector<std::string>& notes() const { return notes_; }

    // One write per call, so that a kill leaves whole rows. A write that fails (a full
    // disk, a file size limit) is taken back: the table is cut to its length before it.
    // "" or why it failed.
    std::string append(const std::string& text);
    void close();

private:
    int fd_ = -1;
    bool empty_ = false;
    std::vector<std::pair<std::string, std::string>> done_;
    std::vector<std::string> notes_;
};

// Hands on every row (without "\n") of the results table `path` under `header` (a
// regular file of at most kMaxResultsTableBytes); a row with another number of fields
// than the header, or a last one without "\n", is a cut row and refused, naming the
// line: "" or why not.
std::string read_results(const std::string& path, const std::string& header,
                         const std::function<void(const std::string& row)>& each);

// Inputs named like the parts of an array (part-K-of-N.csv, as
// scripts/slurm-population.sbatch writes them) must be all N parts: "" or which are
// missing. Names without part numbers are not checked.
std::string missing_parts(const std::vector<std::string>& inputs);

}  // namespace orbivex::cli
