/*
 * Ties a text box and two repeating buttons to one number, which is held normalized in the
 * inherited value. Typed text, button steps and SetText are turned into a number of the range,
 * normalized and given to SetValue; OnValueChanged then writes the value back to the box as a
 * whole number. Initialize looks up the children before it subscribes to them, and each may be
 * missing. Validation notifications of the box are also passed on to the control's own receivers.
 */
#include "VXFramework/Controls/NumericUpDown.h"

#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/TextBox.h"
#include "platform/win32/RuntimeText.h"

#include <algorithm>
#include <cmath>

namespace VX {

namespace {

constexpr ULONG kUp = 0x20260000;
constexpr ULONG kDown = 0x20280000;

// Null for a missing notification and for a parameter of another class, so callers must test the
// result.
LTextValidationParams* ValidationOf(const RCPtr<LNotification>& notification) {
    return notification ? dynamic_cast<LTextValidationParams*>(notification->GetParameter().Get())
                        : nullptr;
}

} // namespace

LNumericUpDown::LNumericUpDown(const RCPtr<LControl>& parent, const Text& name)
    : LPanel(parent, name) {}

LNumericUpDown::~LNumericUpDown() {
    upDownHandler = nullptr;
    textBox = nullptr;
    buttonUp = nullptr;
    buttonDown = nullptr;
}

HRESULT LNumericUpDown::Initialize() {
    HRESULT result = LPanel::Initialize();
    textBox = RCPtr<LTextBox>::DynamicCast(FindChild(u"textBox"));
    buttonUp = RCPtr<LButton>::DynamicCast(FindChild(u"buttonUp"));
    buttonDown = RCPtr<LButton>::DynamicCast(FindChild(u"buttonDown"));
    for (const RCPtr<LButton>& button : {buttonUp, buttonDown})
        if (button)
            RCPtr<LButton>(button)->SetAutoRepeat(true);
    // Done before the handler is tested, so the filter is set even if no handler was created.
    UpdateAllowedCharacters();
    upDownHandler = LNotificationHandler<LNumericUpDown>::Create(this);
    if (!upDownHandler)
        return result;
    JoinHandlerChain(upDownHandler);
    if (textBox) {
        RCPtr<LNotificationDistributor> box(textBox.Get());
        upDownHandler->AddHandler(&LNumericUpDown::OnTextBoxValidating, box,
                                  u"NID_TEXTBOX_VALIDATING", 0);
        upDownHandler->AddHandler(&LNumericUpDown::OnTextBoxValidated, box,
                                  u"NID_TEXTBOX_VALIDATED", 0);
    }
    for (const RCPtr<LButton>& button : {buttonUp, buttonDown})
        if (button)
            upDownHandler->AddHandler(&LNumericUpDown::OnButtonRepeat,
                                      RCPtr<LNotificationDistributor>(button.Get()),
                                      u"NID_BUTTON_AUTOREPEAT", 0);
    return result;
}

HRESULT LNumericUpDown::OnCreated() {
    LPanel::OnCreated();
    // The double negative makes the control focusable, while the buttons are taken out, so
    // clicking them does not move the focus to them.
    SetNotFocusable(false);
    for (const RCPtr<LButton>& button : {buttonUp, buttonDown})
        if (button)
            RCPtr<LButton>(button)->SetNotFocusable(true);
    return S_OK;
}

// Shows no decimals: 2.6 appears as 3, though the stored value keeps its fraction.
LControl::Text LNumericUpDown::FormatValue() const {
    return Text::Format(u"%0.0f", ValueFromNormalized(value));
}

// The minus sign is let through only if the range reaches below zero: 0 to 100 allows digits
// alone, -5 to 5 adds "-". A decimal point cannot be typed in either case.
void LNumericUpDown::UpdateAllowedCharacters() {
    if (!textBox)
        return;
    // The lower limit: a linear range may run from a higher minimum down to its maximum.
    const bool negative = std::min(rangeMin, rangeMax) < 0;
    textBox->characterFilter = negative ? Text(u"0123456789-") : Text(u"0123456789");
    textBox->filterListsAllowed = true;
}

// Text without a leading number reads as 0 and is then clamped: "abc" in a range of 10 to 50 gives
// 10. std::clamp needs its bounds in order, so a range from 100 down to 0 has them swapped.
double LNumericUpDown::ReadRangeValue(const Text& typed) const {
    double number = _wtof(typed.c_str());
    // A NaN fails both comparisons in std::clamp and would come out unchanged.
    if (std::isnan(number))
        number = 0;
    return std::clamp(number, std::min(rangeMin, rangeMax), std::max(rangeMin, rangeMax));
}

HRESULT LNumericUpDown::SetRange(double minimum, double maximum, LONG scale) {
    HRESULT result = LPanel::SetRange(minimum, maximum, scale);
    if (FAILED(result))
        return result;
    RCPtr<LControl> self(this);
    UpdateAllowedCharacters();
    // The same normalized value can now mean another number: on a linear scale, 0.5 is 50 in 0 to
    // 100 but 100 in 0 to 200.
    if (textBox)
        textBox->SetText(FormatValue());
    return S_OK;
}

// The text is read as a number and not stored; the result is false whatever was typed.
bool LNumericUpDown::SetText(const Text& typed) {
    RCPtr<LControl> self(this);
    SetValue(NormalizedFromValue(ReadRangeValue(typed)));
    return false;
}

void LNumericUpDown::OnValueChanged() {
    if (!textBox)
        return;
    RCPtr<LTextBox> box = textBox;
    box->SetText(FormatValue());
    box->CanReleaseFocus();
}

// A key becomes a simulated click on its button, and the value is not changed here. If that button
// is missing, the key does nothing.
void LNumericUpDown::OnChildKey(const RCPtr<LKeyParam>& key) {
    if (!key)
        return;
    LButton* button = nullptr;
    if (key->key.code == kUp)
        button = buttonUp.Get();
    else if (key->key.code == kDown)
        button = buttonDown.Get();
    if (button)
        SendNotificationTo(RCPtr<LNotificationReceiver>(button), u"NID_SIMULATE_CLICK", nullptr);
}

HRESULT LNumericUpDown::OnButtonRepeat(const RCPtr<LNotificationDistributor>& sender,
                                       const RCPtr<LNotification>&) {
    double direction = 0;
    // The member is tested first, as a null sender would otherwise equal a missing button.
    if (buttonUp && sender.Get() == static_cast<LNotificationDistributor*>(buttonUp.Get()))
        direction = 1;
    else if (buttonDown && sender.Get() == static_cast<LNotificationDistributor*>(buttonDown.Get()))
        direction = -1;
    if (direction != 0) {
        RCPtr<LControl> self(this);
        // The step counts in units of the range, not in normalized ones: in a linear range of 0 to
        // 100, 0.5 with a step of 5 goes up to 55, which is 0.55.
        SetValue(NormalizedFromValue(ValueFromNormalized(value) + direction * step));
    }
    return 1;
}

HRESULT LNumericUpDown::OnTextBoxValidating(const RCPtr<LNotificationDistributor>&,
                                            const RCPtr<LNotification>& notification) {
    RCPtr<LControl> self(this);
    RCPtr<LTextValidationParams> params(ValidationOf(notification));
    if (!params)
        return 1;
    // Receivers get the same parameter object before it is used here, so they can change the text
    // or reject it by clearing isValid.
    if (HasClientPools())
        LNotificationDistributor::SendNotification(
            CreateNotification(u"NID_TEXTBOX_VALIDATING", RCPtr<LRefCountedObject>(params.Get())));
    // Rejected text leaves the value as it was.
    if (!params->isValid)
        return 1;
    const double number = ReadRangeValue(params->text);
    const double current = ValueFromNormalized(value);
    // In a range of 0 to 100 with the value at 40, typing 250 gives 100: the value is set and the
    // text becomes "100".
    if (number != current) {
        SetValue(NormalizedFromValue(number));
        params->text = FormatValue();
        params->isValid = true;
    } else if (number == rangeMin || number == rangeMax) {
        // The value already is this limit, but the typed text may lie beyond it: 250 typed at a
        // value of 100 still has to be rewritten as "100".
        params->text = FormatValue();
        params->isValid = true;
    }
    return 1;
}

// Only passes the notification on, as the value was already set while validating.
HRESULT LNumericUpDown::OnTextBoxValidated(const RCPtr<LNotificationDistributor>&,
                                           const RCPtr<LNotification>& notification) {
    RCPtr<LControl> self(this);
    LTextValidationParams* params = HasClientPools() ? ValidationOf(notification) : nullptr;
    if (params)
        LNotificationDistributor::SendNotification(
            CreateNotification(u"NID_TEXTBOX_VALIDATED", RCPtr<LRefCountedObject>(params)));
    return 1;
}

} // namespace VX
