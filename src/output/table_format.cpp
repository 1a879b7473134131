#include "output/table_format.h"

#include <cmath>
#include <cstring>

#include "run/settings_fields.h"
#include "run/settings_reader.h"

namespace orbivex {

namespace {

// Name [unit] of every column, in order.
const char* const kColumns[kTableColumns] = {
    "t_periods [P_in]", "t_years [yr]",   "a_in [AU]",       "e_in [1]",       "i_in [deg]",  "node_in [deg]",
    "peri_in [deg]",    "lperi_in [deg]", "anom_in [deg]",   "a_out [AU]",     "e_out [1]",   "i_out [deg]",
    "node_out [deg]",   "peri_out [deg]", "lperi_out [deg]", "anom_out [deg]", "i_mut [deg]", "x1 [AU]",
    "y1 [AU]",          "z1 [AU]",        "x2 [AU]",         "y2 [AU]",        "z2 [AU]",     "x3 [AU]",
    "y3 [AU]",          "z3 [AU]",        "vx1 [km/s]",      "vy1 [km/s]",     "vz1 [km/s]",  "vx2 [km/s]",
    "vy2 [km/s]",       "vz2 [km/s]",     "vx3 [km/s]",      "vy3 [km/s]",     "vz3 [km/s]",  "rv1 [km/s]",
    "rv2 [km/s]",       "rv3 [km/s]",     "dE_E [1]",        "dL_L [1]",
};

// The columns of runs with tides, after the others.
const char* const kTideColumnNames[kTideColumns] = {"P_spin1 [d]", "P_spin2 [d]", "obliq1 [deg]",
                                                    "obliq2 [deg]"};

constexpr double kDeg = 57.29577951308232;

}  // namespace

const char* const* TableFormat::columns(std::size_t& count)
{
    count = std::size(kColumns);
    return kColumns;
}

const char* const* TableFormat::tide_columns(std::size_t& count)
{
    count = kTideColumns;
    return kTideColumnNames;
}

void TableFormat::tide_values(const OutputSample& s, double* out) const
{
    out[0] = s.p_spin[0];
    out[1] = s.p_spin[1];
    out[2] = s.obliq[0];
    out[3] = s.obliq[1];
}

double longitude_of_periapsis(const double* x, const double* v, double mu)
{
    const double h[3] = {x[1] * v[2] - x[2] * v[1], x[2] * v[0] - x[0] * v[2], x[0] * v[1] - x[1] * v[0]};
    const double hn = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    const double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const double rv = x[0] * v[0] + x[1] * v[1] + x[2] * v[2];
    double e[3];
    for (int k = 0; k < 3; ++k) e[k] = ((v2 - mu / r) * x[k] - rv * v[k]) / mu;
    // p = tan(i/2) sin(node), q = tan(i/2) cos(node) from the unit normal
    // (sin i sin node, -sin i cos node, cos i); the equinoctial frame f, g (Broucke &
    // Cefola 1972) lies in the orbit plane with f at longitude 0.
    const double cz = 1.0 + h[2] / hn;
    double w = 0.0;
    if (cz > 1e-12) {
        const double p = h[0] / hn / cz, q = -h[1] / hn / cz;
        const double s = 1.0 + p * p + q * q;
        const double f[3] = {(1.0 - p * p + q * q) / s, 2.0 * p * q / s, -2.0 * p / s};
        const double g[3] = {2.0 * p * q / s, (1.0 + p * p - q * q) / s, 2.0 * q / s};
        w = std::atan2(e[0] * g[0] + e[1] * g[1] + e[2] * g[2], e[0] * f[0] + e[1] * f[1] + e[2] * f[2]) *
            kDeg;
    } else {
        // Retrograde in the reference plane: the node is undefined, node - argument is not.
        w = std::atan2(-e[1], e[0]) * kDeg;
    }
    if (w < 0.0) w += 360.0;
    return w >= 360.0 ? w - 360.0 : w;
}

std::string TableFormat::header(std::int64_t stamp) const
{
    const RunSettings& s = settings_;
    std::string h;
    h += "# Orbivex " ORBIVEX_VERSION " table of run " + std::to_string(stamp) + "\n";
    h += "# settings:";
    for (const SettingField& f : setting_fields())
        if (replaced_by(s, f) == nullptr) h += " " + std::string(f.name) + "=" + setting_text(s, f);
    h += " gr=" + setting_text(s, *schema_entry("gr"));
    // Settings that may be unset are said only when set, tides and spins only when not at
    // their defaults: tables of other runs stay as they were.
    for (const SettingField& f : option_fields())
        if (!setting_unset(s, f) && (!said_only_when_changed(f) || setting_text(s, f) != f.default_text))
            h += " " + std::string(f.name) + "=" + setting_text(s, f);
    if (s.stop_roche) h += " stop_roche=true";
    // The default method is left unsaid: default tables stay as they were.
    if (const SettingField& m = *schema_entry("method"); setting_text(s, m) != m.default_text)
        h += " method=" + setting_text(s, m);
    h += "\n";
    h += "# constants: " + setting_text(s, *schema_entry("constants")) + "; G = 1, masses in solar masses, " +
         "lengths in AU, time unit 1/k days (a Gaussian year / 2 pi); c = " + shortest_text(s.clight_gr()) +
         " internal units, " + shortest_text(s.kms_per_unit()) + " km/s per internal velocity unit" +
         (s.clight != 0.0 ? "" : " (Newtonian run: c unused)") + "\n";
    h += "# time: t_periods in inner periods (the Kepler period of the inner orbit at the start), t_years in "
         "Gaussian years\n";
    h += "# orbits: Jacobi pairs, inner = M2 about M1, outer = M3 about the centre of mass of M1 and M2; "
         "angles in degrees in the frame of " +
         std::string(std::isnan(s.imut)
                         ? "the typed elements"
                         : "the invariable plane (z along the initial total angular momentum)") +
         "; lperi = node + peri (defined for coplanar "
         "orbits); anom = mean anomaly\n";
    h +=
        "# bodies: barycentric positions and velocities of M1, M2, M3; rv = radial velocity, the z component "
        "(z towards the observer)\n";
    h += "# errors: dE_E = E/E0 - 1 and dL_L = |L - L0|/|L0| of the (synchronised, corrected) state\n";
    if (tides_)
        h += "# tides: E includes the bulges' and spins' energy and E0 the energy dissipated; L the spins; "
             "P_spin = spin periods of M1, M2 in days, obliq = angles of the spins from the inner orbit's "
             "normal\n";
    for (std::size_t k = 0; k < std::size(kColumns); ++k) {
        if (k > 0) h += ',';
        h += kColumns[k];
    }
    if (tides_)
        for (const char* c : kTideColumnNames) h += std::string(",") + c;
    h += '\n';
    return h;
}

void TableFormat::values(const OutputSample& s, double* out) const
{
    const RunSettings& rs = settings_;
    const double M12 = rs.M1 + rs.M2, M123 = M12 + rs.M3;
    std::size_t k = 0;
    const auto field = [&](double v) { out[k++] = v; };
    field(s.t_periods);
    field(s.t_years);
    field(s.a_in), field(s.e_in), field(s.i_in), field(s.node_in), field(s.peri_in);
    field(longitude_of_periapsis(s.pos_out, s.vel_out, M12));
    field(s.anom_in);
    field(s.a_out), field(s.e_out), field(s.i_out), field(s.node_out), field(s.peri_out);
    field(longitude_of_periapsis(s.pos_out + 3, s.vel_out + 3, M123));
    field(s.anom_out);
    field(s.i_mutual);
    // The barycentre lies m3/M123 of the way from the inner pair's centre of mass to M3.
    const double f3 = rs.M3 / M123;
    for (int b = 0; b < 3; ++b)
        for (int j = 0; j < 3; ++j) field(s.body_pos[b][j] - f3 * s.body_pos[2][j]);
    for (int b = 0; b < 3; ++b)
        for (int j = 0; j < 3; ++j) field(s.body_vel[b][j] - f3 * s.body_vel[2][j]);
    for (int b = 0; b < 3; ++b) field(s.body_vel[b][2] - f3 * s.body_vel[2][2]);
    field(s.energy_error);
    field(s.angmom_error);
}

std::size_t TableFormat::row(char* buf, const OutputSample& s) const
{
    double v[kTableColumns + kTideColumns];
    values(s, v);
    std::size_t n = kTableColumns;
    if (tides_) {
        tide_values(s, v + kTableColumns);
        n += kTideColumns;
    }
    char* p = buf;
    for (std::size_t k = 0; k < n; ++k) {
        p = put_shortest(p, v[k]);
        *p++ = k + 1 < n ? ',' : '\n';
    }
    return static_cast<std::size_t>(p - buf);
}

}  // namespace orbivex
