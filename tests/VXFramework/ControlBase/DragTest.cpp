// Drag behaviours through the window: moving inside the parent's visible area, resizing by an
// edge down to one pixel, moving with automatic scrolling near the parent's edge, and drag and
// drop with its cursor, its target's hooks and the control put back at the end, also over an
// open drop-down list.
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::DropZone;
using test::SkinDocument;

// area (0, 0, 300, 200) holds mover (50, 50, 40, 40); below it the dragged control, a combo box
// with an open list of one item, and (created by the test) a drop zone under the list.
const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="area" Class="Test.Control" XSizeAbs="300" YSizeAbs="200">
    <Skin Name="area" LookList="Narrow"/>
    <SubControl Name="mover" Class="Test.Recording" XPositionAbs="50" YPositionAbs="50"
                XSizeAbs="40" YSizeAbs="40"><Skin Name="mover" LookList="Narrow"/></SubControl>
  </SubControl>
  <SubControl Name="dragged" Class="Test.Recording" XPositionAbs="10" YPositionAbs="220"
              XSizeAbs="20" YSizeAbs="20"><Skin Name="dragged" LookList="Narrow"/></SubControl>
  <SubControl Name="combo" Class="Test.Control" XPositionAbs="310" YPositionAbs="10"
              XSizeAbs="80" YSizeAbs="20"><Skin Name="combo" LookList="Narrow"/>
    <SubControl Name="list" Class="Test.Control" ClipToParent="false" YPositionAbs="20"
                XSizeAbs="80" YSizeAbs="100"><Skin Name="list" LookList="Narrow"/>
      <SubControl Name="item" Class="Test.Control" XSizeAbs="80" YSizeAbs="20">
        <Skin Name="item" LookList="Narrow"/>
      </SubControl>
    </SubControl>
  </SubControl>
</SubControl>
<SubControl Name="dropZone" Class="Test.DropZone" XPositionAbs="300" YPositionAbs="20"
            XSizeAbs="100" YSizeAbs="200"><Skin Name="dropZone" LookList="Narrow"/></SubControl>)");

RectT<double> Rect(const RCPtr<LControl>& control) {
    return control->GetRect();
}

TEST(DragTest, MoveKeepsThePointerInTheVisibleAreaAndOnlyOnItsAxes) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> mover = harness.Find("area/mover");
    harness.Press(70, 70);
    mover->SetDragMode(2, 1);
    harness.Move(90, 100);
    EXPECT_EQ(Rect(mover), (RectT<double>{70, 50, 40, 40}));
    // The press point may reach the area's edge, not beyond.
    harness.Move(500, 70);
    EXPECT_EQ(Rect(mover), (RectT<double>{280, 50, 40, 40}));
    harness.Move(-100, 70);
    EXPECT_EQ(Rect(mover), (RectT<double>{-20, 50, 40, 40}));
    harness.Release(-100, 70);
    EXPECT_EQ(Rect(mover), (RectT<double>{-20, 50, 40, 40}));
}

TEST(DragTest, ResizingByAnEdgeKeepsOnePixel) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> mover = harness.Find("area/mover");
    // The right edge dragged far to the left.
    harness.Press(85, 70);
    mover->SetDragMode(4, 4);
    harness.Move(60, 70);
    EXPECT_EQ(Rect(mover), (RectT<double>{50, 50, 15, 40}));
    harness.Move(-200, 70);
    EXPECT_EQ(Rect(mover), (RectT<double>{50, 50, 1, 40}));
    harness.Release(-200, 70);
}

TEST(DragTest, ResizingByTheLeftEdgeKeepsOnePixelAndTheRightEdge) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> mover = harness.Find("area/mover");
    // The left edge dragged far to the right: the right edge stays at 90.
    harness.Press(51, 70);
    mover->SetDragMode(4, 8);
    harness.Move(55, 70);
    EXPECT_EQ(Rect(mover), (RectT<double>{54, 50, 36, 40}));
    harness.Move(400, 70);
    EXPECT_EQ(Rect(mover), (RectT<double>{89, 50, 1, 40}));
    harness.Release(400, 70);
}

TEST(DragTest, MovingNearTheEdgeScrollsTheParentWithTheControlUnderThePointer) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> area = harness.Find("area");
    RCPtr<LControl> mover = harness.Find("area/mover");
    harness.Press(70, 70);
    mover->SetDragMode(3, 1);
    // 10 pixels inside the right edge: 20 pixels into the band, (20 + 1) x 15 a second.
    harness.Move(290, 70);
    EXPECT_TRUE(area->IsKineticScrolling(0));
    EXPECT_EQ(area->GetKineticVelocity(0), 315);
    EXPECT_FALSE(area->IsKineticScrolling(1));
    double onScreen = mover->GetRectInRoot().x;
    harness.Step(100);
    EXPECT_EQ(area->GetScrollOffset().x, 32);
    EXPECT_EQ(mover->GetRectInRoot().x, onScreen);
    harness.Step(100);
    EXPECT_EQ(area->GetScrollOffset().x, 64);
    EXPECT_EQ(mover->GetRectInRoot().x, onScreen);
    // Back out of the band: the scrolling stops.
    harness.Move(150, 70);
    EXPECT_FALSE(area->IsKineticScrolling(0));
    EXPECT_EQ(area->GetIdleUsers(), 0);
    harness.Step(100);
    EXPECT_EQ(area->GetScrollOffset().x, 64);
    harness.Release(150, 70);
}

TEST(DragTest, DragAndDropFindsItsTargetAndPutsTheControlBack) {
    ControlHarness harness(kSkin);
    harness.factory->RegisterControlCreateFunction(u"Test.DropZone", ControlCreator<DropZone>);
    RCPtr<LControl> zone = harness.factory->CreateControl(
        harness.factory->FindTopLevelDescriptor(u"dropZone"), harness.Root());
    ASSERT_TRUE(zone);
    RCPtr<LControl> dragged = harness.Find("dragged");
    auto cursor = [&harness] {
        return std::string(
            harness.app->CursorName(harness.services.currentCursor).ToNarrow().c_str());
    };
    DropZone::Log().clear();
    harness.Press(15, 225);
    dragged->SetDragMode(1, 3);
    // Over the area: nothing takes the drop.
    harness.Move(100, 150);
    EXPECT_EQ(cursor(), "UI_CURSOR_NO_DROP");
    EXPECT_TRUE(DropZone::Log().empty());
    EXPECT_FALSE(dragged->GetLayout()->clipToParent);
    EXPECT_TRUE(dragged->GetLayout()->xIsDocked && dragged->GetLayout()->yIsDocked);
    EXPECT_EQ(Rect(dragged), (RectT<double>{95, 145, 20, 20}));
    // Over the zone below the list's edge.
    harness.Move(350, 180);
    EXPECT_EQ(cursor(), "UI_CURSOR_DROP_MOVE");
    EXPECT_EQ(dragged->GetDropTarget(), zone);
    EXPECT_EQ(DropZone::Log(), (std::vector<std::string>{"enter dragged", "over dragged"}));
    // Over the open list and its item: the list does not take drops, the zone below it does.
    harness.Move(350, 35);
    EXPECT_EQ(dragged->GetDropTarget(), zone);
    EXPECT_EQ(DropZone::Log().size(), 3u);
    // The release drops it, then the zone is left; the control clips and floats again.
    harness.Release(350, 35);
    EXPECT_EQ(DropZone::Log(),
              (std::vector<std::string>{"enter dragged", "over dragged", "over dragged",
                                        "drop dragged", "leave dragged"}));
    EXPECT_EQ(cursor(), "UI_CURSOR_ARROW");
    EXPECT_FALSE(dragged->GetDropTarget());
    EXPECT_TRUE(dragged->GetLayout()->clipToParent);
    EXPECT_FALSE(dragged->GetLayout()->xIsDocked || dragged->GetLayout()->yIsDocked);
    zone->Close();
}

TEST(DragTest, TheDropTargetSearchEndsOverAnOpenListWithNothingBelow) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> dragged = harness.Find("dragged");
    RCPtr<LControl> item = harness.Find("combo/list/item");
    RCPtr<LControl> found;
    // From the item: the list is rejected, its whole subtree stays out of the search, and
    // nothing that accepts lies below.
    item->FindDropTarget(found, dragged, {350, 35});
    EXPECT_FALSE(found);
    EXPECT_FALSE(item->IsHitTestSuppressed());
    EXPECT_FALSE(harness.Find("combo/list")->IsHitTestSuppressed());
    EXPECT_FALSE(dragged->IsHitTestSuppressed());
    // Dragged over it through the window.
    harness.Press(15, 225);
    dragged->SetDragMode(1, 3);
    harness.Move(350, 35);
    EXPECT_FALSE(dragged->GetDropTarget());
    harness.Release(350, 35);
    // Without a window host there is nothing below a control that does not clip.
    RCPtr<LControl> list = harness.Find("combo/list");
    list->SetParent(nullptr);
    list->FindDropTarget(found, dragged, {350, 35});
    EXPECT_FALSE(found);
}

} // namespace
} // namespace VX
