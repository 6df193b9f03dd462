#include "DeviceControl/GeneratedCode/Engine/Inc/ParamDefaults.h"

#include <vector>

using VX::Variant;

namespace {

Variant Int(std::int32_t value) {
    Variant v;
    v.SetInt(value);
    return v;
}

Variant Double(double value) {
    Variant v;
    v.SetDouble(value);
    return v;
}

Variant Bool(bool value) {
    Variant v;
    BYTE byte = value ? 1 : 0;
    v.Set(VX::VariantType::Bool, &byte, 1);
    return v;
}

Variant List(std::vector<Variant> elements) {
    Variant v;
    v.SetElements(elements.data(), static_cast<ULONG>(elements.size()));
    return v;
}

// "spdf" as a big-endian four-character code.
constexpr std::int32_t kSpdifCode = 0x73706466;

} // namespace

Variant GetDeviceParamDefault(std::uint32_t offset) {
    switch (offset) {
    case 2: // ASIO buffer size in samples
        return Int(256);
    case 3: // buffer-size range: minimum, maximum, granularity
        return List({Int(64), Int(4096), Int(32)});
    case 4: // sample rate
        return Double(44100.0);
    case 5: // available rates: two leading elements, then one double per rate
        return List({Int(0), Bool(false), Double(44100.0)});
    case 6: // clock-source index
        return Int(0);
    case 7: // clock sources: one record [index, code]
        return List({List({Int(0), Int(kSpdifCode)})});
    case 8: // clock status
        return Bool(true);
    case 9:  // streaming
    case 10: // second status flag
        return Bool(false);
    default: // the version values and anything outside the device
        return Variant();
    }
}
