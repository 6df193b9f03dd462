/*
 * Keeps the panel's copy of the device's rate list, selection and clock state, and maps it onto a
 * combo box, a row of radio buttons or both. Initialize must run first, because the part pointers
 * it fills decide what the other methods do. A user's choice goes through the two notification
 * methods to SendRate and changes none of the stored values. The display moves when SetSampleRate,
 * SetAvailableRates or SetExternalClock is called.
 */
#include "UI/Common/SampleRatePanel.h"

#include "UI/Common/ScreenText.h"
#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/ComboBox.h"
#include "VXFramework/Controls/ListBox.h"
#include "VXFramework/ObjectBase/Holder.h"
#include "VXFramework/Utilities/Storage/NumberFormat.h"

#include <stdexcept>

namespace VX {

namespace {

// One row of the table that ties a button's name in the skin to its rate; the row number is also
// the button's slot in rateButtons.
struct RateButton {
    const char16_t* name;
    double rate;
    int line; // of its registration's failure message
};

// Rates are compared with == against this table, which works because whole numbers of this size
// are exact in a double.
constexpr RateButton kRateButtons[LSampleRatePanel::kRateButtonCount] = {
    {u"button8000", 8000.0, 45},     {u"button22050", 22050.0, 52},   {u"button44100", 44100.0, 59},
    {u"button48000", 48000.0, 66},   {u"button88200", 88200.0, 73},   {u"button96000", 96000.0, 80},
    {u"button176400", 176400.0, 87}, {u"button192000", 192000.0, 94},
};

constexpr ThrowSite Site(int line) {
    return {"VX::LSampleRatePanel::Initialize", "UI\\Common\\SampleRatePanel", line};
}

// The error box's icon.
constexpr ULONG kIconError = 0x10;

} // namespace

LSampleRatePanel::LSampleRatePanel(const RCPtr<LControl>& parent, const Text& name)
    : LPanel(parent, name) {}

LSampleRatePanel::~LSampleRatePanel() = default;

HRESULT LSampleRatePanel::Initialize() {
    const HRESULT result = LPanel::Initialize();
    if (FAILED(result))
        return result;
    handler = LNotificationHandler<LSampleRatePanel>::Create(this);
    // Without a handler the parts are never looked up, so SetSampleRate and SetAvailableRates
    // answer E_NOTIMPL although this result is a success.
    if (!handler)
        return result;
    JoinHandlerChain(handler);
    try {
        rateCombo = RCPtr<LComboBox>::DynamicCast(FindChild(u"comboBoxSampleRate"));
        if (rateCombo)
            ThrowIfFailed(handler->AddHandler(&LSampleRatePanel::OnRateSelectionChange,
                                              RCPtr<LNotificationDistributor>(rateCombo.Get()),
                                              u"NID_SELECTION_CHANGE", 0),
                          Site(38));
        for (std::size_t i = 0; i < kRateButtonCount; ++i) {
            rateButtons[i] = RCPtr<LButton>::DynamicCast(FindChild(kRateButtons[i].name));
            // A missing button leaves its slot null and does not shift the others, so slot b
            // always belongs to row b of the table.
            if (!rateButtons[i])
                continue;
            rateButtons[i]->SetRadio(true);
            ThrowIfFailed(handler->AddHandler(&LSampleRatePanel::OnRateButtonClick,
                                              RCPtr<LNotificationDistributor>(rateButtons[i].Get()),
                                              u"NID_LEFT_CLICK", 0),
                          Site(kRateButtons[i].line));
        }
    } catch (const std::runtime_error&) {
    }
    return S_OK;
}

bool LSampleRatePanel::HasRateButtons() const {
    for (const RCPtr<LButton>& button : rateButtons)
        if (button)
            return true;
    return false;
}

// The rate is stored before the parts are checked, so GetSampleRate reports it even after
// E_NOTIMPL. On the internal clock nothing is redrawn here, and the next SetAvailableRates
// replaces the value with the selected entry.
LONG LSampleRatePanel::SetSampleRate(double rate) {
    sampleRate = rate;
    if (!rateCombo && !HasRateButtons())
        return E_NOTIMPL;
    if (externalClock && !rates.empty() && rateCombo)
        ShowComboText(rate);
    return S_OK;
}

LONG LSampleRatePanel::SetAvailableRates(const std::vector<double>& newRates, ULONG index,
                                         bool choosable) {
    // Both checks come before any member changes, so a refused call leaves the old list and
    // selection intact; the index test also covers rates[index] below.
    if (newRates.empty() || index >= newRates.size())
        return E_INVALIDARG;
    if (!rateCombo && !HasRateButtons())
        return E_NOTIMPL;
    const bool listChanged = newRates != rates;
    rates = newRates;
    // A new list counts as a new selection even at the same index: going from {44100, 48000} to
    // {48000, 96000} with index 1 kept, the chosen rate moves from 48000 to 96000.
    const bool selectionChanged = listChanged || index != selectedIndex;
    selectedIndex = index;
    // With an external clock the rate already reported is kept. A stored 0.0 means none has
    // arrived yet, so the first list supplies one: {44100, 48000} with index 1 gives 48000.
    if (!externalClock || sampleRate == 0.0)
        sampleRate = rates[index];
    if (rateCombo) {
        RCPtr<LComboBox> combo = rateCombo;
        if (listChanged) {
            if (const RCPtr<LListBox>& list = combo->GetListBox()) {
                // updatingCombo is not set here; should this change be notified,
                // OnRateSelectionChange sends nothing for a negative index.
                combo->SetSelectedIndex(-1);
                list->RemoveAllItems();
            }
            combo->SetItemCount(static_cast<LONG>(rates.size()));
            // Entry i must stay rates[i], since OnRateSelectionChange uses the combo box's index
            // directly on the list.
            for (std::size_t i = 0; i < rates.size(); ++i)
                combo->SetItemData(
                    static_cast<LONG>(i),
                    RCPtr<LRefCountedObject>(
                        LControlFactory::MakeStringable(DoubleToString(rates[i], 0)).Get()));
        }
        if (selectionChanged) {
            // The text is set after the index because the two can differ: with an external clock
            // at 47952 and entry 48000 selected, the box must read 47952.
            updatingCombo = true;
            combo->SetSelectedIndex(static_cast<LONG>(selectedIndex));
            combo->SetText(DoubleToString(sampleRate, 0));
            updatingCombo = false;
        }
        // Applied on every accepted call, so a change of choosable alone takes effect although the
        // result is then 1.
        combo->SetEnabled(choosable);
    }
    if (HasRateButtons())
        UpdateRateButtons(!choosable);
    return listChanged || selectionChanged ? S_OK : 1;
}

void LSampleRatePanel::SetExternalClock(bool external) {
    // With rate buttons present the flag stays false, so SetAvailableRates always takes the rate
    // from the selected entry.
    externalClock = external && !HasRateButtons();
    // The index test also covers the time before the first list, when 0 >= 0 ends the method.
    if (externalClock || selectedIndex >= rates.size())
        return;
    sampleRate = rates[selectedIndex];
    if (rateCombo)
        ShowComboText(sampleRate);
}

// rateCombo must not be null; both callers check it.
void LSampleRatePanel::ShowComboText(double rate) {
    updatingCombo = true;
    rateCombo->SetText(DoubleToString(rate, 0));
    updatingCombo = false;
}

void LSampleRatePanel::DisableRateButtons() {
    for (const RCPtr<LButton>& button : rateButtons)
        if (button)
            button->SetEnabled(false);
}

void LSampleRatePanel::UpdateRateButtons(bool restrict) {
    if (!HasRateButtons())
        return;
    // Starting from all buttons disabled means a rate that left the list needs no separate
    // handling. For {44100, 48000, 96000} with index 1, restrict leaves button48000 enabled alone;
    // without it all three are enabled.
    DisableRateButtons();
    for (std::size_t i = 0; i < rates.size(); ++i) {
        for (std::size_t b = 0; b < kRateButtonCount; ++b) {
            if (rates[i] != kRateButtons[b].rate)
                continue;
            const RCPtr<LButton>& button = rateButtons[b];
            if (!button) {
                // Reached only for a rate in the table whose button the skin lacks. A listed rate
                // outside the table, such as 32000, matches no row and is passed over without a
                // message.
                ShowRateNotSupported(rates[i]);
                break;
            }
            const bool selected = i == selectedIndex;
            if (!restrict || selected)
                button->SetEnabled(true);
            if (selected) {
                button->SetValue(1.0);
                // Focus follows the selection only when it is already inside the panel, so a rate
                // change from the device does not pull it away from another control.
                if (ContainsFocus())
                    button->SetFocus(true);
            }
            break;
        }
    }
}

void LSampleRatePanel::ShowRateNotSupported(double rate) {
    const Text message = GetScreenText(*this, u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_1") +
                         Text(u" ") + DoubleToString(rate, -1) + Text(u" ") +
                         GetScreenText(*this, u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2");
    const Text title = GetScreenText(*this, u"SAMPLE_RATE_NOT_SUPPORTED_TITLE");
    if (LFrameworkApp* app = GetFrameworkApp())
        app->ShowMessageBox(message, title, kIconError);
}

void LSampleRatePanel::SendRate(double rate) {
    RCPtr<LHolder<double>> holder = LHolder<double>::Create();
    holder->SetValue(rate);
    LNotificationDistributor::SendNotification(
        CreateNotification(u"NID_SAMPLE_RATE_CHANGE", RCPtr<LRefCountedObject>(holder.Get())));
}

HRESULT LSampleRatePanel::OnRateButtonClick(const RCPtr<LNotificationDistributor>& sender,
                                            const RCPtr<LNotification>&) {
    for (std::size_t b = 0; b < kRateButtonCount; ++b)
        if (rateButtons[b] && sender.Get() == rateButtons[b].Get()) {
            // The sender's slot gives the rate, so the button's caption plays no part in what is
            // sent.
            SendRate(kRateButtons[b].rate);
            break;
        }
    return 1;
}

HRESULT LSampleRatePanel::OnRateSelectionChange(const RCPtr<LNotificationDistributor>& sender,
                                                const RCPtr<LNotification>&) {
    if (!rateCombo || sender.Get() != rateCombo.Get() || updatingCombo)
        return 1;
    // The skin may give the combo box entries of its own ("ITEM."), beyond the device's list.
    const LONG index = rateCombo->GetSelectedIndex();
    if (index >= 0 && static_cast<std::size_t>(index) < rates.size())
        SendRate(rates[index]);
    return 1;
}

} // namespace VX
