// The naming helpers of the audio endpoints: the bounded formatter, reference strings and the
// comparison that tells this device's endpoints apart.
#include "driver/EndpointNames.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

std::u16string Format(ULONG capacity, const WCHAR* format, std::initializer_list<NameArg> args,
                      bool* fitted = nullptr) {
    WCHAR out[64];
    for (WCHAR& c : out)
        c = u'#';
    const bool ok = FormatName(out, capacity, format, args);
    if (fitted != nullptr)
        *fitted = ok;
    EXPECT_EQ(out[capacity], u'#') << "wrote past the capacity";
    return out;
}

TEST(EndpointNames, FormatsStringsNumbersAndCutsAtCapacity) {
    bool fitted = false;
    EXPECT_EQ(Format(32, u"%s %s Out %d-%d", {u"Harlex", u"Tavrin Audio", 1u, 2u}, &fitted),
              u"Harlex Tavrin Audio Out 1-2");
    EXPECT_TRUE(fitted);
    EXPECT_EQ(Format(32, u"%d%%/%d", {-7, 4294967295u}), u"-7%/4294967295");
    // Exactly 31 characters fit; 32 are cut to 31 and reported.
    const std::u16string thirtyOne(31, u'x');
    EXPECT_EQ(Format(32, u"%s", {thirtyOne.c_str()}, &fitted), thirtyOne);
    EXPECT_TRUE(fitted);
    const std::u16string thirtyTwo(32, u'y');
    EXPECT_EQ(Format(32, u"%s", {thirtyTwo.c_str()}, &fitted), std::u16string(31, u'y'));
    EXPECT_FALSE(fitted);
    // A number cut in the middle, a missing argument, a null string.
    EXPECT_EQ(Format(4, u"a%d", {12345}, &fitted), u"a12");
    EXPECT_FALSE(fitted);
    EXPECT_EQ(Format(16, u"<%s|%d>", {}), u"<|>");
    EXPECT_EQ(Format(16, u"<%s>", {static_cast<const WCHAR*>(nullptr)}), u"<>");
    // Characters beyond the basic plane pass through as they are (UTF-16 units).
    EXPECT_EQ(Format(16, u"%s", {u"\u00e9\U0001F3B5"}), u"\u00e9\U0001F3B5");
}

TEST(EndpointNames, ReferenceStringKeepsLettersDigitsAndUnderscore) {
    struct Case {
        const WCHAR* name;
        const WCHAR* reference;
    };
    const Case cases[] = {
        {u"Harlex Tavrin Audio Out 1-2", u"HARLEXTAVRINAUDIOOUT12"},
        {u"Harlex Tavrin Audio Multi Out", u"HARLEXTAVRINAUDIOMULTIOUT"},
        {u"a\u00a0b_c/d.e\u00e9", u"A_B_CDE"},
        {u"", u""},
        // Only the first 32 characters count.
        {u"abcdefghijklmnopqrstuvwxyz0123456789", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
    };
    for (const Case& c : cases) {
        WCHAR out[ReferenceStringChars];
        MakeReferenceString(c.name, out);
        EXPECT_EQ(std::u16string(out), c.reference);
    }
}

TEST(EndpointNames, PrefixComparisonNeedsTheWholeIdAndFoldsOnlyLetters) {
    const WCHAR* id = u"USB\\VID_7A51&PID_1033";
    struct Case {
        const WCHAR* text;
        bool mine;
    };
    const Case cases[] = {
        {u"USB\\VID_7A51&PID_1033\\5&2f1", true},
        {u"usb\\vid_7a51&pid_1033", true},
        {u"", false},                      // the old test took an empty string
        {u"USB\\VID_7A51", false},         // a prefix of the ID
        {u"USB|VID_7A51&PID_1033", false}, // '|' is '\' with bit 0x20 set
        {u"USB\\VID_7A51&PID_1034", false},
        {u"USB\\VID_7A51\x0126PID_1033", false}, // same low byte as '&'
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(WideStringEqualNoCase(id, cases[i].text), cases[i].mine) << "case " << i;
    EXPECT_FALSE(WideStringEqualNoCase(u"", u"anything"));
}

} // namespace
