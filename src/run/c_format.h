#pragma once

#include <charconv>
#include <string>

namespace orbivex {

// printf's "%<width>.<precision>e" with the point as decimal mark whatever the
// process locale (a desktop toolkit may switch the C library to the user's locale).
inline std::string format_e(double v, int width, int precision)
{
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
    std::string s(buf, r.ptr);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    return s;
}

// printf's "%.<precision>g", the point as decimal mark whatever the locale.
inline std::string format_g(double v, int precision = 6)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
    return std::string(buf, r.ptr);
}

}  // namespace orbivex
