// LKnob: a rotary value control drawn as a strip of frame looks, one per position (frame 0 is
// value 0, the last frame value 1). Dragging turns it linearly (right or up raises the value, a
// finer scale while Ctrl is held) or radially (the value follows the pointer's angle around the
// centre within an arc); the wheel and the arrow keys step it by one unit of its 0..127 range.
// Looks after the frames: a null entry, then the focus overlay and the disabled overlay, whose
// client part is laid over every frame while the state holds. UI thread only.
#pragma once

#include "VXFramework/ControlBase/Control.h"

namespace VX {

class LKnob : public LControl {
public:
    LKnob(const RCPtr<LControl>& parent, const Text& name);

    // While a drag runs the value waits until the drag ends (the last one asked wins).
    double SetValue(double value) override;
    // Shows the frame of the value.
    void OnValueChanged() override;
    // Drag begin and end, the key series ended by focus loss, the focus and disabled overlays.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& param) override;
    // The linear or radial gesture while the left drag runs.
    void OnMouseMoved(const RCPtr<LPointWithModifiersParam>& param) override;
    HRESULT OnWheel(const RCPtr<LMouseWheelParam>& param) override;
    HRESULT OnHorizontalWheel(const RCPtr<LMouseWheelParam>& param) override;
    // The arrow keys without modifiers step the value (0 handled); other keys 1.
    HRESULT OnKeyDown(const RCPtr<LKeyParam>& key) override;
    // Reads the gesture properties and sets the range 0 to 127, linear.
    HRESULT Initialize() override;
    // Counts the frames, finds the overlays, derives the linear range and the centre.
    HRESULT OnCreated() override;

    bool IsRadial() const { return radial; }
    LONG GetLinearFullRange() const { return linearFullRange; }
    double GetRadialStartAngle() const { return radialStartAngle; }
    double GetRadialEndAngle() const { return radialEndAngle; }
    double GetFineAdjustMultiplier() const { return fineAdjustMultiplier; }
    ULONG GetFrameCount() const { return frameCount; }
    const PointT<LONG>& GetCentre() const { return centre; }

protected:
    ~LKnob() override;

private:
    void LinearGesture(const PointT<LONG>& point);
    void RadialGesture(const PointT<LONG>& point);
    // Lays the client part of the overlay look the conditions call for (disabled, else focused)
    // over every frame, or clears it.
    void UpdateOverlay(ULONG conditions);
    // One range unit up (+1) or down (-1), through SetValue.
    void StepByUnit(double units);

    bool radial = false;
    LONG linearFullRange = 0;
    double radialStartAngle = 0;
    double radialEndAngle = 0;
    double fineAdjustMultiplier = 0;
    ULONG frameCount = 0;
    PointT<LONG> lastPoint{0, 0};
    PointT<LONG> previousPoint{0, 0};
    PointT<LONG> centre{0, 0};
    double pendingValue = -1.0;
    bool applyPendingAtDragEnd = true;
    bool keySeries = false;
    LONG focusLook = -1;
    LONG disabledLook = -1;
};

} // namespace VX
