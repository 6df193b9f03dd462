/*
 * Checks the Windows runtime's text functions on 16-bit units: bounded formatting, number reading,
 * letter case and character classes. Formatting goes through two variadic helpers around
 * _vsnwprintf_s. F uses a roomy buffer and returns only the text, which suits the conversion
 * checks; Format takes the buffer size and the count and also returns the result and errno, which
 * suits the checks of truncation and bad arguments. The remaining tests call their functions
 * directly, mostly from tables of inputs and expected values.
 */
#include "platform/win32/RuntimeText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

namespace {

// What one bounded call left behind. The text runs up to the first terminator only.
struct Formatted {
    int result;
    std::u16string text;
    int error; // errno after the call, 0 before it
};

Formatted Format(std::size_t size, std::size_t count, const WCHAR* format, ...) {
    // The call is told of size units, but the buffer has one more. Since it is filled with '#', a
    // write just past the end shows up in the check below.
    std::vector<WCHAR> buffer(size + 1, u'#'); // one guard unit
    va_list args;
    va_start(args, format);
    errno = 0;
    int result = _vsnwprintf_s(buffer.data(), size, count, format, args);
    // Saved at once, before va_end, the check or the string copies below can change errno.
    const int error = errno;
    va_end(args);
    EXPECT_EQ(buffer[size], u'#') << "wrote past the buffer";
    // With a size of 0 there is no room for a terminator, so the buffer must not be read as a
    // string.
    return {result, size ? std::u16string(buffer.data()) : std::u16string(), error};
}

std::u16string F(const WCHAR* format, ...) {
    WCHAR buffer[256];
    va_list args;
    va_start(args, format);
    int result = _vsnwprintf_s(buffer, 256, _TRUNCATE, format, args);
    va_end(args);
    // A negative result would mean that the text was cut at 255 units or that the format was
    // refused.
    EXPECT_GE(result, 0);
    return buffer;
}

TEST(RuntimeTextTest, ConversionsWithWindowsSizesAndWidths) {
    EXPECT_EQ(F(u"%d %i %u", -12, 7, 3000000000u), u"-12 7 3000000000");
    EXPECT_EQ(F(u"%I32d %I64d %I64X %I64u", -1, -9000000000ll, 0xABCDEF012345ull,
                18000000000000000000ull),
              u"-1 -9000000000 ABCDEF012345 18000000000000000000");
    // LONG and ULONG have 32 bits on Windows, so %ld and %lu must read that size whatever the
    // host's own long is.
    EXPECT_EQ(F(u"%ld %lu %lld", static_cast<LONG>(-3), static_cast<ULONG>(4), 5ll), u"-3 4 5");
    // The h sizes keep only the low bits: 70000 - 65536 is 4464, and 300 - 256 is 44.
    EXPECT_EQ(F(u"%hd %hu %hhd", 70000, 70000, 300), u"4464 4464 44");
    EXPECT_EQ(F(u"%x %X %o %#x", 255u, 255u, 8u, 255u), u"ff FF 10 0xff");
    EXPECT_EQ(F(u"[%5d][%-5d][%05d][%+d][% d]", 42, 42, 42, 42, 42),
              u"[   42][42   ][00042][+42][ 42]");
    // Each star takes its number from the arguments, ahead of the value it applies to: width 4 for
    // the 7, precision 2 for 3.14159.
    EXPECT_EQ(F(u"[%*d][%.*f]", 4, 7, 2, 3.14159), u"[   7][3.14]");
    EXPECT_EQ(F(u"%f %lf %.3lf %0.0f %e %g", 1.5, 2.5, 1.0 / 3, 44100.4, 1234.5, 0.0001),
              u"1.500000 2.500000 0.333 44100 1.234500e+03 0.0001");
    // In a wide format %s takes wide text and %S narrow text, as Microsoft's runtime has it; the
    // prefixes h, l and w fix the width outright.
    EXPECT_EQ(F(u"%s|%S|%hs|%ls|%ws", u"wide", "narrow", "h", u"l", u"w"), u"wide|narrow|h|l|w");
    EXPECT_EQ(F(u"[%6s][%-6s][%.2s][%.2S]", u"ab", u"ab", u"abcdef", "abcdef"),
              u"[    ab][ab    ][ab][ab]");
    // Narrow text is read as UTF-8. The first three bytes become one unit, and the last four
    // become a surrogate pair.
    EXPECT_EQ(F(u"%S", "\xE2\x82\xAC\xF0\x9F\x98\x80"), u"\u20AC\U0001F600");
    EXPECT_EQ(F(u"%c%C%lc", u'\u00E9', 'x', u'y'), u"\u00E9xy");
    EXPECT_EQ(F(u"%s %S", static_cast<const WCHAR*>(nullptr), static_cast<const char*>(nullptr)),
              u"(null) (null)");
    EXPECT_EQ(F(u"100%%"), u"100%");
    // A pointer prints as sixteen digits, padded with zeros and without 0x.
    EXPECT_EQ(F(u"%p", reinterpret_cast<void*>(0x1234)), u"0000000000001234");
}

TEST(RuntimeTextTest, TruncationAndInvalidArguments) {
    struct Case {
        std::size_t size;
        std::size_t count;
        int result;
        const char16_t* text;
        int error;
    };
    // The size includes the terminator and the count does not. With _TRUNCATE or a count that fits
    // the buffer, a long text is cut and gives -1 with errno untouched: size 4 keeps "hel". Size 6
    // with count 5 is the exact fit. When the count allows more than the buffer holds, as with 4
    // and 10, the text is dropped and errno is ERANGE.
    for (const Case& c : std::vector<Case>{{8, _TRUNCATE, 5, u"hello", 0},
                                           {4, _TRUNCATE, -1, u"hel", 0},
                                           {8, 3, -1, u"hel", 0},
                                           {8, 5, 5, u"hello", 0},
                                           {6, 5, 5, u"hello", 0},
                                           {4, 10, -1, u"", ERANGE}}) {
        SCOPED_TRACE(testing::Message() << c.size << ", " << c.count);
        Formatted f = Format(c.size, c.count, u"%s", u"hello");
        EXPECT_EQ(f.result, c.result);
        EXPECT_EQ(f.text, c.text);
        EXPECT_EQ(f.error, c.error);
    }
    // Invalid arguments: -1, an empty buffer and EINVAL, as the runtime reports them.
    for (const Formatted& f : {Format(8, _TRUNCATE, u"%n", nullptr), Format(8, _TRUNCATE, u"abc%"),
                               Format(8, _TRUNCATE, u"%y", 1), Format(8, _TRUNCATE, nullptr)}) {
        EXPECT_EQ(f.result, -1);
        EXPECT_EQ(f.text, u"");
        EXPECT_EQ(f.error, EINVAL);
    }
    EXPECT_EQ(Format(0, _TRUNCATE, u"x").result, -1);
    // A wide number truncated in the middle.
    Formatted wide = Format(6, _TRUNCATE, u"%10d", 7);
    EXPECT_EQ(wide.result, -1);
    // The full text is nine blanks and a 7. Six units hold five blanks and the terminator, so the
    // digit is lost.
    EXPECT_EQ(wide.text, u"     ");
}

TEST(RuntimeTextTest, NumberReadingSkipsBlanksStopsAtOtherCharactersAndSaturates) {
    struct IntCase {
        const char16_t* text;
        int value;
    };
    // Blanks and one sign may come before the digits, but a blank after the sign ends the reading
    // with 0. Values out of range stop at the nearest limit instead of wrapping: 2147483648 gives
    // INT_MAX.
    for (const IntCase& c : std::vector<IntCase>{{u"42", 42},
                                                 {u"  \t-17xyz", -17},
                                                 {u"+8", 8},
                                                 {u"abc", 0},
                                                 {u"", 0},
                                                 {u"- 5", 0},
                                                 {u"2147483647", INT_MAX},
                                                 {u"2147483648", INT_MAX},
                                                 {u"-2147483648", INT_MIN},
                                                 {u"-99999999999999", INT_MIN}})
        EXPECT_EQ(_wtoi(c.text), c.value) << std::string(c.text, c.text + 5).c_str();
    EXPECT_EQ(_wtoi(nullptr), 0);
    EXPECT_EQ(_atoi64(" -9000000000x"), -9000000000ll);
    // Twenty nines exceed 64 bits and saturate, while the next line is exactly the lowest value
    // and must come through unchanged.
    EXPECT_EQ(_atoi64("99999999999999999999"), LLONG_MAX);
    EXPECT_EQ(_atoi64("-9223372036854775808"), LLONG_MIN);

    EXPECT_DOUBLE_EQ(_wtof(u" 2.5"), 2.5);
    // The exponent is part of the number, which ends at the first letter that cannot continue it.
    EXPECT_DOUBLE_EQ(_wtof(u"-1e3abc"), -1000.0);
    EXPECT_DOUBLE_EQ(_wtof(u".5"), 0.5);
    EXPECT_DOUBLE_EQ(_wtof(u"x"), 0.0);
    EXPECT_DOUBLE_EQ(_wtof(u"1.5\u00E9"), 1.5);
}

TEST(RuntimeTextTest, CaseMappingPerUnit) {
    EXPECT_EQ(towlower(u'A'), u'a');
    EXPECT_EQ(towupper(u'z'), u'Z');
    EXPECT_EQ(towlower(u'1'), u'1');
    // Half of a surrogate pair has no case of its own and comes back unchanged.
    EXPECT_EQ(towlower(static_cast<WCHAR>(0xD83D)), 0xD83D);
    EXPECT_EQ(_wcsicmp(u"Hello", u"hELLO"), 0);
    // This shows the folding: by raw units 'a' is above 'A' and the result would be positive, but
    // once folded c comes before d.
    EXPECT_LT(_wcsicmp(u"abc", u"ABD"), 0);
    EXPECT_GT(_wcsicmp(u"abcd", u"ABC"), 0);
    EXPECT_LT(_wcsicmp(u"", u"a"), 0);
}

// The two classes are independent: a tab is space but not printable, U+0020 is both, and a lone
// surrogate is neither.
TEST(RuntimeTextTest, PrintAndSpaceClassesOfOneUnit) {
    struct Row {
        WCHAR c;
        bool print;
        bool space;
    };
    // Most rows sit on either side of a boundary, such as 0x200A and 0x200B, so a range that is
    // off by one unit fails.
    const Row rows[] = {
        {0x0000, false, false}, {0x0008, false, false}, {0x0009, false, true},
        {0x000A, false, true},  {0x000D, false, true},  {0x000E, false, false},
        {0x001F, false, false}, {0x0020, true, true},   {0x0021, true, false},
        {u'a', true, false},    {0x007E, true, false},  {0x007F, false, false},
        {0x0080, false, false}, {0x0085, false, true},  {0x009F, false, false},
        {0x00A0, true, true},   {0x00A1, true, false},  {0x00E9, true, false},
        {0x1680, true, true},   {0x167F, true, false},  {0x1FFF, true, false},
        {0x2000, true, true},   {0x200A, true, true},   {0x200B, true, false},
        {0x2027, true, false},  {0x2028, true, true},   {0x2029, true, true},
        {0x202F, true, true},   {0x205F, true, true},   {0x2060, true, false},
        {0x3000, true, true},   {0x3001, true, false},  {0xD7FF, true, false},
        {0xD800, false, false}, {0xDBFF, false, false}, {0xDC00, false, false},
        {0xDFFF, false, false}, {0xE000, true, false},  {0xFEFF, true, false},
        {0xFFFD, true, false},  {0xFFFE, false, false}, {0xFFFF, false, false},
    };
    for (const Row& row : rows) {
        // These functions answer with zero or nonzero, not with 0 or 1, so the result is turned
        // into a bool before comparing. The cast makes a failure print the unit's code in
        // hexadecimal.
        EXPECT_EQ(iswprint(row.c) != 0, row.print) << std::hex << static_cast<int>(row.c);
        EXPECT_EQ(iswspace(row.c) != 0, row.space) << std::hex << static_cast<int>(row.c);
    }
}

} // namespace
