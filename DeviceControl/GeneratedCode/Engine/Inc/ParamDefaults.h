// The defaults of the device's eleven parameters, by offset from its first parameter ID.
#pragma once

#include "VXFramework/Utilities/Storage/Variant.h"

#include <cstdint>

constexpr std::uint32_t kDeviceParamCount = 11;

// The default of offset 0..10 (empty for the two version values); empty for any other offset.
VX::Variant GetDeviceParamDefault(std::uint32_t offset);
