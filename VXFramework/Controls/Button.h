// LButton: the push button, and the thumbs, arrows and check boxes built on it. One class, four
// behaviours an owner switches on: a plain button reports clicks, a toggle flips its value on
// each click, a radio button clears its radio siblings when set, and an auto-repeat button
// reports repeats while held. It shows one of 14 looks (base normal 0, hover 1, pressed 2; + 3
// focused; 6 disabled; + 7 while on, value 0.5 or more), clicks on Enter and can be clicked by
// program with a visible press (SimulateClick).
#pragma once

#include "VXFramework/ControlBase/Control.h"

namespace VX {

class LButton : public LControl {
public:
    LButton(const RCPtr<LControl>& parent, const Text& name);

    // Radio exclusion, then the look.
    void OnValueChanged() override;
    // Auto-repeat start and stop, then the look.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& param) override;
    void SetEnabled(bool enabled) override;
    // The look of a passive button stays as its owner set it; it is never hit.
    bool ContainsPoint(const PointT<LONG>& point) override;
    // Exactly Enter without modifiers starts a simulated click (0); anything else 1.
    HRESULT OnKeyDown(const RCPtr<LKeyParam>& key) override;
    // Ends a simulated click, then times the auto-repeat.
    void OnIdle() override;
    // The base initialisation, the handler of "NID_SIMULATE_CLICK", then "AUTO_VALUE_SET" and
    // "IS_RADIO". A refused handler entry throws Exception<FailedResultException>.
    HRESULT Initialize() override;
    // The button's own text while it is clipped, else the TOOLTIP property.
    Text GetToolTipText() const override;

    // A press shown for clickHoldTime, then the click (the value change of a toggle or radio
    // button, then "NID_LEFT_CLICK"); a click still running is finished first.
    void SimulateClick();
    // Recomputes the look and makes it the only visible one; nothing while passive or while a
    // simulated click shows its press.
    void UpdateLook();

    // Owners set these after creation; they do not update the look.
    void SetAutoRepeat(bool flag) { autoRepeat = flag; }
    bool GetAutoRepeat() const { return autoRepeat; }
    void SetRadio(bool flag) { isRadio = flag; }
    bool GetRadio() const { return isRadio; }
    void SetAutoValueSet(bool flag) { autoValueSet = flag; }
    bool GetAutoValueSet() const { return autoValueSet; }
    void SetPassive(bool flag) { passive = flag; }
    bool GetPassive() const { return passive; }
    void SetKeepPressedOutside(bool flag) { keepPressedOutside = flag; }
    bool GetKeepPressedOutside() const { return keepPressedOutside; }
    bool IsRepeating() const { return repeating; }
    bool IsSimulating() const { return simulating; }

    // Seconds from the press (the first repeat) to the second, and between the later ones.
    double repeatInterval = 0.1;
    double repeatDelay = 0.3;
    // How long a simulated click shows the pressed look.
    double clickHoldTime = 0.15;

protected:
    ~LButton() override;

    // The toggle or radio value change of a left click.
    void OnLeftClicked(const RCPtr<LMouseButtonParam>& param) override;

    // "NID_SIMULATE_CLICK": a simulated click when the button accepts it; 1.
    HRESULT OnSimulateClick(const RCPtr<LNotificationDistributor>& sender,
                            const RCPtr<LNotification>& notification);

private:
    // The end of a click: the repeat of an auto-repeat button, then the left click.
    void FinishClick();
    void SendRepeat();

    RCPtr<LNotificationHandler<LButton>> buttonHandler;
    bool autoValueSet = false;
    bool isRadio = false;
    bool autoRepeat = false;
    bool passive = false;
    bool repeating = false;
    bool keepPressedOutside = false;
    double lastTickTime = 0;
    double repeatCountdown = 0;
    double clickStartTime = 0;
    bool simulating = false;
};

} // namespace VX
