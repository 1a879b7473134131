#include "cli/run_report.h"

#include <cmath>
#include <csignal>
#include <cstdio>

#include "run/accuracy.h"
#include "run/invariable_plane.h"
#include "run/methods.h"
#include "run/settings_fields.h"
#include "run/settings_reader.h"

namespace orbivex::cli {

namespace {

const char* signal_name(int sig)
{
    if (sig == SIGINT) return "SIGINT";
    if (sig == SIGTERM) return "SIGTERM";
    return "a signal";
}

// The schema's one number writer: read back, the same double.
std::string json_number(double v)
{
    return std::isfinite(v) ? shortest_text(v) : "null";
}

std::string format(const char* fmt, auto... args)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

}  // namespace

std::string printable(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    const auto escape = [&out](unsigned byte) { out += format("\\x%02x", byte); };
    const auto cont = [&s](std::size_t i) {
        return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
    };
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (b < 0x20 || b == 0x7f)
                escape(b);
            else
                out += static_cast<char>(b);
            ++i;
            continue;
        }
        // Length of a well-formed UTF-8 sequence starting here (no overlong forms, no
        // surrogates, nothing above U+10FFFF), or 0.
        std::size_t n = 0;
        const auto b1 = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0u;
        if (b >= 0xC2 && b <= 0xDF && cont(i + 1))
            n = 2;
        else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2) && !(b == 0xE0 && b1 < 0xA0) &&
                 !(b == 0xED && b1 > 0x9F))
            n = 3;
        else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3) &&
                 !(b == 0xF0 && b1 < 0x90) && !(b == 0xF4 && b1 > 0x8F))
            n = 4;
        if (n == 0) {
            escape(b);
            ++i;
        } else if (n == 2 && b == 0xC2 && b1 <= 0x9F) {
            // C1 controls: some terminals act on them as on escape sequences.
            escape(b), escape(b1);
            i += 2;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string json_string(std::string_view raw)
{
    const std::string s = printable(raw);
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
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
        s += format("Run %s", is_stop_condition(res.end) ? "ended" : end_word(res.end));
    }
    if (is_breakdown(res.end) || is_stop_condition(res.end))
        s += std::string(" (") + end_reason_text(res.end) + ")";
    s += format(": %lld output points, %.4f inner periods (%.6g years)\n", res.output_points, res.t_periods,
                res.t_years);
    if (res.output_points > 0) {
        // max - min = range, as the main window shows it.
        s += format("Inner eccentricity: %5.3f - %5.3f = %5.3f\n", res.e_in_max, res.e_in_min,
                    res.e_in_max - res.e_in_min);
        s += format("Outer eccentricity: %5.3f - %5.3f = %5.3f\n", res.e_out_max, res.e_out_min,
                    res.e_out_max - res.e_out_min);
        s += format("Relative energy error at the last output point: %.3e (largest %.3e)\n", res.energy_error,
                    res.energy_error_max);
        s += format("Relative angular momentum error at the last output point: %.3e (largest %.3e)\n",
                    res.angmom_error, res.angmom_error_max);
        if (!std::isnan(res.pn_energy_error_max))
            s += format("Largest error of the post-Newtonian energy: %.3e\n", res.pn_energy_error_max);
    }
    // Watched after every pass, whatever the output sampling.
    if (const PericentreExtremes& p = res.pericentres; p.passages > 0)
        s += format(
            "Inner pericentre passages: %llu; e_in up to %.6f at %.6g years, |r_in| down to %.6g AU at "
            "%.6g years, i_mut %.4f - %.4f degrees\n",
            static_cast<unsigned long long>(p.passages), p.e_in_max, p.t_e_in_max_years, p.r_in_min,
            p.t_r_in_min_years, p.i_mut_min, p.i_mut_max);
    if (res.cfun_warnings > 0)
        s += format("\"TOO LARGE Z\" warnings: %llu\n", static_cast<unsigned long long>(res.cfun_warnings));
    if (!std::isnan(r.settings.chosen_for_accuracy)) {
        s += format("Method %s with NS %d", method_info(r.settings.method).name, r.settings.NS);
        // With relativity the choice may include the weights (a2 = a1).
        if (r.settings.a2 == r.settings.a1 && r.settings.clight != 0.0)
            s += format(" and equal weights (a2 = a1 = %g)", r.settings.a1);
        s += format(", chosen for accuracy %.3g", r.settings.chosen_for_accuracy);
        if (!std::isnan(r.settings.predicted_error))
            s += format(" (predicted largest error %.3g)", r.settings.predicted_error);
        s += "\n";
        if (res.accuracy_checked)
            s += res.accuracy_met
                     ? format("Accuracy %.3g met at every output point\n", r.settings.chosen_for_accuracy)
                     : format("Accuracy %.3g NOT met: error %.3g at %.6g inner periods\n",
                              r.settings.chosen_for_accuracy, res.accuracy_missed_error,
                              res.accuracy_missed_periods);
    }
    s += r.settings.constants == Constants::Physical
             ? "Constants: physical (IAU 2012 au, Gaussian constant, c = 299792.458 km/s)\n"
             : "Constants: convention (c 0.65 % low: precession 1.3 % and radiation reaction 3.3 % fast, "
               "km/s 0.65 % high; --constants physical for the IAU values)\n";
    // The whole cost of the run: an accuracy's calibration included.
    if (r.settings.calibration_seconds > 0.0)
        s +=
            format("Elapsed: %.2f s (calibration %.2f s, run %.2f s)\n",
                   res.seconds + r.settings.calibration_seconds, r.settings.calibration_seconds, res.seconds);
    else
        s += format("Elapsed: %.2f s\n", res.seconds);
    if (!r.files_requested) {
        s += "No files written (--no-output)\n";
    } else if (r.files.empty()) {
        s += "No files written\n";
    } else {
        s += "Files (stamp " + std::to_string(r.stamp) + ") in " + printable(r.folder) + ":\n";
        for (const auto& f : r.files) s += "  " + printable(f) + "\n";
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
    s += ",\"reason\":" + json_string(end_reason_text(res.end));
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
    s += ",\"energy_error_max\":" + sampled_number(res.energy_error_max);
    s += ",\"angmom_error\":" + sampled_number(res.angmom_error);
    s += ",\"angmom_error_max\":" + sampled_number(res.angmom_error_max);
    // Relativistic runs only; null in a Newtonian run.
    s +=
        ",\"pn_energy_error_max\":" +
        (std::isnan(res.pn_energy_error_max) ? std::string("null") : sampled_number(res.pn_energy_error_max));
    // Runs with tides: the spins of the last output point.
    if (r.settings.k2_1 > 0.0 || r.settings.k2_2 > 0.0) {
        s += ",\"P_spin1\":" + sampled_number(res.p_spin[0]);
        s += ",\"P_spin2\":" + sampled_number(res.p_spin[1]);
        s += ",\"obliq1\":" + sampled_number(res.obliq[0]);
        s += ",\"obliq2\":" + sampled_number(res.obliq[1]);
    }
    s += ",\"cfun_warnings\":" + std::to_string(res.cfun_warnings);
    s += ",\"first_warning\":" +
         (r.first_warning.empty() ? std::string("null") : json_string(r.first_warning));
    s += ",\"constants\":" + json_string(setting_text(r.settings, *schema_entry("constants")));
    s += ",\"method\":" + json_string(setting_text(r.settings, *schema_entry("method")));
    s += ",\"NS\":" + std::to_string(r.settings.NS);
    s += ",\"accuracy\":" + json_number(r.settings.chosen_for_accuracy);
    s += ",\"predicted_error\":" + json_number(r.settings.predicted_error);
    s += ",\"accuracy_met\":" +
         (res.accuracy_checked ? std::string(res.accuracy_met ? "true" : "false") : std::string("null"));
    s += ",\"calibration_seconds\":" + json_number(r.settings.calibration_seconds);
    // Instructions by the methods' cost model: the calibration's (with attempts given
    // up) and the run's, for comparing choices on any machine (bench/accuracy-cost).
    s += ",\"calibration_cost\":" + json_number(r.settings.calibration_cost);
    s += ",\"run_cost\":" + json_number(model_run_cost(r.settings, res.t_periods, res.output_points));
    s += ",\"stable\":" + std::string(r.stability.stable ? "true" : "false");
    s += ",\"stability_ratio\":" + json_number(r.stability.ratio);
    s += ",\"kozai_time_years\":" + json_number(kozai_time_years(r.settings));
    s += ",\"i_mut_0\":" + json_number(initial_mutual_inclination(r.settings));
    // The inner orbit at every pericentre passage (null before the first).
    const PericentreExtremes& peri = res.pericentres;
    s += ",\"pericentre_passages\":" + std::to_string(peri.passages);
    s += ",\"e_in_max_peri\":" + json_number(peri.e_in_max);
    s += ",\"t_e_in_max_peri_years\":" + json_number(peri.t_e_in_max_years);
    s += ",\"r_in_min_au\":" + json_number(peri.r_in_min);
    s += ",\"t_r_in_min_years\":" + json_number(peri.t_r_in_min_years);
    s += ",\"i_mut_min_peri\":" + json_number(peri.i_mut_min);
    s += ",\"i_mut_max_peri\":" + json_number(peri.i_mut_max);
    s += ",\"seconds\":" + json_number(res.seconds);
    const bool wrote = r.files_requested && !r.files.empty();
    s += ",\"stamp\":" + (wrote ? std::to_string(r.stamp) : std::string("null"));
    s += ",\"folder\":" + (r.files_requested ? json_string(r.folder) : std::string("null"));
    s += ",\"files\":[";
    for (std::size_t k = 0; k < r.files.size(); ++k) s += (k ? "," : "") + json_string(r.files[k]);
    s += "],\"warnings\":[";
    for (std::size_t k = 0; k < res.warnings.size(); ++k) s += (k ? "," : "") + json_string(res.warnings[k]);
    s += "]}\n";
    return s;
}

}  // namespace orbivex::cli
