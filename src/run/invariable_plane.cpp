#include "run/invariable_plane.h"

#include <cmath>

namespace orbivex {

Orientation initial_orientation(const RunSettings& s)
{
    Orientation o{s.inc1, s.Ome1, s.inc2, s.Ome2};
    if (std::isnan(s.imut)) return o;
    constexpr double kDeg = 0.017453292519943295;
    const double m12 = s.M1 + s.M2, m123 = m12 + s.M3;
    const double l_in = s.M1 * s.M2 / m12 * std::sqrt(m12 * s.ax1 * (1.0 - s.ecc1 * s.ecc1));
    const double l_out = m12 * s.M3 / m123 * std::sqrt(m123 * s.ax2 * (1.0 - s.ecc2 * s.ecc2));
    // The total angular momentum's component in the plane of the two normals vanishes:
    // L_in sin i1 = L_out sin(imut - i1).
    const double imut = s.imut * kDeg;
    const double i1 = std::atan2(l_out * std::sin(imut), l_in + l_out * std::cos(imut));
    o.inc1 = i1 / kDeg;
    o.inc2 = s.imut - o.inc1;
    o.Ome2 = s.Ome1 + 180.0;
    return o;
}

double initial_mutual_inclination(const RunSettings& s)
{
    if (!std::isnan(s.imut)) return s.imut;
    constexpr double kDeg = 0.017453292519943295;
    // The angle between the two orbit normals (sin i sin W, -sin i cos W, cos i).
    const double c = std::cos(s.inc1 * kDeg) * std::cos(s.inc2 * kDeg) +
                     std::sin(s.inc1 * kDeg) * std::sin(s.inc2 * kDeg) * std::cos((s.Ome1 - s.Ome2) * kDeg);
    return std::acos(std::fmax(-1.0, std::fmin(1.0, c))) / kDeg;
}

}  // namespace orbivex
