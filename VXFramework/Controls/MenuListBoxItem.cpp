/*
 * Passes look changes to the checked list box row and finds the hot-key label by its name on each
 * call, so no pointer to it is kept.
 */
#include "VXFramework/Controls/MenuListBoxItem.h"

#include "VXFramework/Controls/Label.h"

namespace VX {

LMenuListBoxItem::LMenuListBoxItem(const RCPtr<LControl>& parent, const Text& name)
    : LCheckedListBoxItem(parent, name) {}

LMenuListBoxItem::~LMenuListBoxItem() = default;

bool LMenuListBoxItem::SetItemLook(LONG lookIndex, bool flag) {
    return LCheckedListBoxItem::SetItemLook(lookIndex, flag) ? 1 : 0;
}

RCPtr<LLabel> LMenuListBoxItem::GetHotKeyLabel() const {
    return RCPtr<LLabel>::DynamicCast(FindChild(u"hotKeyLabel"));
}

} // namespace VX
