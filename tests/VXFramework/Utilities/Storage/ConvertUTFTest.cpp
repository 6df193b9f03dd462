/*
 * Runs the UTF-8 and UTF-16 converters over tables of well-formed, malformed, truncated and
 * oversized input, then checks the string class that builds on such conversion. Two helpers wrap
 * the converters' cursor-style interface: each passes source and target cursors with their end
 * pointers and returns the status, the output and the amount of input consumed. The tables expect
 * a stop to leave the source cursor at the start of the character that could not be converted,
 * with all earlier output intact. The flags matter only for unpaired surrogates in UTF-16 input.
 */
#include "VXFramework/Utilities/Storage/ConvertUTF.h"
#include "VXFramework/Utilities/Storage/StringT.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VX {
namespace {

struct Utf8Result {
    ConversionResult result;
    std::u16string converted; // the units written
    size_t consumed;          // source bytes behind the cursor
};

// Converts into a target that admits only room units. The end pointer handed over lies before the
// two guards, so a converter that writes past its limit changes a guard and fails the checks here,
// whichever test is calling.
Utf8Result FromUtf8(const std::vector<BYTE>& bytes, ConversionFlags flags, size_t room = 16) {
    std::vector<WCHAR> target(room + 2, u'#'); // two guard units after the room
    const BYTE* source = bytes.data();
    WCHAR* out = target.data();
    ConversionResult result =
        ConvertUTF8ToUTF16(&source, bytes.data() + bytes.size(), &out, target.data() + room, flags);
    EXPECT_EQ(target[room], u'#');
    EXPECT_EQ(target[room + 1], u'#');
    // Both cursors have been advanced by the call: the output runs from the start of the target to
    // out, and the distance source moved is the consumed count.
    return {result, std::u16string(target.data(), out), static_cast<size_t>(source - bytes.data())};
}

struct Utf16Result {
    ConversionResult result;
    std::vector<BYTE> converted;
    size_t consumed;
};

// The reverse direction: room counts bytes here, while consumed counts 16-bit units.
Utf16Result FromUtf16(const std::u16string& units, ConversionFlags flags, size_t room = 16) {
    std::vector<BYTE> target(room + 2, '#');
    const WCHAR* source = units.data();
    BYTE* out = target.data();
    ConversionResult result =
        ConvertUTF16ToUTF8(&source, units.data() + units.size(), &out, target.data() + room, flags);
    EXPECT_EQ(target[room], '#');
    EXPECT_EQ(target[room + 1], '#');
    return {result, std::vector<BYTE>(target.data(), out),
            static_cast<size_t>(source - units.data())};
}

TEST(ConvertUTFTest, Utf8VectorsInBothModes) {
    struct Case {
        std::vector<BYTE> bytes;
        ConversionResult result;
        std::u16string converted;
        size_t consumed;
    };
    // Length is judged before legality: the lead byte 0xF8 with one of its four trailing bytes is
    // SourceExhausted, while the complete five-byte form is SourceIllegal. In the row starting
    // with 'a' the cursor stops at 1, in front of the bad sequence and not inside it.
    const std::vector<Case> cases = {
        {{0xE2, 0x82, 0xAC}, ConversionOK, u"\u20AC", 3},
        {{0xF0, 0x9F, 0x98, 0x80}, ConversionOK, u"\U0001F600", 4},
        {{'a', 0xC0, 0x80}, SourceIllegal, u"a", 1},       // overlong NUL
        {{0xED, 0xA0, 0x80}, SourceIllegal, u"", 0},       // an encoded surrogate
        {{0xF4, 0x90, 0x80, 0x80}, SourceIllegal, u"", 0}, // above U+10FFFF
        {{0x80}, SourceIllegal, u"", 0},                   // a lone trailing byte
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, SourceIllegal, u"", 0},
        {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, SourceIllegal, u"", 0},
        {{0xF5, 0x80, 0x80, 0x80}, SourceIllegal, u"", 0},
        {{0xE0, 0x9F, 0x80}, SourceIllegal, u"", 0},   // overlong three-byte form
        {{'x', 0xE2, 0x82}, SourceExhausted, u"x", 1}, // truncated at the end
        {{0xF8, 0x88}, SourceExhausted, u"", 0},
        {{0xEF, 0xBF, 0xBF, 0xF4, 0x8F, 0xBF, 0xBF}, ConversionOK, u"\uFFFF\U0010FFFF", 7},
    };
    // Lenient mode is no more tolerant of malformed UTF-8: both modes must give the same results,
    // even for the encoded surrogate.
    for (ConversionFlags flags : {StrictConversion, LenientConversion})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "flags " << flags << " first byte " << static_cast<int>(c.bytes[0]));
            Utf8Result r = FromUtf8(c.bytes, flags);
            EXPECT_EQ(r.result, c.result);
            EXPECT_EQ(r.converted, c.converted);
            EXPECT_EQ(r.consumed, c.consumed);
        }
}

TEST(ConvertUTFTest, Utf8TargetTooSmallStopsAtTheCharacter) {
    // The emoji needs two units and only one is left after 'a'. The pair must not be split, so
    // neither half is written and the cursor stays at 1, which lets a caller resume with a larger
    // target.
    Utf8Result pair = FromUtf8({'a', 0xF0, 0x9F, 0x98, 0x80}, LenientConversion, 2);
    EXPECT_EQ(pair.result, TargetExhausted);
    EXPECT_EQ(pair.converted, u"a");
    EXPECT_EQ(pair.consumed, 1u);
    Utf8Result full = FromUtf8({'a', 'b', 'c'}, StrictConversion, 2);
    EXPECT_EQ(full.result, TargetExhausted);
    EXPECT_EQ(full.converted, u"ab");
    EXPECT_EQ(full.consumed, 2u);
}

TEST(ConvertUTFTest, Utf16VectorsInBothModes) {
    struct Case {
        std::u16string units;
        ConversionFlags flags;
        ConversionResult result;
        std::vector<BYTE> converted;
        size_t consumed;
    };
    // Despite the name there is no pair in it: a high surrogate is followed by a plain 'A'.
    const std::u16string pairThenA = {0xD83D, 0x0041};
    const std::u16string loneLow = {0x0041, 0xDE00};
    const std::u16string highAtEnd = {0x0041, 0xD83D};
    // Strict mode stops at an unpaired surrogate, lenient mode encodes it as three bytes: 0xD83D
    // becomes ED A0 BD. A high surrogate as the last unit is SourceExhausted in both modes,
    // because its low half could still follow in the next chunk.
    const std::vector<Case> cases = {
        {u"\u20AC", StrictConversion, ConversionOK, {0xE2, 0x82, 0xAC}, 1},
        {u"\U0001F600", StrictConversion, ConversionOK, {0xF0, 0x9F, 0x98, 0x80}, 2},
        {u"a\u00E9", LenientConversion, ConversionOK, {'a', 0xC3, 0xA9}, 2},
        {pairThenA, StrictConversion, SourceIllegal, {}, 0},
        {pairThenA, LenientConversion, ConversionOK, {0xED, 0xA0, 0xBD, 0x41}, 2},
        {loneLow, StrictConversion, SourceIllegal, {0x41}, 1},
        {loneLow, LenientConversion, ConversionOK, {0x41, 0xED, 0xB8, 0x80}, 2},
        {highAtEnd, StrictConversion, SourceExhausted, {0x41}, 1},
        {highAtEnd, LenientConversion, SourceExhausted, {0x41}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "flags " << c.flags << " first unit " << static_cast<int>(c.units[0]));
        Utf16Result r = FromUtf16(c.units, c.flags);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.converted, c.converted);
        EXPECT_EQ(r.consumed, c.consumed);
    }
    // 'a' takes one byte and the emoji four, 5 in all, so with room for 4 the emoji is left out
    // whole.
    Utf16Result shortTarget = FromUtf16(u"a\U0001F600", StrictConversion, 4);
    EXPECT_EQ(shortTarget.result, TargetExhausted);
    EXPECT_EQ(shortTarget.converted, std::vector<BYTE>{'a'});
    EXPECT_EQ(shortTarget.consumed, 1u);
}

TEST(ConvertUTFTest, LegalityFollowsTheWellFormedTable) {
    struct Case {
        std::vector<BYTE> bytes;
        bool legal;
    };
    // The second byte's range depends on the lead byte: ED allows 80 to 9F, which shuts out
    // surrogates, and F4 allows 80 to 8F, which ends at U+10FFFF. The rows with 0x2B and 0x41 in
    // second place lie below 80, so they would pass if only the upper bound were checked. C1 BF is
    // an overlong form of 1 * 64 + 63 = U+007F.
    for (const Case& c : std::vector<Case>{{{0x41}, true},
                                           {{0xC2, 0x80}, true},
                                           {{0xC1, 0xBF}, false},
                                           {{0xE0, 0xA0, 0x80}, true},
                                           {{0xED, 0x9F, 0xBF}, true},
                                           {{0xED, 0xA0, 0x80}, false},
                                           {{0xF0, 0x8F, 0x80, 0x80}, false},
                                           {{0xF4, 0x8F, 0xBF, 0xBF}, true},
                                           {{0xE2, 0x82, 0x41}, false},
                                           {{0xED, 0x2B, 0xA8}, false},
                                           {{0xF4, 0x41, 0x80, 0x80}, false},
                                           {{0xC2, 0xC0}, false}})
        EXPECT_EQ(IsLegalUTF8Sequence(c.bytes.data(), static_cast<int>(c.bytes.size())), c.legal)
            << static_cast<int>(c.bytes[0]);
}

using WString = StringT<WCHAR, char>;
using NString = StringT<char, WCHAR>;

TEST(ConvertUTFTest, StringConversionKeepsTheTextBeforeABadSequence) {
    RCPtr<LIBuffer> wide;
    // Failure is reported, yet the buffer still receives the converted prefix with a terminator.
    // The literal is split because "\xFFb" would be read as a single hex escape.
    EXPECT_EQ(WString::ConvertFrom(wide,
                                   "a\xFF"
                                   "b",
                                   -1),
              E_FAIL);
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(wide->GetData())), u"a");
    // Sizes are in bytes and include the terminator: 'a' and the zero unit take 2 bytes each.
    EXPECT_EQ(wide->GetSize(), 4u);
    EXPECT_EQ(WString::ConvertFrom(wide, "ab\xE2\x82", 4), E_FAIL);
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(wide->GetData())), u"ab");
    EXPECT_EQ(WString::ConvertFrom(wide, "", -1), S_OK);
    // Empty input gives the same buffer that a default-constructed string holds.
    EXPECT_EQ(wide, WString().GetBuffer());

    RCPtr<LIBuffer> narrow;
    // A lone low surrogate is no error here: it comes out as three bytes, as in the converter's
    // lenient mode.
    const WCHAR unpaired[] = {u'x', 0xDC00, 0};
    EXPECT_EQ(NString::ConvertFrom(narrow, unpaired, -1), S_OK);
    EXPECT_STREQ(static_cast<const char*>(narrow->GetData()), "x\xED\xB0\x80");
    // No terminator follows these units, so the length 2 has to be passed instead of -1.
    const WCHAR highAtEnd[] = {u'y', 0xD800};
    EXPECT_EQ(NString::ConvertFrom(narrow, highAtEnd, 2), E_FAIL);
    EXPECT_STREQ(static_cast<const char*>(narrow->GetData()), "y");
    EXPECT_EQ(narrow->GetSize(), 2u);
}

} // namespace
} // namespace VX
