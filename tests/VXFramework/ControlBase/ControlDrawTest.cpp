// Drawing a control tree: the pass check, the shown and size gates, looks at their weights, the
// content and overlay hooks, the children of each drawn look, and the collection of controls
// that do not clip to their parents.
#include "tests/support/DrawingSkin.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace VX {
namespace {

using test::ControlHarness;
using test::DrawingSkin;
using test::RecordedCall;
using test::RecordingControl;

// fade cross-fades Solid (client area the whole panel) and Framed (client area inset by 4); its
// children: kid with the drop-down pop, culled at (150, 0) with the drop-down cdrop, and drop,
// which does not clip to fade. thin has width 0 and a drop-down. frame (Framed) holds dock, docked
// on both axes at (-4, -4), and loose at (-4, 30), both reaching onto frame's border.
const std::string kSkin = DrawingSkin(R"(
<SubControl Name="root" Class="Test.Control"><Skin Name="root" LookList="Solid"/>
  <SubControl Name="fade" Class="Test.Recording" XPositionAbs="10" YPositionAbs="10"
              XSizeAbs="200" YSizeAbs="100"><Skin Name="fade" LookList="Fade"/>
    <SubControl Name="kid" Class="Test.Recording" XSizeAbs="50" YSizeAbs="20">
      <Skin Name="kid" LookList="Solid"/>
      <SubControl Name="pop" Class="Test.Recording" ClipToParent="false" YPositionAbs="20"
                  XSizeAbs="40" YSizeAbs="30"><Skin Name="pop" LookList="Solid"/></SubControl>
    </SubControl>
    <SubControl Name="culled" Class="Test.Recording" XPositionAbs="150" XSizeAbs="40"
                YSizeAbs="20"><Skin Name="culled" LookList="Solid"/>
      <SubControl Name="cdrop" Class="Test.Recording" ClipToParent="false" YPositionAbs="20"
                  XSizeAbs="40" YSizeAbs="30"><Skin Name="cdrop" LookList="Solid"/></SubControl>
    </SubControl>
    <SubControl Name="drop" Class="Test.Recording" ClipToParent="false" XPositionAbs="60"
                XSizeAbs="30" YSizeAbs="30"><Skin Name="drop" LookList="Solid"/></SubControl>
  </SubControl>
  <SubControl Name="thin" Class="Test.Recording" YPositionAbs="200" XSizeAbs="0" YSizeAbs="20">
    <Skin Name="thin" LookList="Solid"/>
    <SubControl Name="tdrop" Class="Test.Recording" ClipToParent="false" XSizeAbs="30"
                YSizeAbs="30"><Skin Name="tdrop" LookList="Solid"/></SubControl>
  </SubControl>
  <SubControl Name="frame" Class="Test.Control" XPositionAbs="250" YPositionAbs="10"
              XSizeAbs="100" YSizeAbs="100"><Skin Name="frame" LookList="Framed"/>
    <SubControl Name="dock" Class="Test.Recording" XIsDocked="True" YIsDocked="True"
                XPositionAbs="-4" YPositionAbs="-4" XSizeAbs="20" YSizeAbs="20">
      <Skin Name="dock" LookList="Solid"/>
    </SubControl>
    <SubControl Name="loose" Class="Test.Recording" XPositionAbs="-4" YPositionAbs="30"
                XSizeAbs="20" YSizeAbs="20"><Skin Name="loose" LookList="Solid"/></SubControl>
  </SubControl>
</SubControl>)");

class ControlDrawTest : public ::testing::Test {
protected:
    void SetUp() override { RecordingControl::DrawLog().clear(); }

    // Draws the control in a frame as the window does (the whole window clipped to the dirty
    // bounds), checking that the state depth is unchanged; the names in the unclipped list.
    std::vector<std::string> Draw(const RCPtr<LControl>& control, const RectT<LONG>& dirty,
                                  bool unclippedPass = false, HRESULT expected = S_OK) {
        LRectList list;
        list.AddRect(dirty.x, dirty.y, dirty.x + dirty.width, dirty.y + dirty.height);
        harness.renderer->ClearCalls();
        RecordingControl::DrawLog().clear();
        harness.renderer->RenderStart(harness.context);
        harness.renderer->PushClipRect({0, 0, 400, 300}, dirty.ToDouble(), nullptr, false);
        RCPtrArray<LControl> unclipped;
        EXPECT_EQ(control->Draw(ConstRCPtr<LRenderer>(harness.renderer.Get()), list, unclipped,
                                unclippedPass),
                  expected);
        EXPECT_EQ(harness.context->GetSavedStateCount(), 1);
        harness.renderer->PopState();
        harness.renderer->RenderFinish(harness.context);
        std::vector<std::string> names;
        for (ULONG i = 0; i < unclipped.GetCount(); ++i)
            names.push_back(unclipped.GetAt(i)->GetName().ToNarrow().c_str());
        return names;
    }

    // The fills the looks drew, as (origin, alpha) of the calls made at that origin's colour.
    std::vector<const RecordedCall*> Fills() const {
        std::vector<const RecordedCall*> fills;
        for (const RecordedCall& call : harness.renderer->GetCalls())
            if (call.op == "FillRect")
                fills.push_back(&call);
        return fills;
    }

    std::vector<std::string> Hooks() const {
        std::vector<std::string> hooks;
        for (const auto& call : RecordingControl::DrawLog())
            hooks.push_back(call.name + " " + call.hook);
        return hooks;
    }

    ControlHarness harness{kSkin};
};

TEST_F(ControlDrawTest, ThePassAndTheShownAndSizeGates) {
    RCPtr<LControl> fade = harness.Find("fade");
    // fade clips to its parent: the unclipped pass is not its own.
    EXPECT_TRUE(Draw(fade, {0, 0, 400, 300}, true, E_INVALIDARG).empty());
    EXPECT_TRUE(harness.renderer->GetCalls().empty());
    EXPECT_TRUE(Hooks().empty());
    // drop does not: only the unclipped pass draws it.
    EXPECT_TRUE(Draw(harness.Find("fade/drop"), {0, 0, 400, 300}, false, E_INVALIDARG).empty());
    EXPECT_TRUE(harness.renderer->GetCalls().empty());

    EXPECT_EQ(Draw(fade, {0, 0, 400, 300}), (std::vector<std::string>{"pop", "cdrop", "drop"}));
    EXPECT_FALSE(harness.renderer->GetCalls().empty());

    // Hidden, or of width 0: nothing drawn, nothing collected, although it holds drop-downs.
    fade->SetVisible(false);
    EXPECT_TRUE(Draw(fade, {0, 0, 400, 300}).empty());
    EXPECT_TRUE(harness.renderer->GetCalls().empty());
    EXPECT_TRUE(Hooks().empty());
    RCPtr<LControl> thin = harness.Find("thin");
    ASSERT_EQ(thin->GetRect().width, 0);
    EXPECT_EQ(thin->GetUnclippedDescendants(), 1);
    EXPECT_TRUE(Draw(thin, {0, 0, 400, 300}).empty());
    EXPECT_TRUE(harness.renderer->GetCalls().empty());
    EXPECT_TRUE(Hooks().empty());
}

TEST_F(ControlDrawTest, WeightsZeroStillRunTheHooksAndTheCollection) {
    RCPtr<LControl> fade = harness.Find("fade");
    ASSERT_EQ(fade->SetLookWeight(0, 0.0f, false), S_OK);
    ASSERT_EQ(fade->GetLookWeight(1), 0.0f);
    // No look and no child drawn; fade's own drop-down still collected.
    EXPECT_EQ(Draw(fade, {0, 0, 400, 300}), (std::vector<std::string>{"drop"}));
    EXPECT_TRUE(harness.renderer->GetCalls().empty());
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"fade DrawContent", "fade DrawOverlay"}));
    // Each hook once per dirty rectangle, clipped to it, at fade's corner.
    LRectList list;
    list.AddRect(0, 0, 20, 20);
    list.AddRect(100, 50, 120, 60);
    list.AddRect(300, 250, 310, 260);
    RecordingControl::DrawLog().clear();
    harness.renderer->RenderStart(harness.context);
    RCPtrArray<LControl> unclipped;
    fade->Draw(ConstRCPtr<LRenderer>(harness.renderer.Get()), list, unclipped, false);
    harness.renderer->RenderFinish(harness.context);
    const auto& log = RecordingControl::DrawLog();
    // Two of the three rectangles meet fade.
    ASSERT_EQ(log.size(), 4u);
    std::set<std::pair<std::string, std::vector<double>>> calls;
    for (const auto& call : log) {
        EXPECT_EQ(call.origin, (PointT<double>{10, 10}));
        calls.insert({call.hook, {call.clip.x, call.clip.y, call.clip.width, call.clip.height}});
    }
    EXPECT_EQ(calls, (std::set<std::pair<std::string, std::vector<double>>>{
                         {"DrawContent", {0, 0, 10, 10}},
                         {"DrawContent", {90, 40, 20, 10}},
                         {"DrawOverlay", {0, 0, 10, 10}},
                         {"DrawOverlay", {90, 40, 20, 10}}}));
}

TEST_F(ControlDrawTest, ACrossFadeDrawsTheChildrenOncePerLookAndCollectsOnce) {
    RCPtr<LControl> fade = harness.Find("fade");
    ASSERT_EQ(fade->SetLookWeight(0, 0.25f, false), S_OK);
    ASSERT_EQ(fade->SetLookWeight(1, 0.75f, false), S_OK);
    // The dirty area meets kid and drop but not culled: culled hands its drop-down over, once
    // although fade walks its children once per look.
    EXPECT_EQ(Draw(fade, {10, 10, 60, 20}), (std::vector<std::string>{"pop", "cdrop", "drop"}));
    std::vector<std::pair<PointT<double>, float>> kidFills;
    for (const RecordedCall* fill : Fills())
        if (fill->color.ToARGB() == 0xFF808080 && fill->rect.width == 50)
            kidFills.emplace_back(fill->origin, fill->alpha);
    // kid at the content origin of each look: (10, 10) under Solid, (14, 14) under Framed.
    EXPECT_EQ(kidFills, (std::vector<std::pair<PointT<double>, float>>{{{10, 10}, 0.25f},
                                                                       {{14, 14}, 0.75f}}));
    std::vector<std::string> kidHooks;
    for (const auto& call : RecordingControl::DrawLog())
        if (call.name == "kid")
            kidHooks.push_back(call.hook + " " + std::to_string(call.alpha));
    EXPECT_EQ(kidHooks, (std::vector<std::string>{"DrawContent 0.250000", "DrawOverlay 0.250000",
                                                  "DrawContent 0.750000", "DrawOverlay 0.750000"}));
}

TEST_F(ControlDrawTest, ADockedChildIsDrawnOutsideTheClientArea) {
    Draw(harness.Find("frame"), {0, 0, 400, 300});
    std::map<std::string, RectT<double>> clips;
    std::map<std::string, PointT<double>> origins;
    for (const auto& call : RecordingControl::DrawLog())
        if (call.hook == "DrawContent") {
            clips[call.name] = call.clip;
            origins[call.name] = call.origin;
        }
    // frame's corner is (250, 10), its client area from (254, 14).
    EXPECT_EQ(origins["dock"], (PointT<double>{250, 10}));
    EXPECT_EQ(clips["dock"], (RectT<double>{0, 0, 20, 20}));
    // loose clips to the client area: its left 4 pixels are cut.
    EXPECT_EQ(origins["loose"], (PointT<double>{250, 44}));
    EXPECT_EQ(clips["loose"], (RectT<double>{4, 0, 16, 20}));
}

} // namespace
} // namespace VX
