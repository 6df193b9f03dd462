/*
 * Provides formatted output, number parsing, case mapping and character classes for 16-bit text.
 * _vsnwprintf_s wraps the caller's buffer in an Output and lets Expand walk the format: numbers go
 * through the C library's narrow snprintf and are widened, while strings and characters are padded
 * here. Output never writes a terminator; _vsnwprintf_s does that once it knows whether the text
 * was valid, complete or cut. The integer parsers share one saturating template. Case mapping
 * follows the C library's current locale, whereas iswprint and iswspace use fixed tables.
 */
#include "platform/win32/RuntimeText.h"

#include "platform/base/Utf16.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <locale.h>
#include <string>
#include <type_traits>

namespace {

bool IsBlank(unsigned c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsSurrogate(WCHAR c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// The formatted text, cut at limit units.
class Output {
public:
    // The limit leaves out the terminator, so the buffer needs at least one unit more than limit.
    Output(WCHAR* buffer, std::size_t limit) : m_buffer(buffer), m_limit(limit) {}

    // Overflow means that a unit was turned away, not that the buffer is full: with a limit of 3,
    // "abc" fits, while "abcd" keeps "abc" and sets the flag.
    void Put(WCHAR c) {
        if (m_length < m_limit)
            m_buffer[m_length++] = c;
        else
            m_overflow = true;
    }
    void Repeat(WCHAR c, std::size_t n) {
        // Ending at the overflow keeps a huge width from looping long after the buffer is full.
        for (std::size_t i = 0; i < n && !m_overflow; ++i)
            Put(c);
    }
    // A piece of text padded to width with blanks, on the left unless leftAlign.
    template <class Unit>
    void Padded(const Unit* text, std::size_t length, std::size_t width, bool leftAlign) {
        std::size_t pad = width > length ? width - length : 0;
        if (!leftAlign)
            Repeat(u' ', pad);
        for (std::size_t i = 0; i < length && !m_overflow; ++i)
            Put(static_cast<WCHAR>(text[i]));
        if (leftAlign)
            Repeat(u' ', pad);
    }

    std::size_t Length() const { return m_length; }
    bool Overflow() const { return m_overflow; }

private:
    WCHAR* m_buffer;
    std::size_t m_limit;
    std::size_t m_length = 0;
    bool m_overflow = false;
};

enum class Size { Default, Char, Short, Long, LongLong, Pointer, LongDouble, Wide };

// One parsed conversion. The flags are kept as narrow characters because they are pasted into a
// snprintf format; a precision of -1 means none was given, which differs from 0.
struct Spec {
    std::string flags;
    int width = 0;
    int precision = -1;
    Size size = Size::Default;
};

// Reads the size prefix at p, advancing it.
Size ReadSize(const WCHAR*& p) {
    // Moves p only when the whole prefix matches. The terminator of the format matches no prefix
    // unit, so the comparison cannot run past it.
    auto starts = [&p](const char16_t* s) {
        std::size_t i = 0;
        for (; s[i]; ++i)
            if (p[i] != s[i])
                return false;
        p += i;
        return true;
    };
    // Longer prefixes must be tried before their beginnings: "hh" before "h", "ll" before "l", and
    // "I64" and "I32" before "I". Otherwise "I64d" would be read as "I" followed by the conversion
    // '6'.
    if (starts(u"hh"))
        return Size::Char;
    if (starts(u"h"))
        return Size::Short;
    if (starts(u"ll") || starts(u"I64") || starts(u"j"))
        return Size::LongLong;
    if (starts(u"l") || starts(u"I32"))
        return Size::Long;
    if (starts(u"I") || starts(u"z") || starts(u"t"))
        return Size::Pointer;
    if (starts(u"L"))
        return Size::LongDouble;
    if (starts(u"w"))
        return Size::Wide;
    return Size::Default;
}

// Formats one numeric conversion through the C library's narrow formatter.
template <class Value>
void FormatNumber(Output& out, const Spec& spec, const char* length, char conversion, Value value) {
    // "%.*" with a negative precision means no precision.
    std::string format = "%" + spec.flags + "*.*" + length + conversion;
    // With flags "-", length "ll" and conversion 'd' the format is "%-*.*lld". Width and precision
    // travel as arguments, and the type of value must match length and conversion.
    int precision = spec.precision;
    char small[128];
    int n = std::snprintf(small, sizeof(small), format.c_str(), spec.width, precision, value);
    if (n < 0)
        return;
    // snprintf returns the full length even when it had to cut. "%.200d" gives 200, which does not
    // fit, so the second pass formats into 201 characters.
    if (static_cast<std::size_t>(n) < sizeof(small)) {
        // The width is 0 because snprintf has already padded the number.
        out.Padded(small, static_cast<std::size_t>(n), 0, false);
        return;
    }
    std::string large(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(large.data(), large.size(), format.c_str(), spec.width, precision, value);
    out.Padded(large.data(), static_cast<std::size_t>(n), 0, false);
}

// UTF-8 text read for %S: at most precision UTF-16 units (all when negative).
std::u16string NarrowText(const char* text, int precision) {
    std::size_t bytes = 0;
    std::size_t units = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    // Measures first how many bytes make up the allowed units, so with a precision the text is not
    // read further than needed. With a precision of 2, "a" (one byte) and "é" (two bytes) use up
    // both units and the loop ends after three bytes.
    while (s[bytes] && (precision < 0 || units < static_cast<std::size_t>(precision))) {
        unsigned char lead = s[bytes];
        std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A four-byte character becomes a surrogate pair. If it starts at the last allowed unit,
        // the count goes one over and the resize below cuts it back.
        units += length == 4 ? 2 : 1;
        std::size_t i = 1;
        // Checks each continuation byte for the terminator, so a sequence cut short at the end of
        // the text does not lead past it.
        while (i < length && s[bytes + i])
            ++i;
        bytes += i;
    }
    std::u16string wide = plat::Utf8ToUtf16(std::string_view(text, bytes));
    if (precision >= 0 && wide.size() > static_cast<std::size_t>(precision))
        wide.resize(static_cast<std::size_t>(precision));
    return wide;
}

// Expands format into out; false for a format the runtime refuses.
bool Expand(Output& out, const WCHAR* format, va_list args) {
    // Ends at the first overflow, so the rest of the format is neither checked nor given its
    // arguments.
    for (const WCHAR* p = format; *p && !out.Overflow(); ++p) {
        if (*p != u'%') {
            out.Put(*p);
            continue;
        }
        ++p;
        Spec spec;
        for (; *p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0'; ++p)
            if (spec.flags.find(static_cast<char>(*p)) == std::string::npos)
                spec.flags += static_cast<char>(*p);
        if (*p == u'*') {
            spec.width = va_arg(args, int);
            // A negative "*" width means left alignment with the width's magnitude. INT_MIN has no
            // positive counterpart in an int, so it becomes INT_MAX.
            if (spec.width < 0) {
                spec.flags += '-';
                spec.width = spec.width == INT_MIN ? INT_MAX : -spec.width;
            }
            ++p;
        } else {
            for (; *p >= u'0' && *p <= u'9'; ++p)
                spec.width = spec.width > 100000000 ? spec.width : spec.width * 10 + (*p - u'0');
        }
        if (*p == u'.') {
            ++p;
            // A "." without digits means precision 0, not a missing precision.
            spec.precision = 0;
            if (*p == u'*') {
                spec.precision = va_arg(args, int);
                if (spec.precision < 0)
                    spec.precision = -1;
                ++p;
            } else {
                for (; *p >= u'0' && *p <= u'9'; ++p)
                    spec.precision = spec.precision > 100000000 ? spec.precision
                                                                : spec.precision * 10 + (*p - u'0');
            }
        }
        spec.size = ReadSize(p);
        bool leftAlign = spec.flags.find('-') != std::string::npos;
        WCHAR conversion = *p;
        switch (conversion) {
        case u'%':
            out.Put(u'%');
            break;
        case u'd':
        case u'i':
            switch (spec.size) {
            // Arguments shorter than int arrive promoted to int, so they are read as int and then
            // narrowed: "%hhd" with 300 prints 44.
            case Size::Char:
                FormatNumber(out, spec, "hh", 'd', static_cast<signed char>(va_arg(args, int)));
                break;
            case Size::Short:
                FormatNumber(out, spec, "h", 'd', static_cast<short>(va_arg(args, int)));
                break;
            case Size::LongLong:
                FormatNumber(out, spec, "ll", 'd', va_arg(args, long long));
                break;
            case Size::Pointer:
                FormatNumber(out, spec, "ll", 'd',
                             static_cast<long long>(va_arg(args, std::intptr_t)));
                break;
            // Size::Long belongs here too: a Windows long has 32 bits, so "%ld" and "%I32d" take
            // an int, whatever size long has on the host.
            default:
                FormatNumber(out, spec, "", 'd', va_arg(args, int));
                break;
            }
            break;
        case u'u':
        case u'o':
        case u'x':
        case u'X': {
            char c = static_cast<char>(conversion);
            switch (spec.size) {
            // Narrowed as in the signed case: "%hx" with 0x12345 prints 2345.
            case Size::Char:
                FormatNumber(out, spec, "hh", c,
                             static_cast<unsigned char>(va_arg(args, unsigned)));
                break;
            case Size::Short:
                FormatNumber(out, spec, "h", c,
                             static_cast<unsigned short>(va_arg(args, unsigned)));
                break;
            case Size::LongLong:
                FormatNumber(out, spec, "ll", c, va_arg(args, unsigned long long));
                break;
            case Size::Pointer:
                FormatNumber(out, spec, "ll", c,
                             static_cast<unsigned long long>(va_arg(args, std::uintptr_t)));
                break;
            default:
                FormatNumber(out, spec, "", c, va_arg(args, unsigned));
                break;
            }
            break;
        }
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            if (spec.size == Size::LongDouble)
                FormatNumber(out, spec, "L", static_cast<char>(conversion),
                             va_arg(args, long double));
            else
                FormatNumber(out, spec, "", static_cast<char>(conversion), va_arg(args, double));
            break;
        case u'p': {
            // Uses its own spec, so the caller's flags, width and precision have no effect. On a
            // 64-bit build 0x1234 prints as 0000000000001234, in upper case and without a prefix.
            Spec hex;
            hex.flags = "0";
            hex.width = static_cast<int>(2 * sizeof(void*));
            FormatNumber(out, hex, "ll", 'X',
                         static_cast<unsigned long long>(
                             reinterpret_cast<std::uintptr_t>(va_arg(args, void*))));
            break;
        }
        case u'c':
        case u'C': {
            // In a wide format "%c" takes a wide character and "%C" a narrow one; "h" forces
            // narrow, while "l" or "w" forces wide. The strings below follow the same rule.
            bool narrow =
                spec.size == Size::Short ||
                (conversion == u'C' && spec.size != Size::Long && spec.size != Size::Wide);
            int value = va_arg(args, int);
            WCHAR c = narrow ? static_cast<WCHAR>(static_cast<unsigned char>(value))
                             : static_cast<WCHAR>(value);
            out.Padded(&c, 1, static_cast<std::size_t>(spec.width), leftAlign);
            break;
        }
        case u's':
        case u'S': {
            bool narrow =
                spec.size == Size::Short ||
                (conversion == u'S' && spec.size != Size::Long && spec.size != Size::Wide);
            std::u16string text;
            if (narrow) {
                const char* s = va_arg(args, const char*);
                text = NarrowText(s ? s : "(null)", spec.precision);
            } else {
                const WCHAR* s = va_arg(args, const WCHAR*);
                if (!s)
                    s = u"(null)";
                std::size_t length =
                    spec.precision < 0
                        ? plat::Utf16Length(s)
                        : plat::Utf16LengthBounded(s, static_cast<std::size_t>(spec.precision));
                text.assign(s, length);
            }
            // The precision has already cut the text, and the width pads what is left: "%5.2s"
            // with "abcd" gives three blanks and "ab".
            out.Padded(text.data(), text.size(), static_cast<std::size_t>(spec.width), leftAlign);
            break;
        }
        default:
            return false; // %n, unknown conversions and a format that ends inside a conversion
        }
    }
    return true;
}

// Reads a decimal integer as the runtime does: blanks, sign, digits, saturating.
template <class Unit, class Result>
Result ReadInteger(const Unit* text, Result minimum, Result maximum) {
    // Null gives 0, and so does text without digits; errno is not touched.
    if (!text)
        return 0;
    const Unit* p = text;
    while (IsBlank(static_cast<unsigned>(*p)))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    using Magnitude = std::make_unsigned_t<Result>;
    // The largest magnitude allowed, one higher for negative numbers: for int 2147483647, or
    // 2147483648 after a minus sign.
    Magnitude limit =
        negative ? static_cast<Magnitude>(maximum) + 1 : static_cast<Magnitude>(maximum);
    Magnitude value = 0;
    bool saturated = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        unsigned digit = static_cast<unsigned>(*p - '0');
        // Tests before multiplying, so value never exceeds limit. At the last digit of
        // "2147483648" value is 214748364 and the bound is (2147483647 - 8) / 10 = 214748363, so
        // it saturates; after a minus sign the bound is 214748364 and the digit is accepted.
        if (saturated || value > (limit - digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 + digit;
    }
    if (saturated)
        return negative ? minimum : maximum;
    // Negated as an unsigned number, so the minimum comes out without signed overflow.
    return negative ? static_cast<Result>(Magnitude(0) - value) : static_cast<Result>(value);
}

} // namespace

// Returns the length when the text fits, otherwise -1. For "abcdef" and a buffer of 4 units, a
// count of 2 leaves "ab" and _TRUNCATE leaves "abc"; a count of 10 promises more than the buffer
// holds, so it leaves an empty string and sets ERANGE.
int _vsnwprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, std::size_t count, const WCHAR* format,
                  va_list args) {
    if (!buffer || sizeOfBuffer == 0) {
        errno = EINVAL;
        return -1;
    }
    if (!format) {
        buffer[0] = 0;
        errno = EINVAL;
        return -1;
    }
    std::size_t limit = sizeOfBuffer - 1;
    if (count != _TRUNCATE && count < limit)
        limit = count;
    Output out(buffer, limit);
    va_list copy;
    // Expand reads from a copy, so the caller's argument list is not advanced.
    va_copy(copy, args);
    bool valid = Expand(out, format, copy);
    va_end(copy);
    if (!valid) {
        // Whatever was written before the bad conversion is dropped.
        buffer[0] = 0;
        errno = EINVAL;
        return -1;
    }
    if (!out.Overflow()) {
        buffer[out.Length()] = 0;
        return static_cast<int>(out.Length());
    }
    // The cut was asked for, by _TRUNCATE or by a count that fits the buffer, so the shortened
    // text is kept and errno is left alone.
    if (count == _TRUNCATE || count < sizeOfBuffer) {
        buffer[out.Length()] = 0;
        return -1;
    }
    buffer[0] = 0;
    errno = ERANGE;
    return -1;
}

int _wtoi(const WCHAR* text) {
    return ReadInteger<WCHAR, int>(text, INT_MIN, INT_MAX);
}

LONGLONG _atoi64(const char* text) {
    return ReadInteger<char, long long>(text, LLONG_MIN, LLONG_MAX);
}

double _wtof(const WCHAR* text) {
    if (!text)
        return 0;
    const WCHAR* p = text;
    while (IsBlank(*p))
        ++p;
    std::string ascii;
    // Takes everything up to the first unit outside ASCII; strtod_l then uses the longest number
    // at the front and gives 0 if there is none.
    for (; *p && *p < 0x80; ++p)
        ascii += static_cast<char>(*p);
    // Made once and kept. The C locale fixes "." as the decimal point whatever the process locale
    // is, so "12,5" reads as 12.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(ascii.c_str(), nullptr, c);
}

// Compares lower-cased units, so the sign of the result follows their code values. If one text is
// a prefix of the other, its terminator meets a non-zero unit and the shorter text sorts first.
int _wcsicmp(const WCHAR* a, const WCHAR* b) {
    if (!a || !b)
        return INT_MAX;
    for (;; ++a, ++b) {
        int x = towlower(*a), y = towlower(*b);
        if (x != y || x == 0)
            return x - y;
    }
}

WCHAR towlower(WCHAR c) {
    // Half of a surrogate pair is not a character of its own, so it is passed through unmapped.
    if (IsSurrogate(c))
        return c;
    wint_t mapped = std::towlower(static_cast<wint_t>(c));
    // A mapping that does not fit one 16-bit unit is dropped and the character stays as it was.
    return mapped <= 0xFFFF ? static_cast<WCHAR>(mapped) : c;
}

WCHAR towupper(WCHAR c) {
    if (IsSurrogate(c))
        return c;
    wint_t mapped = std::towupper(static_cast<wint_t>(c));
    return mapped <= 0xFFFF ? static_cast<WCHAR>(mapped) : c;
}

namespace {

struct UnitRange {
    WCHAR first;
    WCHAR last;
};

// Both ends of a range are included. Everything outside these control, surrogate and noncharacter
// ranges counts as printable, even code points without an assigned character.
constexpr UnitRange kNotPrintable[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0xD800, 0xDFFF}, {0xFFFE, 0xFFFF}};
// Wider than IsBlank, which knows only the ASCII blanks and serves number parsing; the no-break
// spaces U+00A0 and U+202F count as space here.
constexpr UnitRange kSpace[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}};

template <std::size_t N>
bool InRanges(const UnitRange (&ranges)[N], WCHAR c) {
    for (const UnitRange& range : ranges)
        if (c >= range.first && c <= range.last)
            return true;
    return false;
}

} // namespace

// Independent of iswspace: a tab is space but not printable, while U+0020 is both.
int iswprint(WCHAR c) {
    return InRanges(kNotPrintable, c) ? 0 : 1;
}

int iswspace(WCHAR c) {
    return InRanges(kSpace, c) ? 1 : 0;
}
