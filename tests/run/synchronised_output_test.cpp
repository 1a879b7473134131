// Relativistic output describes the synchronised state: its error falls as the square
// of the step, as the leapfrog's does; the splitting methods, whose relativistic kicks
// are split at their own order, are at the converged value already at the coarsest
// step.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "run/methods.h"
#include "run/run_driver.h"
#include "run/settings_fields.h"
#include "support/recording_observer.h"

namespace orbivex {
namespace {

using test_support::RecordingObserver;
using test_support::settings_with;

// Conserved 1PN energy per unit reduced mass of a two-body orbit in harmonic
// coordinates (G = 1): v^2/2 - M/r + [3/8 (1 - 3 nu) v^4 + M/(2r) ((3 + nu) v^2 + nu rdot^2 + M/r)] / c^2.
double energy_1pn(const double* x, const double* v, double m1, double m2, double c)
{
    const double M = m1 + m2, nu = m1 * m2 / (M * M);
    const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    const double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const double rdot = (x[0] * v[0] + x[1] * v[1] + x[2] * v[2]) / r;
    return 0.5 * v2 - M / r +
           (0.375 * (1.0 - 3.0 * nu) * v2 * v2 +
            M / (2.0 * r) * ((3.0 + nu) * v2 + nu * rdot * rdot + M / r)) /
               (c * c);
}

// The largest change of the 1PN energy over the written states of an isolated,
// eccentric relativistic binary (12 + 8 solar masses, a = 0.05 AU, e = 0.9; M3 a speck
// at 10^4 AU), relative to the energy, for a number of steps per period.
double largest_1pn_energy_change(const char* steps, Method method)
{
    RunSettings s = settings_with({{"M1", "12"},
                                   {"M2", "8"},
                                   {"M3", "1e-6"},
                                   {"ax1", "0.05"},
                                   {"ecc1", "0.9"},
                                   {"ax2", "10000"},
                                   {"ecc2", "0"},
                                   {"NS", steps},
                                   {"Ist", "1"},
                                   {"Tmax", "20"}},
                                  false, true);
    s.method = method;
    RecordingObserver obs;
    RunDriver driver;
    const RunResult r = driver.run(s, obs, obs);
    EXPECT_EQ(r.end, EndReason::Completed);
    const double E0 = energy_1pn(obs.samples[0].pos_out, obs.samples[0].vel_out, 12.0, 8.0, s.clight);
    double largest = 0.0;
    for (const auto& p : obs.samples)
        largest =
            std::fmax(largest, std::fabs(energy_1pn(p.pos_out, p.vel_out, 12.0, 8.0, s.clight) / E0 - 1.0));
    return largest;
}

TEST(SynchronisedOutput, RelativisticStatesConvergeAtSecondOrder)
{
    double leapfrog_finest = 0.0;
    double converged = 0.0;  // the first higher-order method's finest
    for (const MethodInfo& m : methods()) {
        SCOPED_TRACE(m.name);
        const double e250 = largest_1pn_energy_change("250", m.method);
        const double e500 = largest_1pn_energy_change("500", m.method);
        const double e1000 = largest_1pn_energy_change("1000", m.method);
        std::printf("%s: largest 1PN energy change over 20 periods: NS 250 %.3e, 500 %.3e, 1000 %.3e\n",
                    m.name, e250, e500, e1000);
        if (m.method == Method::Leapfrog) {
            // Halving the step divides a second-order error by 4 (by 2 for a first-order one).
            EXPECT_GT(e250 / e500, 3.2);
            EXPECT_GT(e500 / e1000, 3.2);
            leapfrog_finest = e1000;
            continue;
        }
        if (converged == 0.0) converged = e1000;
        // Converged at every step: what is left is the change of the 1PN energy under the
        // 2PN and higher terms and the radiation reaction, physics rather than integration
        // error, of the size the leapfrog reaches at its finest step.
        EXPECT_NEAR(e250 / e1000, 1.0, 1e-2);
        EXPECT_NEAR(e1000 / leapfrog_finest, 1.0, 0.5);
    }
}

}  // namespace
}  // namespace orbivex
