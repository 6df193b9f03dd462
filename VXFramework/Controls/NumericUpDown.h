// LNumericUpDown: edits a number ("Framework.NumericUpDown"). Its "textBox" part shows the value
// and takes typed numbers (digits, and "-" while the range reaches below 0), validated into the
// range when the text box is confirmed or left; its "buttonUp" and "buttonDown" parts step the
// value by `step` range units, repeating while held, and the Up and Down arrow keys in the text
// box press them once. The value is the control's normalized value over its range; the text is
// the range value rounded to a whole number. A part the skin lacks is left out of every step
// that needs it. UI thread only.
#pragma once

#include "VXFramework/Controls/Panel.h"

namespace VX {

class LButton;
class LTextBox;

class LNumericUpDown : public LPanel {
public:
    LNumericUpDown(const RCPtr<LControl>& parent, const Text& name);

    // Reads the text's leading number (0 when there is none) into the range and sets the value;
    // the control's own text stays. false.
    bool SetText(const Text& text) override;
    // The value's text into the text box, then the text box validates it.
    void OnValueChanged() override;
    // LControl's checks (E_INVALIDARG); then the text box's filter and text follow the range,
    // which keeps the normalized value. 0.
    HRESULT SetRange(double minimum, double maximum, LONG scale) override;
    // Up and Down press "buttonUp" and "buttonDown" once; other keys are ignored.
    void OnChildKey(const RCPtr<LKeyParam>& key) override;
    // Finds the parts, makes the buttons repeat, sets the text box's filter and subscribes to
    // their notifications. The panel's result.
    HRESULT Initialize() override;
    // The control takes the focus, its buttons never do. 0.
    HRESULT OnCreated() override;

    // The range value of the normalized value, rounded to a whole number ("%0.0f").
    Text FormatValue() const;
    // Typing may insert digits, and "-" while the range reaches below 0.
    void UpdateAllowedCharacters();

    const RCPtr<LTextBox>& GetTextBox() const { return textBox; }

    // Range units a button step adds or takes away.
    double step = 1.0;

    // The text box's NID_TEXTBOX_VALIDATING, passed on to the owner first: a valid text becomes
    // the value, clamped into the range; the text then shows the value when it changed or sits
    // at a limit. 1.
    HRESULT OnTextBoxValidating(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification);
    // Passes the text box's NID_TEXTBOX_VALIDATED on to the owner. 1.
    HRESULT OnTextBoxValidated(const RCPtr<LNotificationDistributor>& sender,
                               const RCPtr<LNotification>& notification);
    // A button's NID_BUTTON_AUTOREPEAT: one step up or down, clamped into the range. 1.
    HRESULT OnButtonRepeat(const RCPtr<LNotificationDistributor>& sender,
                           const RCPtr<LNotification>& notification);

protected:
    ~LNumericUpDown() override;

private:
    // The range value typed in a text: its leading number, 0 for none (or one that is not a
    // number), clamped into the range.
    double ReadRangeValue(const Text& typed) const;

    RCPtr<LNotificationHandler<LNumericUpDown>> upDownHandler;
    RCPtr<LTextBox> textBox;
    RCPtr<LButton> buttonUp;
    RCPtr<LButton> buttonDown;
};

} // namespace VX
