#pragma once

#include <cmath>

#include "integrator/newtonian.h"
#include "integrator/triple_fields.h"

// The kick part of the splitting methods, gamma W (the interaction of the two orbits in
// the transformed time), for any number type that has the arithmetic and sqrt: plain
// numbers in the steps, hyper-dual numbers for its exact derivatives in the commutator
// term (kick_commutator.cpp). With double it performs the operations of the steps'
// kicks in their order, so every step gets the same bits. Internal to the integrator.
namespace orbivex::kernel {

template <class T>
[[gnu::always_inline]] inline T dot3_of(const T* a, const T* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The kick part's geometry at one position: the vectors from M1 and from M2 to M3, the
// four distances and their squares, gamma and W; and the scalar factors of the
// gradients, grad gamma = (g1 r, g2 R) and grad W = -(w13 f13 d13 + w23 f23 d23,
// w13 d13 + w23 d23 + w2 R).
template <class T>
struct KickGeometry {
    T d13[3], d23[3];
    T r1s, r2s, l13s, l23s, r1, r2, l13, l23;
    T g, W;
    T i1, i2;  // 1/r1^3, 1/r2^3
    T g1, g2, w13, w23, w2;
};

template <class T>
[[gnu::always_inline]] inline KickGeometry<T> kick_geometry(const T* r, const T* R, const IntegratorFields& s)
{
    using std::sqrt;
    KickGeometry<T> k;
    interaction_vectors(r, R, s, k.d13, k.d23);
    k.r1s = dot3_of(r, r), k.r2s = dot3_of(R, R);
    k.l13s = dot3_of(k.d13, k.d13), k.l23s = dot3_of(k.d23, k.d23);
    k.r1 = sqrt(k.r1s), k.r2 = sqrt(k.r2s);
    k.l13 = sqrt(k.l13s), k.l23 = sqrt(k.l23s);
    k.g = (k.r1 * k.r2) / (s.a1 * k.r2 + s.a2 * k.r1);
    k.W = interaction_potential(k.r2, k.l13, k.l23, s);
    k.i1 = 1.0 / (k.r1s * k.r1);
    k.i2 = 1.0 / (k.r2s * k.r2);
    k.g1 = k.g * k.g * s.a1 * k.i1;
    k.g2 = k.g * k.g * s.a2 * k.i2;
    k.w13 = s.k13 / (k.l13s * k.l13);
    k.w23 = s.k23 / (k.l23s * k.l23);
    k.w2 = s.m12m3 * k.i2;
    return k;
}

// The kick's acceleration (velocity change per unit transformed time) at pos:
// a = -(W grad g + g grad W) / mu, with the scalar factors of each vector formed once.
template <class T>
[[gnu::always_inline]] inline void kick_acceleration_of(const T* pos, const IntegratorFields& s, T* acc)
{
    const T* r = pos;
    const T* R = pos + 3;
    const KickGeometry<T> k = kick_geometry(r, R, s);
    const T c13 = k.g * k.w13, c23 = k.g * k.w23, c2 = k.g * k.w2;
    const T e1 = k.W * k.g1, e2 = k.W * k.g2;
    const double inv_in = 1.0 / s.mu_in;
    const double inv_out = 1.0 / s.mu_out;
    for (int i = 0; i < 3; ++i) {
        acc[i] = ((s.f13 * c13) * k.d13[i] + (s.f23 * c23) * k.d23[i] - e1 * r[i]) * inv_in;
        acc[i + 3] = (c13 * k.d13[i] + c23 * k.d23[i] + c2 * R[i] - e2 * R[i]) * inv_out;
    }
}

}  // namespace orbivex::kernel
