/*
 * Turns attribute text into numbers, colours and keyword codes, with no state kept between calls.
 * The signed number readers take a pointer into the text, let ReadSign move it past blanks and a
 * sign, and then consume digits until another character or the terminating zero stops them.
 * ToInteger tries its hexadecimal form first and otherwise hands the whole text to ToDecimal. The
 * keyword readers compare exactly, and some build on one another: ToSizeKind on ToPositionKind,
 * ToTextOverflowX on ToTextOverflowY.
 */
#include "VXFramework/ControlBase/SkinValues.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>

namespace VX::SkinValues {

namespace {

bool IsBlank(WCHAR c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool IsDigit(WCHAR c) {
    return c >= u'0' && c <= u'9';
}

// The -1 for a non-digit, the terminating zero included, is what ends the loop in ToInteger.
int HexDigit(WCHAR c) {
    if (IsDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Skips blanks and reads a sign; true for a minus.
bool ReadSign(const WCHAR*& p) {
    while (IsBlank(*p))
        ++p;
    bool negative = *p == u'-';
    // At most one sign is consumed, so "--5" leaves a minus where digits are expected and reads as
    // 0.
    if (*p == u'-' || *p == u'+')
        ++p;
    return negative;
}

// Appends the digits at p to out; the count appended.
size_t TakeDigits(const WCHAR*& p, std::string& out) {
    size_t count = 0;
    for (; IsDigit(*p); ++p, ++count)
        out.push_back(static_cast<char>(*p));
    return count;
}

} // namespace

bool ToBool(const Text& text) {
    return text == u"True";
}

LONG ToDecimal(const Text& text) {
    const WCHAR* p = text.c_str();
    bool negative = ReadSign(p);
    LONGLONG value = 0;
    // The negation is done in 64 bits because 2147483648 does not fit in an int. Clamping after
    // each digit keeps the value small enough that the next multiplication by 10 cannot overflow:
    // "2147483649" becomes 2147483647 at its last digit.
    const LONGLONG limit = negative ? -LONGLONG{INT_MIN} : LONGLONG{INT_MAX};
    for (; IsDigit(*p); ++p) {
        value = value * 10 + (*p - u'0');
        if (value > limit)
            value = limit; // saturated; the remaining digits change nothing
    }
    return static_cast<LONG>(negative ? -value : value);
}

LONG ToInteger(const Text& text) {
    const WCHAR* p = text.c_str();
    // The prefix must stand at the very start: " 0x10" goes to ToDecimal, which stops at the x and
    // gives 0.
    if (p[0] != u'0' || p[1] != u'x')
        return ToDecimal(text);
    p += 2;
    LONG value = 0;
    for (int i = 0; i < 4 && HexDigit(*p) >= 0; ++i, ++p)
        value = value * 16 + HexDigit(*p);
    return value;
}

float ToReal(const Text& text) {
    const WCHAR* p = text.c_str();
    bool negative = ReadSign(p);
    std::string number;
    size_t digits = TakeDigits(p, number);
    if (*p == u'.') {
        number.push_back('.');
        ++p;
        digits += TakeDigits(p, number);
    }
    if (digits == 0)
        return 0.0f;
    if (*p == u'e' || *p == u'E') {
        // The exponent is scanned through a separate pointer and joined only if it has digits, so
        // "2em" still reads as 2.
        const WCHAR* exponent = p + 1;
        std::string part = "e";
        if (*exponent == u'-' || *exponent == u'+')
            part.push_back(static_cast<char>(*exponent++));
        if (TakeDigits(exponent, part) > 0)
            number += part;
    }
    double value = 0;
    // The sign is kept out of the number because from_chars rejects a leading plus.
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // Too large, or too small to be told from 0: which one the exponent's sign says.
        size_t e = number.find('e');
        // from_chars leaves the value untouched on a range error, so it is set here: "1e-999"
        // gives 0, while "1e999" gives DBL_MAX and is then cut to FLT_MAX.
        value = (e != std::string::npos && number[e + 1] == '-') ? 0.0 : DBL_MAX;
    }
    if (value > FLT_MAX)
        value = FLT_MAX;
    float result = static_cast<float>(value);
    return negative ? -result : result;
}

LColorF ToColor(const Text& text) {
    LColorF color;
    color.FromHexText(text.ToNarrow().c_str());
    return color;
}

LONG ToColorType(const Text& text) {
    if (text == u"LinearGradient")
        return 1;
    if (text == u"RadialGradient")
        return 2;
    return 0;
}

LONG ToResizeType(const Text& text) {
    if (text == u"Tile")
        return 1;
    if (text == u"Center")
        return 2;
    return 0;
}

LONG ToPositionKind(const Text& text) {
    if (text == u"Parent" || text == u"Screen")
        return 0;
    if (text == u"Client" || text == u"Active Window")
        return 1;
    return 2;
}

LONG ToSizeKind(const Text& text) {
    if (text == u"Self")
        return 2;
    // A sibling's 2 would collide with the code for "Self", so it moves to 3.
    LONG kind = ToPositionKind(text);
    return kind == 2 ? 3 : kind;
}

bool ToLimitNamed(const Text& text) {
    return !(text == u"Self");
}

bool ToTextOverflowX(const Text& text, LONG& value) {
    if (text == u"Wrap") {
        value = 2;
        return true;
    }
    return ToTextOverflowY(text, value);
}

bool ToTextOverflowY(const Text& text, LONG& value) {
    if (text == u"Clip")
        value = 0;
    else if (text == u"Expand")
        value = 1;
    else
        return false;
    return true;
}

} // namespace VX::SkinValues
