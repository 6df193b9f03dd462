// The progress bar: the bar and the percentage, the time texts, the estimate with its rising
// samples, a progress that falls below its start, saturation, and a skin without the parts.
#include "VXFramework/Controls/ProgressBar.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::SkinDocument;

// "progress": 200 x 20 with its three parts; "bare": none, INITIAL_VALUE 0.5.
const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <SubControl Name="progress" Class="Framework.ProgressBar" XSizeAbs="200" YSizeAbs="20">
    <SubControl Name="activeOverlay" Class="Test.Control" XSizeAbs="200" YSizeAbs="20"/>
    <SubControl Name="percentCompleteLabel" Class="Framework.Label" XSizeAbs="50"
                YSizeAbs="20"/>
    <SubControl Name="timeRemainingLabel" Class="Framework.Label" XPositionAbs="50"
                XSizeAbs="150" YSizeAbs="20"/>
  </SubControl>
  <SubControl Name="bare" Class="Framework.ProgressBar" YPositionAbs="40" XSizeAbs="200"
              YSizeAbs="20">
    <CreateParamList><CreateParam ID="INITIAL_VALUE">0.5</CreateParam></CreateParamList>
  </SubControl>
</SubControl>)");

struct ProgressFixture {
    ProgressFixture() : harness(kSkin), control(harness.Find("progress")) {}
    LProgressBar* Bar() const { return dynamic_cast<LProgressBar*>(control.Get()); }
    std::string Text(const char* part) const {
        return harness.Find(std::string("progress/") + part)->GetText().ToNarrow().c_str();
    }
    bool Shown(const char* part) const {
        return harness.Find(std::string("progress/") + part)->GetLayout()->isVisible;
    }
    // The progress (0 to 100) after the seconds have passed.
    void Progress(double percent, ULONG seconds = 0) {
        harness.app->AdvanceMilliseconds(seconds * 1000);
        control->SetValue(control->NormalizedFromValue(percent));
    }

    ControlHarness harness;
    RCPtr<LControl> control;
};

TEST(ProgressBarTest, TheBarAndThePercentageFollowTheProgress) {
    ProgressFixture fixture;
    ASSERT_NE(fixture.Bar(), nullptr);
    EXPECT_EQ(fixture.control->GetRangeMax(), 100);
    EXPECT_TRUE(fixture.control->IsNotFocusable(false));
    EXPECT_FALSE(fixture.Shown("activeOverlay"));
    EXPECT_EQ(fixture.Text("percentCompleteLabel"), "0");
    EXPECT_FALSE(fixture.Shown("timeRemainingLabel"));
    fixture.Progress(50);
    EXPECT_TRUE(fixture.Shown("activeOverlay"));
    EXPECT_EQ(fixture.harness.Find("progress/activeOverlay")->GetRect().width, 100);
    EXPECT_EQ(fixture.Text("percentCompleteLabel"), "50");
    fixture.Progress(0);
    EXPECT_FALSE(fixture.Shown("activeOverlay"));
    EXPECT_EQ(fixture.Text("percentCompleteLabel"), "0");
}

TEST(ProgressBarTest, TheTimeTextsNameEachUnitInTheRightNumber) {
    ProgressFixture fixture;
    const std::pair<LONG, const char*> rows[] = {
        {3725, "1 Hour 2 Minutes 5 Seconds Remaining"},
        {3600, "1 Hour 0 Minutes 0 Seconds Remaining"},
        {61, "1 Minute 1 Second Remaining"},
        {0, "0 Seconds Remaining"},
        {59, "59 Seconds Remaining"},
        {7322, "2 Hours 2 Minutes 2 Seconds Remaining"},
    };
    for (const auto& [seconds, text] : rows) {
        fixture.Bar()->ShowTimeRemaining(seconds);
        EXPECT_TRUE(fixture.Shown("timeRemainingLabel"));
        EXPECT_EQ(fixture.Text("timeRemainingLabel"), text) << seconds;
    }
}

TEST(ProgressBarTest, TheEstimateComesFromTheRiseSinceItsStart) {
    ProgressFixture fixture;
    fixture.Bar()->SetEstimateTimeRemaining(true);
    fixture.Progress(25, 10);
    EXPECT_EQ(fixture.Text("timeRemainingLabel"), "30 Seconds Remaining");
    // No rise: the last estimate stays.
    fixture.Progress(20, 5);
    EXPECT_EQ(fixture.Text("timeRemainingLabel"), "30 Seconds Remaining");
    // 50 after 20 seconds: 20 more.
    fixture.Progress(50, 5);
    EXPECT_EQ(fixture.Text("timeRemainingLabel"), "20 Seconds Remaining");
    // Done: the estimate ends, its label keeps its last text.
    fixture.Progress(100, 20);
    EXPECT_EQ(fixture.Text("timeRemainingLabel"), "0 Seconds Remaining");
    EXPECT_FALSE(fixture.Bar()->IsEstimating());
    fixture.Progress(10, 1);
    EXPECT_EQ(fixture.Text("timeRemainingLabel"), "0 Seconds Remaining");
}

TEST(ProgressBarTest, AProgressBelowItsStartShowsNoNegativeOrEndlessTime) {
    ProgressFixture fixture;
    fixture.Progress(50);
    fixture.Bar()->SetEstimateTimeRemaining(true);
    fixture.Progress(20, 2);
    fixture.Progress(30, 2);
    EXPECT_FALSE(fixture.Shown("timeRemainingLabel"));
    // Past the start again: 10 in 6 seconds, 40 to go.
    fixture.Progress(60, 2);
    EXPECT_EQ(fixture.Text("timeRemainingLabel"), "24 Seconds Remaining");

    // A rise too small for a 32-bit count of seconds: the count saturates.
    ProgressFixture slow;
    slow.Bar()->SetEstimateTimeRemaining(true);
    slow.harness.app->AdvanceMilliseconds(1000000);
    slow.control->SetValue(1e-15);
    EXPECT_EQ(slow.Text("timeRemainingLabel"), "596523 Hours 14 Minutes 7 Seconds Remaining");
}

TEST(ProgressBarTest, ABarWithoutItsPartsTakesProgressAndEstimates) {
    ControlHarness harness(kSkin);
    auto* bare = dynamic_cast<LProgressBar*>(harness.Find("bare").Get());
    ASSERT_NE(bare, nullptr);
    // Its initialisation sets the progress to 0 after the initial value.
    EXPECT_EQ(bare->GetValue(), 0);
    bare->SetEstimateTimeRemaining(true);
    harness.app->AdvanceMilliseconds(4000);
    bare->SetValue(0.5);
    bare->ShowTimeRemaining(10);
    EXPECT_EQ(bare->GetValue(), 0.5);
}

} // namespace
} // namespace VX
