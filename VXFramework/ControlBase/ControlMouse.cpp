// Mouse input of LControl: a press moves the focus and takes the capture, a held button becomes
// a drag once the pointer has moved dragThreshold pixels, a release over the control that was no
// drag (or a drag without drag behaviour) is a click; the capture ends with the last button. The
// wheel travels up the tree, and past unclipped controls to what lies under the pointer.
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/Controls/MenuDescriptor.h"
#include "VXFramework/Utilities/Geometry/Conversions.h"

#include <algorithm>
#include <cstdlib>

namespace VX {

namespace {

// Accepts exactly one button bit. A combination such as 3 is refused, since each press or release
// is about a single button.
bool IsButton(LONG button) {
    return button == 1 || button == 2 || button == 4;
}

// A click: the control's hook, then its notification. E_INVALIDARG for a null parameter.
HRESULT ReportClick(LControl* control, const RCPtr<LMouseButtonParam>& param,
                    void (LControl::*hook)(const RCPtr<LMouseButtonParam>&),
                    const char16_t* notification) {
    if (!param)
        return E_INVALIDARG;
    // The hook may drop the last other reference to the control, which is still needed for the
    // notification.
    RCPtr<LControl> self(control);
    (control->*hook)(param);
    if (control->HasClientPools())
        control->LNotificationDistributor::SendNotification(
            CreateNotification(notification, param));
    return S_OK;
}

} // namespace

// Needed for a new press or a click's release. A control that holds the capture passes without it,
// so that a drag under way still gets its end when the control is hidden or disabled.
bool LControl::AcceptsInput() const {
    return IsVisible(true) && IsEnabled(true);
}

// Moves the focus, runs the hook for the button, notifies, and then takes the capture. Gives 1
// when the control takes no input.
HRESULT LControl::OnMouseDown(const RCPtr<LMouseButtonParam>& param) {
    if (!param || !IsButton(param->button))
        return E_INVALIDARG;
    // Read once at the start, because the handlers may change it. A second button pressed during a
    // capture reaches the hooks and the notification but moves no focus and starts no new capture.
    bool wasCaptured = captured;
    if (!wasCaptured && !AcceptsInput())
        return 1;
    RCPtr<LControl> self(this);
    if (!wasCaptured) {
        // A parent that cannot be focused also bars its children, unless this control is a focus
        // boundary. The click is then offered to the parent.
        if (notFocusable || (parent && !focusBoundary && parent->IsNotFocusable(true))) {
            if (parent)
                RCPtr<LControl>(parent)->FocusFromClick(self);
        } else {
            SetFocus(true);
        }
    }
    switch (param->button) {
    case 1:
        // Stored before the hook runs, so that the hook can already read it.
        lastPressParam = param;
        OnLeftDown(param);
        break;
    case 2:
        OnMiddleDown(param);
        break;
    default:
        OnRightDown(param);
        break;
    }
    if (HasClientPools())
        LNotificationDistributor::SendNotification(CreateNotification(u"NID_MOUSE_DOWN", param));
    // Comes after the handlers, which may have changed the state; BeginCapture therefore checks
    // visibility, button and capture again.
    if (!wasCaptured)
        BeginCapture(param->button, param->x, param->y);
    return S_OK;
}

// Climbs until a control can take the focus. If none can, the focus stays where it is and the
// result is still S_OK.
HRESULT LControl::FocusFromClick(const RCPtr<LControl>&) {
    RCPtr<LControl> self(this);
    if (!notFocusable && (!parent || focusBoundary || !parent->IsNotFocusable(true))) {
        SetFocus(true);
        return S_OK;
    }
    if (parent)
        RCPtr<LControl>(parent)->FocusFromClick(self);
    return S_OK;
}

// Button 0 takes the capture without a press: no press point is set and no button flag raised.
// Gives 1 when the capture is refused.
HRESULT LControl::BeginCapture(LONG button, LONG x, LONG y) {
    if (!IsVisible(true) || !layout || !layout->isEnabled || (parent && !parent->IsEnabled(true)) ||
        captured)
        return 1;
    RCPtr<LControl> self(this);
    RCPtr<LRootWindow> rootHost = GetRootHostRef();
    if (button != 0) {
        // The button must still be held, or no release would follow to end the capture.
        if (!IsButton(button) || !rootHost || !(rootHost->GetMouseButtons() & button))
            return 1;
        // Kept in the parent's coordinates, so it stays valid if the control itself moves. A press
        // at 5 in a control at 100 is stored as 105; once the control is at 110, OnMouseMove gets
        // -5 back.
        pressPoint = {ToDoubleCoordinate(static_cast<double>(x) + rect.x),
                      ToDoubleCoordinate(static_cast<double>(y) + rect.y)};
        lastDragDelta = {0, 0};
    }
    // Must be read before the scrolling is stopped; it decides below whether this press starts as
    // a drag.
    bool wasScrolling = kinetic[0].moving || kinetic[1].moving;
    StopKineticScroll(0);
    StopKineticScroll(1);
    captured = true;
    lastMoveTime = previousMoveTime = ApplicationMilliseconds();
    kinetic[0].velocitySample = kinetic[1].velocitySample = 0;
    if (rootHost)
        rootHost->SetCapture(self);
    bool* down = button == 1   ? &leftDown
                 : button == 2 ? &middleDown
                 : button == 4 ? &rightDown
                               : nullptr;
    bool* drag = button == 1   ? &leftDrag
                 : button == 2 ? &middleDrag
                 : button == 4 ? &rightDrag
                               : nullptr;
    // Cleared before UpdateConditions, so a mode found further down comes from this press and not
    // from the last one.
    if (button == 1)
        dragMode = 0;
    if (down)
        *down = true;
    UpdateConditions();
    // With no threshold, or when a left press catches a scroll still in motion, the button skips
    // the pressed state and is a drag at once. The drag pointer is set whenever down is, as both
    // follow from the same button.
    if (down && (dragThreshold == 0 || (wasScrolling && button == 1))) {
        *down = false;
        *drag = true;
        UpdateConditions();
        if (button == 1 && dragMode != 0)
            DragMove(LPointWithModifiersParam::Create({x, y}, 0));
    }
    return S_OK;
}

HRESULT LControl::OnMouseMove(const RCPtr<LPointWithModifiersParam>& param) {
    if (!param)
        return E_INVALIDARG;
    RCPtr<LControl> self(this);
    lastMoveTime = ApplicationMilliseconds();
    // These flags are set just between a press and the start of its drag, so the distance is no
    // longer tested once dragging.
    if (leftDown || middleDown || rightDown) {
        PointT<LONG> press = PointT<double>{pressPoint.x - rect.x, pressPoint.y - rect.y}.ToLong();
        // Widened before subtracting, since the difference of two LONG values may not fit in a
        // LONG.
        LONGLONG dx = std::llabs(static_cast<LONGLONG>(param->x) - press.x);
        LONGLONG dy = std::llabs(static_cast<LONGLONG>(param->y) - press.y);
        // The larger of the two distances counts, not their sum: with a threshold of 4, a move by
        // 3 on both axes is no drag yet.
        if (std::max(dx, dy) >= dragThreshold) {
            // Handlers see one move to the press point before the drag begins; a move that is
            // already there needs none (with a threshold of 0 it would repeat for ever).
            if (dx != 0 || dy != 0)
                OnMouseMove(LPointWithModifiersParam::Create(press, param->modifiers));
            if (leftDown)
                leftDrag = true;
            else if (middleDown)
                middleDrag = true;
            else
                rightDrag = true;
            // One drag at a time: left goes before middle and middle before right, and the other
            // pressed buttons lose their state too.
            leftDown = middleDown = rightDown = false;
            UpdateConditions();
        }
    }
    OnMouseMoved(param);
    if (HasClientPools())
        LNotificationDistributor::SendNotification(CreateNotification(u"NID_MOUSE_MOVE", param));
    if (leftDrag && dragMode != 0)
        DragMove(param);
    // Updated last, so that during DragMove the two times still span the step between moves: for
    // moves at 100 and 116 they are 16 apart.
    previousMoveTime = lastMoveTime;
    return S_OK;
}

HRESULT LControl::OnMouseUp(const RCPtr<LMouseButtonParam>& param) {
    if (!param || !IsButton(param->button))
        return E_INVALIDARG;
    if (!AcceptsInput() && !captured)
        return 1;
    RCPtr<LControl> self(this);
    bool down = false;
    bool drag = false;
    switch (param->button) {
    case 1:
        OnLeftUp(param);
        down = leftDown;
        drag = leftDrag;
        break;
    case 2:
        OnMiddleUp(param);
        down = middleDown;
        drag = middleDrag;
        break;
    default:
        OnRightUp(param);
        down = rightDown;
        drag = rightDrag;
        break;
    }
    // Decided before the capture ends, while the flags still describe the press. A drag with
    // dragMode 0 moved nothing, so releasing it over the control is still a click.
    bool click = mouseOver && (down || (drag && dragMode == 0));
    if (param->button == 1 && leftDrag && dragMode == 6)
        StartFling();
    if (HasClientPools())
        LNotificationDistributor::SendNotification(CreateNotification(u"NID_MOUSE_UP", param));
    // Releasing one button while another is held keeps the capture.
    if (captured && param->buttonsDown == 0)
        OnCaptureLost();
    // The click comes after the capture has ended, and the enabled state is asked again because
    // the handlers above may have changed it.
    if (click && IsEnabled(true))
        OnClick(param);
    return S_OK;
}

void LControl::OnLeftDown(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnLeftUp(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnMiddleDown(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnMiddleUp(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnRightDown(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnRightUp(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnMouseMoved(const RCPtr<LPointWithModifiersParam>&) {}

HRESULT LControl::OnClick(const RCPtr<LMouseButtonParam>& param) {
    if (!param)
        return E_INVALIDARG;
    switch (param->button) {
    case 1:
        return OnLeftClick(param);
    case 2:
        return OnMiddleClick(param);
    case 4:
        return OnRightClick(param);
    default:
        return E_INVALIDARG;
    }
}

HRESULT LControl::OnLeftClick(const RCPtr<LMouseButtonParam>& param) {
    return ReportClick(this, param, &LControl::OnLeftClicked, u"NID_LEFT_CLICK");
}

HRESULT LControl::OnMiddleClick(const RCPtr<LMouseButtonParam>& param) {
    return ReportClick(this, param, &LControl::OnMiddleClicked, u"NID_MIDDLE_CLICK");
}

HRESULT LControl::OnRightClick(const RCPtr<LMouseButtonParam>& param) {
    // ReportClick drops its own reference when it returns, but the menu is still to be shown from
    // this control.
    RCPtr<LControl> self(this);
    HRESULT result = ReportClick(this, param, &LControl::OnRightClicked, u"NID_RIGHT_CLICK");
    // Fetched after the click handlers, so a menu they set is the one that opens; a failed click
    // opens none.
    if (RCPtr<LMenuDescriptor> menu = GetContextMenuRef(); menu && SUCCEEDED(result))
        ShowContextMenu(menu);
    return result;
}

void LControl::OnLeftClicked(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnMiddleClicked(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnRightClicked(const RCPtr<LMouseButtonParam>&) {}

// The answer 1 means not handled and sends DispatchMouseWheel on to the next control.
HRESULT LControl::OnWheel(const RCPtr<LMouseWheelParam>&) {
    return 1;
}

HRESULT LControl::OnHorizontalWheel(const RCPtr<LMouseWheelParam>&) {
    return 1;
}

HRESULT LControl::OnMouseWheel(const RCPtr<LMouseWheelParam>& param) {
    return DispatchMouseWheel(param);
}

HRESULT LControl::OnMouseWheelHorizontal(const RCPtr<LMouseWheelParam>& param) {
    return DispatchMouseWheel(param);
}

// Asks one control after another until one answers with something other than 1, errors included,
// and returns that answer. Both wheel entry points end here; the code in the parameter, not the
// entry point, picks the horizontal or vertical hook.
HRESULT LControl::DispatchMouseWheel(const RCPtr<LMouseWheelParam>& param) {
    if (!param)
        return -1;
    RCPtr<LControl> self(this);
    bool horizontal = param->code != 0 && param->code != 1;
    RCPtr<LRootWindow> rootHost = GetRootHostRef();
    // Eight slots a growth: a walk of a few levels takes one block, not one for each control.
    RCPtrArray<LControl, 8> asked;
    RCPtrArray<LControl> tried;
    RCPtr<LControl> current = self;
    while (current) {
        // A control is asked once: the walk from what lies under the pointer may lead back up to
        // a control asked before.
        if (asked.Find(current) >= 0)
            return 1;
        // The list also keeps the control alive while current is replaced by its parent, which is
        // read from that very control.
        asked.AppendItem(current);
        HRESULT result = horizontal ? current->OnHorizontalWheel(param) : current->OnWheel(param);
        if (result != 1)
            return result;
        const RCPtr<LControl>& up = current->parent;
        // A control without a layout counts as clipped. When this control or its parent may reach
        // outside its own parent, the next one asked is what lies under the pointer rather than
        // the parent.
        bool clips = !current->layout || current->layout->clipToParent;
        if (clips && (!up || !up->layout || up->layout->clipToParent)) {
            current = up;
            continue;
        }
        // Each control passed in this way stays on the list, as the hit test would otherwise find
        // it again instead of what lies beneath.
        tried.AppendItem(current);
        for (ULONG i = 0; i < tried.GetCount(); ++i)
            tried.GetAt(i)->hitTestSuppressed = true;
        PointT<LONG> local{0, 0};
        RCPtr<LControl> found =
            rootHost ? rootHost->ControlAtPoint(param->GetPoint(), local, false) : nullptr;
        // Undone right after the hit test and before another control is asked, so handlers never
        // run with the suppression in force.
        for (ULONG i = 0; i < tried.GetCount(); ++i)
            tried.GetAt(i)->hitTestSuppressed = false;
        // Null when nothing was found or there is no root window; the loop then ends with 1.
        current = found;
    }
    return 1;
}

} // namespace VX
