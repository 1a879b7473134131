#include "output/row_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/output_sample.h"

namespace orbivex {

namespace {

// Right-aligns the n characters written at p in a field of 20.
char* pad_20(char* p, char* end)
{
    const std::size_t n = static_cast<std::size_t>(end - p);
    if (n >= 20) return end;
    const std::size_t pad = 20 - n;
    std::memmove(p + pad, p, n);
    std::memset(p, ' ', pad);
    return p + 20;
}

// The general paths, for values the fast ones leave aside.
char* fixed_by_to_chars(char* p, double v)
{
    const auto r = std::to_chars(p, p + 400, v, std::chars_format::fixed, 9);
    return pad_20(p, r.ptr);
}

char* exp_by_to_chars(char* p, double v)
{
    const auto r = std::to_chars(p, p + 400, v, std::chars_format::scientific, 9);
    return pad_20(p, r.ptr);
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The nine decimal digits of n < 10^9, leading zeros included.
inline void put_9_digits(char* p, std::uint32_t n)
{
    p[0] = static_cast<char>('0' + n / 100000000);
    n %= 100000000;
    const std::uint32_t hi = n / 10000, lo = n % 10000;
    std::memcpy(p + 1, kPairs + 2 * (hi / 100), 2);
    std::memcpy(p + 3, kPairs + 2 * (hi % 100), 2);
    std::memcpy(p + 5, kPairs + 2 * (lo / 100), 2);
    std::memcpy(p + 7, kPairs + 2 * (lo % 100), 2);
}

inline int digit_count(std::uint64_t n)
{
    int d = 1;
    while (n >= 10) n /= 10, ++d;
    return d;
}

__extension__ typedef unsigned __int128 uint128;

// The powers of ten as correctly rounded doubles, 10^0 .. 10^308.
struct PowersOfTen {
    double p[309];
    PowersOfTen()
    {
        char text[8];
        for (int k = 0; k < 309; ++k) {
            std::snprintf(text, sizeof text, "1e%d", k);
            p[k] = std::strtod(text, nullptr);
        }
    }
};

const double* powers_of_ten()
{
    static const PowersOfTen table;
    return table.p;
}

}  // namespace

// "%20.9f": |v| 10^9 rounded to an integer as the C library rounds the exact binary
// value (to nearest, ties to even), computed exactly in 128-bit integers.
char* put_fixed_20_9(char* p, double v)
{
    // NaN, infinities and values from 10^10 on take the general path.
    if (!(std::fabs(v) < 1e10)) return fixed_by_to_chars(p, v);

    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int field = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    // |v| = m 2^-s; below 10^10 < 2^52 the shift s is always positive.
    const std::uint64_t m = field == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int s = field == 0 ? 1074 : 1075 - field;
    std::uint64_t q = 0;
    if (s < 84) {  // from 84 on, m 10^9 < 2^83 is below half of the last place
        const uint128 P = static_cast<uint128>(m) * 1000000000u;
        const uint128 whole = P >> s;
        const uint128 rest = P - (whole << s);
        const uint128 half = static_cast<uint128>(1) << (s - 1);
        q = static_cast<std::uint64_t>(whole);
        if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    }

    const std::uint64_t ip = q / 1000000000u;
    const int digits = digit_count(ip);
    const int len = (negative ? 1 : 0) + digits + 10;
    char* out = p;
    for (int k = len; k < 20; ++k) *out++ = ' ';
    if (negative) *out++ = '-';
    std::uint64_t n = ip;
    for (int k = digits - 1; k >= 0; --k) out[k] = static_cast<char>('0' + n % 10), n /= 10;
    out += digits;
    *out++ = '.';
    put_9_digits(out, static_cast<std::uint32_t>(q % 1000000000u));
    return out + 9;
}

// "%20.9e": ten significant digits. The scaled value x = |v| 10^(9-E) is formed in
// double precision, within 3e-6 of its exact value (below 10^10, two roundings of
// 2^-53 each); where that cannot decide the rounding (a fraction within 1e-5 of one
// half) or the scale leaves the double range, the general path is taken.
char* put_exp_20_9(char* p, double v)
{
    const double a = std::fabs(v);
    std::uint64_t q = 0;
    int E = 0;
    if (a != 0.0) {
        if (!(a >= 1e-290 && a <= 1e300)) return exp_by_to_chars(p, v);
        const double* ten = powers_of_ten();
        int e2;
        std::frexp(a, &e2);
        E = static_cast<int>(std::floor((e2 - 1) * 0.30102999566398120));  // log10(2)
        double x = 0.0;
        for (int pass = 0; pass < 3; ++pass) {
            const int k = 9 - E;
            x = k >= 0 ? a * ten[k] : a / ten[-k];
            if (x >= 1e10) {
                ++E;
            } else if (x < 1e9 - 1e-5) {
                --E;
            } else {
                break;
            }
        }
        if (!(x >= 1e9 - 1e-5 && x < 1e10)) return exp_by_to_chars(p, v);
        if (std::fabs(x - std::floor(x) - 0.5) < 1e-5) return exp_by_to_chars(p, v);
        q = static_cast<std::uint64_t>(x + 0.5);
        if (q < 1000000000u) q = 1000000000u;  // a hair below 10^E rounds up to it
        if (q >= 10000000000u) q = 1000000000u, ++E;
    }

    const bool negative = std::signbit(v);
    const int exp_abs = E < 0 ? -E : E;
    const int exp_digits = exp_abs >= 100 ? 3 : 2;
    const int len = (negative ? 1 : 0) + 13 + exp_digits;
    char* out = p;
    for (int k = len; k < 20; ++k) *out++ = ' ';
    if (negative) *out++ = '-';
    *out++ = static_cast<char>('0' + q / 1000000000u);
    *out++ = '.';
    put_9_digits(out, static_cast<std::uint32_t>(q % 1000000000u));
    out += 9;
    *out++ = 'e';
    *out++ = E < 0 ? '-' : '+';
    if (exp_digits == 3) *out++ = static_cast<char>('0' + exp_abs / 100);
    std::memcpy(out, kPairs + 2 * (exp_abs % 100), 2);
    return out + 2;
}

std::size_t format_coordinate_row(char* buf, const OutputSample& s)
{
    char* p = buf;
    p = put_fixed_20_9(p, s.t_periods);
    *p++ = ' ';
    p = put_exp_20_9(p, s.t_myr);
    *p++ = ' ';
    for (int b = 0; b < 3; ++b)
        for (int j = 0; j < 3; ++j) {
            p = put_fixed_20_9(p, s.body_pos[b][j]);
            *p++ = ' ';
        }
    for (int b = 0; b < 3; ++b)
        for (int j = 0; j < 3; ++j) {
            p = put_fixed_20_9(p, s.body_vel[b][j]);
            *p++ = ' ';
        }
    *p++ = '\n';
    return static_cast<std::size_t>(p - buf);
}

std::size_t format_element_row(char* buf, const OutputSample& s)
{
    char* p = buf;
    p = put_fixed_20_9(p, s.t_periods);
    *p++ = ' ';
    p = put_exp_20_9(p, s.t_myr);
    *p++ = ' ';
    p = put_exp_20_9(p, s.a_in);
    *p++ = ' ';
    p = put_fixed_20_9(p, s.e_in);
    *p++ = ' ';
    p = put_fixed_20_9(p, s.i_in);
    *p++ = ' ';
    p = put_exp_20_9(p, s.a_out);
    *p++ = ' ';
    p = put_fixed_20_9(p, s.e_out);
    *p++ = ' ';
    p = put_fixed_20_9(p, s.i_out);
    *p++ = ' ';
    p = put_fixed_20_9(p, s.i_mutual);
    *p++ = ' ';
    p = put_fixed_20_9(p, s.peri_in);
    *p++ = '\n';
    return static_cast<std::size_t>(p - buf);
}

std::size_t format_energy_row(char* buf, const OutputSample& s)
{
    char* p = buf;
    p = put_fixed_20_9(p, s.t_periods);
    *p++ = ' ';
    p = put_exp_20_9(p, s.energy_error);
    *p++ = '\n';
    return static_cast<std::size_t>(p - buf);
}

}  // namespace orbivex
