/*
 * Turns a row's state into a look number and selects that look again when the state changes. Value
 * changes, condition changes and the flag setters end in UpdateLook, which takes its index from
 * ComputeLookIndex. The setters return early on an unchanged flag, so setting the same flags again
 * selects and invalidates nothing. In popup mode a press is passed to the parent instead of being
 * captured here.
 */
#include "VXFramework/Controls/ListBoxItem.h"

#include "VXFramework/Utilities/Geometry/Conversions.h"

namespace VX {

namespace {

// One past the highest sum ComputeLookIndex can build, 2 + 3 + 7 = 12.
constexpr LONG kSeparatorLook = 13;
// Free between the unselected looks, which end at 2 + 3 = 5, and the selected ones, which start at
// 7.
constexpr LONG kDisabledLook = 6;
constexpr LONG kAlternateOffset = 3;
constexpr LONG kSelectedOffset = 7;

} // namespace

LListBoxItem::LListBoxItem(const RCPtr<LControl>& parent, const Text& name)
    : LControl(parent, name) {}

LListBoxItem::~LListBoxItem() = default;

LONG LListBoxItem::ComputeLookIndex() {
    bool selected = value >= 0.5;
    if (separator)
        return kSeparatorLook;
    if (!IsEnabled(true))
        return selected ? kSeparatorLook : kDisabledLook;
    // Held without a drag the row stays normal; dragged off the row it counts as hovered.
    bool hover = mouseOver || forcedHover;
    LONG state = 0;
    if (captured && leftDrag)
        state = hover ? 2 : 1;
    else if (!captured && hover)
        state = 1;
    // A hovered, alternate, selected row gives 1 + 3 + 7 = 11.
    return state + (alternate ? kAlternateOffset : 0) + (selected ? kSelectedOffset : 0);
}

HRESULT LListBoxItem::UpdateLook() {
    RCPtr<LControl> self(this);
    SelectLook(ComputeLookIndex());
    InvalidateWhole();
    return S_OK;
}

void LListBoxItem::OnValueChanged() {
    UpdateLook();
}

void LListBoxItem::OnConditionsChanged(const RCPtr<LConditionsParam>&) {
    UpdateLook();
}

void LListBoxItem::SetSeparator(bool flag) {
    if (separator == flag)
        return;
    separator = flag;
    if (flag)
        SetText(Text());
    UpdateLook();
}

void LListBoxItem::SetAlternate(bool flag) {
    if (alternate == flag)
        return;
    alternate = flag;
    UpdateLook();
}

void LListBoxItem::SetPopupMode(bool flag) {
    if (popupMode == flag)
        return;
    popupMode = flag;
    UpdateLook();
}

LListBoxItem::Text LListBoxItem::GetToolTipText() const {
    if (const_cast<LListBoxItem*>(this)->IsTextClipped())
        return text;
    return LControl::GetToolTipText();
}

HRESULT LListBoxItem::BeginCapture(LONG button, LONG x, LONG y) {
    if (!popupMode || !parent)
        return LControl::BeginCapture(button, x, y);
    RCPtr<LControl> owner = parent;
    // A press at (5, 3) in a row placed at (0, 28) reaches the parent as (5, 31).
    return owner->BeginCapture(button, x + RoundToLong(rect.x), y + RoundToLong(rect.y));
}

} // namespace VX
