#include "output/settings_file.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <fstream>
#include <sstream>

namespace orbivex {

namespace {

std::string shortest(double v)
{
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

constexpr const char* kChartNames[] = {"Semiaxes", "Eccentricity", "Inclinations", "None",
                                       "Orbits12", "RadialV1",     "RadialV1V3",   "Orbits123"};

[[noreturn]] void refuse(const std::string& file, const std::string& key, const std::string& problem,
                         const SettingField* field = nullptr)
{
    throw SettingsError(file + ": " + key + ": " + problem, field);
}

bool read_bool(const std::string& file, const std::string& key, const std::string& v)
{
    if (v == "true") return true;
    if (v == "false") return false;
    refuse(file, key, "'" + v + "' is not true or false");
}

}  // namespace

const char* chart_mode_name(ChartMode m)
{
    return kChartNames[static_cast<int>(m)];
}

std::string settings_file_text(const RunSettings& s)
{
    std::string t =
        "# Orbivex settings: read with orbivex-cli --settings FILE or the desktop program's\n"
        "# File > Open settings.... Numbers take the point as decimal mark.\n";
    for (const SettingField* f : settings_by_group())
        t += std::string(f->name) + " = " + shortest(setting_value(s, *f)) + "\n";
    t += std::string("gr = ") + (s.clight != 0.0 ? "true" : "false") + "\n";
    t += std::string("output = ") + (s.write_output ? "true" : "false") + "\n";
    t += std::string("chart = \"") + chart_mode_name(s.chart_mode) + "\"\n";
    for (const SettingField& f : option_fields())
        t += std::string(f.name) + " = " + shortest(setting_value(s, f)) + "\n";
    t += std::string("table = \"") + (s.table_csv ? "csv" : "none") + "\"\n";
    t += std::string("constants = \"") + (s.constants == Constants::Physical ? "physical" : "convention") +
         "\"\n";
    // The default method is left unsaid, so that files of default runs stay as they were.
    if (s.method != Method::Leapfrog) t += std::string("method = \"") + method_info(s.method).name + "\"\n";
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
        const std::string& v = item.inputs[0];
        if (const SettingField* f = setting_by_name(key)) {
            in.text(*f) = v;
        } else if (const SettingField* o = option_by_name(key)) {
            in.text(*o) = v;
        } else if (key == "gr") {
            in.general_relativity = read_bool(name, key, v);
        } else if (key == "output") {
            in.write_output = read_bool(name, key, v);
        } else if (key == "chart") {
            bool found = false;
            for (int m = 0; m < 8; ++m)
                if (v == kChartNames[m]) in.chart_mode = static_cast<ChartMode>(m), found = true;
            if (!found)
                refuse(name, key, "'" + v + "' is not a chart (Semiaxes, Eccentricity, ..., Orbits123)");
        } else if (key == "table") {
            if (v != "csv" && v != "none") refuse(name, key, "'" + v + "' is not csv or none");
            in.table_csv = v == "csv";
        } else if (key == "method") {
            const MethodInfo* m = method_by_name(v);
            if (m == nullptr) {
                std::string names;
                for (const MethodInfo& i : methods())
                    names += (names.empty() ? "" : ", ") + std::string(i.name);
                refuse(name, key, "'" + v + "' is not a method (" + names + ")");
            }
            in.method = m->method;
        } else if (key == "constants") {
            if (v != "convention" && v != "physical")
                refuse(name, key, "'" + v + "' is not convention or physical");
            in.constants = v == "physical" ? Constants::Physical : Constants::Convention;
        } else {
            refuse(name, key, "unknown key");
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
        if (std::isfinite(v)) t += std::string(key) + " = " + shortest(v) + "\n";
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
