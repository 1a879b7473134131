// The row formatter against the C library's printf, byte for byte.

#include "output/row_format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "run/output_sample.h"

namespace orbivex {
namespace {

std::string printf_string(const char* format, double v)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::string fixed(double v)
{
    char buf[512];
    return std::string(buf, put_fixed_20_9(buf, v));
}

std::string scientific(double v)
{
    char buf[512];
    return std::string(buf, put_exp_20_9(buf, v));
}

std::vector<double> special_values()
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> v = {0.0, -0.0, 1.0, -1.0, 0.1, -0.1, 1e300, -1e300, DBL_MAX, -DBL_MAX, DBL_MIN,
                             -DBL_MIN, 4.9e-324, -4.9e-324, nan, -nan, inf, -inf,
                             // Not exact ties in binary: they round by their true value.
                             0.0000000005, -0.0000000005, 2.5e-10, 1.0000000005, 0.1234567895, 1.5e-9,
                             0.9999999995, 9.9999999995, 99999999999.5, 1e20, 1e21, 1e22, 1e23,
                             123456789012345678.0, 0.94, 122.84070020412682, 29.9792458};
    // Exact binary ties at the tenth decimal (k/1024 has ten decimals ending in 5) and at
    // the eleventh significant digit (n + 1/1024, and odd integers of 11 digits ending in 5).
    for (int k = 1; k < 1024; k += 2) {
        v.push_back(k / 1024.0);
        v.push_back(-k / 1024.0);
        v.push_back(1.0 + k / 1024.0);
        v.push_back(7.0 + k / 1024.0);
        v.push_back(10000000000.0 * k + 5.0);
        v.push_back(k / 1024.0 * 1e-10);
    }
    for (int e = -30; e <= 30; ++e) {
        v.push_back(std::pow(10.0, e));
        v.push_back(-5.0 * std::pow(10.0, e));
        v.push_back(std::nextafter(std::pow(10.0, e), 0.0));
        v.push_back(9.9999999995 * std::pow(10.0, e));
    }
    return v;
}

TEST(RowFormat, IdenticalToPrintfOnSpecialValues)
{
    for (const double v : special_values()) {
        EXPECT_EQ(fixed(v), printf_string("%20.9f", v)) << "value " << printf_string("%.17g", v);
        EXPECT_EQ(scientific(v), printf_string("%20.9e", v)) << "value " << printf_string("%.17g", v);
    }
}

TEST(RowFormat, IdenticalToPrintfOnRandomMagnitudes)
{
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> exponent(-30.0, 30.0);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    int mismatches = 0;
    for (int k = 0; k < 100000 && mismatches < 10; ++k) {
        double v = mantissa(rng) * std::pow(10.0, std::floor(exponent(rng)));
        if (k % 2) v = -v;
        if (fixed(v) != printf_string("%20.9f", v) || scientific(v) != printf_string("%20.9e", v)) {
            ++mismatches;
            ADD_FAILURE() << "value " << printf_string("%.17g", v);
        }
    }
    // Any bit pattern at all: subnormals, huge values, NaNs with payloads.
    for (int k = 0; k < 100000 && mismatches < 10; ++k) {
        const std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (fixed(v) != printf_string("%20.9f", v) || scientific(v) != printf_string("%20.9e", v)) {
            ++mismatches;
            ADD_FAILURE() << "bits " << bits;
        }
    }
}

// Doubles nearest to decimal ties of the last printed digit, and their neighbours: the
// rounding direction hangs on the last bits of the binary value.
TEST(RowFormat, IdenticalToPrintfNearDecimalTies)
{
    std::mt19937_64 rng(99);
    std::uniform_int_distribution<long long> digits(1000000000LL, 9999999999LL);
    std::uniform_int_distribution<int> exponent(-40, 40);
    char text[64];
    const auto check = [](double v) {
        for (const double w : {v, -v, std::nextafter(v, 0.0), std::nextafter(v, 2.0 * v + 1.0)}) {
            ASSERT_EQ(fixed(w), printf_string("%20.9f", w)) << printf_string("%.17g", w);
            ASSERT_EQ(scientific(w), printf_string("%20.9e", w)) << printf_string("%.17g", w);
        }
    };
    for (int k = 0; k < 20000; ++k) {
        std::snprintf(text, sizeof text, "%lld5e%d", digits(rng), exponent(rng));  // 11th digit 5
        check(std::strtod(text, nullptr));
        std::snprintf(text, sizeof text, "%lld.%09lld5", digits(rng) % 100000, digits(rng) % 1000000000);
        check(std::strtod(text, nullptr));  // 10th decimal 5
    }
}

OutputSample random_sample(std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> e(-12, 14);
    const auto val = [&] { return u(rng) * std::pow(10.0, e(rng)); };
    OutputSample s;
    s.t_periods = std::fabs(val());
    s.t_myr = std::fabs(val());
    for (auto& b : s.body_pos)
        for (double& x : b) x = val();
    for (auto& b : s.body_vel)
        for (double& x : b) x = val();
    s.a_in = val(), s.e_in = val(), s.i_in = val(), s.a_out = val(), s.e_out = val(), s.i_out = val();
    s.i_mutual = val(), s.peri_in = val(), s.energy_error = val();
    return s;
}

TEST(RowFormat, RowsAreThePrintfRowsOfTheirFormats)
{
    std::mt19937_64 rng(7);
    char buf[kRowBufferSize];
    for (int k = 0; k < 2000; ++k) {
        OutputSample s = random_sample(rng);
        if (k == 0) s.body_pos[1][2] = 1e300, s.a_out = -std::numeric_limits<double>::infinity();
        const auto& p = s.body_pos;
        const auto& v = s.body_vel;
        char expected[kRowBufferSize];
        std::snprintf(expected, sizeof expected,
                      "%20.9f %20.9e %20.9f %20.9f %20.9f %20.9f %20.9f %20.9f %20.9f %20.9f %20.9f "
                      "%20.9f %20.9f %20.9f %20.9f %20.9f %20.9f %20.9f %20.9f %20.9f \n",
                      s.t_periods, s.t_myr, p[0][0], p[0][1], p[0][2], p[1][0], p[1][1], p[1][2], p[2][0],
                      p[2][1], p[2][2], v[0][0], v[0][1], v[0][2], v[1][0], v[1][1], v[1][2], v[2][0],
                      v[2][1], v[2][2]);
        ASSERT_EQ(std::string(buf, format_coordinate_row(buf, s)), expected);

        std::snprintf(expected, sizeof expected,
                      "%20.9f %20.9e %20.9e %20.9f %20.9f %20.9e %20.9f %20.9f %20.9f %20.9f\n", s.t_periods,
                      s.t_myr, s.a_in, s.e_in, s.i_in, s.a_out, s.e_out, s.i_out, s.i_mutual, s.peri_in);
        ASSERT_EQ(std::string(buf, format_element_row(buf, s)), expected);

        std::snprintf(expected, sizeof expected, "%20.9f %20.9e\n", s.t_periods, s.energy_error);
        ASSERT_EQ(std::string(buf, format_energy_row(buf, s)), expected);
    }
}

// One row written out by hand: the widths, the single spaces and the trailing space.
TEST(RowFormat, HandWrittenRows)
{
    OutputSample s;
    s.t_periods = 1.5;
    s.t_myr = 2.5e-6;
    s.body_pos[0][0] = -0.25;
    s.body_vel[2][2] = 12.0;
    char buf[kRowBufferSize];
    const std::string zero = "         0.000000000 ";
    std::string expected = "         1.500000000      2.500000000e-06 ";
    expected += "        -0.250000000 ";
    for (int k = 0; k < 16; ++k) expected += zero;
    expected += "        12.000000000 \n";
    EXPECT_EQ(std::string(buf, format_coordinate_row(buf, s)), expected);

    s.e_in = 0.94;
    s.a_in = 13.0;
    s.i_mutual = 122.84;
    EXPECT_EQ(std::string(buf, format_element_row(buf, s)),
              "         1.500000000"
              "      2.500000000e-06"
              "      1.300000000e+01"
              "          0.940000000"
              "          0.000000000"
              "      0.000000000e+00"
              "          0.000000000"
              "          0.000000000"
              "        122.840000000"
              "          0.000000000\n");
    s.energy_error = -3.25e-11;
    EXPECT_EQ(std::string(buf, format_energy_row(buf, s)), "         1.500000000     -3.250000000e-11\n");
}

}  // namespace
}  // namespace orbivex
