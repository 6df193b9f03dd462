// The window host's input: which control gets each mouse event (the capture control, else the
// control under the pointer, which becomes the hover control), wheel events that fall back to
// the focus control, keys to the focus control, and Tab cycling between windows.
#include "VXFramework/Application/InputParams.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"

namespace VX {

namespace {

// Exactly one button bit passes; 0 and combined masks such as 3 are refused. That lets the same
// value serve as a bit in doubleClickButtons.
bool IsButton(LONG button) {
    return button == 1 || button == 2 || button == 4;
}

// The subtraction runs in double, so corners far outside the LONG range of the difference cannot
// overflow it before ToLong converts back. A point at (120, 50) over a control whose corner is
// (100, 30) becomes (20, 20).
PointT<LONG> Relative(const PointT<LONG>& point, const RCPtr<LControl>& control) {
    PointT<LONG> corner = control->GetRectInRoot().ToLong();
    return PointT<double>{static_cast<double>(point.x) - corner.x,
                          static_cast<double>(point.y) - corner.y}
        .ToLong();
}

} // namespace

void LRootWindow::OnMouseButton(LONG kind, LONG button, ULONG modifiers,
                                const PointT<LONG>& point) {
    if (!services || !services->IsActive())
        return;
    // The handlers called below may drop the last outside reference to this window; this one keeps
    // its members valid until the method returns.
    RCPtr<LRootWindow> self(this);
    // A click at a position not yet seen is preceded by a move, so hover and move handlers run
    // before the button handler.
    if (!(point == GetCursorPos()))
        OnMouseMove(point, modifiers);
    if (RCPtr<LControl> tip = toolTipControl)
        tip->ShowToolTip(false);
    ULONG buttonsDown = GetMouseButtons();
    // Read after the move above, whose handlers may have changed the capture.
    RCPtr<LControl> target = captureControl;
    PointT<LONG> local{0, 0};
    if (kind == 0 || kind == 2) {
        if (target)
            local = Relative(point, target);
        else
            target = ControlAtPoint(point, local, true);
        if (!target)
            return;
        auto param = LMouseButtonParam::Create(button, local, modifiers, kind == 2, buttonsDown);
        if (!IsButton(button))
            return;
        // The bit remembers across calls how the button went down. A double click with button 2
        // sets bit 2, and the release then reports a double click and clears it; a plain press
        // clears it at once.
        if (kind == 0)
            doubleClickButtons &= ~static_cast<ULONG>(button);
        else
            doubleClickButtons |= static_cast<ULONG>(button);
        target->OnMouseDown(param);
    } else if (kind == 1) {
        // A release goes to the capture control alone; there is no hit test to find another
        // receiver.
        if (!target)
            return;
        local = Relative(point, target);
        bool doubleClick = IsButton(button) && (doubleClickButtons & button) != 0;
        auto param = LMouseButtonParam::Create(button, local, modifiers, doubleClick, buttonsDown);
        if (!IsButton(button))
            return;
        // Cleared before the handler runs, so input that arrives from inside it no longer sees
        // this double click.
        doubleClickButtons &= ~static_cast<ULONG>(button);
        target->OnMouseUp(param);
    }
}

void LRootWindow::OnMouseMove(const PointT<LONG>& point, ULONG modifiers) {
    if (!services || !services->IsActive())
        return;
    RCPtr<LRootWindow> self(this);
    PointT<LONG> local{0, 0};
    // The hit test runs even during capture because it also updates the hover control; only its
    // local point is then replaced.
    RCPtr<LControl> found = ControlAtPoint(point, local, true);
    RCPtr<LControl> target = captureControl;
    if (target)
        local = Relative(point, target);
    else
        target = found;
    if (target)
        target->OnMouseMove(LPointWithModifiersParam::Create(local, modifiers));
}

void LRootWindow::OnMouseWheel(const PointT<LONG>& point, ULONG modifiers, LONG code) {
    if (!services || !services->IsActive())
        return;
    RCPtr<LRootWindow> self(this);
    if (RCPtr<LControl> tip = toolTipControl)
        tip->ShowToolTip(false);
    RCPtr<LControl> target = captureControl;
    PointT<LONG> local{0, 0};
    if (!target)
        target = ControlAtPoint(point, local, true);
    if (!target)
        return;
    // The parameter carries the window point, not the local one, so the same object suits both the
    // target and the focus control.
    auto param = LMouseWheelParam::Create(point, modifiers, code);
    bool vertical = code == 0 || code == 1;
    HRESULT handled =
        vertical ? target->OnMouseWheel(param) : target->OnMouseWheelHorizontal(param);
    // The focus control gets what the control under the pointer left, unless it was that one.
    RCPtr<LControl> focus = focusControl;
    // A result of 1 is S_FALSE, meaning not handled; S_OK or an error code ends the event here.
    // The focus was read after the first handler, which may have moved it.
    if (handled == 1 && focus && focus != target) {
        if (vertical)
            focus->OnMouseWheel(param);
        else
            focus->OnMouseWheelHorizontal(param);
    }
}

void LRootWindow::OnKey(const RCPtr<LKeyParam>& key) {
    RCPtr<LRootWindow> self(this);
    if (RCPtr<LControl> tip = toolTipControl)
        tip->ShowToolTip(false);
    if (RCPtr<LControl> focus = focusControl)
        focus->OnKey(key);
}

void LRootWindow::CycleFocus(const RCPtr<LKeyParam>& key) {
    if (!services || !services->IsActive() || services->IsModal())
        return;
    RCPtr<LRootWindow> self(this);
    // A null key counts as forward.
    bool backward = key && (key->key.code & KeyCode::kShift) != 0;
    LFrameworkApp* app = GetFrameworkApp();
    // With no other window to go to, the focus wraps within this one: the root control loses it
    // and takes it again, told by the flag whether the direction is forward.
    if (!app || app->GetRootWindowCount() <= 1) {
        if (RCPtr<LControl> root = rootControl) {
            root->OnKillFocus();
            root->SetFocus(!backward);
        }
        return;
    }
    LONG count = static_cast<LONG>(app->GetRootWindowCount());
    // Signed arithmetic lets the index step below zero. With three windows, forward from 2 gives 3
    // and wraps to 0, and backward from 0 gives -1 and wraps to 2.
    LONG index = app->IndexOfRootWindow(this) + (backward ? -1 : 1);
    if (index < 0)
        index = count - 1;
    else if (index >= count)
        index = 0;
    RCPtr<LRootWindow> next = app->GetRootWindow(static_cast<ULONG>(index));
    if (next && next->services && !next->services->IsActive())
        next->services->SetFocus();
}

} // namespace VX
