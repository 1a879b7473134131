/*
 * Turns one run, or one failure, into a row of text cells and builds the matching header. The
 * schema filtered by one predicate gives the input columns, and a fixed list gives the result
 * columns after them. Header, digest and rows all walk these two in the same order, so a cell is
 * tied to its column by position alone. A failed triple goes through the same row builder and then
 * has its result cells overwritten.
 */
#include "output/batch_results.h"

#include <cstdio>
#include <string_view>

#include "run/accuracy.h"
#include "run/checkpoint.h"
#include "run/invariable_plane.h"
#include "run/methods.h"
#include "run/settings_fields.h"
#include "run/settings_reader.h"
#include "run/stability.h"

namespace orbivex {

namespace {

// A result that is not a number is "nan" in the table, whatever its sign.
std::string shortest(double v)
{
    // Infinities become "nan" as well, such as the starting bounds of a range that saw no output
    // point.
    return std::isfinite(v) ? shortest_text(v) : "nan";
}

}  // namespace

// The header, the digest and the rows all filter by this test, so changing what it accepts moves
// columns and changes the digests of the same inputs.
bool population_setting(const SettingField& f)
{
    // warn_error changes only what a run warns of, which a row does not hold.
    return !f.display && std::string_view(f.name) != "warn_error";
}

// The order here must match the order in which batch_fields pushes its cells; nothing checks it. A
// new column needs its push at the same place there, and its name also decides what
// batch_failed_fields writes in it.
const std::vector<BatchResultColumn>& batch_result_columns()
{
    static const std::vector<BatchResultColumn> columns = {
        {"end", BatchValue::Word},
        {"reason", BatchValue::Word},
        {"t_periods", BatchValue::Number},
        {"t_years", BatchValue::Number},
        {"e_in_min", BatchValue::Number},
        {"e_in_max", BatchValue::Number},
        {"t_e_in_max_years", BatchValue::Number},
        {"e_out_min", BatchValue::Number},
        {"e_out_max", BatchValue::Number},
        {"i_mut_min", BatchValue::Number},
        {"i_mut_max", BatchValue::Number},
        {"a_in_end", BatchValue::Number},
        {"e_in_end", BatchValue::Number},
        {"i_in_end", BatchValue::Number},
        {"node_in_end", BatchValue::Number},
        {"peri_in_end", BatchValue::Number},
        {"anom_in_end", BatchValue::Number},
        {"a_out_end", BatchValue::Number},
        {"e_out_end", BatchValue::Number},
        {"i_out_end", BatchValue::Number},
        {"node_out_end", BatchValue::Number},
        {"peri_out_end", BatchValue::Number},
        {"anom_out_end", BatchValue::Number},
        {"i_mut_end", BatchValue::Number},
        {"stable", BatchValue::Word},
        {"stability_ratio", BatchValue::Number},
        {"kozai_time_years", BatchValue::Number},
        {"method_run", BatchValue::Word},
        {"NS_run", BatchValue::Count},
        {"energy_error_max", BatchValue::Number},
        {"angmom_error_max", BatchValue::Number},
        {"pn_energy_error_max", BatchValue::Number},  // relativistic runs; nan without
        {"P_spin1_final", BatchValue::Number},        // the spins at the last output point (0 without tides)
        {"P_spin2_final", BatchValue::Number},
        {"obliq1_final", BatchValue::Number},
        {"obliq2_final", BatchValue::Number},
        {"output_points", BatchValue::Count},
        {"seconds", BatchValue::Number},
        // Later columns, at the end so that readers by position keep working: the inner
        // orbit at every pericentre passage (nan without one), the initial mutual
        // inclination.
        {"e_in_max_peri", BatchValue::Number},
        {"t_e_in_max_peri_years", BatchValue::Number},
        {"r_in_min_au", BatchValue::Number},
        {"t_r_in_min_years", BatchValue::Number},
        {"i_mut_min_peri", BatchValue::Number},
        {"i_mut_max_peri", BatchValue::Number},
        {"i_mut_0", BatchValue::Number},
        // With an accuracy: whether every output point kept it ("none" without one).
        {"accuracy_met", BatchValue::Word},
    };
    return columns;
}

std::vector<std::string> batch_columns()
{
    std::vector<std::string> c = {"id", "inputs_digest"};
    for (const SettingField* f : settings_schema())
        if (population_setting(*f)) c.push_back(f->name);
    for (const BatchResultColumn& r : batch_result_columns()) c.push_back(r.name);
    return c;
}

// Counts from the full list, so the id and digest columns are included.
std::size_t batch_input_columns()
{
    return batch_columns().size() - batch_result_columns().size();
}

std::string batch_header()
{
    std::string header;
    for (const auto& c : batch_columns()) header += (header.empty() ? "" : ",") + c;
    return header;
}

std::string batch_input_cells(const RunSettings& s)
{
    std::string cells;
    // The comma is written even when the cell is empty, so a replaced setting keeps its place:
    // values 1, replaced, 3 give ",1,,3".
    for (const SettingField* f : settings_schema())
        if (population_setting(*f))
            cells += "," + (replaced_by(s, *f) != nullptr ? std::string() : setting_text(s, *f));
    return cells;
}

std::string batch_inputs_digest(const RunSettings& s)
{
    // Sixteen hexadecimal digits and the terminating null. Padding keeps the width fixed: a hash
    // of 255 reads 00000000000000ff. The hash is taken over the cells' text, so a change in how
    // settings are formatted changes it too.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a(batch_input_cells(s))));
    return hex;
}

// Pushes the cells strictly in column order. Input cells, stability, Kozai time and initial
// inclination come from the settings as given, while method and NS come from those that ran, which
// can differ after an accuracy was resolved.
std::vector<std::string> batch_fields(const std::string& id, const RunSettings& inputs,
                                      const RunSettings& ran, const RunResult& r, const InclinationRange& inc)
{
    std::vector<std::string> row = {id, batch_inputs_digest(inputs)};
    for (const SettingField* f : settings_schema())
        if (population_setting(*f))
            row.push_back(replaced_by(inputs, *f) != nullptr ? "" : setting_text(inputs, *f));
    const bool sampled = r.output_points > 0;
    // Without output points these quantities still hold their starting values, which could be
    // finite and pass for measurements, so "nan" is written whatever they contain.
    const auto value = [&](double v) { row.push_back(sampled ? shortest(v) : std::string("nan")); };
    row.push_back(end_word(r.end));
    row.push_back(end_reason_text(r.end));
    row.push_back(shortest(r.t_periods));
    row.push_back(shortest(r.t_years));
    // The extreme itself comes from the run's result, but its time comes from the observer, so
    // both must have followed the same run.
    value(r.e_in_min), value(r.e_in_max), value(inc.t_e_in_max), value(r.e_out_min), value(r.e_out_max);
    value(inc.min), value(inc.max);
    const OutputSample& e = inc.last;
    // Same order as the columns from a_in_end to i_mut_end.
    for (const double v : {e.a_in, e.e_in, e.i_in, e.node_in, e.peri_in, e.anom_in, e.a_out, e.e_out, e.i_out,
                           e.node_out, e.peri_out, e.anom_out, e.i_mutual})
        value(v);
    const Stability stability = assess_stability(inputs);
    row.push_back(stability.stable ? "true" : "false");
    row.push_back(shortest(stability.ratio));
    row.push_back(shortest(kozai_time_years(inputs)));
    row.push_back(method_info(ran.method).name);
    row.push_back(std::to_string(ran.NS));
    value(r.energy_error_max), value(r.angmom_error_max), value(r.pn_energy_error_max);
    value(r.p_spin[0]), value(r.p_spin[1]), value(r.obliq[0]), value(r.obliq[1]);
    row.push_back(std::to_string(r.output_points));
    row.push_back(shortest(r.seconds));
    const PericentreExtremes& p = r.pericentres;
    // These skip the output point test because they come from pericentre passages; only a value
    // that is not finite turns into "nan".
    for (const double v :
         {p.e_in_max, p.t_e_in_max_years, p.r_in_min, p.t_r_in_min_years, p.i_mut_min, p.i_mut_max})
        row.push_back(shortest(v));
    row.push_back(shortest(initial_mutual_inclination(inputs)));
    // The accuracy flag counts only if a check took place, hence the third word.
    row.push_back(r.accuracy_checked ? (r.accuracy_met ? "true" : "false") : "none");
    return row;
}

// Building an ordinary row first gives the input cells and the right length without repeating the
// column logic. Every result cell is then replaced, so nothing computed from the empty result
// survives.
std::vector<std::string> batch_failed_fields(const std::string& id, const RunSettings* inputs,
                                             const std::string& why)
{
    RunResult none;
    none.end = EndReason::NotFinite;
    // Stands in when no inputs were given, so that the row can be built; the cells it fills are
    // cleared below.
    const RunSettings defaults;
    const RunSettings& s = inputs != nullptr ? *inputs : defaults;
    std::vector<std::string> row = batch_fields(id, s, s, none, InclinationRange{});
    // Index of the first result cell, counted back from the end: a row of 50 cells with 40 result
    // columns would give 10.
    const std::size_t first = row.size() - batch_result_columns().size();
    if (inputs == nullptr)
        for (std::size_t k = 1; k < first; ++k) row[k].clear();
    // Matching by name means a column added to the list falls through to "nan" here, even one of
    // words such as "stable".
    for (std::size_t k = first; k < row.size(); ++k) {
        const std::string_view name = batch_result_columns()[k - first].name;
        row[k] = name == "end"             ? "failed"
                 : name == "reason"        ? why
                 : name == "output_points" ? "0"
                 : name == "seconds"       ? "0"
                                           : "nan";
    }
    return row;
}

std::string batch_row(const std::string& id, const RunSettings& inputs, const RunSettings& ran,
                      const RunResult& r, const InclinationRange& inc)
{
    std::string row;
    // The comma goes before a field, so an empty cell after id "a" still shows, as in "a,,b".
    for (const std::string& f : batch_fields(id, inputs, ran, r, inc)) row += (row.empty() ? "" : ",") + f;
    return row + "\n";
}

}  // namespace orbivex
