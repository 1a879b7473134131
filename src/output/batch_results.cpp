#include "output/batch_results.h"

#include "run/settings_fields.h"
#include "run/settings_reader.h"

namespace orbivex {

namespace {

// A result that is not a number is "nan" in the table, whatever its sign.
std::string shortest(double v)
{
    return std::isfinite(v) ? shortest_text(v) : "nan";
}

}  // namespace

bool population_setting(const SettingField& f)
{
    return !f.display;
}

const std::vector<BatchResultColumn>& batch_result_columns()
{
    static const std::vector<BatchResultColumn> columns = {
        {"end", BatchValue::Word},
        {"reason", BatchValue::Word},
        {"t_periods", BatchValue::Number},
        {"t_years", BatchValue::Number},
        {"e_in_min", BatchValue::Number},
        {"e_in_max", BatchValue::Number},
        {"e_out_min", BatchValue::Number},
        {"e_out_max", BatchValue::Number},
        {"i_mut_min", BatchValue::Number},
        {"i_mut_max", BatchValue::Number},
        {"energy_error_max", BatchValue::Number},
        {"angmom_error_max", BatchValue::Number},
        {"pn_energy_error_max", BatchValue::Number},  // relativistic runs; nan without
        {"output_points", BatchValue::Count},
        {"seconds", BatchValue::Number},
    };
    return columns;
}

std::vector<std::string> batch_columns()
{
    std::vector<std::string> c = {"id"};
    for (const SettingField* f : settings_schema())
        if (population_setting(*f)) c.push_back(f->name);
    for (const BatchResultColumn& r : batch_result_columns()) c.push_back(r.name);
    return c;
}

std::string batch_header()
{
    std::string header;
    for (const auto& c : batch_columns()) header += (header.empty() ? "" : ",") + c;
    return header;
}

std::vector<std::string> batch_fields(const std::string& id, const RunSettings& s, const RunResult& r,
                                      const InclinationRange& inc)
{
    std::vector<std::string> row = {id};
    for (const SettingField* f : settings_schema())
        if (population_setting(*f)) row.push_back(setting_text(s, *f));
    const bool sampled = r.output_points > 0;
    const auto value = [&](double v) { row.push_back(sampled ? shortest(v) : std::string("nan")); };
    row.push_back(end_word(r.end));
    row.push_back(end_reason_text(r.end));
    row.push_back(shortest(r.t_periods));
    row.push_back(shortest(r.t_years));
    value(r.e_in_min), value(r.e_in_max), value(r.e_out_min), value(r.e_out_max);
    value(inc.min), value(inc.max), value(r.energy_error_max), value(r.angmom_error_max);
    value(r.pn_energy_error_max);
    row.push_back(std::to_string(r.output_points));
    row.push_back(shortest(r.seconds));
    return row;
}

std::string batch_row(const std::string& id, const RunSettings& s, const RunResult& r,
                      const InclinationRange& inc)
{
    std::string row;
    for (const std::string& f : batch_fields(id, s, r, inc)) row += (row.empty() ? "" : ",") + f;
    return row + "\n";
}

}  // namespace orbivex
