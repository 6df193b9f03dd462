// The byte forms of typed registry values: UTF-16 text with its terminator, lists of texts,
// little-endian numbers, and the checks that tell whether bytes are exactly such a form.
#pragma once

#include "platform/base/Types.h"

#include <string>
#include <string_view>
#include <vector>

namespace plat {

std::vector<BYTE> RegSzData(std::u16string_view text);
// Each text with its terminator, then one more terminator ("a\0b\0\0"; an empty list is "\0").
std::vector<BYTE> RegMultiSzData(const std::vector<std::u16string>& texts);
std::vector<BYTE> RegDwordData(DWORD value);
std::vector<BYTE> RegQwordData(ULONGLONG value);

// True when data is exactly RegSzData(text) (one terminator at the end and none before it).
bool DecodeRegSz(const std::vector<BYTE>& data, std::u16string& text);
// True when data is exactly RegMultiSzData(texts) with no empty text in the list.
bool DecodeRegMultiSz(const std::vector<BYTE>& data, std::vector<std::u16string>& texts);

} // namespace plat
