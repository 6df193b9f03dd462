// Conditions, idle work and the lifecycle services of LControl: the condition bits and their
// notifications, the idle registration, closing and releasing, reading the control's create
// parameters, attaching a child, and the focus bookkeeping of ancestors.
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"

#include <array>
#include <iterator>

namespace VX {

namespace {

// The ten bits from 0x1 to 0x200 mirror flags stored on the control one for one. Enabled, visible
// and hover are worked out afresh in GetConditions.
constexpr ULONG kHasFocus = 0x1;
constexpr ULONG kContainsFocus = 0x2;
constexpr ULONG kMouseOver = 0x4;
constexpr ULONG kCapture = 0x8;
constexpr ULONG kLeftDown = 0x10;
constexpr ULONG kMiddleDown = 0x20;
constexpr ULONG kRightDown = 0x40;
constexpr ULONG kLeftDrag = 0x80;
constexpr ULONG kMiddleDrag = 0x100;
constexpr ULONG kRightDrag = 0x200;
constexpr ULONG kEnabled = 0x400;
constexpr ULONG kVisible = 0x800;
constexpr ULONG kHover = 0x1000;

// The notifications of the condition groups, in the order they are sent.
constexpr struct {
    // A row is sent when its bits overlap the changed bits, so one change can send several.
    // Pressing the left button alone changes 0x10, which matches the catch-all first row and the
    // left drag row.
    const char16_t* name;
    ULONG bits;
} kConditionNotifications[] = {
    {u"NID_CONDITION_CHANGE", 0xFFFFFFFF},
    {u"NID_HAS_FOCUS_CONDITION_CHANGE", kHasFocus},
    {u"NID_CONTAINS_FOCUS_CONDITION_CHANGE", kContainsFocus},
    {u"NID_HOVER_CONDITION_CHANGE", kHover},
    {u"NID_CAPTURE_CONDITION_CHANGE", kCapture},
    {u"NID_LEFT_DRAG_CONDITION_CHANGE", kLeftDown | kLeftDrag},
    {u"NID_MIDDLE_DRAG_CONDITION_CHANGE", kMiddleDown | kMiddleDrag},
    {u"NID_RIGHT_DRAG_CONDITION_CHANGE", kRightDown | kRightDrag},
    {u"NID_ENABLED_CONDITION_CHANGE", kEnabled},
    {u"NID_VISIBLITY_CONDITION_CHANGE", kVisible},
};

// The interned IDs of kConditionNotifications, in its order (interned names stay for the
// process).
const WCHAR* ConditionNotificationID(size_t index) {
    // The names are interned once, on the first call; later calls only index the array. The index
    // must be below the size of kConditionNotifications.
    static const auto ids = [] {
        std::array<const WCHAR*, std::size(kConditionNotifications)> interned{};
        for (size_t i = 0; i < interned.size(); ++i)
            interned[i] = GetNotificationID(kConditionNotifications[i].name);
        return interned;
    }();
    return ids[index];
}

} // namespace

ULONG LControl::GetConditions() const {
    // Read flag by flag: an array of the flags would give every call a stack frame in memory.
    ULONG bits = (hasFocus ? kHasFocus : 0u) | (containsFocus ? kContainsFocus : 0u) |
                 (mouseOver ? kMouseOver : 0u) | (captured ? kCapture : 0u) |
                 (leftDown ? kLeftDown : 0u) | (middleDown ? kMiddleDown : 0u) |
                 (rightDown ? kRightDown : 0u) | (leftDrag ? kLeftDrag : 0u) |
                 (middleDrag ? kMiddleDrag : 0u) | (rightDrag ? kRightDrag : 0u);
    if (IsEnabled(true))
        bits |= kEnabled;
    if (IsVisible(true))
        bits |= kVisible;
    // Hover can be set while the mouse-over bit is clear, because forcedHover alone is enough.
    if (mouseOver || forcedHover)
        bits |= kHover;
    return bits;
}

// Callers change the flags first and then call this, which compares a fresh reading with the
// stored one. A call that finds no difference sends nothing and does not visit the children.
void LControl::UpdateConditions() {
    ULONG bits = GetConditions();
    if (bits == conditionsParam->conditions)
        return;
    // Handlers called below may drop the last outside reference, so this one keeps the control
    // alive until the end.
    RCPtr<LControl> self(this);
    ULONG before = conditionsParam->conditions;
    // The new state is stored before anyone is told, so a nested update compares against it and
    // does not report the same change again. The locals before and bits keep this call's own
    // transition for the later tests.
    conditionsParam->previous = before;
    conditionsParam->conditions = bits;
    conditionsParam->point = pressPoint;
    ULONG changed = before ^ bits;
    const RCPtr<LRootWindow>& rootHost = GetRootHostRef();
    bool captureEnded = (before & kCapture) && !(bits & kCapture);
    // While captured, leaving the control does not restore the cursor. If the pointer leaves
    // during a drag, the saved cursor comes back only when the capture ends with the pointer still
    // outside.
    if (cursorId && rootHost) {
        bool overBegan = (bits & kMouseOver) && !(before & kMouseOver);
        bool overEnded = !(bits & kMouseOver) && (before & kMouseOver);
        if (overBegan && !captured)
            savedCursor = rootHost->SetCursor(cursorId);
        else if ((overEnded && !captured) || (captureEnded && !mouseOver))
            rootHost->SetCursor(savedCursor);
    }
    // A drag move ends before the hook and the clients hear of the change, whereas one that starts
    // does so after them.
    if (dragMode != 0 && (before & kLeftDrag) && !(bits & kLeftDrag))
        EndDragMove();
    OnConditionsChanged(conditionsParam);
    // HasClientPools is asked again on each pass because a handler may unsubscribe clients.
    // HasClients avoids building a notification nobody would receive.
    for (size_t i = 0; i < std::size(kConditionNotifications) && HasClientPools(); ++i)
        if ((changed & kConditionNotifications[i].bits) && HasClients(ConditionNotificationID(i)))
            LNotificationDistributor::SendNotification(
                CreateNotification(kConditionNotifications[i].name, conditionsParam));
    if (dragMode != 0 && (bits & kLeftDrag) && !(before & kLeftDrag))
        BeginDragMove();
    bool hidden = (changed & kVisible) && !(bits & kVisible);
    // The pointer may now be over another control although it has not moved, so the root host is
    // asked to look again at the cursor position. The result and the local point are not used
    // here.
    if (rootHost && ((mouseOver && hidden && !captured) || (captureEnded && !mouseOver))) {
        PointT<LONG> local{0, 0};
        rootHost->ControlAtPoint(rootHost->GetCursorPos(), local, true);
    }
    if (changed & (kEnabled | kVisible))
        for (ULONG i = children.GetCount(); i-- > 0;)
            RCPtr<LControl>(children.GetAt(i))->UpdateConditions();
}

void LControl::OnConditionsChanged(const RCPtr<LConditionsParam>&) {}

// Uses are counted and only the first subscribes. With no root host or handler yet, the count is
// still kept and OnHostChanged subscribes later. A failed subscription resets the count, so the
// next call tries again.
HRESULT LControl::BeginIdle() {
    if (idleUsers++ != 0)
        return S_OK;
    const RCPtr<LRootWindow>& rootHost = GetRootHostRef();
    if (!rootHost || !handler)
        return S_OK;
    HRESULT subscribed =
        handler->AddHandler(&LControl::OnIdleNotification, rootHost, u"NID_IDLE", 0);
    if (FAILED(subscribed)) {
        idleUsers = 0;
        return subscribed;
    }
    return S_OK;
}

HRESULT LControl::EndIdle() {
    // The count never goes below 0: an unmatched end (a kinetic stop after Close) would keep
    // every later BeginIdle from subscribing.
    if (idleUsers <= 0)
        return S_OK;
    // Three begins need three ends; only the last one unsubscribes.
    if (--idleUsers != 0)
        return S_OK;
    const RCPtr<LRootWindow>& rootHost = GetRootHostRef();
    if (!rootHost)
        return S_OK;
    RCPtr<LNotificationDistributor> sender(rootHost.Get());
    HRESULT unregistered = UnregisterForNotification(sender, GetNotificationID(u"NID_IDLE"));
    // Both the client registration and the handler entry must go. If no handler entry was removed,
    // the result is E_FAIL whatever the unregistering returned.
    bool removed = handler && handler->RemoveHandler(sender, u"NID_IDLE");
    return removed ? unregistered : E_FAIL;
}

HRESULT LControl::OnIdleNotification(const RCPtr<LNotificationDistributor>&,
                                     const RCPtr<LNotification>&) {
    // A kinetic step, a closing child or OnIdle may release this control, so it is held for the
    // whole pass.
    RCPtr<LControl> self(this);
    for (LONG axis = 0; axis < 2; ++axis)
        if (kinetic[axis].moving)
            KineticStep(axis);
    CloseTransientChildren();
    OnIdle();
    return S_OK;
}

void LControl::OnIdle() {}

HRESULT LControl::CloseTransientChildren() {
    ULONG count = pendingRemovals.GetCount();
    if (count == 0)
        return S_OK;
    // The count taken at the start bounds the pass: with two queued and one more added during a
    // close, that last one waits for the next idle. Each child leaves the queue before it is
    // closed, so a nested call cannot pick it up again.
    for (ULONG i = 0; i < count && pendingRemovals.GetCount() > 0; ++i) {
        RCPtr<LControl> child = pendingRemovals.GetAt(0);
        pendingRemovals.RemoveItems(0, 1);
        child->Close();
    }
    // The idle use is given up only once the queue is empty; otherwise the next idle pass carries
    // on.
    if (pendingRemovals.GetCount() == 0)
        EndIdle();
    return S_OK;
}

HRESULT LControl::Close() {
    RCPtr<LControl> self(this);
    SetVisible(false);
    SetClipToParent(true);
    if (captured)
        OnCaptureLost();
    // This must come before detaching, since EndIdle needs the root host to unsubscribe. Each call
    // lowers the count by one, so the loop ends.
    while (idleUsers > 0)
        EndIdle();
    if (parent)
        return SetParent(Null());
    return SetHost(nullptr);
}

HRESULT LControl::ReleaseReferences() {
    LNotificationDistributor::RemoveAllClients();
    if (menuItemUpdater) {
        RemoveInternalReferences();
        // The back pointer is cleared first, so an updater still held elsewhere does not point to
        // this control.
        menuItemUpdater->owner = nullptr;
        menuItemUpdater = nullptr;
    }
    children.RemoveAll();
    LNotificationClient::UnregisterAll();
    // Success means that no internal references remain and exactly one ordinary reference is left.
    return GetInternalReferenceCount() == 0 && GetReferenceCount() == 1 ? S_OK : E_FAIL;
}

bool LControl::GetCreateParam(const char16_t* key, Text& out) const {
    return descriptor && descriptor->createParams && descriptor->createParams->GetString(key, out);
}

// A missing key leaves its setting as it was, except for NOT_FOCUSABLE, which falls back to the
// layout: a tabStop of -1 makes the control not focusable, while 0 or no layout makes it
// focusable.
HRESULT LControl::ApplyProperties() {
    Text property;
    if (GetCreateParam(u"INITIAL_VALUE", property))
        SetValue(property.ToFloat());
    if (GetCreateParam(u"NOT_FOCUSABLE", property))
        SetNotFocusable(IsTrueText(property));
    else
        SetNotFocusable(layout && layout->tabStop < 0);
    if (GetCreateParam(u"USE_PARENT_TOOLTIP", property))
        useParentToolTip = IsTrueText(property);
    if (GetCreateParam(u"WANTS_TAB", property))
        wantsTab = IsTrueText(property);
    return S_OK;
}

HRESULT LControl::AttachChild(const RCPtr<LControl>& child,
                              const RCPtr<LControlDescriptor>& childDescriptor) {
    if (!child || !childDescriptor)
        return E_FAIL;
    // The descriptor is applied only after attaching succeeded, so the child already has its
    // parent by then.
    HRESULT attached = child->SetParent(RCPtr<LControl>(this));
    if (attached >= 0)
        child->ApplyDescriptor(childDescriptor);
    return attached;
}

// Marks the path from a newly focused descendant upwards. The climb stops at the first ancestor
// that already contains focus, which makes its other focused branch let go. The result is false
// only when such an ancestor finds no other branch.
bool LControl::OnDescendantFocused(const RCPtr<LControl>& child) {
    if (containsFocus) {
        for (ULONG i = children.GetCount(); i-- > 0;) {
            RCPtr<LControl> other = children.GetAt(i);
            if (other != child && (other->hasFocus || other->containsFocus)) {
                other->OnKillFocus();
                return true;
            }
        }
        return false;
    }
    RCPtr<LControl> self(this);
    containsFocus = true;
    // If this control held the focus itself, its ancestors are already marked, so the focus just
    // turns into contained focus and the climb ends here.
    if (hasFocus)
        hasFocus = false;
    else if (parent)
        parent->OnDescendantFocused(self);
    UpdateConditions();
    return true;
}

void LControl::OnHostChanged() {
    // Idle uses counted earlier, perhaps before there was a root host, are subscribed with the
    // current one without changing the count.
    if (idleUsers > 0 && handler) {
        if (const RCPtr<LRootWindow>& rootHost = GetRootHostRef())
            if (FAILED(
                    handler->AddHandler(&LControl::OnIdleNotification, rootHost, u"NID_IDLE", 0)))
                idleUsers = 0;
    }
    for (ULONG i = children.GetCount(); i-- > 0;)
        RCPtr<LControl>(children.GetAt(i))->OnHostChanged();
}

void LControl::OnChildRemoved(const RCPtr<LControl>&, LONG) {}

HRESULT LControl::OnMouseEnter() {
    mouseOver = true;
    UpdateConditions();
    return S_OK;
}

HRESULT LControl::OnMouseLeave() {
    mouseOver = false;
    UpdateConditions();
    return S_OK;
}

HRESULT LControl::OnCaptureLost() {
    // Returns 1, a success code distinct from S_OK, when there was no capture to lose.
    if (!captured)
        return 1;
    RCPtr<LControl> self(this);
    // All flags are cleared before ReleaseCapture, so a call back into this method returns at the
    // check above. The update then reports capture, buttons and drags as one change: a left drag
    // drops 0x8, 0x10 and 0x80 together.
    captured = false;
    leftDown = middleDown = rightDown = false;
    leftDrag = middleDrag = rightDrag = false;
    HRESULT result = S_OK;
    if (const RCPtr<LRootWindow>& rootHost = GetRootHostRef())
        result = rootHost->ReleaseCapture(self);
    UpdateConditions();
    lastPressParam = nullptr;
    return result;
}

bool LControl::CanReleaseFocus() {
    return true;
}

// Follows the focused branch down to the control that has the focus. That control updates first
// and lets the root host apply a pending focus; its ancestors update as the calls return. The
// result tells whether focus was found.
bool LControl::OnKillFocus() {
    RCPtr<LControl> self(this);
    if (hasFocus) {
        hasFocus = false;
        UpdateConditions();
        if (const RCPtr<LRootWindow>& rootHost = GetRootHostRef())
            rootHost->ApplyPendingFocus();
        return true;
    }
    containsFocus = false;
    bool result = false;
    for (ULONG i = children.GetCount(); i-- > 0;) {
        RCPtr<LControl> child = children.GetAt(i);
        if (child->hasFocus || child->containsFocus) {
            child->OnKillFocus();
            result = true;
            break;
        }
    }
    UpdateConditions();
    return result;
}

} // namespace VX
