// Fault sites of the window layer: registration, creation by class, RedrawWindow,
// SystemParametersInfoW, SetCursorPos and the clipboard.
#include "platform/user32/Core.h"

namespace plat::user {

bool RegistrationFaults(std::u16string_view) {
    return false;
}
bool CreationFaults(std::u16string_view) {
    return false;
}
bool RedrawFaults() {
    return false;
}
bool SystemParametersFaults(UINT) {
    return false;
}
bool CursorPosFaults() {
    return false;
}

} // namespace plat::user
