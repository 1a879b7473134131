#pragma once

#include "integrator/triple_fields.h"

// The Newtonian interaction of the two orbits, the position-dependent part of the
// forces (forces.h): the potential W of M3 on the inner pair beyond that of a point
// mass M1 + M2 at its centre, from the distances R = |x3 - x12|, r13 and r23.
namespace orbivex {

// The vectors from M1 and from M2 to M3 in the Jacobi coordinates r (inner) and R
// (outer): d13 = R + f13 r, d23 = R + f23 r.
template <class T>
[[gnu::always_inline]] inline void interaction_vectors(const T* r, const T* R, const MassConstants& s, T* d13,
                                                       T* d23)
{
    for (int j = 0; j < 3; ++j) {
        d13[j] = s.f13 * r[j] + R[j];
        d23[j] = s.f23 * r[j] + R[j];
    }
}

// W = (M12 m3 / R - m1 m3 / r13) - m2 m3 / r23, summed in this order everywhere, so that
// every method and every energy sees the same bits.
template <class T>
[[gnu::always_inline]] inline T interaction_potential(const T& R, const T& r13, const T& r23,
                                                      const MassConstants& s)
{
    return (s.m12m3 / R + s.k13 / r13) + s.k23 / r23;
}

}  // namespace orbivex
