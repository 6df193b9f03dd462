// The splitters: drag limits from the anchor and the siblings laid out against the bar, the
// anchor resized while dragging and named again afterwards, the re-clamp after a layout, the
// resize cursors and the seven looks.
#include "VXFramework/Controls/Splitter.h"
#include "tests/VXFramework/Controls/SkinLooks.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;

const char* const kLooks = R"(
    <Look Name="InkLook">
      <ClientPart Name="Ink" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
    </Look>)";

// In a window 510 wide: "left" ends at half the window less 55 (200 wide, minimum 50, maximum as
// given), the vertical bar "bar" (10 wide) stands at its far edge, "right" from the bar's far
// edge to the window's (300, minimum 100). The horizontal bar "hbar" at y = 100 names no
// sibling; "bottom" (minimum 40) reaches from below it to the window's bottom, "other" stands
// below it too but is Self-sized and takes no part.
std::string Skin(const std::string& leftMaximum = "0") {
    return test::SkinWithLooks(
        R"(<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="left" Class="Test.Control" LayoutOrder="0" XSizeToControl="Parent"
              XSizeRel="0.5" XSizeAbs="-55" XMinSizeAbs="50" XMaxSizeAbs=")" +
            leftMaximum + R"(" YSizeAbs="80"/>
  <SubControl Name="bar" Class="Framework.SplitterV" LayoutOrder="1" XPositionToControl="left"
              XPositionRel="1" XSizeAbs="10" YSizeAbs="80">
    <Skin Name="bar" LookList="Bar"/>
  </SubControl>
  <SubControl Name="right" Class="Test.Control" LayoutOrder="2" XPositionToControl="bar"
              XPositionRel="1" XSizeToControl="Parent" XSizeRel="1" XSizeAbs="0"
              XMinSizeAbs="100" YSizeAbs="80"/>
  <SubControl Name="hbar" Class="Framework.SplitterH" LayoutOrder="3" XPositionAbs="400"
              YPositionAbs="100" XSizeAbs="80" YSizeAbs="10">
    <Skin Name="hbar" LookList="Bar"/>
  </SubControl>
  <SubControl Name="bottom" Class="Test.Control" LayoutOrder="4" XPositionAbs="400"
              YPositionToControl="hbar" YPositionRel="1" XSizeAbs="80" YSizeToControl="Parent"
              YSizeRel="1" YSizeAbs="0" YMinSizeAbs="40"/>
  <SubControl Name="other" Class="Test.Control" LayoutOrder="5" XPositionAbs="300"
              YPositionToControl="hbar" YPositionRel="1" XSizeAbs="10" YSizeAbs="100"
              YMinSizeAbs="90"/>
</SubControl>)",
        kLooks, test::RepeatedLookList("Bar", 7, "InkLook"));
}

struct SplitterFixture {
    explicit SplitterFixture(const std::string& leftMaximum = "0") : harness(Skin(leftMaximum)) {
        Resize(510, 300);
    }
    void Resize(LONG width, LONG height) {
        harness.services.clientSize = {width, height};
        harness.window->OnClientSizeChanged({width, height});
    }
    double X(const char* name) const { return harness.Find(name)->GetRect().x; }
    double Width(const char* name) const { return harness.Find(name)->GetRect().width; }
    // A drag of the vertical bar from x to x + dx at y = 40, released there.
    void DragBar(LONG x, LONG dx) {
        harness.Press(x, 40);
        harness.Move(x + dx / 2, 40);
        harness.Move(x + dx, 40);
        harness.Release(x + dx, 40);
    }
    LPositionSpec BarPosition() const {
        LPositionSpec position;
        LSizeSpec size;
        harness.Find("bar")->GetLayout()->GetAxis(0, position, size);
        return position;
    }

    ControlHarness harness;
};

TEST(SplitterTest, TheBarStopsWhereTheControlsAgainstItReachTheirMinimum) {
    SplitterFixture fixture;
    ASSERT_NE(dynamic_cast<LSplitterV*>(fixture.harness.Find("bar").Get()), nullptr);
    EXPECT_EQ(fixture.X("bar"), 200);
    EXPECT_EQ(fixture.Width("right"), 300);
    // Far left: the left panel keeps its minimum of 50.
    fixture.harness.Press(205, 40);
    fixture.harness.Move(100, 40);
    EXPECT_EQ(fixture.X("bar"), 95);
    EXPECT_EQ(fixture.Width("left"), 95);
    EXPECT_EQ(fixture.X("right"), 105);
    fixture.harness.Move(0, 40);
    EXPECT_EQ(fixture.X("bar"), 50);
    EXPECT_EQ(fixture.Width("left"), 50);
    fixture.harness.Release(0, 40);
    EXPECT_EQ(fixture.X("bar"), 50);
    // Far right: the right panel (which shrinks as the bar moves on) keeps its 100.
    fixture.DragBar(55, 450);
    EXPECT_EQ(fixture.X("bar"), 400);
    EXPECT_EQ(fixture.Width("left"), 400);
    EXPECT_EQ(fixture.X("right"), 410);

    // The bar names the left panel again and follows it when the window grows.
    LPositionSpec position = fixture.BarPosition();
    EXPECT_EQ(position.kind, LPositionSpec::kNamed);
    EXPECT_EQ(position.control, u"left");
    EXPECT_EQ(position.rel, 1);
    EXPECT_EQ(position.abs, 0);
    fixture.Resize(610, 300);
    EXPECT_EQ(fixture.Width("left"), 450);
    EXPECT_EQ(fixture.X("bar"), 450);
}

TEST(SplitterTest, AMaximumOfTheAnchorLimitsTheBarAndZeroMeansNone) {
    for (const auto& [maximum, stop] :
         {std::pair{"0", 400.0}, std::pair{"300", 300.0}, std::pair{"250", 250.0}}) {
        SplitterFixture fixture(maximum);
        fixture.DragBar(205, 300);
        EXPECT_EQ(fixture.X("bar"), stop) << maximum;
        EXPECT_EQ(fixture.Width("left"), stop) << maximum;
    }
}

TEST(SplitterTest, ABarNamingNoSiblingIsLimitedOnlyByThoseNamingIt) {
    SplitterFixture fixture;
    RCPtr<LControl> hbar = fixture.harness.Find("hbar");
    RCPtr<LControl> bottom = fixture.harness.Find("bottom");
    EXPECT_EQ(hbar->GetRect().y, 100);
    EXPECT_EQ(bottom->GetRect(), (RectT<double>{400, 110, 80, 190}));
    // Down: "bottom" shrinks as the bar moves on and stops it at its minimum of 40; "other",
    // Self-sized, would have stopped it after 10 pixels.
    fixture.harness.Press(440, 105);
    fixture.harness.Move(440, 200);
    fixture.harness.Move(440, 295);
    EXPECT_EQ(hbar->GetRect().y, 250);
    EXPECT_EQ(bottom->GetRect(), (RectT<double>{400, 260, 80, 40}));
    // Up to the parent's edge: nothing limits it there.
    fixture.harness.Move(440, 0);
    EXPECT_EQ(hbar->GetRect().y, 0);
    fixture.harness.Release(440, 0);
    // The bar changed no record but its own.
    LPositionSpec bottomPosition;
    LSizeSpec bottomSize;
    bottom->GetLayout()->GetAxis(1, bottomPosition, bottomSize);
    EXPECT_EQ(bottomSize.kind, LSizeSpec::kParent);
    EXPECT_EQ(bottomSize.abs, 0);
    EXPECT_EQ(bottom->GetRect(), (RectT<double>{400, 10, 80, 290}));
    LPositionSpec position;
    LSizeSpec size;
    hbar->GetLayout()->GetAxis(1, position, size);
    EXPECT_EQ(position.kind, LPositionSpec::kClient);
    EXPECT_EQ(position.abs, 0);
}

TEST(SplitterTest, AShrinkingParentMovesTheBarBackOntoItsLimit) {
    SplitterFixture fixture;
    fixture.DragBar(205, 100);
    EXPECT_EQ(fixture.X("bar"), 300);
    // At 460 the right panel is 175 wide: room enough.
    fixture.Resize(460, 300);
    EXPECT_EQ(fixture.X("bar"), 275);
    EXPECT_EQ(fixture.Width("right"), 175);
    // At 300 the left panel ends at 195 and the right one would be 95 wide, 5 below its
    // minimum: the bar goes back 5, through the left panel's size.
    fixture.Resize(300, 300);
    EXPECT_EQ(fixture.X("bar"), 190);
    EXPECT_EQ(fixture.Width("left"), 190);
    EXPECT_EQ(fixture.Width("right"), 100);
    LPositionSpec position = fixture.BarPosition();
    EXPECT_EQ(position.kind, LPositionSpec::kNamed);
    EXPECT_EQ(position.control, u"left");
}

TEST(SplitterTest, EachOrientationShowsItsResizeCursor) {
    SplitterFixture fixture;
    for (const auto& [x, y, cursor] :
         {std::tuple{205, 40, u"UI_CURSOR_SIZE_WE"}, std::tuple{440, 105, u"UI_CURSOR_SIZE_NS"}}) {
        fixture.harness.Move(5, 250);
        fixture.harness.Move(x, y);
        StringT<WCHAR, char> expected(cursor);
        EXPECT_EQ(fixture.harness.app->CursorName(fixture.harness.services.currentCursor),
                  expected);
    }
    // Away from the bars the window's arrow is back.
    fixture.harness.Move(5, 250);
    EXPECT_TRUE(fixture.harness.app->CursorName(fixture.harness.services.currentCursor) ==
                u"UI_CURSOR_ARROW");
}

TEST(SplitterTest, TheLooksFollowHoverPressFocusAndTheEnabledState) {
    SplitterFixture fixture;
    RCPtr<LControl> bar = fixture.harness.Find("bar");
    EXPECT_EQ(bar->GetActiveLookIndex(), 0);
    fixture.harness.Move(205, 40);
    EXPECT_EQ(bar->GetActiveLookIndex(), 1);
    // The press focuses the bar: pressed but not dragging is the normal look, + 3.
    fixture.harness.Press(205, 40);
    EXPECT_TRUE(bar->HasFocus());
    EXPECT_EQ(bar->GetActiveLookIndex(), 3);
    fixture.harness.Move(207, 40);
    EXPECT_EQ(bar->GetActiveLookIndex(), 5);
    // Beyond the limit the pointer leaves the bar, which stays at 400.
    fixture.harness.Move(500, 40);
    EXPECT_EQ(fixture.X("bar"), 400);
    EXPECT_EQ(bar->GetActiveLookIndex(), 4);
    fixture.harness.Release(500, 40);
    EXPECT_EQ(bar->GetActiveLookIndex(), 3);
    fixture.harness.Find("right")->SetFocus(true);
    EXPECT_EQ(bar->GetActiveLookIndex(), 0);
    bar->SetEnabled(false);
    EXPECT_EQ(bar->GetActiveLookIndex(), 6);
    bar->SetEnabled(true);
    EXPECT_EQ(bar->GetActiveLookIndex(), 0);
}

} // namespace
} // namespace VX
