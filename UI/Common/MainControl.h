// LMainControl: the root control of the control panel's window and the root of the screens'
// parameter-module tree, which mirrors the engine's: LMainControl -> LDeviceView (the device
// module, with its own versions and audio-status modules) -> LDriverStandardPropertiesPanel.
//
// Values travel down: the engine posts "NID_PARAM_MODULE_STATE_CHANGE" (one descriptor/value
// pair, or a list of them) to the "application" center; at idle time the main control applies
// each value, the device-ready (-2) and device-name (-8) values itself, the device's eleven
// parameters through the screen module that owns the ID. Requests travel up: a screen asks
// PublishParamValue, which hands the value to the engine, except a request for the very
// parameter being applied at that moment (the echo of a control being set by program).
//
// When the device-control client reports the device-ready value without a value and the remote
// devices cannot be queried, the user is told and the application asked to exit.
// UI thread only.
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleInterface.h"
#include "VXFramework/ControlBase/Control.h"

namespace VX {

class LDeviceView;
class LPanel;

class LMainControl : public LControl, public IRootModule {
public:
    LMainControl(const RCPtr<LControl>& parent, const Text& name);

    // A skin applied again to the window's main control: remote-device polling is switched on
    // (again) and the outcome reported; the rectangle stays. 0.
    LONG AdjustWindowRect(RectT<LONG>& rect) override;
    // The base initialisation, the handler, the parts ("viewDevice" required; "viewStatus" and
    // "panelDeviceSelector" optional), the subscription to the engine's values, the tree's first
    // parameter ID; then remote-device polling. The base's result (E_FAIL without a handler); a
    // refused subscription throws Exception<FailedResultException>.
    HRESULT Initialize() override;

    // IRootModule.
    // The user's change of a parameter, to the engine; dropped while a received value of the
    // same parameter (ID and key) is being applied.
    void PublishParamValue(const ParamDescriptor& descriptor, const Variant& value) override;
    // The screens send nothing themselves: always null.
    RCPtr<LDeviceCommunicationInterface> GetParamSender() override;
    ConstRCPtr<IDevice> GetConstDeviceModule() override;
    // The device view, or null without one.
    RCPtr<IDevice> GetDeviceModule() override;

    // Whether the application may close: the device view's answer (always true).
    bool CanExit();

    // "NID_PARAM_MODULE_STATE_CHANGE": a pair is applied; a list is applied element by element in
    // order, its record walk ending at a record shorter than its header or reaching past the end
    // of the list. 1.
    HRESULT OnParamModuleNotification(const RCPtr<LNotificationDistributor>& sender,
                                      const RCPtr<LNotification>& notification);
    // Applies one received value: -2 to the device view's attached state (an empty value also
    // queries the remote devices; a failed query shows the error box and asks the application
    // to exit), -8 as the device name when it is a string, any other non-empty value to the
    // module that owns its ID. 0.
    LONG OnParamModuleStateChange(const ParamDescriptor& descriptor, const Variant& value);

    const RCPtr<LDeviceView>& GetDeviceView() const { return deviceView; }

protected:
    ~LMainControl() override;

private:
    // Switches the engine's remote-device polling on; its outcome would go to a status view,
    // which this system does not have.
    void StartRemotePolling();
    // The box of the missing driver-interface process, then the exit request.
    void ReportMissingDriverInterface();

    RCPtr<LNotificationHandler<LMainControl>> mainHandler;
    std::int32_t applyingParamID = -1;
    Variant applyingKey;
    RCPtr<LDeviceView> deviceView;
    RCPtr<LPanel> statusView;
    RCPtr<LPanel> deviceSelector;
};

} // namespace VX
