/*
 * Turns texts and numbers into registry bytes and checks text bytes on the way back. The encoders
 * write each UTF-16 unit low byte first through AppendUnits, and the decoders rebuild the units
 * through Units, which needs an even size. A decoder assigns its output only after all checks
 * pass, so a refusal leaves the caller's variable as it was.
 */
#include "platform/base/RegistryData.h"

namespace plat {

namespace {

void AppendUnits(std::vector<BYTE>& out, std::u16string_view text) {
    for (WCHAR c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
}

std::u16string Units(const std::vector<BYTE>& data) {
    std::u16string units(data.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<WCHAR>(data[2 * i] | (data[2 * i + 1] << 8));
    return units;
}

} // namespace

std::vector<BYTE> RegSzData(std::u16string_view text) {
    std::vector<BYTE> out;
    out.reserve(text.size() * 2 + 2);
    AppendUnits(out, text);
    // The length of 1 is given explicitly: a view made from the literal alone would stop at the
    // NUL and append nothing.
    AppendUnits(out, std::u16string_view(u"\0", 1));
    return out;
}

std::vector<BYTE> RegMultiSzData(const std::vector<std::u16string>& texts) {
    std::vector<BYTE> out;
    for (const auto& t : texts) {
        AppendUnits(out, t);
        AppendUnits(out, std::u16string_view(u"\0", 1));
    }
    AppendUnits(out, std::u16string_view(u"\0", 1));
    return out;
}

std::vector<BYTE> RegDwordData(DWORD value) {
    std::vector<BYTE> out(4);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<BYTE>(value >> (8 * i));
    return out;
}

std::vector<BYTE> RegQwordData(ULONGLONG value) {
    std::vector<BYTE> out(8);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<BYTE>(value >> (8 * i));
    return out;
}

bool DecodeRegSz(const std::vector<BYTE>& data, std::u16string& text) {
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    std::u16string units = Units(data);
    // The first NUL must also be the last unit: "a\0b\0" has its first at index 1 instead of 3 and
    // is refused.
    if (units.back() != 0 || units.find(u'\0') != units.size() - 1)
        return false;
    units.pop_back();
    text = std::move(units);
    return true;
}

bool DecodeRegMultiSz(const std::vector<BYTE>& data, std::vector<std::u16string>& texts) {
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    std::u16string units = Units(data);
    std::vector<std::u16string> items;
    size_t pos = 0;
    while (pos < units.size() && units[pos] != 0) {
        size_t end = units.find(u'\0', pos);
        if (end == std::u16string::npos)
            return false;
        items.emplace_back(units.substr(pos, end - pos));
        pos = end + 1;
    }
    // The loop stops at the empty text that closes the list, which must be the last unit:
    // "a\0b\0\0" stops at 4 of 5 units and passes, while "a\0" runs to 2 of 2 and is refused.
    if (pos != units.size() - 1)
        return false;
    texts = std::move(items);
    return true;
}

} // namespace plat
