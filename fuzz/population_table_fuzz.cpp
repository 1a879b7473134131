// The population-table reader on any bytes (written to a file, as batch reads its
// table), and the --part reader on the first line. Every row it takes must hold
// settings that can start a run.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/batch_command.h"
#include "run/run_state.h"
#include "run/settings_reader.h"

using namespace orbivex;

namespace {

std::string made_dir;
void remove_made_dir()
{
    std::filesystem::remove_all(made_dir);
}

// One folder per process, made on the first input and removed at exit.
const std::string& table_path()
{
    static const std::string path = [] {
        std::string dir = (std::filesystem::temp_directory_path() / "orbivex-fuzz-XXXXXX").string();
        if (::mkdtemp(dir.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        made_dir = dir;
        std::atexit(remove_made_dir);
        return dir + "/t.csv";
    }();
    return path;
}

void write_all(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    int part = -1, parts = -1;
    if (cli::parse_part(text.substr(0, text.find('\n')), part, parts) &&
        !(0 <= part && part < parts && parts <= 1000000))
        std::abort();

    const std::string& path = table_path();
    write_all(path, data, size);
    std::vector<RunSettings> rows;
    const std::string bad = cli::read_population_table(path, rows);
    for (const RunSettings& s : rows) check_settings(s);
    if (bad.empty() && rows.empty() && size == 0) std::abort();  // an empty file is refused
    return 0;
}
