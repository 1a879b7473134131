#include "output/settings_file.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <fstream>
#include <sstream>

namespace orbivex {

namespace {

[[noreturn]] void refuse(const std::string& file, const std::string& key, const std::string& problem,
                         const SettingField* field = nullptr)
{
    throw SettingsError(file + ": " + key + ": " + problem, field);
}

}  // namespace

const char* chart_mode_name(ChartMode m)
{
    RunSettings s;
    s.chart_mode = m;
    const SettingField& chart = *schema_entry("chart");
    return chart.choices[chart.get_choice(s)];
}

std::string settings_file_text(const RunSettings& s)
{
    std::string t =
        "# Orbivex settings: read with orbivex-cli --settings FILE or the desktop program's\n"
        "# File > Open settings.... Numbers take the point as decimal mark.\n";
    for (const SettingField* f : settings_schema()) {
        const std::string v = setting_text(s, *f);
        if (!f->said_when_default && v == f->default_text) continue;
        t += std::string(f->name) + " = " + (f->kind == SettingKind::Choice ? "\"" + v + "\"" : v) + "\n";
    }
    return t;
}

void read_settings_text(const std::string& text, const std::string& name, SettingsInput& in)
{
    std::istringstream stream(text);
    std::vector<CLI::ConfigItem> items;
    try {
        items = CLI::ConfigTOML().from_config(stream);
    } catch (const std::exception& e) {
        throw SettingsError(name + ": " + e.what());
    }
    for (const auto& item : items) {
        if (item.name == "++" || item.name == "--") continue;  // section marks
        // The run record's own sections are not settings.
        if (!item.parents.empty() && (item.parents[0] == "record" || item.parents[0] == "result")) continue;
        const std::string key = item.fullname();
        if (!item.parents.empty()) refuse(name, key, "unknown section");
        if (item.inputs.size() != 1) refuse(name, key, "expected one value");
        const SettingField* f = schema_entry(key);
        if (f == nullptr) refuse(name, key, "unknown key");
        try {
            set_input_text(in, *f, item.inputs[0]);
        } catch (const SettingsError& e) {
            refuse(name, key, e.what(), f);
        }
    }
}

void read_settings_file(const std::string& path, SettingsInput& in)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) throw SettingsError(path + ": cannot be read");
    std::stringstream text;
    text << file.rdbuf();
    read_settings_text(text.str(), path, in);
}

std::string run_record_result(const RunResult& r)
{
    std::string t = "\n[result]\n";
    const auto number = [&t](const char* key, double v) {
        if (std::isfinite(v)) t += std::string(key) + " = " + shortest_text(v) + "\n";
    };
    t += std::string("reason = \"") + end_reason_text(r.end) + "\"\n";
    t += "output_points = " + std::to_string(r.output_points) + "\n";
    number("t_periods", r.t_periods);
    number("t_years", r.t_years);
    if (r.output_points > 0) {
        number("energy_error_max", r.energy_error_max);
        number("angmom_error_max", r.angmom_error_max);
        number("e_in_min", r.e_in_min);
        number("e_in_max", r.e_in_max);
        number("e_out_min", r.e_out_min);
        number("e_out_max", r.e_out_max);
    }
    number("seconds", r.seconds);
    return t;
}

}  // namespace orbivex
