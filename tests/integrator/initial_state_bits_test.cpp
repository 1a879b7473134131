// The initial Jacobi state, bit for bit. A run starts from it, so one ulp here moves every
// output file; it must not depend on the instruction set the core is built for (a fused
// multiply-add, e.g. one vfmaddsub from the vectoriser, rounds the product differently).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include "integrator/kepler_elements.h"

namespace orbivex {
namespace {

// a, e, i, mean anomaly, node, argument of periapsis (degrees).
struct Elements {
    double a, e, i, M, Ome, peri;
};

struct Jacobi {
    double pos0[6], vel0[6];
};

// As a run sets it up: the inner orbit about M1 + M2, the outer about M1 + M2 + M3.
Jacobi initial_state(const double m[3], const Elements& in, const Elements& out)
{
    Jacobi s{};
    const double M12 = m[0] + m[1];
    const double M123 = M12 + m[2];
    elements_to_state(s.pos0, s.vel0, in.a, in.e, in.i, in.M, in.Ome, in.peri, M12);
    elements_to_state(s.pos0 + 3, s.vel0 + 3, out.a, out.e, out.i, out.M, out.Ome, out.peri, M123);
    return s;
}

std::string g17(double x)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

void expect_bits(const char* name, const double* got, const double* want)
{
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k]), std::bit_cast<std::uint64_t>(want[k]))
            << name << "[" << k << "] is " << g17(got[k]) << ", expected " << g17(want[k]);
}

// Expected values: the operations of elements_to_state in its order (Kepler's equation by
// the same iteration), evaluated in IEEE double arithmetic in Python, with every sin, cos,
// atan and sqrt checked to be the correctly rounded value against 60-digit mpmath values;
// printed with %.17g. Component 1 of both orbits' P vector, cw sO + sw cO ci, is the one
// GCC 12 fused into vfmaddsub under -march=x86-64-v3.
constexpr double kMasses[3] = {12.0, 8.0, 3.0};
constexpr Elements kOuter = {100.0, 0.3, 85.0, 0.0, 0.0, 0.0};

TEST(InitialStateBits, DefaultTriple)
{
    const Jacobi s = initial_state(kMasses, {13.0, 0.94, 38.0, -30.0, 175.0, -1.0}, kOuter);
    const double pos0[6] = {11.075145389874411, 2.3680231673812795, -2.5972080001027691, 70.0, 0.0, 0.0};
    const double vel0[6] = {-1.376326259893383,   0.097144501893525359, 0.018110122466525172, -0.0,
                            0.056961652823568097, 0.65107467102511707};
    expect_bits("pos0", s.pos0, pos0);
    expect_bits("vel0", s.vel0, vel0);
}

TEST(InitialStateBits, InnerEccentricity099)
{
    const Jacobi s = initial_state(kMasses, {13.0, 0.99, 38.0, -30.0, 175.0, -1.0}, kOuter);
    const double pos0[6] = {12.199679293687053, 0.21345693922012732, -0.99685544180660901, 70.0, 0.0, 0.0};
    const double vel0[6] = {-1.309003044336168,   0.12402188535058324, -0.0073931590375063338, -0.0,
                            0.056961652823568097, 0.65107467102511707};
    expect_bits("pos0", s.pos0, pos0);
    expect_bits("vel0", s.vel0, vel0);
}

}  // namespace
}  // namespace orbivex
