/*
 * Fails a test when the kernel report it leaves is neither empty nor the same text as before it.
 */
#include "tests/support/KernelReportListener.h"

#include "platform/nt/Sim.h"

namespace NtTest {

void KernelReportListener::OnTestStart(const testing::TestInfo&) {
    before_ = NtSim::Report();
}

void KernelReportListener::OnTestEnd(const testing::TestInfo& test) {
    std::string after = NtSim::Report();
    // What an earlier test left stays in the report, so unchanged text passes.
    if (after.empty() || after == before_)
        return;
    ADD_FAILURE() << test.test_suite_name() << "." << test.name()
                  << " left this held in the kernel:\n"
                  << after;
}

void InstallKernelReportListener() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // GoogleTest's listener list takes ownership and deletes it.
    testing::UnitTest::GetInstance()->listeners().Append(new KernelReportListener);
}

} // namespace NtTest
