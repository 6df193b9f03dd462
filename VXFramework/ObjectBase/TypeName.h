// Names of types as the run-time type information gives them, demangled ("VX::LControl"), for
// the default text of objects and the template-instance names in exception messages.
#pragma once

#include <string>
#include <typeinfo>

namespace VX {

std::string TypeName(const std::type_info& type);

template <class T>
std::string TypeName() {
    return TypeName(typeid(T));
}

} // namespace VX
