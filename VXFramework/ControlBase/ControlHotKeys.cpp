// A control's own hot keys: the "LHK." entries of its property table, offered keys that its
// siblings (or the control itself) did not handle through "NID_SIBLING_KEY".
#include "VXFramework/ControlBase/Control.h"

namespace VX {

void LControl::InitializeHotKeys() {
    hotKeys->LoadHotKeys(propertyTable, u"LHK");
    if (!parent || !handler || hotKeys->IsEmpty())
        return;
    handler->AddHandler(&LControl::OnSiblingKey, parent, u"NID_SIBLING_KEY", 0);
    handler->AddDirectHandler(&LControl::OnSiblingKey, u"NID_SIBLING_KEY");
}

bool LControl::HasHotKey(const Text& command) const {
    return hotKeys->HasHotKey(command);
}

KeyCode LControl::GetFirstHotKey(const Text& command) const {
    return hotKeys->GetFirstHotKey(command);
}

} // namespace VX
