/*
 * Keeps a value control and the slider in its drop-down panel on one normalized value, and shows
 * and places that panel. A change made on the slider arrives as a notification and goes through
 * SetValue; a change made on the control is passed on to the slider. Initialize must have found
 * the panel first: until then there is no slider to follow and ShowDropDown fails. The base class
 * decides when to open or close, and this code only carries it out.
 */
#include "VXFramework/Controls/ComboSlider.h"

#include "VXFramework/Controls/Panel.h"

#include <algorithm>

namespace VX {

LComboSlider::LComboSlider(const RCPtr<LControl>& parent, const Text& name)
    : LDropDownControl(parent, name) {}

LComboSlider::~LComboSlider() {
    comboSliderHandler = nullptr;
    dropDownPanel = nullptr;
}

const RCPtr<LControl>& LComboSlider::GetSlider() const {
    // Looked up by name on each call, while the value subscription is made once in Initialize: a
    // slider put in later would be found here but not listened to.
    return dropDownPanel ? dropDownPanel->FindChild(u"slider") : Null();
}

HRESULT LComboSlider::Initialize() {
    if (FAILED(LDropDownControl::Initialize()))
        return E_FAIL;
    dropDownPanel = RCPtr<LPanel>::DynamicCast(FindChild(u"dropDownPanel"));
    if (!dropDownPanel)
        return S_OK;
    dropDownPanel->SetVisible(false);
    RCPtr<LControl> slider = GetSlider();
    comboSliderHandler = LNotificationHandler<LComboSlider>::Create(this);
    if (comboSliderHandler) {
        JoinHandlerChain(comboSliderHandler);
        if (slider)
            comboSliderHandler->AddHandler(&LComboSlider::OnSliderValueChange,
                                           RCPtr<LNotificationDistributor>(slider.Get()),
                                           u"NID_VALUE_CHANGE", 0);
    }
    // A value set before the slider was found (INITIAL_VALUE) reaches it now.
    if (slider)
        slider->SetValue(value);
    return S_OK;
}

double LComboSlider::SetValue(double newValue) {
    RCPtr<LControl> self(this);
    if (RCPtr<LControl> slider = GetSlider())
        slider->SetValue(newValue);
    return LDropDownControl::SetValue(newValue);
}

void LComboSlider::OnValueChanged() {
    RCPtr<LControl> self(this);
    if (RCPtr<LControl> slider = GetSlider())
        slider->SetValue(value);
    // Rounds for display only; with a linear range of 0 to 10 a stored 0.26 is 2.6 and shows "3".
    SetText(Text::Format(u"%0.0f", ValueFromNormalized(value)));
}

HRESULT LComboSlider::OnSliderValueChange(const RCPtr<LNotificationDistributor>&,
                                          const RCPtr<LNotification>&) {
    if (RCPtr<LControl> slider = GetSlider())
        SetValue(slider->GetValue());
    return 1;
}

void LComboSlider::OnConditionsChanged(const RCPtr<LConditionsParam>& param) {
    RCPtr<LControl> self(this);
    LDropDownControl::OnConditionsChanged(param);
    UpdateLook();
}

void LComboSlider::UpdateLook() {
    SelectLook(StateLook());
}

bool LComboSlider::IsDroppedDown() {
    // A visible panel without area counts as closed, so the look stays a closed one.
    return dropDownPanel && dropDownPanel->IsVisible(false) && dropDownPanel->GetRect().width > 0 &&
           dropDownPanel->GetRect().height > 0;
}

HRESULT LComboSlider::ShowDropDown(bool open) {
    if (!dropDownPanel)
        return E_FAIL;
    RCPtr<LControl> self(this);
    RCPtr<LPanel> panel = dropDownPanel;
    RCPtr<LControl> root = GetRootControl();
    const RCPtr<LControlDescriptor>& skin = panel->GetDescriptor();
    if (open && root && skin && skin->layout && panel->GetLayout()) {
        // Where the skin places the panel, unless it would stick out of the window on the right.
        double x = skin->layout->xPosition.abs;
        PointT<double> point{x, 0};
        root->MapPointFromControl(self, point);
        const double rootWidth = root->GetRect().width;
        const double panelWidth = panel->GetRect().width;
        // Example without scaling: root 800 wide, panel 200, control at 700, skin x 0. The right
        // edge would be 900, so the left edge becomes 600, which is -100 in the control's
        // coordinates. A panel wider than the root starts at 0.
        if (point.x + panelWidth > rootWidth) {
            point.x = std::max(rootWidth - panelWidth, 0.0);
            MapPointFromControl(root, point);
            x = point.x;
        }
        LPositionSpec xPosition;
        LSizeSpec xSize;
        LPositionSpec yPosition;
        LSizeSpec ySize;
        panel->GetPlacement(xPosition, xSize, yPosition, ySize);
        if (x != xPosition.abs) {
            xPosition.abs = x;
            panel->SetAxisPlacement(0, xPosition, xSize);
        }
    }
    // Shown after it is placed, and before UpdateLook, because StateLook reads the panel's
    // visibility.
    panel->SetVisible(open);
    UpdateLook();
    return S_OK;
}

} // namespace VX
