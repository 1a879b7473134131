// The relativistic kick and the Kepler drifts together: an isolated compact binary
// advances its periapsis by 6 pi (m1 + m2) / (c^2 a (1 - e^2)) per orbit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "integrator/advance_step.h"
#include "integrator/corrector.h"
#include "integrator/kepler_elements.h"
#include "integrator/relativistic.h"
#include "support/triple_setup.h"

namespace orbivex {
namespace {

using std::numbers::pi;

struct Advance {
    double per_orbit;  // radians, from a straight-line fit of the periapsis argument
    double orbits;
};

// Runs the main loop's pass sequence and fits the inner periapsis argument of the
// corrected state against time.
Advance periapsis_advance(const test_support::TripleInput& in, double orbits)
{
    Simulation sim(test_support::settings_of(in));
    const TripleState& t = sim.state();
    const double M12 = in.m[0] + in.m[1];
    const double a = in.inner.a;
    const double period = 2 * pi * a * std::sqrt(a / M12);

    double sum_t = 0, sum_w = 0, sum_tt = 0, sum_tw = 0, n = 0;
    double last_deg = 0.0, turns = 0.0;
    long long pass = 0;
    while (t.time < orbits * period) {
        sim.pass();
        if (++pass % 10 != 0) continue;
        double p[6], v[6], normal[3];
        for (int k = 0; k < 6; ++k) p[k] = t.pos[k], v[k] = t.vel[k];
        apply_corrector(2.0 * t.h, p, v, t.m, t);
        OrbitElements el;
        state_to_elements(p, v, M12, el, normal);
        // Unwrap across 0/360.
        if (n > 0 && el.peri - last_deg > 180.0) turns -= 360.0;
        if (n > 0 && el.peri - last_deg < -180.0) turns += 360.0;
        last_deg = el.peri;
        const double w = (el.peri + turns) * pi / 180.0;
        sum_t += t.time, sum_w += w, sum_tt += t.time * t.time, sum_tw += t.time * w, n += 1;
    }
    const double slope = (n * sum_tw - sum_t * sum_w) / (n * sum_tt - sum_t * sum_t);
    return {slope * period, t.time / period};
}

TEST(PeriapsisAdvance, IsolatedBinaryFollowsTheFirstPostNewtonianRate)
{
    // m1 + m2 = 20 at a = 0.05 AU: u/c^2 = 4e-6 with c = 10000, about 1e-4 rad per orbit.
    // The third body is tiny and far, so the Newtonian drift alone keeps the ellipse fixed.
    test_support::TripleInput in;
    in.m[0] = 12.0, in.m[1] = 8.0, in.m[2] = 1e-6;
    in.inner = {0.05, 0.5, 30.0, 40.0, 50.0, 60.0};
    in.outer = {1000.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const double orbits = 100.0;

    const double c = 10000.0;
    const double expected = 6 * pi * 20.0 / (c * c * in.inner.a * (1 - in.inner.e * in.inner.e));

    in.clight = 0.0;
    const Advance newtonian = periapsis_advance(in, orbits);
    in.clight = c;
    const Advance relativistic = periapsis_advance(in, orbits);
    std::printf(
        "periapsis advance per orbit over %.1f orbits: expected %.6e rad, with relativity %.6e "
        "(ratio %.5f), Newtonian %.3e\n",
        relativistic.orbits, expected, relativistic.per_orbit, relativistic.per_orbit / expected,
        newtonian.per_orbit);
    EXPECT_NEAR(relativistic.per_orbit, expected, 0.02 * expected);
    // The integrator's own drift of the periapsis is far below the effect.
    EXPECT_LT(std::fabs(newtonian.per_orbit), 1e-4 * expected);
}

}  // namespace
}  // namespace orbivex
