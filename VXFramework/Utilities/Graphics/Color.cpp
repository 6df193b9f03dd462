/*
 * Converts colours between four floats, nominally 0 to 1, and packed 0xAARRGGBB words, and reads
 * them from hexadecimal text; FromByte and ToByte do the work for each channel.
 */
#include "VXFramework/Utilities/Graphics/Color.h"

#include "VXFramework/Utilities/Geometry/Conversions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace VX {

namespace {

constexpr float kByteScale = 0.003921569f; // 1/255 in single precision

float FromByte(DWORD value, int shift) {
    return static_cast<float>((value >> shift) & 0xFF) * kByteScale;
}

// Rounded and saturated before the clamp: 0.5 gives 127.5 and so 128, 1.2 gives 306 and so 255,
// NaN gives 0.
DWORD ToByte(float value) {
    return static_cast<DWORD>(std::clamp<LONG>(RoundToLong(value * 255.0), 0, 255));
}

} // namespace

LColorF LColorF::FromARGB(DWORD argb) {
    return {FromByte(argb, 16), FromByte(argb, 8), FromByte(argb, 0), FromByte(argb, 24)};
}

void LColorF::FromHexText(const char* text) {
    if (!text)
        return;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    unsigned long parsed = 0;
    if (std::sscanf(text, "%8lx", &parsed) != 1)
        parsed = 0;
    auto value = static_cast<DWORD>(parsed);
    // The length after any 0x picks the channels: "80" sets only alpha, "FF8000" leaves alpha
    // alone, and other lengths change nothing.
    switch (std::strlen(text)) {
    case 2:
        alpha = FromByte(value, 0);
        break;
    case 6:
        red = FromByte(value, 16);
        green = FromByte(value, 8);
        blue = FromByte(value, 0);
        break;
    case 8:
        *this = FromARGB(value);
        break;
    default:
        break;
    }
}

DWORD LColorF::ToARGB() const {
    return ToByte(alpha) << 24 | ToByte(red) << 16 | ToByte(green) << 8 | ToByte(blue);
}

} // namespace VX
