// Invalidation: what reaches the window's services from a control's dirty rectangle.
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::SkinDocument;

// p's client area starts at (2, 2); t hangs 23 pixels out of p's right edge (299); g, inside t,
// does not clip to its parent.
const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <SubControl Name="p" Class="Test.Control" XSizeAbs="299" YSizeAbs="204">
    <Skin Name="p" LookList="Plain"/>
    <SubControl Name="t" Class="Test.Control" XPositionAbs="280" XSizeAbs="40" YSizeAbs="10">
      <SubControl Name="g" Class="Test.Control" ClipToParent="false" XPositionAbs="30"
                  YPositionAbs="5" XSizeAbs="50" YSizeAbs="20"/>
    </SubControl>
    <SubControl Name="q" Class="Test.Control" XSizeAbs="10" YSizeAbs="10"/>
  </SubControl>
</SubControl>)");

TEST(InvalidationTest, ClippingToTheParentAndHiddenControls) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> t = harness.Find("p/t");
    harness.services.ClearRecords();
    EXPECT_EQ(t->Invalidate({0, 0, 40, 10}, true), S_OK);
    EXPECT_EQ(t->Invalidate({0, 0, 40, 10}, false), S_OK);
    EXPECT_EQ(harness.services.invalidations,
              (std::vector<RectT<LONG>>{{282, 2, 17, 10}, {282, 2, 40, 10}}));
    // Wholly outside the parent with clip: nothing.
    EXPECT_EQ(t->Invalidate({30, 0, 10, 10}, true), 1);
    EXPECT_EQ(harness.services.invalidations.size(), 2u);

    harness.Find("p")->SetVisible(false);
    harness.services.ClearRecords();
    EXPECT_EQ(t->Invalidate({0, 0, 40, 10}, false), 1);
    EXPECT_EQ(harness.Find("p")->Invalidate({0, 0, 10, 10}, false), 1);
    EXPECT_TRUE(harness.services.invalidations.empty());
}

// A chain of controls each one pixel right and two down in its parent, under one whose client
// area starts at (2, 2): shallow chains and chains deeper than the climb keeps its steps for
// report the area at its place in the root, clipped or not.
TEST(InvalidationTest, NestedControlsReportTheAreaAtItsPlaceInTheRoot) {
    for (int depth : {1, 31, 32, 33, 40}) {
        SCOPED_TRACE(depth);
        std::string chain;
        std::string path = "p";
        for (int i = 0; i < depth; ++i) {
            chain += R"(<SubControl Name="n" Class="Test.Control" XPositionAbs="1" YPositionAbs="2"
                                    XSizeAbs="300" YSizeAbs="200">)";
            path += "/n";
        }
        for (int i = 0; i < depth; ++i)
            chain += "</SubControl>";
        ControlHarness harness(SkinDocument(R"(<SubControl Name="root" Class="Test.Control">
          <SubControl Name="p" Class="Test.Control" XSizeAbs="390" YSizeAbs="290">
            <Skin Name="p" LookList="Plain"/>)" +
                                            chain + "</SubControl></SubControl>"));
        RCPtr<LControl> deepest = harness.Find(path);
        ASSERT_TRUE(deepest);
        const PointT<double> place = deepest->GetPositionInRoot();
        ASSERT_EQ(place, (PointT<double>{2.0 + depth, 2.0 + 2 * depth}));
        harness.services.ClearRecords();
        EXPECT_EQ(deepest->Invalidate({3, 4, 5, 6}, true), S_OK);
        EXPECT_EQ(deepest->Invalidate({3, 4, 500, 6}, false), S_OK);
        const LONG x = 5 + depth;
        const LONG y = 6 + 2 * depth;
        EXPECT_EQ(harness.services.invalidations,
                  (std::vector<RectT<LONG>>{{x, y, 5, 6}, {x, y, 400 - x, 6}}));
    }
}

TEST(InvalidationTest, InvalidateUnclippedReachesExactlyTheUnclippedDescendants) {
    ControlHarness harness(kSkin);
    harness.services.ClearRecords();
    harness.Find("p/q")->InvalidateUnclipped();
    EXPECT_TRUE(harness.services.invalidations.empty());
    harness.Find("p")->InvalidateUnclipped();
    // g at (2 + 280 + 30, 2 + 5), whole, although it lies partly outside t and the window.
    EXPECT_EQ(harness.services.invalidations, (std::vector<RectT<LONG>>{{312, 7, 50, 20}}));

    harness.Find("p/t/g")->SetVisible(false);
    harness.services.ClearRecords();
    harness.Find("p")->InvalidateUnclipped();
    EXPECT_TRUE(harness.services.invalidations.empty());
}

TEST(InvalidationTest, SetClipToParentRepaintsTheUnclippedArea) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> t = harness.Find("p/t");
    harness.services.ClearRecords();
    EXPECT_FALSE(t->SetClipToParent(false));
    EXPECT_TRUE(t->SetClipToParent(true));
    EXPECT_TRUE(t->SetClipToParent(true));
    EXPECT_EQ(harness.services.invalidations,
              (std::vector<RectT<LONG>>{{282, 2, 40, 10}, {282, 2, 40, 10}}));
}

TEST(InvalidationTest, TheWindowKeepsOnlyWhatLiesInItsClientArea) {
    ControlHarness harness(kSkin);
    harness.services.ClearRecords();
    harness.window->InvalidateRect({390, 290, 20, 20});
    harness.window->InvalidateRect({500, 10, 5, 5});
    harness.window->InvalidateRect({-5, 0, 5, 5});
    EXPECT_EQ(harness.services.invalidations, (std::vector<RectT<LONG>>{{390, 290, 10, 10}}));
    RECT bounds{};
    ASSERT_TRUE(harness.window->GetDirtyList().GetBounds(bounds));
    EXPECT_EQ(bounds.right, 400);
    EXPECT_EQ(bounds.bottom, 300);
}

// Window services kept for a process's life (a fuzz target's window) record without end: each
// record keeps only its latest entries, in order, the last one always among them.
TEST(InvalidationTest, TheServicesRecordsStayBoundedAndKeepTheLatest) {
    test::HeadlessWindowServices services;
    const HCURSOR cursors[] = {reinterpret_cast<HCURSOR>(1), reinterpret_cast<HCURSOR>(2)};
    constexpr LONG kCalls = 100000;
    for (LONG i = 0; i < kCalls; ++i) {
        services.InvalidateRect({i, 0, 1, 1});
        services.SetCursor(cursors[i % 2]);
        services.SetCaretPosition(true, {i, 0});
        services.SetWindowRect({0, 0, i, 1});
    }
    const std::size_t sizes[] = {services.invalidations.size(), services.cursors.size(),
                                 services.carets.size(), services.windowRects.size()};
    for (std::size_t size : sizes) {
        EXPECT_GE(size, 2u);
        EXPECT_LE(size, test::HeadlessWindowServices::kRecordLimit);
    }
    EXPECT_LE(services.invalidations.capacity(), 2 * test::HeadlessWindowServices::kRecordLimit);
    const std::size_t n = services.invalidations.size();
    EXPECT_EQ(services.invalidations[n - 2], (RectT<LONG>{kCalls - 2, 0, 1, 1}));
    EXPECT_EQ(services.invalidations[n - 1], (RectT<LONG>{kCalls - 1, 0, 1, 1}));
    EXPECT_EQ(services.cursors.back(), cursors[(kCalls - 1) % 2]);
    EXPECT_EQ(services.carets.back().position, (PointT<LONG>{kCalls - 1, 0}));
    EXPECT_EQ(services.windowRects.back(), (RectT<LONG>{0, 0, kCalls - 1, 1}));
}

} // namespace
} // namespace VX
