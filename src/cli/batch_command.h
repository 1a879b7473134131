#pragma once

#include <string>
#include <vector>

namespace orbivex {
struct RunSettings;
}

namespace orbivex::cli {

struct BatchOptions {
    std::string table;  // the CSV of triples
    std::string out = "results.csv";
    std::string files;        // per-triple files under DIR/<id>/, or none
    int jobs = 0;             // worker threads; 0: the number of cores
    int part = 0, parts = 1;  // every parts-th row from part on
    bool quiet = false;
};

// `orbivex-cli batch TABLE`: runs every triple of the table (rows not yet in the
// results file), `jobs` at a time, appending one whole results row per finished
// triple. Returns the exit status.
int run_batch(const BatchOptions& o);

// --part K/N: false for anything but 0 <= K < N <= 1000000.
bool parse_part(const std::string& text, int& part, int& parts);

// `orbivex-cli batch-merge OUT IN...`: one results table from several (the parts of a
// cluster array), each id once; cut rows and arrays with parts missing are refused.
// Returns the exit status.
int merge_batches(const std::string& out, const std::vector<std::string>& inputs);

// The population-table reader alone (for fuzz/): "" and the settings of every row, or
// the refusal as batch shows it.
std::string read_population_table(const std::string& path, std::vector<RunSettings>& rows);

}  // namespace orbivex::cli
