/*
 * Runs a tool tip as a small state machine driven by idle calls. ShowAt caps the width, stamps
 * stateTime and begins the idle calls; OnIdle compares the clock with that stamp and leads to
 * Appear and later to Hide, which ends the idle calls and detaches the tool tip. The static
 * lastHideTime links one tool tip to the next: Hide writes it and ShowAt reads it.
 */
#include "VXFramework/Controls/ToolTip.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/RootWindow.h"

namespace VX {

namespace {

constexpr ULONG kAppearDelay = 500;
constexpr ULONG kShowTime = 5000;
constexpr ULONG kQuickSuccession = 50;
constexpr LONG kWindowMargin = 8;
constexpr LONG kBelowPointer = 20;

// The position on one axis that keeps a tool tip of that size inside the window: pushed back
// from the far edge, never before 0.
LONG KeepInside(LONG position, LONG size, LONG window) {
    // The sum is widened so it can't overflow. Position 780 with size 100 in a window of 800
    // becomes 700; a size of 900 would give -100, so 0 keeps the beginning visible.
    if (static_cast<LONGLONG>(position) + size > window)
        position = window - size;
    return position < 0 ? 0 : position;
}

} // namespace

ULONG LToolTip::lastHideTime = 0;

LToolTip::LToolTip(const RCPtr<LControl>& parent, const Text& name) : LControl(parent, name) {}

LToolTip::~LToolTip() = default;

bool LToolTip::IsTransparentAt(const PointT<LONG>&) {
    return false;
}

HRESULT LToolTip::ApplyProperties() {
    SetNotFocusable(true);
    return S_OK;
}

HRESULT LToolTip::OnCreated() {
    SetVisible(false);
    return S_OK;
}

HRESULT LToolTip::ShowAt() {
    RCPtr<LControl> self(this);
    const RCPtr<LRootWindow>& rootHost = GetRootHostRef();
    if (rootHost && layout) {
        LSizeLimitSpec minimum;
        LSizeLimitSpec maximum;
        layout->GetAxisLimits(0, minimum, maximum);
        // Replaces a limit that may refer to another control with a plain number: a client width
        // of 800 gives 792. The minimum is passed back unchanged.
        maximum.named = false;
        maximum.control = Text();
        maximum.abs = static_cast<double>(rootHost->GetClientSize().x) - kWindowMargin;
        SetAxisPlacementFrom(0, minimum, maximum);
    }
    stateTime = ApplicationMilliseconds();
    // Unsigned subtraction stays right when the clock wraps. A hide at 10000 and a call at 10030
    // differ by 30, so the wait is skipped.
    if (stateTime - lastHideTime < kQuickSuccession) {
        state = kShown;
        Appear();
    } else {
        state = kWaiting;
    }
    BeginIdle();
    return S_OK;
}

void LToolTip::OnIdle() {
    RCPtr<LControl> self(this);
    ULONG now = ApplicationMilliseconds();
    if (state == kWaiting && now - stateTime > kAppearDelay) {
        state = kShown;
        // Restarts the stamp, so the showing time counts from the appearance and not from ShowAt.
        stateTime = now;
        Appear();
    } else if (state == kShown && now - stateTime > kShowTime) {
        Hide();
    }
}

HRESULT LToolTip::Hide() {
    RCPtr<LControl> self(this);
    // Keeps EndIdle paired with the BeginIdle in ShowAt when Hide is called again.
    if (state != kHidden) {
        state = kHidden;
        EndIdle();
    }
    // Checked before the removal; a tool tip that was still waiting leaves the time alone.
    if (IsVisible(false) && rect.width > 0 && rect.height > 0)
        lastHideTime = ApplicationMilliseconds();
    // self keeps this object alive while the parent gives up its child.
    if (RCPtr<LControl> owner = parent)
        owner->RemoveChild(self);
    return S_OK;
}

void LToolTip::Appear() {
    // Placed first, so it doesn't show at its old position.
    PlaceNearPointer();
    SetVisible(true);
}

void LToolTip::PlaceNearPointer() {
    const RCPtr<LRootWindow>& rootHost = GetRootHostRef();
    if (!rootHost || !parent || !layout)
        return;
    const PointT<LONG> pointer = rootHost->GetCursorPos();
    const PointT<double> parentOrigin = parent->GetRectInRoot();
    const PointT<LONG> origin = PointT<double>{parentOrigin.x - parent->GetScrollOffset().x,
                                               parentOrigin.y - parent->GetScrollOffset().y}
                                    .ToLong();
    const PointT<LONG> window = rootHost->GetClientSize();
    const PointT<LONG> size = PointT<double>{rect.width, rect.height}.ToLong();
    const LONG wanted[2] = {pointer.x, static_cast<LONG>(pointer.y + kBelowPointer)};
    const LONG from[2] = {origin.x, origin.y};
    const LONG extent[2] = {size.x, size.y};
    const LONG windowExtent[2] = {window.x, window.y};
    for (LONG axis = 0; axis < 2; ++axis) {
        LPositionSpec position;
        LSizeSpec sizeRecord;
        layout->GetAxis(axis, position, sizeRecord);
        position.kind = LPositionSpec::kParent;
        position.control = Text();
        position.rel = 0;
        // The clamping works in window coordinates, while the layout wants an offset from the
        // parent's scrolled origin: x 300 with an origin of 250 gives 50.
        position.abs =
            static_cast<double>(KeepInside(wanted[axis], extent[axis], windowExtent[axis])) -
            from[axis];
        SetAxisPlacement(axis, position, sizeRecord);
    }
}

} // namespace VX
