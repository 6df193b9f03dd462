// LToolTip: the small text window shown while the pointer rests on a control that has a tool-tip
// text. The base control creates it from the skin's top-level "toolTip" as a child named
// "toolTip" of the hovered control, sets its text and calls ShowAt; Hide takes it away again.
// The tool tip times itself on the application's millisecond clock: hidden (0), waiting 500 ms
// (1), shown for 5 s (2). It appears 20 pixels below the pointer, kept inside the window, and
// at once when another tool tip was hidden less than 50 ms before.
#pragma once

#include "VXFramework/ControlBase/Control.h"

namespace VX {

class LToolTip : public LControl {
public:
    enum State : LONG { kHidden = 0, kWaiting = 1, kShown = 2 };

    LToolTip(const RCPtr<LControl>& parent, const Text& name);

    // Never transparent to the pointer.
    bool IsTransparentAt(const PointT<LONG>& point) override;
    // The timing: shows the waiting tool tip after 500 ms, hides the shown one after 5 s.
    void OnIdle() override;
    // Only makes the tool tip not focusable; none of the base properties apply. 0.
    HRESULT ApplyProperties() override;
    // A new tool tip starts invisible. 0.
    HRESULT OnCreated() override;

    // Limits the width to the window's less 8 pixels and starts the timing (shown at once after
    // a recent hide). 0.
    HRESULT ShowAt();
    // Stops the timing, notes the time when a visible tool tip goes and removes the tool tip
    // from its parent. 0.
    HRESULT Hide();

    LONG GetState() const { return state; }

protected:
    ~LToolTip() override;

private:
    // Places the tool tip near the pointer and makes it visible.
    void Appear();
    void PlaceNearPointer();

    LONG state = kHidden;
    ULONG stateTime = 0;
    // When a visible tool tip was last hidden, for every tool tip.
    static ULONG lastHideTime;
};

} // namespace VX
