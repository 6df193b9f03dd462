// LColorF: the framework's colour, red, green, blue and alpha as floats nominally in 0..1, read
// from the skin's hexadecimal texts and packed to 0xAARRGGBB for the platform's drawing calls.
#pragma once

#include "platform/base/Types.h"

namespace VX {

struct LColorF {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 0;

    // Each byte of 0xAARRGGBB times the single-precision value of 1/255.
    static LColorF FromARGB(DWORD argb);

    // Sets channels from a skin text: a leading "0x" or "0X" skipped, the rest read as up to 8
    // hexadecimal digits (0 when none) and used by its length: 2 characters set alpha, 6 red,
    // green and blue, 8 all four; any other length, or a null text, changes nothing.
    void FromHexText(const char* text);

    // Each channel times 255, rounded half away from zero and clamped to 0..255.
    DWORD ToARGB() const;

    bool operator==(const LColorF& other) const {
        return red == other.red && green == other.green && blue == other.blue &&
               alpha == other.alpha;
    }
};

} // namespace VX
