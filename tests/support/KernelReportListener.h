// A GoogleTest listener that reads the kernel report (NtSim::Report) after every test: when the
// test left anything held in the simulated kernel that was not held before it (pool, locked MDLs,
// references, remove-lock holders, armed timers, queued DPCs or work items, kernel handles), the
// report is printed and the test fails. Suites get it from nt_test_main; a suite with a main of
// its own calls InstallKernelReportListener.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace NtTest {

class KernelReportListener : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo& test) override;
    void OnTestEnd(const testing::TestInfo& test) override;

private:
    std::string before_;
};

// Adds the listener to GoogleTest's listeners (once).
void InstallKernelReportListener();

} // namespace NtTest
