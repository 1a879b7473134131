#pragma once

#include <cstdint>

namespace orbivex {

// The factors of the coefficient table that depend only on the two masses and on c.
// Every term of A and B is such a factor times powers of u, v^2 and rd, multiplied in
// that order, so forming the factors once per pair gives the same roundings as forming
// them inside every evaluation.
struct PnPair {
    double m;
    double a1u, a1v, a1r, b1;
    double a2uu, a2vv, a2rr, a2uv, a2ur, a2vr;
    double b2u, b2v, b2r;
    double a25, b25;
    double a3uuu, a3uuv, a3uur, a3vvv, a3rrr, a3uvv, a3urr, a3uvr, a3vvr, a3vrr;
    double b3uu, b3vv, b3rr, b3uv, b3ur, b3vr;
    double a35, a35uu, a35vv, a35uv, a35ur, a35vr;
    double b35, b35uu, b35vv, b35uv, b35ur, b35vr;
    double c2, c4, c5, c6, c7;
};

// The factors of the last pair formed with given masses and c. A run keeps its masses
// and c, so each of its two pairs forms them once; any change of masses or c (compared
// bit for bit) forms them anew. A pure memo: the factors are the same either way.
struct PnMemo {
    std::uint64_t key[3] = {0, 0, 0};
    bool valid = false;
    PnPair P{};
};

}  // namespace orbivex
