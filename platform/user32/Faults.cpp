// Fault sites of the window layer (platform/base/UserFaults.h): "RegisterClassW" and
// "CreateWindowExW" by class name, "RedrawWindow", "SystemParametersInfoW" by action number,
// "SetCursorPos". The clipboard's sites are in Clipboard.cpp.
#include "platform/base/UserFaults.h"
#include "platform/user32/Core.h"

#include <string>

namespace plat::user {

namespace {

plat::UserFaultSite gRegister("RegisterClassW");
plat::UserFaultSite gCreate("CreateWindowExW");
plat::UserFaultSite gRedraw("RedrawWindow");
plat::UserFaultSite gSystemParameters("SystemParametersInfoW");
plat::UserFaultSite gCursorPos("SetCursorPos");

} // namespace

bool RegistrationFaults(std::u16string_view className) {
    return gRegister.Fails(className);
}
bool CreationFaults(std::u16string_view className) {
    return gCreate.Fails(className);
}
bool RedrawFaults() {
    return gRedraw.Fails();
}
bool SystemParametersFaults(UINT action) {
    const std::string digits = std::to_string(action);
    return gSystemParameters.Fails(std::u16string(digits.begin(), digits.end()));
}
bool CursorPosFaults() {
    return gCursorPos.Fails();
}

} // namespace plat::user
