// LLevelMeter: a signal level shown as a bar, an optional peak marker and a clip light that can
// stay lit until clicked. The level is the control's normalized value. Parts (children by name):
// "activeOverlay" (the bar: its length along the meter's axis shows the level; a vertical meter,
// taller than wide, covers the unlit top with it), "peakLo" and "peakHi" (where the marker stands
// for peak 0 and peak 1; the marker is "peakLo") and "clipButton" (value 1 lit, 0 dark). A
// missing part is left out of every step that needs it. UI thread only: levels from another
// thread are posted to the UI thread first.
#pragma once

#include "VXFramework/ControlBase/Control.h"

namespace VX {

class LLevelMeter : public LControl {
public:
    LLevelMeter(const RCPtr<LControl>& parent, const Text& name);

    // A value set through the base control: the meter redraws with peak 0 and its clip count.
    void OnValueChanged() override;
    HRESULT Initialize() override;
    // Fixes the orientation and the peak positions, hides the bar and the marker.
    HRESULT OnCreated() override;

    // SetLevels with the stored clip count.
    virtual HRESULT SetLevelAndPeak(double level, double peak);
    // A clip count that differs from the stored one lights the clip light; the same count
    // darkens it unless latched. Then the level (the value, with its notification), the bar and
    // the peak marker. 0.
    virtual HRESULT SetLevels(double level, double peak, LONG clipCount);
    // Darkens the clip light; latched, a lit light stays lit until clicked. E_FAIL without a
    // clip light.
    virtual HRESULT SetClipLatch(bool latch);
    virtual bool IsClipLit();
    virtual LONG GetClipCount();
    virtual void SetClipCount(LONG count);

    // A click on the latched clip light: a lit one goes dark and "NID_CLIPLIGHT_UNLATCHED" is
    // sent. 1.
    HRESULT OnClipLightClicked(const RCPtr<LNotificationDistributor>& sender,
                               const RCPtr<LNotification>& notification);

    bool IsVertical() const { return vertical; }

protected:
    ~LLevelMeter() override;

private:
    RCPtr<LNotificationHandler<LLevelMeter>> meterHandler;
    LONG clipCount = 0;
    bool clipLatch = false;
    PointT<double> peakLoPosition{0, 0};
    PointT<double> peakHiPosition{0, 0};
    // The absolute parts of the marker's position records at creation: the peak's offset is
    // added to them.
    double peakLoRecord[2] = {0, 0};
    RCPtr<LControl> peakMarker;
    RCPtr<LControl> activeOverlay;
    RCPtr<LControl> clipLight;
    bool inSetLevels = false;
    bool vertical = false;
};

} // namespace VX
