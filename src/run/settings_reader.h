#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "run/run_state.h"

namespace orbivex {

// A setting that cannot start a run: a text that is not a number, or a value outside
// the range of a meaningful run. The message is shown to the user as it is.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Converts a typed number with the point as decimal mark whatever the locale: blanks
// around, optional sign, digits with an optional point, optional exponent. Anything
// else throws SettingsError "'<text>' is not a valid floating point value".
double parse_number(std::string_view text);

// Reads the settings in the fixed order NS, Ist, Tmax, a1, a2, M1, M2, M3, ax1, ecc1,
// inc1, ax2, ecc2, inc2, GR, anom1, peri1, Ome1, anom2, peri2, Ome2, write_output,
// chart mode. On a conversion error the fields before it keep their new values.
// Once every field has converted, settings that cannot give a meaningful run are
// refused with a SettingsError naming the field and the text typed: NS or Ist below 1
// or beyond 32 bits, a mass, a semi-major axis or a weight not above 0, an
// eccentricity outside [0, 1).
void read_settings(const SettingsInput& in, RunSettings& out);

}  // namespace orbivex
