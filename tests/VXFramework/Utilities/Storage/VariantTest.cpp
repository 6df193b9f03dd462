/*
 * GoogleTest cases that pin down how Variant and VariantEx store, convert, copy, compare and print
 * values. Many tests walk a local table of cases, building inputs with short helpers such as
 * Int32, Text, Bytes and ListOf, and compare each reading with the expected column. Others write
 * m_data, m_size and m_type directly, to get values that the setters would not produce. The tests
 * share no state, so each can run alone and in any order. The layout and slot checks guard a
 * binary interface: moving a field or a virtual function breaks them even when all the code still
 * compiles.
 */
#include "VXFramework/Utilities/Storage/Variant.h"
#include "VXFramework/Utilities/Storage/Array.h"
#include "VXFramework/Utilities/Storage/VariantEx.h"

#include "AllocatorHook.h"
#include "VariantValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace VX {
namespace {

using namespace test;

using WString = StringT<WCHAR, char>;
using NString = StringT<char, WCHAR>;

// The narrow temporary lives until the end of the return expression, so its characters are copied
// into the std::string before it is destroyed.
std::string Narrow(const WString& s) {
    return std::string(NString(s).c_str());
}

// Reads raw memory instead of a named field, so a test fails when a member moves. T must be
// trivially copyable, and the offset counts from the start of the whole object, including its
// virtual table pointer.
template <class T>
T FieldAt(const Variant& v, std::size_t offset) {
    T value;
    // memcpy avoids the alignment and aliasing rules that a cast pointer would have to obey.
    std::memcpy(&value, reinterpret_cast<const BYTE*>(&v) + offset, sizeof value);
    return value;
}

// The fields sit where the outside library reads them: data at 8, size at 16, type at 24.
TEST(VariantTest, FieldsSitAtTheirInterfaceOffsets) {
    Variant number = Int32(0x11223344);
    EXPECT_EQ(FieldAt<std::uint64_t>(number, 8), 0x11223344u); // little-endian, rest zero
    // A scalar leaves the size field at 0, although GetData reports its width, 4 for an Int32. Its
    // length therefore has to come from the type.
    EXPECT_EQ(FieldAt<std::size_t>(number, 16), 0u);
    EXPECT_EQ(FieldAt<std::int32_t>(number, 24), VariantType::Int32);

    Variant text = Text("ab");
    EXPECT_EQ(FieldAt<const char*>(text, 8), text.GetString());
    // The stored size counts the terminator: two characters plus the NUL.
    EXPECT_EQ(FieldAt<std::size_t>(text, 16), 3u);
    EXPECT_EQ(FieldAt<std::int32_t>(text, 24), VariantType::String);

    Variant empty;
    EXPECT_EQ(FieldAt<std::uint64_t>(empty, 8), 0u);
    EXPECT_EQ(FieldAt<std::size_t>(empty, 16), 0u);
    EXPECT_EQ(FieldAt<std::int32_t>(empty, 24), VariantType::Empty);
}

#if defined(__GXX_ABI_VERSION) && UINTPTR_MAX == UINT64_MAX
// The slot of a virtual member function in the Itanium ABI: its pointer holds 1 + the byte
// offset of the slot. The destructor takes the first two slots (complete and deleting).
template <class F>
std::ptrdiff_t SlotOf(F function) {
    // Mirrors the two words of a member function pointer. Only the first is used; the second is
    // there so that the sizes match for memcpy.
    struct {
        std::ptrdiff_t pointer;
        std::ptrdiff_t adjustment;
    } raw;
    static_assert(sizeof raw == sizeof function);
    std::memcpy(&raw, &function, sizeof raw);
    // For example, the third slot is at byte offset 16, so the pointer word holds 17 and (17 - 1)
    // / 8 gives 2.
    return (raw.pointer - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// A virtual function added in front of one of these, or two of them swapped, shifts the numbers.
// Callers built against the old order would then call the wrong function.
TEST(VariantTest, VirtualOperationsKeepTheirSlotOrder) {
    EXPECT_EQ(SlotOf(&Variant::GetBool), 2);
    EXPECT_EQ(SlotOf(&Variant::GetInt), 3);
    EXPECT_EQ(SlotOf(&Variant::GetInt64), 4);
    EXPECT_EQ(SlotOf(&Variant::GetFloat), 5);
    EXPECT_EQ(SlotOf(&Variant::GetDouble), 6);
    EXPECT_EQ(SlotOf(&Variant::GetData), 7);
    EXPECT_EQ(SlotOf(&Variant::GetItems), 8);
    EXPECT_EQ(SlotOf(&Variant::GetString), 9);
    EXPECT_EQ(SlotOf(&Variant::AllocateData), 10);
    EXPECT_EQ(SlotOf(&Variant::FreeData), 11);
}
#endif

// Set returns the type the value ends up with, not a success flag, so a refused size or an unknown
// type shows up as Empty. A scalar has to come with exactly its own width: 7 bytes for a Double
// are refused just as 4 for an Int64 are.
TEST(VariantTest, SetTakesScalarsOfTheirSizeOnly) {
    const BYTE bytes[8] = {7, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        std::int32_t type;
        std::size_t size;
        std::int32_t expected;
    } cases[] = {
        {VariantType::Bool, 1, VariantType::Bool},
        {VariantType::Bool, 4, VariantType::Empty},
        {VariantType::Int32, 4, VariantType::Int32},
        {VariantType::Int32, 8, VariantType::Empty},
        {VariantType::Int64, 8, VariantType::Int64},
        {VariantType::Int64, 4, VariantType::Empty},
        {VariantType::Float, 4, VariantType::Float},
        {VariantType::Double, 8, VariantType::Double},
        {VariantType::Double, 7, VariantType::Empty},
        {VariantType::Empty, 0, VariantType::Empty},
        {11, 4, VariantType::Empty},
        {-1, 4, VariantType::Empty},
    };
    for (const Case& c : cases) {
        // Starting from a string shows that a refusal also drops the old value instead of leaving
        // it in place.
        Variant v = Text("previous");
        EXPECT_EQ(v.Set(c.type, bytes, c.size), c.expected) << c.type << "/" << c.size;
        EXPECT_EQ(v.GetType(), c.expected);
        if (c.expected == VariantType::Empty) {
            EXPECT_EQ(v.m_size, 0u);
            // Reads all eight bytes of the data field, so a leftover pointer from the previous
            // text would be caught.
            EXPECT_EQ(v.m_data.int64, 0);
        } else {
            EXPECT_EQ(std::memcmp(v.m_data.bytes, bytes, c.size), 0);
        }
    }
}

// Nothing to read from: a null text, or null bytes with a size, leaves the value empty, as a
// refused set does, in both kinds of value.
TEST(VariantTest, NullBytesOrANullTextLeaveTheValueEmpty) {
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "VariantEx" : "Variant");
        // Both kinds are driven through a Variant reference, so VariantEx can differ only where a
        // function is virtual. Deleting it through the base pointer relies on the virtual
        // destructor.
        std::unique_ptr<Variant> v =
            extended ? std::unique_ptr<Variant>(new VariantEx()) : std::make_unique<Variant>();
        struct Case {
            const char* what;
            std::function<std::int32_t(Variant&)> set;
        } cases[] = {
            {"text", [](Variant& x) { return x.SetString(nullptr); }},
            {"int32", [](Variant& x) { return x.Set(VariantType::Int32, nullptr, 4); }},
            {"double", [](Variant& x) { return x.Set(VariantType::Double, nullptr, 8); }},
            {"string", [](Variant& x) { return x.Set(VariantType::String, nullptr, 5); }},
            {"bytes", [](Variant& x) { return x.Set(VariantType::Bytes, nullptr, 3); }},
            {"external", [](Variant& x) { return x.Set(VariantType::ExternalBytes, nullptr, 3); }},
            {"list", [](Variant& x) { return x.Set(VariantType::List, nullptr, 12); }},
            {"SetBytes",
             [](Variant& x) {
                 // This case reads the type back itself to fit the signature that the table
                 // shares.
                 x.SetBytes(nullptr, 3);
                 return x.GetType();
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Refills the value each time; otherwise the Empty left by one case would let the next
            // one pass without doing anything.
            v->SetString("before");
            EXPECT_EQ(c.set(*v), VariantType::Empty);
            EXPECT_EQ(v->GetType(), VariantType::Empty);
            EXPECT_EQ(v->m_size, 0u);
        }
    }
}

// Set never keeps the caller's pointer for these types. The two external types come back as Bytes,
// because the value now owns a copy, while a List keeps its type and its bytes unchanged.
TEST(VariantTest, SetMakesExternalBytesAPrivateCopy) {
    BYTE outside[24];
    // The bytes run 0, 3, 6 up to 69 and are all different, so a shifted or partial copy fails the
    // comparison.
    for (int i = 0; i < 24; ++i)
        outside[i] = static_cast<BYTE>(i * 3);
    for (std::int32_t type : {VariantType::ExternalBytes, VariantType::ExternalBlock,
                              VariantType::Bytes, VariantType::List}) {
        Variant v;
        std::int32_t expected = type == VariantType::List ? type : VariantType::Bytes;
        EXPECT_EQ(v.Set(type, outside, sizeof outside), expected);
        std::size_t size = 0;
        const void* data = v.GetData(size);
        EXPECT_EQ(size, 24u);
        EXPECT_NE(data, outside);
        EXPECT_EQ(std::memcmp(data, outside, 24), 0);
    }
}

// The size is an upper limit, not the length: the text ends at the first NUL or at the size,
// whichever comes first. So "abc" with 100 stops at its NUL, and the unterminated block with 2
// gives "ab". A null pointer with size 0 is an empty String, whereas null with a non-zero size
// gives Empty.
TEST(VariantTest, SetOfAStringReadsNoFurtherThanItsSizeAndTerminates) {
    // A text without its NUL, in a block of exactly its length.
    auto unterminated = std::make_unique<char[]>(3);
    std::memcpy(unterminated.get(), "abc", 3);
    struct Case {
        const char* bytes;
        std::size_t size;
        const char* text;
    } cases[] = {
        {"abc", 100, "abc"},
        {unterminated.get(), 3, "abc"},
        {unterminated.get(), 2, "ab"},
        {"abc\0def", 7, "abc"},
        {"", 1, ""},
        {"abc", 0, ""},
        {nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        Variant v;
        EXPECT_EQ(v.Set(VariantType::String, c.bytes, c.size), VariantType::String);
        EXPECT_STREQ(v.GetString(), c.text);
        // Holds the stored length, not the size passed in: "abc\0def" with 7 is kept as 4 bytes.
        EXPECT_EQ(v.m_size, std::strlen(c.text) + 1);
    }
}

TEST(VariantTest, AssignSharesExternalDataAndCopiesOwnedData) {
    static BYTE outside[16] = {1, 2, 3};
    {
        // Built field by field because Set would turn external bytes into an owned copy.
        Variant external;
        external.m_data.pointer = outside;
        external.m_size = sizeof outside;
        external.m_type = VariantType::ExternalBytes;
        Variant copy(external);
        EXPECT_EQ(copy.GetType(), VariantType::ExternalBytes);
        EXPECT_EQ(copy.m_data.pointer, outside);
        EXPECT_EQ(copy.m_size, sizeof outside);
        EXPECT_TRUE(copy == external);
    } // neither frees the outside bytes (a free would be reported on static memory)

    Variant owned = Bytes({9, 8, 7});
    Variant copy;
    EXPECT_EQ(copy.Assign(owned), VariantType::Bytes);
    // Owned data must not be shared: both values free their buffer, so a common pointer would be
    // freed twice.
    EXPECT_NE(copy.m_data.pointer, owned.m_data.pointer);
    EXPECT_TRUE(copy == owned);

    // An empty list stays a List of size 0 and does not collapse to Empty, even when it replaces a
    // value that held bytes.
    Variant emptyList = ListOf({});
    EXPECT_EQ(copy.Assign(emptyList), VariantType::List);
    EXPECT_EQ(copy.m_size, 0u);

    copy = Text("self");
    // Self-assignment must not release the buffer before copying from it.
    EXPECT_EQ(copy.Assign(copy), VariantType::String);
    EXPECT_STREQ(copy.GetString(), "self");
}

TEST(VariantTest, ReadingsFollowTheTypeTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto min32 = std::numeric_limits<std::int32_t>::min();
    const auto max32 = std::numeric_limits<std::int32_t>::max();
    const auto min64 = std::numeric_limits<std::int64_t>::min();
    const auto max64 = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        Variant value;
        bool asBool;
        std::int32_t asInt;
        std::int64_t asInt64;
        double asDouble;
    } cases[] = {
        {"empty", Variant(), false, 0, 0, 0},
        {"bool", Bool(true), true, 1, 1, 1},
        {"int32 -5", Int32(-5), true, -5, -5, -5},
        {"int64 2^32+3", Int64(0x100000003), true, 3, 0x100000003, 4294967299.0},
        {"double -2.5", Double(-2.5), true, -3, -3, -2.5},
        {"double 2.5", Double(2.5), true, 3, 3, 2.5},
        {"double -0.4", Double(-0.4), true, 0, 0, -0.4},
        {"float 1.49", Float(1.49f), true, 1, 1, 1.49f},
        {"double 1e20", Double(1e20), true, max32, max64, 1e20},
        {"double -1e20", Double(-1e20), true, min32, min64, -1e20},
        {"double 2^31", Double(2147483648.0), true, max32, 2147483648, 2147483648.0},
        {"double NaN", Double(nan), true, 0, 0, nan},
        {"2-byte bytes", Bytes({0x34, 0x12}), true, 0x1234, 0x1234, 0x1234},
        {"empty bytes", Bytes({}), false, 0, 0, 0},
        {"string 12", Text("12"), true, 2, 2, 2},
        {"empty string", Text(""), false, 0, 0, 0},
        {"string x", Text("x"), true, 1, 1, 1},
        {"list", ListOf({Int32(1)}), true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.GetBool(), c.asBool);
        EXPECT_EQ(c.value.GetInt(), c.asInt);
        EXPECT_EQ(c.value.GetInt64(), c.asInt64);
        // NaN is unequal even to itself, so it needs its own check.
        if (std::isnan(c.asDouble)) {
            EXPECT_TRUE(std::isnan(c.value.GetDouble()));
        } else {
            EXPECT_DOUBLE_EQ(c.value.GetDouble(), c.asDouble);
        }
    }
}

// The float and double readings of data take the integer readings through the table.
TEST(VariantTest, DataReadingsAsFloatingPointUseTheDerivedIntegerReadings) {
    // The two overrides return different numbers to show which one is used: GetFloat goes through
    // GetInt and GetDouble through GetInt64. A reading that skipped them would give 513, the
    // little-endian value of the bytes 1 and 2.
    struct Readings : Variant {
        std::int32_t GetInt() const override { return 40; }
        std::int64_t GetInt64() const override { return 42; }
    } v;
    v.SetBytes("\1\2", 2);
    EXPECT_EQ(v.GetFloat(), 40.0f);
    EXPECT_EQ(v.GetDouble(), 42.0);
    // A stored Double is returned directly; going through the integer override would give 42.
    v.SetDouble(2.5);
    EXPECT_EQ(v.GetDouble(), 2.5);
}

TEST(VariantTest, GetDataAndGetItemsDescribeTheValue) {
    struct Case {
        Variant value;
        std::size_t dataSize;
        std::size_t itemCount;
        bool itemsAreTheData;
    } cases[] = {
        {Variant(), 0, 0, false},
        {Bool(true), 1, 1, true},
        {Int32(1), 4, 1, true},
        {Double(1), 8, 1, true},
        {Bytes({1, 2, 3}), 3, 3, true},
        {Text("ab"), 3, 3, true},
        {ListOf({Int32(1)}), 16, 0, false},
    };
    for (const Case& c : cases) {
        // Starting at 99 proves that both calls write their output even for an empty value.
        std::size_t size = 99;
        std::size_t count = 99;
        const void* data = c.value.GetData(size);
        const void* items = c.value.GetItems(count);
        EXPECT_EQ(size, c.dataSize);
        EXPECT_EQ(count, c.itemCount);
        // For a list, GetItems reports no items although GetData exposes its 16 bytes; its
        // elements are counted by GetElementCount instead.
        EXPECT_EQ(items == data && data != nullptr, c.itemsAreTheData);
    }
    // A value that is not a string has no text to return, so callers must expect null.
    EXPECT_EQ(Int32(5).GetString(), nullptr);
}

TEST(VariantTest, EqualityAndOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Variant a;
        Variant b;
        bool equal;
        bool less;
        bool greater;
    } cases[] = {
        {"int32 1 / double 1.0", Int32(1), Double(1.0), false, false, false},
        {"int32 2 / int64 3", Int32(2), Int64(3), false, true, false},
        {"empty / bool false", Variant(), Bool(false), false, true, false},
        {"empty / empty", Variant(), Variant(), true, false, false},
        {"bool false / true", Bool(false), Bool(true), false, true, false},
        {"NaN / NaN", Double(nan), Double(nan), false, false, false},
        {"a / ab", Text("a"), Text("ab"), false, true, false},
        {"ab / ab", Text("ab"), Text("ab"), true, false, false},
        {"text bytes signed", Text("\x80"), Text("a"), false, true, false},
        {"bytes unsigned", Bytes({0x80}), Bytes({0x61}), false, false, true},
        {"bytes by size", Bytes({9}), Bytes({0, 0}), false, true, false},
        {"[1,2] / [1,2,3]", ListOf({Int32(1), Int32(2)}), ListOf({Int32(1), Int32(2), Int32(3)}),
         false, true, false},
        {"[1,3] / [1,2,3]", ListOf({Int32(1), Int32(3)}), ListOf({Int32(1), Int32(2), Int32(3)}),
         false, false, true},
        {"[] / []", ListOf({}), ListOf({}), true, false, false},
        // Across types other than scalars: the shorter byte run first (a scalar is 8 bytes).
        {"int32 / 9-byte text", Int32(1), Text("abcdefgh"), false, true, false},
        {"int32 / 2-byte bytes", Int32(1), Bytes({1, 0}), false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
        EXPECT_EQ(c.a < c.b, c.less);
        // The greater column is checked by swapping the operands, which also shows that both
        // directions are never true together.
        EXPECT_EQ(c.b < c.a, c.greater);
    }
}

TEST(VariantTest, ExternalValuesCompareByPointerAndSize) {
    static BYTE outside[8];
    // Returning the value by copy is fine here, since copies of external values share the pointer.
    auto external = [](void* pointer, std::size_t size) {
        Variant v;
        v.m_data.pointer = pointer;
        v.m_size = size;
        v.m_type = VariantType::ExternalBytes;
        return v;
    };
    Variant small = external(outside + 4, 2);
    Variant large = external(outside, 4);
    // Same size and same contents as small but at another address, so a comparison of contents
    // would wrongly call them equal.
    Variant sameBytesElsewhere = external(outside + 2, 2);
    EXPECT_TRUE(small == external(outside + 4, 2));
    EXPECT_FALSE(small == sameBytesElsewhere);
    // Smaller size first, then lower address; never both ways.
    EXPECT_TRUE(small < large);
    EXPECT_FALSE(large < small);
    EXPECT_TRUE(sameBytesElsewhere < small);
    EXPECT_FALSE(small < sameBytesElsewhere);
}

// VariantEx parses the text where Variant gives its length. Leading blanks are skipped and parsing
// stops at the first character that does not fit, so "  -42abc" gives -42 and "2.75" gives 2 as an
// integer, without rounding. Numbers beyond the Int32 range clamp. The boolean reading looks for
// the word true in any letter case, so "1" is false.
TEST(VariantTest, VariantExReadsStringsAsText) {
    VariantEx twelve;
    twelve.SetString("12");
    EXPECT_EQ(twelve.GetInt(), 12);
    EXPECT_EQ(Text("12").GetInt(), 2);

    struct Case {
        const char* text;
        bool asBool;
        std::int32_t asInt;
        std::int64_t asInt64;
        double asDouble;
    } cases[] = {
        {"TrUe", true, 0, 0, 0},
        {"x", false, 0, 0, 0},
        {"1", false, 1, 1, 1},
        {"  -42abc", false, -42, -42, -42},
        {"2.75", false, 2, 2, 2.75},
        {"12345678901", false, std::numeric_limits<std::int32_t>::max(), 12345678901,
         12345678901.0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VariantEx v;
        v.SetString(c.text);
        EXPECT_EQ(v.GetBool(), c.asBool);
        EXPECT_EQ(v.GetInt(), c.asInt);
        EXPECT_EQ(v.GetInt64(), c.asInt64);
        EXPECT_DOUBLE_EQ(v.GetDouble(), c.asDouble);
        EXPECT_FLOAT_EQ(v.GetFloat(), static_cast<float>(c.asDouble));
    }
    VariantEx number;
    number.SetDouble(2.5);
    EXPECT_EQ(number.GetInt(), 3); // other types read as a Variant
}

// Floating-point values print with six decimals. The accented text goes through wide characters
// and back, so the UTF-8 conversion has to work in both directions.
TEST(VariantTest, VariantExToString) {
    struct Case {
        Variant value;
        std::string text;
    } cases[] = {
        {Variant(), ""},
        {Double(1.5), "1.500000"},
        {Int64(-1), "-1"},
        {Int32(-7), "-7"},
        {Float(0.25f), "0.250000"},
        {Bool(true), "true"},
        {Bool(false), "false"},
        {Text("h\xC3\xA9llo"), "h\xC3\xA9llo"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(VariantEx(c.value).ToString()), c.text);

    // Data and lists: the data address in upper-case hexadecimal.
    VariantEx bytes;
    bytes.SetBytes("abc", 3);
    // A 64-bit address needs at most 16 digits and a NUL, so 32 characters are enough.
    char address[32];
    std::snprintf(
        address, sizeof address, "%llX",
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(bytes.m_data.pointer)));
    EXPECT_EQ(Narrow(bytes.ToString()), address);
}

// The value and the string point to the same buffer, which has to stay alive until the last of
// them lets go of it.
TEST(VariantTest, VariantExTakesAStringsBufferWithoutCopying) {
    VariantEx v;
    {
        NString text("shared text");
        v.SetString(text);
        EXPECT_EQ(v.GetString(), text.c_str());
        // Eleven characters plus the NUL.
        EXPECT_EQ(v.m_size, 12u);
    }
    EXPECT_STREQ(v.GetString(), "shared text"); // the buffer outlives the string

    NString locked("locked");
    // A locked string must not share its buffer, so the same call now has to make a copy.
    locked.Lock();
    v.SetString(locked);
    EXPECT_NE(v.GetString(), locked.c_str());
    EXPECT_STREQ(v.GetString(), "locked");
    locked.Unlock();
}

// A VariantEx keeps every owned byte in its buffer, whichever setter or copy made it; a plain
// Variant does not use that heap.
TEST(VariantTest, VariantExKeepsOwnedDataInItsBuffer) {
    // Filled before the hook exists, so its own buffer is not counted.
    VariantEx source;
    source.SetBytes("abcd", 4);
    test::AllocatorHook hook;
    {
        VariantEx copy(source);
        VariantEx fromVariant(Text("text"));
        VariantEx assigned;
        assigned = source;
        VariantEx list;
        // These elements are plain Variants, so building them adds nothing to the count.
        Variant elements[] = {Int32(1), Text("two")};
        list.SetElements(elements, 2);
        EXPECT_TRUE(copy == source);
        EXPECT_STREQ(fromVariant.GetString(), "text");
        EXPECT_EQ(list.GetElementCount(), 2u);
    }
    // One buffer for each of copy, fromVariant, assigned and list. The inner block has ended by
    // now, so all four must have been freed as well.
    EXPECT_EQ(hook.allocs, 4);
    EXPECT_EQ(hook.frees, 4);
    // Reset so that the next check sees only the plain copy, which must take its memory elsewhere
    // even though its source is a VariantEx.
    hook.allocs = 0;
    { Variant plain(source); }
    EXPECT_EQ(hook.allocs, 0);
}

// Arrays are equal when their counts match and each pair of elements is equal; two empty arrays
// are equal too.
TEST(VariantTest, ArraysOfVariantsCompareElementByElement) {
    Array<Variant> a;
    Array<Variant> b;
    EXPECT_TRUE(a.IsEqual(b));
    a.AppendItem(Int32(1));
    a.AppendItem(Text("x"));
    b.AppendItem(Int32(1));
    EXPECT_FALSE(a.IsEqual(b));
    b.AppendItem(Text("x"));
    EXPECT_TRUE(a.IsEqual(b));
    // GetAt gives access to the stored element, so this assignment changes the array itself.
    b.GetAt(1) = Text("y");
    EXPECT_FALSE(a.IsEqual(b));
}

} // namespace
} // namespace VX
