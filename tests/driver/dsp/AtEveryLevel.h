// A fixture base that runs each of its tests once per instruction-set level of the sample kernels,
// with that level active for the test; levels above what the processor runs are skipped.
#pragma once

#include "driver/dsp/KernelDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

inline void PrintTo(KernelLevel level, std::ostream* out) {
    *out << KernelLevelName(level);
}

class AtEveryLevel : public testing::TestWithParam<KernelLevel> {
protected:
    void SetUp() override {
        previous = ActiveKernelLevel();
        if (GetParam() > SupportedKernelLevel())
            GTEST_SKIP() << "this processor does not run " << KernelLevelName(GetParam());
        SetKernelLevel(GetParam());
    }
    void TearDown() override { SetKernelLevel(previous); }

    const KernelTable& Table() const { return KernelTableAt(GetParam()); }

private:
    KernelLevel previous = KernelLevel::Reference;
};

// Test names end in the level's name ("c", "sse2", "sse41", "avx2", "avx512").
inline std::string LevelTestName(const testing::TestParamInfo<KernelLevel>& info) {
    std::string name = KernelLevelName(info.param);
    name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
    return name;
}

#define VX_AT_EVERY_LEVEL(Fixture)                                                                 \
    INSTANTIATE_TEST_SUITE_P(Levels, Fixture, testing::ValuesIn(AllKernelLevels), LevelTestName)
