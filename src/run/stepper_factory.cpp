#include "run/leapfrog_stepper.h"
#include "run/splitting_stepper.h"
#include "run/stepper.h"

namespace orbivex {

std::unique_ptr<Stepper> make_stepper(Method method)
{
    switch (method) {
        case Method::Leapfrog:
            return make_leapfrog_stepper();
        case Method::Sbab3c:
            return make_sbab3c_stepper();
        case Method::Sbab4c:
            return make_sbab4c_stepper();
        case Method::Aba1064:
            return make_aba1064_stepper();
        case Method::Whck:
            return make_whck_stepper();
    }
    return make_leapfrog_stepper();
}

}  // namespace orbivex
