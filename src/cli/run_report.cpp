#include "cli/run_report.h"

#include <cmath>
#include <csignal>
#include <cstdio>

namespace orbivex::cli {

namespace {

const char* end_word(EndReason e)
{
    switch (e) {
        case EndReason::Completed:
        case EndReason::NotFinite:
            return "completed";
        case EndReason::Stopped:
            return "stopped";
        case EndReason::FileError:
            return "failed";
    }
    return "failed";
}

const char* signal_name(int sig)
{
    if (sig == SIGINT) return "SIGINT";
    if (sig == SIGTERM) return "SIGTERM";
    return "a signal";
}

std::string json_number(double v)
{
    if (!std::isfinite(v)) return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string format(const char* fmt, auto... args)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

}  // namespace

std::string json_string(std::string_view s)
{
    std::string out = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (u < 0x20 || u == 0x7f) {
                    out += format("\\u%04x", static_cast<unsigned>(u));
                } else {
                    out += c;  // other bytes, UTF-8 included, stand as they are
                }
        }
    }
    out += '"';
    return out;
}

std::string summary_text(const RunReport& r)
{
    const RunResult& res = r.result;
    std::string s;
    if (res.end == EndReason::Stopped && r.signal != 0) {
        s += format("Run stopped by %s", signal_name(r.signal));
    } else {
        s += format("Run %s", end_word(res.end));
    }
    s += format(": %lld output points, %.4f inner periods (%.6g years)\n", res.output_points, res.t_periods,
                res.t_years);
    if (res.output_points > 0) {
        // max - min = range, as the main window shows it.
        s += format("Inner eccentricity: %5.3f - %5.3f = %5.3f\n", res.e_in_max, res.e_in_min,
                    res.e_in_max - res.e_in_min);
        s += format("Outer eccentricity: %5.3f - %5.3f = %5.3f\n", res.e_out_max, res.e_out_min,
                    res.e_out_max - res.e_out_min);
        s += format("Relative energy error at the last output point: %.3e\n", res.energy_error);
    }
    if (res.cfun_warnings > 0)
        s += format("\"TOO LARGE Z\" warnings: %llu\n", static_cast<unsigned long long>(res.cfun_warnings));
    s += format("Elapsed: %.2f s\n", res.seconds);
    if (!r.files_requested) {
        s += "No files written (--no-output)\n";
    } else if (r.files.empty()) {
        s += "No files written\n";
    } else {
        s += "Files (stamp " + std::to_string(r.stamp) + ") in " + r.folder + ":\n";
        for (const auto& f : r.files) s += "  " + f + "\n";
    }
    return s;
}

std::string summary_json(const RunReport& r)
{
    const RunResult& res = r.result;
    const bool sampled = res.output_points > 0;
    const auto sampled_number = [&](double v) { return sampled ? json_number(v) : std::string("null"); };

    std::string s = "{";
    s += "\"end\":" + json_string(end_word(res.end));
    s += ",\"exit_status\":" + std::to_string(r.exit_status);
    s += ",\"signal\":" + (r.signal != 0 ? json_string(signal_name(r.signal)) : std::string("null"));
    s += ",\"error\":" + (res.error.empty() ? std::string("null") : json_string(res.error));
    s += ",\"output_points\":" + std::to_string(res.output_points);
    s += ",\"t_periods\":" + json_number(res.t_periods);
    s += ",\"t_years\":" + json_number(res.t_years);
    s += ",\"e_in_min\":" + sampled_number(res.e_in_min);
    s += ",\"e_in_max\":" + sampled_number(res.e_in_max);
    s += ",\"e_out_min\":" + sampled_number(res.e_out_min);
    s += ",\"e_out_max\":" + sampled_number(res.e_out_max);
    s += ",\"energy_error\":" + sampled_number(res.energy_error);
    s += ",\"cfun_warnings\":" + std::to_string(res.cfun_warnings);
    s += ",\"first_warning\":" +
         (r.first_warning.empty() ? std::string("null") : json_string(r.first_warning));
    s += ",\"seconds\":" + json_number(res.seconds);
    const bool wrote = r.files_requested && !r.files.empty();
    s += ",\"stamp\":" + (wrote ? std::to_string(r.stamp) : std::string("null"));
    s += ",\"folder\":" + (r.files_requested ? json_string(r.folder) : std::string("null"));
    s += ",\"files\":[";
    for (std::size_t k = 0; k < r.files.size(); ++k) s += (k ? "," : "") + json_string(r.files[k]);
    s += "]}\n";
    return s;
}

}  // namespace orbivex::cli
