// Splitters: a thin bar the user drags to share space between neighbouring controls of one
// parent. LSplitterV is a vertical bar that moves along X, LSplitterH a horizontal bar that moves
// along Y; LSplitterBase does the work on the base control's drag-move (mode 3 on the bar's axis).
//
// The bar's position record usually names the control before it (its anchor): while a drag runs
// the bar is placed on its own, the anchor's size follows the distance dragged, and at the end
// the bar names the anchor again. The drag is limited so that the anchor and every later sibling
// whose records name the bar keep their minimum and maximum sizes; a layout of the parent that
// leaves the bar outside those limits moves it back onto them through the anchor's size.
// Looks (7): 0 normal, 1 hover, 2 pressed, each + 3 while focused, 6 disabled.
#pragma once

#include "VXFramework/ControlBase/Control.h"

namespace VX {

class LSplitterBase : public LControl {
public:
    // orientation 0: horizontal bar (moves along Y); 1: vertical bar (moves along X).
    LSplitterBase(const RCPtr<LControl>& parent, const Text& name, LONG orientation);

    // Computes the limits of the press point and detaches the bar from its anchor.
    HRESULT BeginDragMove() override;
    // The anchor's size follows the distance dragged.
    void OnDragMoved(const RCPtr<LPointWithModifiersParam>& param) override;
    // The bar names its anchor again.
    HRESULT EndDragMove() override;
    // Narrows the moving axis of the allowed area to the limits; the other axis is left alone.
    void ConstrainDrag(RectT<double>& area) override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& param) override;
    // Sets the resize cursor of the orientation.
    HRESULT Initialize() override;
    // After the layout, a bar outside its limits is moved back onto the one it crossed.
    HRESULT OnLayoutTarget(LONG width, LONG height) override;

    LONG GetOrientation() const { return orientation; }
    double GetDragMin() const { return dragMin; }
    double GetDragMax() const { return dragMax; }

protected:
    ~LSplitterBase() override;

private:
    // The limits of the bar's position along its axis, from the anchor (the sibling its position
    // record names, or null) and the later siblings laid out against the bar.
    void ComputeLimits(double position, const RCPtr<LControl>& barAnchor, double& low,
                       double& high) const;
    // The sibling the bar's position record names on its axis, or the null control.
    RCPtr<LControl> NamedAnchor() const;
    void UpdateLook();
    LONG Axis() const { return orientation == 1 ? 0 : 1; }

    LONG orientation;
    double dragMin = 0;
    double dragMax = 0;
    RCPtr<LControl> anchor;
    double savedPositionAbs = 0;
    float savedPositionRel = 0;
    double anchorSizeAbs = 0;
};

class LSplitterH : public LSplitterBase {
public:
    LSplitterH(const RCPtr<LControl>& parent, const Text& name) : LSplitterBase(parent, name, 0) {}

protected:
    ~LSplitterH() override = default;
};

class LSplitterV : public LSplitterBase {
public:
    LSplitterV(const RCPtr<LControl>& parent, const Text& name) : LSplitterBase(parent, name, 1) {}

protected:
    ~LSplitterV() override = default;
};

} // namespace VX
