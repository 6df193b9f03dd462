/*
 * Checks how a handle table shares the ownership of reference-counted objects and which values it
 * accepts as handles. The tests insert objects, close their handles in different orders, and
 * compare the table's answers with the objects' own handle and reference counts. One object kind
 * reports its end and its last-handle hook through counters owned by the test; a second kind
 * exists to be mistaken for it.
 */
#include "platform/base/HandleTable.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace plat;

namespace {

struct Probe : Object {
    static const ObjectType kType;
    // The counters live in the test and not in the object, so they can still be read after the
    // object is destroyed. They must outlive it.
    int* destroyed;
    int* lastHandleClosed;
    Probe(int* d, int* c) : Object(kType), destroyed(d), lastHandleClosed(c) {}
    ~Probe() override { ++*destroyed; }
    // Runs when the handle count reaches zero, which is not yet the end of the object. Even when
    // that handle held the last reference, the hook must come before the destructor.
    void OnLastHandleClosed() override {
        EXPECT_EQ(*destroyed, 0) << "the hook runs on a live object";
        ++*lastHandleClosed;
    }
};
const ObjectType Probe::kType{"Probe"};

struct OtherKind : Object {
    static const ObjectType kType;
    OtherKind() : Object(kType) {}
};
const ObjectType OtherKind::kType{"OtherKind"};

} // namespace

TEST(HandleTableTest, ObjectOutlivesItsHandlesWhileReferenced) {
    HandleTable table;
    int destroyed = 0, closed = 0;
    auto probe = MakeRef<Probe>(&destroyed, &closed);
    HANDLE a = table.Insert(*probe);
    HANDLE b = table.Insert(*probe);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a, b);
    EXPECT_EQ(probe->Handles(), 2);
    EXPECT_EQ(table.Count(), 2u);

    Ref<Probe> held = table.ReferenceAs<Probe>(a); // as the kernel layer references a user handle
    ASSERT_EQ(held.Get(), probe.Get());
    // From here `held` is the only reference besides the two handles, so after both are closed the
    // object has no handles and one reference.
    probe.Reset();

    EXPECT_TRUE(table.Close(a));
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(table.Close(b));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(held->Handles(), 0);
    EXPECT_EQ(held->References(), 1);
    held.Reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(table.Count(), 0u);
}

TEST(HandleTableTest, ClosedNullPseudoAndForeignValuesAreNotHandles) {
    HandleTable table;
    int destroyed = 0, closed = 0;
    HANDLE h;
    {
        auto probe = MakeRef<Probe>(&destroyed, &closed);
        // The scope ends the local reference, so the handle alone keeps the object alive and
        // closing it destroys the object.
        h = table.Insert(*probe);
    }
    ASSERT_TRUE(table.Close(h));
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(table.Close(h));
    EXPECT_FALSE(table.Reference(h));

    auto other = MakeRef<OtherKind>();
    HANDLE live = table.Insert(*other);
    auto value = reinterpret_cast<ULONG_PTR>(live);
    // Besides null and the pseudo handles, these are a live value made misaligned, an aligned
    // value that is not open, and one far above the range of issued values. Looking one up or
    // closing it must leave `live` intact.
    for (HANDLE bad : {HANDLE(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(-2),
                       reinterpret_cast<HANDLE>(value + 1), reinterpret_cast<HANDLE>(value + 4),
                       reinterpret_cast<HANDLE>(ULONG_PTR{1} << 40)}) {
        EXPECT_FALSE(table.Reference(bad)) << bad;
        EXPECT_FALSE(table.Close(bad)) << bad;
    }
    EXPECT_FALSE(table.ReferenceAs<Probe>(live)) << "a handle of another kind";
    EXPECT_TRUE(table.ReferenceAs<OtherKind>(live));
    EXPECT_TRUE(table.Close(live));
}

TEST(HandleTableTest, ValuesFitThirtyTwoBitsAndAClosedValueIsNotSoonReused) {
    HandleTable table;
    auto other = MakeRef<OtherKind>();
    std::set<HANDLE> seen;
    HANDLE first = table.Insert(*other);
    seen.insert(first);
    ASSERT_TRUE(table.Close(first));
    // Open and close many times: the freed slot comes back with a new generation each time.
    for (int i = 0; i < 200; ++i) {
        HANDLE h = table.Insert(*other);
        auto v = reinterpret_cast<ULONG_PTR>(h);
        EXPECT_EQ(v % 4, 0u);
        EXPECT_LT(v, ULONG_PTR{1} << 28);
        EXPECT_TRUE(seen.insert(h).second) << "value reused after " << i << " closes";
        ASSERT_TRUE(table.Close(h));
    }
    // The oldest value stays invalid through all the later inserts, and each close has given back
    // its reference, leaving only the local one.
    EXPECT_FALSE(table.Reference(first));
    EXPECT_EQ(other->References(), 1);
}
