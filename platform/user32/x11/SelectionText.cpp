// Conversions between selection data and clipboard blocks.
#include "platform/user32/x11/SelectionText.h"

#include "platform/base/Utf16.h"

#include <cstring>

namespace plat::x11 {

namespace {

// Writes the low byte first whatever the machine's byte order: U+20AC becomes AC 20.
void AppendUnit(std::string& out, char16_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

std::string Latin1Of(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit <= 0xFF) {
            out.push_back(static_cast<char>(unit));
            continue;
        }
        out.push_back('?');
        // A surrogate pair is skipped as a whole, while an unpaired surrogate gives its own "?".
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            ++i; // one character, one "?"
    }
    return out;
}

} // namespace

// Both blocks are built from the same UTF-16 text, so they agree. Their sizes include the
// terminator: "ab" gives 6 bytes of unicode and 3 of ansi.
ClipboardTexts TextsFromSelection(std::string_view bytes, SelectionEncoding encoding) {
    std::u16string text;
    if (encoding == SelectionEncoding::Utf8) {
        text = plat::Utf8ToUtf16(bytes);
    } else {
        text.reserve(bytes.size());
        // Latin-1 bytes equal their code points. The cast matters where char is signed: 0xE9 would
        // otherwise become 0xFFE9.
        for (char c : bytes)
            text.push_back(static_cast<unsigned char>(c));
    }
    ClipboardTexts out;
    out.unicode.reserve(text.size() * 2 + 2);
    for (char16_t unit : text)
        AppendUnit(out.unicode, unit);
    AppendUnit(out.unicode, 0);
    out.ansi = Latin1Of(text);
    out.ansi.push_back('\0');
    return out;
}

std::u16string TextOfBlock(const void* block, size_t size) {
    std::u16string text;
    if (!block)
        return text;
    const auto* bytes = static_cast<const unsigned char*>(block);
    // Stops at the block's end even without a terminator, and ignores an odd last byte. Reading
    // single bytes leaves the block free of any alignment needs.
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

// The result has no terminator, unlike the blocks made by TextsFromSelection.
std::string SelectionFromText(std::u16string_view text, SelectionEncoding encoding) {
    return encoding == SelectionEncoding::Utf8 ? plat::Utf16ToUtf8(text) : Latin1Of(text);
}

} // namespace plat::x11
