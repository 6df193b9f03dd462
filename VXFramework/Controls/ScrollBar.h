// LScrollbar: the scroll bar a scroll view shows beside its client area ("hBar", "vBar"). Its
// value is the base control's normalized value; the owner writes how large a line and a page
// are and how much of the content is visible, then asks the bar to place its thumb again.
// This is the part the scroll view drives; the thumb, channel and arrow buttons come with the
// bar's own behaviour.
#pragma once

#include "VXFramework/ControlBase/Control.h"

namespace VX {

class LScrollbar : public LControl {
public:
    LScrollbar(const RCPtr<LControl>& parent, const Text& name);

    // Places the thumb for visibleFraction and the value. The bar has no thumb part yet, so
    // there is nothing to place.
    void UpdateThumbPlacement();

    // Normalized steps of a line (arrow buttons, arrow keys) and of a page (channel, Page Up and
    // Page Down), and the visible part of the content (thumb length over track length).
    double lineStep = 0.02;
    double pageStep = 0.2;
    double visibleFraction = 0.1;

protected:
    ~LScrollbar() override;
};

} // namespace VX
