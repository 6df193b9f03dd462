// Hit testing: which control the window finds under a point, overlays, transparency, the
// suppressed flag, whole-pixel containment, and the hover that follows the pointer.
#include "tests/support/DrawingSkin.h"

#include <gtest/gtest.h>

#include <climits>

namespace VX {
namespace {

using test::ControlHarness;
using test::DrawingSkin;
using test::NotificationRecorder;

// In window coordinates: p (10, 10, 200, 150) with its client area from (14, 14) to (206, 156);
// a from (11, 14) to (61, 54), its left 3 pixels on p's frame; c, transparent, from (114, 14);
// the combo box from (14, 114) with its drop-down from (14, 134) to (74, 214), hanging out of p
// over q (10, 170, 200, 100) and q's child qc (10, 170) to (110, 220).
const std::string kSkin = DrawingSkin(R"(
<SubControl Name="root" Class="Test.Control"><Skin Name="root" LookList="Solid"/>
  <SubControl Name="p" Class="Test.Control" XPositionAbs="10" YPositionAbs="10" XSizeAbs="200"
              YSizeAbs="150"><Skin Name="p" LookList="Framed"/>
    <SubControl Name="a" Class="Test.Recording" XPositionAbs="-3" XSizeAbs="50" YSizeAbs="40">
      <Skin Name="a" LookList="Solid"/>
    </SubControl>
    <SubControl Name="c" Class="Test.Control" XPositionAbs="100" XSizeAbs="40" YSizeAbs="40">
      <Skin Name="c" LookList="Clear"/>
    </SubControl>
    <SubControl Name="combo" Class="Test.Control" YPositionAbs="100" XSizeAbs="60" YSizeAbs="20">
      <Skin Name="combo" LookList="Solid"/>
      <SubControl Name="drop" Class="Test.Control" ClipToParent="false" YPositionAbs="20"
                  XSizeAbs="60" YSizeAbs="80"><Skin Name="drop" LookList="Solid"/></SubControl>
    </SubControl>
  </SubControl>
  <SubControl Name="q" Class="Test.Control" XPositionAbs="10" YPositionAbs="170" XSizeAbs="200"
              YSizeAbs="100"><Skin Name="q" LookList="Solid"/>
    <SubControl Name="qc" Class="Test.Control" XSizeAbs="100" YSizeAbs="50">
      <Skin Name="qc" LookList="Solid"/>
    </SubControl>
  </SubControl>
  <SubControl Name="docks" Class="Test.Control" XPositionAbs="300" XSizeAbs="50" YSizeAbs="50">
    <Skin Name="docks" LookList="Solid"/>
    <SubControl Name="bar" Class="Test.Control" XIsDocked="True" YIsDocked="True" XSizeAbs="5"
                YSizeAbs="50"><Skin Name="bar" LookList="Solid"/></SubControl>
  </SubControl>
</SubControl>)");

std::string NameAt(ControlHarness& harness, LONG x, LONG y, PointT<LONG>* local = nullptr) {
    PointT<LONG> point{0, 0};
    RCPtr<LControl> found = harness.window->ControlAtPoint({x, y}, point, false);
    if (local)
        *local = point;
    return found ? found->GetName().ToNarrow().c_str() : "(none)";
}

TEST(HitTestTest, WhatTheWindowFindsUnderAPoint) {
    ControlHarness harness(kSkin);
    ASSERT_EQ(harness.Find("p/combo/drop")->GetRect(), (RectT<double>{0, 20, 60, 80}));
    struct Row {
        LONG x, y;
        const char* found;
        PointT<LONG> local;
    };
    const Row rows[] = {
        {30, 30, "a", {19, 16}},
        // On p's frame, inside a's rectangle: the opaque frame is p's.
        {12, 20, "p", {2, 10}},
        // c is transparent: the point falls through to p.
        {120, 20, "p", {110, 10}},
        {20, 120, "combo", {6, 6}},
        // The drop-down inside p's client area, in the gap below p, and over q's child.
        {20, 140, "drop", {6, 6}},
        {20, 165, "drop", {6, 31}},
        {20, 200, "drop", {6, 66}},
        {100, 200, "qc", {90, 30}},
        {150, 200, "q", {140, 30}},
        {250, 100, "root", {250, 100}},
        {-1, 5, "(none)", {0, 0}},
        {400, 5, "(none)", {0, 0}},
        // A child docked on both axes is found although it has no client area.
        {302, 10, "bar", {2, 10}},
        {INT_MIN, INT_MAX, "(none)", {0, 0}},
    };
    for (const Row& row : rows) {
        PointT<LONG> local{0, 0};
        EXPECT_EQ(NameAt(harness, row.x, row.y, &local), row.found) << row.x << ", " << row.y;
        EXPECT_EQ(local, row.local) << row.x << ", " << row.y;
    }
    // An overlay lower in the drawing order than q's child still wins there: its Z order beats
    // every ordinary control's.
    EXPECT_EQ(harness.Find("p/combo/drop")->EffectiveZOrder(), 0);
    // Hidden: nothing of it is found, its area shows what lies below.
    harness.Find("p/combo/drop")->SetVisible(false);
    EXPECT_EQ(NameAt(harness, 20, 200), "qc");
    EXPECT_EQ(NameAt(harness, 20, 165), "root");
}

TEST(HitTestTest, ASuppressedControlIsNeverFoundItsChildrenAre) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> p = harness.Find("p");
    {
        CHitTestSuppressor suppressor(p);
        EXPECT_TRUE(p->IsHitTestSuppressed());
        EXPECT_EQ(NameAt(harness, 30, 30), "a");
        EXPECT_EQ(NameAt(harness, 20, 140), "drop");
        EXPECT_EQ(NameAt(harness, 12, 20), "root");
        EXPECT_EQ(NameAt(harness, 120, 20), "root");
        CHitTestSuppressor dropSuppressor(harness.Find("p/combo/drop"));
        EXPECT_EQ(NameAt(harness, 20, 200), "qc");
    }
    EXPECT_FALSE(p->IsHitTestSuppressed());
    EXPECT_FALSE(harness.Find("p/combo/drop")->IsHitTestSuppressed());
    EXPECT_EQ(NameAt(harness, 12, 20), "p");
}

TEST(HitTestTest, ContainsPointOnWholePixelsAndTheChildrenBoundsSentinel) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> a = harness.Find("p/a");
    EXPECT_EQ(harness.Find("p")->GetChildrenBounds(), (RectT<double>{-3, 0, 143, 120}));
    // Local 0 lies at the rounded corner: 10 is left of 10.4, 11 is right of 10.6.
    a->SetRect({10.4, 0}, {50, 40});
    ASSERT_EQ(a->GetRect().x, 10.4);
    EXPECT_FALSE(a->ContainsPoint({0, 0}));
    EXPECT_TRUE(a->ContainsPoint({49, 39}));
    a->SetRect({10.6, 0}, {50, 40});
    EXPECT_TRUE(a->ContainsPoint({0, 0}));
    EXPECT_FALSE(a->ContainsPoint({50, 0}));
    EXPECT_FALSE(a->ContainsPoint({0, -1}));

    // docks has only a child docked on both axes.
    EXPECT_EQ(harness.Find("docks")->GetChildrenBounds(),
              (RectT<double>{2147483647, 2147483647, 1, 1}));
}

TEST(HitTestTest, TheHoverFollowsThePointer) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> a = harness.Find("p/a");
    RCPtr<LControl> qc = harness.Find("q/qc");
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(a, {u"NID_HOVER_CONDITION_CHANGE"});
    recorder->Listen(qc, {u"NID_HOVER_CONDITION_CHANGE"});

    EXPECT_EQ(harness.MovePointer(30, 30), a);
    EXPECT_EQ(harness.MovePointer(31, 30), a);
    EXPECT_EQ(harness.MovePointer(100, 200), qc);
    EXPECT_EQ(harness.window->GetHoverControl(), qc);
    // Entering a, then leaving it before entering qc.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"a NID_HOVER_CONDITION_CHANGE",
                                                          "a NID_HOVER_CONDITION_CHANGE",
                                                          "qc NID_HOVER_CONDITION_CHANGE"}));
    EXPECT_EQ(a->GetConditions() & 0x1004, 0u);
    EXPECT_EQ(qc->GetConditions() & 0x1004, 0x1004u);

    // Under a capture another control is no hover: the hover becomes null.
    ASSERT_EQ(harness.window->SetCapture(a), S_OK);
    recorder->events.clear();
    EXPECT_EQ(harness.MovePointer(30, 30), a);
    EXPECT_EQ(harness.window->GetHoverControl(), a);
    EXPECT_EQ(harness.MovePointer(100, 200), qc);
    EXPECT_FALSE(harness.window->GetHoverControl());
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"qc NID_HOVER_CONDITION_CHANGE",
                                                          "a NID_HOVER_CONDITION_CHANGE",
                                                          "a NID_HOVER_CONDITION_CHANGE"}));
    EXPECT_EQ(qc->GetConditions() & 0x1004, 0u);

    // The capture ends with the pointer over qc: the hover is looked for again and found there.
    auto* captured = dynamic_cast<test::RecordingControl*>(a.Get());
    ASSERT_NE(captured, nullptr);
    captured->SetCaptured(true);
    captured->UpdateConditions();
    EXPECT_EQ(captured->OnCaptureLost(), S_OK);
    EXPECT_FALSE(harness.window->GetCaptureControl());
    EXPECT_EQ(harness.window->GetHoverControl(), qc);
    EXPECT_EQ(qc->GetConditions() & 0x1004, 0x1004u);
    recorder->UnregisterAll();
}

TEST(HitTestTest, TheHoverCursorAndHidingTheControlUnderThePointer) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> a = harness.Find("p/a");
    HCURSOR hand = harness.app->LoadCursorByName(u"UI_CURSOR_HAND");
    HCURSOR arrow = harness.app->LoadCursorByName(u"UI_CURSOR_ARROW");
    a->SetCursorId(hand);
    harness.MovePointer(150, 100);
    harness.services.ClearRecords();
    harness.services.currentCursor = arrow;
    EXPECT_EQ(harness.MovePointer(30, 30), a);
    EXPECT_EQ(harness.services.cursors, (std::vector<HCURSOR>{hand}));
    EXPECT_EQ(harness.MovePointer(150, 100), harness.Find("p"));
    EXPECT_EQ(harness.services.cursors, (std::vector<HCURSOR>{hand, arrow}));

    // Hiding the control under the pointer hands the hover to what lies below it.
    EXPECT_EQ(harness.MovePointer(30, 30), a);
    a->SetVisible(false);
    EXPECT_EQ(harness.window->GetHoverControl(), harness.Find("p"));
    EXPECT_EQ(a->GetConditions() & 0x1004, 0u);
    EXPECT_EQ(harness.services.currentCursor, arrow);
}

} // namespace
} // namespace VX
