// LSampleRatePanel: the choice of the device's sample rate. It offers the rates in a combo box
// "comboBoxSampleRate" listing what the device reports, in up to eight radio buttons for the
// standard rates (8000 to 192000 Hz), or both, as the skin provides them; every part is optional.
// A choice leaves synchronously as "NID_SAMPLE_RATE_CHANGE" (an LHolder<double> in Hz) for the
// driver-properties panel; the panel itself shows only what the device reports back
// (SetSampleRate, SetAvailableRates, SetExternalClock).
//
// While it follows an external clock (and has no rate buttons) the combo box's text shows the
// device's rate as it arrives; on the internal clock it shows the selected entry of the list. The
// combo box notifies synchronously, so the panel's own changes to it run with updatingCombo set
// and are not sent back as requests. UI thread only.
#pragma once

#include "VXFramework/Controls/Panel.h"

#include <array>
#include <vector>

namespace VX {

class LButton;
class LComboBox;

class LSampleRatePanel : public LPanel {
public:
    static constexpr std::size_t kRateButtonCount = 8;

    LSampleRatePanel(const RCPtr<LControl>& parent, const Text& name);

    // LPanel's result when it failed or no handler could be made; else finds the optional parts,
    // makes the rate buttons radio buttons and listens to them and to the combo box; 0. A refused
    // registration throws Exception<FailedResultException>.
    HRESULT Initialize() override;

    // Keeps the device's rate; with an external clock and a list, shows it as the combo box's
    // text. 0, or E_NOTIMPL without combo box and rate buttons.
    LONG SetSampleRate(double rate);
    double GetSampleRate() const { return sampleRate; }
    // The device's rates, the selected one and whether the user may choose: E_INVALIDARG for an
    // empty list or an index past it, E_NOTIMPL without combo box and buttons; 0 when the list or
    // the selection changed, 1 when neither did.
    LONG SetAvailableRates(const std::vector<double>& newRates, ULONG index, bool choosable);
    void SetExternalClock(bool external);
    bool HasRateButtons() const;

    // "NID_LEFT_CLICK" of a rate button: its rate is sent, also when it is the current one. 1.
    HRESULT OnRateButtonClick(const RCPtr<LNotificationDistributor>& sender,
                              const RCPtr<LNotification>& notification);
    // "NID_SELECTION_CHANGE" of the combo box, outside the panel's own changes: the selected
    // entry's rate is sent. 1.
    HRESULT OnRateSelectionChange(const RCPtr<LNotificationDistributor>& sender,
                                  const RCPtr<LNotification>& notification);

    const RCPtr<LComboBox>& GetRateCombo() const { return rateCombo; }
    const RCPtr<LButton>& GetRateButton(std::size_t index) const { return rateButtons[index]; }
    const std::vector<double>& GetRates() const { return rates; }
    ULONG GetSelectedIndex() const { return selectedIndex; }
    bool IsExternalClock() const { return externalClock; }

protected:
    ~LSampleRatePanel() override;

private:
    // Enables the buttons of the listed standard rates (only the selected one when restricted),
    // turns the selected one on and tells about standard rates without their button.
    void UpdateRateButtons(bool restrict);
    void DisableRateButtons();
    // The error box naming a rate the device offers but the skin has no button for.
    void ShowRateNotSupported(double rate);
    // The combo box's text, set without sending the selection it causes back as a request.
    void ShowComboText(double rate);
    void SendRate(double rate);

    RCPtr<LNotificationHandler<LSampleRatePanel>> handler;
    RCPtr<LComboBox> rateCombo;
    std::array<RCPtr<LButton>, kRateButtonCount> rateButtons;
    std::vector<double> rates;
    ULONG selectedIndex = 0;
    double sampleRate = 0.0;
    bool externalClock = true;
    bool updatingCombo = false;
};

} // namespace VX
