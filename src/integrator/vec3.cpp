/*
 * Plain scalar product of two three-component vectors, read without changing them.
 */
#include "integrator/vec3.h"

namespace orbivex {

double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace orbivex
