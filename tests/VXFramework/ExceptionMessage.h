// The message of the framework exception that an action throws, for tests.
#pragma once

#include "VXFramework/ObjectBase/Exception.h"

#include <functional>
#include <string>

namespace VX::test {

inline std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ExceptionBase& e) {
        return e.What();
    }
    return "(nothing thrown)";
}

} // namespace VX::test
