// Another program's selection data as the clipboard's text blocks, over arbitrary bytes: the
// first byte picks the target the bytes came as (bit 0: STRING, else UTF8_STRING), the rest are
// the data. Checked: the CF_UNICODETEXT block is whole UTF-16 units ending in a terminator, holds
// no lone surrogate, and reads back (up to its first terminator) as the text the data decode to;
// the CF_TEXT block has one character for each character of the text and ends in a terminator;
// STRING data map byte for byte; text sent back as UTF-8 decodes to the same text.
#include "fuzz/FuzzCheck.h"
#include "platform/base/Utf16.h"
#include "platform/user32/x11/SelectionText.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace plat::x11;

namespace {

bool IsHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const SelectionEncoding encoding =
        (data[0] & 1) ? SelectionEncoding::Latin1 : SelectionEncoding::Utf8;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const ClipboardTexts texts = TextsFromSelection(bytes, encoding);

    FUZZ_CHECK(texts.unicode.size() % 2 == 0 && texts.unicode.size() >= 2);
    FUZZ_CHECK(texts.unicode[texts.unicode.size() - 1] == 0 &&
               texts.unicode[texts.unicode.size() - 2] == 0);
    std::u16string units;
    for (size_t i = 0; i + 2 < texts.unicode.size(); i += 2)
        units.push_back(
            static_cast<char16_t>(static_cast<unsigned char>(texts.unicode[i]) |
                                  static_cast<unsigned char>(texts.unicode[i + 1]) << 8));
    size_t characters = 0;
    for (size_t i = 0; i < units.size(); ++i, ++characters) {
        FUZZ_CHECK(!IsLow(units[i]));
        if (IsHigh(units[i])) {
            FUZZ_CHECK(i + 1 < units.size() && IsLow(units[i + 1]));
            ++i;
        }
    }
    FUZZ_CHECK(texts.ansi.size() == characters + 1 && texts.ansi.back() == '\0');

    if (encoding == SelectionEncoding::Latin1) {
        FUZZ_CHECK(units.size() == bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) {
            FUZZ_CHECK(units[i] == static_cast<unsigned char>(bytes[i]));
            FUZZ_CHECK(texts.ansi[i] == bytes[i]);
        }
    } else {
        FUZZ_CHECK(units == plat::Utf8ToUtf16(bytes));
    }

    const std::u16string read = TextOfBlock(texts.unicode.data(), texts.unicode.size());
    FUZZ_CHECK(read == std::u16string_view(units).substr(0, units.find(u'\0')));
    FUZZ_CHECK(plat::Utf8ToUtf16(SelectionFromText(units, SelectionEncoding::Utf8)) == units);
    return 0;
}
