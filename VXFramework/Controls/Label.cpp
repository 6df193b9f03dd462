/*
 * Provides static text that refuses the focus and shows its full text as a tool tip when clipped.
 */
#include "VXFramework/Controls/Label.h"

namespace VX {

LLabel::LLabel(const RCPtr<LControl>& parent, const Text& name) : LControl(parent, name) {}

LLabel::~LLabel() = default;

HRESULT LLabel::OnCreated() {
    SetNotFocusable(true);
    return S_OK;
}

LControl::Text LLabel::GetToolTipText() const {
    return OwnTextIfClippedElseToolTip(*this);
}

LControl::Text OwnTextIfClippedElseToolTip(const LControl& control) {
    // The explicit LControl call avoids virtual dispatch back into LLabel, which would recurse
    // endlessly.
    return control.IsTextClipped() ? control.GetText() : control.LControl::GetToolTipText();
}

} // namespace VX
