// The standard controls together as the screens use them: a skin of labels, radio buttons, a
// combo box with a template row, a slider and a list with a scroll bar goes through the factory
// into a window host on the headless services; a scripted run (a tool tip, two radio clicks, a
// combo entry chosen by press, drag and release, a slider drag, a list paged through its bar)
// yields exactly the notifications and values the screens take, and the open list is painted
// over the label below the combo box.
#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/ComboBox.h"
#include "VXFramework/Controls/ListBox.h"
#include "VXFramework/Controls/Slider.h"
#include "VXFramework/Controls/ToolTip.h"
#include "tests/VXFramework/Controls/ValueSkin.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace VX {
namespace {

using test::ControlHarness;
using test::ExpectNoIdleRegistration;
using test::NotificationRecorder;
using test::StringDocument;
using test::ValueSkin;

constexpr ULONG kPageDown = 0x22;

std::string Radio(const char* name, const char* x) {
    return std::string(R"(
  <SubControl Name=")") +
           name + R"(" Class="Framework.Button" TabStop="2" XPositionAbs=")" + x +
           R"(" YPositionAbs="40" XSizeAbs="50" YSizeAbs="20">
    <Skin Name="radio" LookList="Button"/>
    <CreateParamList><CreateParam ID="IS_RADIO">True</CreateParam>
      <CreateParam ID="AUTO_VALUE_SET">True</CreateParam></CreateParamList>
  </SubControl>)";
}

std::string Row() {
    return R"(<SubControl Name="templateItem" Class="Framework.ListBoxItem" TabStop="-1"
          XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="20">
        <Skin Name="templateItem" LookList="Button"/>
      </SubControl>)";
}

// The window is 400 x 300. Left: the title label (10, 10), the radios at y 40, the combo box
// (10, 70; its list opens below it, over the label "labelBelow" at y 95). Right: the slider
// (200, 40) with its track from x 10 to x 110, the list (200, 100), 4 rows of 20 beside its bar.
const std::string kSkin = ValueSkin(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="labelTitle" Class="Framework.Label" TabStop="1" XPositionAbs="10"
              YPositionAbs="10" XSizeAbs="80" YSizeAbs="16">
    <Skin Name="labelTitle" LookList="Narrow"/>
  </SubControl>)" + Radio("radio44100", "10") +
                                    Radio("radio48000", "70") + R"(
  <SubControl Name="comboBoxClockSource" Class="Framework.ComboBox" TabStop="3" XPositionAbs="10"
              YPositionAbs="70" XSizeAbs="120" YSizeAbs="20">
    <Skin Name="combo" LookList="Narrow"/>
    <SubControl Name="listBox" Class="Framework.ListBox" ClipToParent="False" XSizeAbs="120"
                YSizeAbs="20">
      <Skin Name="listBox" LookList="Narrow"/>
      )" + Row() + R"(
    </SubControl>
  </SubControl>
  <SubControl Name="labelBelow" Class="Framework.Label" TabStop="4" XPositionAbs="10"
              YPositionAbs="95" XSizeAbs="120" YSizeAbs="16">
    <Skin Name="labelBelow" LookList="Narrow"/>
  </SubControl>
  <SubControl Name="slider" Class="Framework.Slider" TabStop="5" XPositionAbs="200"
              YPositionAbs="40" XSizeAbs="160" YSizeAbs="30">
    <Skin Name="slider" LookList="Three"/>
    <SubControl Name="thumbStart" Class="Framework.Button" XPositionAbs="10" XSizeAbs="20" YSizeAbs="20">
      <Skin Name="marker" LookList="Button"/>
    </SubControl>
    <SubControl Name="thumbEnd" Class="Framework.Button" XPositionAbs="110" XSizeAbs="20" YSizeAbs="20">
      <Skin Name="marker" LookList="Button"/>
    </SubControl>
  </SubControl>
  <SubControl Name="list" Class="Framework.ListBox" TabStop="6" XPositionAbs="200"
              YPositionAbs="100" XSizeAbs="120" YSizeAbs="80">
    <Skin Name="list" LookList="Narrow"/>
    <SubControl Name="vBar" Class="Framework.ScrollBar" XIsDocked="True" YIsDocked="True"
                XPositionToControl="Client" XPositionRel="1" XPlacementAnchor="1" XSizeAbs="16"
                YSizeToControl="Client" YSizeRel="1" YSizeAbs="0">
      <Skin Name="vBar" LookList="Narrow"/>
      <SubControl Name="dec" Class="Framework.Button" XSizeAbs="16" YSizeAbs="16">
        <Skin Name="dec" LookList="Button"/>
      </SubControl>
      <SubControl Name="channel" Class="Framework.ScrollChannel" YPositionAbs="16" XSizeAbs="16"
                  YSizeToControl="Parent" YSizeRel="1" YSizeAbs="-32">
        <Skin Name="channel" LookList="Three"/>
        <SubControl Name="thumb" Class="Framework.Button" XSizeAbs="16" YSizeAbs="16">
          <Skin Name="thumb" LookList="Button"/>
        </SubControl>
      </SubControl>
      <SubControl Name="inc" Class="Framework.Button" YPositionToControl="Parent" YPositionRel="1"
                  YPlacementAnchor="1" XSizeAbs="16" YSizeAbs="16">
        <Skin Name="inc" LookList="Button"/>
      </SubControl>
    </SubControl>
    )" + Row() + R"(
  </SubControl>
</SubControl>
<SubControl Name="toolTip" Class="Framework.ToolTip" ClipToParent="False" XSizeAbs="200"
            YSizeAbs="16"/>)");

const std::string kStrings = StringDocument({
    {"TestApp|root", {}},
    {"Test.Control|labelTitle", {{"LABEL", "Clock source of the device"}}},
    {"Test.Control|labelBelow", {{"LABEL", "Below"}}},
    {"Test.Control|comboBoxClockSource",
     {{"ITEM.0", "Internal"}, {"ITEM.1", "Word Clock"}, {"ITEM.2", "S/PDIF"}}},
    {"Test.Control|list",
     {{"ITEM.0", "64"},
      {"ITEM.1", "128"},
      {"ITEM.2", "256"},
      {"ITEM.3", "512"},
      {"ITEM.4", "1024"},
      {"ITEM.5", "2048"},
      {"ITEM.6", "4096"},
      {"ITEM.7", "8192"},
      {"ITEM.8", "16384"},
      {"ITEM.9", "32768"}}},
});

// The index of the first recorded DrawText of the text, the number of calls when none.
size_t FirstText(const std::vector<test::RecordedCall>& calls, const std::u16string& text) {
    return static_cast<size_t>(std::find_if(calls.begin(), calls.end(),
                                            [&](const test::RecordedCall& call) {
                                                return call.op == "DrawText" && call.text == text;
                                            }) -
                               calls.begin());
}

TEST(ControlsEndToEndTest, AScriptedRunGivesTheScreensTheirNotificationsAndValues) {
    ControlHarness harness(kSkin, u"root", kStrings);
    harness.app->SetMilliseconds(100000);
    RCPtr<LControl> title = harness.Find("labelTitle");
    auto* radio44100 = dynamic_cast<LButton*>(harness.Find("radio44100").Get());
    auto* radio48000 = dynamic_cast<LButton*>(harness.Find("radio48000").Get());
    auto* combo = dynamic_cast<LComboBox*>(harness.Find("comboBoxClockSource").Get());
    auto* slider = dynamic_cast<LSlider*>(harness.Find("slider").Get());
    auto* list = dynamic_cast<LListBox*>(harness.Find("list").Get());
    ASSERT_TRUE(title && radio44100 && radio48000 && combo && slider && list);
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(harness.Find("radio44100"), {u"NID_LEFT_CLICK"});
    recorder->Listen(harness.Find("radio48000"), {u"NID_LEFT_CLICK"});
    recorder->Listen(harness.Find("comboBoxClockSource"), {u"NID_SELECTION_CHANGE"});
    recorder->Listen(harness.Find("slider"), {u"NID_VALUE_CHANGE"});
    recorder->Listen(harness.Find("list"), {u"NID_SELECTION_CHANGE"});

    // The initial state: the first entries, nothing sent.
    EXPECT_EQ(combo->GetSelectedIndex(), 0);
    EXPECT_EQ(combo->GetText(), u"Internal");
    EXPECT_EQ(list->GetItemCount(), 10u);

    // Resting on the clipped title shows its whole text below the pointer after 500 ms.
    harness.Move(20, 15);
    for (int i = 0; i < 51; ++i)
        harness.Step(10);
    auto* tip = dynamic_cast<LToolTip*>(title->FindChild(u"toolTip").Get());
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->GetState(), LToolTip::kShown);
    EXPECT_EQ(tip->GetText(), u"Clock source of the device");
    EXPECT_EQ(tip->GetRectInRoot(), (PointT<double>{20, 35}));
    tip = nullptr;

    // The radios: each click sets its button and clears the other.
    harness.Press(95, 50);
    harness.Release(95, 50);
    EXPECT_EQ(radio48000->GetValue(), 1);
    EXPECT_EQ(radio44100->GetValue(), 0);
    harness.Press(35, 50);
    harness.Release(35, 50);
    EXPECT_EQ(radio44100->GetValue(), 1);
    EXPECT_EQ(radio48000->GetValue(), 0);

    // The combo box opens on the press; painted, its list comes after the label it covers.
    harness.Press(50, 80);
    ASSERT_TRUE(combo->IsDroppedDown());
    EXPECT_EQ(combo->GetListBox()->GetRectInRoot(), (PointT<double>{10, 90}));
    harness.window->InvalidateRect({0, 0, 400, 300});
    harness.renderer->ClearCalls();
    harness.Paint();
    const auto& calls = harness.renderer->GetCalls();
    const size_t below = FirstText(calls, u"Below");
    const size_t entry = FirstText(calls, u"S/PDIF");
    ASSERT_LT(below, calls.size());
    ASSERT_LT(entry, calls.size());
    EXPECT_GT(entry, below);
    // The entry's text is drawn in its row (130 .. 150 in the window), not cut by the combo box.
    const double entryTop = calls[entry].origin.y + calls[entry].position.y;
    EXPECT_TRUE(entryTop >= 130 && entryTop < 150) << entryTop;
    // Its clip (in the row's own coordinates) is the whole row.
    EXPECT_EQ(calls[entry].clip.height, 20);
    // Dragged down to "S/PDIF" (130 .. 150) and released there: chosen.
    harness.Move(50, 100);
    harness.Move(50, 140);
    harness.Release(50, 140);
    EXPECT_FALSE(combo->IsDroppedDown());
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    EXPECT_EQ(combo->GetText(), u"S/PDIF");

    // The slider's thumb (210 .. 230) dragged by 50 pixels: half way along the track.
    harness.Press(220, 50);
    harness.Move(270, 50);
    harness.Release(270, 50);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 0.5);
    EXPECT_DOUBLE_EQ(slider->ValueFromNormalized(slider->GetValue()), 63.5);

    // A row of the list clicked, then a page down through the bar: four rows on.
    harness.Press(250, 130);
    harness.Release(250, 130);
    EXPECT_EQ(list->GetCaret(), 1);
    EXPECT_EQ(list->GetTopIndex(), 0);
    harness.KeyDown(kPageDown);
    EXPECT_EQ(list->GetTopIndex(), 4);
    EXPECT_EQ(list->GetCaret(), 1);

    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"radio48000 NID_LEFT_CLICK", "radio44100 NID_LEFT_CLICK",
                                        "comboBoxClockSource NID_SELECTION_CHANGE",
                                        "slider NID_VALUE_CHANGE", "list NID_SELECTION_CHANGE"}));
    auto* value = dynamic_cast<LValueParam*>(recorder->parameters[3].Get());
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->normalized, 0.5);

    // Away from everything, the window's idle work ends.
    harness.Move(390, 290);
    for (int i = 0; i < 10; ++i)
        harness.Step(10);
    ExpectNoIdleRegistration(harness);
    recorder->UnregisterAll();
}

} // namespace
} // namespace VX
