// Writes the seed corpora of the fuzz targets into DIR/<target>/: setting texts, settings
// files, population tables and the fields of real checkpoints of every method, with
// and without General Relativity.
//
//     fuzz_make_seeds DIR

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "output/settings_file.h"
#include "run/checkpoint.h"
#include "run/settings_reader.h"
#include "run/simulation.h"

using namespace orbivex;
namespace fs = std::filesystem;

namespace {

fs::path root;

void write(const std::string& target, const std::string& name, const std::string& bytes)
{
    const fs::path dir = root / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out << bytes;
    if (!out) {
        std::fprintf(stderr, "fuzz_make_seeds: cannot write %s\n", (dir / name).c_str());
        std::exit(1);
    }
}

RunSettings settings_with(const std::vector<std::pair<const char*, const char*>>& texts)
{
    RunSettings s;
    for (const auto& [name, text] : texts) read_setting(s, *schema_entry(name), text);
    check_settings(s);
    return s;
}

// A setting's text, behind the byte that picks it.
void setting_seed(const std::string& name, const std::string& text)
{
    const auto& schema = settings_schema();
    std::size_t k = 0;
    while (k < schema.size() && schema[k]->name != name) ++k;
    std::string file = name + "-" + (text.empty() ? "blank" : text);
    for (char& c : file)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
    write("settings_reader", file, std::string(1, static_cast<char>(k)) + text);
}

void settings_reader_seeds()
{
    for (const SettingField* f : settings_schema()) {
        if (f->kind == SettingKind::Number) {
            setting_seed(f->name, f->default_text);
        } else {
            for (int k = 0; f->choices[k] != nullptr; ++k) setting_seed(f->name, f->choices[k]);
        }
    }
    setting_seed("NS", "2147483647.9");
    setting_seed("Ist", "0");
    setting_seed("Tmax", " 1e-400 ");
    setting_seed("ecc1", "0.99999");
    setting_seed("inc2", "-1.5e+2");
    setting_seed("radius1", "");
    setting_seed("gr", "1");
    // The bare number reader.
    const std::string number(1, static_cast<char>(settings_schema().size()));
    write("settings_reader", "number-exponent", number + "+.5e-3");
    write("settings_reader", "number-overflow", number + "1e309");
    write("settings_reader", "number-comma", number + "1,5");
}

void settings_file_seeds()
{
    write("settings_file", "default.toml", settings_file_text(RunSettings{}));
    write(
        "settings_file", "gr-sbab4c.toml",
        settings_file_text(settings_with({{"gr", "true"}, {"method", "sbab4c"}, {"constants", "physical"}})));
    write("settings_file", "stops.toml",
          settings_file_text(settings_with({{"radius1", "1.5"},
                                            {"radius2", "0.8"},
                                            {"stop_ecc_in", "0.99"},
                                            {"max_seconds", "30"},
                                            {"chart", "None"},
                                            {"table", "csv"}})));
    write("settings_file", "hand-written.toml",
          "# by hand\nNS = 500\nTmax = 10.5\necc2 = 0.25\ngr = true\nmethod = "
          "\"sbab3c\"\n\n[record]\nprogram = "
          "\"x\"\n");
    write("settings_file", "unknown-key.toml", "NS = 500\nMass = 3\n");
    write("settings_file", "array.toml", "inc2 = [1, 2]\n");
}

void population_table_seeds()
{
    std::string t = "id,inc2,ecc2,gr,Tmax,Ist,ax2\n";
    for (int k = 0; k < 5; ++k)
        t += "p" + std::to_string(k) + "," + std::to_string(40 + k) + ",0.1" + std::to_string(k) + "," +
             (k % 2 == 0 ? "true" : "false") + ",10,50," + (k == 3 ? "6" : "100") + "\n";
    write("population_table", "five.csv", t);
    std::string header = "id", row = "all";
    for (const SettingField* f : settings_schema()) {
        if (f->display) continue;
        header += std::string(",") + f->name;
        row += "," + setting_text(RunSettings{}, *f);
    }
    write("population_table", "every-column.csv", header + "\n" + row + "\r\n\n");
    write("population_table", "no-id.csv", "M1, M2 ,M3\n1,2,3\n4,5,6,\n");
    write("population_table", "bad-number.csv", "id,inc2\na,60\nb,6O\n");
    write("population_table", "id-twice.csv", "id,inc2\na,60\na,70\n");
    write("population_table", "display-column.csv", "id,chart\na,None\n");
    write("population_table", "part.csv", "3/8\n");
    write("population_table", "last-part.csv", "999999/1000000");
}

// The fields lie between the head (magic, format, length) and the checksum.
std::string fields(const Checkpoint& c)
{
    const std::string bytes = encode_checkpoint(c);
    return bytes.substr(20, bytes.size() - 28);
}

void checkpoint_seeds()
{
    for (const char* method : {"leapfrog", "sbab3c", "sbab4c"}) {
        for (const char* gr : {"false", "true"}) {
            Simulation sim(settings_with({{"method", method}, {"gr", gr}, {"Tmax", "1"}, {"Ist", "10"}}));
            sim.advance_to_output_point();
            sim.advance_to_output_point();
            Checkpoint c;
            c.simulation = sim.snapshot();
            c.progress.output_points = 2;
            c.progress.seconds = 0.25;
            c.row_bytes[0] = 1234;
            c.row_bytes[3] = 567;
            c.head_digest = 0x1234567890abcdefull;
            write("checkpoint", std::string(method) + (gr[0] == 't' ? "-gr" : ""), fields(c));
        }
    }
    // Every count at the top of its range, a long run's time and Ist at its largest.
    for (const char* method : {"leapfrog", "sbab4c"}) {
        Simulation sim(settings_with({{"method", method}, {"Ist", "2147483647"}, {"Tmax", "1e300"}}));
        sim.pass();
        Checkpoint c;
        c.simulation = sim.snapshot();
        TripleState& st = c.simulation.state;
        st.progress = 1000000;
        st.since_output = 2147483647;
        st.time = 1e300;
        c.simulation.settings.stamp = INT64_MAX / 2;
        c.simulation.cfun_count = UINT64_MAX;
        c.simulation.passes = UINT32_MAX;
        c.simulation.predictor.calls = INT64_MAX / 2;
        for (StepPredictor& p : c.simulation.splitting.predictors) p.calls = INT64_MAX / 2;
        c.progress.output_points = INT64_MAX / 2;
        c.progress.seconds = 1e12;
        c.row_bytes[0] = c.row_bytes[1] = c.row_bytes[2] = c.row_bytes[3] = INT64_MAX;
        write("checkpoint", std::string(method) + "-edges", fields(c));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds DIR\n");
        return 2;
    }
    root = argv[1];
    settings_reader_seeds();
    settings_file_seeds();
    population_table_seeds();
    checkpoint_seeds();
    return 0;
}
