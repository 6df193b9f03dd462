// LDriverStandardPropertiesPanel: the screen of the driver's standard properties (clock source,
// preferred buffer size, sample rate, clock status, latencies). It owns the buffer-size and the
// sample-rate panels and the clock-source combo box.
//
// It is also the screens' module of the seven driver-standard-properties parameters (device
// offsets 2 to 8; panel offset = ID - its first ID):
//   0 buffer size (int32)             1 buffer-size range [minimum, maximum, granularity]
//   2 sample rate (double)            3 available rates [selected, locked or -1, rate...]
//   4 clock-source index (int32)      5 clock-source list [[type code, second value]...]
//   6 clock status (0 external clock absent, 1 normal, 2 rate mismatch)
// Received values arrive from the main control through SetParamValueLocal; a buffer size or a
// clock-source index that comes before its range or list is held and applied once the first
// range or list has been applied. In the other direction the sub-panels' change notifications and
// the combo box's selection become requests to the main control (LMainControl::PublishParamValue)
// for first ID + 0, + 2 and + 4; under a root that is not the main control they go nowhere.
//
// Clock-source type codes: 0 internal; 'spdf', 'spdo' S/PDIF, 'virt' word clock, 'adto', 'adt9'
// ADAT, 'asbu' AES (four characters, the first in the highest byte). UI thread only.
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleInterface.h"
#include "VXFramework/Controls/Panel.h"

#include <vector>

namespace VX {

class LBufferSizePanel;
class LComboBox;
class LLabel;
class LSampleRatePanel;

class LDriverStandardPropertiesPanel : public LPanel, public IDriverStandardProperties {
public:
    LDriverStandardPropertiesPanel(const RCPtr<LControl>& parent, const Text& name);

    // LPanel's result (E_FAIL without a handler); finds the parts (a missing one ends the look-up,
    // caught) and listens to the sub-panels and the combo box (a refused registration throws
    // Exception<FailedResultException>); the latency labels found are hidden in every case.
    HRESULT Initialize() override;
    // Shows the clock status the engine holds (ID 8) and the buffer-info label. 0.
    HRESULT OnCreated() override;

    // A received value of the panel's parameters; 0. Any other ID throws
    // Exception<std::logic_error>.
    int SetParamValueLocal(const ParamDescriptor& descriptor, const Variant& value,
                           bool notify) override;

    // The hardware came or went: the clock-source and sample-rate choices follow, the latencies
    // are read again.
    void SetDeviceAttached(bool attached);
    // Selects a clock-source item and switches the sample-rate panel to the source's kind; an
    // index without an item or without a type code changes nothing. The combo box's selection
    // change asks for the index: the main control drops it while it applies that index, and sends
    // it when a list brings a held index into force.
    void SelectClockSource(LONG index);
    // Fills the combo box from a clock-source list, the selected index kept (asking the device
    // for nothing): 0, or E_FAIL at the first unknown type code (the rest of the items stay empty
    // and without a type code).
    LONG UpdateClockSourceList(const Variant& list);
    void ShowClockStatus(LONG status);
    // An unknown clock status: both clock labels hidden.
    void HideClockStatus();
    // The input, output and round-trip latencies in samples, from the engine's -244 while the
    // hardware is attached; "0" otherwise.
    void UpdateLatencyLabels();
    void HideLatencyLabels();

    // Requests: "NID_BUFFER_SIZE_CHANGE" of the buffer-size panel (LHolder<long>),
    // "NID_SAMPLE_RATE_CHANGE" of the sample-rate panel (LHolder<double>), "NID_SELECTION_CHANGE"
    // of the clock-source combo box. 1.
    HRESULT OnBufferSizeChange(const RCPtr<LNotificationDistributor>& sender,
                               const RCPtr<LNotification>& notification);
    HRESULT OnSampleRateChange(const RCPtr<LNotificationDistributor>& sender,
                               const RCPtr<LNotification>& notification);
    HRESULT OnClockSourceSelection(const RCPtr<LNotificationDistributor>& sender,
                                   const RCPtr<LNotification>& notification);

    const RCPtr<LComboBox>& GetClockSourceCombo() const { return clockSourceCombo; }
    const RCPtr<LSampleRatePanel>& GetSampleRatePanel() const { return sampleRatePanel; }
    const RCPtr<LBufferSizePanel>& GetBufferSizePanel() const { return bufferSizePanel; }
    const std::vector<std::int32_t>& GetClockSourceTypes() const { return clockSourceTypes; }
    bool IsAttached() const { return attached; }

    // The panel's parameters, by panel offset.
    enum Offset : LONG {
        kBufferSize = 0,
        kBufferSizeRange = 1,
        kSampleRate = 2,
        kAvailableRates = 3,
        kClockSourceIndex = 4,
        kClockSourceList = 5,
        kClockStatus = 6,
    };

protected:
    ~LDriverStandardPropertiesPanel() override;

private:
    // Asks the main control at the root for a change of the parameter at the panel offset.
    void Publish(LONG offset, const Variant& value);
    void ApplyAvailableRates(const Variant& list);
    // The clock-source combo box's items; 0 without its list.
    ULONG ClockSourceItemCount() const;
    // Enables the sample-rate panel for an internal source while attached, else disables it.
    void EnableSampleRatePanel(std::int32_t typeCode);

    RCPtr<LNotificationHandler<LDriverStandardPropertiesPanel>> handler;
    RCPtr<LComboBox> clockSourceCombo;
    RCPtr<LLabel> bufferInfoLabel;
    RCPtr<LLabel> clockExternalAbsentLabel;
    RCPtr<LLabel> clockRateMismatchLabel;
    RCPtr<LLabel> inputLatencyCaption;
    RCPtr<LLabel> inputLatencyLabel;
    RCPtr<LLabel> outputLatencyCaption;
    RCPtr<LLabel> outputLatencyLabel;
    RCPtr<LLabel> roundTripLatencyCaption;
    RCPtr<LLabel> roundTripLatencyLabel;
    RCPtr<LSampleRatePanel> sampleRatePanel;
    RCPtr<LBufferSizePanel> bufferSizePanel;
    std::int32_t pendingBufferSize = 0;
    bool bufferRangeKnown = false;
    std::int32_t pendingClockSource = -1;
    bool clockListKnown = false;
    bool attached = false;
    std::vector<std::int32_t> clockSourceTypes;
    // Set while the panel rebuilds the clock-source combo box from a list: renaming its items can
    // move the selection, which is not the user's and asks for nothing.
    bool updatingCombo = false;
};

} // namespace VX
