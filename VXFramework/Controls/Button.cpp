/*
 * Maps value, focus, mouse and enabled state to one of 14 looks, and runs auto-repeat and the
 * simulated click from one idle callback. OnConditionsChanged starts and stops a repeat series,
 * SimulateClick starts a shown press, and OnIdle advances both. The flags repeating and simulating
 * tell which of them is running and together guard the single BeginIdle and EndIdle pair.
 * UpdateLook does nothing while simulating is set, so the flag has to be cleared before the look
 * is recomputed.
 */
#include "VXFramework/Controls/Button.h"

#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/Controls/Label.h"
#include "VXFramework/Controls/ValueControlTiming.h"

#include <stdexcept>

namespace VX {

namespace {

constexpr ULONG kCapture = 0x8;
constexpr ULONG kLeftDown = 0x10;
constexpr ULONG kHover = 0x1000;
constexpr ULONG kEnterPressed = 0x200D0000;

// A switch of the create parameters: its text, lower-cased, is exactly "true".
bool ReadSwitch(const LControl::Text& text) {
    return text.ToLower() == u"true";
}

} // namespace

LButton::LButton(const RCPtr<LControl>& parent, const Text& name) : LControl(parent, name) {}

LButton::~LButton() {
    buttonHandler = nullptr;
}

HRESULT LButton::Initialize() {
    HRESULT result = LControl::Initialize();
    if (FAILED(result))
        return result;
    buttonHandler = LNotificationHandler<LButton>::Create(this);
    if (!buttonHandler)
        return result;
    JoinHandlerChain(buttonHandler);
    HRESULT added =
        buttonHandler->AddDirectHandler(&LButton::OnSimulateClick, u"NID_SIMULATE_CLICK");
    if (FAILED(added))
        ThrowFailedResult(added, {"VX::LButton::Initialize", "Controls\\Button", 50});
    // If reading a parameter throws, the switches read so far keep their values and the base's
    // success code is returned in place of S_OK.
    try {
        Text property;
        if (GetCreateParam(u"AUTO_VALUE_SET", property))
            autoValueSet = ReadSwitch(property);
        if (GetCreateParam(u"IS_RADIO", property))
            isRadio = ReadSwitch(property);
    } catch (const std::runtime_error&) {
        return result;
    }
    return S_OK;
}

void LButton::UpdateLook() {
    if (passive || simulating)
        return;
    const bool on = value >= 0.5;
    LONG index = on ? 13 : 6;
    // A disabled button ignores mouse and focus and keeps 6, or 13 while on.
    if (IsEnabled(true)) {
        LONG base = 0;
        // A held press with the pointer moved off drops to the hover look unless
        // keepPressedOutside is set.
        if (captured && leftDrag)
            base = mouseOver || keepPressedOutside ? 2 : 1;
        else if (mouseOver && !captured)
            base = 1;
        // A pressed, focused button that is on gets 2 + 3 + 7 = 12; a hovered one without focus
        // that is off gets 1.
        index = base + (hasFocus ? 3 : 0) + (on ? 7 : 0);
    }
    SelectLook(index);
}

void LButton::OnValueChanged() {
    if (isRadio && value >= 0.5 && parent) {
        RCPtrArray<LControl> siblings;
        // The loop walks a copy, so a change to the parent's child list while SetValue runs cannot
        // shift the indexes.
        parent->GetChildren().CopyItems(siblings);
        for (ULONG i = siblings.GetCount(); i-- > 0;) {
            auto* sibling = dynamic_cast<LButton*>(siblings.GetAt(i).Get());
            if (sibling && sibling != this && sibling->isRadio)
                sibling->SetValue(0.0);
        }
    }
    UpdateLook();
}

void LButton::OnConditionsChanged(const RCPtr<LConditionsParam>& param) {
    const ULONG before = param->previous;
    const ULONG now = param->conditions;
    // Only the change from up to down starts a series; later condition changes during the same
    // press pass by.
    if (autoRepeat && (now & kLeftDown) && !(before & kLeftDown) && IsEnabled(true) && !repeating) {
        if (!simulating)
            BeginIdle();
        repeating = true;
        lastTickTime = ApplicationTime();
        repeatCountdown = repeatDelay;
        // The first repeat goes out with the press itself. With the default times the next is due
        // after 0.3 seconds and the later ones 0.1 seconds apart.
        SendRepeat();
    }
    // OnIdle does not count down while the pointer is away, so the clock restarts on return;
    // otherwise the whole absence would be taken off at once.
    if (repeating && (now & kHover) && !(before & kHover))
        lastTickTime = ApplicationTime();
    if (repeating && (before & kCapture) && !(now & kCapture)) {
        repeating = false;
        // A simulated click still running needs the idle calls, and OnIdle drops the registration
        // when that click ends.
        if (!simulating)
            EndIdle();
    }
    UpdateLook();
}

void LButton::SetEnabled(bool enabled) {
    LControl::SetEnabled(enabled);
    UpdateLook();
}

bool LButton::ContainsPoint(const PointT<LONG>& point) {
    return !passive && LControl::ContainsPoint(point);
}

HRESULT LButton::OnKeyDown(const RCPtr<LKeyParam>& key) {
    if (!key || key->key.code != kEnterPressed)
        return 1;
    SimulateClick();
    return S_OK;
}

void LButton::OnLeftClicked(const RCPtr<LMouseButtonParam>&) {
    if (!autoValueSet)
        return;
    // A radio button can only be switched on by a click; it goes off when a sibling is set.
    SetValue(isRadio || value < 0.5 ? 1.0 : 0.0);
}

LControl::Text LButton::GetToolTipText() const {
    return OwnTextIfClippedElseToolTip(*this);
}

HRESULT LButton::OnSimulateClick(const RCPtr<LNotificationDistributor>&,
                                 const RCPtr<LNotification>&) {
    if (IsEnabled(true))
        SimulateClick();
    return 1;
}

// One idle registration covers a running repeat series and a running simulated click together:
// whichever starts first takes it, whichever ends last drops it.
void LButton::SimulateClick() {
    // Holds a reference for the whole call, since the handlers run by FinishClick may release the
    // button.
    RCPtr<LControl> self(this);
    if (simulating) {
        // The earlier click is delivered now. Its idle registration and the simulating flag carry
        // over to the new press, whose hold time starts afresh below.
        FinishClick();
    } else {
        if (!repeating)
            BeginIdle();
        simulating = true;
    }
    SetFocus(true);
    clickStartTime = ApplicationTime();
    // The pressed look, 2 or 2 + 7 = 9 while on, is chosen directly because UpdateLook is blocked
    // during the simulation.
    SelectLook(value >= 0.5 ? 9 : 2);
    InvalidateWhole();
}

void LButton::OnIdle() {
    RCPtr<LControl> self(this);
    // The time left is the hold time less the time elapsed: 0.1 seconds into a 0.15 second press,
    // 0.05 remain.
    if (simulating && CountdownDone(clickHoldTime - (ApplicationTime() - clickStartTime))) {
        // Cleared before the click is delivered, so UpdateLook works again and a handler that
        // calls SimulateClick starts a new press.
        simulating = false;
        if (!repeating)
            EndIdle();
        clickStartTime = 0;
        UpdateLook();
        FinishClick();
    }
    if (repeating && mouseOver && IsEnabled(true)) {
        const double now = ApplicationTime();
        repeatCountdown -= now - lastTickTime;
        lastTickTime = now;
        if (CountdownDone(repeatCountdown)) {
            // The countdown restarts at the full interval without carrying over the overshoot, so
            // a late idle call sends one repeat and not a burst.
            repeatCountdown = repeatInterval;
            SendRepeat();
        }
    }
}

void LButton::FinishClick() {
    if (autoRepeat)
        SendRepeat();
    const RCPtr<LRootWindow>& rootHost = GetRootHostRef();
    ULONG buttons = rootHost ? rootHost->GetMouseButtons() : 0;
    OnLeftClick(LMouseButtonParam::Create(1, {0, 0}, 0, false, buttons));
}

void LButton::SendRepeat() {
    LNotificationDistributor::SendNotification(CreateNotification(u"NID_BUTTON_AUTOREPEAT", {}));
}

} // namespace VX
