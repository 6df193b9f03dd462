// LDeviceView: the screen of one device ("viewDevice", the main control's child): the product
// name, whether the hardware is connected and whether it streams, the installed driver package's
// version (from the registry), a link to the support page, and the driver-properties panel.
//
// It is the device module of the screens' parameter tree: its own LVersions and LAudioStatus
// modules take device offsets 0-1 and 9-10 and hand them back through SetParamValueChild; the
// driver-properties panel takes offsets 2-8. UI thread only.
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleInterface.h"
#include "VXFramework/Controls/ScrollView.h"

class LVersions;
class LAudioStatus;

namespace VX {

class LButton;
class LDriverStandardPropertiesPanel;
class LLabel;

class LDeviceView : public LScrollView, public IDevice {
public:
    LDeviceView(const RCPtr<LControl>& parent, const Text& name);

    // The scroll view's initialisation, the handler, the parts (each missing one ends the
    // look-ups; the display-only indicators are disabled), the support button's click and hand
    // cursor; then, in every case, the own modules and the version label from the registry. A
    // refused click subscription throws Exception<FailedResultException>.
    HRESULT Initialize() override;

    // IDevice.
    // A value of the own modules: offset 9 (streaming) shows the streaming state; 0, 1 and 10
    // change nothing; any other offset throws Exception<std::logic_error>. 0.
    int SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value) override;
    RCPtr<IVersions> GetVersions() override;
    // The driver-properties panel, or null without one.
    RCPtr<IDriverStandardProperties> GetDriverStandardProperties() override;
    RCPtr<IAudioStatus> GetAudioStatus() override;

    // The attached-state indicator's text and value, then the driver-properties panel.
    void SetAttachedState(bool attached);
    // The device's name from the device-control client. Only a status view would show it, and
    // this system has none: it goes nowhere.
    void SetDeviceName(const Text& name);
    // The main control's exit question: always true.
    bool CanExit() const { return true; }

    // "NID_LEFT_CLICK" of the support button: opens the support page. 1.
    HRESULT OnSupportClick(const RCPtr<LNotificationDistributor>& sender,
                           const RCPtr<LNotification>& notification);

    const RCPtr<LControl>& GetStreamingStatusControl() const { return streamingStatusControl; }
    const RCPtr<LControl>& GetAttachedStateControl() const { return attachedStateControl; }
    const RCPtr<LLabel>& GetVersionNumberLabel() const { return versionNumberLabel; }
    const RCPtr<LButton>& GetSupportButton() const { return supportButton; }
    const RCPtr<LDriverStandardPropertiesPanel>& GetDriverPropertiesPanel() const {
        return driverPropertiesPanel;
    }

protected:
    ~LDeviceView() override;

private:
    // Steps of Initialize: the parts, and the version label.
    void FindParts();
    void ReadVersionLabel();

    RCPtr<LNotificationHandler<LDeviceView>> viewHandler;
    RCPtr<LDriverStandardPropertiesPanel> driverPropertiesPanel;
    RCPtr<LVersions> versions;
    RCPtr<LAudioStatus> audioStatus;
    RCPtr<LLabel> productNameLabel;
    RCPtr<LControl> streamingStatusControl;
    RCPtr<LControl> attachedStateControl;
    RCPtr<LLabel> versionNumberLabel;
    RCPtr<LButton> supportButton;
};

} // namespace VX
