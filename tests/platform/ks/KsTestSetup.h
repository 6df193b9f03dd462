// What every user of the KS test driver needs to reach it: the root device it is loaded for, the
// user-mode paths of its interfaces and the pin connection its streaming pins accept. Tests load
// the driver as a module; fuzz targets and benchmarks link it and register its entry.
#pragma once

#include "platform/nt/Sim.h"
#include "tests/platform/ks/KsTestDriver.h"

#include <string>
#include <vector>

namespace KsTestSupport {

inline NtSim::RootDevice TestRootDevice() {
    NtSim::RootDevice device;
    device.deviceId = kKsTestHardwareId;
    device.hardwareIds = {kKsTestHardwareId};
    device.capabilityFlags = 0x10; // Removable; the driver adds SurpriseRemovalOK
    return device;
}

// The user-mode path of the class's first enabled interface ("" when none).
inline std::u16string PathOf(const GUID& category) {
    std::vector<std::u16string> links = NtSim::EnabledDeviceInterfaces(category);
    return links.empty() ? std::u16string() : u"\\\\?\\" + links.front().substr(4);
}

// The pin connection record the streaming filter's pins accept, with its format.
struct Connect {
    KSPIN_CONNECT connect;
    KSDATAFORMAT format;
    WAVEFORMATEX wave;
};

inline Connect PcmConnect(ULONG pinId) {
    Connect c{};
    c.connect.Interface.Set = KSINTERFACESETID_Standard;
    c.connect.Medium.Set = KSMEDIUMSETID_Standard;
    c.connect.PinId = pinId;
    c.connect.Priority = {KSPRIORITY_NORMAL, 1};
    c.format.FormatSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);
    c.format.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    c.format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    c.format.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    c.wave = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    return c;
}

} // namespace KsTestSupport
