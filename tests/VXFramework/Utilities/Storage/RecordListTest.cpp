/*
 * Checks the byte format of list values and the parameter lists built on it. Small helpers
 * assemble records by hand, so that what the builders write can be compared byte for byte and the
 * readers can be fed blocks no builder would produce. Reading goes in layers: a walk over the
 * record sizes counts the elements, the record parser turns one of them into a value, and the
 * parameter readers take a nested list apart into its fields. The tests follow that order, then
 * cover ordered insertion, range expansion, storage requests and wrapping.
 */
#include "VXFramework/ObjectBase/Wrapper.h"
#include "VXFramework/Utilities/Storage/ParamLists.h"
#include "VXFramework/Utilities/Storage/VariantEx.h"

#include "VariantValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

namespace VX {
namespace {

using namespace test;

using Block = std::vector<BYTE>;

// A record as bytes: the three header fields, then the payload.
Block Record(std::uint32_t size, std::uint32_t reserved, std::uint32_t type,
             const Block& payload = {}) {
    // The size is stored as given and not derived from the payload, so that a test can write a
    // header that disagrees with its bytes. In a well-formed record it counts the 12 header bytes
    // too: an Int32 has 12 + 4 = 16.
    Block bytes(12);
    std::memcpy(&bytes[0], &size, 4);
    std::memcpy(&bytes[4], &reserved, 4);
    std::memcpy(&bytes[8], &type, 4);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Copies the value in the machine's own byte order, so T must be trivially copyable.
template <class T>
Block BytesOf(T value) {
    Block bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

Block Concat(std::initializer_list<Block> parts) {
    Block all;
    for (const Block& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A List value whose block is exactly these bytes (in a block of exactly that size).
Variant ListBlock(const Block& block) {
    // Goes round the builders and their checks: malformed blocks reach the readers as they stand.
    Variant v;
    v.Set(VariantType::List, block.data(), block.size());
    return v;
}

Block BlockOf(const Variant& v) {
    std::size_t size = 0;
    auto* data = static_cast<const BYTE*>(v.GetData(size));
    // A value without data gives an empty block, so it compares equal to an empty list; tests that
    // care about the difference check the type as well.
    return data ? Block(data, data + size) : Block();
}

std::vector<std::int32_t> IdsOf(const ParamValues& list) {
    std::vector<std::int32_t> ids;
    for (ULONG i = 0; i < list.GetElementCount(); ++i) {
        Variant value;
        Variant key;
        std::int32_t id;
        // A failed read is reported but its ID is still added, so the result keeps one entry per
        // element.
        EXPECT_EQ(list.GetParamValue(i, value, id, key), 0);
        ids.push_back(id);
    }
    return ids;
}

// Sizes nest: a text of two characters takes 12 + 3 = 15 bytes with its NUL. A parameter value is
// a list record of value, ID and key in that order, here 12 + 20 + 16 + 12 = 60, although the
// constructor takes the ID first and the value last. A range is first and count, 12 + 16 + 16 =
// 44.
TEST(RecordListTest, ListsAreWrittenByteForByte) {
    EXPECT_EQ(
        BlockOf(ListOf({Int32(7), Text("ab")})),
        Concat({Record(16, 0, 2, BytesOf<std::int32_t>(7)), Record(15, 0, 9, {'a', 'b', 0})}));

    ParamValues values;
    ParamValue value(4, Variant(), [] {
        Variant rate;
        rate.SetDouble(48000.0);
        return rate;
    }());
    EXPECT_EQ(values.SetValues(&value, 1), 0);
    EXPECT_EQ(BlockOf(values),
              Record(60, 0, 10,
                     Concat({Record(20, 0, 5, BytesOf(48000.0)),
                             Record(16, 0, 2, BytesOf<std::int32_t>(4)), Record(12, 0, 0)})));

    ParamRanges ranges;
    ParamRange range{0, 11};
    EXPECT_EQ(ranges.SetRanges(&range, 1), 0);
    EXPECT_EQ(BlockOf(ranges), Record(44, 0, 10,
                                      Concat({Record(16, 0, 2, BytesOf<std::int32_t>(0)),
                                              Record(16, 0, 2, BytesOf<std::int32_t>(11))})));

    Variant empty = ListOf({});
    EXPECT_EQ(empty.GetType(), VariantType::List);
    EXPECT_EQ(empty.m_size, 0u);
    // Both elements are bare 12-byte headers; only the type field, 0 or 10, tells an Empty value
    // from an empty list.
    EXPECT_EQ(BlockOf(ListOf({Variant(), empty})), Concat({Record(12, 0, 0), Record(12, 0, 10)}));
}

// SetElementsFromPointers writes what SetElements writes, in the order of the pointers, each
// pointer once per place; no pointers make an empty list.
TEST(RecordListTest, ElementsFromPointersAreWrittenInPointerOrder) {
    const Variant seven = Int32(7);
    const Variant text = Text("ab");
    const Variant nested = ListOf({Int32(1), Text("x")});
    const Variant empty;
    const Variant* forward[] = {&seven, &text, &nested, &empty};
    // Starts as another type, so the call also has to replace an earlier value.
    Variant fromPointers = Int32(5);
    EXPECT_EQ(fromPointers.SetElementsFromPointers(forward, 4), VariantType::List);
    EXPECT_EQ(BlockOf(fromPointers), BlockOf(ListOf({seven, text, nested, empty})));
    Variant element;
    ASSERT_EQ(fromPointers.GetElement(2, element), 0);
    EXPECT_EQ(element, nested);

    const Variant* mixed[] = {&nested, &seven, &seven};
    EXPECT_EQ(fromPointers.SetElementsFromPointers(mixed, 3), VariantType::List);
    EXPECT_EQ(BlockOf(fromPointers), BlockOf(ListOf({nested, seven, seven})));

    // With a count of zero the null array is accepted and the earlier list is dropped. The
    // parameter list builders further down refuse the same input.
    EXPECT_EQ(fromPointers.SetElementsFromPointers(nullptr, 0), VariantType::List);
    EXPECT_EQ(fromPointers.GetType(), VariantType::List);
    EXPECT_EQ(fromPointers.m_size, 0u);
}

// A list may be one of its own elements: it is written as it was before the call.
TEST(RecordListTest, AListThatIsItsOwnElementIsWrittenAsItWas) {
    // The old block has to stay readable until the last element is written, because places 0 and 2
    // both read from it. The copy in before gives the expected bytes.
    const Variant seven = Int32(7);
    Variant list = ListOf({Int32(1), Text("x")});
    const Variant before = list;
    const Variant* pointers[] = {&list, &seven, &list};
    EXPECT_EQ(list.SetElementsFromPointers(pointers, 3), VariantType::List);
    EXPECT_EQ(BlockOf(list), BlockOf(ListOf({before, seven, before})));

    // The same overlap through SetElements: the target is the first entry of the very array being
    // read.
    Variant elements[2] = {ListOf({Int32(2)}), Int32(3)};
    const Variant first = elements[0];
    EXPECT_EQ(elements[0].SetElements(elements, 2), VariantType::List);
    EXPECT_EQ(BlockOf(elements[0]), BlockOf(ListOf({first, Int32(3)})));
}

// Elements without bytes have no record of their own type: they are written as Empty.
TEST(RecordListTest, ElementsWithoutBytesAreWrittenAsEmpty) {
    static BYTE outside[4];
    Variant external;
    // Fields are set directly to get an ExternalBytes value that has a valid pointer but a size of
    // 0.
    external.m_data.pointer = outside;
    external.m_size = 0;
    external.m_type = VariantType::ExternalBytes;
    Variant noBytes;
    noBytes.SetBytes(outside, 0);
    Variant list = ListOf({external, noBytes, Int32(1)});
    EXPECT_EQ(BlockOf(list), Concat({Record(12, 0, 0), Record(12, 0, 0),
                                     Record(16, 0, 2, BytesOf<std::int32_t>(1))}));
    Variant out = Int32(5);
    EXPECT_EQ(list.GetElement(0, out), 0);
    EXPECT_EQ(out.GetType(), VariantType::Empty);
}

// A record passes when its size covers the header and fits the available bytes, reserved is 0 and
// the type is known. Bytes after the record are ignored. Type 0 must have no payload and type 2
// must have some, yet a payload too short for an Int32 is accepted and gives Empty. External bytes
// come back as Bytes, and text without a NUL gains one, so three characters give size 4.
TEST(RecordListTest, TheParserAcceptsWellFormedRecordsOnly) {
    const BYTE x = 'x';
    struct Case {
        const char* name;
        Block record;
        std::size_t available; // 0: the record's length
        HRESULT result;
        std::int32_t type; // of out on success
        // 0 means that the size is not checked.
        std::size_t size;
    } cases[] = {
        {"empty", Record(12, 0, 0), 0, S_OK, VariantType::Empty, 0},
        {"empty list", Record(12, 0, 10), 0, S_OK, VariantType::List, 0},
        {"int32", Record(16, 0, 2, BytesOf<std::int32_t>(7)), 0, S_OK, VariantType::Int32, 0},
        {"int32 of 1 byte", Record(13, 0, 2, {x}), 0, S_OK, VariantType::Empty, 0},
        {"external bytes", Record(14, 0, 6, {1, 2}), 0, S_OK, VariantType::Bytes, 2},
        {"text without NUL", Record(15, 0, 9, {'a', 'b', 'c'}), 0, S_OK, VariantType::String, 4},
        {"trailing bytes", Concat({Record(13, 0, 1, {1}), Block(20)}), 0, S_OK, VariantType::Bool,
         0},
        {"12-byte int32", Record(12, 0, 2), 0, E_FAIL, 0, 0},
        {"empty with payload", Record(13, 0, 0, {x}), 0, E_FAIL, 0, 0},
        {"reserved 1", Record(16, 1, 2, BytesOf<std::int32_t>(7)), 0, E_FAIL, 0, 0},
        {"type 11", Record(16, 0, 11, BytesOf<std::int32_t>(7)), 0, E_FAIL, 0, 0},
        {"type -1", Record(16, 0, 0xFFFFFFFF, BytesOf<std::int32_t>(7)), 0, E_FAIL, 0, 0},
        {"size beyond", Record(17, 0, 2, BytesOf<std::int32_t>(7)), 0, E_FAIL, 0, 0},
        {"size 11", Concat({Record(11, 0, 2), Block(4)}), 0, E_FAIL, 0, 0},
        {"size 0", Concat({Record(0, 0, 0), Block(4)}), 0, E_FAIL, 0, 0},
        {"11 bytes", Block(11), 0, E_FAIL, 0, 0},
        {"header cut", Record(12, 0, 0), 8, E_FAIL, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record in a block of exactly the bytes available, so that a read past them shows.
        std::size_t available = c.available ? c.available : c.record.size();
        std::vector<BYTE> block(c.record.begin(), c.record.begin() + available);
        Variant out = Text("untouched");
        EXPECT_EQ(ParseVariantRecord(out, block.data(), block.size()), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(out.GetType(), c.type);
            if (c.size) {
                EXPECT_EQ(out.m_size, c.size);
            }
        } else {
            // A rejected record must leave the target as it was. GetElement differs: it empties
            // its target on failure.
            EXPECT_STREQ(out.GetString(), "untouched");
        }
        // Only the result is compared here: the member must accept and reject the same records as
        // the free function.
        Variant viaMember = Int32(3);
        EXPECT_EQ(viaMember.SetFromRecord(block.data(), block.size()), c.result);
    }
    Variant out = Int32(3);
    // Null is refused even with a length that claims 100 bytes, and the target keeps its value.
    EXPECT_EQ(ParseVariantRecord(out, nullptr, 100), E_FAIL);
    EXPECT_EQ(out.GetInt(), 3);
}

// The walk counts a record wherever more than 4 bytes remain, then steps on by its size. It does
// not validate, so a record with an impossible size is still counted, but it is the last one. The
// sum of offset and size must not wrap: from offset 16, 0xFFFFFFF0 would lead back to 0 and go
// round for ever, and 0xFFFFFFF4 would lead to 4, inside the first record.
TEST(RecordListTest, CountingWalksOnlyInsideTheBlock) {
    const Block one = Record(16, 0, 2, BytesOf<std::int32_t>(7));
    struct Case {
        const char* name;
        Block block;
        ULONG count;
    } cases[] = {
        {"one record", one, 1},
        {"4 trailing bytes", Concat({one, Block(4, 0xEE)}), 1},
        {"5 trailing bytes", Concat({one, Block(5, 0xEE)}), 2},
        {"4 bytes", Block(4, 0xEE), 0},
        {"size 0 ends the walk", Concat({one, Record(0, 0, 2, Block(8)), one}), 2},
        {"size 5 ends the walk", Concat({Record(5, 0, 2, Block(8)), one}), 1},
        {"huge size ends the walk", Concat({one, Record(0xFFFFFFF0, 0, 2), one}), 2},
        {"size wrapping 32 bits off the grid", Concat({one, Record(0xFFFFFFF4, 0, 2), one}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Variant list = ListBlock(c.block);
        EXPECT_EQ(list.GetElementCount(), c.count);
        // Runs one index past the count, so that a missing element is read too. Counted elements
        // may fail as well, since counting does not validate them.
        for (ULONG i = 0; i <= c.count; ++i) {
            Variant out = Int32(5);
            LONG result = list.GetElement(i, out);
            EXPECT_TRUE(result == 0 || result == -1);
            if (result != 0) {
                EXPECT_EQ(out.GetType(), VariantType::Empty);
            }
        }
    }
    // Values of other types have no elements, even when their bytes could pass for a size field,
    // as 16 does.
    EXPECT_EQ(Int32(16).GetElementCount(), 0u);
    EXPECT_EQ(Text("a list? no").GetElementCount(), 0u);
}

TEST(RecordListTest, GetElementReportsRejectedRecords) {
    const Block good = Record(16, 0, 2, BytesOf<std::int32_t>(7));
    Variant list = ListBlock(
        Concat({good, Record(16, 1, 2, BytesOf<std::int32_t>(8)), Record(0xFFFFFFF0, 0, 2)}));
    // All three are counted, though only the first can be parsed: the second has a reserved field
    // of 1, the third a size far beyond the block.
    ASSERT_EQ(list.GetElementCount(), 3u);
    Variant out;
    EXPECT_EQ(list.GetElement(0, out), 0);
    EXPECT_EQ(out.GetInt(), 7);
    // Indices 1 and 2 are rejected records and 3 is past the end. The caller gets -1 for each and
    // cannot tell them apart.
    for (ULONG index : {1u, 2u, 3u}) {
        out.SetInt(5);
        EXPECT_EQ(list.GetElement(index, out), -1) << index;
        EXPECT_EQ(out.GetType(), VariantType::Empty);
    }
    // An element read into its own list.
    EXPECT_EQ(list.GetElement(0, list), 0);
    // The result replaces the list that held it, so the element must be read out before the old
    // block goes.
    EXPECT_EQ(list.GetInt(), 7);
}

// -4 means that there is no such element, because the value is not a list or the index is too
// high; -7 means that the element is there but cannot be used. The number of fields decides which
// reader accepts it: three for a value, two for a descriptor or a range. So the same element gives
// 0 to one and -7 to the other.
TEST(RecordListTest, ReadersReportMissingAndMalformedElements) {
    const Block id5 = Record(16, 0, 2, BytesOf<std::int32_t>(5));
    const Block rejected = Record(16, 1, 2, BytesOf<std::int32_t>(5));
    // Wraps the fields in a list record with a correct size, so that only the fields themselves
    // can be at fault.
    auto element = [](std::initializer_list<Block> records) {
        Block fields = Concat(records);
        return Record(static_cast<std::uint32_t>(12 + fields.size()), 0, 10, fields);
    };
    struct Case {
        const char* name;
        Variant list;
        ULONG index;
        LONG values; // GetParamValue
        LONG pairs;  // GetDescriptor and GetRange
    } cases[] = {
        {"not a list", Int32(1), 0, -4, -4},
        {"index = count", ListBlock(element({id5, id5})), 1, -4, -4},
        {"2 records", ListBlock(element({id5, id5})), 0, -7, 0},
        {"3 records", ListBlock(element({id5, id5, id5})), 0, 0, -7},
        {"element not a list", ListBlock(id5), 0, -7, -7},
        {"empty element", ListBlock(Record(12, 0, 10)), 0, -7, -7},
        {"rejected record", ListBlock(element({id5, id5, rejected})), 0, -7, -7},
        {"rejected pair", ListBlock(element({rejected, id5})), 0, -7, -7},
        {"rejected element", ListBlock(Record(44, 1, 10, Concat({id5, id5}))), 0, -7, -7},
        {"element cut", ListBlock(Concat({Record(40, 0, 10), Block(6)})), 0, -7, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamValues values(c.list);
        Variant value = Int32(9);
        Variant key = Text("key");
        std::int32_t id = 9;
        EXPECT_EQ(values.GetParamValue(c.index, value, id, key), c.values);
        // On failure value and ID are reset but the key is left alone, whereas GetDescriptor below
        // also empties the key.
        if (c.values < 0) {
            EXPECT_EQ(value.GetType(), VariantType::Empty);
            EXPECT_EQ(id, -1);
            EXPECT_STREQ(key.GetString(), "key");
        } else {
            EXPECT_EQ(id, 5);
        }

        ParamDescriptors descriptors(c.list);
        id = 9;
        EXPECT_EQ(descriptors.GetDescriptor(c.index, id, key), c.pairs);
        EXPECT_EQ(id, c.pairs < 0 ? -1 : 5);
        EXPECT_EQ(key.GetType(), c.pairs < 0 ? VariantType::Empty : VariantType::Int32);

        ParamRanges ranges(c.list);
        ParamRange range{9, 9};
        EXPECT_EQ(ranges.GetRange(c.index, range), c.pairs);
        // GetRange treats its two failures differently: -4 sets the range to {-1, 0}, while -7
        // leaves the 9s it came with.
        std::int32_t first = c.pairs == 0 ? 5 : c.pairs == -4 ? -1 : 9;
        std::int32_t count = c.pairs == 0 ? 5 : c.pairs == -4 ? 0 : 9;
        EXPECT_EQ(range.first, first);
        EXPECT_EQ(range.count, count);
    }
}

TEST(RecordListTest, BuildersRefuseNoArrayOrNoElements) {
    ParamValues values;
    ParamValue value(1, Variant(), Int32(2));
    ASSERT_EQ(values.SetValues(&value, 1), 0);
    // A refused call must not touch the list, so its bytes are kept for comparison.
    const Block before = BlockOf(values);
    EXPECT_EQ(values.SetValues(nullptr, 1), -4);
    EXPECT_EQ(values.SetValues(&value, 0), -4);
    EXPECT_EQ(BlockOf(values), before);

    ParamDescriptors descriptors;
    ParamDescriptor descriptor{3, Int32(1)};
    EXPECT_EQ(descriptors.SetDescriptors(nullptr, 1), -4);
    EXPECT_EQ(descriptors.SetDescriptors(&descriptor, 1), 0);
    std::int32_t id;
    Variant key;
    EXPECT_EQ(descriptors.GetDescriptor(0, id, key), 0);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(key.GetInt(), 1);

    ParamRanges ranges;
    EXPECT_EQ(ranges.SetRanges(nullptr, 1), -4);
    // Still Empty, not an empty list: the refused call did not even set the type.
    EXPECT_EQ(ranges.GetType(), VariantType::Empty);
}

// Elements are ordered by ID and, within an ID, the one without a key comes first. -4 compares as
// 0xFFFFFFFC and so goes last. The result is 0 when the list was changed and 1 when the element
// already held that value.
TEST(RecordListTest, SetParamValueKeepsTheListOrdered) {
    ParamValues list;
    auto set = [&](std::int32_t id, const Variant& key, std::int32_t value) {
        return list.SetParamValue(ParamDescriptor{id, key}, Int32(value));
    };
    EXPECT_EQ(set(2, Variant(), 20), 0);
    EXPECT_EQ(set(5, Variant(), 50), 0);
    EXPECT_EQ(set(3, Variant(), 30), 0);
    EXPECT_EQ(IdsOf(list), (std::vector<std::int32_t>{2, 3, 5}));
    EXPECT_EQ(set(-4, Variant(), -40), 0); // IDs compare unsigned: after every other
    EXPECT_EQ(IdsOf(list), (std::vector<std::int32_t>{2, 3, 5, -4}));
    EXPECT_EQ(set(3, Int32(1), 31), 0); // a keyed part after the whole parameter
    EXPECT_EQ(IdsOf(list), (std::vector<std::int32_t>{2, 3, 3, 5, -4}));

    const Block before = BlockOf(list);
    EXPECT_EQ(set(3, Variant(), 30), 1);
    EXPECT_EQ(BlockOf(list), before);

    // The ID and the empty key match index 1, so only that value changes, from 30 to 33; the keyed
    // element at index 2 keeps 31.
    EXPECT_EQ(set(3, Variant(), 33), 0);
    EXPECT_EQ(IdsOf(list), (std::vector<std::int32_t>{2, 3, 3, 5, -4}));
    Variant value;
    Variant key;
    std::int32_t id;
    ASSERT_EQ(list.GetParamValue(1, value, id, key), 0);
    EXPECT_EQ(value.GetInt(), 33);
    EXPECT_EQ(key.GetType(), VariantType::Empty);
    ASSERT_EQ(list.GetParamValue(2, value, id, key), 0);
    EXPECT_EQ(value.GetInt(), 31);
    EXPECT_EQ(key.GetInt(), 1);
}

TEST(RecordListTest, SetParamValueLeavesAnUnreadableListUnchanged) {
    // A single element of two fields has the shape of a descriptor, not of a value, so looking for
    // the ID fails with -7 before anything is written.
    Block fields = Concat(
        {Record(16, 0, 2, BytesOf<std::int32_t>(1)), Record(16, 0, 2, BytesOf<std::int32_t>(2))});
    ParamValues list(
        ListBlock(Record(static_cast<std::uint32_t>(12 + fields.size()), 0, 10, fields)));
    const Block before = BlockOf(list);
    EXPECT_EQ(list.SetParamValue(ParamDescriptor{1, Variant()}, Int32(1)), -7);
    EXPECT_EQ(BlockOf(list), before);
}

// A list that holds (ID, key) twice is not sorted; the first one takes the value and no third
// element appears.
TEST(RecordListTest, SetParamValueReplacesTheFirstMatchOfAnUnsortedList) {
    // 9 stands before 4, so a search that stopped at the first larger ID would miss the match and
    // insert a new element at the front. The first 4, at index 1, takes the 7.
    ParamValue entries[] = {ParamValue(9, Variant(), Int32(0)), ParamValue(4, Variant(), Int32(0)),
                            ParamValue(4, Variant(), Int32(1))};
    ParamValues list;
    ASSERT_EQ(list.SetValues(entries, 3), 0);
    EXPECT_EQ(list.SetParamValue(ParamDescriptor{4, Variant()}, Int32(7)), 0);
    EXPECT_EQ(IdsOf(list), (std::vector<std::int32_t>{9, 4, 4}));
    Variant value;
    Variant key;
    std::int32_t id;
    list.GetParamValue(1, value, id, key);
    EXPECT_EQ(value.GetInt(), 7);
}

// The range {0, 11} gives IDs 0 to 10, each without a key. One descriptor takes 12 + 16 + 12 = 40
// bytes: list header, ID and empty key.
TEST(RecordListTest, DescriptorsFromARange) {
    ParamDescriptors descriptors(ParamRange{0, 11});
    ASSERT_EQ(descriptors.GetElementCount(), 11u);
    for (ULONG i = 0; i < 11; ++i) {
        std::int32_t id;
        Variant key = Int32(1);
        EXPECT_EQ(descriptors.GetDescriptor(i, id, key), 0);
        EXPECT_EQ(id, static_cast<std::int32_t>(i));
        EXPECT_EQ(key.GetType(), VariantType::Empty);
    }
    EXPECT_EQ(BlockOf(descriptors).size(), 11u * 40u);

    // A count of zero or below gives an empty list, not an Empty value.
    for (std::int32_t count : {0, -3}) {
        ParamDescriptors none(ParamRange{5, count});
        EXPECT_EQ(none.GetType(), VariantType::List);
        EXPECT_EQ(none.GetElementCount(), 0u);
    }
}

TEST(RecordListTest, ExpandingRangesInListOrder) {
    // {10, 2} gives 10 and 11, {0, 0} nothing, and {-2, 3} runs through -2, -1 and 0. The last
    // range steps past the largest ID and goes on at the smallest, so the addition must wrap
    // without signed overflow.
    ParamRange ranges[] = {{10, 2}, {0, 0}, {-2, 3}, {0x7FFFFFFF, 2}};
    ParamRanges list;
    ASSERT_EQ(list.SetRanges(ranges, 4), 0);
    VariantEx out; // written through its own storage
    EXPECT_EQ(ExpandParamIDRanges(out, list), 0);
    ParamDescriptors descriptors(out);
    std::vector<std::int32_t> ids;
    for (ULONG i = 0; i < descriptors.GetElementCount(); ++i) {
        std::int32_t id;
        Variant key;
        EXPECT_EQ(descriptors.GetDescriptor(i, id, key), 0);
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<std::int32_t>{10, 11, -2, -1, 0, 0x7FFFFFFF,
                                              std::numeric_limits<std::int32_t>::min()}));

    // An Empty value in place of ranges counts as no ranges: the call succeeds and the earlier
    // descriptors are replaced by an empty list.
    EXPECT_EQ(ExpandParamIDRanges(out, ParamRanges()), 0);
    EXPECT_EQ(out.GetType(), VariantType::List);
    EXPECT_EQ(out.m_size, 0u);
}

// A list is written with one storage request for the whole block.
TEST(RecordListTest, ListsTakeOneStorageRequest) {
    // Counts the requests made by this object alone and passes each on, so storage works as usual.
    // The texts in the vector have their own storage and do not count.
    struct Counting : ParamValues {
        void* AllocateData(std::size_t size) override {
            ++requests;
            return ParamValues::AllocateData(size);
        }
        int requests = 0;
    } list;
    std::vector<ParamValue> values;
    for (std::int32_t id = 0; id < 11; ++id)
        values.emplace_back(id, Variant(), Text("value"));
    ASSERT_EQ(list.SetValues(values.data(), 11), 0);
    EXPECT_EQ(list.requests, 1);
    // ID 20 is new, so the list grows from 11 to 12 elements, and that too must take a single
    // further request.
    EXPECT_EQ(list.SetParamValue(ParamDescriptor{20, Variant()}, Int32(1)), 0);
    EXPECT_EQ(list.requests, 2);
}

TEST(RecordListTest, ValuesTravelInAWrapper) {
    std::vector<ParamValue> values = {ParamValue(1, Variant(), Text("one")),
                                      ParamValue(2, Int32(7), Int32(2))};
    ParamValues list;
    ASSERT_EQ(list.SetValues(values.data(), 2), 0);
    RCPtr<LWrapper<ParamValues>> wrapped = LWrapper<ParamValues>::Create(list);
    // Clearing the source shows that the wrapper holds its own copy of the list.
    list.Clear();
    ASSERT_EQ(wrapped->GetElementCount(), 2u);
    for (ULONG i = 0; i < 2; ++i) {
        Variant value;
        Variant key;
        std::int32_t id;
        EXPECT_EQ(wrapped->GetParamValue(i, value, id, key), 0);
        EXPECT_EQ(id, values[i].id);
        EXPECT_TRUE(key == values[i].key);
        EXPECT_TRUE(value == values[i].value);
    }
    // Without an argument the wrapped list starts as an Empty value, not as a list of no elements.
    RCPtr<LWrapper<ParamValues>> empty = LWrapper<ParamValues>::Create();
    EXPECT_EQ(empty->GetType(), VariantType::Empty);
}

} // namespace
} // namespace VX
