#include "run/stability.h"

#include <cmath>
#include <cstdio>

#include "run/invariable_plane.h"

namespace orbivex {

Stability assess_stability(const RunSettings& s)
{
    Stability st;
    st.mutual_inclination = initial_mutual_inclination(s);
    const double q_out = s.M3 / (s.M1 + s.M2);
    const double peri_out = s.ax2 * (1.0 - s.ecc2);
    st.pericentre_ratio = peri_out / s.ax1;
    st.critical_ratio = 2.8 * std::pow((1.0 + q_out) * (1.0 + s.ecc2) / std::sqrt(1.0 - s.ecc2), 0.4) *
                        (1.0 - 0.3 * st.mutual_inclination / 180.0);
    st.ratio = st.pericentre_ratio / st.critical_ratio;
    st.orbits_cross = peri_out <= s.ax1 * (1.0 + s.ecc1);
    st.stable = st.ratio > 1.0 && !st.orbits_cross;
    return st;
}

double kozai_time_years(const RunSettings& s)
{
    constexpr double kPi = 3.141592653589793;
    const double m123 = s.M1 + s.M2 + s.M3;
    // Kepler periods in years: the time unit is a year / 2 pi and G = 1.
    const double p_in = std::sqrt(s.ax1 * s.ax1 * s.ax1 / (s.M1 + s.M2));
    const double p_out = std::sqrt(s.ax2 * s.ax2 * s.ax2 / m123);
    const double one_minus_e2 = 1.0 - s.ecc2 * s.ecc2;
    return 16.0 / (30.0 * kPi) * m123 / s.M3 * p_out * p_out / p_in * one_minus_e2 * std::sqrt(one_minus_e2);
}

std::string stability_warning(const Stability& st)
{
    if (st.stable) return {};
    char buf[320];
    if (st.orbits_cross) {
        std::snprintf(buf, sizeof buf,
                      "the outer pericentre lies inside the inner apocentre: this is not a hierarchical "
                      "triple (a_out (1 - e_out) / a_in = %.4g)",
                      st.pericentre_ratio);
    } else {
        std::snprintf(
            buf, sizeof buf,
            "the triple is unstable by the Mardling & Aarseth (2001) criterion: a_out (1 - e_out) / a_in "
            "= %.4g, stability asks for more than %.4g (ratio %.3g)",
            st.pericentre_ratio, st.critical_ratio, st.ratio);
    }
    return buf;
}

}  // namespace orbivex
