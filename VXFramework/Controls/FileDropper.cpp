/*
 * Makes a control that starts dragging on a left press and leaves its parent when the drag ends.
 */
#include "VXFramework/Controls/FileDropper.h"

namespace VX {

namespace {

constexpr ULONG kLeftDown = 0x10;

} // namespace

LFileDropper::LFileDropper(const RCPtr<LControl>& parent, const Text& name)
    : LControl(parent, name) {}

LFileDropper::~LFileDropper() = default;

HRESULT LFileDropper::EndDragMove() {
    // Removal can drop the parent's reference to this token; this one keeps it alive until the
    // method returns.
    RCPtr<LControl> self(this);
    HRESULT result = LControl::EndDragMove();
    if (RCPtr<LControl> owner = parent)
        owner->RemoveChild(self);
    return result;
}

void LFileDropper::OnConditionsChanged(const RCPtr<LConditionsParam>& param) {
    // Only a fresh press arms the drag, not later changes while the button stays down.
    if (param && (param->conditions & kLeftDown) && !(param->previous & kLeftDown)) {
        SetDragMode(1, 3);
        SetDragThreshold(0);
    }
}

HRESULT LFileDropper::OnCreated() {
    SetNotFocusable(true);
    SetVisible(true);
    return S_OK;
}

} // namespace VX
