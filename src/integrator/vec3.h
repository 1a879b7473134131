#pragma once

namespace orbivex {

// a_x*b_x + a_y*b_y + a_z*b_z, summed in that order.
double dot3(const double* a, const double* b);

}  // namespace orbivex
