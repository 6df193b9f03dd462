// LToolTip: the tool tip a control shows while the pointer rests on it. The base control creates
// it from the skin's top-level "toolTip" as its own child, gives it the text and calls ShowAt;
// Hide takes it away again. The timing and placement come with the tool tip itself.
#pragma once

#include "VXFramework/ControlBase/Control.h"

namespace VX {

class LToolTip : public LControl {
public:
    LToolTip(const RCPtr<LControl>& parent, const Text& name);

    // 0.
    virtual HRESULT ShowAt();
    // Removes the tool tip from its parent; 0.
    virtual HRESULT Hide();

protected:
    ~LToolTip() override;
};

} // namespace VX
