#pragma once

// The results table of a population (orbivex-cli batch, orbivex.run_many): one row per
// triple, its id, the digest of its inputs, every input setting, then what the run gave.

#include <cmath>
#include <string>
#include <vector>

#include "run/output_sample.h"
#include "run/run_events.h"
#include "run/run_state.h"

namespace orbivex {

struct SettingField;

// The settings a results table repeats: every setting but how a front end shows a run
// (files and windows), which changes no result. A population table may hold these too.
bool population_setting(const SettingField& f);

// What a row holds after the inputs, in order.
enum class BatchValue { Word, Number, Count };
struct BatchResultColumn {
    const char* name;
    BatchValue kind;  // "end", "reason", "stable", "method_run" are words; counts are whole numbers
};
const std::vector<BatchResultColumn>& batch_result_columns();

// The column names: "id", "inputs_digest", every population setting, then the result
// columns.
std::vector<std::string> batch_columns();
// The header line, without "\n".
std::string batch_header();
// How many columns come before the result columns.
std::size_t batch_input_columns();

// A triple's inputs as the table writes them (every population setting, those replaced
// by another one set, as inc1 by imut, left empty), each after a comma.
std::string batch_input_cells(const RunSettings& s);
// The digest a row carries of its triple's inputs: a table continued with another
// population is refused by it, whatever the ids.
std::string batch_inputs_digest(const RunSettings& s);

// What a results row holds of the output points of one run: the mutual inclination's
// range, the time of the largest inner eccentricity and the last output point.
class InclinationRange : public RunObserver {
public:
    // A run started again (an accuracy's next attempt) counts from its start.
    void run_started(const RunStart&) override
    {
        min = INFINITY, max = -INFINITY;
        e_in_max = -INFINITY, t_e_in_max = NAN;
        last = OutputSample{};
    }
    void output_point(const OutputPoint& p) override
    {
        min = std::fmin(min, p.sample.i_mutual);
        max = std::fmax(max, p.sample.i_mutual);
        if (!(p.sample.e_in <= e_in_max)) {
            e_in_max = p.sample.e_in;
            t_e_in_max = p.sample.t_years;
        }
        last = p.sample;
    }
    double min = INFINITY, max = -INFINITY;
    double e_in_max = -INFINITY, t_e_in_max = NAN;
    OutputSample last;
};

// One triple's fields, as the table holds them (numbers in their shortest form, "nan"
// for what a run without output points did not measure). `inputs` are the triple's
// settings as given, `ran` those that ran (an accuracy asked for turned into a method
// and NS).
std::vector<std::string> batch_fields(const std::string& id, const RunSettings& inputs,
                                      const RunSettings& ran, const RunResult& r,
                                      const InclinationRange& inc);
// The fields of a triple that could not run: its inputs as given (all but the id empty
// when none were), end "failed" with why as its reason, no output points and "nan" for
// every measured number.
std::vector<std::string> batch_failed_fields(const std::string& id, const RunSettings* inputs,
                                             const std::string& why);
// The fields joined into one row with "\n".
std::string batch_row(const std::string& id, const RunSettings& inputs, const RunSettings& ran,
                      const RunResult& r, const InclinationRange& inc);

}  // namespace orbivex
