// Dragging and kinetic scrolling of LControl. A left drag does what dragMode says: 1 drag and
// drop over other controls, 2 move inside the parent (3 with automatic scrolling near the
// parent's edges), 4 resize by the edges in dragFlags (5 with automatic scrolling), 6 scroll the
// control's own content with the pointer, coasting on after a quick release (a fling). Kinetic
// scrolling moves a control's scroll offset on each idle pass: a fling slows down after a second
// and stops; the automatic scrolling of a drag runs until the pointer leaves the edge band.
// Millisecond differences are unsigned 32-bit, so they hold across the clock's wrap.
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/Utilities/Geometry/Conversions.h"
#include "VXFramework/include/CursorNames.h"

#include <algorithm>
#include <cmath>

namespace VX {

namespace {

// Width of the strip along an edge in which a drag starts automatic scrolling.
constexpr double kEdgeBand = 30;
// Scroll speed in pixels per second for each pixel the pointer is inside the band.
constexpr double kAutoScrollPixelsPerStep = 15;
constexpr ULONG kFlingWindowMilliseconds = 100;
constexpr ULONG kFlingCoastMilliseconds = 1000;
// In pixels per second; a slower release leaves the content where it is.
constexpr double kFlingMinimumSpeed = 1000;

double& Axis(PointT<double>& point, LONG axis) {
    return axis == 0 ? point.x : point.y;
}

double Axis(const PointT<double>& point, LONG axis) {
    return axis == 0 ? point.x : point.y;
}

} // namespace

// One drag step: the pointer, the delta since the press and the automatic scrolling it asks
// for.
struct LControl::DragStep {
    PointT<double> pointer;     // in the control's coordinates
    PointT<double> windowPoint; // in root-window coordinates
    PointT<double> delta;       // the pointer's move since the press, in the parent's
    RCPtr<LControl> scrollHost;
    // Per axis: scroll toward the far edge (right, bottom) or the near edge (left, top).
    bool far[2] = {false, false};
    bool near[2] = {false, false};
    // How far the pointer is inside the edge band, in pixels; AutoScroll turns it into a velocity.
    double speed[2] = {0, 0};
};

// Records the placement that later steps add their delta to, so that each step works from the
// start of the drag and rounding does not build up. In mode 1 it also pins the control for free
// movement, which EndDragMove takes back.
HRESULT LControl::BeginDragMove() {
    RCPtr<LControl> self(this);
    if (leftDrag) {
        dragStartSize = {rect.width, rect.height};
        dragScrollOffset = parent ? parent->scrollOffset : PointT<double>{0, 0};
    }
    if (!layout)
        return S_OK;
    if (dragMode == 1) {
        dropTarget = nullptr;
        dragWasUnclipped = !layout->clipToParent;
        SetClipToParent(false);
        PointT<double> parentScroll = parent ? parent->scrollOffset : PointT<double>{0, 0};
        for (LONG axis = 0; axis < 2; ++axis) {
            LPositionSpec position;
            LSizeSpec size;
            // The docked state of each axis is remembered so that EndDragMove undoes only what is
            // changed here.
            layout->GetAxis(axis, position, size);
            (axis == 0 ? dragDockedX : dragDockedY) = position.docked;
            if (position.docked)
                continue;
            // A docked position leaves out the parent's scroll offset: with rect.x at 250 and the
            // parent scrolled by 100, the pinned position is 150.
            position.docked = true;
            position.abs = axis == 0 ? rect.x - parentScroll.x : rect.y - parentScroll.y;
            SetAxisPlacement(axis, position, size);
        }
    }
    // Read after the docking above, so that in mode 1 the start values are the pinned ones.
    dragStartPlacement[0] = layout->xPosition.abs;
    dragStartPlacement[1] = layout->yPosition.abs;
    dragStartPlacement[2] = layout->xSize.abs;
    dragStartPlacement[3] = layout->ySize.abs;
    return S_OK;
}

// Makes the present state the new start of the drag. The press point moves on by the last delta,
// so with a press at 110 and a delta of 15 it becomes 125 and the next delta counts from there,
// matching the placement stored below.
void LControl::UpdateDragBase() {
    pressPoint.x += lastDragDelta.x;
    pressPoint.y += lastDragDelta.y;
    if (leftDrag) {
        dragStartSize = {rect.width, rect.height};
        dragScrollOffset = parent ? parent->scrollOffset : PointT<double>{0, 0};
    }
    if (!layout)
        return;
    dragStartPlacement[0] = layout->xPosition.abs;
    dragStartPlacement[1] = layout->yPosition.abs;
    dragStartPlacement[2] = layout->xSize.abs;
    dragStartPlacement[3] = layout->ySize.abs;
}

// Runs one step in a fixed order: the delta is limited, applied to the placement or scroll offset,
// in mode 1 used to find the drop target, and last turned into automatic scrolling. Mode 1 skips
// the limit, as the control may leave its parent. KineticStep calls this as well, when scrolling
// moves the content under a still pointer.
HRESULT LControl::DragMove(const RCPtr<LPointWithModifiersParam>& param) {
    if (!param)
        return E_INVALIDARG;
    RCPtr<LControl> self(this);
    DragStep step;
    step.pointer = {ToDoubleCoordinate(param->x), ToDoubleCoordinate(param->y)};
    PointT<double> corner = GetRectInRoot();
    step.windowPoint = {step.pointer.x + corner.x, step.pointer.y + corner.y};
    // Adding rect gives the pointer in the parent's coordinates, so the result holds when the
    // control itself moves. Pressed 10 inside a control at 100, the press point is 110; a pointer
    // at 25 gives 100 + 25 - 110 = 15. Once the control is at 115 the same pointer reads 10, and
    // the delta is still 15.
    step.delta = {rect.x + step.pointer.x - pressPoint.x, rect.y + step.pointer.y - pressPoint.y};
    step.scrollHost = parent;
    if (dragMode != 1 && parent)
        LimitDragDelta(step);
    ApplyDragDelta(step);
    if (dragMode == 1)
        TrackDropTarget(step);
    AutoScroll(step);
    OnDragMoved(param);
    return S_OK;
}

void LControl::LimitDragDelta(DragStep& step) {
    // The parent's client area, moved by its scroll offset into content coordinates; ConstrainDrag
    // may then change the allowed part.
    RectT<double> visible = parent->GetClientRect();
    visible.x += parent->scrollOffset.x;
    visible.y += parent->scrollOffset.y;
    RectT<double> allowed = visible;
    ConstrainDrag(allowed);
    const double start[2] = {visible.x, visible.y};
    const double extent[2] = {visible.width, visible.height};
    const double allowedStart[2] = {allowed.x, allowed.y};
    const double allowedExtent[2] = {allowed.width, allowed.height};
    double low[2];
    double high[2];
    for (LONG axis = 0; axis < 2; ++axis) {
        // The bounds are deltas that keep the pointer in the allowed area: with an area from 0 to
        // 400 and a press at 110 they are -110 and 290.
        low[axis] = allowedStart[axis] - Axis(pressPoint, axis);
        high[axis] = allowedStart[axis] + allowedExtent[axis] - Axis(pressPoint, axis);
    }
    if (dragMode == 4 || dragMode == 5) {
        // The control keeps at least one pixel of its size.
        const LONG farEdge[2] = {4, 0x20};
        const LONG nearEdge[2] = {8, 0x10};
        for (LONG axis = 0; axis < 2; ++axis) {
            double size = Axis(dragStartSize, axis);
            // Moving the far edge inward shrinks the control, so the lower bound is raised: a size
            // of 50 allows a delta down to -49. For the near edge, shrinking is a positive delta,
            // up to 49.
            if (dragFlags & farEdge[axis]) {
                if (low[axis] <= -size)
                    low[axis] = 1 - size;
            } else if (dragFlags & nearEdge[axis]) {
                if (high[axis] >= size)
                    high[axis] = size - 1;
            }
        }
    }
    if (dragMode == 3 || dragMode == 5) {
        PointT<double> inParent = step.pointer;
        parent->MapPointFromControl(RCPtr<LControl>(this), inParent);
        inParent.x += parent->scrollOffset.x;
        inParent.y += parent->scrollOffset.y;
        // An axis may scroll only if the drag moves or resizes along it: bits 1, 4 and 8 stand for
        // x, bits 2, 0x10 and 0x20 for y.
        const LONG axisFlags[2] = {1 | 4 | 8, 2 | 0x10 | 0x20};
        for (LONG axis = 0; axis < 2; ++axis) {
            double visibleLow = start[axis] - Axis(pressPoint, axis);
            double visibleHigh = start[axis] + extent[axis] - Axis(pressPoint, axis);
            double delta = Axis(step.delta, axis);
            bool scrolls = (dragFlags & axisFlags[axis]) != 0;
            // The half of the visible area that holds the pointer decides which edge is tested, so
            // one step never asks for both directions on an axis.
            if (Axis(inParent, axis) > start[axis] + extent[axis] * 0.5) {
                // The band narrows by as much as the allowed area reaches past the visible end:
                // visible to 400 and allowed to 412 leaves 18, and 30 or more past it leaves 0.
                // With a visibleHigh of 290 and a full band, a delta of 270 gives speed 10.
                double band =
                    std::clamp(std::trunc(start[axis] + extent[axis]) -
                                   std::trunc(allowedStart[axis] + allowedExtent[axis]) + kEdgeBand,
                               0.0, kEdgeBand);
                if (delta >= visibleHigh - band) {
                    step.far[axis] = scrolls;
                    step.speed[axis] = delta - (visibleHigh - band);
                }
            } else {
                double band =
                    std::clamp(kEdgeBand - std::trunc(std::trunc(start[axis]) - allowedStart[axis]),
                               0.0, kEdgeBand);
                if (delta <= visibleLow + band) {
                    step.near[axis] = scrolls;
                    step.speed[axis] = visibleLow + band - delta;
                }
            }
        }
    }
    // Content scrolling is not bound to the parent's area. Leaving here also keeps lastDragDelta
    // at the previous step's value, which ApplyDragDelta needs to work out the movement.
    if (dragMode == 6)
        return;
    for (LONG axis = 0; axis < 2; ++axis) {
        double& delta = Axis(step.delta, axis);
        double limited = std::max(low[axis], std::min(delta, high[axis]));
        // A delta cut by the limit means the control can go no further that way, so the axis does
        // not scroll.
        if (limited != delta)
            step.far[axis] = step.near[axis] = false;
        delta = limited;
    }
    lastDragDelta = step.delta;
}

void LControl::ApplyDragDelta(DragStep& step) {
    if (!layout)
        return;
    // How far the parent has scrolled since the drag began.
    PointT<double> scrolled{0, 0};
    if (parent)
        scrolled = {parent->scrollOffset.x - dragScrollOffset.x,
                    parent->scrollOffset.y - dragScrollOffset.y};
    if (dragMode == 6) {
        // The content follows the pointer: a move to the right lowers the scroll offset.
        double seconds = static_cast<ULONG>(lastMoveTime - previousMoveTime) / 1000.0;
        // With no time between two moves there is no speed to compute. lastDragDelta is left
        // alone, so this movement is counted in the next step.
        if (seconds <= 0)
            return;
        RectT<double> limits{0, 0, 0, 0};
        GetScrollLimits(limits, RCPtr<LControl>(this));
        const double lowest[2] = {limits.x, limits.y};
        const double highest[2] = {limits.x + limits.width, limits.y + limits.height};
        for (LONG axis = 0; axis < 2; ++axis) {
            double moved = Axis(lastDragDelta, axis) - Axis(step.delta, axis);
            double& sample = kinetic[axis].velocitySample;
            // Half the new speed is mixed with half the old one to smooth out jitter: a sample of
            // 400 and a move of 20 in 0.02 seconds (1000) give 700. After a gap of 0.2 seconds or
            // more the old sample no longer counts.
            sample = sample != 0 && seconds < 0.2 ? 0.5 * moved / seconds + 0.5 * sample
                                                  : moved / seconds;
            bool enabled = dragFlags == 3 || dragFlags == (axis == 0 ? 1 : 2);
            if (enabled && moved != 0) {
                PointT<double> offset = scrollOffset;
                Axis(offset, axis) =
                    std::max(lowest[axis], std::min(Axis(offset, axis) + moved, highest[axis]));
                SetScrollOffset(offset);
            }
        }
        lastDragDelta = step.delta;
        return;
    }
    for (LONG axis = 0; axis < 2; ++axis) {
        LPositionSpec position;
        LSizeSpec size;
        layout->GetAxis(axis, position, size);
        double delta = Axis(step.delta, axis);
        // The delta includes the parent's scrolling, which a docked position must not: a delta of
        // 100 with 40 scrolled since the start moves it by 60.
        double correction = position.docked ? Axis(scrolled, axis) : 0;
        double startPosition = dragStartPlacement[axis];
        double startSize = dragStartPlacement[axis + 2];
        if (dragMode >= 4) {
            const LONG farEdge = axis == 0 ? 4 : 0x20;
            const LONG nearEdge = axis == 0 ? 8 : 0x10;
            if (dragFlags & farEdge) {
                size.abs = startSize + delta;
            } else if (dragFlags & nearEdge) {
                // Position and size change by opposite amounts, so the far edge stays put: from
                // position 100 and size 50, a delta of 10 gives 110 and 40.
                position.abs = startPosition + delta - correction;
                size.abs = startSize - delta;
            } else {
                continue;
            }
        } else {
            if (!(dragFlags & (axis == 0 ? 1 : 2)))
                continue;
            position.abs = startPosition + delta - correction;
        }
        SetAxisPlacement(axis, position, size);
    }
}

void LControl::TrackDropTarget(DragStep& step) {
    RCPtr<LControl> self(this);
    RCPtr<LRootWindow> rootHost = GetRootHostRef();
    PointT<LONG> windowPoint = step.windowPoint.ToLong();
    RCPtr<LControl> hit;
    PointT<LONG> local{0, 0};
    if (rootHost) {
        bool suppressed = hitTestSuppressed;
        // The dragged control lies under the pointer itself, so it is left out of the hit test to
        // reach what is below, and its former flag is put back afterwards.
        hitTestSuppressed = true;
        hit = rootHost->ControlAtPoint(windowPoint, local, false);
        hitTestSuppressed = suppressed;
    }
    RCPtr<LControl> target;
    PointT<double> targetPoint{static_cast<double>(local.x), static_cast<double>(local.y)};
    if (hit) {
        hit->FindDropTarget(target, self, step.windowPoint);
        if (target && target != hit)
            target->MapPointFromControl(hit, targetPoint);
    }
    if (target != dropTarget) {
        // The old target is stopped and told of the leave before the new one is entered, so that
        // two targets are not entered at once.
        if (RCPtr<LControl> old = dropTarget) {
            old->StopKineticScroll(0);
            old->StopKineticScroll(1);
            old->OnDragLeave(self);
        }
        dropTarget = target;
        if (target) {
            if (rootHost)
                rootHost->SetCursor(GetCursorByName(CursorNames::DropMove()));
            target->OnDragEnter(self);
        }
    }
    if (!dropTarget) {
        if (rootHost)
            rootHost->SetCursor(GetCursorByName(CursorNames::NoDrop()));
        return;
    }
    target = dropTarget;
    target->OnDragOver(self, windowPoint);
    // From here the drop target scrolls instead of the dragged control's parent.
    step.scrollHost = target;
    LONG allowed = target->GetDropAutoScroll(self);
    if (!allowed)
        return;
    RectT<double> look = target->GetLookRect(-1);
    const PointT<double>& scroll = target->scrollOffset;
    const double lookStart[2] = {look.x, look.y};
    const double lookExtent[2] = {look.width, look.height};
    const LONG farEdge[2] = {4, 0x20};
    const LONG nearEdge[2] = {8, 0x10};
    for (LONG axis = 0; axis < 2; ++axis) {
        // Both sides of the comparison include the scroll offset. With a look from 0 to 200, a
        // scroll of 100 and the pointer at 185, content is 285, farLine is 270 and the speed is
        // 15.
        double content = Axis(targetPoint, axis) + Axis(scroll, axis) - lookStart[axis];
        double farLine = Axis(scroll, axis) + lookExtent[axis] - kEdgeBand;
        double nearLine = Axis(scroll, axis) + kEdgeBand;
        if (content >= farLine) {
            step.far[axis] = (allowed & farEdge[axis]) != 0;
            step.speed[axis] = content - farLine;
        } else if (content <= nearLine) {
            step.near[axis] = (allowed & nearEdge[axis]) != 0;
            step.speed[axis] = nearLine - content;
        }
    }
}

// Starts or updates the host's scrolling on axes where the pointer is in a band, and stops it on
// the others.
void LControl::AutoScroll(DragStep& step) {
    RCPtr<LControl> host = step.scrollHost;
    if (!host)
        return;
    bool any = step.far[0] || step.near[0] || step.far[1] || step.near[1];
    if (!any) {
        host->StopKineticScroll(0);
        host->StopKineticScroll(1);
        return;
    }
    RectT<double> limits{0, 0, 0, 0};
    host->GetScrollLimits(limits, RCPtr<LControl>(this));
    const double lowest[2] = {limits.x, limits.y};
    const double highest[2] = {limits.x + limits.width, limits.y + limits.height};
    for (LONG axis = 0; axis < 2; ++axis) {
        if (!step.far[axis] && !step.near[axis]) {
            host->StopKineticScroll(axis);
            continue;
        }
        // The added 1 keeps the scroll moving right at the border of the band: speed 0 gives 15
        // pixels per second, speed 9 gives 150.
        double velocity = (step.speed[axis] + 1) * kAutoScrollPixelsPerStep;
        // This control is passed as the target, so that each scroll step of the host runs DragMove
        // here again and the drag keeps up without pointer input.
        host->StartKineticScroll(axis, step.near[axis] ? -velocity : velocity, highest[axis],
                                 lowest[axis], RCPtr<LControl>(this));
    }
}

void LControl::OnDragMoved(const RCPtr<LPointWithModifiersParam>&) {}

HRESULT LControl::EndDragMove() {
    RCPtr<LControl> self(this);
    // The other modes have already put their result into the layout, so just the parent's
    // automatic scrolling needs to end.
    if (dragMode != 1) {
        if (RCPtr<LControl> host = parent) {
            host->StopKineticScroll(0);
            host->StopKineticScroll(1);
        }
        return S_OK;
    }
    if (const RCPtr<LRootWindow>& rootHost = GetRootHostRef())
        rootHost->SetCursor(GetCursorByName(CursorNames::Arrow()));
    if (!dragWasUnclipped)
        SetClipToParent(true);
    PointT<double> parentScroll = parent ? parent->scrollOffset : PointT<double>{0, 0};
    for (LONG axis = 0; axis < 2 && layout; ++axis) {
        if (axis == 0 ? dragDockedX : dragDockedY)
            continue;
        LPositionSpec position;
        LSizeSpec size;
        layout->GetAxis(axis, position, size);
        position.docked = false;
        // Turns the pinned position back into content coordinates with the parent's present
        // offset: 150 with a scroll of 100 gives 250. This comes before OnDrop, so the target sees
        // the restored placement.
        position.abs += Axis(parentScroll, axis);
        SetAxisPlacement(axis, position, size);
    }
    if (RCPtr<LControl> target = dropTarget) {
        target->StopKineticScroll(0);
        target->StopKineticScroll(1);
        target->OnDrop(self);
        target->OnDragLeave(self);
        dropTarget = nullptr;
    }
    return S_OK;
}

void LControl::ConstrainDrag(RectT<double>&) {}

void LControl::OnDragEnter(const RCPtr<LControl>&) {}

void LControl::OnDragOver(const RCPtr<LControl>&, const PointT<LONG>&) {}

void LControl::OnDragLeave(const RCPtr<LControl>&) {}

HRESULT LControl::OnDrop(const RCPtr<LControl>&) {
    return E_FAIL;
}

bool LControl::AcceptsDrop(const RCPtr<LControl>&) {
    return false;
}

LONG LControl::GetDropAutoScroll(const RCPtr<LControl>&) {
    return 0;
}

// By default the offset may run from 0 to the largest coordinate. A control with a known content
// size narrows this by overriding it.
HRESULT LControl::GetScrollLimits(RectT<double>& limits, const RCPtr<LControl>&) {
    limits = {0, 0, kMaxDoubleCoordinate, kMaxDoubleCoordinate};
    return S_OK;
}

// Looks for a control that accepts the drop, climbing from this one through the parents. A control
// not clipped to its parent can lie over unrelated controls, so when it refuses, the search goes
// on with what is under the point rather than with its parent. The result is null when nothing
// accepts.
RCPtr<LControl>& LControl::FindDropTarget(RCPtr<LControl>& result, const RCPtr<LControl>& dragged,
                                          const PointT<double>& point) {
    result = nullptr;
    RCPtr<LRootWindow> rootHost = GetRootHostRef();
    RCPtrArray<LControl> rejected;
    RCPtrArray<LControl> suppressed;
    RCPtr<LControl> candidate(this);
    while (candidate) {
        if (candidate->AcceptsDrop(dragged)) {
            result = candidate;
            return result;
        }
        if (!candidate->layout || candidate->layout->clipToParent) {
            candidate = candidate->parent;
            continue;
        }
        // Without a window host nothing lies under the control.
        if (!rootHost)
            return result;
        rejected.AppendItem(candidate);
        // The whole subtree of a rejected control stays out of the hit test: otherwise one of
        // its children is found, the walk climbs back to the rejected control and goes round.
        suppressed.RemoveAll();
        auto suppress = [&suppressed](auto& self, LControl* control) -> void {
            // Only controls whose flag was clear are recorded, so the restore after the hit test
            // does not clear a flag set elsewhere.
            if (!control->hitTestSuppressed) {
                control->hitTestSuppressed = true;
                suppressed.AppendItem(RCPtr<LControl>(control));
            }
            for (ULONG i = 0; i < control->children.GetCount(); ++i)
                self(self, control->children.GetAt(i).Get());
        };
        if (dragged && !dragged->hitTestSuppressed) {
            dragged->hitTestSuppressed = true;
            suppressed.AppendItem(dragged);
        }
        for (ULONG i = 0; i < rejected.GetCount(); ++i)
            suppress(suppress, rejected.GetAt(i).Get());
        PointT<LONG> local{0, 0};
        RCPtr<LControl> found = rootHost->ControlAtPoint(point.ToLong(), local, true);
        for (ULONG i = 0; i < suppressed.GetCount(); ++i)
            suppressed.GetAt(i)->hitTestSuppressed = false;
        // Finding a control at or below a rejected one would repeat the walk without end, so the
        // search stops.
        for (LControl* above = found.Get(); above; above = above->parent.Get())
            if (rejected.Find(RCPtr<LControl>(above)) >= 0)
                return result;
        candidate = found;
    }
    return result;
}

HRESULT LControl::StartKineticScroll(LONG axis, double velocity, double maximum, double minimum,
                                     const RCPtr<LControl>& target) {
    KineticAxis& state = kinetic[axis & 1];
    state.velocity = velocity;
    state.maximum = maximum;
    state.minimum = minimum;
    state.target = target;
    // An axis already moving just takes the new speed, limits and target. Its clock runs on, and
    // BeginIdle is called once for each start, to be paired with the EndIdle in StopKineticScroll.
    if (!state.moving) {
        state.moving = true;
        LFrameworkApp* app = GetFrameworkApp();
        state.lastTime = app ? app->GetTime() : 0;
        BeginIdle();
    }
    return S_OK;
}

HRESULT LControl::StopKineticScroll(LONG axis) {
    KineticAxis& state = kinetic[axis & 1];
    // The target is released even when the axis is not moving; in that case the result is 1 and
    // EndIdle is not called.
    state.target = nullptr;
    if (!state.moving)
        return 1;
    state.moving = false;
    state.decelerating = false;
    EndIdle();
    return S_OK;
}

void LControl::StartFling() {
    LFrameworkApp* app = GetFrameworkApp();
    if (!app)
        return;
    flingReleaseTime = app->GetMilliseconds();
    // A pointer that rested for 100 milliseconds or longer before the release does not start a
    // fling.
    if (static_cast<ULONG>(flingReleaseTime - lastMoveTime) >= kFlingWindowMilliseconds)
        return;
    RectT<double> limits{0, 0, 0, 0};
    GetScrollLimits(limits, RCPtr<LControl>(this));
    const double maximum[2] = {limits.width, limits.height};
    for (LONG axis = 0; axis < 2; ++axis) {
        bool enabled = dragFlags == 3 || dragFlags == (axis == 0 ? 1 : 2);
        double sample = kinetic[axis].velocitySample;
        if (!enabled || std::fabs(sample) < kFlingMinimumSpeed)
            continue;
        StartKineticScroll(axis, sample, maximum[axis], 0, nullptr);
        // Set after the start, because StartKineticScroll leaves this flag untouched; the
        // scrolling of a drag runs without it.
        kinetic[axis].decelerating = true;
    }
}

void LControl::KineticStep(LONG axis) {
    LFrameworkApp* app = GetFrameworkApp();
    if (!app)
        return;
    RCPtr<LControl> self(this);
    KineticAxis& state = kinetic[axis];
    double now = app->GetTime();
    double seconds = now - state.lastTime;
    double step = RoundToWhole(state.velocity * seconds);
    state.lastTime = now;
    if (step != 0) {
        PointT<double> offset = scrollOffset;
        double moved = Axis(offset, axis) + step;
        Axis(offset, axis) = moved < state.minimum   ? state.minimum
                             : moved > state.maximum ? state.maximum
                                                     : moved;
        SetScrollOffset(offset);
        // The local reference keeps the target alive, since the DragMove below can stop this
        // scroll and clear state.target. The pointer is mapped anew because the scroll may have
        // moved the target beneath it.
        if (RCPtr<LControl> target = state.target) {
            if (RCPtr<LRootWindow> rootHost = target->GetRootHostRef()) {
                PointT<LONG> pointer = rootHost->GetCursorPos();
                PointT<double> corner = target->GetRectInRoot();
                PointT<LONG> local =
                    PointT<double>{pointer.x - corner.x, pointer.y - corner.y}.ToLong();
                target->DragMove(
                    LPointWithModifiersParam::Create(local, rootHost->GetModifierKeys()));
            }
        }
    }
    if (state.decelerating &&
        static_cast<ULONG>(app->GetMilliseconds() - flingReleaseTime) > kFlingCoastMilliseconds) {
        // After the coasting time the speed drops in proportion to the elapsed time: a
        // deceleration of 2000 over 0.05 seconds takes off 100, so 1050 becomes 950. A speed no
        // larger than the slowdown ends the scroll, so it cannot turn round.
        double slowdown = RoundToWhole(kineticDeceleration * seconds);
        if (state.velocity > 0 && state.velocity > slowdown)
            state.velocity -= slowdown;
        else if (state.velocity < 0 && state.velocity < -slowdown)
            state.velocity += slowdown;
        else
            StopKineticScroll(axis);
    }
}

} // namespace VX
