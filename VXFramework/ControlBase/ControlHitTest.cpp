// Hit testing of LControl: which control lies under a whole-pixel point. An ordinary control is
// found only inside all its ancestors and their client areas; an overlay (a control that does not
// clip to its parent, or lies inside one) is found wherever it lies and wins over ordinary
// controls by its effective Z order. Points where every drawn look is transparent fall through to
// what lies below.
#include "VXFramework/ControlBase/Control.h"

#include <climits>

namespace VX {

namespace {

// point - (x, y), saturated.
PointT<LONG> Minus(const PointT<LONG>& point, LONG x, LONG y) {
    return {SaturateToLong(static_cast<LONGLONG>(point.x) - x),
            SaturateToLong(static_cast<LONGLONG>(point.y) - y)};
}

bool Inside(const RectT<LONG>& rect, const PointT<LONG>& point) {
    return rect.x <= point.x && point.x < static_cast<LONGLONG>(rect.x) + rect.width &&
           rect.y <= point.y && point.y < static_cast<LONGLONG>(rect.y) + rect.height;
}

bool DockedOnBothAxes(const LControl& control) {
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayout();
    return layout && layout->xIsDocked && layout->yIsDocked;
}

bool ClipsToParent(const LControl& control) {
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayout();
    return !layout || layout->clipToParent;
}

} // namespace

bool LControl::ContainsPoint(const PointT<LONG>& point) {
    // The corner rounded as PointT::ToLong rounds it, without a point in memory to call it on.
    double x = ToDoubleCoordinate(static_cast<double>(point.x) + RoundToLong(rect.x));
    double y = ToDoubleCoordinate(static_cast<double>(point.y) + RoundToLong(rect.y));
    return rect.x <= x && x < rect.x + rect.width && rect.y <= y && y < rect.y + rect.height;
}

RCPtr<LControl>& LControl::HitTest(RCPtr<LControl>& result, const PointT<LONG>& point, bool inChain,
                                   PointT<LONG>& hitPoint, LONG& bestZ) {
    hitPoint = {0, 0};
    result = nullptr;
    if (!IsShown())
        return result;
    const bool inside = ContainsPoint(point);
    if (!inside && unclippedDescendants == 0)
        return result;

    const LONG ownZ = EffectiveZOrder();
    const bool overlay = ownZ > INT_MIN;
    RCPtr<LControl> found;
    LONG foundZ = INT_MIN;
    const ULONG childCount = children.GetCount();
    for (ULONG i = 0; childCount > 0 && i < looks.GetCount(); ++i) {
        if (!(GetLookWeight(i) > 0))
            continue;
        const RectT<LONG> client = GetLookRect(static_cast<LONG>(i)).ToLong();
        const bool inClient = Inside(client, point);
        const PointT<LONG> scroll = scrollOffset.ToLong();
        const PointT<LONG> content = Minus(point, client.x - scroll.x, client.y - scroll.y);
        for (ULONG k = childCount; k-- > 0;) {
            // A counted copy: a hit test may run code that reorders the children.
            RCPtr<LControl> child = children.GetAt(k, ChildControlList::kLayout);
            const bool candidate =
                !found &&
                ((inside && inChain && (inClient || DockedOnBothAxes(*child))) || overlay);
            if (!candidate && ClipsToParent(*child) && child->unclippedDescendants <= 0)
                continue;
            const PointT<LONG> corner = PointT<double>{child->rect.x, child->rect.y}.ToLong();
            RCPtr<LControl> hit;
            PointT<LONG> childHitPoint{0, 0};
            child->HitTest(hit, Minus(content, corner.x, corner.y), inChain && inside,
                           childHitPoint, bestZ);
            if (!hit)
                continue;
            const LONG hitZ = hit->EffectiveZOrder();
            if (!found || hitZ > foundZ) {
                found = hit;
                foundZ = hitZ;
                hitPoint = childHitPoint;
            }
        }
    }
    if (found) {
        bestZ = foundZ;
        result = found;
        return result;
    }

    bool outsideParent = false;
    if (parent && !DockedOnBothAxes(*this) && ClipsToParent(*this)) {
        PointT<double> inParent{ToDoubleCoordinate(point.x), ToDoubleCoordinate(point.y)};
        parent->MapPointFromControl(RCPtr<LControl>(this), inParent);
        outsideParent = !Inside(parent->GetLookRect(-1).ToLong(), inParent.ToLong());
    }
    if (IsTransparentAt(point) || hitTestSuppressed || !inside || outsideParent)
        return result;
    if (overlay ? ownZ <= bestZ : !inChain)
        return result;
    hitPoint = point;
    bestZ = ownZ;
    result = RCPtr<LControl>(this);
    return result;
}

bool LControl::IsTransparentAt(const PointT<LONG>& point) {
    for (ULONG i = 0; i < looks.GetCount(); ++i)
        if (GetLookWeight(i) > 0 && (GetLookColorAt(point, static_cast<LONG>(i)) >> 24) != 0)
            return false;
    return true;
}

DWORD LControl::GetLookColorAt(const PointT<LONG>& point, LONG lookIndex) {
    const RCPtr<LLook>& look = GetLook(lookIndex);
    return look ? look->GetColorAtPoint(point) : 0x00FFFFFF;
}

} // namespace VX
