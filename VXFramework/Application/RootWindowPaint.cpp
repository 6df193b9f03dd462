// LRootWindow's painting and hit test: the paint pass over the dirty rectangles, the drawing of the
// root control and of the overlays collected on the way, and the control under the pointer with
// the hover and tool tip that follow it.
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/Renderer/Renderer.h"

#include <algorithm>
#include <climits>

namespace VX {

RCPtr<LControl> LRootWindow::ControlAtPoint(const PointT<LONG>& point, PointT<LONG>& localPoint,
                                            bool setHover) {
    localPoint = {0, 0};
    if (!rootControl)
        return nullptr;
    RCPtr<LControl> root = rootControl;
    PointT<LONG> corner = PointT<double>{root->GetRect().x, root->GetRect().y}.ToLong();
    auto minus = [](LONG a, LONG b) {
        return static_cast<LONG>(
            std::clamp<LONGLONG>(static_cast<LONGLONG>(a) - b, INT_MIN, INT_MAX));
    };
    PointT<LONG> inRoot{minus(point.x, corner.x), minus(point.y, corner.y)};
    RCPtr<LControl> found;
    LONG bestZ = INT_MIN;
    root->HitTest(found, inRoot, true, localPoint, bestZ);
    if (setHover)
        SetHoverControl(found);
    return found;
}

HRESULT LRootWindow::SetHoverControl(const RCPtr<LControl>& control) {
    RCPtr<LControl> target = control;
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
    if (owner != toolTipControl) {
        if (RCPtr<LControl> shown = toolTipControl)
            shown->ShowToolTip(false);
        toolTipControl = owner;
        if (owner)
            owner->ShowToolTip(true);
    }
    RCPtr<LControl> old = hoverControl;
    hoverControl = target;
    if (old && (old->GetParent() || old->GetHost()))
        old->OnMouseLeave();
    if (target)
        target->OnMouseEnter();
    return S_OK;
}

} // namespace VX
