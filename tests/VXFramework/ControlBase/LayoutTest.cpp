// Layout: a control's rectangle from its layout records against its parent, siblings, limits and
// text; applying a rectangle and what it relays out.
#include "VXFramework/ControlBase/ControlLayout.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace VX {
namespace {

using test::ControlHarness;
using test::RecordingControl;
using test::SkinDocument;

// "t" (and its siblings) inside "p", whose client area is 295 x 200 at (2, 2).
std::string InPanel(const std::string& children) {
    // The children are pasted in as text after p's skin, so they are made in the order written and
    // a later one can refer to an earlier one by name. p is 299 x 204 and the Plain look takes 2
    // pixels on each side, which leaves the 295 x 200 that "Client" values are worked out from.
    return SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <SubControl Name="p" Class="Test.Control" XSizeAbs="299" YSizeAbs="204">
    <Skin Name="p" LookList="Plain"/>
)" + children + R"(
  </SubControl>
</SubControl>)");
}

// Moves the control's X position record to x, keeping the rest of its placement.
HRESULT PlaceXAt(LControl& control, double x) {
    // SetAxisPlacement takes the position and the size of an axis together, so both are read back
    // first: a default size passed here would replace the control's width along with its place.
    LPositionSpec position;
    LSizeSpec size;
    control.GetLayout()->GetAxis(0, position, size);
    position.abs = x;
    return control.SetAxisPlacement(0, position, size);
}

// Every case gets a panel of its own, and t's whole rectangle is compared with one worked out by
// hand, in the coordinates of p's client area.
TEST(LayoutTest, RectanglesFromTheLayoutRecords) {
    struct Case {
        const char* what;
        std::string children;
        const char16_t* text;
        RectT<double> expected;
    };
    // The tag is left open on purpose: one case closes it at once, the other first adds a maximum
    // size, and both then share the same 100-wide label.
    const std::string label =
        R"(<SubControl Name="t" Class="Test.Control" TextOverflowXType="Expand"
        XSizeAbs="100" YSizeAbs="20" )";
    // The anchor is the share of the width that lies left of the position. With anchor 1 at the
    // client's far edge, the right edge is 295 - 17 = 278 and x is 268. A size tied to another
    // control gives a far edge, not a width: from position 150 with anchor 0.5 to a far edge of
    // 250, half the width is 100, so the width is 200 and x is 50. With anchor 1 no width reaches
    // past the position, so it becomes 0. After s, t runs from 50 to 55.
    const Case cases[] = {
        {"client far edge, anchor 1",
         R"(<SubControl Name="t" Class="Test.Control" XPositionToControl="Client" XPositionRel="1"
             XPositionAbs="-17" XPlacementAnchor="1" XSizeAbs="10" YSizeAbs="5"/>)",
         nullptr,
         {268, 0, 10, 5}},
        {"fill the client width",
         R"(<SubControl Name="t" Class="Test.Control" XSizeToControl="Client" XSizeRel="1"
             XSizeAbs="0" YSizeAbs="5"/>)",
         nullptr,
         {0, 0, 295, 5}},
        {"far edge beyond the anchor 1",
         R"(<SubControl Name="t" Class="Test.Control" XSizeToControl="Client" XSizeRel="1"
             XSizeAbs="0" XPlacementAnchor="1" YSizeAbs="5"/>)",
         nullptr,
         {0, 0, 0, 5}},
        {"anchor 0.5, far edge 100 beyond",
         R"(<SubControl Name="t" Class="Test.Control" XPositionAbs="150" XPlacementAnchor="0.5"
             XSizeToControl="Client" XSizeRel="0" XSizeAbs="250" YSizeAbs="5"/>)",
         nullptr,
         {50, 0, 200, 5}},
        {"negative Self size",
         R"(<SubControl Name="t" Class="Test.Control" XSizeAbs="-5" YSizeAbs="5"/>)",
         nullptr,
         {0, 0, 0, 5}},
        {"missing sibling",
         R"(<SubControl Name="t" Class="Test.Control" XPositionToControl="nobody"
             XPositionRel="1" XPositionAbs="5" XSizeAbs="10" YSizeAbs="5"/>)",
         nullptr,
         {5, 0, 10, 5}},
        {"sibling far edge; a second of its name is refused",
         R"(<SubControl Name="s" Class="Test.Control" XPositionAbs="40" XSizeAbs="10"/>
            <SubControl Name="s" Class="Test.Control" XPositionAbs="90" XSizeAbs="10"/>
            <SubControl Name="t" Class="Test.Control" XPositionToControl="s" XPositionRel="1"
             XSizeToControl="s" XSizeRel="1" XSizeAbs="5" YSizeAbs="5"/>)",
         nullptr,
         {50, 0, 5, 5}},
        {"Expand: 30 more than an 80 % text box grows by 38",
         label + R"(><Skin Name="t" LookList="Narrow"/></SubControl>)",
         u"0123456789012345678901",
         {0, 0, 138, 20}},
        {"Expand capped by a Self maximum",
         label + R"(XMaxSizeAbs="120"><Skin Name="t" LookList="Narrow"/></SubControl>)",
         u"0123456789012345678901",
         {0, 0, 120, 20}},
        {"maximum 185 moves a right-anchored control 15 right",
         R"(<SubControl Name="t" Class="Test.Control" XPositionAbs="250" XPlacementAnchor="1"
             XSizeAbs="200" XMaxSizeAbs="185" YSizeAbs="5"/>)",
         nullptr,
         {65, 0, 185, 5}},
        {"minimum above maximum: the maximum wins",
         R"(<SubControl Name="t" Class="Test.Control" XSizeAbs="50" XMinSizeAbs="100"
             XMaxSizeAbs="80" YSizeAbs="5"/>)",
         nullptr,
         {0, 0, 80, 5}},
        {"minimum of the children's box",
         R"(<SubControl Name="t" Class="Test.Control" XSizeAbs="10" YSizeAbs="10"
             XMinSizeToControl="Children" XMinSizeRel="1">
              <SubControl Name="c1" Class="Test.Control" XPositionAbs="5" XSizeAbs="20"/>
              <SubControl Name="c2" Class="Test.Control" XPositionAbs="40" XSizeAbs="30"/>
            </SubControl>)",
         nullptr,
         {0, 0, 65, 10}},
        // A "Children" maximum adds the control's border (4 of the Plain look) to its size
        // whether or not the children's box has an area to limit it by.
        {"maximum of the children's box, with its border",
         R"(<SubControl Name="t" Class="Test.Control" XSizeAbs="100" YSizeAbs="10"
             XMaxSizeToControl="Children" XMaxSizeRel="1">
              <Skin Name="t" LookList="Plain"/>
              <SubControl Name="c1" Class="Test.Control" XPositionAbs="5" XSizeAbs="20"/>
            </SubControl>)",
         nullptr,
         {0, 0, 24, 10}},
        {"maximum of children without area: the border alone",
         R"(<SubControl Name="t" Class="Test.Control" XSizeAbs="100" YSizeAbs="10"
             XMaxSizeToControl="Children" XMaxSizeRel="1">
              <Skin Name="t" LookList="Plain"/>
              <SubControl Name="c1" Class="Test.Control" XSizeAbs="0" YSizeAbs="0"/>
            </SubControl>)",
         nullptr,
         {0, 0, 104, 10}},
    };
    for (const Case& c : cases) {
        ControlHarness harness(InPanel(c.children));
        // Each character is 5 wide, so the 22 characters need 110. The Narrow look's text box is
        // 80 % of the 100-wide label, 80, which is 30 short; the label must grow by 30 / 0.8 =
        // 37.5, rounded up to 38. This has to be set before the text, whose measured width decides
        // the layout.
        harness.renderer->SetAdvance(5);
        RCPtr<LControl> t = harness.Find("p/t");
        ASSERT_TRUE(t) << c.what;
        // Cases without a text keep the rectangle they got when the skin was built; setting one
        // makes the label lay itself out again.
        if (c.text)
            t->SetText(c.text);
        // Limits change the width before the anchor places it, so a right-anchored control keeps
        // its right edge: 250 - 185 = 65. The children's box starts at the leftmost child, not at
        // zero: children at 5 to 25 and 40 to 70 give 65, not 70.
        EXPECT_EQ(t->GetRect(), c.expected) << c.what;
    }
}

// A child's new width has to travel upwards to a parent whose limit is taken from its children,
// and must stop at a parent that does not depend on them.
TEST(LayoutTest, AChildThatGrowsWidensOnlyAParentSizedByItsChildren) {
    struct Case {
        const char* what;
        const char* limit;
        double width;
    };
    // The child ends up 60 wide at x = 5, so its box is 60 wide and raises the parent's own 10 to
    // 60; the child's offset of 5 is not counted. Without the limit the child simply sticks out of
    // a parent that stays 10 wide.
    const Case cases[] = {
        {"a Children minimum follows the child", R"(XMinSizeToControl="Children" XMinSizeRel="1")",
         60},
        {"a parent of its own size keeps it", "", 10},
    };
    for (const Case& c : cases) {
        ControlHarness harness(InPanel(R"(<SubControl Name="t" Class="Test.Control"
            XSizeAbs="10" YSizeAbs="10" )" +
                                       std::string(c.limit) + R"(>
            <SubControl Name="c" Class="Test.Control" XPositionAbs="5" XSizeAbs="20"/>
            </SubControl>)"));
        RCPtr<LControl> t = harness.Find("p/t");
        RCPtr<LControl> child = harness.Find("p/t/c");
        ASSERT_TRUE(t && child) << c.what;
        LPositionSpec position;
        LSizeSpec size;
        // Only the width is to change, so the rest of the child's placement is read back and
        // passed on as it was.
        child->GetLayout()->GetAxis(0, position, size);
        size.abs = 60;
        child->SetAxisPlacement(0, position, size);
        // The child is checked first: if its own width did not change, the parent's width would
        // prove nothing.
        EXPECT_EQ(child->GetRect().width, 60) << c.what;
        EXPECT_EQ(t->GetRect().width, c.width) << c.what;
    }
}

// Wrapping follows from the layout's outcome. At the maximum of 120 the text box is 96 wide, too
// narrow for the 110 the text needs, so the text wraps. The five characters of the second text
// need 25 and fit the original box of 80, so the label must return to 100 and the wrap must be
// taken back, not left over from the earlier text.
TEST(LayoutTest, TheWrappedTextOfACappedLabel) {
    ControlHarness harness(InPanel(R"(<SubControl Name="t" Class="Test.Control"
        TextOverflowXType="Expand" XSizeAbs="100" YSizeAbs="20" XMaxSizeAbs="120">
        <Skin Name="t" LookList="Narrow"/></SubControl>)"));
    harness.renderer->SetAdvance(5);
    RCPtr<LControl> t = harness.Find("p/t");
    t->SetText(u"0123456789012345678901");
    // The look is dereferenced on the lines that follow, so a missing one has to end the test
    // here.
    ASSERT_TRUE(t->GetLook(-1));
    EXPECT_TRUE(t->GetLook(-1)->GetFontText()->GetWrap());
    t->SetText(u"short");
    EXPECT_EQ(t->GetRect().width, 100);
    EXPECT_FALSE(t->GetLook(-1)->GetFontText()->GetWrap());
}

// A docked control stays in view by having the scroll offset added to its stored position. A
// sibling that refers to it must take that offset out again, or it would drift by the scrolled
// distance: t belongs at 20 + 10 = 30, not at 27 + 10 = 37.
TEST(LayoutTest, DockedSiblingsAreReferencedWithoutTheScrollOffset) {
    ControlHarness harness(InPanel(R"(
        <SubControl Name="s" Class="Test.Control" XIsDocked="True" XPositionAbs="20"
            XSizeAbs="10"/>
        <SubControl Name="t" Class="Test.Control" XPositionToControl="s" XPositionRel="1"
            XSizeAbs="5"/>)"));
    RCPtr<LControl> p = harness.Find("p");
    RCPtr<LControl> s = harness.Find("p/s");
    RCPtr<LControl> t = harness.Find("p/t");
    p->SetScrollOffset({7, 0});
    // The docked control keeps its place: its stored position includes the offset.
    EXPECT_EQ(s->GetRect().x, 27);
    // The layout is worked out again with the offset in force and still gives 30; the result 1
    // goes with a rectangle that did not change.
    EXPECT_EQ(t->UpdateLayout(), 1);
    EXPECT_EQ(t->GetRect().x, 30);
}

// A control without a parent takes the screen's work area in the parent's place, and its result is
// then moved into the window's client coordinates by subtracting where the client area starts on
// the screen.
TEST(LayoutTest, ARootAgainstTheScreen) {
    ControlHarness harness(InPanel(""));
    // The work area and the screen origin must be in place before the descriptor is applied, as
    // the rectangle is worked out at that moment.
    harness.app->SetWorkArea({0, 0, 1920, 1040});
    harness.services.screenOrigin = {100, 50};
    RCPtr<LControlDescriptor> descriptor =
        LControlDescriptor::Create(u"Test.Control", u"floating", nullptr);
    RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
    layout->xPosition.kind = LPositionSpec::kParent;
    layout->xPosition.rel = 0.5f;
    descriptor->SetLayoutDescriptor(layout);
    RCPtr<LControl> floating(new LControl(nullptr, u"floating"));
    floating->ApplyDescriptor(descriptor);
    // Half the work area from the screen's left edge, in the window's client coordinates.
    EXPECT_EQ(floating->GetRect().x, 960 - 100);

    // These four values are only markers: a call that fails for want of a layout must leave the
    // output as it found it.
    RectT<double> out{1, 2, 3, 4};
    EXPECT_EQ(ComputeLayoutRect(nullptr, nullptr, {}, {}, {}, out), E_INVALIDARG);
    EXPECT_EQ(out, (RectT<double>{1, 2, 3, 4}));
    // Here the area is passed in directly, already in client coordinates: half of 1000 from a left
    // edge of -100 is 400.
    EXPECT_EQ(ComputeLayoutRect(layout.Get(), nullptr, {-100, -50, 1000, 500}, {}, {}, out), S_OK);
    EXPECT_EQ(out.x, 400);
}

// Values that are not numbers, or are far too large, must not get into a stored rectangle, where
// they would spread to the children and siblings laid out from it.
TEST(LayoutTest, NotANumberAndInfinitiesGiveWholeFiniteRectangles) {
    ControlHarness harness(InPanel(R"(<SubControl Name="t" Class="Test.Control">
        <Skin Name="t" LookList="Plain"/></SubControl>)"));
    RCPtr<LControl> t = harness.Find("p/t");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        LPositionSpec position;
        LSizeSpec size;
    };
    const Case cases[] = {
        {{0, LPositionSpec::kClient, {}, 0, nan}, {LSizeSpec::kSelf, {}, 0, nan}},
        {{0, LPositionSpec::kClient, {}, 0, inf}, {LSizeSpec::kSelf, {}, 0, inf}},
        {{0, LPositionSpec::kClient, {}, 0, -inf}, {LSizeSpec::kClient, {}, 1, -inf}},
        {{fnan, LPositionSpec::kParent, {}, fnan, 1}, {LSizeSpec::kClient, {}, fnan, 0}},
        {{0.5f, LPositionSpec::kClient, {}, 0, 1e300}, {LSizeSpec::kParent, {}, 1, 1e300}},
    };
    // The same control is used throughout, so each case also starts from what the previous one
    // left. Giving both axes the same values puts x, y, width and height all to the test.
    for (const Case& c : cases) {
        t->SetAxisPlacement(0, c.position, c.size);
        t->SetAxisPlacement(1, c.position, c.size);
        const RectT<double>& r = t->GetRect();
        for (double v : {r.x, r.y, r.width, r.height}) {
            // An infinity equals its own floor, so the whole-number check below would let it
            // through; finiteness is checked separately.
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_LE(std::fabs(v), 2 * kMaxDoubleCoordinate);
            EXPECT_EQ(v, std::floor(v));
        }
    }
    // A placement that reads back unequal (a NaN) reports 1.
    EXPECT_EQ(t->SetAxisPlacement(0, {0, LPositionSpec::kClient, {}, 0, nan}, {}), 1);
    // The value 3 reads back equal to what was stored, so the result is 0. The 1 above is no
    // failure either: as an HRESULT it counts as success.
    EXPECT_EQ(t->SetAxisPlacement(0, {0, LPositionSpec::kClient, {}, 0, 3}, {}), 0);
}

// The siblings form a chain in order of creation: w before x, y after x, and z after y. A change
// of x is passed on to later siblings that depend on it, while x's own children are laid out again
// only if its size changes, not if it merely moves.
TEST(LayoutTest, SetRectRelaysWhatTheChangeReaches) {
    ControlHarness harness(InPanel(R"(
        <SubControl Name="w" Class="Test.Recording" XPositionToControl="x" XPositionRel="1"
            XSizeAbs="5"/>
        <SubControl Name="x" Class="Test.Recording" XPositionAbs="10" XSizeAbs="20">
          <SubControl Name="inner" Class="Test.Recording" XSizeToControl="Client" XSizeRel="1"
              XSizeAbs="0"/>
        </SubControl>
        <SubControl Name="y" Class="Test.Recording" XPositionToControl="x" XPositionRel="1"
            XSizeAbs="5"/>
        <SubControl Name="z" Class="Test.Recording" XPositionToControl="y" XPositionRel="1"
            XSizeAbs="5"/>)"));
    RCPtr<LControl> x = harness.Find("p/x");
    // The pointer does not own the control; it stays valid because the harness keeps the control
    // tree. The cast gives null if the skin made another type, hence the check.
    auto* inner = dynamic_cast<RecordingControl*>(harness.Find("p/x/inner").Get());
    ASSERT_NE(inner, nullptr);
    // w was laid out before x existed: its reference was missing.
    EXPECT_EQ(harness.Find("p/w")->GetRect().x, 0);
    EXPECT_EQ(harness.Find("p/y")->GetRect().x, 30);
    EXPECT_EQ(harness.Find("p/z")->GetRect().x, 35);

    harness.services.ClearRecords();
    // A copy is taken, so that SetRect gets values that do not refer to the rectangle it may be
    // writing.
    RectT<double> same = x->GetRect();
    EXPECT_EQ(x->SetRect({same.x, same.y}, {same.width, same.height}), 1);
    EXPECT_TRUE(harness.services.invalidations.empty());

    // The count so far is the baseline, since building the tree has already raised it.
    ULONG targets = inner->layoutTargets;
    // Moving x to 50 puts y at 50 + 20 = 70 and z, which names only y, at 75, so the move passes
    // through y. w stays at 0 although x exists by now: it comes before x and is not laid out
    // again.
    EXPECT_EQ(PlaceXAt(*x, 50), S_OK);
    EXPECT_EQ(harness.Find("p/y")->GetRect().x, 70);
    EXPECT_EQ(harness.Find("p/z")->GetRect().x, 75);
    EXPECT_EQ(harness.Find("p/w")->GetRect().x, 0);
    EXPECT_EQ(inner->layoutTargets, targets);
    EXPECT_FALSE(harness.services.invalidations.empty());

    LPositionSpec position;
    LSizeSpec size;
    // Read after the move, so the position of 50 is kept and only the width differs.
    x->GetLayout()->GetAxis(0, position, size);
    size.abs = 60;
    EXPECT_EQ(x->SetAxisPlacement(0, position, size), S_OK);
    EXPECT_EQ(x->GetRect().width, 60);
    // The new width reaches inner exactly once, and inner, which fills x's client width, follows
    // to 60.
    EXPECT_EQ(inner->layoutTargets, targets + 1);
    EXPECT_EQ(inner->GetRect().width, 60);
}

// A sibling placed without naming a sibling cannot move with an earlier one: a move passes it by
// (its text is not measured again) and still reaches the siblings after it that name the moved one.
TEST(LayoutTest, AMovePassesBySiblingsThatNameNone) {
    ControlHarness harness(InPanel(R"(
        <SubControl Name="x" Class="Test.Control" XPositionAbs="10" XSizeAbs="20"/>
        <SubControl Name="label" Class="Test.Control" TextOverflowXType="Expand" XSizeAbs="20"
            YSizeAbs="20"><Skin Name="label" LookList="Narrow"/></SubControl>
        <SubControl Name="y" Class="Test.Control" XPositionToControl="x" XPositionRel="1"
            XSizeAbs="5"/>)"));
    RCPtr<LControl> x = harness.Find("p/x");
    RCPtr<LControl> label = harness.Find("p/label");
    label->SetText(u"a text wider than the label");
    // Both the rectangle and the count of measurements are taken after SetText, which measures the
    // text itself. The rectangle is a copy, so the comparison below is with the state before the
    // move.
    const RectT<double> labelRect = label->GetRect();
    const int measured = harness.renderer->GetMeasureStringCalls();
    EXPECT_EQ(PlaceXAt(*x, 50), S_OK);
    EXPECT_EQ(harness.Find("p/y")->GetRect().x, 70);
    EXPECT_EQ(label->GetRect(), labelRect);
    // An unchanged rectangle alone would not show that the label was passed by, as a new layout
    // would give the same one; the unchanged count of measurements does.
    EXPECT_EQ(harness.renderer->GetMeasureStringCalls(), measured);
}

// A control being made gets its rectangle once as its descriptor is applied (not once for a font
// of its own and again for its layout): its parent hears of each new child's rectangle once.
TEST(LayoutTest, ANewChildIsLaidOutOnceAsItIsMade) {
    ControlHarness harness(SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <SubControl Name="p" Class="Test.Recording" XSizeAbs="200" YSizeAbs="100">
    <Skin Name="p" LookList="Plain"/>
    <SubControl Name="a" Class="Test.Control" XPositionAbs="10" XSizeAbs="50" YSizeAbs="20"
        FontName="DejaVu Sans" FontSize="9">
      <Skin Name="a" LookList="Plain"/>
    </SubControl>
    <SubControl Name="b" Class="Test.Control" XPositionToControl="a" XPositionRel="1"
        XSizeAbs="30" YSizeAbs="20"/>
  </SubControl>
</SubControl>)"));
    auto* p = dynamic_cast<RecordingControl*>(harness.Find("p").Get());
    ASSERT_NE(p, nullptr);
    // One report for a and one for b. A separate layout for a's own font would make it three.
    EXPECT_EQ(p->childLayoutChanges, 2u);
    EXPECT_EQ(harness.Find("p/a")->GetRect(), (RectT<double>{10, 0, 50, 20}));
    EXPECT_EQ(harness.Find("p/b")->GetRect(), (RectT<double>{60, 0, 30, 20}));
}

// The root fills the window, and the Plain look takes 4 from each dimension. From 400 x 300 that
// leaves 396 x 296, so the half-height child is 148 high; from 1024 x 768 it leaves 1020 x 764 and
// a height of 382.
TEST(LayoutTest, AClientSizeChangeRelaysTheClientRelativeControls) {
    ControlHarness harness(SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Plain"/>
  <SubControl Name="wide" Class="Test.Control" XSizeToControl="Client" XSizeRel="1"
      XSizeAbs="0" YSizeToControl="Client" YSizeRel="0.5" YSizeAbs="0"/>
  <SubControl Name="fixed" Class="Test.Control" XSizeAbs="30" YSizeAbs="30"/>
</SubControl>)"));
    EXPECT_EQ(harness.Root()->GetRect(), (RectT<double>{0, 0, 400, 300}));
    EXPECT_EQ(harness.Find("wide")->GetRect(), (RectT<double>{0, 0, 396, 148}));
    // The services get the new size before the window is told, so that both sources agree while
    // the layout runs.
    harness.services.clientSize = {1024, 768};
    harness.window->OnClientSizeChanged({1024, 768});
    EXPECT_EQ(harness.Root()->GetRect(), (RectT<double>{0, 0, 1024, 768}));
    EXPECT_EQ(harness.Find("wide")->GetRect(), (RectT<double>{0, 0, 1020, 382}));
    EXPECT_EQ(harness.Find("fixed")->GetRect(), (RectT<double>{0, 0, 30, 30}));
}

// The edges are rounded, not the width: x 0.5 with width 2 has edges 0.5 and 2.5, which become 1
// and 3. From -0.5 with width 1 the edges become -1 and 1, so the width grows to 2. An edge that
// is not a number counts as 0.
TEST(LayoutTest, RoundEdgesRoundsTheEdgesHalfAwayFromZero) {
    struct Case {
        RectT<double> in;
        RectT<double> out;
    };
    const Case cases[] = {
        {{0.5, 1.4, 2.0, 2.2}, {1, 1, 2, 3}},
        {{-0.5, -2.5, 1.0, 0.4}, {-1, -3, 2, 1}},
        {{-0.0, 0, 0.4, 0.5}, {0, 0, 0, 1}},
        {{std::numeric_limits<double>::quiet_NaN(), 0, 1, 1}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        RectT<double> r = c.in;
        r.RoundEdges();
        EXPECT_EQ(r, c.out) << c.in.x << " " << c.in.y;
    }
}

} // namespace
} // namespace VX
