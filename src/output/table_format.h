#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "run/output_sample.h"
#include "run/run_state.h"

namespace orbivex {

// The self-describing table "<stamp>_table.csv": comment lines ('#') with the program
// version, every setting at full precision and the constants, one header line of
// column names with their units, then one row per output point, every number in its
// shortest form that reads back to the same double.
class TableFormat {
public:
    explicit TableFormat(const RunSettings& settings)
        : settings_(settings), tides_(settings.k2_1 > 0.0 || settings.k2_2 > 0.0)
    {
    }

    // The comment lines and the header line.
    std::string header(std::int64_t stamp) const;
    // One row into buf (at least kTableRowBufferSize bytes); returns its length.
    std::size_t row(char* buf, const OutputSample& s) const;
    // The row's values, one per column (kTableColumns of them).
    void values(const OutputSample& s, double* out) const;

    // The column names with units, as in the header line.
    static const char* const* columns(std::size_t& count);

    // With tides, four more columns end every row: the spin periods and obliquities.
    bool tides() const { return tides_; }
    static const char* const* tide_columns(std::size_t& count);
    void tide_values(const OutputSample& s, double* out) const;

private:
    RunSettings settings_;
    bool tides_ = false;
};

constexpr std::size_t kTableRowBufferSize = 64 * 32;
constexpr std::size_t kTableColumns = 40;
constexpr std::size_t kTideColumns = 4;

// Longitude of periapsis, node + argument of periapsis in [0, 360) degrees, from the
// relative position and velocity of a pair with mu = G (m_a + m_b): measured in the
// orbit's equinoctial frame, so that it stays defined for coplanar (i = 0) orbits,
// where node and argument are not. Defined for every orbit but an exactly retrograde
// one (i = 180 deg), where node - argument is given instead.
double longitude_of_periapsis(const double* pos, const double* vel, double mu);

}  // namespace orbivex
