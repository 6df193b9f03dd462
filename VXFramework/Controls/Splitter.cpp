/*
 * Shares space between siblings by rewriting layout records rather than moving the neighbours
 * directly. Starting a drag saves the bar's position record and the anchor's size, works out the
 * allowed range and places the bar in client coordinates. Drag steps then set the anchor's size
 * from the saved one, and ending the drag makes the bar name the anchor again. ComputeLimits
 * serves both the drag and the correction after a layout. The held anchor links the steps of a
 * drag and is dropped when the left-drag condition ends.
 */
#include "VXFramework/Controls/Splitter.h"

#include "VXFramework/ControlBase/ControlLayout.h"
#include "VXFramework/Utilities/Geometry/Conversions.h"
#include "VXFramework/include/CursorNames.h"

#include <algorithm>

namespace VX {

namespace {

constexpr ULONG kLeftDrag = 0x80;

// Axis 0 is X and axis 1 is Y, the reverse of the orientation numbers, where 1 is the bar that
// moves along X.
double Along(const PointT<double>& point, LONG axis) {
    return axis == 0 ? point.x : point.y;
}

double PositionOf(const RectT<double>& rect, LONG axis) {
    return axis == 0 ? rect.x : rect.y;
}

// The size a control's records give it along the axis in its parent as laid out now, before
// its own minimum and maximum: the layout holds a control at its limits, so its rectangle never
// shows how far past them the records would take it.
double RecordSize(const LControl& control, const LControl& parent, LONG axis) {
    RectT<double> placed = control.GetRect();
    ComputeLayoutRect(control.GetLayout().Get(), &parent, {}, {}, {}, placed);
    return axis == 0 ? placed.width : placed.height;
}

// The minimum and maximum size of a control along the axis; a limit relative to another
// control counts as none (0).
void SizeLimits(const LControl& control, LONG axis, double& minimum, double& maximum) {
    LSizeLimitSpec low;
    LSizeLimitSpec high;
    minimum = maximum = 0;
    // Without a layout or after a failed read both limits stay 0. ComputeLimits takes a maximum of
    // 0 as no maximum, while a minimum of 0 lets the control shrink to nothing.
    if (!control.GetLayout() || FAILED(control.GetLayout()->GetAxisLimits(axis, low, high)))
        return;
    minimum = low.named ? 0 : low.abs;
    maximum = high.named ? 0 : high.abs;
}

} // namespace

LSplitterBase::LSplitterBase(const RCPtr<LControl>& parent, const Text& name, LONG orientation)
    : LControl(parent, name), orientation(orientation) {}

LSplitterBase::~LSplitterBase() = default;

HRESULT LSplitterBase::Initialize() {
    HRESULT result = LControl::Initialize();
    SetCursorId(GetCursorByName(orientation == 1 ? CursorNames::SizeWe() : CursorNames::SizeNs()));
    return result;
}

// A bar whose record names itself gets null, so it never resizes itself as its own anchor.
RCPtr<LControl> LSplitterBase::NamedAnchor() const {
    LPositionSpec position;
    LSizeSpec size;
    if (!layout || !parent || FAILED(layout->GetAxis(Axis(), position, size)) ||
        position.kind != LPositionSpec::kNamed)
        return nullptr;
    const RCPtr<LControl>& sibling = parent->FindChild(position.control);
    return sibling.Get() == this ? nullptr : sibling;
}

void LSplitterBase::ComputeLimits(double position, const RCPtr<LControl>& barAnchor, double& low,
                                  double& high) const {
    const LONG axis = Axis();
    low = 0;
    high = kMaxDoubleCoordinate;
    double minimum = 0;
    double maximum = 0;
    if (!parent || !layout)
        return;
    // The anchor's size along the axis, not its record's absolute part: that is the size only
    // when the record has no relative part.
    if (barAnchor) {
        // Size above the minimum is room to move back, size short of the maximum is room to move
        // forward. With the bar at 200 and an anchor of size 200, minimum 50 and maximum 300, the
        // range becomes 50 to 300.
        double size = RecordSize(*barAnchor, *parent, axis);
        SizeLimits(*barAnchor, axis, minimum, maximum);
        low = std::max(low, position - (size - minimum));
        if (maximum > 0)
            high = std::min(high, position + (maximum - size));
    }
    const ChildControlList& siblings = parent->GetChildren();
    for (ULONG i = 0; i < siblings.GetCount(); ++i) {
        const RCPtr<LControl>& sibling = siblings.GetAt(i);
        const RCPtr<LLayoutDescriptor>& placement = sibling->GetLayout();
        // Only siblings with a higher layout order than the bar's count; an equal order is skipped
        // too.
        if (sibling.Get() == this || !placement || placement->layoutOrder <= layout->layoutOrder)
            continue;
        LPositionSpec siblingPosition;
        LSizeSpec siblingSize;
        placement->GetAxis(axis, siblingPosition, siblingSize);
        bool sizeNamesBar = siblingSize.kind == LSizeSpec::kNamed && siblingSize.control == name;
        // A sibling that takes just its position from the bar sets no limit when it sizes itself.
        bool positionNamesBar = siblingPosition.kind == LPositionSpec::kNamed &&
                                siblingPosition.control == name &&
                                siblingSize.kind != LSizeSpec::kSelf;
        if (!sizeNamesBar && !positionNamesBar)
            continue;
        double size = RecordSize(*sibling, *parent, axis);
        SizeLimits(*sibling, axis, minimum, maximum);
        float relative = sizeNamesBar ? siblingSize.rel : siblingPosition.rel;
        // A nonzero relative part reverses the directions used for the anchor. With the bar at 200
        // and a sibling of size 400 and minimum 100, 300 units can be given up, so high is at most
        // 500.
        if (relative != 0) {
            // The sibling shrinks as the bar moves forward.
            high = std::min(high, position + (size - minimum));
            if (maximum > 0)
                low = std::max(low, position - (maximum - size));
        } else {
            low = std::max(low, position - (size - minimum));
            if (maximum > 0)
                high = std::min(high, position + (maximum - size));
        }
    }
}

HRESULT LSplitterBase::BeginDragMove() {
    RCPtr<LControl> self(this);
    const LONG axis = Axis();
    double position = PositionOf(rect, axis);
    anchor = NamedAnchor();
    if (anchor && anchor->GetLayout()) {
        LPositionSpec barPosition;
        LSizeSpec barSize;
        layout->GetAxis(axis, barPosition, barSize);
        // Saved before the record is overwritten below, because EndDragMove rebuilds the named
        // position from these two values.
        savedPositionAbs = barPosition.abs;
        savedPositionRel = barPosition.rel;
        LPositionSpec anchorPosition;
        LSizeSpec anchorSize;
        anchor->GetLayout()->GetAxis(axis, anchorPosition, anchorSize);
        anchorSizeAbs = anchorSize.abs;
        ComputeLimits(position, anchor, dragMin, dragMax);
        // The bar stands on its own while the base drag moves it.
        barPosition.kind = LPositionSpec::kClient;
        barPosition.rel = 0;
        barPosition.abs = position;
        SetAxisPlacement(axis, barPosition, barSize);
    } else {
        // A named sibling without a layout is dropped, so the drag moves only the bar and the
        // later siblings alone limit it.
        anchor = nullptr;
        ComputeLimits(position, anchor, dragMin, dragMax);
    }
    // The limits so far are for the bar's edge, but the drag is held to them by the press point.
    // With the bar at 200 pressed at 203, a range of 50 to 300 becomes 53 to 303.
    double shift = Along(pressPoint, axis) - position;
    dragMin += shift;
    dragMax += shift;
    return LControl::BeginDragMove();
}

void LSplitterBase::ConstrainDrag(RectT<double>& area) {
    double& start = Axis() == 0 ? area.x : area.y;
    double& extent = Axis() == 0 ? area.width : area.height;
    // Both ends are clamped into the given area, and high never falls below low, so the extent
    // cannot turn negative. An area from 0 to 800 with limits 53 and 303 gives start 53 and extent
    // 250.
    double low = std::clamp(dragMin, start, start + extent);
    double high = std::clamp(dragMax, low, start + extent);
    start = low;
    extent = high - low;
}

void LSplitterBase::OnDragMoved(const RCPtr<LPointWithModifiersParam>&) {
    RCPtr<LControl> held = anchor;
    if (!held || !held->GetLayout())
        return;
    LPositionSpec position;
    LSizeSpec size;
    held->GetLayout()->GetAxis(Axis(), position, size);
    // Counted from the size at the start of the drag, so steps do not add up: 200 with a delta of
    // 35 gives 235, however many moves led there.
    size.abs = anchorSizeAbs + Along(lastDragDelta, Axis());
    held->SetAxisPlacement(Axis(), position, size);
}

HRESULT LSplitterBase::EndDragMove() {
    RCPtr<LControl> self(this);
    // The anchor must still be held here, or the bar would keep its client placement. Reading the
    // current record first keeps the bar's size.
    if (anchor && layout) {
        LPositionSpec position;
        LSizeSpec size;
        layout->GetAxis(Axis(), position, size);
        position.kind = LPositionSpec::kNamed;
        position.control = anchor->GetName();
        position.abs = savedPositionAbs;
        position.rel = savedPositionRel;
        SetAxisPlacement(Axis(), position, size);
    }
    return LControl::EndDragMove();
}

HRESULT LSplitterBase::OnLayoutTarget(LONG width, LONG height) {
    HRESULT result = LControl::OnLayoutTarget(width, height);
    // During an anchored drag the bar's record is a client position, so this finds no anchor and
    // the correction stays out of the way.
    RCPtr<LControl> barAnchor = NamedAnchor();
    if (!barAnchor || !barAnchor->GetLayout() || !parent)
        return result;
    RCPtr<LControl> self(this);
    const LONG axis = Axis();
    double position = PositionOf(rect, axis);
    double low = 0;
    double high = 0;
    ComputeLimits(position, barAnchor, low, high);
    // std::clamp needs ordered bounds, and contradicting limits of several siblings can cross.
    if (low > high)
        std::swap(low, high);
    double target = std::clamp(position, low, high);
    if (target == position)
        return result;
    LPositionSpec anchorPosition;
    LSizeSpec anchorSize;
    barAnchor->GetLayout()->GetAxis(axis, anchorPosition, anchorSize);
    // If the anchor's record gives 40 but its minimum of 50 holds the bar at 50, low is 50 - (40 -
    // 50) = 60, and the record grows by 10 to 50. The next pass then finds nothing to correct.
    anchorSize.abs += target - position;
    barAnchor->SetAxisPlacement(axis, anchorPosition, anchorSize);
    return result;
}

void LSplitterBase::OnConditionsChanged(const RCPtr<LConditionsParam>& param) {
    // The exclusive or reacts only when the drag bit changes, so other condition changes leave the
    // drag mode and the anchor alone.
    if (param && ((param->previous ^ param->conditions) & kLeftDrag)) {
        if (param->conditions & kLeftDrag)
            SetDragMode(3, orientation == 1 ? 1 : 2);
        else
            anchor = nullptr;
    }
    UpdateLook();
}

void LSplitterBase::UpdateLook() {
    LONG look = 0;
    if (!IsEnabled(true)) {
        SelectLook(6);
        return;
    }
    // A captured bar with the pointer off it drops to the hover look while dragged. The disabled
    // look has already returned, so the focus offset is never added to it.
    if (captured && leftDrag)
        look = mouseOver ? 2 : 1;
    else
        look = mouseOver && !captured ? 1 : 0;
    SelectLook(hasFocus ? look + 3 : look);
}

} // namespace VX
