#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "run/run_state.h"

namespace orbivex {

// The integration methods by name, the default first.
constexpr std::size_t kMethodCount = 5;
struct MethodInfo {
    Method method;
    const char* name;
    const char* help;  // order, cost per step, when to use it
    // NS when the method is chosen without one: a largest energy error of about 1e-10
    // on the default triple over 1000 inner periods (the leapfrog keeps the window's 1000).
    std::int32_t default_NS;
    // The accuracy calibration's model: instructions per step and per output point
    // (callgrind), the formal order in h and the calibration's first step count; the
    // costs again with relativity (its kicks, and the splitting methods' commutator
    // term, make a step several times dearer).
    double step_cost;
    double output_cost;
    double order;
    std::int32_t calibration_NS;
    double gr_step_cost;
    double gr_output_cost;
};
const std::array<MethodInfo, kMethodCount>& methods();
const MethodInfo& method_info(Method m);
const MethodInfo* method_by_name(std::string_view name);

// The integration methods, the default first, in the order of enum Method. A new
// method is an entry here, its stepper and its line in make_stepper (stepper_factory.cpp).
inline constexpr std::array<MethodInfo, kMethodCount> kMethods = {{
    {Method::Leapfrog, "leapfrog",
     "time-transformed leapfrog with symplectic corrector: order 2, one kick and two Kepler drifts "
     "per step (the default; the files every earlier run wrote)",
     1000, 2050.0, 10800.0, 2.0, 200, 5100.0, 15500.0},
    {Method::Sbab3c, "sbab3c",
     "SBAB3 with corrector: error O(eps h^6 + eps^2 h^4), three drifts and three kicks per step; "
     "for weakly perturbed, compact triples and errors down to 1e-15",
     128, 4200.0, 10000.0, 4.0, 32, 61600.0, 11000.0},
    {Method::Sbab4c, "sbab4c",
     "SBAB4 with corrector: error O(eps h^8 + eps^2 h^4), four drifts and four kicks per step; "
     "for strongly perturbed or very eccentric triples and errors of 1e-6 to 1e-13",
     80, 5400.0, 10000.0, 4.0, 32, 68800.0, 11000.0},
    {Method::Aba1064, "aba1064",
     "ABA(10,6,4) of Blanes et al. (2013): error O(eps h^10 + eps^2 h^6 + eps^3 h^4), nine drifts and "
     "eight kicks per step; for weakly perturbed triples (compact, near-circular) and errors of 1e-8 "
     "to 1e-14",
     32, 12600.0, 10000.0, 6.0, 12, 60200.0, 11000.0},
    {Method::Whck, "whck",
     "kick-drift-kick kernel with modified kick and 17th-order symplectic corrector (Wisdom, Holman & "
     "Touma 1996): error O(eps^2 h^4), one drift and one kick per step, the corrector at output "
     "points only; for weakly perturbed triples and errors of 1e-5 to 1e-12 (eccentric inner orbits: NS 64 "
     "and more)",
     128, 1900.0, 85000.0, 4.0, 32, 47200.0, 295000.0},
}};

constexpr bool methods_in_enum_order()
{
    for (std::size_t k = 0; k < kMethodCount; ++k)
        if (static_cast<std::size_t>(kMethods[k].method) != k) return false;
    return true;
}
static_assert(methods_in_enum_order(), "kMethods must list the methods in the order of enum Method");

}  // namespace orbivex
