/*
 * Finds entries of the method table by enum value or by exact name.
 */
#include "run/methods.h"

namespace orbivex {

const std::array<MethodInfo, kMethodCount>& methods()
{
    return kMethods;
}

const MethodInfo& method_info(Method m)
{
    for (const MethodInfo& i : methods())
        if (i.method == m) return i;
    // A value outside the table gets the default method's entry.
    return methods()[0];
}

const MethodInfo* method_by_name(std::string_view name)
{
    for (const MethodInfo& i : methods())
        if (name == i.name) return &i;
    return nullptr;
}

}  // namespace orbivex
