// LDevice: the generated device module; it owns the versions, driver-standard-properties and
// audio-status leaves and routes the device's IDs to them.
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/AudioStatus.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/DriverStandardProperties.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/Versions.h"

class LDevice : public IDevice {
public:
    static VX::RCPtr<LDevice> Create();

    // The device module's placement, then requires F to be the root's first ID.
    void SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamId,
                         std::int32_t tag) override;
    VX::RCPtr<IVersions> GetVersions() override { return m_versions; }
    VX::RCPtr<IDriverStandardProperties> GetDriverStandardProperties() override {
        return m_driverStandardProperties;
    }
    VX::RCPtr<IAudioStatus> GetAudioStatus() override { return m_audioStatus; }
    // Creates the three leaves in order, replacing any held before.
    virtual void CreateSubModules();

private:
    VX::RCPtr<IVersions> m_versions;
    VX::RCPtr<IDriverStandardProperties> m_driverStandardProperties;
    VX::RCPtr<IAudioStatus> m_audioStatus;
};
