#pragma once

#include <cstdint>
#include <limits>

namespace orbivex {

struct TripleState;

// The inner orbit at its pericentre passages, watched after every loop pass whatever
// the output sampling: the largest eccentricity, the smallest pericentre distance (AU)
// with their times (years), and the mutual inclination's range (degrees). Each passage
// is taken from the osculating orbit of the first pass after it, which gives the
// passage's eccentricity and pericentre distance exactly for that orbit (not the
// nearest sampled separation). Not a number until the first passage.
struct PericentreExtremes {
    std::uint64_t passages = 0;
    double e_in_max = std::numeric_limits<double>::quiet_NaN();
    double t_e_in_max_years = std::numeric_limits<double>::quiet_NaN();
    double r_in_min = std::numeric_limits<double>::quiet_NaN();
    double t_r_in_min_years = std::numeric_limits<double>::quiet_NaN();
    double i_mut_min = std::numeric_limits<double>::quiet_NaN();
    double i_mut_max = std::numeric_limits<double>::quiet_NaN();
};

// What finds the passages: the inner separation squared after the last pass and
// whether it was falling; a passage is a pass after which it stops falling.
struct PericentreWatch {
    double last_r2 = 0.0;
    bool falling = false;
    PericentreExtremes extremes;
};

// Takes the passage just found into the extremes, from the state after the pass (the
// running state of the method: for the leapfrog its working state, which differs from
// the synchronised one by the corrector, a relative O(eps h^2)).
void record_pericentre(const TripleState& st, PericentreExtremes& x);

}  // namespace orbivex
