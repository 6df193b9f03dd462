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
    // "%.<precision>lf", written in place rather than formatted.
    WCHAR format[20] = {u'%', u'.'};
    WCHAR digits[12];
    int count = 0;
    for (LONG rest = precision; count == 0 || rest > 0; rest /= 10)
        digits[count++] = static_cast<WCHAR>(u'0' + rest % 10);
    int length = 2;
    while (count > 0)
        format[length++] = digits[--count];
    format[length++] = u'l';
    format[length++] = u'f';
    format[length] = 0;
    return StringT<WCHAR, char>::Format(format, value);
}

} // namespace VX
