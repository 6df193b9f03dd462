// LLabel: the skin's static text. It draws its text through its looks, never takes the keyboard
// focus and, while its text does not fit its text box, offers the whole text as its tool tip.
#pragma once

#include "VXFramework/ControlBase/Control.h"

namespace VX {

class LLabel : public LControl {
public:
    LLabel(const RCPtr<LControl>& parent, const Text& name);

    // Makes the label not focusable; 0.
    HRESULT OnCreated() override;
    // The label's own text while it is clipped, else the TOOLTIP property.
    Text GetToolTipText() const override;

protected:
    ~LLabel() override;
};

// The tool tip of a control that shows its own text when that text is clipped (labels and
// buttons): that text while clipped, else the control's TOOLTIP property.
LControl::Text OwnTextIfClippedElseToolTip(const LControl& control);

} // namespace VX
