#pragma once

// The results table of a population (orbivex-cli batch, orbivex.run_many): one row per
// triple, its id, every input setting, then what the run gave.

#include <cmath>
#include <string>
#include <vector>

#include "run/run_events.h"
#include "run/run_state.h"

namespace orbivex {

struct SettingField;

// The settings a population table holds: every setting but how a front end shows a run
// (files and windows).
bool population_setting(const SettingField& f);

// What a row holds after the inputs, in order.
enum class BatchValue { Word, Number, Count };
struct BatchResultColumn {
    const char* name;
    BatchValue kind;  // "end" and "reason" are words, "output_points" a count
};
const std::vector<BatchResultColumn>& batch_result_columns();

// The column names: "id", every population setting, then the result columns.
std::vector<std::string> batch_columns();
// The header line, without "\n".
std::string batch_header();

// The mutual inclination's range over the output points of one run.
class InclinationRange : public RunObserver {
public:
    void output_point(const OutputPoint& p) override
    {
        min = std::fmin(min, p.sample.i_mutual);
        max = std::fmax(max, p.sample.i_mutual);
    }
    double min = INFINITY, max = -INFINITY;
};

// One triple's fields, as the table holds them (numbers in their shortest form, "nan"
// for what a run without output points did not measure).
std::vector<std::string> batch_fields(const std::string& id, const RunSettings& s, const RunResult& r,
                                      const InclinationRange& inc);
// The fields joined into one row with "\n".
std::string batch_row(const std::string& id, const RunSettings& s, const RunResult& r,
                      const InclinationRange& inc);

}  // namespace orbivex
