/*
 * Exercises StringT in its wide and narrow forms, the number formatting built on it, and two small
 * types that hold strings. Much of it checks who owns the buffer: copies share one until a change
 * gives the changed string its own, and Lock hands out a private writable buffer that Unlock trims
 * to the text. Buffer pointers, buffer sizes and the calls counted by AllocatorHook make that
 * sharing visible where the text alone would not. The rest pins down results at the limits of
 * positions, counts, formats and conversions.
 */
#include "VXFramework/Utilities/Storage/NumberFormat.h"
#include "VXFramework/Utilities/Storage/Pair.h"
#include "VXFramework/Utilities/Storage/StringT.h"
#include "VXFramework/Utilities/Storage/WrapperStringable.h"

#include "AllocatorHook.h"
#include "tests/VXFramework/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VX {
namespace {

using WString = StringT<WCHAR, char>;
using NString = StringT<char, WCHAR>;

std::string Narrow(const WString& s) {
    return std::string(NString(s).c_str());
}

// Bytes of the buffer a string holds.
ULONG BufferBytes(const WString& s) {
    // The size includes the terminator: a wide "abc" takes 4 units, or 8 bytes.
    return s.GetBuffer()->GetSize();
}

TEST(StringTest, CopiesShareOneBufferUntilOneOfThemChanges) {
    WString original(u"abc");
    WString copy(original);
    EXPECT_EQ(copy.GetBuffer(), original.GetBuffer());
    // The append has to leave the shared buffer first, or the original would change with the copy.
    copy.Append(WString(u"def"));
    EXPECT_TRUE(original == u"abc");
    EXPECT_TRUE(copy == u"abcdef");
    EXPECT_NE(copy.GetBuffer(), original.GetBuffer());

    WString assigned;
    assigned = original;
    EXPECT_EQ(assigned.GetBuffer(), original.GetBuffer());
    WString sum = original + WString(u"!");
    EXPECT_TRUE(sum == u"abc!");
    EXPECT_TRUE(original == u"abc");
}

TEST(StringTest, CopyingAStringCostsNoHeapCall) {
    WString text(u"some text");
    // Created after the text, so that the allocation for the text itself is not counted. The same
    // order matters wherever a test counts or refuses allocations.
    test::AllocatorHook hook;
    {
        WString copy(text);
        WString other;
        other = copy;
        WString empty;
    }
    EXPECT_EQ(hook.Calls(), 0);
}

TEST(StringTest, LockGivesAPrivateBufferAndASecondLockNothing) {
    WString shared(u"hello");
    WString other(shared);
    // The argument is a capacity in characters with nothing added for a terminator, so 10 gives 20
    // bytes. The string leaves the shared buffer even before something is written.
    WCHAR* text = shared.Lock(10);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(BufferBytes(shared), 20u);
    EXPECT_NE(shared.GetBuffer(), other.GetBuffer());
    text[0] = u'j';
    EXPECT_TRUE(other == u"hello");
    // A lock is not counted: the second Lock gives null, the first Unlock returns 0 and ends the
    // lock, and a further Unlock returns 1.
    EXPECT_EQ(shared.Lock(5), nullptr);
    EXPECT_EQ(shared.Unlock(), 0);
    EXPECT_EQ(shared.Unlock(), 1);
    EXPECT_TRUE(shared == u"jello");
    // Unlock cut the 20 bytes down to "jello" and its NUL, 6 units of 2 bytes.
    EXPECT_EQ(BufferBytes(shared), 12u);
}

TEST(StringTest, LockOfTheLengthThenUnlockShrinksToTheText) {
    WString text(u"abc");
    // A capacity of 0 stands for the present length plus the terminator, here 4 units.
    WCHAR* data = text.Lock(0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(BufferBytes(text), 8u);
    EXPECT_EQ(data[3], 0);
    data[0] = u'a';
    data[1] = u'b';
    // Writing a NUL earlier shortens the text. The length is found from the buffer's contents
    // while the string is locked, so it reads 2 even before Unlock.
    data[2] = 0;
    EXPECT_EQ(text.GetLength(), 2u);
    EXPECT_EQ(text.Unlock(), 0);
    EXPECT_EQ(text.GetLength(), 2u);
    EXPECT_EQ(BufferBytes(text), 6u);

    // A holder that fills the whole capacity still gets a terminated text.
    WCHAR* full = text.Lock(2);
    full[0] = u'x';
    full[1] = u'y';
    // Both units of the capacity hold letters, so Unlock has to supply the terminator itself.
    EXPECT_EQ(text.Unlock(), 0);
    EXPECT_TRUE(text == u"xy");
}

TEST(StringTest, EmptyLockReturnsToTheSharedEmptyBuffer) {
    WString text(u"abc");
    WCHAR* data = text.Lock(8);
    // An empty result gives up the private buffer, so empty strings go on sharing a single one.
    data[0] = 0;
    text.Unlock();
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(text.GetBuffer(), WString().GetBuffer());
    EXPECT_EQ(text.GetBuffer(), GetEmptyString().GetBuffer());
}

TEST(StringTest, AssigningALockedStringCopiesItsText) {
    WString locked(u"abc");
    // The lock's holder can still write through its pointer, so a copy must not share this buffer;
    // it takes its own, of the size the text needs.
    locked.Lock(16);
    WString copy(locked);
    WString assigned;
    assigned = locked;
    EXPECT_NE(copy.GetBuffer(), locked.GetBuffer());
    EXPECT_NE(assigned.GetBuffer(), locked.GetBuffer());
    EXPECT_TRUE(copy == u"abc");
    EXPECT_EQ(BufferBytes(copy), 8u); // the text, not the locked capacity
    EXPECT_FALSE(copy.IsLocked());
    locked.Unlock();
}

TEST(StringTest, LockedAssignAppendAndClearStayInTheLockedCapacity) {
    WString text;
    // Five units hold four characters and a NUL, so the assignment of ten digits below is cut to
    // "0123".
    WCHAR* data = text.Lock(5);
    text.Assign(u"0123456789");
    EXPECT_EQ(text.GetLength(), 4u);
    EXPECT_EQ(std::u16string(data), u"0123");
    // Assigning another string copies its characters into the locked buffer. Taking over the other
    // buffer would leave the holder's pointer stale.
    text = WString(u"abcdefgh");
    EXPECT_EQ(std::u16string(text.c_str()), u"abcd");
    text.Clear();
    EXPECT_TRUE(text.IsLocked());
    EXPECT_TRUE(text.IsEmpty());
    text.Assign(u"ab");
    text.Append(WString(u"cd"));
    EXPECT_TRUE(text.IsLocked());
    EXPECT_EQ(BufferBytes(text), 10u); // the capacity does not shrink under the holder
    // Unlike an assignment, an append may outgrow the locked capacity: seven characters need 8
    // units where there were 5. The buffer can move then, so the text is read through c_str and no
    // longer through data.
    text.Append(WString(u"efg"));
    EXPECT_EQ(std::u16string(text.c_str()), u"abcdefg");
    text.Unlock();
    EXPECT_TRUE(text == u"abcdefg");
}

TEST(StringTest, LockThatCannotCopyThrowsAndChangesNothing) {
    WString shared(u"abc");
    WString other(shared);
    test::AllocatorHook hook;
    // The buffer is shared with the other string, so Lock needs an allocation, which is refused.
    // The string must stay unlocked and still share its buffer.
    hook.refuse = true;
    try {
        shared.Lock(10);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Runtime Error : VX::StringT<wchar_t,char>::Lock : "
                               "Utilities\\Storage/StringT : Line 760");
    }
    EXPECT_FALSE(shared.IsLocked());
    EXPECT_EQ(shared.GetBuffer(), other.GetBuffer());
}

TEST(StringTest, MidCountsNegativeStartsFromTheEnd) {
    struct Case {
        int start;
        ULONG count;
        const char16_t* result;
    };
    const WString text(u"abcdef");
    // A negative start counts from the end, and characters before the text still use up the count:
    // on six characters, start -10 means position -4, so four of the five are spent before the
    // text and one, "a", remains. A count of 0xFFFFFFFF must not overflow when added to the start.
    for (const Case& c : std::vector<Case>{{-2, 5, u"ef"},
                                           {-10, 5, u"a"},
                                           {4, 100, u"ef"},
                                           {6, 1, u""},
                                           {1, 0, u""},
                                           {-20, 5, u""},
                                           {0, 0xFFFFFFFF, u"abcdef"},
                                           {2, 2, u"cd"}}) {
        SCOPED_TRACE(testing::Message() << c.start << ", " << c.count);
        EXPECT_TRUE(text.Mid(c.start, c.count) == c.result);
    }
    // Without a count the piece runs to the end of the text.
    EXPECT_TRUE(text.Mid(-2) == u"ef");
    EXPECT_TRUE(text.Mid(3) == u"def");
    EXPECT_TRUE(text.Left(2) == u"ab");
    EXPECT_TRUE(text.Right(2) == u"ef");
    EXPECT_TRUE(text.Right(9) == u"abcdef");
}

TEST(StringTest, InsertAtAPositionUpToTheEnd) {
    struct Case {
        ULONG position;
        HRESULT result;
        const char16_t* text;
    };
    // The position may equal the length, which appends; one past that is refused and the text
    // stays as it was.
    for (const Case& c : std::vector<Case>{{3, S_OK, u"abcx"},
                                           {4, E_INVALIDARG, u"abc"},
                                           {0, S_OK, u"xabc"},
                                           {1, S_OK, u"axbc"}}) {
        WString text(u"abc");
        EXPECT_EQ(text.Insert(c.position, WString(u"x")), c.result);
        EXPECT_TRUE(text == c.text) << Narrow(text);
    }
    WString text(u"abc");
    EXPECT_EQ(text.Insert(1, u"xyz", 2), S_OK);
    EXPECT_TRUE(text == u"axybc");
    // For narrow text the count is in bytes: 3 bytes make up the one euro sign, and the "!" after
    // it is left out.
    EXPECT_EQ(text.Insert(0, "\xE2\x82\xAC!", 3), S_OK);
    EXPECT_TRUE(text == u"\u20ACaxybc");
    // The text has six characters by now, so position 9 is out of range.
    EXPECT_EQ(text.Insert(9, u"q", 1), E_INVALIDARG);
    text.Append('A');
    text.Append(u'B');
    EXPECT_TRUE(text == u"\u20ACaxybcAB");
}

// A piece that is the whole text shares its buffer; a locked string's text is still copied out.
TEST(StringTest, AWholeTextPieceSharesTheBuffer) {
    const WString text(u"abcdef");
    test::AllocatorHook hook;
    // These calls reach the whole text in different ways: a count beyond the length is clamped,
    // and start -6 on six characters is position 0.
    for (const WString& piece : {text.Left(6), text.Left(100), text.Mid(0), text.Mid(-6, 6),
                                 text.Right(6), text.Right(9)}) {
        EXPECT_EQ(piece.GetBuffer(), text.GetBuffer());
        EXPECT_TRUE(piece == u"abcdef");
    }
    EXPECT_EQ(hook.Calls(), 0);

    WString locked(u"abc");
    locked.Lock(10);
    const WString whole = locked.Left(3);
    EXPECT_NE(whole.GetBuffer(), locked.GetBuffer());
    EXPECT_TRUE(whole == u"abc");
    locked.Unlock();
}

// An insertion into a shared text takes one new buffer wherever it goes (text typed into a long
// text costs one copy of it a character); a sole holder appending grows its own buffer.
TEST(StringTest, AnInsertionTakesOneBuffer) {
    for (ULONG position : {0u, 2u, 5u}) {
        SCOPED_TRACE(position);
        WString text(u"abcde");
        // A second holder forces the insertion away from the shared buffer. Copying first and then
        // growing the copy would show up as a second allocation or a reallocation.
        const WString shared(text);
        test::AllocatorHook hook;
        EXPECT_EQ(text.Insert(position, u"xy", 2), S_OK);
        EXPECT_EQ(hook.allocs, 1);
        EXPECT_EQ(hook.reallocs, 0);
        EXPECT_TRUE(shared == u"abcde");
        EXPECT_EQ(Narrow(text), std::string("abcde").insert(position, "xy"));
    }
    WString sole(u"abc");
    test::AllocatorHook hook;
    sole.Append(u'd');
    // The buffer may be grown in place or replaced, but in one step either way.
    EXPECT_EQ(hook.allocs + hook.reallocs, 1);
    EXPECT_TRUE(sole == u"abcd");
}

// A string appended to, whether it held its buffer alone or shared it, ends unlocked with a
// buffer of its exact length, which a copy shares.
TEST(StringTest, AnAppendedTextEndsUnlockedAtItsLength) {
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        WString text(u"abc");
        // With false, this is a separate empty string and the text is the sole holder of its
        // buffer, so both ways of appending are covered.
        const WString other = shared ? text : WString();
        text.Append(WString(u"de"));
        text.Insert(5, u"f", 1);
        EXPECT_FALSE(text.IsLocked());
        EXPECT_EQ(text.GetLength(), 6u);
        EXPECT_EQ(BufferBytes(text), 7 * sizeof(WCHAR));
        const WString copy(text);
        EXPECT_EQ(copy.GetBuffer(), text.GetBuffer());
        EXPECT_TRUE(copy == u"abcdef");
    }
}

// Text taken from the string itself, inserted or appended: read before its buffer goes.
TEST(StringTest, InsertingItsOwnTextReadsItBeforeTheBufferChanges) {
    WString text(u"abc");
    // The source pointer lies in the very buffer that the insertion replaces or grows, so the
    // characters must be taken before it is released.
    EXPECT_EQ(text.Insert(3, text.c_str(), 2), S_OK);
    EXPECT_TRUE(text == u"abcab") << Narrow(text);
    // Offset 3 of "abcab" is its second "ab"; placed at position 1 it gives "aabbcab".
    EXPECT_EQ(text.Insert(1, text.c_str() + 3, 2), S_OK);
    EXPECT_TRUE(text == u"aabbcab") << Narrow(text);
    text.Append(text);
    EXPECT_TRUE(text == u"aabbcabaabbcab") << Narrow(text);
    WString locked(u"xyz");
    locked.Lock(8);
    // Here the work can be done within the locked buffer, and the source "xy" overlaps the tail
    // "yz" that has to move. Copying after the tail is overwritten would not give "xxyyz".
    EXPECT_EQ(locked.Insert(1, locked.c_str(), 2), S_OK);
    EXPECT_TRUE(locked == u"xxyyz") << Narrow(locked);
    locked.Unlock();
    EXPECT_TRUE(locked == u"xxyyz");
}

TEST(StringTest, RemoveTakesAWholeRangeOrNothing) {
    struct Case {
        ULONG start;
        ULONG count;
        bool removed;
        const char16_t* text;
    };
    // A start equal to the length is refused even for a count of 0, while a count of 0 inside the
    // text succeeds and changes nothing. In 32 bits 2 + 0xFFFFFFFF wraps to 1, so a plain sum
    // would let that case through.
    for (const Case& c : std::vector<Case>{{1, 2, true, u"ade"},
                                           {0, 5, true, u""},
                                           {4, 1, true, u"abcd"},
                                           {5, 0, false, u"abcde"},
                                           {3, 3, false, u"abcde"},
                                           {2, 0xFFFFFFFF, false, u"abcde"},
                                           {2, 0, true, u"abcde"}}) {
        WString text(u"abcde");
        EXPECT_EQ(text.Remove(c.start, c.count), c.removed);
        EXPECT_TRUE(text == c.text) << Narrow(text);
    }
}

TEST(StringTest, TrimAndReplaceChars) {
    // Without an argument the trims remove blanks, tabs and line breaks; with one they remove the
    // characters given instead.
    EXPECT_TRUE(WString(u" \t ").TrimLeft().IsEmpty());
    EXPECT_TRUE(WString(u"  a b  ").Trim() == u"a b");
    EXPECT_TRUE(WString(u"\r\nx\n").TrimRight() == u"\r\nx");
    EXPECT_TRUE(WString(u"xxaxx").TrimLeft(WString(u"x")) == u"axx");
    EXPECT_TRUE(WString(u"xxaxx").TrimRight(WString(u"x")) == u"xxa");
    EXPECT_TRUE(WString(u"xx").TrimRight(WString(u"x")).IsEmpty());

    WString path(u"a/b\\c");
    WString shared(path);
    path.ReplaceChars(u"/\\", u'_');
    EXPECT_TRUE(path == u"a_b_c");
    EXPECT_TRUE(shared == u"a/b\\c");
    // A NUL as replacement would cut the text short, so the call changes nothing.
    path.ReplaceChars(u"_", 0);
    EXPECT_TRUE(path == u"a_b_c");
}

TEST(StringTest, OrderingAndEquality) {
    EXPECT_TRUE(WString(u"ab") < WString(u"abc"));
    EXPECT_FALSE(WString(u"abc") < WString(u"ab"));
    // Order follows the code units with no regard to letter case: B is 0x42 and a is 0x61.
    EXPECT_TRUE(WString(u"B") < WString(u"a"));
    EXPECT_FALSE(WString(u"a") < WString(u"a"));
    // As signed 16-bit numbers 0xFF21 would be negative and sort first.
    EXPECT_TRUE(WString(u"\u00E9") < WString(u"\uFF21")); // unsigned code units

    // A null pointer compares as empty text.
    EXPECT_TRUE(WString() == static_cast<const WCHAR*>(nullptr));
    EXPECT_TRUE(WString() == u"");
    EXPECT_FALSE(WString(u"a") == static_cast<const WCHAR*>(nullptr));
    EXPECT_FALSE(WString(u"ab") == u"abc");
    EXPECT_FALSE(WString(u"abc") == u"ab");
    // Narrow text is decoded as UTF-8 before it is compared, so three bytes match one character.
    EXPECT_TRUE(WString(u"\u20AC") == "\xE2\x82\xAC");
    EXPECT_TRUE(WString() == "");
    EXPECT_TRUE(WString(u"a") != WString(u"b"));
    EXPECT_TRUE(WString(u"a") != "b");
}

TEST(StringTest, SearchesAndCaseMapping) {
    WString text(u"one two one");
    EXPECT_EQ(text.Find(WString(u"one")), 0);
    // The search begins at the given index and skips the match at 0; the result is still counted
    // from the start of the text.
    EXPECT_EQ(text.Find(WString(u"one"), 1), 8);
    EXPECT_EQ(text.Find(WString(u"three")), -1);
    EXPECT_EQ(text.FindOneOf(WString(u"wt"), 0), 4);
    EXPECT_EQ(text.FindOneOf(WString(u"wt"), 6), -1);
    // A start beyond the end finds nothing and is not an error.
    EXPECT_EQ(text.FindOneOf(WString(u"e"), 40), -1);
    EXPECT_EQ(text.ReverseFind(u'o'), 8);
    EXPECT_EQ(text.ReverseFind(u'z'), -1);
    EXPECT_TRUE(WString(u"MiXeD 1").ToLower() == u"mixed 1");
    EXPECT_TRUE(WString(u"MiXeD 1").ToUpper() == u"MIXED 1");

    NString narrow("abcabc");
    EXPECT_EQ(narrow.Find(NString("ca"), 0), 2);
    EXPECT_EQ(narrow.Find(NString("ab"), 1), 3);
    EXPECT_EQ(narrow.Find(NString("x"), 0), -1);
    // Case mapping of narrow text leaves the two bytes of the accented letter alone, and the
    // length below counts those bytes.
    EXPECT_STREQ(NString("a\xC3\xA9z").ToUpper().c_str(), "A\xC3\xA9Z");
    EXPECT_EQ(NString("\xC3\xA9").GetLength(), 2u);
}

TEST(StringTest, SplitKeepsEmptyPiecesButNoneAfterATrailingDelimiter) {
    struct Case {
        const char16_t* text;
        const char16_t* delimiters;
        std::vector<std::u16string> pieces;
    };
    // A delimiter ends a piece, and the text after the last delimiter makes another only if it is
    // not empty: "a,,b," gives a, an empty piece and b. An empty text still gives one empty piece.
    // Several delimiters form a set, not a sequence.
    for (const Case& c : std::vector<Case>{{u"a,,b,", u",", {u"a", u"", u"b"}},
                                           {u",a", u",", {u"", u"a"}},
                                           {u"", u",", {u""}},
                                           {u"abc", u",", {u"abc"}},
                                           {u"\n", u"\n", {u""}},
                                           {u"a\n\nb", u"\n", {u"a", u"", u"b"}},
                                           {u"a;b,c", u",;", {u"a", u"b", u"c"}}}) {
        SCOPED_TRACE(Narrow(WString(c.text)));
        StringArrayT<WCHAR, char> pieces = WString(c.text).Split(WString(c.delimiters));
        ASSERT_EQ(pieces.GetCount(), c.pieces.size());
        for (ULONG i = 0; i < pieces.GetCount(); ++i)
            EXPECT_EQ(std::u16string(pieces.GetAt(i).c_str()), c.pieces[i]);
    }
    StringArrayT<WCHAR, char> reused = WString(u"x,y,z").Split(WString(u","));
    // The array holds three pieces from before; the count of 1 shows that they are discarded and
    // not added to.
    EXPECT_EQ(WString(u"whole").Tokenize(reused, WString(u",")), 1u);
    EXPECT_TRUE(reused.GetAt(0) == u"whole");
}

std::u16string Formatted(const WString& s) {
    return std::u16string(s.c_str());
}

TEST(StringTest, FormatFollowsTheRuntimeFormatter) {
    EXPECT_EQ(Formatted(WString::Format(u"%d|%u|%X", -5, 4000000000u, 0xBEEFu)),
              u"-5|4000000000|BEEF");
    EXPECT_EQ(Formatted(WString::Format(u"%I64d|%I64X", -9000000000ll, 0x1234567890ABull)),
              u"-9000000000|1234567890AB");
    EXPECT_EQ(Formatted(WString::Format(u"%lf|%.3lf|%0.0f", 2.5, 1.23456, 44100.4)),
              u"2.500000|1.235|44100");
    // In a wide format %s takes wide text and %S takes narrow text, which is decoded as UTF-8.
    EXPECT_EQ(Formatted(WString::Format(u"%s and %S", u"wide", "narrow \xE2\x82\xAC")),
              u"wide and narrow \u20AC");
    EXPECT_EQ(Formatted(WString::Format(u"ItemControl%d", 12)), u"ItemControl12");
    EXPECT_EQ(Formatted(WString::Format(u"100%%")), u"100%");
}

TEST(StringTest, FormatTruncatesAResultOverTheBuffer) {
    std::u16string longText(20000, u'x');
    WString formatted = WString::Format(u"%s!", longText.c_str());
    // The limit is 16384 units with the NUL, which leaves 16383 characters. The "!" falls beyond
    // it, so the last character kept is still an x.
    EXPECT_EQ(formatted.GetLength(), 16383u);
    EXPECT_EQ(formatted.c_str()[16382], u'x');
}

// Results of every length up to past a few hundred characters come out whole, in both widths,
// whatever buffer a length is written in first.
TEST(StringTest, FormatKeepsResultsOfEveryLength) {
    for (std::size_t length = 0; length <= 300; ++length) {
        const std::u16string text(length, u'a');
        WString wide = WString::Format(u"%s|%d", text.c_str(), 42);
        EXPECT_EQ(Formatted(wide), text + u"|42") << length;
        // The number is padded to the width given, so each length from 1 to 300 is met exactly;
        // width 0 still prints the one digit. The narrow string takes a wide format as well.
        NString narrow = NString::Format(u"%*d", static_cast<int>(length), 5);
        EXPECT_EQ(narrow.GetLength(), length == 0 ? 1u : length) << length;
    }
}

TEST(StringTest, ConversionsBetweenWidths) {
    WString fromUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_TRUE(fromUtf8 == u"caf\u00E9 \U0001F600");
    EXPECT_STREQ(fromUtf8.ToNarrow().c_str(), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    // The count is in source bytes; -1 reads up to the NUL.
    EXPECT_TRUE(WString("abcdef", 3) == u"abc");
    EXPECT_TRUE(WString("abc", -1) == u"abc");
    EXPECT_TRUE(WString("a\xFF"
                        "b") == u"a"); // stops at the bad byte
    WString assigned;
    assigned.Assign("xyz", 2);
    EXPECT_TRUE(assigned == u"xy");
    // A null source gives empty text even with a count, and replaces what was there.
    assigned.Assign(static_cast<const char*>(nullptr), 4);
    EXPECT_TRUE(assigned.IsEmpty());
    // The byte E9 is a character of its own in ANSI text, whereas the UTF-8 conversion would stop
    // at it. A NUL still ends the text before the count does, as the next case shows.
    assigned.AssignAnsi("head\xE9tail", 5);
    EXPECT_TRUE(assigned == u"head\u00E9");
    assigned.AssignAnsi("ab\0cd", 5);
    EXPECT_TRUE(assigned == u"ab");

    // One character and its NUL take two units. A NUL character gives empty text, which holds the
    // terminator alone.
    EXPECT_EQ(WString(u'x').GetBuffer()->GetSize(), 4u);
    EXPECT_EQ(WString(static_cast<WCHAR>(0)).GetBuffer()->GetSize(), 2u);
    EXPECT_EQ(NString('x').GetBuffer()->GetSize(), 2u);

    RCPtr<LIBuffer> raw = LByteBuffer::Create(6, 0, true);
    // The NUL at offset 3 ends the text before the buffer ends. The string takes the three
    // characters and leaves the six bytes of the caller's buffer as they are.
    std::memcpy(raw->GetData(), "abc\0ef", 6);
    NString fromBuffer(raw);
    EXPECT_STREQ(fromBuffer.c_str(), "abc");
    EXPECT_EQ(fromBuffer.GetLength(), 3u);
    EXPECT_EQ(raw->GetSize(), 6u); // the shared buffer is not rewritten
    RCPtr<LIBuffer> exact = LByteBuffer::Create(3, 0, true);
    std::memcpy(exact->GetData(), "hi", 3);
    // This buffer ends exactly with its terminator, so the string can hold it as it is, without a
    // copy.
    EXPECT_EQ(NString(exact).GetBuffer(), exact);
}

TEST(StringTest, NumbersReadAndFormatted) {
    EXPECT_EQ(WString(u"  -42abc").ToInt(), -42);
    EXPECT_EQ(WString(u"x1").ToInt(), 0);
    EXPECT_DOUBLE_EQ(WString(u" 2.5e1x").ToFloat(), 25.0);

    struct IntCase {
        LONG value;
        LONG decimals;
        const char16_t* text;
    };
    // The value is an integer scaled by a power of ten: 12345 with 2 decimals is 123.45. Missing
    // places are filled with zeros but none goes before the point, so 5 becomes .05. With 0 or -1
    // decimals there is no point. The last row is the lowest LONG, whose negation does not fit in
    // a LONG.
    for (const IntCase& c : std::vector<IntCase>{{7, -1, u"7"},
                                                 {123, 1, u"12.3"},
                                                 {5, 2, u".05"},
                                                 {12345, 2, u"123.45"},
                                                 {-5, 2, u"-.05"},
                                                 {-5, 3, u"-.005"},
                                                 {-12345, 2, u"-123.45"},
                                                 {-7, 0, u"-7"},
                                                 {0, 1, u".0"},
                                                 {-2147483647 - 1, 3, u"-2147483.648"}})
        EXPECT_EQ(Formatted(IntToFixedPointString(c.value, c.decimals)), c.text)
            << c.value << ", " << c.decimals;
    // The top bit is set, so treating the value as signed would print -8.
    EXPECT_EQ(Formatted(UIntToFixedPointString(0xFFFFFFF8, -1)), u"4294967288");
    EXPECT_EQ(Formatted(UIntToFixedPointString(4294967288u, 4)), u"429496.7288");
    // A negative number of decimals leaves the formatter's default of six.
    EXPECT_EQ(Formatted(DoubleToString(2.5, -1)), u"2.500000");
    EXPECT_EQ(Formatted(DoubleToString(2.5, 3)), u"2.500");
    EXPECT_EQ(Formatted(DoubleToString(44100.0, 0)), u"44100");
}

TEST(StringTest, WrapperStringableAndPair) {
    auto wrapped = LWrapperStringable<>::Create(WString(u"item"));
    EXPECT_TRUE(wrapped->ToString() == u"item");
    EXPECT_TRUE(wrapped->GetValue() == u"item");
    // Through the base type the text comes from the wrapped value, which shows that ToString is
    // dispatched to the wrapper; the cast below then gets back to the wrapper type.
    RCPtr<LTaggableObject> asTaggable(wrapped.Get());
    EXPECT_TRUE(ConstRCPtr<LTaggableObject>(asTaggable).ToString() == u"item");
    EXPECT_TRUE(RCPtr<LWrapperStringable<>>::DynamicCast(asTaggable));

    Pair<WString, WString> attribute{WString(u"name"), WString(u"value")};
    EXPECT_TRUE(attribute.first == u"name");
    EXPECT_TRUE(attribute.second == u"value");
}

// An invalid format is reported as the failure it is, not as an empty text; an empty result
// and a text longer than the buffer are no failures.
TEST(StringTest, FormatReportsAnInvalidFormat) {
    // Both widths report the same place, so the messages differ only in the template arguments of
    // the class name.
    const std::string site = " : Utilities\\Storage/StringT : Line 1124";
    // %n is refused although an argument is supplied for it and the part before it is valid.
    EXPECT_EQ(test::MessageOf([] { WString::Format(u"%d %n", 1, nullptr); }),
              "Invalid Argument : Invalid Format : VX::StringT<wchar_t,char>::Format" + site);
    EXPECT_EQ(test::MessageOf([] { NString::Format(u"%y"); }),
              "Invalid Argument : Invalid Format : VX::StringT<char,wchar_t>::Format" + site);
    // Invalid after a valid part longer than a short result.
    EXPECT_EQ(test::MessageOf([] { WString::Format(u"%300d %y", 1); }),
              "Invalid Argument : Invalid Format : VX::StringT<wchar_t,char>::Format" + site);
    EXPECT_TRUE(WString::Format(u"%s", u"").IsEmpty());
    // A width of 20000 is cut to the same 16383 characters and does not throw.
    EXPECT_EQ(WString::Format(u"%20000d", 7).GetLength(), 16383u);
}

} // namespace
} // namespace VX
