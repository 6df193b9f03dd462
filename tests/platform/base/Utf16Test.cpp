/*
 * Checks the UTF-16 helpers with direct calls and small tables: length and bounded copy,
 * case-blind comparison, and conversion to and from UTF-8. The tests share no state. Well-formed
 * text must survive both directions of conversion, while ill-formed bytes are checked only for the
 * replacement characters they decode to.
 */
#include "platform/base/Utf16.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(Utf16Test, LengthAndBoundedCopyAlwaysTerminate) {
    EXPECT_EQ(Utf16Length(nullptr), 0u);
    EXPECT_EQ(Utf16Length(u"abc"), 3u);
    EXPECT_EQ(Utf16LengthBounded(u"abcdef", 4), 4u);

    WCHAR buf[4] = {1, 1, 1, 1};
    // The size counts the terminator: 4 units hold "abc" and the NUL, and the result is 3, the
    // units copied without it.
    EXPECT_EQ(Utf16Copy(buf, 4, u"abcdef"), 3u);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(Utf16Copy(buf, 1, u"x"), 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(Utf16Copy(buf, 0, u"x"), 0u);
}

TEST(Utf16Test, CaseFoldingCoversAsciiAndLatin1Only) {
    struct Case {
        std::u16string a, b;
        int result;
    } cases[] = {
        {u"ARIAL.TTF", u"arial.ttf", 0},
        {u"\u00C9t\u00E9", u"\u00E9T\u00C9", 0},
        {u"\u00D7", u"\u00F7", -1}, // multiplication and division signs are not letters
        {u"\u0416", u"\u0436", -1}, // Cyrillic is outside the folded range
        {u"ab", u"abc", -1},
        {u"B", u"a", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16CompareNoCase(c.a, c.b), c.result) << std::string(c.a.begin(), c.a.end());
        // Swapping the operands must flip the sign, so each row also covers the opposite order.
        EXPECT_EQ(Utf16CompareNoCase(c.b, c.a), -c.result);
    }
    EXPECT_TRUE(Utf16EqualNoCase(u"Software", u"SOFTWARE"));
    EXPECT_FALSE(Utf16EqualNoCase(u"Software", u"Softwar"));
    EXPECT_EQ(Utf16ToUpper(u'\u00E9'), u'\u00C9');
}

TEST(Utf16Test, ConversionRoundTripsAndReplacesIllFormedInput) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } wellFormed[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
    };
    for (const auto& c : wellFormed) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    }

    // Each rejected byte gives its own U+FFFD, so the two bytes left of a cut sequence give two,
    // not one.
    struct Bad {
        std::string utf8;
        std::u16string utf16;
    } illFormed[] = {
        {"\xC0\x80", u"\uFFFD\uFFFD"},           // overlong NUL
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a\xE2\x82", u"a\uFFFD\uFFFD"}, // truncated at the end
        {"\x80z", u"\uFFFDz"},
    };
    for (const auto& c : illFormed)
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);

    // The unpaired high surrogate becomes EF BF BD and the "A" after it is kept. The literal is
    // split because a hex escape would swallow the "A" as another digit.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD83D)) + u"A"), "\xEF\xBF\xBD"
                                                                       "A");
}
