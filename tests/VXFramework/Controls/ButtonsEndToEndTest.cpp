// Buttons, labels and tool tips end to end, as the control panel's screens use them: a skin
// shaped like the sample-rate, buffer-size and device screens goes through the factory into a
// window host on the headless services; the test plays the screens' part (radio rate buttons,
// auto-repeat step buttons at 0.25 s, a support button) and a scripted run of pointer, buttons,
// keys and the stepped clock yields exactly the notifications and values the screens consume.
#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/Label.h"
#include "VXFramework/Controls/ToolTip.h"
#include "tests/VXFramework/Controls/TimedLog.h"
#include "tests/support/ButtonSkin.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ButtonSkin;
using test::ControlHarness;
using test::StringDocument;
using test::TimedLog;

constexpr ULONG kEnter = 0x0D;

const std::string kScreens = ButtonSkin(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="panelSampleRate" Class="Test.Control" XPositionAbs="10" YPositionAbs="10"
              XSizeAbs="180" YSizeAbs="60">
    <Skin Name="panelSampleRate" LookList="Narrow"/>
    <SubControl Name="labelSampleRate" Class="Framework.Label" XSizeAbs="100" YSizeAbs="14">
      <Skin Name="labelSampleRate" LookList="Plain"/>
    </SubControl>
    <SubControl Name="button44100" Class="Framework.Button" TabStop="1" YPositionAbs="20"
                XSizeAbs="60" YSizeAbs="20">
      <Skin Name="button44100" LookList="Button"/>
    </SubControl>
    <SubControl Name="button48000" Class="Framework.Button" TabStop="2" XPositionAbs="70"
                YPositionAbs="20" XSizeAbs="60" YSizeAbs="20">
      <Skin Name="button48000" LookList="Button"/>
    </SubControl>
  </SubControl>
  <SubControl Name="panelBufferSize" Class="Test.Control" XPositionAbs="10" YPositionAbs="80"
              XSizeAbs="180" YSizeAbs="60">
    <Skin Name="panelBufferSize" LookList="Narrow"/>
    <SubControl Name="labelValue" Class="Framework.Label" XSizeAbs="50" YSizeAbs="14">
      <Skin Name="labelValue" LookList="Plain"/>
    </SubControl>
    <SubControl Name="buttonDec" Class="Framework.Button" TabStop="1" YPositionAbs="20"
                XSizeAbs="30" YSizeAbs="20">
      <Skin Name="buttonDec" LookList="Button"/>
    </SubControl>
    <SubControl Name="buttonInc" Class="Framework.Button" TabStop="2" XPositionAbs="40"
                YPositionAbs="20" XSizeAbs="30" YSizeAbs="20">
      <Skin Name="buttonInc" LookList="Button"/>
    </SubControl>
  </SubControl>
  <SubControl Name="viewDevice" Class="Test.Control" XPositionAbs="10" YPositionAbs="150"
              XSizeAbs="300" YSizeAbs="60">
    <Skin Name="viewDevice" LookList="Narrow"/>
    <SubControl Name="labelVersionNumber" Class="Framework.Label" XSizeAbs="100" YSizeAbs="14">
      <Skin Name="labelVersionNumber" LookList="Plain"/>
    </SubControl>
    <SubControl Name="buttonSupport" Class="Framework.Button" TabStop="1" YPositionAbs="20"
                XSizeAbs="80" YSizeAbs="20">
      <Skin Name="buttonSupport" LookList="Button"/>
    </SubControl>
  </SubControl>
</SubControl>
<SubControl Name="toolTip" Class="Framework.ToolTip" ClipToParent="False" XSizeAbs="0"
            YSizeAbs="0" TextOverflowXType="Expand" TextOverflowYType="Expand">
  <Skin Name="toolTip" LookList="Plain"/>
</SubControl>)");

const std::string kScreenStrings = StringDocument({
    {"TestApp|root", {}},
    {"Test.Control|labelSampleRate", {{"LABEL", "Sample Rate"}}},
    {"Test.Control|labelValue", {{"LABEL", "1024 samples"}}},
    {"Test.Control|labelVersionNumber", {{"LABEL", "1.2.3"}, {"TOOLTIP", "Driver and firmware"}}},
    {"Test.Control|buttonSupport", {{"LABEL", "Support"}}},
});

// Idle passes 8 ms apart.
void RunFor(ControlHarness& harness, ULONG milliseconds) {
    for (ULONG elapsed = 0; elapsed < milliseconds; elapsed += 8)
        harness.Step(8);
}

std::string TipText(const RCPtr<LControl>& control) {
    auto* tip = dynamic_cast<LToolTip*>(control->FindChild(u"toolTip").Get());
    // A hidden tip leaves its control on the next idle pass.
    if (!tip || tip->GetState() == LToolTip::kHidden)
        return "(none)";
    if (tip->GetState() == LToolTip::kWaiting)
        return tip->IsVisible(false) ? "(visible while waiting)" : "(waiting)";
    PointT<double> at = tip->GetRectInRoot();
    return std::string(tip->GetText().ToNarrow().c_str()) + " at " +
           std::to_string(static_cast<int>(at.x)) + "," + std::to_string(static_cast<int>(at.y));
}

TEST(ButtonsEndToEndTest, TheScreensHearTheirButtonsAndShowTheirTips) {
    ControlHarness harness(kScreens, u"root", kScreenStrings);
    harness.app->SetMilliseconds(1000000);
    auto button = [&](const std::string& path) {
        auto* found = dynamic_cast<LButton*>(harness.Find(path).Get());
        EXPECT_NE(found, nullptr) << path;
        return found;
    };
    LButton* rate44 = button("panelSampleRate/button44100");
    LButton* rate48 = button("panelSampleRate/button48000");
    LButton* increase = button("panelBufferSize/buttonInc");
    LButton* support = button("viewDevice/buttonSupport");
    ASSERT_TRUE(rate44 && rate48 && increase && support);
    // The screens' set-up: radio rate buttons, the device at 44100; step buttons at 0.25 s.
    RCPtr<TimedLog> log = TimedLog::Create(harness);
    for (LButton* rate : {rate44, rate48}) {
        rate->SetRadio(true);
        log->Listen(RCPtr<LControl>(rate), {u"NID_LEFT_CLICK", u"NID_VALUE_CHANGE"});
    }
    rate44->SetValue(1);
    for (LButton* step : {button("panelBufferSize/buttonDec"), increase}) {
        step->SetAutoRepeat(true);
        step->repeatInterval = 0.25;
        log->Listen(RCPtr<LControl>(step), {u"NID_BUTTON_AUTOREPEAT"});
    }
    log->Listen(harness.Find("viewDevice/buttonSupport"), {u"NID_LEFT_CLICK"});
    log->Restart();

    // Resting on the version: its tool tip after 500 ms, 20 pixels below the pointer.
    RCPtr<LControl> version = harness.Find("viewDevice/labelVersionNumber");
    RCPtr<LControl> value = harness.Find("panelBufferSize/labelValue");
    harness.Move(20, 155);
    RunFor(harness, 496);
    EXPECT_EQ(TipText(version), "(waiting)");
    harness.Step(8);
    EXPECT_EQ(TipText(version), "Driver and firmware at 20,175");
    // Straight on to the clipped value label: its whole text at once.
    harness.Move(20, 85);
    EXPECT_EQ(TipText(value), "1024 samples at 20,105");
    EXPECT_EQ(harness.Find("panelSampleRate/labelSampleRate")->GetToolTipText(), u"");

    // The user picks 48000; the device reports it back and the screen sets the button.
    harness.Press(90, 40);
    EXPECT_EQ(TipText(value), "(none)");
    harness.Release(90, 40);
    rate48->SetValue(1);
    // The user holds "+" for 600 ms.
    harness.Press(60, 110);
    RunFor(harness, 600);
    harness.Release(60, 110);
    // Enter on the focused support button: a click 150 ms later.
    ASSERT_EQ(support->SetFocus(true), S_OK);
    harness.KeyDown(kEnter);
    RunFor(harness, 160);

    // What the screens hear, at the milliseconds of the run.
    EXPECT_EQ(log->lines, (std::vector<std::string>{
                              "504 button48000 NID_LEFT_CLICK",
                              "504 button44100 NID_VALUE_CHANGE",
                              "504 button48000 NID_VALUE_CHANGE",
                              "504 buttonInc NID_BUTTON_AUTOREPEAT",
                              "808 buttonInc NID_BUTTON_AUTOREPEAT",
                              "1064 buttonInc NID_BUTTON_AUTOREPEAT",
                              "1256 buttonSupport NID_LEFT_CLICK",
                          }));
    EXPECT_EQ(rate44->GetValue(), 0);
    EXPECT_EQ(rate48->GetValue(), 1);
    EXPECT_EQ(rate48->GetActiveLookIndex(), 7 + 0);
    EXPECT_EQ(support->GetActiveLookIndex(), 3);
    // Nothing is left waiting for idle time.
    harness.Idle();
    for (const char* path :
         {"panelSampleRate/button44100", "panelSampleRate/button48000", "panelBufferSize/buttonDec",
          "panelBufferSize/buttonInc", "panelBufferSize/labelValue",
          "viewDevice/labelVersionNumber", "viewDevice/buttonSupport"})
        EXPECT_EQ(harness.Find(path)->GetIdleUsers(), 0) << path;
    EXPECT_EQ(TipText(value), "(none)");
    EXPECT_EQ(TipText(version), "(none)");
}

} // namespace
} // namespace VX
