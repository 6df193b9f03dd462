// The listener that fails a test which leaves something held in the kernel.
#include "tests/support/KernelReportListener.h"

#include "platform/nt/Pool.h"

#include <gtest/gtest-spi.h>

namespace {

// Drives a listener by hand, with this test's own info standing for the test that ends.
TEST(ReportListenerTest, ATestThatLeaksFailsWithTheReportAndOneThatCleansUpDoesNot) {
    const testing::TestInfo& self = *testing::UnitTest::GetInstance()->current_test_info();
    NtTest::KernelReportListener listener;
    listener.OnTestStart(self);
    void* block = ExAllocatePoolWithTag(NonPagedPool, 12, PoolTag("Leak"));
    // The macro catches the expected failure, so the leak does not fail this test itself.
    EXPECT_NONFATAL_FAILURE(listener.OnTestEnd(self),
                            "left this held in the kernel:\npool tag \"Leak\": 1 live blocks, 12 "
                            "bytes");
    // Freed before the second round, which has to start with nothing held.
    ExFreePoolWithTag(block, PoolTag("Leak"));
    listener.OnTestStart(self);
    block = ExAllocatePoolWithTag(NonPagedPool, 12, PoolTag("Leak"));
    ExFreePoolWithTag(block, PoolTag("Leak"));
    // Not wrapped, so a failure reported here would fail this test.
    listener.OnTestEnd(self);
}

} // namespace
