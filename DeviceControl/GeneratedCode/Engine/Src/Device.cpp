/*
 * Builds the device module and the three leaf modules below it, and rejects any first ID that
 * differs from the root's.
 */
#include "DeviceControl/GeneratedCode/Engine/Inc/Device.h"

#include "VXFramework/ObjectBase/Exception.h"

VX::RCPtr<LDevice> LDevice::Create() {
    return CreateParameterModule<LDevice>();
}

void LDevice::SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamId,
                              std::int32_t tag) {
    IDevice::SetFirstParamID(parent, firstParamId, tag);
    // Leaves add their device offsets straight to the root's first ID, so the device must start
    // there: with a root at 100, audio status starts at 109.
    if (firstParamId != GetRoot()->GetFirstParamID())
        VX::ThrowException<std::logic_error>(
            {"LDevice::SetFirstParamID",
             "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\Device", 72},
            "Invalid FirstParamID");
}

void LDevice::CreateSubModules() {
    m_versions = LVersions::Create();
    m_driverStandardProperties = LDriverStandardProperties::Create();
    m_audioStatus = LAudioStatus::Create();
}
