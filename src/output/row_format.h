#pragma once

#include <cstddef>

namespace orbivex {

// printf's "%20.9f" and "%20.9e" written without printf, byte for byte the same
// correctly rounded text at a fraction of the cost (exact integer arithmetic for the
// fixed form; the exponent form falls back to std::to_chars wherever its double
// scaling could not decide the last digit). Each appends at p and returns the new
// end; the caller leaves at least 400 bytes of room per field.
char* put_fixed_20_9(char* p, double v);
char* put_exp_20_9(char* p, double v);

struct OutputSample;

// One coordinates row: "%20.9f %20.9e " then eighteen "%20.9f " and "\n" (20 fields,
// trailing space). Returns the length written into buf (at least kRowBufferSize).
std::size_t format_coordinate_row(char* buf, const OutputSample& s);
// One elements row: "%20.9f %20.9e %20.9e %20.9f %20.9f %20.9e %20.9f %20.9f %20.9f %20.9f\n".
std::size_t format_element_row(char* buf, const OutputSample& s);
// One energy row: "%20.9f %20.9e\n" (inner periods, relative energy error).
std::size_t format_energy_row(char* buf, const OutputSample& s);

constexpr std::size_t kRowBufferSize = 20 * 400;

}  // namespace orbivex
