#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

TEST(ControlTreeTest, Placeholder) {
    test::ControlHarness harness(test::SkinDocument(
        R"(<SubControl Name="root" Class="Test.Recording"><Skin Name="r" LookList="Plain"/></SubControl>)"));
    EXPECT_TRUE(harness.Root());
}

} // namespace
} // namespace VX
