/*
 * Puts a small object type into the process handle table and checks that its handle can be
 * referenced until it is closed, and that closed, null and unknown handles fail with
 * ERROR_INVALID_HANDLE.
 */
#include "platform/win32/Handles.h"

#include <gtest/gtest.h>

namespace {

struct Thing : plat::Object {
    static const plat::ObjectType kType;
    Thing() : Object(kType) {}
};
const plat::ObjectType Thing::kType{"Thing"};

} // namespace

TEST(HandlesTest, CloseHandleFailsOnAnythingButAnOpenHandle) {
    auto thing = plat::MakeRef<Thing>();
    HANDLE h = plat::HandleTable::Process().Insert(*thing);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(plat::ReferenceHandle<Thing>(h));
    SetLastError(0);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), 0u);

    for (HANDLE bad : {h, HANDLE(nullptr), reinterpret_cast<HANDLE>(0x1234)}) {
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(bad)) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(plat::ReferenceHandle<Thing>(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // Closing these two handles succeeds.
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));
    // Only the local reference remains; the table's went with the handle.
    EXPECT_EQ(thing->References(), 1);
}
