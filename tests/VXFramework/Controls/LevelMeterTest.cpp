// The level meter: the bar's length on either axis, the peak marker, the clip light with and
// without latching, values set directly, and skins without the parts.
#include "VXFramework/Controls/LevelMeter.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::NotificationRecorder;
using test::SkinDocument;

// "meter": 100 x 20 at (10, 10), its peak 0 at x = 0 and peak 1 at x = 98, the clip light at
// its right end; "tall": 20 x 80, only the bar; "bare": no parts, INITIAL_VALUE 0.5.
const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="meter" Class="Framework.LevelMeter" XPositionAbs="10" YPositionAbs="10"
              XSizeAbs="100" YSizeAbs="20">
    <Skin Name="meter" LookList="Narrow"/>
    <SubControl Name="activeOverlay" Class="Test.Control" XSizeAbs="100" YSizeAbs="20"/>
    <SubControl Name="peakLo" Class="Test.Control" XSizeAbs="2" YSizeAbs="20"/>
    <SubControl Name="peakHi" Class="Test.Control" XPositionAbs="98" XSizeAbs="2"
                YSizeAbs="20"/>
    <SubControl Name="clipButton" Class="Test.Control" XPositionAbs="90" XSizeAbs="10"
                YSizeAbs="20"><Skin Name="clipButton" LookList="Narrow"/></SubControl>
  </SubControl>
  <SubControl Name="tall" Class="Framework.LevelMeter" XPositionAbs="200" YPositionAbs="10"
              XSizeAbs="20" YSizeAbs="80">
    <SubControl Name="activeOverlay" Class="Test.Control" XSizeAbs="20" YSizeAbs="80"/>
  </SubControl>
  <SubControl Name="bare" Class="Framework.LevelMeter" XPositionAbs="250" XSizeAbs="50"
              YSizeAbs="10">
    <CreateParamList><CreateParam ID="INITIAL_VALUE">0.5</CreateParam></CreateParamList>
  </SubControl>
</SubControl>)");

LLevelMeter* Meter(const ControlHarness& harness, const char* name) {
    return dynamic_cast<LLevelMeter*>(harness.Find(name).Get());
}

bool Shown(const RCPtr<LControl>& control) {
    return control->GetLayout()->isVisible;
}

TEST(LevelMeterTest, TheBarsLengthFollowsTheLevelOnTheMetersAxis) {
    ControlHarness harness(kSkin);
    LLevelMeter* meter = Meter(harness, "meter");
    LLevelMeter* tall = Meter(harness, "tall");
    ASSERT_TRUE(meter && tall);
    RCPtr<LControl> bar = harness.Find("meter/activeOverlay");
    RCPtr<LControl> tallBar = harness.Find("tall/activeOverlay");
    EXPECT_FALSE(meter->IsVertical());
    EXPECT_TRUE(tall->IsVertical());
    EXPECT_FALSE(Shown(bar));
    EXPECT_TRUE(meter->IsNotFocusable(false));
    meter->SetLevels(0.25, 0, 0);
    EXPECT_TRUE(Shown(bar));
    EXPECT_EQ(bar->GetRect(), (RectT<double>{0, 0, 25, 20}));
    meter->SetLevels(0, 0, 0);
    EXPECT_FALSE(Shown(bar));
    // A vertical meter covers the unlit top: height x (1 - level).
    tall->SetLevels(0.25, 0, 0);
    EXPECT_TRUE(Shown(tallBar));
    EXPECT_EQ(tallBar->GetRect(), (RectT<double>{0, 0, 20, 60}));
    tall->SetLevels(1, 0, 0);
    EXPECT_FALSE(Shown(tallBar));
    // A level above 1 is the full bar, as the value is.
    meter->SetLevels(1.5, 0, 0);
    EXPECT_EQ(bar->GetRect().width, 100);
    EXPECT_EQ(meter->GetValue(), 1.0);
}

TEST(LevelMeterTest, ThePeakMarkerStandsBetweenItsTwoPositions) {
    ControlHarness harness(kSkin);
    LLevelMeter* meter = Meter(harness, "meter");
    RCPtr<LControl> marker = harness.Find("meter/peakLo");
    EXPECT_FALSE(Shown(marker));
    EXPECT_FALSE(Shown(harness.Find("meter/peakHi")));
    meter->SetLevelAndPeak(0.25, 0.5);
    EXPECT_TRUE(Shown(marker));
    EXPECT_EQ(marker->GetRect().x, 49);
    meter->SetLevelAndPeak(0.25, 1);
    EXPECT_EQ(marker->GetRect().x, 98);
    EXPECT_FALSE(Shown(harness.Find("meter/peakHi")));
    // A value set directly redraws with peak 0: the marker goes.
    meter->SetValue(0.75);
    EXPECT_FALSE(Shown(marker));
    EXPECT_EQ(harness.Find("meter/activeOverlay")->GetRect().width, 75);
}

TEST(LevelMeterTest, TheClipLightShowsNewClipsAndLatchesUntilClicked) {
    ControlHarness harness(kSkin);
    LLevelMeter* meter = Meter(harness, "meter");
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(harness.Find("meter"), {u"NID_CLIPLIGHT_UNLATCHED"});
    // Unlatched: a new count lights it, the same count again darkens it.
    meter->SetLevels(0.5, 0, 1);
    EXPECT_TRUE(meter->IsClipLit());
    EXPECT_EQ(meter->GetClipCount(), 1);
    meter->SetLevels(0.5, 0, 1);
    EXPECT_FALSE(meter->IsClipLit());
    // A direct value keeps the count and, unlatched, darkens the light.
    meter->SetLevels(0.5, 0, 2);
    meter->SetValue(0.1);
    EXPECT_FALSE(meter->IsClipLit());
    EXPECT_EQ(meter->GetClipCount(), 2);

    // Latched: lit until clicked, the click sends the notification once.
    EXPECT_EQ(meter->SetClipLatch(true), S_OK);
    meter->SetLevels(0.5, 0, 3);
    meter->SetLevels(0.5, 0, 3);
    meter->SetValue(0.2);
    EXPECT_TRUE(meter->IsClipLit());
    harness.Press(105, 20);
    harness.Release(105, 20);
    EXPECT_FALSE(meter->IsClipLit());
    harness.Press(105, 20);
    harness.Release(105, 20);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"meter NID_CLIPLIGHT_UNLATCHED"}));

    // Switching the latch darkens the light either way; unlatched, clicks do nothing.
    meter->SetLevels(0.5, 0, 4);
    EXPECT_EQ(meter->SetClipLatch(true), S_OK);
    EXPECT_FALSE(meter->IsClipLit());
    meter->SetLevels(0.5, 0, 5);
    EXPECT_EQ(meter->SetClipLatch(false), S_OK);
    EXPECT_FALSE(meter->IsClipLit());
    meter->SetLevels(0.5, 0, 6);
    harness.Press(105, 20);
    harness.Release(105, 20);
    EXPECT_TRUE(meter->IsClipLit());
    EXPECT_EQ(recorder->events.size(), 1u);
    // The stored count changes nothing else.
    meter->SetClipCount(9);
    EXPECT_TRUE(meter->IsClipLit());
    recorder->UnregisterAll();
}

TEST(LevelMeterTest, AMeterWithoutItsPartsTakesLevelsAndValues) {
    ControlHarness harness(kSkin);
    LLevelMeter* bare = Meter(harness, "bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetValue(), 0.5);
    EXPECT_EQ(bare->SetLevels(0.3, 0.7, 1), S_OK);
    EXPECT_EQ(bare->GetValue(), 0.3);
    EXPECT_FALSE(bare->IsClipLit());
    EXPECT_EQ(bare->SetClipLatch(true), E_FAIL);
    EXPECT_EQ(Meter(harness, "tall")->SetLevels(0.5, 0.5, 2), S_OK);
}

} // namespace
} // namespace VX
