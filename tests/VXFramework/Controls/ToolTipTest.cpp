// Tool tips and labels: the tool tip's timing on the millisecond clock (500 ms wait, 5 s shown,
// at once after a recent hide, across the clock's wrap), its place below the pointer inside the
// window, and the tool-tip text of a label, a button and a text box (the TOOLTIP property while
// the text fits, the text itself while clipped); neither a label nor a tip is a Tab stop.
#include "VXFramework/Controls/ToolTip.h"
#include "VXFramework/Controls/Label.h"
#include "VXFramework/Controls/TextBox.h"
#include "tests/VXFramework/Controls/SkinLooks.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace VX {
namespace {

using test::ControlHarness;
using test::SkinDocument;
using test::StringDocument;
using Text = StringT<WCHAR, char>;

constexpr ULONG kTab = 9;

// Two controls with tool tips side by side ("a" inset by its look, inside a scrolled "view"),
// one without, and the top-level "toolTip" with the given layout and look list.
std::string TipSkin(const std::string& tipLayout, const std::string& tipLooks = "Narrow") {
    return SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="view" Class="Test.Control" XPositionAbs="40" YPositionAbs="30"
              XSizeAbs="300" YSizeAbs="100">
    <Skin Name="view" LookList="Narrow"/>
    <SubControl Name="a" Class="Test.Control" XPositionAbs="20" YPositionAbs="20"
                XSizeAbs="100" YSizeAbs="40">
      <Skin Name="a" LookList="Plain"/>
    </SubControl>
    <SubControl Name="b" Class="Test.Control" XPositionAbs="120" YPositionAbs="20"
                XSizeAbs="100" YSizeAbs="40">
      <Skin Name="b" LookList="Narrow"/>
    </SubControl>
  </SubControl>
  <SubControl Name="plain" Class="Test.Control" YPositionAbs="200" XSizeAbs="100"
              YSizeAbs="40">
    <Skin Name="plain" LookList="Narrow"/>
  </SubControl>
</SubControl>
<SubControl Name="toolTip" Class="Framework.ToolTip" ClipToParent="False" )" +
                        tipLayout + R"(>
  <Skin Name="toolTip" LookList=")" +
                        tipLooks +
                        R"("/>
</SubControl>)");
}

const std::string kTipStrings = StringDocument({
    {"TestApp|root", {}},
    {"Test.Control|a", {{"TOOLTIP", "Tip of a"}}},
    {"Test.Control|b", {{"TOOLTIP", "Tip of b"}}},
});

LToolTip* TipOf(const ControlHarness& harness, const std::string& path) {
    return dynamic_cast<LToolTip*>(harness.Find(path + "/toolTip").Get());
}

// Runs idle passes 10 ms apart.
void Wait(ControlHarness& harness, ULONG milliseconds) {
    for (ULONG elapsed = 0; elapsed < milliseconds; elapsed += 10)
        harness.Step(10);
}

TEST(ToolTipTest, ATipWaits500MillisecondsThenShowsBelowThePointerFor5Seconds) {
    ControlHarness harness(TipSkin(R"(XSizeAbs="60" YSizeAbs="16")"), u"root", kTipStrings);
    harness.app->SetMilliseconds(100000);
    // "a" lies at (60, 40) of the window: its parent is scrolled down by 10.
    harness.Find("view")->SetScrollOffset({0, 10});
    RCPtr<LControl> a = harness.Find("view/a");
    harness.Move(70, 50);
    ASSERT_NE(TipOf(harness, "view/a"), nullptr);
    EXPECT_EQ(TipOf(harness, "view/a")->GetText(), u"Tip of a");
    EXPECT_EQ(TipOf(harness, "view/a")->GetState(), LToolTip::kWaiting);
    Wait(harness, 500);
    EXPECT_FALSE(TipOf(harness, "view/a")->IsVisible(false));
    harness.Step(10);
    LToolTip* tip = TipOf(harness, "view/a");
    EXPECT_EQ(tip->GetState(), LToolTip::kShown);
    EXPECT_TRUE(tip->IsVisible(true));
    EXPECT_EQ(tip->GetRectInRoot(), (PointT<double>{70, 70}));
    EXPECT_EQ(tip->GetRect().width, 60);
    EXPECT_FALSE(tip->CanTakeFocus());
    // It stays where it appeared while the pointer moves on over its control.
    harness.Move(90, 52);
    EXPECT_EQ(tip->GetRectInRoot(), (PointT<double>{70, 70}));
    Wait(harness, 5000);
    EXPECT_EQ(TipOf(harness, "view/a")->GetState(), LToolTip::kShown);
    // After 5 s it hides itself from its own idle pass, and goes on the next.
    tip = nullptr;
    harness.Step(10);
    harness.Step(10);
    EXPECT_EQ(TipOf(harness, "view/a"), nullptr);
    EXPECT_EQ(a->GetIdleUsers(), 0);
    EXPECT_EQ(a->GetPendingRemovalCount(), 0u);
    // Leaving the control takes away a waiting tip too.
    harness.Move(300, 250);
    harness.Move(70, 50);
    ASSERT_NE(TipOf(harness, "view/a"), nullptr);
    harness.Move(300, 250);
    harness.Step(10);
    EXPECT_EQ(TipOf(harness, "view/a"), nullptr);
    EXPECT_EQ(a->GetIdleUsers(), 0);
    // A control without a tool-tip text gets none.
    harness.Move(20, 210);
    EXPECT_EQ(TipOf(harness, "plain"), nullptr);
}

TEST(ToolTipTest, ATipShowsAtOnceWithin50MillisecondsOfAVisibleOneGoing) {
    const ULONG kWrap = 0xFFFFFFFF;
    struct Case {
        const char* what;
        ULONG start; // the clock when the first tip is hovered
        ULONG gap;   // from hiding the shown tip to hovering the next control
        bool firstShown;
        LONG state;
    };
    const Case cases[] = {
        {"straight on", 200000, 0, true, LToolTip::kShown},
        {"after 40 ms", 300000, 40, true, LToolTip::kShown},
        {"after 50 ms", 400000, 50, true, LToolTip::kWaiting},
        {"across the wrap", kWrap - 530, 40, true, LToolTip::kShown},
        {"after 50 ms across the wrap", kWrap - 530, 50, true, LToolTip::kWaiting},
        {"the first never showed", 500000, 0, false, LToolTip::kWaiting},
    };
    for (const Case& c : cases) {
        ControlHarness harness(TipSkin(R"(XSizeAbs="60" YSizeAbs="16")"), u"root", kTipStrings);
        harness.app->SetMilliseconds(c.start);
        harness.Move(90, 60);
        Wait(harness, c.firstShown ? 510 : 100);
        ASSERT_NE(TipOf(harness, "view/a"), nullptr) << c.what;
        if (c.gap == 0) {
            harness.Move(200, 60);
        } else {
            harness.Move(300, 250);
            harness.app->AdvanceMilliseconds(c.gap);
            harness.Move(200, 60);
        }
        ASSERT_NE(TipOf(harness, "view/b"), nullptr) << c.what;
        EXPECT_EQ(TipOf(harness, "view/b")->GetState(), c.state) << c.what;
        EXPECT_EQ(TipOf(harness, "view/b")->IsVisible(false), c.state == LToolTip::kShown)
            << c.what;
    }
}

TEST(ToolTipTest, ATipIsKeptInsideTheWindow) {
    struct Case {
        const char* size;
        PointT<LONG> pointer;
        PointT<double> at;
        PointT<double> extent;
    };
    // The window is 400 x 300; a tip is never wider than the window less 8.
    const Case cases[] = {
        {R"(XSizeAbs="60" YSizeAbs="16")", {90, 150}, {90, 170}, {60, 16}},
        {R"(XSizeAbs="60" YSizeAbs="16")", {395, 150}, {340, 170}, {60, 16}},
        {R"(XSizeAbs="60" YSizeAbs="16")", {90, 290}, {90, 284}, {60, 16}},
        {R"(XSizeAbs="60" YSizeAbs="16")", {399, 299}, {340, 284}, {60, 16}},
        {R"(XSizeAbs="500" YSizeAbs="400")", {90, 150}, {8, 0}, {392, 400}},
    };
    for (const Case& c : cases) {
        // The root has a tool tip of its own, so the pointer can rest anywhere.
        ControlHarness harness(TipSkin(c.size), u"root",
                               StringDocument({{"TestApp|root", {{"TOOLTIP", "Root tip"}}}}));
        harness.app->SetMilliseconds(600000);
        harness.Move(c.pointer.x, c.pointer.y);
        Wait(harness, 510);
        auto* tip = dynamic_cast<LToolTip*>(harness.Root()->FindChild(u"toolTip").Get());
        ASSERT_NE(tip, nullptr) << c.pointer.x << "," << c.pointer.y;
        EXPECT_EQ(tip->GetRectInRoot(), c.at) << c.pointer.x << "," << c.pointer.y;
        EXPECT_EQ((PointT<double>{tip->GetRect().width, tip->GetRect().height}), c.extent);
    }
}

TEST(ToolTipTest, ATipGrowsWithItsTextAndWrapsAt8PixelsLessThanTheWindow) {
    // The text box is the whole tip; the kit measures 7 pixels a character, 16 a line.
    const std::string skin = TipSkin(
        R"(XSizeAbs="0" YSizeAbs="0" TextOverflowXType="Expand" TextOverflowYType="Expand")",
        "Plain");
    // Twenty words of five characters: eleven to a line of 392 pixels.
    std::string longText;
    for (int word = 0; word < 20; ++word)
        longText += "word ";
    struct Case {
        std::string text;
        PointT<double> extent;
    };
    const Case cases[] = {{"Short", {35, 16}}, {longText, {392, 32}}};
    for (const Case& c : cases) {
        ControlHarness harness(skin, u"root",
                               StringDocument({{"TestApp|root", {{"TOOLTIP", c.text}}}}));
        harness.app->SetMilliseconds(900000);
        harness.Move(90, 150);
        Wait(harness, 510);
        auto* tip = dynamic_cast<LToolTip*>(harness.Root()->FindChild(u"toolTip").Get());
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->GetRect().width, c.extent.x) << c.text;
        EXPECT_EQ(tip->GetRect().height, c.extent.y) << c.text;
    }
}

// Labels 70 wide (ten characters at the kit's 7-pixel advance fit) between two focusable controls.
const std::string kLabels = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="first" Class="Test.Control" TabStop="1" XSizeAbs="10" YSizeAbs="10"/>
  <SubControl Name="fits" Class="Framework.Label" TabStop="2" YPositionAbs="20" XSizeAbs="70"
              YSizeAbs="14">
    <Skin Name="fits" LookList="Plain"/>
  </SubControl>
  <SubControl Name="clipped" Class="Framework.Label" TabStop="3" YPositionAbs="40" XSizeAbs="70"
              YSizeAbs="14">
    <Skin Name="clipped" LookList="Plain"/>
  </SubControl>
  <SubControl Name="last" Class="Test.Control" TabStop="4" YPositionAbs="60" XSizeAbs="10"
              YSizeAbs="10"/>
</SubControl>
<SubControl Name="toolTip" Class="Framework.ToolTip" ClipToParent="False" XSizeAbs="60"
            YSizeAbs="16" TabStop="1"/>)");

const std::string kLabelStrings = StringDocument({
    {"TestApp|root", {}},
    {"Test.Control|fits", {{"LABEL", "0123456789"}, {"TOOLTIP", "Tip"}}},
    {"Test.Control|clipped", {{"LABEL", "0123456789A"}, {"TOOLTIP", "Tip"}}},
});

TEST(ToolTipTest, ALabelShowsItsToolTipWhileItsTextFitsAndItsTextWhenClipped) {
    ControlHarness harness(kLabels, u"root", kLabelStrings);
    RCPtr<LControl> fits = harness.Find("fits");
    RCPtr<LControl> clipped = harness.Find("clipped");
    ASSERT_NE(dynamic_cast<LLabel*>(fits.Get()), nullptr);
    EXPECT_FALSE(fits->IsTextClipped());
    EXPECT_EQ(fits->GetToolTipText(), u"Tip");
    EXPECT_TRUE(clipped->IsTextClipped());
    EXPECT_EQ(clipped->GetToolTipText(), u"0123456789A");
    // A shorter text fits again and the TOOLTIP property is back; an empty text fits too.
    clipped->SetText(u"short");
    EXPECT_EQ(clipped->GetToolTipText(), u"Tip");
    fits->SetText(u"");
    EXPECT_EQ(fits->GetToolTipText(), u"Tip");

    // Resting on the clipped label shows its whole text.
    harness.app->SetMilliseconds(700000);
    clipped->SetText(u"0123456789AB");
    harness.Move(5, 45);
    ASSERT_NE(clipped->FindChild(u"toolTip"), nullptr);
    EXPECT_EQ(clipped->FindChild(u"toolTip")->GetText(), u"0123456789AB");
}

TEST(ToolTipTest, AButtonShowsItsClippedTextAsItsTip) {
    for (const char* control : {"Framework.Button"}) {
        SCOPED_TRACE(control);
        // The label's places and texts, with the control in their place.
        std::string skin = kLabels;
        for (std::size_t at = skin.find("Framework.Label"); at != std::string::npos;
             at = skin.find("Framework.Label"))
            skin.replace(at, std::strlen("Framework.Label"), control);
        ControlHarness harness(skin, u"root", kLabelStrings);
        RCPtr<LControl> fits = harness.Find("fits");
        RCPtr<LControl> clipped = harness.Find("clipped");
        ASSERT_TRUE(fits && clipped);
        EXPECT_FALSE(fits->IsTextClipped());
        EXPECT_EQ(fits->GetToolTipText(), u"Tip");
        EXPECT_TRUE(clipped->IsTextClipped());
        EXPECT_EQ(clipped->GetToolTipText(), u"0123456789A");
        clipped->SetText(u"short");
        harness.Idle();
        EXPECT_EQ(clipped->GetToolTipText().ToNarrow(), "Tip");
        clipped->SetText(u"0123456789AB");
        harness.Idle();
        EXPECT_EQ(clipped->GetToolTipText().ToNarrow(), "0123456789AB");
    }
}

TEST(ToolTipTest, ATextBoxShowsItsClippedTextAsItsTip) {
    // A text box 70 wide in the place of the label "clipped", with the TOOLTIP "Tip" and the
    // LABEL (its text while empty) "0123456789A": with every look of a text box, and with a
    // single look, which has no look of its own for the LABEL.
    for (const char* looks : {"Twelve", "Plain"}) {
        SCOPED_TRACE(looks);
        std::string skin = kLabels;
        const std::size_t at = skin.find("Framework.Label", skin.find("Name=\"clipped\""));
        skin.replace(at, std::strlen("Framework.Label"), "Framework.TextBox");
        const std::size_t list =
            skin.find("LookList=\"Plain\"", skin.find("<Skin Name=\"clipped\""));
        skin.replace(list, std::strlen("LookList=\"Plain\""),
                     "LookList=\"" + std::string(looks) + "\"");
        skin.insert(skin.find("  </LookLists>"), test::RepeatedLookList("Twelve", 12, "Plain"));
        ControlHarness harness(skin, u"root", kLabelStrings);
        RCPtr<LTextBox> box = RCPtr<LTextBox>::DynamicCast(harness.Find("clipped"));
        ASSERT_TRUE(box);
        const struct {
            const char16_t* text;
            const char* tip;
        } rows[] = {{u"short", "Tip"},
                    {u"0123456789", "Tip"},
                    {u"0123456789A", "0123456789A"},
                    {u"", "Tip"},
                    {u"a much longer text than the box", "a much longer text than the box"}};
        for (const auto& row : rows) {
            box->SetText(row.text);
            harness.Idle();
            EXPECT_EQ(box->GetToolTipText().ToNarrow(), row.tip) << Text(row.text).ToNarrow();
        }
        // Resting on the box shows the clipped text.
        harness.app->SetMilliseconds(900000);
        harness.Move(5, 45);
        Wait(harness, 510);
        ASSERT_NE(box->FindChild(u"toolTip"), nullptr);
        EXPECT_EQ(box->FindChild(u"toolTip")->GetText(), u"a much longer text than the box");
    }
}

TEST(ToolTipTest, TabNeverStopsOnALabelOrATip) {
    ControlHarness harness(kLabels, u"root", kLabelStrings);
    // A tip shows on the label "fits"; the tip's skin gives it a tab stop.
    harness.app->SetMilliseconds(800000);
    harness.Move(5, 25);
    Wait(harness, 510);
    ASSERT_NE(harness.Find("fits/toolTip"), nullptr);
    EXPECT_TRUE(harness.Find("fits/toolTip")->IsVisible(true));
    EXPECT_FALSE(harness.Find("fits/toolTip")->CanTakeFocus());
    ASSERT_EQ(harness.Find("first")->SetFocus(true), S_OK);
    harness.KeyDown(kTab);
    EXPECT_EQ(harness.window->GetFocusControl(), harness.Find("last"));
    harness.KeyDown(kTab, Modifiers::kShift);
    EXPECT_EQ(harness.window->GetFocusControl(), harness.Find("first"));
    EXPECT_FALSE(harness.Find("fits")->CanTakeFocus());
    EXPECT_FALSE(harness.Find("clipped")->CanTakeFocus());
}

} // namespace
} // namespace VX
