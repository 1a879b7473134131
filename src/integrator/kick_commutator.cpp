#include "integrator/kick_commutator.h"

#include <cmath>

#include "integrator/kick_field.h"
#include "integrator/relativistic.h"

namespace orbivex {

namespace {

// A number with two independent infinitesimal parts e1, e2 (e1^2 = e2^2 = 0) and their
// product: f(x + u e1 + w e2) carries f, Df u, Df w and D2f[u, w] exactly.
struct HyperDual {
    double v = 0.0, a = 0.0, b = 0.0, ab = 0.0;
    HyperDual() = default;
    HyperDual(double x) : v(x) {}  // NOLINT: constants mix with hyper-dual numbers
    HyperDual(double x, double da, double db, double dab) : v(x), a(da), b(db), ab(dab) {}
};

inline HyperDual operator+(const HyperDual& x, const HyperDual& y)
{
    return {x.v + y.v, x.a + y.a, x.b + y.b, x.ab + y.ab};
}
inline HyperDual operator-(const HyperDual& x, const HyperDual& y)
{
    return {x.v - y.v, x.a - y.a, x.b - y.b, x.ab - y.ab};
}
inline HyperDual operator-(const HyperDual& x)
{
    return {-x.v, -x.a, -x.b, -x.ab};
}
inline HyperDual operator*(const HyperDual& x, const HyperDual& y)
{
    return {x.v * y.v, x.a * y.v + x.v * y.a, x.b * y.v + x.v * y.b,
            x.ab * y.v + x.a * y.b + x.b * y.a + x.v * y.ab};
}
// With a plain number: a quarter of the work.
inline HyperDual operator*(double x, const HyperDual& y)
{
    return {x * y.v, x * y.a, x * y.b, x * y.ab};
}
inline HyperDual operator*(const HyperDual& x, double y)
{
    return y * x;
}
// f(x) with its first and second derivatives at x.v.
inline HyperDual chain(const HyperDual& x, double f, double d1, double d2)
{
    return {f, d1 * x.a, d1 * x.b, d1 * x.ab + d2 * x.a * x.b};
}
inline HyperDual inverse(const HyperDual& x)
{
    const double i = 1.0 / x.v;
    return chain(x, i, -i * i, 2.0 * i * i * i);
}
inline HyperDual operator/(const HyperDual& x, const HyperDual& y)
{
    return x * inverse(y);
}
inline HyperDual operator/(double x, const HyperDual& y)
{
    return x * inverse(y);
}
inline HyperDual sqrt(const HyperDual& x)
{
    const double s = std::sqrt(x.v);
    return chain(x, s, 0.5 / s, -0.25 / (s * x.v));
}
inline double inverse(double x)
{
    return 1.0 / x;
}
using std::sqrt;

// The relative acceleration of one pair (harmonic coordinates) at the first and second
// post-Newtonian orders and the leading radiation reaction:
// (m/r^2) (n A + v B) with A, B of u = m/r, v^2 and rd = n.v. Their products with the
// first order are the commutator's terms down to (v/c)^7; the rest are smaller still.
// The factors are the kicks' own (the pair's memo), so that both see the same
// coefficients; the 2.5PN ones in double precision.
template <class T>
void pn_acceleration_low_orders(const T* x, const T* v, const PnPair& P, T* acc)
{
    const double m = P.m;
    const T r = sqrt(kernel::dot3_of(x, x));
    const T ir = inverse(r);
    const T u = m * ir;
    const T rd = kernel::dot3_of(x, v) * ir;
    const T v2 = kernel::dot3_of(v, v);
    const T u2 = u * u, v4 = v2 * v2, rd2 = rd * rd, rd4 = rd2 * rd2;
    const T A1 = P.a1u * u - P.a1v * v2 + P.a1r * rd2;
    const T B1 = P.b1 * rd;
    const T A2 =
        P.a2uu * u2 - P.a2vv * v4 - P.a2rr * rd4 + P.a2uv * u * v2 + P.a2ur * u * rd2 + P.a2vr * v2 * rd2;
    const T B2 = -0.5 * rd * (P.b2u * u - P.b2v * v2 + P.b2r * rd2);
    const T A25 = P.a25 * u * rd * ((17.0 / 3.0) * u + 3.0 * v2);
    const T B25 = (-P.a25) * u * (3.0 * u + v2);
    const T A = A1 * (1.0 / P.c2) + A2 * (1.0 / P.c4) + A25 * (1.0 / P.c5);
    const T B = B1 * (1.0 / P.c2) + B2 * (1.0 / P.c4) + B25 * (1.0 / P.c5);
    const T scale = m * ir * ir;
    for (int j = 0; j < 3; ++j) acc[j] = scale * (x[j] * ir * A + v[j] * B);
}

struct Constants {
    const double* m;
    const IntegratorFields* s;
    const PnPair* inner;  // the relativistic factors of the pairs (m1, m2) and (m1 + m2, m3)
    const PnPair* outer;
};

// The drift's vector field: the two Kepler orbits in the transformed time,
// gamma (K - E0) with gamma = 1 / (a1/r1 + a2/r2).
template <class T>
void drift_field(const T* z, const Constants& k, T* out)
{
    const IntegratorFields& s = *k.s;
    const T* r = z;
    const T* R = z + 3;
    const T* v = z + 6;
    const T* V = z + 9;
    const T r1 = sqrt(kernel::dot3_of(r, r)), r2 = sqrt(kernel::dot3_of(R, R));
    const T i1 = inverse(r1 * r1 * r1), i2 = inverse(r2 * r2 * r2);
    const T g = inverse(s.a1 * inverse(r1) + s.a2 * inverse(r2));
    const T K = 0.5 * s.mu_in * kernel::dot3_of(v, v) + 0.5 * s.mu_out * kernel::dot3_of(V, V) -
                s.m1m2 * inverse(r1) - s.m12m3 * inverse(r2);
    const T KE = K - z[12];
    for (int j = 0; j < 3; ++j) {
        out[j] = g * v[j];
        out[j + 3] = g * V[j];
        // -(gamma grad U + (K - E0) grad gamma) / mu
        out[j + 6] = -(g * s.m1m2 * i1 + KE * g * g * s.a1 * i1) * r[j] * (1.0 / s.mu_in);
        out[j + 9] = -(g * s.m12m3 * i2 + KE * g * g * s.a2 * i2) * R[j] * (1.0 / s.mu_out);
    }
    out[12] = 0.0;
}

// The Newtonian kick's vector field, -grad(gamma W) / mu: the steps' kick.
template <class T>
void newtonian_field(const T* z, const Constants& k, T* out)
{
    for (int j = 0; j < 6; ++j) out[j] = 0.0;
    kernel::kick_acceleration_of(z, *k.s, out + 6);
    out[12] = 0.0;
}

// The relativistic kick's vector field: the relativistic accelerations of both pairs
// times gamma, and their work, which E0 takes.
template <class T>
void relativistic_field(const T* z, const Constants& k, T* out)
{
    const IntegratorFields& s = *k.s;
    const T* r = z;
    const T* R = z + 3;
    const T g =
        inverse(s.a1 * inverse(sqrt(kernel::dot3_of(r, r))) + s.a2 * inverse(sqrt(kernel::dot3_of(R, R))));
    T a[6];
    pn_acceleration_low_orders(r, z + 6, *k.inner, a);
    pn_acceleration_low_orders(R, z + 9, *k.outer, a + 3);
    T work = 0.0;
    for (int j = 0; j < 6; ++j) out[j] = 0.0;
    for (int j = 0; j < 6; ++j) {
        out[j + 6] = g * a[j];
        work = work + (j < 3 ? s.mu_in : s.mu_out) * z[j + 6] * out[j + 6];
    }
    out[12] = work;
}

// The kick part: the Newtonian kick and, when relativistic, the relativistic one.
template <class T>
void kick_field(const T* z, const Constants& k, bool relativistic, T* out)
{
    newtonian_field(z, k, out);
    if (!relativistic) return;
    T p[kStateSize];
    relativistic_field(z, k, p);
    for (int i = 0; i < kStateSize; ++i) out[i] = out[i] + p[i];
}

// f at z + u e1 + w e2: f(z), Df u, Df w, D2f[u, w].
struct Derivatives {
    double f[kStateSize], du[kStateSize], dw[kStateSize], duw[kStateSize];
};
template <class Field>
Derivatives differentiate(const Field& field, const double* z, const double* u, const double* w)
{
    HyperDual x[kStateSize], y[kStateSize];
    for (int i = 0; i < kStateSize; ++i) x[i] = HyperDual(z[i], u[i], w[i], 0.0);
    field(x, y);
    Derivatives d;
    for (int i = 0; i < kStateSize; ++i)
        d.f[i] = y[i].v, d.du[i] = y[i].a, d.dw[i] = y[i].b, d.duw[i] = y[i].ab;
    return d;
}

}  // namespace

void kick_double_commutator(const double* pos, const double* vel, double E0, const double* m,
                            const IntegratorFields& s, bool relativistic, IntegratorContext& ctx, double* out)
{
    const Constants k{m, &s, &pn_pair_memo(m[0], m[1], s.clight, ctx.pn_inner),
                      &pn_pair_memo(m[0] + m[1], m[2], s.clight, ctx.pn_outer)};
    double z[kStateSize], A[kStateSize], X[kStateSize];
    for (int j = 0; j < 6; ++j) z[j] = pos[j], z[j + 6] = vel[j];
    z[12] = E0;
    const auto drift = [&](const auto* in, auto* f) { drift_field(in, k, f); };
    const auto kick = [&](const auto* in, auto* f) { kick_field(in, k, relativistic, f); };
    drift(z, A);
    kick(z, X);
    // D2X[A, X], DX A, DX X; D2A[X, X], DA X.
    const Derivatives dX = differentiate(kick, z, A, X);
    const Derivatives dA = differentiate(drift, z, X, X);
    double u[kStateSize], zero[kStateSize] = {};
    for (int i = 0; i < kStateSize; ++i) u[i] = 2.0 * dA.du[i] - dX.du[i];
    const Derivatives dXu = differentiate(kick, z, u, zero);
    const Derivatives dAw = differentiate(drift, z, dX.dw, zero);
    for (int i = 0; i < kStateSize; ++i) out[i] = dX.duw[i] - dA.duw[i] + dXu.du[i] - dAw.du[i];
}

void relativistic_double_commutator(const double* pos, const double* vel, double E0, const double* m,
                                    const IntegratorFields& s, IntegratorContext& ctx, double* out)
{
    // X = B + P with B the Newtonian kick (of the positions only) and P the relativistic
    // one; neither moves the positions. Then D2B[A, X] = 0 and DB X = 0, the commutator's
    // B-only part drops out, and what is left needs B's first derivatives only:
    //   [X,[A,X]] - [B,[A,B]] = D2P[A, X] - D2A[P, P + 2B] + DB y + DP u - DA (DP X),
    // y = 2 gamma P (in the positions), u = 2 DA X - DB A - DP A.
    const Constants k{m, &s, &pn_pair_memo(m[0], m[1], s.clight, ctx.pn_inner),
                      &pn_pair_memo(m[0] + m[1], m[2], s.clight, ctx.pn_outer)};
    double z[kStateSize], A[kStateSize], B[kStateSize], P[kStateSize], X[kStateSize], PB[kStateSize];
    for (int j = 0; j < 6; ++j) z[j] = pos[j], z[j + 6] = vel[j];
    z[12] = E0;
    const auto drift = [&](const auto* in, auto* f) { drift_field(in, k, f); };
    const auto newtonian = [&](const auto* in, auto* f) { newtonian_field(in, k, f); };
    const auto relativistic = [&](const auto* in, auto* f) { relativistic_field(in, k, f); };
    drift(z, A);
    newtonian(z, B);
    relativistic(z, P);
    for (int i = 0; i < kStateSize; ++i) X[i] = B[i] + P[i], PB[i] = P[i] + 2.0 * B[i];
    const Derivatives dP = differentiate(relativistic, z, A, X);  // DP A, DP X, D2P[A, X]
    const Derivatives dA = differentiate(drift, z, P, PB);        // DA P, DA (P + 2B), D2A[P, P + 2B]
    double y[kStateSize] = {}, zero[kStateSize] = {};
    for (int j = 0; j < 6; ++j) y[j] = 2.0 * dA.du[j];         // (DA P) in the positions is gamma P
    const Derivatives dB = differentiate(newtonian, z, A, y);  // DB A, DB y
    double u[kStateSize];
    for (int i = 0; i < kStateSize; ++i) u[i] = (dA.du[i] + dA.dw[i]) - dB.du[i] - dP.du[i];
    const Derivatives dPu = differentiate(relativistic, z, u, zero);
    const Derivatives dAw = differentiate(drift, z, dP.dw, zero);
    for (int i = 0; i < kStateSize; ++i) out[i] = dP.duw[i] - dA.duw[i] + dB.dw[i] + dPu.du[i] - dAw.du[i];
}

}  // namespace orbivex
