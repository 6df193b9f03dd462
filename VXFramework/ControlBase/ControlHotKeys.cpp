// A control's own hot keys: the "LHK." entries of its property table, offered keys that its
// siblings (or the control itself) did not handle through "NID_SIBLING_KEY".
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/Utilities/Storage/StringTable.h"

#include <string_view>

namespace VX {

void LControl::InitializeHotKeys() {
    // The table's keys are sorted: any "LHK." entry starts at the first key not below it.
    constexpr std::u16string_view kPrefix = u"LHK.";
    const LStringTable::Entries& entries = propertyTable->GetEntries();
    const auto first = entries.lower_bound(kPrefix);
    if (first != entries.end() && LStringTableOrder::View(first->first).starts_with(kPrefix))
        GetHotKeys()->LoadHotKeys(propertyTable, u"LHK");
    if (!parent || !handler || !hotKeys || hotKeys->IsEmpty())
        return;
    handler->AddHandler(&LControl::OnSiblingKey, parent, u"NID_SIBLING_KEY", 0);
    handler->AddDirectHandler(&LControl::OnSiblingKey, u"NID_SIBLING_KEY");
}

bool LControl::HasHotKey(const Text& command) const {
    return hotKeys && hotKeys->HasHotKey(command);
}

KeyCode LControl::GetFirstHotKey(const Text& command) const {
    return GetHotKeys()->GetFirstHotKey(command);
}

const RCPtr<LGlobalHotKeyManager>& LControl::GetHotKeys() const {
    if (!hotKeys)
        hotKeys = LGlobalHotKeyManager::Create(nullptr);
    return hotKeys;
}

} // namespace VX
