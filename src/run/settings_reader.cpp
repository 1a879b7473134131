#include "run/settings_reader.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace orbivex {

namespace {

[[noreturn]] void not_a_number(std::string_view text)
{
    throw SettingsError("'" + std::string(text) + "' is not a valid floating point value");
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Edit field indices (Edit1 is 0).
enum Edit : std::size_t {
    kNS = 0, kIst, kTmax, kA1, kA2, kM1, kM2, kM3, kAx1, kEcc1, kInc1, kAx2, kEcc2, kInc2,
    kOme1, kPeri1, kAnom1, kOme2, kPeri2, kAnom2
};

[[noreturn]] void refuse(const char* label, const std::string& text, const char* requirement)
{
    throw SettingsError(std::string(label) + " must be " + requirement + ", not '" + text + "'");
}

// NS and Ist are the typed value truncated toward zero.
std::int32_t truncate_to_int32(double v)
{
    return static_cast<std::int32_t>(std::fmax(std::fmin(std::trunc(v), 2147483647.0), -2147483648.0));
}

std::int32_t whole_count(double v, const char* label, const std::string& text)
{
    const double t = std::trunc(v);
    if (t < 1.0) refuse(label, text, "at least 1");
    if (t > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        refuse(label, text, "at most 2147483647");
    return static_cast<std::int32_t>(t);
}

}  // namespace

double parse_number(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && is_blank(text[b])) ++b;
    while (e > b && is_blank(text[e - 1])) --e;
    const std::string_view body = text.substr(b, e - b);

    // sign? digits* ('.' digits*)? with at least one digit, then ([eE] sign? digits+)?
    std::size_t i = 0;
    bool negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
        negative = body[i] == '-';
        ++i;
    }
    const std::size_t mantissa = i;
    std::size_t digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) ++i, ++digits;
    }
    if (digits == 0) not_a_number(text);
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
        if (exp_digits == 0) not_a_number(text);
    }
    if (i != body.size()) not_a_number(text);

    // from_chars takes no '+' and is independent of the locale.
    double value = 0.0;
    const char* first = body.data() + mantissa;
    const char* last = body.data() + body.size();
    const auto res = std::from_chars(first, last, value, std::chars_format::general);
    if (res.ptr != last) not_a_number(text);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow to zero is a number a person may type (1e-400); overflow is not.
        bool nonzero_digit = false;
        for (const char* p = first; p != last && *p != 'e' && *p != 'E'; ++p)
            if (*p >= '1' && *p <= '9') nonzero_digit = true;
        const auto epos = body.find_first_of("eE");
        const bool negative_exponent = epos != std::string_view::npos && epos + 1 < body.size() &&
                                       body[epos + 1] == '-';
        if (nonzero_digit && !negative_exponent) not_a_number(text);
        value = 0.0;
    } else if (res.ec != std::errc()) {
        not_a_number(text);
    }
    if (!std::isfinite(value)) not_a_number(text);
    return negative ? -value : value;
}

void read_settings(const SettingsInput& in, RunSettings& out)
{
    const auto& t = in.edit;
    const double ns = parse_number(t[kNS]);
    out.NS = truncate_to_int32(ns);
    const double ist = parse_number(t[kIst]);
    out.Ist = truncate_to_int32(ist);
    out.Tmax_scaled = parse_number(t[kTmax]) * TMAX_FACTOR;
    out.a1 = parse_number(t[kA1]);
    out.a2 = parse_number(t[kA2]);
    out.M1 = parse_number(t[kM1]);
    out.M2 = parse_number(t[kM2]);
    out.M3 = parse_number(t[kM3]);
    out.ax1 = parse_number(t[kAx1]);
    out.ecc1 = parse_number(t[kEcc1]);
    out.inc1 = parse_number(t[kInc1]);
    out.ax2 = parse_number(t[kAx2]);
    out.ecc2 = parse_number(t[kEcc2]);
    out.inc2 = parse_number(t[kInc2]);
    out.clight = in.general_relativity ? CLIGHT_GR : 0.0;
    out.anom1 = parse_number(t[kAnom1]);
    out.peri1 = parse_number(t[kPeri1]);
    out.Ome1 = parse_number(t[kOme1]);
    out.anom2 = parse_number(t[kAnom2]);
    out.peri2 = parse_number(t[kPeri2]);
    out.Ome2 = parse_number(t[kOme2]);
    out.write_output = in.write_output;
    out.chart_mode = in.chart_mode;

    // A negative NS gives a negative step and a run that never ends; Ist below 1 gives
    // no output point and no way to stop; the step divides by both weights; the
    // initial orbits are built as ellipses.
    out.NS = whole_count(ns, "Steps per period (NS)", t[kNS]);
    out.Ist = whole_count(ist, "Output after every ... steps (Ist)", t[kIst]);
    const auto positive = [&](double v, std::size_t edit, const char* label) {
        if (!(v > 0.0)) refuse(label, t[edit], "greater than 0");
    };
    const auto eccentricity = [&](double v, std::size_t edit, const char* label) {
        if (!(v >= 0.0 && v < 1.0)) refuse(label, t[edit], "at least 0 and below 1");
    };
    positive(out.a1, kA1, "Parameter a1");
    positive(out.a2, kA2, "Parameter a2");
    positive(out.M1, kM1, "Mass M1");
    positive(out.M2, kM2, "Mass M2");
    positive(out.M3, kM3, "Mass M3");
    positive(out.ax1, kAx1, "Inner major semiaxe (ax1)");
    eccentricity(out.ecc1, kEcc1, "Inner eccentricity (ecc1)");
    positive(out.ax2, kAx2, "Outer major semiaxe (ax2)");
    eccentricity(out.ecc2, kEcc2, "Outer eccentricity (ecc2)");
}

}  // namespace orbivex
