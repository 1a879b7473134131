#pragma once

#include "run/run_state.h"

namespace orbivex {

// The orientation of the two initial orbits: inclinations and nodes in degrees.
struct Orientation {
    double inc1 = 0.0, Ome1 = 0.0;
    double inc2 = 0.0, Ome2 = 0.0;
};

// The orbits' orientation a run starts from: the typed inc1, Ome1, inc2, Ome2; or, with
// the mutual inclination imut set, the orbits placed about the invariable plane of the
// initial orbital angular momentum (the reference x-y plane then is that plane, z along
// the total angular momentum): inclinations i1 + i2 = imut with L_in sin i1 =
// L_out sin i2, the outer node 180 degrees from the inner one, Ome1 the common line of
// nodes. L_in and L_out are the Keplerian angular momenta of the Jacobi orbits,
// mu sqrt(M a (1 - e^2)).
Orientation initial_orientation(const RunSettings& s);

// The mutual inclination of the initial orbits, degrees.
double initial_mutual_inclination(const RunSettings& s);

}  // namespace orbivex
