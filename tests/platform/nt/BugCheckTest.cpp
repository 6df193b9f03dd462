/*
 * Checks what a stopped run prints: the code, its four parameters, and a stack or the caller's
 * formatted message.
 */
#include "platform/nt/BugCheck.h"

#include <gtest/gtest.h>

namespace {

TEST(BugCheckDeathTest, StopsWithCodeParametersAndStack) {
    // The last group accepts two ways of printing a stack frame.
    EXPECT_DEATH(KeBugCheckEx(0xDEADDEAD, 1, 0x22, 0x333, 0xFFFF),
                 "KeBugCheckEx 0xDEADDEAD \\(0x1, 0x22, 0x333, 0xFFFF\\)(.|\n)*(#0 0x|\\[0x)");
}

TEST(BugCheckDeathTest, StopRunAddsItsMessage) {
    EXPECT_DEATH(NtSim::StopRun(0x6F, 0, 0, 0, 0, "timer %s freed while queued", "T1"),
                 "KeBugCheckEx 0x0000006F \\(0x0, 0x0, 0x0, 0x0\\)\ntimer T1 freed while queued");
}

} // namespace
