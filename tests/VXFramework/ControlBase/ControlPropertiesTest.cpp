// Control properties: value, look weights, renaming, parents, fonts, tool tips, the window title
// and applying a new skin to a living tree.
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

#include <limits>

namespace VX {
namespace {

using test::ControlHarness;
using test::NotificationRecorder;
using test::RecordingControl;
using test::SkinDocument;

// y takes its x position and width from x, z its x position only, both by the name "x", which the
// rename test relies on. In panel, two children inherit its font, one with a size that is a factor
// (1.5) and one with a fixed 8, while own does not inherit. toolTip is a top-level descriptor, not
// a child of root.
const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Recording">
  <Skin Name="root" LookList="Plain"/>
  <SubControl Name="panel" Class="Test.Recording" XSizeAbs="200" YSizeAbs="100"
              FontName="DejaVu Sans" FontSize="10">
    <Skin Name="panel" LookList="Plain"/>
    <SubControl Name="relative" Class="Test.Control" FontInheritsFromParent="True"
                FontSizeIsRelative="True" FontSize="1.5"><Skin Name="r" LookList="Plain"/>
    </SubControl>
    <SubControl Name="absolute" Class="Test.Control" FontInheritsFromParent="True"
                FontSize="8"><Skin Name="a" LookList="Plain"/></SubControl>
    <SubControl Name="own" Class="Test.Control" FontSize="9"><Skin Name="o"/></SubControl>
  </SubControl>
  <SubControl Name="x" Class="Test.Control" XSizeAbs="20" YSizeAbs="10"/>
  <SubControl Name="y" Class="Test.Control" XPositionToControl="x" XPositionRel="1"
              XSizeToControl="x" XSizeRel="1" YSizeAbs="10"/>
  <SubControl Name="z" Class="Test.Control" XPositionToControl="x" XSizeAbs="5" YSizeAbs="10"/>
</SubControl>
<SubControl Name="toolTip" Class="Test.Control"/>)");

TEST(ControlPropertiesTest, SetValueClampsNotifiesOnceAndIgnoresNaN) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> x = harness.Find("x");
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(x, {u"NID_VALUE_CHANGE"});
    // Values are clamped to the range 0 to 1, and a notification goes out only when the stored
    // value changes. Of the five calls, the repeated 1.0 and the NaN change nothing, which leaves
    // three events.
    EXPECT_EQ(x->SetValue(1.7), 1.0);
    EXPECT_EQ(x->SetValue(1.0), 1.0);
    EXPECT_EQ(x->SetValue(std::numeric_limits<double>::quiet_NaN()), 1.0);
    ASSERT_EQ(x->SetRange(20, 20000, 1), S_OK);
    EXPECT_EQ(x->SetValue(0.5), 0.5);
    EXPECT_EQ(x->SetValue(-3), 0.0);
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"x NID_VALUE_CHANGE", "x NID_VALUE_CHANGE",
                                        "x NID_VALUE_CHANGE"}));
    auto* half = dynamic_cast<LValueParam*>(recorder->parameters[1].Get());
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->normalized, 0.5);
    // The range is spanned by ratio, not linearly: 20 * (20000 / 20)^0.5 is 632.456, where a
    // linear scale would give 10010.
    EXPECT_NEAR(half->scaled, 632.456, 0.001);
    recorder->UnregisterAll();
}

TEST(ControlPropertiesTest, LookWeights) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> panel = harness.Find("panel");
    RCPtr<LLook> extra = LLook::CreateFromDescriptor(LLookDescriptor::Create(u"extra"), false);
    ASSERT_EQ(panel->AddLook(extra), 1);
    EXPECT_EQ(panel->GetLookWeight(0), 1.0f);
    EXPECT_EQ(panel->SetLookWeight(2, 1.0f, false), E_INVALIDARG);
    harness.services.ClearRecords();
    // 1.5 is more than a full weight, yet the call succeeds: both weights end at 0, look 0
    // dropping from 1, and that change asks for a redraw.
    EXPECT_EQ(panel->SetLookWeight(1, 1.5f, true), S_OK);
    EXPECT_EQ(panel->GetLookWeight(1), 0.0f);
    EXPECT_EQ(panel->GetLookWeight(0), 0.0f);
    EXPECT_FALSE(harness.services.invalidations.empty());
    harness.services.ClearRecords();
    // Look 1 is already at 0, so nothing changes and nothing is invalidated. The records were
    // cleared first so that the redraw above does not count.
    EXPECT_EQ(panel->SetLookWeight(1, 0.0f, true), S_OK);
    EXPECT_TRUE(harness.services.invalidations.empty());
}

TEST(ControlPropertiesTest, RenameAndSetParent) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> root = harness.Root();
    RCPtr<LControl> x = harness.Find("x");
    RCPtr<LControl> panel = harness.Find("panel");
    // The two refusals differ: 1 means that the control already has this name, E_FAIL that a
    // sibling has it.
    EXPECT_EQ(x->Rename(u"x"), 1);
    EXPECT_EQ(x->Rename(u"y"), E_FAIL);
    // Layouts refer to siblings by name, so the rename must rewrite those names as well; otherwise
    // y and z would point at a name that root no longer holds.
    EXPECT_EQ(x->Rename(u"w"), S_OK);
    EXPECT_EQ(root->FindChild(u"w"), x);
    // Later siblings' position and size references follow; the layout of x itself does not name.
    EXPECT_EQ(harness.Find("y")->GetLayout()->xPosition.control, u"w");
    EXPECT_EQ(harness.Find("y")->GetLayout()->xSize.control, u"w");
    EXPECT_EQ(harness.Find("z")->GetLayout()->xPosition.control, u"w");
    RCPtr<LControl> loose(new LControl(nullptr, u"loose"));
    EXPECT_EQ(loose->Rename(u"free"), S_OK);
    EXPECT_EQ(loose->GetName(), u"free");
    EXPECT_EQ(root->GetChildren().Rename(loose, u"other"), E_INVALIDARG);

    EXPECT_EQ(x->SetParent(root), 1);
    // A cycle is refused and nothing changes.
    EXPECT_EQ(panel->SetParent(harness.Find("panel/own")), E_INVALIDARG);
    EXPECT_EQ(root->SetParent(panel), E_INVALIDARG);
    EXPECT_EQ(panel->GetParent(), root);
    EXPECT_EQ(root->GetRootControl(), root);
    // A parent that has the name already refuses; the control stays where it was.
    RCPtr<LControl> own(new LControl(nullptr, u"own"));
    EXPECT_EQ(own->SetParent(panel), E_FAIL);
    EXPECT_FALSE(own->GetParent());
    // x is called "w" by now, a name panel does not hold, so the move succeeds and root's child
    // list loses it.
    EXPECT_EQ(x->SetParent(panel), S_OK);
    EXPECT_EQ(x->GetParent(), panel);
    EXPECT_FALSE(root->FindChild(u"w"));
    EXPECT_EQ(harness.Find("panel")->AttachChild(own, nullptr), E_FAIL);
}

TEST(ControlPropertiesTest, FontsFollowTheirParentsAsTheSkinSays) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> panel = harness.Find("panel");
    auto size = [&](const char* path) { return harness.Find(path)->GetFontSpecRef()->GetSize(); };
    EXPECT_EQ(size("panel"), 10);
    EXPECT_EQ(size("panel/relative"), 15);
    EXPECT_EQ(size("panel/absolute"), 8);
    EXPECT_EQ(size("panel/own"), 9);
    // The new size reaches only the child with a relative size: 12 * 1.5 is 18, as 10 * 1.5 was 15
    // before. absolute inherits the font but keeps its own size.
    EXPECT_EQ(panel->SetFont(u"DejaVu Sans", 12, 0, false), S_OK);
    EXPECT_EQ(size("panel/relative"), 18);
    EXPECT_EQ(size("panel/absolute"), 8);
    EXPECT_EQ(size("panel/own"), 9);
    EXPECT_EQ(panel->SetFont(u"DejaVu Sans", 12, 0, false), 1);
    EXPECT_EQ(panel->ApplyFont(nullptr), E_INVALIDARG);
}

TEST(ControlPropertiesTest, ToolTipsAndTitles) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> x = harness.Find("x");
    EXPECT_TRUE(x->GetToolTipText().IsEmpty());
    // The skin has a toolTip descriptor, but x has no tool tip text, so the call succeeds without
    // creating a child.
    EXPECT_EQ(x->ShowToolTip(true), S_OK);
    EXPECT_FALSE(x->FindChild(u"toolTip"));
    harness.services.ClearRecords();
    EXPECT_FALSE(harness.Root()->SetText(u"Title"));
    // The result is true when the text was already the same; such a call does not pass the title
    // to the window again.
    EXPECT_TRUE(harness.Root()->SetText(u"Title"));
    EXPECT_EQ(harness.services.titles, (std::vector<StringT<WCHAR, char>>{u"Title"}));
    EXPECT_FALSE(x->SetTextInternal(u"", true));
}

TEST(ControlPropertiesTest, LabelsAndToolTipsComeFromTheStringTables) {
    // Root's table is keyed by the application name, that of x by the class of its parent: x is
    // itself a Test.Control, yet its strings stand under Test.Recording, the class of root.
    ControlHarness harness(
        kSkin, u"root",
        test::StringDocument({{"TestApp|root", {{"LABEL", "Main"}}},
                              {"Test.Recording|x", {{"LABEL", "Ex"}, {"TOOLTIP", "Tip"}}}}));
    EXPECT_EQ(harness.Root()->GetText(), u"Main");
    EXPECT_EQ(harness.Find("x")->GetText(), u"Ex");
    EXPECT_EQ(harness.Find("x")->GetToolTipText(), u"Tip");
    EXPECT_EQ(harness.Find("x")->GetPropertyText(u"TOOLTIP"), u"Tip");
    EXPECT_TRUE(harness.Find("panel")->GetPropertyText(u"LABEL").IsEmpty());
    // The window host's title is the root's text.
    EXPECT_EQ(harness.services.titles.back(), u"Main");
}

// Against kSkin, this skin drops absolute, own, y and z, adds owned, shrinks panel from 200 by 100
// to 150 by 80 and states that x is visible.
const std::string kReskin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Recording">
  <Skin Name="root" LookList="Plain"/>
  <SubControl Name="panel" Class="Test.Recording" XSizeAbs="150" YSizeAbs="80">
    <Skin Name="panel" LookList="Plain"/>
    <SubControl Name="relative" Class="Test.Control"/>
    <SubControl Name="owned" Class="Test.Control"/>
  </SubControl>
  <SubControl Name="x" Class="Test.Control" IsVisible="True" XSizeAbs="40" YSizeAbs="10"/>
</SubControl>)");

TEST(ControlPropertiesTest, ANewSkinKeepsStateAndChildrenAndClosesWhatItDropped) {
    RecordingControl::Log().clear();
    ControlHarness harness(kSkin);
    RCPtr<LControl> root = harness.Root();
    RCPtr<LControl> panel = harness.Find("panel");
    RCPtr<LControl> relative = harness.Find("panel/relative");
    RCPtr<LControl> absolute = harness.Find("panel/absolute");
    RCPtr<LControl> x = harness.Find("x");
    // The states set here differ from the skin's, so that what is kept can be told from what is
    // reapplied. absolute gets the focus because the new skin drops it.
    relative->SetEnabled(false);
    panel->SetText(u"kept");
    x->SetVisible(false);
    ASSERT_EQ(absolute->SetFocus(true), S_OK);
    ASSERT_EQ(harness.window->GetFocusControl(), absolute);

    // With the window away from the screen's corner, screen coordinates left in the root's layout
    // would show up in the position check below.
    harness.services.screenOrigin = {30, 40};
    harness.services.ClearRecords();
    RecordingControl::Log().clear();
    EXPECT_EQ(harness.Reskin(kReskin), S_OK);

    // Controls are matched by name and keep their objects; owned, a child that is new in the skin,
    // is not created.
    EXPECT_EQ(harness.Find("panel"), panel);
    EXPECT_EQ(harness.Find("panel/relative"), relative);
    EXPECT_FALSE(harness.Find("panel/owned"));
    EXPECT_FALSE(harness.Find("panel/absolute"));
    EXPECT_FALSE(relative->IsEnabled(false));
    EXPECT_TRUE(panel->IsEnabled(false));
    EXPECT_EQ(panel->GetText(), u"kept");
    EXPECT_EQ(panel->GetRect().width, 150);
    // The new skin says nothing of relative being enabled, so that state was kept, but it states
    // visibility for x, which overrides the hidden state.
    EXPECT_TRUE(x->IsVisible(false));
    // The dropped child was closed: hidden, detached, and no longer the window's focus.
    EXPECT_FALSE(absolute->GetParent());
    EXPECT_FALSE(absolute->IsVisible(false));
    EXPECT_FALSE(absolute->HasFocus());
    EXPECT_NE(harness.window->GetFocusControl(), absolute);
    EXPECT_FALSE(panel->ContainsFocus());
    // The root was pinned to the window (which therefore did not move or shrink to the skin's
    // own size), then fills its client area again.
    EXPECT_TRUE(harness.services.windowRects.empty());
    EXPECT_EQ(root->GetRect(), (RectT<double>{0, 0, 400, 300}));
    EXPECT_EQ(root->GetLayout()->xSize.kind, LSizeSpec::kClient);
    EXPECT_EQ(root->GetLayout()->xPosition.abs, 0);
    EXPECT_FALSE(harness.services.invalidations.empty());
    std::vector<std::string> again;
    for (const std::string& entry : RecordingControl::Log())
        if (entry.find("again") != std::string::npos)
            again.push_back(entry);
    // Only Test.Recording controls write to this log. A parent applies its descriptor before its
    // children do but finishes after them, so root comes first in ApplyDescriptor and last in
    // OnCreated.
    EXPECT_EQ(again,
              (std::vector<std::string>{"root ApplyDescriptor again", "panel ApplyDescriptor again",
                                        "panel OnCreated again", "root OnCreated again"}));
}

} // namespace
} // namespace VX
