#include "output/row_format.h"

#include <charconv>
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
}  // namespace

char* put_fixed_20_9(char* p, double v)
{
    const auto r = std::to_chars(p, p + 400, v, std::chars_format::fixed, 9);
    return pad_20(p, r.ptr);
}

char* put_exp_20_9(char* p, double v)
{
    const auto r = std::to_chars(p, p + 400, v, std::chars_format::scientific, 9);
    return pad_20(p, r.ptr);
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
