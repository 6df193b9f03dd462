// The combo slider on fixture skins: where its panel opens in the window, the whole-number text,
// one value kept with the slider whichever side changes it (one NID_VALUE_CHANGE each), the looks
// of its states, and skins without the panel or its slider.
#include "VXFramework/Controls/ComboSlider.h"
#include "VXFramework/Controls/Panel.h"
#include "tests/VXFramework/Controls/SkinLooks.h"
#include "tests/VXFramework/Controls/ValueSkin.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::ExpectNoIdleRegistration;
using test::NotificationRecorder;
using test::ValueSkin;
using Text = StringT<WCHAR, char>;

// The value skin with the seven-look list "Seven" (copies of "Narrow").
std::string ComboSkin(const std::string& subControls) {
    std::string skin = ValueSkin(subControls);
    skin.insert(skin.find("  </LookLists>"), test::RepeatedLookList("Seven", 7, "Narrow"));
    return skin;
}

// "combo", 60 x 20 at (x, 10) of the 400 x 300 window, whose panel (panelWidth x 30) the skin
// places just below it at x 0; the panel's slider fills it, its track running from x 0 to x 100.
// A press inside the panel gives its focus to a control inside it (a panel that takes no focus
// would hand the focus to the combo slider, which closes it). "bare" has no panel and "empty" a
// panel without a slider, both with INITIAL_VALUE 0.5; "other" takes the focus.
std::string Skin(LONG x, LONG panelWidth, const std::string& comboParams = {}) {
    const std::string width = std::to_string(panelWidth);
    return ComboSkin(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="combo" Class="Framework.ComboSlider" TabStop="1" XPositionAbs=")" +
                     std::to_string(x) + R"(" YPositionAbs="10" XSizeAbs="60" YSizeAbs="20">
    <Skin Name="combo" LookList="Seven"/>)" +
                     comboParams + R"(
    <SubControl Name="dropDownPanel" Class="Framework.ComboSlider.DropDownPanel" TabStop="1"
                ClipToParent="False" YPositionAbs="20" XSizeAbs=")" +
                     width + R"(" YSizeAbs="30">
      <Skin Name="dropDownPanel" LookList="Narrow"/>
      <SubControl Name="slider" Class="Framework.Slider" TabStop="1" XSizeAbs=")" +
                     width +
                     R"(" YSizeAbs="30">
        <Skin Name="slider" LookList="Three"/>
        <SubControl Name="thumbStart" Class="Framework.Button" XSizeAbs="10" YSizeAbs="10">
          <Skin Name="thumbStart" LookList="Button"/>
        </SubControl>
        <SubControl Name="thumbEnd" Class="Framework.Button" XPositionAbs="100" XSizeAbs="10"
                    YSizeAbs="10">
          <Skin Name="thumbEnd" LookList="Button"/>
        </SubControl>
      </SubControl>
    </SubControl>
  </SubControl>
  <SubControl Name="bare" Class="Framework.ComboSlider" TabStop="2" XPositionAbs="10"
              YPositionAbs="100" XSizeAbs="60" YSizeAbs="20">
    <Skin Name="bare" LookList="Seven"/>
    <CreateParamList><CreateParam ID="INITIAL_VALUE">0.5</CreateParam></CreateParamList>
  </SubControl>
  <SubControl Name="empty" Class="Framework.ComboSlider" TabStop="3" XPositionAbs="10"
              YPositionAbs="150" XSizeAbs="60" YSizeAbs="20">
    <Skin Name="empty" LookList="Seven"/>
    <CreateParamList><CreateParam ID="INITIAL_VALUE">0.5</CreateParam></CreateParamList>
    <SubControl Name="dropDownPanel" Class="Framework.ComboSlider.DropDownPanel" TabStop="-1"
                ClipToParent="False" YPositionAbs="20" XSizeAbs="100" YSizeAbs="30">
      <Skin Name="dropDownPanel" LookList="Narrow"/>
    </SubControl>
  </SubControl>
  <SubControl Name="other" Class="Test.Control" TabStop="4" XPositionAbs="300"
              YPositionAbs="250" XSizeAbs="20" YSizeAbs="20">
    <Skin Name="other" LookList="Narrow"/>
  </SubControl>
</SubControl>)");
}

RCPtr<LComboSlider> Combo(const ControlHarness& harness, const char* name = "combo") {
    return RCPtr<LComboSlider>::DynamicCast(harness.Find(name));
}

// The index of the one look shown.
LONG ShownLook(const RCPtr<LComboSlider>& combo) {
    LONG shown = -1;
    for (ULONG i = 0; i < combo->GetLookCount(); ++i)
        if (combo->GetLookWeight(i) > 0) {
            EXPECT_EQ(shown, -1) << "looks " << shown << " and " << i;
            shown = static_cast<LONG>(i);
        }
    return shown;
}

TEST(ComboSliderTest, ThePanelOpensInsideTheWindow) {
    struct Case {
        const char* name;
        LONG x;
        LONG panelWidth;
        double panelX; // in the window
    };
    const Case cases[] = {
        {"where the skin places it when it fits", 10, 200, 10},
        {"ending at the window's edge when it sticks out on the right", 300, 200, 200},
        {"at 0 when wider than the window", 300, 500, 0},
        {"ending exactly at the edge", 200, 200, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlHarness harness(Skin(c.x, c.panelWidth));
        RCPtr<LComboSlider> combo = Combo(harness);
        ASSERT_TRUE(combo);
        const RCPtr<LPanel>& panel = combo->GetDropDownPanel();
        ASSERT_TRUE(panel);
        EXPECT_FALSE(panel->IsVisible(false));
        EXPECT_FALSE(combo->IsDroppedDown());
        // Opened twice (closed between) it lands on the same place.
        for (int round = 0; round < 2; ++round) {
            harness.Press(c.x + 5, 15);
            harness.Release(c.x + 5, 15);
            EXPECT_TRUE(combo->IsDroppedDown());
            EXPECT_EQ(panel->GetRectInRoot().x, c.panelX);
            EXPECT_EQ(panel->GetRectInRoot().y, 30);
            EXPECT_EQ(ShownLook(combo), 5); // open, pointer over it
            // The focus stays inside the combo slider (a control with a focusable descendant
            // shown passes its focus on to it).
            EXPECT_TRUE(combo->HasFocus() || combo->ContainsFocus());
            harness.Press(c.x + 5, 15);
            harness.Release(c.x + 5, 15);
            EXPECT_FALSE(combo->IsDroppedDown());
            EXPECT_EQ(ShownLook(combo), 3); // closed, focused, pointer over it
        }
        // The focus leaving closes it.
        ASSERT_EQ(combo->ShowDropDown(true), S_OK);
        EXPECT_EQ(ShownLook(combo), 5);
        harness.Press(305, 255);
        harness.Release(305, 255);
        EXPECT_FALSE(combo->IsDroppedDown());
        EXPECT_EQ(ShownLook(combo), 0);
        combo->SetEnabled(false);
        EXPECT_EQ(ShownLook(combo), 6);
        ExpectNoIdleRegistration(harness);
    }
}

TEST(ComboSliderTest, TheSliderAndTheProgramGiveTheSameTextAndOneValueChange) {
    ControlHarness harness(Skin(10, 200));
    RCPtr<LComboSlider> combo = Combo(harness);
    ASSERT_TRUE(combo);
    RCPtr<LControl> slider = combo->GetSlider();
    ASSERT_TRUE(slider);
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(RCPtr<LControl>(combo.Get()), {u"NID_VALUE_CHANGE"});
    ASSERT_EQ(combo->SetRange(0, 10, 0), S_OK);

    // A range value of 2.4 is shown as 2.
    combo->SetValue(0.24);
    EXPECT_EQ(combo->GetText(), Text(u"2"));
    EXPECT_DOUBLE_EQ(slider->GetValue(), 0.24);
    ASSERT_EQ(recorder->events.size(), 1u);

    // The thumb dragged 36 pixels to the right along the 100-pixel track: 0.6.
    combo->ShowDropDown(true);
    const PointT<double> thumb = harness.Find("combo/dropDownPanel/slider/thumb")->GetRectInRoot();
    const LONG x = static_cast<LONG>(thumb.x) + 5;
    const LONG y = static_cast<LONG>(thumb.y) + 5;
    EXPECT_EQ(x, 10 + 24 + 5);
    harness.Press(x, y);
    // The focus moves into the panel, so the drop-down stays open.
    EXPECT_TRUE(combo->IsDroppedDown());
    EXPECT_TRUE(combo->ContainsFocus());
    harness.Move(x + 36, y);
    harness.Release(x + 36, y);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 0.6);
    EXPECT_DOUBLE_EQ(combo->GetValue(), 0.6);
    EXPECT_EQ(combo->GetText(), Text(u"6"));
    ASSERT_EQ(recorder->events.size(), 2u);

    // The same value from the program: nothing; another one moves the thumb.
    combo->SetValue(0.6);
    EXPECT_EQ(recorder->events.size(), 2u);
    combo->SetValue(0.8);
    EXPECT_EQ(combo->GetText(), Text(u"8"));
    EXPECT_DOUBLE_EQ(slider->GetValue(), 0.8);
    EXPECT_EQ(harness.Find("combo/dropDownPanel/slider/thumb")->GetRect().x, 80);
    // The program back at the slider's 0.6: the same text, reported the same way.
    combo->SetValue(0.6);
    EXPECT_EQ(combo->GetText(), Text(u"6"));
    EXPECT_DOUBLE_EQ(slider->GetValue(), 0.6);
    // Beyond the end: both at 1, once.
    combo->SetValue(1.5);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 1);
    EXPECT_DOUBLE_EQ(combo->GetValue(), 1);
    EXPECT_EQ(combo->GetText(), Text(u"10"));
    EXPECT_EQ(recorder->events, std::vector<std::string>(5, "combo NID_VALUE_CHANGE"));
    const double sent[] = {0.24, 0.6, 0.8, 0.6, 1};
    for (size_t i = 0; i < 5; ++i) {
        auto* param = dynamic_cast<LValueParam*>(recorder->parameters[i].Get());
        ASSERT_NE(param, nullptr);
        EXPECT_DOUBLE_EQ(param->normalized, sent[i]);
        EXPECT_DOUBLE_EQ(param->scaled, sent[i] * 10);
    }
    ExpectNoIdleRegistration(harness);
}

TEST(ComboSliderTest, AnInitialValueReachesTheSliderAndMissingPartsAreSkipped) {
    ControlHarness harness(Skin(
        10, 200,
        R"(<CreateParamList><CreateParam ID="INITIAL_VALUE">0.25</CreateParam></CreateParamList>)"));
    RCPtr<LComboSlider> combo = Combo(harness);
    ASSERT_TRUE(combo);
    EXPECT_DOUBLE_EQ(combo->GetValue(), 0.25);
    EXPECT_DOUBLE_EQ(combo->GetSlider()->GetValue(), 0.25);
    EXPECT_EQ(harness.Find("combo/dropDownPanel/slider/thumb")->GetRect().x, 25);

    // No panel: values and texts, never a drop-down.
    RCPtr<LComboSlider> bare = Combo(harness, "bare");
    ASSERT_TRUE(bare);
    EXPECT_DOUBLE_EQ(bare->GetValue(), 0.5);
    EXPECT_FALSE(bare->GetSlider());
    EXPECT_EQ(bare->ShowDropDown(true), E_FAIL);
    harness.Press(15, 105);
    harness.Release(15, 105);
    EXPECT_FALSE(bare->IsDroppedDown());
    ASSERT_EQ(bare->SetRange(0, 100, 0), S_OK);
    bare->SetValue(0.3);
    EXPECT_EQ(bare->GetText(), Text(u"30"));

    // A panel without a slider opens and closes; values and texts as without one.
    RCPtr<LComboSlider> empty = Combo(harness, "empty");
    ASSERT_TRUE(empty);
    EXPECT_DOUBLE_EQ(empty->GetValue(), 0.5);
    EXPECT_FALSE(empty->GetSlider());
    harness.Press(15, 155);
    harness.Release(15, 155);
    EXPECT_TRUE(empty->IsDroppedDown());
    ASSERT_EQ(empty->SetRange(0, 100, 0), S_OK);
    empty->SetValue(0.7);
    EXPECT_EQ(empty->GetText(), Text(u"70"));
    harness.Press(15, 155);
    harness.Release(15, 155);
    EXPECT_FALSE(empty->IsDroppedDown());
    ExpectNoIdleRegistration(harness);
}

} // namespace
} // namespace VX
