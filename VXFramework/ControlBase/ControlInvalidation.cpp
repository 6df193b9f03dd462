// Invalidation: controls report dirty rectangles upwards, each level clipping to its parent while
// the control clips to it, to the window host, which collects them in window coordinates.
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"

namespace VX {

// The count starts at the given control, so callers pass the parent and a control does not count
// itself. HitTest and InvalidateUnclipped use the count to skip subtrees without overlays, so it
// must match the clipToParent flags.
void LControl::AddUnclippedToAncestors(LControl* start, LONG delta) {
    for (LControl* ancestor = start; ancestor; ancestor = ancestor->parent.Get())
        ancestor->unclippedDescendants += delta;
}

void LControl::MarkParentOrderChanged() {
    if (parent)
        parent->children.MarkChanged();
}

bool LControl::SetClipToParent(bool clip) {
    // An unchanged flag must stop here, or the ancestors' counts would be moved twice for one
    // overlay.
    if (!layout || layout->clipToParent == clip)
        return clip;
    RCPtr<LControl> self(this);
    RectT<double> whole{0, 0, rect.width, rect.height};
    // The area is reported unclipped, since the part outside the parent, visible until now, has to
    // be repainted too.
    if (clip)
        Invalidate(whole, false);
    layout->clipToParent = clip;
    if (parent) {
        parent->children.MarkChanged();
        AddUnclippedToAncestors(parent.Get(), clip ? -1 : 1);
    }
    if (!clip)
        Invalidate(whole, false);
    return clip;
}

void LControl::InvalidateWhole() {
    Invalidate({0, 0, rect.width, rect.height}, !layout || layout->clipToParent);
}

// Returns 1 when nothing became dirty because some level is hidden or the area was clipped away.
HRESULT LControl::Invalidate(const RectT<double>& area, bool clip) {
    return InvalidateWalk(nullptr, clip, area);
}

// The caller supplies the area's place in the root, which replaces the summed steps; the climb
// still runs for visibility and clipping.
HRESULT LControl::InvalidateUp(const RectT<double>& rootRect, bool clip,
                               const RectT<double>& area) {
    return InvalidateWalk(&rootRect, clip, area);
}

// One climb to the root. Each level's step into its parent (its place less the parent's scroll,
// plus the parent's client origin) both moves the clipped rectangle up and, without a root
// rectangle, is kept so that the root can add the steps up to the area's place in the root in the
// order GetPositionInRoot adds them.
HRESULT LControl::InvalidateWalk(const RectT<double>* rootRect, bool clip,
                                 const RectT<double>& area) {
    constexpr ULONG kKeptSteps = 32;
    PointT<double> steps[kKeptSteps];
    ULONG depth = 0;
    RectT<double> local = area;
    LControl* control = this;
    while (true) {
        // This also guarantees that the layout read further down exists, as a control without one
        // is not shown.
        if (!control->IsShown())
            return 1;
        const LControl* up = control->parent.Get();
        RectT<double> look{0, 0, 0, 0};
        PointT<double> step{0, 0};
        if (up) {
            look = up->GetLookRect(-1);
            step = {control->rect.x - up->scrollOffset.x + look.x,
                    control->rect.y - up->scrollOffset.y + look.y};
        }
        // The parent's rectangle is expressed in the control's coordinates. With a step of 8 and a
        // parent 50 wide it spans -8 to 42, so an area from 0 to 60 is cut to 0 to 42 and then
        // moves up as 8 to 50.
        if (clip && control->layout->clipToParent) {
            RectT<double> parentArea =
                up ? RectT<double>{-step.x, -step.y, up->rect.width, up->rect.height}
                   : control->GetParentAreaRect();
            if (!IntersectRect(local, local, parentArea))
                return 1;
        } else {
            // Stays off for the rest of the climb: above an overlay no ancestor may cut the area,
            // even one that clips to its own parent.
            clip = false;
        }
        if (!up)
            break;
        local.x += step.x;
        local.y += step.y;
        if (depth < kKeptSteps)
            steps[depth] = step;
        // Counted even when the step was not kept, so that the root can tell that the array was
        // too short.
        ++depth;
        control = control->parent.Get();
    }
    // Without a window host there is nowhere to report to; that still counts as success.
    if (!control->host)
        return S_OK;
    RectT<double> dirty{0, 0, 0, 0};
    if (rootRect) {
        dirty = *rootRect;
    } else {
        PointT<double> position{control->rect.x, control->rect.y};
        if (depth <= kKeptSteps) {
            // Starts at the root's corner and adds the topmost step first. Floating-point sums
            // depend on order, and this one gives the same place as GetPositionInRoot.
            for (ULONG i = depth; i-- > 0;)
                position = {steps[i].x + position.x, steps[i].y + position.y};
        } else {
            position = GetPositionInRoot();
        }
        dirty = {area.x + position.x, area.y + position.y, area.width, area.height};
    }
    if (clip) {
        double left = std::max(dirty.x, local.x);
        double top = std::max(dirty.y, local.y);
        double right = std::min(dirty.x + dirty.width, local.x + local.width);
        double bottom = std::min(dirty.y + dirty.height, local.y + local.height);
        dirty = {left, top, right - left, bottom - top};
    }
    control->host->InvalidateRect(dirty.ToLong());
    return S_OK;
}

// The area to clip to, in this control's coordinates: the parent's rectangle, for a root the
// window's client area, and without either the control's own rectangle.
RectT<double> LControl::GetParentAreaRect() {
    if (parent) {
        RectT<double> look = parent->GetLookRect(-1);
        double a = rect.x - parent->scrollOffset.x + look.x;
        double b = rect.y - parent->scrollOffset.y + look.y;
        return {-a, -b, parent->rect.width, parent->rect.height};
    }
    if (host) {
        PointT<LONG> client = host->GetClientSize();
        return {-rect.x, -rect.y, ToDoubleCoordinate(client.x), ToDoubleCoordinate(client.y)};
    }
    return {0, 0, rect.width, rect.height};
}

void LControl::InvalidateUnclipped() {
    // Without overlays below, no collecting is needed; the control itself is reported only if it
    // is an overlay.
    if (unclippedDescendants <= 0) {
        if (layout && !layout->clipToParent)
            Invalidate({0, 0, rect.width, rect.height}, false);
        return;
    }
    RCPtr<LControl> self(this);
    CollectUnclipped(unclippedScratch, true, true);
    for (ULONG i = unclippedScratch.GetCount(); i-- > 0;) {
        RCPtr<LControl> control = unclippedScratch.GetAt(i);
        // Each control is reported with its own clip setting; one that clips inside an overlay is
        // cut only up to that overlay.
        control->Invalidate({0, 0, control->rect.width, control->rect.height},
                            !control->layout || control->layout->clipToParent);
    }
    // The list is a member reused between calls, so it is emptied here.
    unclippedScratch.SetCount(0);
}

} // namespace VX
