// The main of suites that run kernel code: death tests re-run the binary (the kernel's threads do
// not survive a fork), and every test is followed by the kernel report.
#include "tests/support/KernelReportListener.h"

#include <gmock/gmock.h>

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    NtTest::InstallKernelReportListener();
    return RUN_ALL_TESTS();
}
