// Counted strings and the bounded string calls.
#include "platform/nt/Strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks counted strings, then the bounded copy, append and print calls, on buffers held by the
// tests themselves. The counted-string test ties byte lengths to comparison with and without case.
// Copy and append rows share one lambda, which prepares a marked buffer, makes the call, then
// looks at the status, the text left behind and the unit just past the stated size. The print test
// covers argument types first and cutting afterwards.
TEST(StringsTest, CountedStringsCountBytesAndCompareWithOrWithoutCase) {
    UNICODE_STRING a, b;
    RtlInitUnicodeString(&a, u"USB\\VID_7A51");
    // Lengths are in bytes: the 12 characters take 24, and MaximumLength adds 2 for the
    // terminator.
    EXPECT_EQ(a.Length, 24);
    EXPECT_EQ(a.MaximumLength, 26);
    RtlInitUnicodeString(&b, u"usb\\vid_7a51");
    EXPECT_FALSE(RtlEqualUnicodeString(&a, &b, 0));
    EXPECT_TRUE(RtlEqualUnicodeString(&a, &b, 1));
    UNICODE_STRING constant = RTL_CONSTANT_STRING(u"USB\\VID_7A51");
    EXPECT_TRUE(RtlEqualUnicodeString(&a, &constant, 0));
    RtlInitUnicodeString(&b, nullptr);
    EXPECT_EQ(b.Length, 0);
    EXPECT_EQ(b.Buffer, nullptr);
    EXPECT_FALSE(RtlEqualUnicodeString(&a, &b, 1));
}

TEST(StringsTest, BoundedCallsCutToFitStillTerminatedAndSaySo) {
    struct Case {
        const char* name;
        size_t cch;
        const char16_t* start;
        NTSTATUS status;
        std::u16string result;
    };
    auto run = [](const Case& c, auto call) {
        SCOPED_TRACE(c.name);
        char16_t buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        // The '#' fill has no terminator, so a call that fails to write one shows up as a wrong
        // result.
        if (c.start)
            std::copy(c.start, c.start + std::char_traits<char16_t>::length(c.start) + 1, buffer);
        EXPECT_EQ(call(buffer, c.cch), c.status);
        // With a size of 0 the buffer may still be all '#', and reading it as a string would run
        // off its end.
        if (c.cch > 0) {
            EXPECT_EQ(std::u16string(buffer), c.result);
        }
        if (c.cch < 16 && !c.start) {
            EXPECT_EQ(buffer[c.cch], u'#') << "nothing written past the destination";
        }
    };
    const Case copies[] = {
        {"fits", 8, nullptr, STATUS_SUCCESS, u"Tavrin"},
        {"exactly fits", 7, nullptr, STATUS_SUCCESS, u"Tavrin"},
        {"one short", 6, nullptr, STATUS_BUFFER_OVERFLOW, u"Tavri"},
        {"room for the terminator only", 1, nullptr, STATUS_BUFFER_OVERFLOW, u""},
        {"no room", 0, nullptr, STATUS_INVALID_PARAMETER, u""},
    };
    for (const Case& c : copies)
        run(c, [](char16_t* b, size_t cch) { return RtlStringCchCopyW(b, cch, u"Tavrin"); });
    // In the cut row, 10 units leave 9 for text: "Harlex " takes 7, so just "Ta" fits. A size of 4
    // ends before the existing terminator, so the append is refused and the text stays as it was.
    const Case cats[] = {
        {"fits", 16, u"Harlex ", STATUS_SUCCESS, u"Harlex Tavrin"},
        {"cut", 10, u"Harlex ", STATUS_BUFFER_OVERFLOW, u"Harlex Ta"},
        {"destination without terminator in its size", 4, u"Harlex ", STATUS_INVALID_PARAMETER,
         u"Harlex "},
    };
    for (const Case& c : cats)
        run(c, [](char16_t* b, size_t cch) { return RtlStringCchCatW(b, cch, u"Tavrin"); });
    EXPECT_EQ(RtlStringCchCopyW(nullptr, 4, u"x"), STATUS_INVALID_PARAMETER);
    char16_t huge[2];
    // The count alone is refused here, since the text would fit in the two units.
    EXPECT_EQ(RtlStringCchCopyW(huge, NTSTRSAFE_MAX_CCH + 1, u"x"), STATUS_INVALID_PARAMETER);
}

TEST(StringsTest, WidePrintfTakesWideAndNarrowTextAndCutsWithOverflow) {
    char16_t name[64];
    EXPECT_EQ(RtlStringCchPrintfW(name, 64, u"%ws.%d.%d.%d.%d.%d.%d.%d.%d.%d",
                                  u"USB\\VID_7A51&PID_103B", 0, 20, 0, 3, 0, 0, 0, 0, 0),
              STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"USB\\VID_7A51&PID_103B.0.20.0.3.0.0.0.0.0");
    EXPECT_EQ(RtlStringCchPrintfW(name, 64, u"%s %s Out %d-%d", u"Harlex", u"Tavrin Audio", 1, 2),
              STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Harlex Tavrin Audio Out 1-2");
    EXPECT_EQ(RtlStringCchPrintfW(name, 64, u"%hs/%S/%c%%", "narrow", "also", u'w'),
              STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"narrow/also/w%");

    // The full text needs 34 units; 31 fit beside the terminator, so the "1-2" is lost.
    char16_t field[32];
    EXPECT_EQ(
        RtlStringCchPrintfW(field, 32, u"%s %s Stereo Out %d-%d", u"Harlex", u"Tavrin Audio", 1, 2),
        STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(std::u16string(field), u"Harlex Tavrin Audio Stereo Out ");
    EXPECT_EQ(std::u16string(field).size(), 31u);
    EXPECT_EQ(RtlStringCbPrintfW(field, 10, u"%d", 123456), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(std::u16string(field), u"1234") << "10 bytes hold 4 units and the terminator";
    // One byte cannot hold even the terminator, so this is an invalid size and not a cut.
    EXPECT_EQ(RtlStringCbPrintfW(field, 1, u"%d", 1), STATUS_INVALID_PARAMETER);
}

} // namespace
