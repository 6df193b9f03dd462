// LDropDownControl: the base of the controls that show a part of their own on demand below,
// above or beside themselves (combo boxes, the combo slider, the combo menu). A left press on the
// control opens the drop-down, a press while it is open closes it without reopening it, and the
// keyboard focus leaving the control and everything inside it closes it. Derived classes say
// whether the part is shown and how it is placed, shown and hidden.
#pragma once

#include "VXFramework/ControlBase/Control.h"

namespace VX {

class LDropDownControl : public LControl {
public:
    LDropDownControl(const RCPtr<LControl>& parent, const Text& name);

    // LControl::SetFocus; an open drop-down is then closed and remembered as closed by it.
    HRESULT SetFocus(bool forward) override;
    // A fresh left press opens the drop-down unless the same press closed it through the focus.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& param) override;
    // Subscribes to the control's own NID_MOUSE_DOWN. LControl::Initialize's result.
    HRESULT Initialize() override;
    // The focus left the control and its descendants: the drop-down closes.
    bool OnKillFocus() override;

    // Whether the drop-down part is shown (exists, visible, wider and higher than 0).
    virtual bool IsDroppedDown() = 0;
    // Places and shows the drop-down part, or hides it.
    virtual HRESULT ShowDropDown(bool open) = 0;

    // The control's own press: a press arriving after SetFocus closed the drop-down keeps the
    // same press from reopening it. 0.
    HRESULT OnOwnMouseDown(const RCPtr<LNotificationDistributor>& sender,
                           const RCPtr<LNotification>& notification);

protected:
    ~LDropDownControl() override;

    // The look of the state: 0-3 closed (+1 focus inside, +2 hover), 4 open (5 with hover),
    // 6 disabled.
    LONG StateLook();

    RCPtr<LNotificationHandler<LDropDownControl>> dropDownHandler;
    bool closedByFocus = false;
    bool suppressReopen = false;
};

} // namespace VX
