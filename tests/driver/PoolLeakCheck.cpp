// Fails every test that leaves kernel pool blocks live, printing the per-tag report, and removes
// the fault plans a test set.
#include "platform/nt/PoolControl.h"

#include <gtest/gtest.h>

namespace {

class PoolLeakCheck : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        NtSim::ClearPoolFaultPlans();
        std::string report = NtSim::PoolReport();
        if (!report.empty())
            ADD_FAILURE() << "kernel pool blocks left live after the test:\n" << report;
    }
};

const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new PoolLeakCheck);
    return true;
}();

} // namespace
