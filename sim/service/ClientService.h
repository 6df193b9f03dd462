// The device-control client library's service step and the installer's values, as the ASIO driver
// finds them below HKEY_LOCAL_MACHINE\Software\Ostrum\Audio\Drivers\{common GUID}:
// - the installer's values: "SoftwarePath" (both registry views), "DeviceInterfaceLib" (the
//   process's own view), "ControlPanelApp" and "DriverName" (the 32-bit view), and for an
//   installation with a product code "ProductCode" (the process's own view) and, below the
//   uninstall key (kUninstallKey), the product code's entry with "DisplayVersion" (the 64-bit
//   view, the process's own);
// - per device that the service knows, the key <A>\Instances\<B> (32-bit view) with "LastPath",
//   the device-interface path of the device's control filter. A and B are the 32 upper-case
//   hexadecimal digits of bytes 0-15 and 152-167 of the device's 256-byte information block, in
//   byte order.
// Everything is written into the process's registry store.
#pragma once

#include "platform/base/Types.h"

#include <array>
#include <string>
#include <string_view>

namespace ServiceSim {

inline constexpr char16_t kCommonKey[] = u"HKEY_LOCAL_MACHINE\\Software\\Ostrum\\Audio\\Drivers\\"
                                         u"{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";
inline constexpr char16_t kUninstallKey[] =
    u"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

constexpr size_t kDeviceInfoSize = 256;
constexpr size_t kIdentifierA = 0;
constexpr size_t kIdentifierB = 152;
constexpr size_t kIdentifierSize = 16;

using DeviceInfoBlock = std::array<BYTE, kDeviceInfoSize>;

struct InstallerValues {
    std::u16string softwarePath = u"C:\\Program Files\\Ostrum\\Tavrin";
    std::u16string deviceInterfaceLib = u"Pellicor.dll";
    std::u16string controlPanelApp = u"Tavrin.exe";
    std::u16string driverName = u"Tavrin";
    // Nothing of the product code is written while it is empty.
    std::u16string productCode;
    std::u16string displayVersion;
};

// The values the control-panel program is installed with: the driver-backed client library
// "PellicorDevice.dll", a product code and its uninstall entry's "DisplayVersion" "7.0.0.3503".
// A machine seeds them through MachineOptions::seed.
InstallerValues ProgramInstallerValues();

// Writes the installer's values; false when the store refused a write.
bool SeedInstallerValues(const InstallerValues& values = {});

// An information block whose identifiers differ for every serial number: A and B each start with
// the serial (little-endian) and go on with a fixed pattern; the rest of the block is zero.
DeviceInfoBlock MakeDeviceInfo(ULONG serial);
// The 32 upper-case hexadecimal digits of 16 bytes.
std::u16string InstanceIdentifier(const BYTE* bytes);
// The instance key of a device below the common key: "<A>\Instances\<B>".
std::u16string InstanceKey(const DeviceInfoBlock& info);

// The service step for one device: "LastPath" = path (a REG_SZ with its terminator) in its
// instance key; false when the store refused.
bool RecordInstance(const DeviceInfoBlock& info, std::u16string_view path);

} // namespace ServiceSim
