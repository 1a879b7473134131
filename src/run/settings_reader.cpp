#include "run/settings_reader.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "run/methods.h"

namespace orbivex {

namespace {

[[noreturn]] void not_a_number(std::string_view text)
{
    throw SettingsError("'" + std::string(text) + "' is not a valid floating point value");
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

[[noreturn]] void refuse(const SettingField& f, std::string_view text, const char* requirement)
{
    throw SettingsError(
        std::string(f.label) + " must be " + requirement + ", not '" + std::string(text) + "'", &f);
}

// Refuses a value outside the field's range; text is what names the value to the user.
void check_value(const SettingField& f, double v, std::string_view text)
{
    switch (f.range) {
        case SettingRange::Count: {
            // A negative NS gives a negative step and a run that never ends; Ist below 1
            // gives no output point and no way to stop.
            const double t = std::trunc(v);
            if (!(t >= 1.0)) refuse(f, text, "at least 1");
            if (t > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
                refuse(f, text, "at most 2147483647");
            break;
        }
        case SettingRange::Positive:
            // The step divides by both weights; masses and axes build the orbits.
            if (!(v > 0.0) || !std::isfinite(v)) refuse(f, text, "greater than 0");
            break;
        case SettingRange::Eccentricity:
            // The initial orbits are built as ellipses.
            if (!(v >= 0.0 && v < 1.0)) refuse(f, text, "at least 0 and below 1");
            break;
        case SettingRange::Any:
            if (!std::isfinite(v)) refuse(f, text, "a finite number");
            break;
        case SettingRange::NonNegative:
            if (!(v >= 0.0) || !std::isfinite(v)) refuse(f, text, "at least 0 (0 is off)");
            break;
        case SettingRange::StopEccentricity:
            if (!(v >= 0.0 && v < 1.0)) refuse(f, text, "at least 0 and below 1 (0 is off)");
            break;
        case SettingRange::Inclination:
            if (!std::isnan(v) && !(v >= 0.0 && v <= 180.0)) refuse(f, text, "from 0 to 180 degrees");
            break;
        case SettingRange::OptionalPositive:
            if (!std::isnan(v) && (!(v > 0.0) || !std::isfinite(v))) refuse(f, text, "greater than 0");
            break;
    }
}

// A body with a tide needs a size and a moment of inertia; a lag is given once.
void check_tide_settings(const RunSettings& s)
{
    const auto field = [](const char* name) { return schema_entry(name); };
    const auto named = [](const SettingField* f, double v) {
        return std::string(f->label) + " = " + shortest_text(v);
    };
    const char* k2[2] = {"k2_1", "k2_2"};
    const char* radius[2] = {"radius1", "radius2"};
    const char* rg2[2] = {"rg2_1", "rg2_2"};
    const char* tlag[2] = {"tlag1", "tlag2"};
    const char* Q[2] = {"Q1", "Q2"};
    for (int j = 0; j < 2; ++j) {
        const SettingField* fq = field(Q[j]);
        const SettingField* ft = field(tlag[j]);
        if (setting_value(s, *fq) > 0.0 && setting_value(s, *ft) > 0.0)
            throw SettingsError(std::string(fq->label) + " and " + ft->label +
                                    " cannot both be set (a quality factor is a time lag): " +
                                    named(fq, setting_value(s, *fq)) + ", " +
                                    named(ft, setting_value(s, *ft)),
                                fq);
        const SettingField* fk = field(k2[j]);
        const double k = setting_value(s, *fk);
        if (!(k > 0.0)) continue;
        for (const SettingField* needed : {field(radius[j]), field(rg2[j])})
            if (!(setting_value(s, *needed) > 0.0))
                throw SettingsError(std::string(fk->label) + " = " + shortest_text(k) + " needs " +
                                        needed->label + " above 0, not '" +
                                        shortest_text(setting_value(s, *needed)) + "'",
                                    needed);
    }
}

// An output spacing in years must be one the run's time can tell apart: the time is a
// double, and near the end of a run of T years two times closer than about
// DBL_EPSILON * T (one or two ulps) are one number, so an output point there could not
// move the run on. The limit is rounded up to two digits, the number the message shows.
// The run length in inner periods is taken at the initial Keplerian period.
void check_output_spacing(const RunSettings& s, const std::string& text)
{
    const double every = s.output_every_years;
    if (std::isnan(every)) return;
    const double years =
        std::isnan(s.Tmax_years) ? s.Tmax * std::sqrt(s.ax1 * s.ax1 * s.ax1 / (s.M1 + s.M2)) : s.Tmax_years;
    const double finest = std::numeric_limits<double>::epsilon() * years;
    if (!(finest > 0.0)) return;  // a run of no length ends at its first output point
    double limit = finest;
    if (std::isfinite(finest)) {
        char buf[32];
        const double digit = std::pow(10.0, std::floor(std::log10(finest)) - 1.0);
        std::snprintf(buf, sizeof buf, "%.0fe%d", std::ceil(finest / digit),
                      static_cast<int>(std::lround(std::log10(digit))));
        limit = std::strtod(buf, nullptr);
    }
    if (every >= limit) return;
    char length[32];
    std::snprintf(length, sizeof length, "%.3g", years);
    const SettingField* f = schema_entry("output_every_years");
    throw SettingsError(std::string(f->label) + " = " + text + " is below " + shortest_text(limit) +
                            " years, the smallest spacing a run of " +
                            shortest_text(std::strtod(length, nullptr)) + " years can resolve",
                        f);
}

}  // namespace

char* put_shortest(char* p, double v)
{
    return std::to_chars(p, p + kShortestChars, v).ptr;
}

std::string shortest_text(double v)
{
    char buf[kShortestChars];
    return std::string(buf, put_shortest(buf, v));
}

void read_setting(RunSettings& s, const SettingField& f, std::string_view text)
{
    if (f.kind != SettingKind::Number) {
        for (int k = 0; f.choices[k] != nullptr; ++k)
            if (text == f.choices[k]) return f.set_choice(s, k);
        if (f.kind == SettingKind::Flag && (text == "1" || text == "0")) return f.set_choice(s, text == "1");
        std::string what = f.refusal;
        if (f.list_choices) {
            what += " (";
            for (int k = 0; f.choices[k] != nullptr; ++k)
                what += (k > 0 ? ", " : "") + std::string(f.choices[k]);
            what += ")";
        }
        throw SettingsError("'" + std::string(text) + "' is not " + what, &f);
    }
    // A stop option's blank text is 0 (off); a setting that may be unset is then unset.
    double v = blank_option_value(f);
    const bool blank = text.find_first_not_of(" \t") == std::string_view::npos;
    if (!(option_index(f) < kOptionCount && blank)) {
        try {
            v = parse_number(text);
        } catch (const SettingsError& e) {
            throw SettingsError(e.what(), &f);
        }
    }
    check_value(f, v, text);
    set_setting_value(s, f, v);
}

double blank_option_value(const SettingField& f)
{
    if (range_unset_allowed(f.range)) return kUnset;
    return f.default_text[0] != '\0' ? parse_number(f.default_text) : 0.0;
}

std::string setting_text(const RunSettings& s, const SettingField& f)
{
    if (f.kind != SettingKind::Number) return f.choices[f.get_choice(s)];
    if (setting_unset(s, f)) return {};
    return shortest_text(setting_value(s, f));
}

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
        const bool negative_exponent =
            epos != std::string_view::npos && epos + 1 < body.size() && body[epos + 1] == '-';
        if (nonzero_digit && !negative_exponent) not_a_number(text);
        value = 0.0;
    } else if (res.ec != std::errc()) {
        not_a_number(text);
    }
    if (!std::isfinite(value)) not_a_number(text);
    return negative ? -value : value;
}

namespace {
// The index of a choice's or a flag's text among its names; an empty text is its default.
int choice_index(const SettingField& f, const std::string& text)
{
    RunSettings s;
    read_setting(s, f, text.empty() ? std::string_view(f.default_text) : std::string_view(text));
    return f.get_choice(s);
}
}  // namespace

OutputFlagText::operator bool() const
{
    return choice_index(*schema_entry("output"), text) != 0;
}

ChartChoiceText& ChartChoiceText::operator=(ChartMode mode)
{
    const SettingField& chart = *schema_entry("chart");
    RunSettings s;
    s.chart_mode = mode;
    text = chart.choices[chart.get_choice(s)];
    return *this;
}

ChartChoiceText::operator ChartMode() const
{
    RunSettings s;
    const SettingField& chart = *schema_entry("chart");
    chart.set_choice(s, choice_index(chart, text));
    return s.chart_mode;
}

std::string& SettingsInput::text(const SettingField& f)
{
    return const_cast<std::string&>(std::as_const(*this).text(f));
}

const std::string& SettingsInput::text(const SettingField& f) const
{
    if (f.display) return std::string_view(f.name) == "output" ? write_output.text : chart_mode.text;
    return texts[schema_index(f)];
}

int SettingsInput::choice(const SettingField& f) const
{
    return choice_index(f, text(f));
}

SettingsInput default_settings_input()
{
    SettingsInput in;
    for (const auto& f : setting_fields()) in.text(f) = f.default_text;
    for (const auto& f : choice_fields()) in.text(f) = f.default_text;
    return in;
}

void set_input_text(SettingsInput& in, const SettingField& f, std::string_view text)
{
    in.given[schema_index(f)] = true;
    if (f.kind == SettingKind::Number) {
        in.text(f) = std::string(text);
        return;
    }
    // A choice or a flag is read at once, and kept by its name (a flag's 1 as true).
    RunSettings s;
    read_setting(s, f, text);
    in.text(f) = f.choices[f.get_choice(s)];
}

std::string input_text(const SettingsInput& in, const SettingField& f)
{
    if (f.kind == SettingKind::Number) return in.text(f);
    return f.choices[in.choice(f)];
}

void read_settings(const SettingsInput& in, RunSettings& out)
{
    std::array<double, kSettingCount> value{};
    const auto& fields = setting_fields();
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const SettingField& f = fields[k];
        try {
            value[k] = parse_number(in.text(f));
        } catch (const SettingsError& e) {
            throw SettingsError(e.what(), &f);
        }
        set_setting_value(out, f, value[k]);
    }
    for (const SettingField& f : choice_fields()) f.set_choice(out, in.choice(f));
    std::array<double, kOptionCount> option{};
    const auto& options = option_fields();
    for (std::size_t k = 0; k < options.size(); ++k) {
        const SettingField& f = options[k];
        const std::string& text = in.text(f);
        try {
            const bool blank = text.find_first_not_of(" \t") == std::string::npos;
            option[k] = blank ? blank_option_value(f) : parse_number(text);
        } catch (const SettingsError& e) {
            throw SettingsError(e.what(), &f);
        }
        set_setting_value(out, f, option[k]);
    }
    for (std::size_t k = 0; k < fields.size(); ++k) check_value(fields[k], value[k], in.text(fields[k]));
    for (std::size_t k = 0; k < options.size(); ++k) check_value(options[k], option[k], in.text(options[k]));
    // A splitting method named without a step count takes its own (the leapfrog's 1000
    // would cost it several times the leapfrog for an error it does not need).
    const SettingField& ns = fields[0];
    if (out.method != Method::Leapfrog && !in.was_given(ns) && in.text(ns) == ns.default_text)
        out.NS = method_info(out.method).default_NS;
    // A setting set and one it replaces given as well: which one was meant is unclear.
    for (const SettingField* f : settings_schema()) {
        const SettingField* by = replaced_by(out, *f);
        if (by != nullptr && in.was_given(*f))
            throw SettingsError(std::string(by->label) + " and " + f->label +
                                    " cannot both be given: " + by->name + " replaces " + f->name,
                                by);
    }
    // Settings that need each other (a Love number a radius): refused here, by every
    // front end, not first when the run is set up.
    check_tide_settings(out);
    check_output_spacing(out, in.text(*schema_entry("output_every_years")));
}

void check_settings(const RunSettings& s)
{
    for (const auto& f : setting_fields()) {
        const double v = setting_value(s, f);
        check_value(f, v, shortest_text(v));
    }
    for (const auto& f : option_fields()) {
        const double v = setting_value(s, f);
        check_value(f, v, shortest_text(v));
    }
    check_tide_settings(s);
    // The adaptive step of the averaged equations cannot meet a tolerance below the
    // rounding of its doubles: it would shrink the step without end.
    if (!(s.secular_tol >= 1e-14))
        throw SettingsError(
            "Secular tolerance (secular_tol) must be at least 1e-14 (the rounding of doubles), not '" +
                shortest_text(s.secular_tol) + "'",
            schema_entry("secular_tol"));
    check_output_spacing(s, shortest_text(s.output_every_years));
    if (!(s.clight >= 0.0) || !std::isfinite(s.clight))
        throw SettingsError("Speed of light (clight) must be 0 (Newtonian) or greater than 0, not '" +
                            shortest_text(s.clight) + "'");
}

}  // namespace orbivex
