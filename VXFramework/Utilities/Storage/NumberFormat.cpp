#include "VXFramework/Utilities/Storage/NumberFormat.h"

#include <string>

namespace VX {

namespace {

// Puts the point before the last decimals digits, padding with zeros in front.
StringT<WCHAR, char> PlacePoint(const StringT<WCHAR, char>& digits, LONG decimals) {
    std::u16string text(digits.c_str(), digits.GetLength());
    auto places = static_cast<std::size_t>(decimals);
    if (text.size() < places)
        text.insert(0, places - text.size(), u'0');
    text.insert(text.size() - places, 1, u'.');
    return StringT<WCHAR, char>(text.c_str());
}

} // namespace

StringT<WCHAR, char> IntToFixedPointString(LONG value, LONG decimals) {
    if (decimals <= 0)
        return StringT<WCHAR, char>::Format(u"%d", value);
    // The digits of the magnitude are split, then the sign goes in front of them all.
    LONGLONG magnitude = value < 0 ? -static_cast<LONGLONG>(value) : value;
    StringT<WCHAR, char> text =
        PlacePoint(StringT<WCHAR, char>::Format(u"%I64d", magnitude), decimals);
    return value < 0 ? StringT<WCHAR, char>(u'-') + text : text;
}

StringT<WCHAR, char> UIntToFixedPointString(ULONG value, LONG decimals) {
    StringT<WCHAR, char> digits = StringT<WCHAR, char>::Format(u"%u", value);
    return decimals <= 0 ? digits : PlacePoint(digits, decimals);
}

StringT<WCHAR, char> DoubleToString(double value, LONG precision) {
    if (precision < 0)
        return StringT<WCHAR, char>::Format(u"%lf", value);
    std::u16string format = u"%.";
    AppendDecimal(format, precision);
    format += u"lf";
    return StringT<WCHAR, char>::Format(format.c_str(), value);
}

void AppendDecimal(std::u16string& text, LONGLONG value) {
    if (value < 0)
        text += u'-';
    char16_t digits[20];
    int length = 0;
    // The magnitude as unsigned, so that the most negative value has one too.
    ULONGLONG rest = value < 0 ? 0 - static_cast<ULONGLONG>(value) : static_cast<ULONGLONG>(value);
    do {
        digits[length++] = static_cast<char16_t>(u'0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    while (length > 0)
        text += digits[--length];
}

} // namespace VX
