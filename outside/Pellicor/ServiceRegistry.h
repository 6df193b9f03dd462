// What the driver-backed backend reads of its service's records: the devices below the common
// key of the 32-bit view, <A>\Instances\<B> with a text "LastPath" each (A and B the 32
// hexadecimal digits of bytes 0-15 and 152-167 of the device's information block), read afresh
// at every call.
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/PellicorInterface.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace pellicor {

using DeviceInfo = std::array<BYTE, VX::Xctl::kDeviceInfoSize>;

struct Registration {
    std::string identity; // "<A>:<B>"
    // Zero but for the two identifiers and the watch flag, which is set.
    DeviceInfo info{};
};

// Every device recorded with a "LastPath".
std::vector<Registration> ReadRegistrations();
// The device's "LastPath" (up to its first NUL); nothing when it is missing or no text.
std::optional<std::u16string> ReadLastPath(const DeviceInfo& info);

} // namespace pellicor
