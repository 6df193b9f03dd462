// Geometry, visibility and the focus order of LControl, and giving it the keyboard focus.
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"

#include <climits>

namespace VX {

namespace {

// CanTakeFocus or HasFocusableDescendant: a control focusable itself either takes the focus or
// holds a descendant that does, so neither question needs the other's answer.
bool Focusable(LControl& control) {
    return control.IsFocusableItself() || control.HasFocusableDescendant();
}

// Both questions climb to the root, so a control inside a hidden or disabled ancestor is not
// reachable even when its own flags are fine.
bool Reachable(const LControl& control) {
    return control.IsVisible(true) && control.IsEnabled(true);
}

// The focus holder that agreed to give the focus up in the hand-off under way (UI thread only): a
// request that the hand-off passes on to a descendant or to the root does not ask it again.
const LControl* g_releaseGranted = nullptr;

// The constructor only remembers the grant in force; SetFocus sets g_releaseGranted later, once
// the holder has agreed. A nested SetFocus therefore still sees the outer grant, and leaving any
// scope, early returns included, puts back the value it began with.
class ReleaseGrant {
public:
    ReleaseGrant() : outer(g_releaseGranted) {}
    ~ReleaseGrant() { g_releaseGranted = outer; }
    ReleaseGrant(const ReleaseGrant&) = delete;
    ReleaseGrant& operator=(const ReleaseGrant&) = delete;

private:
    const LControl* outer;
};

// The control whose subtree HasFocusableDescendant is walking, found visible and enabled with its
// ancestors (UI thread only).
const LControl* g_reachableParent = nullptr;

// The walk nests one scope per level. Restoring the outer control when a child's walk ends
// matters: the next sibling must find its own parent here again to get the short check.
class ReachableParent {
public:
    explicit ReachableParent(const LControl* control) : outer(g_reachableParent) {
        g_reachableParent = control;
    }
    ~ReachableParent() { g_reachableParent = outer; }
    ReachableParent(const ReachableParent&) = delete;
    ReachableParent& operator=(const ReachableParent&) = delete;

private:
    const LControl* outer;
};

PointT<double> Rounded(const PointT<double>& point) {
    PointT<LONG> whole = point.ToLong();
    return {ToDoubleCoordinate(whole.x), ToDoubleCoordinate(whole.y)};
}

} // namespace

// Without a layout a control counts as hidden, while IsEnabled treats it as enabled. A zero width
// or height also hides it, and through IsVisible(true) everything below it.
bool LControl::IsShown() const {
    return layout && layout->isVisible && rect.width > 0 && rect.height > 0;
}

bool LControl::IsVisible(bool inherit) const {
    for (const LControl* control = this; control; control = control->parent.Get()) {
        if (!control->IsShown())
            return false;
        if (!inherit)
            break;
    }
    return true;
}

bool LControl::IsEnabled(bool inherit) const {
    for (const LControl* control = this; control; control = control->parent.Get()) {
        if (control->layout && !control->layout->isEnabled)
            return false;
        if (!inherit)
            break;
    }
    return true;
}

// Without a look at this index the client area is the whole control, starting at its own corner,
// so position sums simply add 0 for it.
RectT<double> LControl::GetLookRect(LONG index) const {
    if (const RCPtr<LLook>& look = GetLook(index))
        return look->GetClientRect().ToDouble();
    return {0, 0, rect.width, rect.height};
}

RectT<double> LControl::GetClientRect() {
    RectT<double> client = GetLookRect(-1);
    return {0, 0, client.width, client.height};
}

RectT<double> LControl::GetVisibleClientRect() {
    RectT<double> client = GetLookRect(-1);
    return {scrollOffset.x, scrollOffset.y, client.width, client.height};
}

// A child's rect lies in its parent's scrolled content, so each level subtracts the parent's
// scroll and adds its client origin. With rect.x 10, scroll 4, client origin 2 and the parent at
// 100, the result is 108. The root contributes its own rect corner. InvalidateWalk repeats this
// order of additions, so change both together.
PointT<double> LControl::GetPositionInRoot() const {
    if (!parent)
        return {rect.x, rect.y};
    RectT<double> look = parent->GetLookRect(-1);
    PointT<double> parentPosition = parent->GetPositionInRoot();
    return {rect.x - parent->scrollOffset.x + look.x + parentPosition.x,
            rect.y - parent->scrollOffset.y + look.y + parentPosition.y};
}

// Returns a point, not a rectangle. It adds the same terms as GetPositionInRoot but from the
// control upwards, so floating-point results may differ in the last digits.
PointT<double> LControl::GetRectInRoot() const {
    PointT<double> position{rect.x, rect.y};
    for (const LControl* ancestor = parent.Get(); ancestor; ancestor = ancestor->parent.Get()) {
        RectT<double> look = ancestor->GetLookRect(-1);
        position.x += -ancestor->scrollOffset.x + look.x + ancestor->rect.x;
        position.y += -ancestor->scrollOffset.y + look.y + ancestor->rect.y;
    }
    return position;
}

void LControl::MapPointFromControl(const RCPtr<LControl>& other, PointT<double>& point) const {
    if (!other)
        return;
    // Both places are brought to whole pixels before they are subtracted, so the point moves by a
    // whole number of pixels and keeps its own fraction.
    PointT<double> from = Rounded(other->GetPositionInRoot());
    PointT<double> to = Rounded(GetPositionInRoot());
    point.x += from.x - to.x;
    point.y += from.y - to.y;
}

RectT<double> LControl::GetChildrenBounds() const {
    bool any = false;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    for (ULONG i = 0; i < children.GetCount(); ++i) {
        const LControl& child = *children.GetAt(i);
        const RCPtr<LLayoutDescriptor>& childLayout = child.GetLayout();
        // A child docked on just one axis is left out as well. Hidden children are not filtered
        // and still widen the bounds.
        if (childLayout && (childLayout->xIsDocked || childLayout->yIsDocked))
            continue;
        RectT<double> bounds = child.GetRect().ToLong().ToDouble();
        double childRight = bounds.x + bounds.width;
        double childBottom = bounds.y + bounds.height;
        // The first counted child sets all four edges; starting from the zeros would pull the
        // bounds towards the origin.
        if (!any) {
            left = bounds.x;
            top = bounds.y;
            right = childRight;
            bottom = childBottom;
            any = true;
            continue;
        }
        left = std::min(left, bounds.x);
        top = std::min(top, bounds.y);
        right = std::max(right, childRight);
        bottom = std::max(bottom, childBottom);
    }
    // With nothing to measure the result is a 1 by 1 rectangle at the largest LONG coordinate, not
    // an empty one at the origin, so callers cannot detect this case by a zero size.
    if (!any)
        return {2147483647.0, 2147483647.0, 1, 1};
    return {left, top, right - left, bottom - top};
}

// Takes the highest zOrder among this control and its ancestors, counting just those that do not
// clip to their parent. A clipping control with zOrder 9 inside an overlay with zOrder 5 yields 5.
// INT_MIN means that no level is an overlay, which HitTest relies on.
LONG LControl::EffectiveZOrder() const {
    // The largest compared by value: std::max's references would keep z in memory.
    LONG z = INT_MIN;
    for (const LControl* control = this; control; control = control->parent.Get())
        if (control->layout && !control->layout->clipToParent && z < control->layout->zOrder)
            z = control->layout->zOrder;
    return z;
}

// Looks for the next visible and enabled sibling in tab order, wrapping at the ends. It does not
// ask whether that sibling can take the focus, which the callers check, and it does not report a
// wrap: OnTabKey finds that out by comparing indexes.
const RCPtr<LControl>& LControl::NextTabControl(const RCPtr<LControl>& from, bool backward) {
    if (!from || from->parent.Get() != this)
        return Null();
    LONG count = static_cast<LONG>(children.GetCount());
    LONG b = children.IndexOf(from.Get(), ChildControlList::kTab);
    auto step = [&](LONG index) {
        if (backward)
            return index - 1 < 0 ? count - 1 : index - 1;
        return index + 1 >= count ? 0 : index + 1;
    };
    LONG index = step(b);
    // An only child steps onto itself and is returned if reachable. With more children the loop
    // stops on coming back to the start, so the start is not offered: from index 2 of 3, forward,
    // it tries 0, then 1, then gives Null().
    if (index == b)
        return Reachable(*from) ? children.GetAt(b, ChildControlList::kTab) : Null();
    for (; index != b; index = step(index)) {
        const RCPtr<LControl>& candidate = children.GetAt(index, ChildControlList::kTab);
        if (Reachable(*candidate))
            return candidate;
    }
    return Null();
}

// Tries tab index 0 and then walks on to the first child that is focusable or holds something
// focusable. SetFocus calls it after HasFocusableDescendant has said yes, so the walk has a child
// to end on.
const RCPtr<LControl>& LControl::FirstTabControl() {
    if (children.GetCount() == 0)
        return Null();
    const RCPtr<LControl>& first = children.GetAt(0, ChildControlList::kTab);
    if (Focusable(*first))
        return first;
    for (const RCPtr<LControl>* walk = &NextTabControl(first, false);
         *walk && walk->Get() != first.Get(); walk = &NextTabControl(*walk, false))
        if (Focusable(**walk))
            return *walk;
    return Null();
}

const RCPtr<LControl>& LControl::LastTabControl() {
    if (children.GetCount() == 0)
        return Null();
    const RCPtr<LControl>& last = children.GetAt(children.GetCount() - 1, ChildControlList::kTab);
    if (Focusable(*last))
        return last;
    for (const RCPtr<LControl>* walk = &NextTabControl(last, true);
         *walk && walk->Get() != last.Get(); walk = &NextTabControl(*walk, true))
        if (Focusable(**walk))
            return *walk;
    return Null();
}

const RCPtr<LControl>& LControl::FocusedChild() const {
    for (ULONG i = children.GetCount(); i-- > 0;) {
        const RCPtr<LControl>& child = children.GetAt(i);
        // The child may hold the focus itself or have it somewhere below; either flag marks the
        // path to the focus.
        if (child->hasFocus || child->containsFocus)
            return child;
    }
    return Null();
}

// Climbs until a switched-off control is found. A focus boundary ends the climb, but only after
// its own flag has been read, so it shields its subtree from what lies above it, not from itself.
bool LControl::IsNotFocusable(bool inherit) const {
    if (!inherit)
        return notFocusable;
    for (const LControl* control = this; control; control = control->parent.Get()) {
        if (control->notFocusable)
            return true;
        if (!control->parent || control->focusBoundary)
            return false;
    }
    return false;
}

// A child that holds a focusable control or takes the focus itself: its subtree is walked once
// (asking CanTakeFocus first would walk it again, doubling the work at every level). Below a
// control found visible and enabled with its ancestors, a child is so when it is shown and
// enabled itself, and whether its parent's focusability is switched off is asked once for all
// its children: no level walks the ancestors again.
bool LControl::HasFocusableDescendant() {
    // A switched-off container answers no before looking at its children, even if one of them is a
    // focus boundary.
    if (notFocusable)
        return false;
    if (parent && parent.Get() == g_reachableParent ? !IsShown() || !IsEnabled(false)
                                                    : !IsVisible(true) || !IsEnabled(true))
        return false;
    ReachableParent scope(this);
    // -1 means not asked yet, then 0 or 1. The climb is put off until a child needs the answer; a
    // boundary child does not.
    LONG blocked = -1;
    for (ULONG i = children.GetCount(); i-- > 0;) {
        RCPtr<LControl> child = children.GetAt(i);
        if (child->HasFocusableDescendant())
            return true;
        if (child->notFocusable || !child->IsShown() || !child->IsEnabled(false))
            continue;
        if (child->focusBoundary)
            return true;
        if (blocked < 0)
            blocked = IsNotFocusable(true) ? 1 : 0;
        if (blocked == 0)
            return true;
    }
    return false;
}

// The ancestors' switched-off flags count only when the control is not a focus boundary;
// visibility and enabling are inherited regardless.
bool LControl::IsFocusableItself() const {
    return !notFocusable && IsVisible(true) && IsEnabled(true) &&
           (!parent || focusBoundary || !parent->IsNotFocusable(true));
}

bool LControl::CanTakeFocus() {
    return IsFocusableItself() && !HasFocusableDescendant();
}

// Gives the focus to this control, or to a descendant if one can take it, or else falls back to
// the root. E_FAIL means a refusal or no taker; 1 means that there was no focus in the tree to
// fall back on.
HRESULT LControl::SetFocus(bool forward) {
    RCPtr<LControl> self(this);
    RCPtr<LRootWindow> rootHost = GetRootHostRef();
    ReleaseGrant grant;
    if (!hasFocus && rootHost) {
        const RCPtr<LControl>& current = rootHost->GetFocusControl();
        if (current && current.Get() != this && current.Get() != g_releaseGranted) {
            if (!current->CanReleaseFocus())
                return E_FAIL;
            g_releaseGranted = current.Get();
        }
    }
    // Asked after the holder has agreed, so changes made while it was asked are taken into
    // account. The line below is CanTakeFocus without a second walk.
    const bool focusableBelow = HasFocusableDescendant();
    const bool canTake = !focusableBelow && IsFocusableItself();
    if (hasFocus && canTake)
        return S_OK;
    if (focusableBelow) {
        // If the focus is already below, the child on its path is preferred, so the focus stays
        // there; only when that child can no longer take it does the tab order decide.
        if (containsFocus) {
            RCPtr<LControl> focused = FocusedChild();
            if (!focused)
                return E_FAIL;
            if (Focusable(*focused))
                return focused->SetFocus(forward);
        }
        RCPtr<LControl> target = forward ? FirstTabControl() : LastTabControl();
        if (!target)
            return E_FAIL;
        return target->SetFocus(forward);
    }
    if (canTake) {
        if (!containsFocus) {
            hasFocus = true;
            if (parent)
                parent->OnDescendantFocused(self);
        } else {
            // The focus moves up from a descendant. The flags here change first; FocusedChild
            // still finds the old path because it reads the children's flags.
            hasFocus = true;
            containsFocus = false;
            if (RCPtr<LControl> focused = FocusedChild())
                focused->OnKillFocus();
        }
        if (rootHost)
            rootHost->SetPendingFocus(self);
        UpdateConditions();
        return S_OK;
    }
    // The root has nothing further to fall back on, so the hand-over below cannot call itself
    // without end.
    if (hasFocus || !parent)
        return E_FAIL;
    RCPtr<LControl> root = GetRootControl();
    if (!root->hasFocus && !root->containsFocus)
        return 1;
    return root->SetFocus(true);
}

} // namespace VX
