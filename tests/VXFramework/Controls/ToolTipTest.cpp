// Labels and tool tips: the label's tool-tip text (its TOOLTIP property while its text fits, the
// text itself while it is clipped) and its place outside the Tab order.
#include "VXFramework/Controls/Label.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::SkinDocument;
using test::StringDocument;

constexpr ULONG kTab = 9;

// Labels 70 wide (ten characters at the kit's 7-pixel advance fit) between two focusable controls.
const std::string kLabels = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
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
</SubControl>)");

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
    // A shorter text fits again; without a TOOLTIP property a fitting label has no tool tip.
    clipped->SetText(u"short");
    EXPECT_EQ(clipped->GetToolTipText(), u"Tip");
    fits->SetText(u"");
    EXPECT_EQ(fits->GetToolTipText(), u"Tip");
}

TEST(ToolTipTest, TabNeverStopsOnALabel) {
    ControlHarness harness(kLabels, u"root", kLabelStrings);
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
