/*
 * Decides when a drop-down opens and closes, leaving the showing to derived classes. Closing by a
 * press passes through two flags: SetFocus hides the part and sets closedByFocus, the mouse-down
 * notification turns that into suppressReopen, and OnConditionsChanged uses that up instead of
 * opening again. This needs the three calls to come in that order.
 */
#include "VXFramework/Controls/DropDownControl.h"

namespace VX {

namespace {

constexpr ULONG kLeftDown = 0x10;

} // namespace

LDropDownControl::LDropDownControl(const RCPtr<LControl>& parent, const Text& name)
    : LControl(parent, name) {}

LDropDownControl::~LDropDownControl() {
    dropDownHandler = nullptr;
}

HRESULT LDropDownControl::Initialize() {
    HRESULT result = LControl::Initialize();
    dropDownHandler = LNotificationHandler<LDropDownControl>::Create(this);
    if (dropDownHandler) {
        JoinHandlerChain(dropDownHandler);
        dropDownHandler->AddHandler(&LDropDownControl::OnOwnMouseDown,
                                    RCPtr<LNotificationDistributor>(this), u"NID_MOUSE_DOWN", 0);
    }
    return result;
}

HRESULT LDropDownControl::SetFocus(bool forward) {
    RCPtr<LControl> self(this);
    HRESULT result = LControl::SetFocus(forward);
    // Hiding a part that holds the focus moves the focus, which comes back here: the flag is
    // set after the part is hidden so that the nested call does not clear it.
    if (IsDroppedDown()) {
        ShowDropDown(false);
        closedByFocus = true;
    } else {
        closedByFocus = false;
    }
    return result;
}

HRESULT LDropDownControl::OnOwnMouseDown(const RCPtr<LNotificationDistributor>&,
                                         const RCPtr<LNotification>&) {
    if (closedByFocus)
        suppressReopen = true;
    return 0;
}

void LDropDownControl::OnConditionsChanged(const RCPtr<LConditionsParam>& param) {
    // Only the change from up to down counts: previous 0 and conditions 0x10 pass, 0x10 in both
    // does not.
    if (!param || !(param->conditions & kLeftDown) || (param->previous & kLeftDown))
        return;
    if (suppressReopen) {
        suppressReopen = false;
        return;
    }
    ShowDropDown(true);
}

LONG LDropDownControl::StateLook() {
    if (!IsEnabled(true))
        return 6;
    if (IsDroppedDown())
        return mouseOver ? 5 : 4;
    // Hover and focus together give 2 + 1 = 3.
    return (mouseOver ? 2 : 0) + (hasFocus || containsFocus ? 1 : 0);
}

bool LDropDownControl::OnKillFocus() {
    RCPtr<LControl> self(this);
    // Called even when nothing is open, so ShowDropDown(false) must accept a part that is already
    // hidden.
    ShowDropDown(false);
    return LControl::OnKillFocus();
}

} // namespace VX
