/*
 * Exercises global memory blocks through handles: allocating, locking, sizing, unlocking and
 * freeing movable, fixed and empty ones, then stale handles and forced failures. The fixture notes
 * the number of live blocks before a test and compares it afterwards, so a test that forgets to
 * free a block fails in teardown. Last-error values are preset before many calls, which shows
 * whether the call itself wrote the code.
 */
#include "platform/win32/GlobalMemory.h"

#include "platform/base/Status.h"
#include "platform/base/UserFaults.h"
#include "platform/win32/LastError.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class GlobalMemoryTest : public ::testing::Test {
protected:
    // A baseline rather than an assumed zero, so blocks that are alive before the test do not
    // disturb the comparison.
    void SetUp() override { live_ = plat::LiveGlobalBlocks(); }
    void TearDown() override {
        // Fault plans must not carry over into the next test, where they would fail unrelated
        // calls.
        plat::ClearUserFaults();
        EXPECT_EQ(plat::LiveGlobalBlocks(), live_);
    }
    size_t live_ = 0;
};

} // namespace

TEST_F(GlobalMemoryTest, MovableBlockLocksToItsBytes) {
    HGLOBAL h = GlobalAlloc(GHND, 13);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(plat::LiveGlobalBlocks(), live_ + 1);
    EXPECT_EQ(GlobalSize(h), 13u);

    auto* p = static_cast<BYTE*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    // The handle of a movable block is not its address, so callers have to lock before touching
    // the bytes.
    EXPECT_NE(static_cast<void*>(p), h);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(p[i], 0) << i;
    // Twelve characters and the terminating zero fill the 13 bytes exactly.
    std::memcpy(p, "hello, block", 13);
    EXPECT_EQ(GlobalLock(h), p);

    // Two locks: the first unlock leaves it locked, the second ends it, a third is an error.
    EXPECT_TRUE(GlobalUnlock(h));
    // GlobalUnlock returns FALSE both when the last lock ends and on an error. Only the last error
    // tells them apart, so it starts with a value the call must replace by NO_ERROR.
    SetLastError(ERROR_INVALID_DATA);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), NO_ERROR);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);

    // The contents must survive the time the block spent unlocked.
    auto* again = static_cast<char*>(GlobalLock(h));
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again, "hello, block");
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(GlobalMemoryTest, FixedBlockIsItsOwnAddress) {
    HGLOBAL h = GlobalAlloc(GPTR, 5);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalLock(h), h);
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_TRUE(GlobalUnlock(h)); // a fixed block stays locked
    EXPECT_EQ(GlobalSize(h), 5u);
    EXPECT_EQ(std::memcmp(h, "\0\0\0\0\0", 5), 0);

    // Even a fixed block of no bytes needs a distinct, non-null address, because that address is
    // its handle.
    HGLOBAL empty = GlobalAlloc(GMEM_FIXED, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty, h);
    EXPECT_EQ(GlobalSize(empty), 0u);
    EXPECT_EQ(GlobalFree(empty), nullptr);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(GlobalMemoryTest, EmptyMovableBlockHasNoBytes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    // The handle is valid but has nothing to point at, so the error is ERROR_DISCARDED and not
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DISCARDED);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(GlobalMemoryTest, LockedBlockIsFreedToo) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
    // The lock is left open on purpose; the count in teardown shows that the block went all the
    // same.
    ASSERT_NE(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(GlobalMemoryTest, StaleAndForeignHandlesFail) {
    HGLOBAL movable = GlobalAlloc(GMEM_MOVEABLE, 4);
    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 4);
    ASSERT_EQ(GlobalFree(movable), nullptr);
    ASSERT_EQ(GlobalFree(fixed), nullptr);
    // The address of a local variable plays a handle that GlobalAlloc never returned.
    int local = 0;
    for (HGLOBAL bad : {movable, fixed, static_cast<HGLOBAL>(&local)}) {
        SetLastError(0);
        EXPECT_EQ(GlobalLock(bad), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(GlobalUnlock(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_EQ(GlobalSize(bad), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_EQ(GlobalFree(bad), bad); // a second free is refused, not a double free
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // Null means success for GlobalFree, and a refused handle comes back as the result.
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    EXPECT_EQ(GlobalAlloc(0x8000, 4), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(GlobalMemoryTest, FaultSitesFailAllocationAndLock) {
    {
        // The plan lets the first allocation through and fails the second.
        plat::ScopedUserFault fault("GlobalAlloc", plat::FaultPlan::Nth(2));
        HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 4);
        EXPECT_NE(first, nullptr);
        SetLastError(0);
        EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 4), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
        // Only the first block is counted; the failed allocation leaves nothing behind.
        EXPECT_EQ(plat::LiveGlobalBlocks(), live_ + 1);
        GlobalFree(first);
    }
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    {
        plat::ScopedUserFault fault("GlobalLock", plat::FaultPlan::Always());
        EXPECT_EQ(GlobalLock(h), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_FALSE(GlobalUnlock(h)); // the failed lock counted nothing
        EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    }
    // With the fault out of scope the same block locks again, so the failure did not damage it.
    EXPECT_NE(GlobalLock(h), nullptr);
    GlobalFree(h);
}
