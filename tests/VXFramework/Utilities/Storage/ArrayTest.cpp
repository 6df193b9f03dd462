/*
 * Runs one set of checks over four array containers through their common interface, then pins down
 * where they differ. Small traits structs tell the typed fixture how to build an element from a
 * number and read it back, so expectations are plain integer lists in which 0 stands for an empty
 * slot. Later tests use elements that log their destruction, or read their array while dying, to
 * show when references are let go, and a hook that counts heap calls. Sorting, index sorting and
 * string search come last.
 */
#include "VXFramework/Utilities/Storage/Array.h"
#include "VXFramework/Utilities/Storage/ArrayBuffer.h"
#include "VXFramework/Utilities/Storage/ArrayUtils.h"
#include "VXFramework/Utilities/Storage/RCPtrArray.h"
#include "VXFramework/Utilities/Storage/StringArrayT.h"

#include "tests/VXFramework/ExceptionMessage.h"
#include "tests/VXFramework/Utilities/Storage/AllocatorHook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VX {
namespace {

// A counted element that remembers its value and logs its destruction.
class Item : public virtual LRefCountedObject {
public:
    // The log is optional and not owned. It has to outlive the item, so the tests declare it
    // before their containers.
    explicit Item(int value, std::vector<int>* log = nullptr) : value(value), m_log(log) {}
    ~Item() override {
        if (m_log)
            m_log->push_back(value);
    }
    int value;

private:
    std::vector<int>* m_log;
};

// How the typed suite makes, reads and faces each container.
struct PlainArray {
    using Container = Array<ULONG>;
    using Element = ULONG;
    // Hands out the container as IArray, so the shared tests go through the interface and not the
    // concrete class.
    static IArray<Element>& Face(Container& c) { return c; }
    static Element Make(int v) { return static_cast<ULONG>(v); }
    static int Value(const Element& e) { return static_cast<int>(e); }
    // Whether InsertItem reports the new count or, as here, the index of the inserted element.
    static constexpr bool kInsertReturnsCount = false;
};
struct PlainBuffer {
    using Container = ArrayBuffer<ULONG>;
    using Element = ULONG;
    static IArray<Element>& Face(Container& c) { return c; }
    static Element Make(int v) { return static_cast<ULONG>(v); }
    static int Value(const Element& e) { return static_cast<int>(e); }
    static constexpr bool kInsertReturnsCount = true;
};
struct ConstPointers {
    using Container = ConstRCPtrArray<Item>;
    using Element = ConstRCPtr<Item>;
    static IArray<Element>& Face(Container& c) { return c; }
    static Element Make(int v) { return Element(new Item(v)); }
    // A null slot reads as 0, like a fresh slot of the plain containers, so one expected list
    // serves all four types.
    static int Value(const Element& e) { return e ? e->value : 0; }
    static constexpr bool kInsertReturnsCount = false;
};
struct Pointers {
    using Container = RCPtrArray<Item>;
    using Element = RCPtr<Item>;
    static IArray<Element>& Face(Container& c) { return c; }
    static Element Make(int v) { return Element(new Item(v)); }
    static int Value(const Element& e) { return e ? e->value : 0; }
    static constexpr bool kInsertReturnsCount = false;
};

template <class Traits>
class ArrayTest : public testing::Test {
protected:
    using Element = typename Traits::Element;

    IArray<Element>& array() { return Traits::Face(m_container); }

    void Fill(std::initializer_list<int> values) {
        array().SetCount(0);
        for (int v : values)
            array().AppendItem(Traits::Make(v));
    }
    std::vector<int> Values() {
        std::vector<int> values;
        for (ULONG i = 0; i < array().GetCount(); ++i)
            values.push_back(Traits::Value(array().GetAt(i)));
        return values;
    }

    typename Traits::Container m_container;
};

using Containers = testing::Types<PlainArray, PlainBuffer, ConstPointers, Pointers>;
TYPED_TEST_SUITE(ArrayTest, Containers);

TYPED_TEST(ArrayTest, EmptyContainerHasNullPositionsAndAppendsNothing) {
    // The base class depends on the type parameter, so its members are found only through this.
    auto& a = this->array();
    // Calls such as InsertItems return either a count or an error code in one signed 32-bit value.
    // Errors are negative, so 0x7FFFFFFF is the largest count that can still be told from them.
    EXPECT_EQ(a.GetMaxCount(), 0x7FFFFFFFu);
    EXPECT_EQ(a.Begin().position, nullptr);
    EXPECT_EQ(a.End().position, nullptr);
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.Advance(nullptr, -5), nullptr);
    EXPECT_EQ(a.Advance(nullptr, 3), nullptr);
    typename TypeParam::Container other;
    EXPECT_EQ(a.Append(TypeParam::Face(other)), 0);
    this->Fill({1, 2});
    EXPECT_EQ(a.Append(TypeParam::Face(other)), 2);
    EXPECT_EQ(a.RemoveAll(), S_OK);
    EXPECT_EQ(a.GetCount(), 0u);
}

TYPED_TEST(ArrayTest, AdvanceClampsToTheBeginAndEndPositions) {
    this->Fill({1, 2, 3});
    auto& a = this->array();
    auto* second = a.Advance(a.GetBeginPosition(), 1);
    EXPECT_EQ(TypeParam::Value(a.Deref(second)), 2);
    // Steps past an end are cut off, not refused: from index 1, -5 stops at index 0 and +100 stops
    // at 3, one past the last element.
    EXPECT_EQ(a.Advance(second, -5), a.GetBeginPosition());
    EXPECT_EQ(a.Advance(second, 100), a.GetEndPosition());
    EXPECT_EQ(a.GetEndPosition(), a.GetData() + 3);
    std::vector<int> walked;
    for (auto it = a.Begin(); !(it == a.End()); ++it)
        walked.push_back(TypeParam::Value(*it));
    EXPECT_EQ(walked, (std::vector<int>{1, 2, 3}));
}

TYPED_TEST(ArrayTest, InsertItemsChecksTheIndexAndOpensEmptySlots) {
    this->Fill({1, 2, 3});
    auto& a = this->array();
    // With three elements, index 3 would mean the end and is allowed, as the insertion at 5 of 5
    // below shows; 4 leaves a gap and is refused.
    EXPECT_EQ(a.InsertItems(4, 1), E_INVALIDARG);
    EXPECT_EQ(this->Values(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(a.InsertItems(1, 2), 5);
    EXPECT_EQ(this->Values(), (std::vector<int>{1, 0, 0, 2, 3}));
    EXPECT_EQ(a.InsertItems(5, 1), 6);
    EXPECT_EQ(this->Values(), (std::vector<int>{1, 0, 0, 2, 3, 0}));
    EXPECT_EQ(a.InsertItems(2, 0), 6);
    // 6 + 0x7FFFFFFF still fits an unsigned 32-bit value but exceeds the maximum count, so the
    // limit itself has to be checked, not just wrap-around.
    EXPECT_EQ(a.InsertItems(0, 0x7FFFFFFF), E_INVALIDARG);
}

TYPED_TEST(ArrayTest, InsertItemAtTheEndReturnsTheIndexOrTheNewCount) {
    this->Fill({1, 2, 3});
    auto& a = this->array();
    // Inserting at the end of three gives index 3 or count 4. The append that follows is one
    // higher in both conventions, while inserting at the front gives index 0 or count 6.
    LONG expected = TypeParam::kInsertReturnsCount ? 4 : 3;
    EXPECT_EQ(a.InsertItem(3, TypeParam::Make(9)), expected);
    EXPECT_EQ(a.AppendItem(TypeParam::Make(8)), expected + 1);
    EXPECT_EQ(a.InsertItem(0, TypeParam::Make(7)), TypeParam::kInsertReturnsCount ? 6 : 0);
    EXPECT_EQ(a.InsertItem(7, TypeParam::Make(6)), E_INVALIDARG);
    EXPECT_EQ(this->Values(), (std::vector<int>{7, 1, 2, 3, 9, 8}));
    // An element of the container itself, moved by the insertion.
    a.InsertItem(0, a.GetAt(5));
    // The argument was the 8 at index 5, inside the block that the insertion shifts and may move.
    // Its value has to be secured first, or the new front slot could receive something else.
    EXPECT_EQ(this->Values(), (std::vector<int>{8, 7, 1, 2, 3, 9, 8}));
}

TYPED_TEST(ArrayTest, SwapSetCountAppendAndAssign) {
    this->Fill({1, 2, 3});
    auto& a = this->array();
    EXPECT_EQ(a.Swap(0, 3), E_INVALIDARG);
    EXPECT_EQ(a.Swap(0, 2), S_OK);
    EXPECT_EQ(this->Values(), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(a.SetCount(5), 5);
    EXPECT_EQ(this->Values(), (std::vector<int>{3, 2, 1, 0, 0}));
    EXPECT_EQ(a.SetCount(2), 2);
    EXPECT_EQ(this->Values(), (std::vector<int>{3, 2}));
    // Self-append doubles the content once. The source's count has to be fixed before copying,
    // because it grows with every element added.
    EXPECT_EQ(a.Append(a), 4);
    EXPECT_EQ(this->Values(), (std::vector<int>{3, 2, 3, 2}));
    // After the self-append this value stands at 1 and at 3; Find gives the first.
    EXPECT_EQ(a.Find(a.GetAt(1)), 1);
    typename TypeParam::Container other;
    TypeParam::Face(other).AppendItem(TypeParam::Make(5));
    EXPECT_EQ(a.Assign(TypeParam::Face(other)), 1);
    EXPECT_EQ(this->Values(), (std::vector<int>{5}));
    // Emptying the target before reading the source would lose the element here, as both are the
    // same array.
    EXPECT_EQ(a.Assign(a), 1);
    EXPECT_EQ(this->Values(), (std::vector<int>{5}));
}

TYPED_TEST(ArrayTest, RemoveItemsChecksTheRange) {
    this->Fill({1, 2, 3, 4});
    auto& a = this->array();
    EXPECT_EQ(a.RemoveItems(1, 2), 2);
    EXPECT_EQ(this->Values(), (std::vector<int>{1, 4}));
    typename TypeParam::Element out = TypeParam::Make(0);
    EXPECT_EQ(a.RemoveItem(0, out), 1);
    EXPECT_EQ(TypeParam::Value(out), 1);
    EXPECT_EQ(a.RemoveLastItem(out), 0);
    EXPECT_EQ(TypeParam::Value(out), 4);
}

TEST(ArrayTest, PlainContainersRefuseBadRangesWithoutChange) {
    Array<ULONG> array;
    ArrayBuffer<ULONG> buffer;
    for (ULONG v : {1u, 2u, 3u}) {
        array.AppendItem(v);
        buffer.AppendItem(v);
    }
    // The two plain containers differ at the end position: removing nothing at index 3 of 3 is an
    // error for Array, but ArrayBuffer accepts it and returns the unchanged count.
    EXPECT_EQ(array.RemoveItems(3, 0), E_INVALIDARG);
    EXPECT_EQ(array.RemoveItems(2, 2), E_INVALIDARG);
    EXPECT_EQ(buffer.RemoveItems(3, 0), 3);
    EXPECT_EQ(buffer.RemoveItems(2, 2), E_INVALIDARG);
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, which a plain test of index plus length against the
    // count would let pass.
    EXPECT_EQ(buffer.RemoveItems(0xFFFFFFFF, 2), E_INVALIDARG);
    ULONG out = 77;
    EXPECT_EQ(buffer.RemoveItem(3, out), E_INVALIDARG);
    EXPECT_EQ(out, 77u);
    // Array reports a bad single index by throwing, where ArrayBuffer returned E_INVALIDARG and
    // left out untouched.
    EXPECT_THROW(array.RemoveItem(3, out), std::out_of_range);
    Array<ULONG> empty;
    EXPECT_THROW(empty.RemoveLastItem(out), std::out_of_range);
    EXPECT_EQ(array.GetCount(), 3u);
    EXPECT_EQ(buffer.GetCount(), 3u);
    EXPECT_EQ(buffer.Resize(2), 2);
    EXPECT_EQ(buffer.GetAt(1), 2u);
}

using test::MessageOf;

TEST(PointerArrayTest, RemoveItemPastTheEndThrowsWithTheClassLine) {
    RCPtrArray<Item> pointers;
    for (int v : {1, 2, 3})
        pointers.AppendItem(RCPtr<Item>(new Item(v)));
    RCPtr<Item> out;
    const std::string item = TypeName<Item>();
    EXPECT_EQ(MessageOf([&] { pointers.RemoveItem(3, out); }),
              "Out of Range : VX::RCPtrArray<" + item +
                  ",1,0>::RemoveItem : Utilities\\Storage\\RCPtrArray : Line 175");
    ConstRCPtr<Item> constOut;
    ConstRCPtrArray<Item>& constFace = pointers;
    // Naming the class in the call switches off virtual dispatch, so the base class's own
    // RemoveItem runs on the same object and reports itself in the text.
    EXPECT_EQ(MessageOf([&] { constFace.ConstRCPtrArray<Item>::RemoveItem(3, constOut); }),
              "Out of Range : VX::ConstRCPtrArray<" + item +
                  ",1,0>::RemoveItem : Utilities\\Storage\\ConstRCPtrArray : Line 216");
    EXPECT_EQ(pointers.GetCount(), 3u);
}

// From 2^29 slots the byte size passes 32 bits: such counts are refused and nothing changes, at
// the end and in the middle alike.
TEST(PointerArrayTest, CountsWhoseBytesPassThirtyTwoBitsAreRefused) {
    // With 8-byte slots 0x20000000 needs exactly 2^32 bytes, and 0x20000001 needs 2^32 + 8, which
    // would look like 8 bytes if cut to 32 bits. 0x7FFFFFFF is within the maximum count, so it
    // fails for its byte size alone.
    for (ULONG count : {0x20000000u, 0x20000001u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(count);
        RCPtrArray<Item> pointers;
        for (int v : {1, 2})
            pointers.AppendItem(RCPtr<Item>(new Item(v)));
        ConstRCPtrArray<Item>& constFace = pointers;
        EXPECT_EQ(pointers.SetCount(count), E_FAIL);
        EXPECT_EQ(constFace.SetCount(count), E_FAIL);
        // Two elements plus count - 2 new slots make the same total as the SetCount calls above.
        EXPECT_EQ(pointers.InsertItems(2, count - 2), E_FAIL);
        EXPECT_EQ(pointers.InsertItems(1, count - 2), E_FAIL);
        ASSERT_EQ(pointers.GetCount(), 2u);
        EXPECT_EQ(pointers.GetAt(0)->value, 1);
        EXPECT_EQ(pointers.GetAt(1)->value, 2);
        // The array is still usable after the refusals: the third element gets index 2.
        EXPECT_EQ(pointers.AppendItem(RCPtr<Item>(new Item(3))), 2);
    }
}

TEST(PointerArrayTest, RemovedElementsHandTheirReferenceToTheCaller) {
    std::vector<int> destroyed;
    RCPtrArray<Item> pointers;
    for (int v : {1, 2, 3, 4})
        pointers.AppendItem(RCPtr<Item>(new Item(v, &destroyed)));
    // Starts out filled, so that handing over the removed element must release what out held
    // before: item 99 dies, and item 1 arrives with the array's single reference.
    RCPtr<Item> out(new Item(99, &destroyed));
    EXPECT_EQ(pointers.RemoveItem(0, out), 3);
    EXPECT_EQ(destroyed, (std::vector<int>{99}));
    EXPECT_EQ(out->value, 1);
    EXPECT_EQ(out->GetReferenceCount(), 1);
    EXPECT_EQ(pointers.GetAt(0)->value, 2);

    // (1, 5) of three: removes two, then throws; what was removed stays removed and released.
    EXPECT_THROW(pointers.RemoveItems(1, 5), std::out_of_range);
    // The array held 2, 3 and 4 before the call, so item 2 is what remains.
    EXPECT_EQ(pointers.GetCount(), 1u);
    EXPECT_EQ(destroyed, (std::vector<int>{99, 3, 4}));

    EXPECT_EQ(pointers.RemoveLastItem(out), 0);
    EXPECT_EQ(out->value, 2);
    EXPECT_EQ(destroyed, (std::vector<int>{99, 3, 4, 1}));
    // On an empty pointer array this returns E_FAIL and still clears out, which releases item 2.
    // The plain Array throws in that case.
    EXPECT_EQ(pointers.RemoveLastItem(out), E_FAIL);
    EXPECT_FALSE(out);
    EXPECT_EQ(destroyed, (std::vector<int>{99, 3, 4, 1, 2}));
}

TEST(PointerArrayTest, RemoveItemsOfFourFromTwoRemovesTwoThenThrows) {
    ConstRCPtrArray<Item> pointers;
    for (int v : {1, 2, 3, 4})
        pointers.AppendItem(ConstRCPtr<Item>(new Item(v)));
    EXPECT_THROW(pointers.RemoveItems(2, 5), std::out_of_range);
    ASSERT_EQ(pointers.GetCount(), 2u);
    EXPECT_EQ(pointers.GetAt(1)->value, 2);
}

// An element that, as it goes, reads the array it was removed from: the count it finds and
// the sum of the values still in it.
class Reader : public virtual LRefCountedObject {
public:
    Reader(int value, const IArray<RCPtr<Reader>>* array, std::vector<std::pair<ULONG, int>>* seen)
        : value(value), m_array(array), m_seen(seen) {}
    // Runs in the middle of the array's release work, so it records whether count and slots
    // already agree at that moment.
    ~Reader() override {
        int sum = 0;
        for (ULONG i = 0; i < m_array->GetCount(); ++i)
            if (const RCPtr<Reader>& other = m_array->GetAt(i))
                sum += other->value;
        m_seen->push_back({m_array->GetCount(), sum});
    }
    int value;

private:
    const IArray<RCPtr<Reader>>* m_array;
    std::vector<std::pair<ULONG, int>>* m_seen;
};

// A range goes in one step, whatever its length: the rest moves once and the block is resized
// at most once, and each element is released (first to last) while the array already holds
// only what stays.
TEST(PointerArrayTest, ARangeIsTakenOutInOneStepBeforeItsElementsAreReleased) {
    constexpr ULONG kCount = 4096;
    struct Case {
        ULONG index;
        ULONG howMany;
    };
    for (const Case& c : {Case{0, kCount}, Case{1000, 2000}, Case{kCount - 3, 3}, Case{5, 1}}) {
        SCOPED_TRACE(c.index);
        // Declared before the array, because the readers left in it at the end of the turn still
        // write here as they die.
        std::vector<std::pair<ULONG, int>> seen;
        RCPtrArray<Reader> pointers(kCount);
        for (ULONG i = 0; i < kCount; ++i)
            pointers.GetAt(i) = RCPtr<Reader>(new Reader(static_cast<int>(i), &pointers, &seen));
        int kept = 0;
        // Each value equals its index, so this is the sum every dying element should find: for {5,
        // 1} it is 8386560 - 5 = 8386555, and for the full range 0.
        for (ULONG i = 0; i < kCount; ++i)
            if (i < c.index || i >= c.index + c.howMany)
                kept += static_cast<int>(i);
        // Installed after the filling, so only the removal's heap calls are counted.
        test::AllocatorHook hook;
        EXPECT_EQ(pointers.RemoveItems(c.index, c.howMany), static_cast<LONG>(kCount - c.howMany));
        EXPECT_LE(hook.Calls(), 1);
        ASSERT_EQ(seen.size(), c.howMany);
        for (const auto& [count, sum] : seen) {
            EXPECT_EQ(count, kCount - c.howMany);
            EXPECT_EQ(sum, kept);
        }
        // Elements behind the gap move down by its length: with {1000, 2000}, slot 1000 now holds
        // 3000.
        for (ULONG i = 0; i < pointers.GetCount(); ++i)
            EXPECT_EQ(pointers.GetAt(i)->value, static_cast<int>(i < c.index ? i : i + c.howMany));
    }
    // Emptying through the const face and by destruction is the same single step.
    std::vector<int> destroyed;
    test::AllocatorHook hook;
    {
        ConstRCPtrArray<Item> pointers(kCount);
        for (ULONG i = 0; i < kCount; ++i)
            pointers.GetAt(i) = ConstRCPtr<Item>(new Item(static_cast<int>(i), &destroyed));
        // Reset as the last step in the block, so the count checked below covers the array's
        // destruction alone: the block is freed without being shrunk first.
        hook.reallocs = 0;
    }
    EXPECT_EQ(hook.reallocs, 0);
    ASSERT_EQ(destroyed.size(), kCount);
    EXPECT_TRUE(std::is_sorted(destroyed.begin(), destroyed.end()));
}

TEST(PointerArrayTest, DestructionReleasesFirstToLastAndSlotsHoldOneReference) {
    std::vector<int> destroyed;
    {
        LRCPtrArray<Item> pointers;
        RCPtr<Item> kept(new Item(0, &destroyed));
        pointers.AppendItem(kept);
        EXPECT_EQ(kept->GetReferenceCount(), 2);
        kept = nullptr;
        pointers.AppendItem(RCPtr<Item>(new Item(1, &destroyed)));
        pointers.AppendItem(RCPtr<Item>(new Item(2, &destroyed)));
        EXPECT_EQ(pointers.Swap(0, 2), S_OK);
        EXPECT_EQ(pointers.GetAt(0)->GetReferenceCount(), 1);
        // Swapped back so that slot order and value order agree again, and the log below can show
        // the order of release.
        EXPECT_EQ(pointers.Swap(0, 2), S_OK);
    }
    EXPECT_EQ(destroyed, (std::vector<int>{0, 1, 2}));
}

TEST(PointerArrayTest, UnshareableElementStaysItselfWhenSwapped) {
    RCPtrArray<Item> pointers;
    pointers.AppendItem(RCPtr<Item>(new Item(1)));
    pointers.AppendItem(RCPtr<Item>(new Item(2)));
    Item* first = pointers.GetAt(0).Get();
    first->SetUnshareable(true);
    EXPECT_EQ(pointers.Swap(0, 1), S_OK);
    EXPECT_EQ(pointers.GetAt(1).Get(), first);
}

TEST(ArrayUtilsTest, SortChecksTheRangeOnlyFromTwoElements) {
    RCPtrArray<Item> pointers;
    for (int v : {3, 1, 2})
        pointers.AppendItem(RCPtr<Item>(new Item(v)));
    auto less = [](const RCPtr<Item>& a, const RCPtr<Item>& b) { return a->value < b->value; };
    // A single element needs no sorting, so index 50 is never checked against the count of 3. With
    // two elements the range counts: 2 + 2 passes 3.
    EXPECT_NO_THROW(ArrayUtils::Sort(pointers, 50, 1, less));
    EXPECT_EQ(MessageOf([&] { ArrayUtils::Sort(pointers, 2, 2, less); }),
              "Out of Range : VX::ArrayUtils::Sort : Utilities\\Storage\\ArrayUtils : Line 254");
    ArrayUtils::Sort(pointers, 0, 3, less);
    EXPECT_EQ(pointers.GetAt(0)->value, 1);
    EXPECT_EQ(pointers.GetAt(2)->value, 3);
    EXPECT_EQ(pointers.GetAt(2)->GetReferenceCount(), 1);
}

TEST(ArrayUtilsTest, SortIndeciesKeepsEqualKeysInIndexOrder) {
    Array<ULONG> keys;
    for (ULONG k : {2u, 1u, 2u, 0u, 1u, 2u})
        keys.AppendItem(k);
    ArrayBuffer<ULONG> indices;
    auto byKey = [&](ULONG a, ULONG b) { return keys.GetAt(a) < keys.GetAt(b); };
    // The keys stay where they are and only indices are ordered: key 0 is at 3, key 1 at 1 and 4,
    // key 2 at 0, 2 and 5. Equal keys keep that order.
    ArrayUtils::SortIndecies(indices, keys, 0, 6, byKey);
    std::vector<ULONG> order(indices.GetData(), indices.GetData() + indices.GetCount());
    EXPECT_EQ(order, (std::vector<ULONG>{3, 1, 4, 0, 2, 5}));

    // The range covers keys 2, 0 and 1 at indices 2 to 4. The results are positions in the whole
    // array, not offsets from 2, and they replace the six earlier ones.
    ArrayUtils::SortIndecies(indices, keys, 2, 3, byKey);
    order.assign(indices.GetData(), indices.GetData() + indices.GetCount());
    EXPECT_EQ(order, (std::vector<ULONG>{3, 4, 2}));

    EXPECT_EQ(MessageOf([&] { ArrayUtils::SortIndecies(indices, keys, 5, 2, byKey); }),
              "Out of Range : VX::ArrayUtils::SortIndecies : Utilities\\Storage\\ArrayUtils : "
              "Line 266");
    Array<ULONG> none;
    ArrayUtils::SortIndecies(indices, none, 0, 0, byKey);
    EXPECT_EQ(indices.GetCount(), 0u);
}

TEST(StringArrayTest, FindByTextCaseAndAddress) {
    StringArrayT<WCHAR, char> strings;
    EXPECT_EQ(strings.Find(StringT<WCHAR, char>(u"a"), true), -1);
    strings.AppendItem(StringT<WCHAR, char>(u"Alpha"));
    strings.AppendItem(StringT<WCHAR, char>(u"beta"));
    strings.AppendItem(strings.GetAt(0));
    EXPECT_EQ(strings.Find(StringT<WCHAR, char>(u"beta"), true), 1);
    EXPECT_EQ(strings.Find(StringT<WCHAR, char>(u"BETA"), true), -1);
    EXPECT_EQ(strings.Find(StringT<WCHAR, char>(u"BETA"), false), 1);
    EXPECT_EQ(strings.Find(StringT<WCHAR, char>(u"gamma"), false), -1);
    // Elements 0 and 2 share one buffer: the search from the end finds the last.
    EXPECT_EQ(strings.FindIdentical(strings.GetAt(0).c_str()), 2);
    StringT<WCHAR, char> equalElsewhere(u"Alpha");
    // Equal text is not enough: this string has a buffer of its own, and the search compares
    // addresses.
    EXPECT_EQ(strings.FindIdentical(equalElsewhere.c_str()), -1);
}

} // namespace
} // namespace VX
