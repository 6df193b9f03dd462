// LProgressBar: the progress of a task as a bar, a percentage and, when asked, an estimate of the
// time remaining. The progress is the control's value with the range 0 to 100. Parts (children by
// name): "activeOverlay" (its width shows the progress), "percentCompleteLabel" and
// "timeRemainingLabel" (hidden until the first estimate); a missing part is left out of every
// step that needs it. The estimate compares the progress with where it stood when the estimate
// started, on the application's seconds clock. UI thread only.
#pragma once

#include "VXFramework/ControlBase/Control.h"

namespace VX {

class LProgressBar : public LControl {
public:
    LProgressBar(const RCPtr<LControl>& parent, const Text& name);

    // The bar, the percentage and, while estimating and rising, the estimate.
    void OnValueChanged() override;
    // Finds the parts, reads the time texts from the framework string table, sets the value 0
    // and the range 0 to 100.
    HRESULT Initialize() override;
    HRESULT OnCreated() override;

    // Shows the time label with "[h Hour(s) m Minute(s) ]s Second(s) Remaining".
    virtual void ShowTimeRemaining(LONG seconds);
    // Starts the estimate from the progress and time now, or stops it; it stops by itself when
    // the progress reaches 100.
    virtual void SetEstimateTimeRemaining(bool on);

    bool IsEstimating() const { return estimating; }

protected:
    ~LProgressBar() override;

private:
    RCPtr<LNotificationHandler<LProgressBar>> progressHandler;
    RCPtr<LControl> activeOverlay;
    RCPtr<LControl> timeRemainingLabel;
    RCPtr<LControl> percentCompleteLabel;
    Text hoursSingular;
    Text hoursPlural;
    Text minutesSingular;
    Text minutesPlural;
    Text secondsSingular;
    Text secondsPlural;
    Text remaining;
    double estimateStartTime = 0;
    double estimateStartValue = 0;
    double lastSampleTime = 0;
    double lastSampleValue = 0;
    bool estimating = false;
};

} // namespace VX
