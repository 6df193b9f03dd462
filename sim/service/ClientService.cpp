/*
 * Writes installer values and device records as text into the process's registry store, and builds
 * the information blocks that the records are keyed by. Seeding and recording both reach the store
 * through SetText, whose failure they pass on as false. A device is named by two 16-byte fields of
 * its block, which InstanceKey turns into the path that RecordInstance writes to.
 */
#include "sim/service/ClientService.h"

#include "platform/base/RegistryProcess.h"
#include "platform/base/RegistryTypes.h"

#include <cstring>

namespace ServiceSim {

namespace {

using plat::RegistryView;

bool SetText(RegistryView view, std::u16string_view subKey, std::u16string_view name,
             std::u16string_view text, std::u16string_view root = kCommonKey) {
    plat::RegistryStore& registry = plat::ProcessRegistry();
    std::u16string path(root);
    // An empty subKey means the root itself; a separator is added only when something follows it.
    if (!subKey.empty())
        path += u"\\" + std::u16string(subKey);
    plat::RegKey key;
    if (registry.CreateKey(nullptr, path, view, 0, key) != plat::RegResult::Ok)
        return false;
    // The view need not end in a terminator, so the text is copied into a string whose c_str()
    // supplies the one counted in the size below.
    std::u16string data(text);
    return registry.SetValue(key, name, REG_SZ, data.c_str(), (data.size() + 1) * sizeof(WCHAR)) ==
           plat::RegResult::Ok;
}

} // namespace

InstallerValues ProgramInstallerValues() {
    InstallerValues values;
    values.deviceInterfaceLib = u"PellicorDevice.dll";
    values.productCode = u"{6E1B2A94-0C7D-4F35-B8A2-93D5E71C4F08}";
    values.displayVersion = u"7.0.0.3503";
    return values;
}

bool SeedInstallerValues(const InstallerValues& values) {
    // The chain stops at the first refused write, and the values written before it stay in the
    // store.
    const bool seeded =
        SetText(RegistryView::Native, u"", u"SoftwarePath", values.softwarePath) &&
        SetText(RegistryView::Native, u"", u"DeviceInterfaceLib", values.deviceInterfaceLib) &&
        SetText(RegistryView::Wow64_32, u"", u"SoftwarePath", values.softwarePath) &&
        SetText(RegistryView::Wow64_32, u"", u"ControlPanelApp", values.controlPanelApp) &&
        SetText(RegistryView::Wow64_32, u"", u"DriverName", values.driverName);
    if (!seeded || values.productCode.empty())
        return seeded;
    return SetText(RegistryView::Native, u"", u"ProductCode", values.productCode) &&
           SetText(RegistryView::Native, values.productCode, u"DisplayVersion",
                   values.displayVersion, kUninstallKey);
}

DeviceInfoBlock MakeDeviceInfo(ULONG serial) {
    DeviceInfoBlock info{};
    for (size_t i = 0; i < kIdentifierSize; ++i) {
        info[kIdentifierA + i] = static_cast<BYTE>(0xA0 + i);
        info[kIdentifierB + i] = static_cast<BYTE>(0x0B + 0x10 * i);
    }
    // The serial replaces the first bytes of both patterns, so this must follow the loop. Serial 1
    // gives A = 01 00 00 00 A4 .. AF and B = 01 00 00 00 4B 5B .. FB.
    std::memcpy(&info[kIdentifierA], &serial, sizeof(serial));
    std::memcpy(&info[kIdentifierB], &serial, sizeof(serial));
    return info;
}

std::u16string InstanceIdentifier(const BYTE* bytes) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text;
    for (size_t i = 0; i < kIdentifierSize; ++i) {
        // High digit first, so byte 0x4B becomes "4B"; the caller must supply kIdentifierSize
        // readable bytes.
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

std::u16string InstanceKey(const DeviceInfoBlock& info) {
    return InstanceIdentifier(&info[kIdentifierA]) + u"\\Instances\\" +
           InstanceIdentifier(&info[kIdentifierB]);
}

bool RecordInstance(const DeviceInfoBlock& info, std::u16string_view path) {
    return SetText(RegistryView::Wow64_32, InstanceKey(info), u"LastPath", path);
}

} // namespace ServiceSim
