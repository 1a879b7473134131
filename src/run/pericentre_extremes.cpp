#include "run/pericentre_extremes.h"

#include <cmath>

#include "run/run_state.h"

namespace orbivex {

namespace {

void cross(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

void record_pericentre(const TripleState& st, PericentreExtremes& x)
{
    const double* r = st.pos;
    const double* v = st.vel;
    const double M = st.M12;
    const double rr = std::sqrt(dot(r, r));
    const double v2 = dot(v, v);
    const double eta = dot(r, v);
    // Eccentricity vector ((v^2 - M/r) r - (r.v) v) / M: accurate near the pericentre,
    // where r.v is small, also for e close to 1.
    const double c = v2 - M / rr;
    const double ev[3] = {(c * r[0] - eta * v[0]) / M, (c * r[1] - eta * v[1]) / M,
                          (c * r[2] - eta * v[2]) / M};
    const double e = std::sqrt(dot(ev, ev));
    double h[3];
    cross(r, v, h);
    const double q = dot(h, h) / (M * (1.0 + e));

    // The passage's time: the state's time less the Kepler time since the pericentre,
    // from the eccentric anomaly E (e cos E = 1 - r/a, e sin E = r.v / sqrt(M a)).
    const double a = 1.0 / (2.0 / rr - v2 / M);
    const double E = std::atan2(eta / std::sqrt(M * a), 1.0 - rr / a);
    const double since = (E - e * std::sin(E)) * std::sqrt(a * a * a / M);
    const double t = (st.time - since) * YEARS_PER_UNIT;

    // The mutual inclination: the angle between the two orbits' angular momenta.
    double H[3], hxH[3];
    cross(st.pos + 3, st.vel + 3, H);
    cross(h, H, hxH);
    const double i_mut = std::atan2(std::sqrt(dot(hxH, hxH)), dot(h, H)) * RAD_TO_DEG;

    ++x.passages;
    // (Written so that the first passage replaces the unset NaN.)
    if (!(e <= x.e_in_max)) x.e_in_max = e, x.t_e_in_max_years = t;
    if (!(q >= x.r_in_min)) x.r_in_min = q, x.t_r_in_min_years = t;
    if (!(i_mut >= x.i_mut_min)) x.i_mut_min = i_mut;
    if (!(i_mut <= x.i_mut_max)) x.i_mut_max = i_mut;
}

}  // namespace orbivex
