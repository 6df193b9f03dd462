// A run with VX_DSP_LEVEL naming a level this processor does not run would test the best level it
// has under the forced level's name: such a run is skipped, saying why.
#include "driver/dsp/KernelDispatch.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ForcedLevelEnvironment : public testing::Environment {
public:
    void SetUp() override {
        const char* forced = std::getenv("VX_DSP_LEVEL");
        if (ParseKernelLevel(forced, KernelLevel::Reference) > SupportedKernelLevel())
            GTEST_SKIP() << "VX_DSP_LEVEL=" << forced << " is a level this processor does not run"
                         << " (its best is " << KernelLevelName(SupportedKernelLevel()) << ")";
    }
};

[[maybe_unused]] testing::Environment* const forcedLevel =
    testing::AddGlobalTestEnvironment(new ForcedLevelEnvironment);

} // namespace
