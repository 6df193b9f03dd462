// The value syntax of the skin and string-table documents, one table per kind.
#include "VXFramework/ControlBase/SkinValues.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

namespace VX {
namespace {

using SkinValues::Text;

// Both readers share one table because they differ only in the 0x form. ToInteger takes at most
// four digits after it: 0x12345 stops at 0x1234 = 4660. ToDecimal stops at the x and returns the
// leading 0.
TEST(SkinValueTest, IntegersReadTheHexFormOfFourDigitsOrDecimalDigitsAndSaturate) {
    struct Case {
        const char16_t* text;
        LONG integer; // ToInteger
        LONG decimal; // ToDecimal
    };
    // Leading blanks and one sign are accepted, but not a blank after the sign: "- 5" gives 0.
    // Fractions are cut, not rounded, so -16.9 becomes -16. The hex prefix needs a small x, which
    // is why 0X10 is 0 in both columns. Values out of range stop at INT_MAX or INT_MIN instead of
    // wrapping.
    const Case cases[] = {
        {u"0x7c04", 31748, 0},
        {u"0x12345", 4660, 0},
        {u"0x0009", 9, 0},
        {u"0xFfFf", 65535, 0},
        {u"0x", 0, 0},
        {u"0xg", 0, 0},
        {u"9", 9, 9},
        {u"0x9", 9, 0},
        {u" -16.9x", -16, -16},
        {u"\t+42", 42, 42},
        {u"16.5", 16, 16},
        {u"", 0, 0},
        {u"x", 0, 0},
        {u"- 5", 0, 0},
        {u"0X10", 0, 0},
        {u"2147483647", INT_MAX, INT_MAX},
        {u"-2147483648", INT_MIN, INT_MIN},
        {u"99999999999", INT_MAX, INT_MAX},
        {u"-99999999999", INT_MIN, INT_MIN},
        {u"123456789012345678901234567890", INT_MAX, INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.text).ToNarrow().c_str());
        EXPECT_EQ(SkinValues::ToInteger(c.text), c.integer);
        EXPECT_EQ(SkinValues::ToDecimal(c.text), c.decimal);
    }
}

TEST(SkinValueTest, OnlyTheExactTextTrueIsTrue) {
    EXPECT_TRUE(SkinValues::ToBool(u"True"));
    // Neither case nor surrounding blanks are forgiven, and "1" is false as well.
    for (const char16_t* text : {u"true", u"TRUE", u"1", u"", u"True ", u" True", u"False"})
        EXPECT_FALSE(SkinValues::ToBool(text)) << Text(text).ToNarrow().c_str();
}

TEST(SkinValueTest, RealsReadTheLongestNumberAtTheStart) {
    struct Case {
        const char16_t* text;
        float value;
    };
    // An exponent without digits is dropped, so "7e+" is 7. Words such as "inf" are not numbers,
    // and "0x10" ends after its 0. Too large a value becomes FLT_MAX with its sign; 1e39 is there
    // because it fits a double but not a float.
    const Case cases[] = {
        {u"1e3x", 1000.0f},    {u" -.5", -0.5f},  {u".", 0.0f},       {u"", 0.0f},
        {u"x1", 0.0f},         {u"0.25", 0.25f},  {u"5.", 5.0f},      {u"+2.5e-1", 0.25f},
        {u"7e", 7.0f},         {u"7e+", 7.0f},    {u"1.5E2", 150.0f}, {u"-", 0.0f},
        {u"inf", 0.0f},        {u"0x10", 0.0f},   {u"9", 9.0f},       {u"1e999", FLT_MAX},
        {u"-1e999", -FLT_MAX}, {u"1e-999", 0.0f}, {u"1e39", FLT_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SkinValues::ToReal(c.text), c.value) << Text(c.text).ToNarrow().c_str();
}

TEST(SkinValueTest, ColoursOfEightSixAndTwoDigitsAndNothingForOtherLengths) {
    // 1/255 as a float, which maps a byte to the range 0 to 1.
    const float k = 0.003921569f;
    struct Case {
        const char16_t* text;
        LColorF color; // red, green, blue, alpha
    };
    // With eight digits the alpha comes first in the text but last in the struct: 80FF0000 is
    // alpha 0x80 = 128 and red 255. Six digits leave alpha at 0, not opaque, and two digits set
    // alpha alone. Unlike the integers, colours also accept a capital 0X.
    const Case cases[] = {
        {u"0xFF0000FF", {0, 0, 255 * k, 255 * k}},
        {u"80FF0000", {255 * k, 0, 0, 128 * k}},
        {u"0X00FF00", {0, 255 * k, 0, 0}},
        {u"0000FF", {0, 0, 255 * k, 0}},
        {u"0x7F", {0, 0, 0, 127 * k}},
        {u"40", {0, 0, 0, 64 * k}},
        {u"0x12345", {0, 0, 0, 0}},
        {u"12345", {0, 0, 0, 0}},
        {u"", {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SkinValues::ToColor(c.text), c.color) << Text(c.text).ToNarrow().c_str();
}

TEST(SkinValueTest, KeywordMapsAndTheirDefaults) {
    EXPECT_EQ(SkinValues::ToColorType(u"SolidFill"), 0);
    EXPECT_EQ(SkinValues::ToColorType(u"LinearGradient"), 1);
    EXPECT_EQ(SkinValues::ToColorType(u"RadialGradient"), 2);
    // Keywords are case-sensitive, and an unknown one falls back to 0, the solid fill.
    EXPECT_EQ(SkinValues::ToColorType(u"lineargradient"), 0);

    EXPECT_EQ(SkinValues::ToResizeType(u"Stretch"), 0);
    EXPECT_EQ(SkinValues::ToResizeType(u"Tile"), 1);
    EXPECT_EQ(SkinValues::ToResizeType(u"Center"), 2);
    EXPECT_EQ(SkinValues::ToResizeType(u"Centre"), 0);

    struct Reference {
        const char16_t* text;
        LONG position;
        LONG size;
        bool limitNamed;
    };
    // Any word that is not a keyword is taken as a control's name, so "parent" in small letters
    // and even the empty text give 2 and 3. "Self" shares position 2 with the names but has its
    // own size kind, and is the one word here for which ToLimitNamed is false.
    const Reference references[] = {
        {u"Parent", 0, 0, true},        {u"Screen", 0, 0, true}, {u"Client", 1, 1, true},
        {u"Active Window", 1, 1, true}, {u"Self", 2, 2, false},  {u"listBox", 2, 3, true},
        {u"parent", 2, 3, true},        {u"", 2, 3, true},       {u"Children", 2, 3, true},
    };
    for (const Reference& r : references) {
        SCOPED_TRACE(Text(r.text).ToNarrow().c_str());
        EXPECT_EQ(SkinValues::ToPositionKind(r.text), r.position);
        EXPECT_EQ(SkinValues::ToSizeKind(r.text), r.size);
        EXPECT_EQ(SkinValues::ToLimitNamed(r.text), r.limitNamed);
    }

    struct Overflow {
        const char16_t* text;
        LONG x; // 7: left as it was
        LONG y;
    };
    // "Wrap" exists for the horizontal direction only: x becomes 2 while y keeps its 7.
    const Overflow overflows[] = {
        {u"Clip", 0, 0}, {u"Expand", 1, 1}, {u"Wrap", 2, 7}, {u"clip", 7, 7}, {u"", 7, 7}};
    for (const Overflow& o : overflows) {
        SCOPED_TRACE(Text(o.text).ToNarrow().c_str());
        // 7 is none of the values the functions store, so finding it afterwards proves the
        // variable was not written. The return value must agree: true exactly when a value was
        // stored.
        LONG x = 7;
        LONG y = 7;
        EXPECT_EQ(SkinValues::ToTextOverflowX(o.text, x), o.x != 7);
        EXPECT_EQ(SkinValues::ToTextOverflowY(o.text, y), o.y != 7);
        EXPECT_EQ(x, o.x);
        EXPECT_EQ(y, o.y);
    }
}

} // namespace
} // namespace VX
