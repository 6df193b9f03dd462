// Language identifiers: a primary language in bits 0-9 and a sub-language above them.
#pragma once

#include "platform/base/Types.h"

using LANGID = WORD;
constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr LANGID MAKELANGID(WORD primary, WORD sub) {
    return static_cast<LANGID>((sub << 10) | primary);
}
