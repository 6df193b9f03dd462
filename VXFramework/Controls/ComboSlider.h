// LComboSlider: a value control that shows its value as a whole number and, on a press, drops
// down its "dropDownPanel" part holding a "slider" with which the value is changed
// ("Framework.ComboSlider"). The control and its slider keep one normalized value: whichever
// side changes, the other follows and the combo slider alone reports NID_VALUE_CHANGE, once.
// The panel opens where the skin places it, shifted left to stay inside the window. Looks as
// the combo box's: 0-3 closed by focus and hover, 4-5 open, 6 disabled. Without the panel or
// its slider the steps that need them are skipped. UI thread only.
#pragma once

#include "VXFramework/Controls/DropDownControl.h"

namespace VX {

class LPanel;

class LComboSlider : public LDropDownControl {
public:
    LComboSlider(const RCPtr<LControl>& parent, const Text& name);

    // The slider first, then LControl::SetValue; its result.
    double SetValue(double newValue) override;
    // The slider follows the stored value; the text shows the range value ("%0.0f").
    void OnValueChanged() override;
    // The drop-down's rules, then the look of the state.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& param) override;
    // Finds and hides the panel, subscribes to its slider's value and sets the slider to the
    // control's value. E_FAIL when the drop-down base fails; else 0.
    HRESULT Initialize() override;
    bool IsDroppedDown() override;
    // Opening keeps the panel inside the window horizontally; the focus stays. E_FAIL without
    // a panel; else 0.
    HRESULT ShowDropDown(bool open) override;

    const RCPtr<LPanel>& GetDropDownPanel() const { return dropDownPanel; }
    // The panel's "slider"; the null control without it.
    const RCPtr<LControl>& GetSlider() const;

    // The slider's NID_VALUE_CHANGE: its value becomes the control's. 1.
    HRESULT OnSliderValueChange(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification);

protected:
    ~LComboSlider() override;

private:
    void UpdateLook();

    RCPtr<LNotificationHandler<LComboSlider>> comboSliderHandler;
    RCPtr<LPanel> dropDownPanel;
};

} // namespace VX
