#pragma once

namespace orbivex {

// Constants derived from the three masses; every energy evaluation writes them and
// the step, the corrector and the relativistic kick read them.
struct MassConstants {
    double m1m2 = 0.0;    // m1 m2
    double m12m3 = 0.0;   // (m1 + m2) m3
    double mu_in = 0.0;   // reduced mass of the inner pair
    double mu_out = 0.0;  // reduced mass of the outer pair
    double k13 = 0.0;     // -m1 m3
    double k23 = 0.0;     // -m2 m3
    double f13 = 0.0;     // m2/(m1 + m2): d13 = R + f13 r
    double f23 = 0.0;     // f13 - 1:      d23 = R + f23 r
};

// The fields of the triple's state that the integrator routines read besides the
// arrays they are handed: time-transformation weights, speed of light (0 for a
// Newtonian run), reference energy and the mass constants.
struct IntegratorFields : MassConstants {
    double a1 = 0.0;
    double a2 = 0.0;
    double clight = 0.0;
    double E0 = 0.0;
    // Work done on the orbits by the radiation-reaction (2.5PN, 3.5PN) part of the
    // relativistic kicks since the start; the conservative part is not in it.
    double W_rr = 0.0;
};

}  // namespace orbivex
