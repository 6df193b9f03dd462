// LRootWindow's painting and hit test: the paint pass over the dirty rectangles, the drawing of the
// root control and of the overlays collected on the way, and the control under the pointer with
// the hover and tool tip that follow it.
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/Renderer/Renderer.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace VX {

namespace {

// The overlays a Draw collects, shared by every window and nesting level; each DrawControls
// empties it and copies what it collected before drawing any of it.
RCPtrArray<LControl>& CollectedOverlays() {
    static RCPtrArray<LControl> overlays;
    return overlays;
}

// A control without a layout sorts as z order 0, level with one that has 0 set.
LONG ZOrderOf(const LControl& control) {
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayout();
    return layout ? layout->zOrder : 0;
}

} // namespace

void LRootWindow::TakeDirtyRects(LRectList& list) {
    // A request for the whole window stays a flag until now, so the rectangle uses the client size
    // at the time of painting, not at the time of the request.
    if (invalidateAll) {
        PointT<LONG> size = GetClientSize();
        InvalidateRect({0, 0, size.x, size.y});
        invalidateAll = false;
    }
    // Normalized before the copy, so the caller gets the tidied list. Clearing the member
    // afterwards means that whatever is invalidated during the paint waits for the next call.
    dirtyList.Normalize();
    list.Clear();
    list.AddList(dirtyList);
    dirtyList.Clear();
}

void LRootWindow::Paint(const LRectList& list) {
    if (!rootControl || !renderer || list.IsEmpty())
        return;
    RCPtr<LRootWindow> self(this);
    const RCPtr<LRenderContextInfo>& context = renderer->GetCurrentContext();
    // Saved states show that drawing on this context has not been unwound yet. Starting another
    // pass would mix with it, so the whole window is invalidated instead and painted later.
    if (context && context->GetSavedStateCount() > 0) {
        if (services)
            services->InvalidateAll();
        return;
    }
    RCPtr<LControl> root = rootControl;
    RECT bounds{};
    list.GetBounds(bounds);
    RectT<double> clip{0, 0, 0, 0};
    // RECT holds edges while RectT holds position and size: edges 10, 20, 110, 70 become {10, 20,
    // 100, 50}.
    RectT<double> dirtyBounds{static_cast<double>(bounds.left), static_cast<double>(bounds.top),
                              static_cast<double>(bounds.right) - bounds.left,
                              static_cast<double>(bounds.bottom) - bounds.top};
    if (!IntersectRect(clip, root->GetRect(), dirtyBounds))
        clip = {0, 0, 0, 0};
    PointT<LONG> size = GetClientSize();
    // The clip lasts for the scope of this named object, so it must stay alive until DrawControls
    // has returned.
    CAutoClip frame(renderer, {0, 0, static_cast<double>(size.x), static_cast<double>(size.y)},
                    clip, nullptr, false);
    DrawControls(root, list, false);
}

// Draws the control, then the overlays it collected, each through a nested call. An overlay's own
// overlays are therefore drawn before the next overlay of this level.
void LRootWindow::DrawControls(const RCPtr<LControl>& control, const LRectList& list,
                               bool overlayPass) {
    if (!control || !renderer)
        return;
    RCPtr<LRootWindow> self(this);
    RCPtrArray<LControl>& shared = CollectedOverlays();
    shared.SetCount(0);
    control->Draw(ConstRCPtr<LRenderer>(renderer.Get()), list, shared, overlayPass);
    if (shared.GetCount() == 0)
        return;
    // A counted copy: drawing an overlay draws the overlays it collects through this same shared
    // array, which empties it.
    std::vector<RCPtr<LControl>> overlays;
    overlays.reserve(shared.GetCount());
    for (ULONG i = 0; i < shared.GetCount(); ++i)
        overlays.push_back(shared.GetAt(i));
    shared.SetCount(0);
    // The sort must be stable: overlays of equal z order keep the order in which they were
    // collected. Z orders 1, 0, 1 draw as 0, first 1, second 1, so the last one ends on top.
    std::stable_sort(overlays.begin(), overlays.end(),
                     [](const RCPtr<LControl>& a, const RCPtr<LControl>& b) {
                         return ZOrderOf(*a) < ZOrderOf(*b);
                     });
    for (const RCPtr<LControl>& overlay : overlays) {
        const RCPtr<LControl>& parent = overlay->GetParent();
        // Without a parent there is no origin to place the overlay at; drawing an earlier overlay
        // may also have detached this one.
        if (!parent)
            continue;
        PointT<LONG> position = parent->GetRectInRoot().ToLong();
        RectT<LONG> client = parent->GetLookRect(-1).ToLong();
        // The parent's corner in the root, plus its look rectangle's offset, minus its scroll
        // offset: 100 + 4 - 30 puts the origin at 74. Adding in double avoids LONG overflow.
        PointT<double> origin{ToDoubleCoordinate(static_cast<double>(position.x) + client.x) -
                                  parent->GetScrollOffset().x,
                              ToDoubleCoordinate(static_cast<double>(position.y) + client.y) -
                                  parent->GetScrollOffset().y};
        const RectT<double>& area = overlay->GetRect();
        CAutoClip clip(renderer, {origin.x, origin.y, area.width, area.height}, area, nullptr,
                       false);
        // Set once the clip is in place and before the overlay draws. The overlay's opacity
        // replaces the state's alpha instead of being multiplied with it.
        if (const RCPtr<LRenderContextInfo>& context = renderer->GetCurrentContext()) {
            context->GetCurrentState().alpha = overlay->GetOpacity();
            context->GetCurrentState().stencilActive = false;
        }
        DrawControls(overlay, list, true);
    }
}

RCPtr<LControl> LRootWindow::ControlAtPoint(const PointT<LONG>& point, PointT<LONG>& localPoint,
                                            bool setHover) {
    localPoint = {0, 0};
    if (!rootControl)
        return nullptr;
    RCPtr<LControl> root = rootControl;
    PointT<LONG> corner = PointT<double>{root->GetRect().x, root->GetRect().y}.ToLong();
    auto minus = [](LONG a, LONG b) {
        // Subtracting in 64 bits and clamping keeps extreme points at the edge: INT_MAX minus -1
        // stays INT_MAX instead of wrapping to a negative coordinate.
        return static_cast<LONG>(
            std::clamp<LONGLONG>(static_cast<LONGLONG>(a) - b, INT_MIN, INT_MAX));
    };
    PointT<LONG> inRoot{minus(point.x, corner.x), minus(point.y, corner.y)};
    RCPtr<LControl> found;
    LONG bestZ = INT_MIN;
    root->HitTest(found, inRoot, true, localPoint, bestZ);
    // A miss is passed on too, as null, which clears the hover control.
    if (setHover)
        SetHoverControl(found);
    return found;
}

HRESULT LRootWindow::SetHoverControl(const RCPtr<LControl>& control) {
    RCPtr<LControl> target = control;
    // While a control has the capture, any other control counts as no hover target, so it gets no
    // enter call and no tool tip.
    if (captureControl && target != captureControl)
        target = nullptr;
    if (target == hoverControl)
        return S_OK;
    RCPtr<LControl> owner;
    if (target && target != captureControl) {
        owner = target->GetToolTipOwner();
        if (owner->GetToolTipText().IsEmpty())
            owner = nullptr;
    }
    // The tip belongs to its owner, not to the hovered control, so moving between two controls
    // with the same owner leaves the tip showing.
    if (owner != toolTipControl) {
        if (RCPtr<LControl> shown = toolTipControl)
            shown->ShowToolTip(false);
        toolTipControl = owner;
        if (owner)
            owner->ShowToolTip(true);
    }
    // The member changes before either handler runs, so a nested call from OnMouseLeave or
    // OnMouseEnter already compares against the new hover control.
    RCPtr<LControl> old = hoverControl;
    hoverControl = target;
    // A control with neither parent nor host has left the tree and gets no leave call.
    if (old && (old->GetParent() || old->GetHost()))
        old->OnMouseLeave();
    if (target)
        target->OnMouseEnter();
    return S_OK;
}

} // namespace VX
