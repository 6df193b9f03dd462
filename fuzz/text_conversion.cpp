// UTF-8 and UTF-16 conversion of arbitrary bytes. The first byte picks the mode (bit 0) and the
// target room (the other bits); the rest is the text, read as UTF-8 and again as UTF-16 units.
// Checked: nothing is written past the target (guard units), both cursors stay in bounds, a
// strict conversion that succeeds round-trips to identical input, and the string conversions
// agree with the converter.
#include "VXFramework/Utilities/Storage/ConvertUTF.h"
#include "VXFramework/Utilities/Storage/StringT.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace VX;

namespace {

constexpr size_t kGuard = 4;

// Converts UTF-8 into a target of room units followed by guard units; returns the units written.
std::vector<WCHAR> FromUtf8(const BYTE* bytes, size_t size, size_t room, ConversionFlags flags,
                            ConversionResult& result, size_t& consumed) {
    std::vector<WCHAR> target(room + kGuard, 0xA5A5);
    const BYTE* source = bytes;
    WCHAR* out = target.data();
    result = ConvertUTF8ToUTF16(&source, bytes + size, &out, target.data() + room, flags);
    FUZZ_CHECK(result <= SourceIllegal);
    FUZZ_CHECK(source >= bytes && source <= bytes + size);
    FUZZ_CHECK(out >= target.data() && out <= target.data() + room);
    for (size_t i = room; i < room + kGuard; ++i)
        FUZZ_CHECK(target[i] == 0xA5A5);
    FUZZ_CHECK((result == ConversionOK) == (source == bytes + size));
    consumed = static_cast<size_t>(source - bytes);
    return std::vector<WCHAR>(target.data(), out);
}

std::vector<BYTE> FromUtf16(const WCHAR* units, size_t count, size_t room, ConversionFlags flags,
                            ConversionResult& result) {
    std::vector<BYTE> target(room + kGuard, 0xA5);
    const WCHAR* source = units;
    BYTE* out = target.data();
    result = ConvertUTF16ToUTF8(&source, units + count, &out, target.data() + room, flags);
    FUZZ_CHECK(result <= SourceIllegal);
    FUZZ_CHECK(source >= units && source <= units + count);
    FUZZ_CHECK(out >= target.data() && out <= target.data() + room);
    for (size_t i = room; i < room + kGuard; ++i)
        FUZZ_CHECK(target[i] == 0xA5);
    FUZZ_CHECK((result == ConversionOK) == (source == units + count));
    return std::vector<BYTE>(target.data(), out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    ConversionFlags flags = (data[0] & 1) ? LenientConversion : StrictConversion;
    size_t room = data[0] >> 1;
    const BYTE* text = data + 1;
    size_t length = size - 1;

    // UTF-8 into a target of the chosen room, then into one that always suffices.
    ConversionResult result;
    size_t consumed;
    FromUtf8(text, length, room, flags, result, consumed);
    std::vector<WCHAR> wide = FromUtf8(text, length, length + 1, flags, result, consumed);
    FUZZ_CHECK(result != TargetExhausted);
    if (result == ConversionOK && flags == StrictConversion) {
        ConversionResult back;
        std::vector<BYTE> bytes = FromUtf16(wide.data(), wide.size(), 4 * wide.size(), flags, back);
        FUZZ_CHECK(back == ConversionOK);
        FUZZ_CHECK(std::equal(bytes.begin(), bytes.end(), text, text + length));
    }

    // The string conversion keeps what the lenient converter gives up to its first 0 unit.
    ConversionResult lenient;
    std::vector<WCHAR> expected =
        FromUtf8(text, length, length + 1, LenientConversion, lenient, consumed);
    StringT<WCHAR, char> string(reinterpret_cast<const char*>(text), static_cast<int>(length));
    RCPtr<LIBuffer> buffer;
    HRESULT converted = StringT<WCHAR, char>::ConvertFrom(
        buffer, reinterpret_cast<const char*>(text), static_cast<int>(length));
    size_t end = 0;
    while (end < expected.size() && expected[end])
        ++end;
    bool emptyText = length == 0 || text[0] == 0;
    FUZZ_CHECK(string.GetLength() == (emptyText ? 0 : end));
    FUZZ_CHECK(std::equal(string.c_str(), string.c_str() + string.GetLength(), expected.begin()));
    FUZZ_CHECK(string.c_str()[string.GetLength()] == 0);
    FUZZ_CHECK(converted == (emptyText || lenient == ConversionOK ? S_OK : E_FAIL));
    FUZZ_CHECK(buffer->GetSize() == (string.GetLength() + 1) * sizeof(WCHAR));

    // The same bytes as UTF-16 units.
    std::vector<WCHAR> units(length / 2);
    for (size_t i = 0; i < units.size(); ++i)
        std::memcpy(&units[i], text + 2 * i, sizeof(WCHAR));
    FromUtf16(units.data(), units.size(), room, flags, result);
    std::vector<BYTE> utf8 = FromUtf16(units.data(), units.size(), 3 * units.size(), flags, result);
    FUZZ_CHECK(result != TargetExhausted);
    if (result == ConversionOK && flags == StrictConversion) {
        ConversionResult back;
        std::vector<WCHAR> again =
            FromUtf8(utf8.data(), utf8.size(), units.size(), flags, back, consumed);
        FUZZ_CHECK(back == ConversionOK && again == units);
    }
    units.push_back(0);
    StringT<char, WCHAR> narrow(StringT<WCHAR, char>(units.data()));
    FUZZ_CHECK(narrow.GetLength() == std::strlen(narrow.c_str()));
    return 0;
}
