// The scroll view: which bars the extent needs, the bars' ranges, steps and values in step with
// the scroll offset, automatic extents, the wheel, and the vertical bar's line mode.
#include "VXFramework/Controls/ScrollView.h"
#include "VXFramework/Utilities/Geometry/Conversions.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::NotificationRecorder;
using test::SkinDocument;

// A view that counts its content in rows of lineSize pixels, as the list boxes do.
class LineView : public LScrollView {
public:
    LineView(const RCPtr<LControl>& parent, const Text& name) : LScrollView(parent, name) {}
    HRESULT Initialize() override {
        vLineMode = 1;
        vLineSize = lineSize;
        return LScrollView::Initialize();
    }
    static LONG lineSize;

protected:
    ~LineView() override = default;
};
LONG LineView::lineSize = 20;

// The bars lie against the view's right and bottom edges, 16 thick, docked on both axes.
const char* const kBars = R"(
    <SubControl Name="vBar" Class="Framework.ScrollBar" XIsDocked="True" YIsDocked="True"
                XPositionToControl="Client" XPositionRel="1" XPlacementAnchor="1" XSizeAbs="16"
                YSizeToControl="Client" YSizeRel="1" YSizeAbs="0"/>
    <SubControl Name="hBar" Class="Framework.ScrollBar" XIsDocked="True" YIsDocked="True"
                YPositionToControl="Client" YPositionRel="1" YPlacementAnchor="1" YSizeAbs="16"
                XSizeToControl="Client" XSizeRel="1" XSizeAbs="0"/>)";

// view: 200 x 300 at the window's origin, its look's client area the whole control.
std::string Skin(const std::string& viewParams = {}, const std::string& content = {}) {
    return SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="view" Class="Test.ScrollView" XSizeAbs="200" YSizeAbs="300">
    <Skin Name="view" LookList="Narrow"/>)" +
                        viewParams + kBars + content + R"(
  </SubControl>
</SubControl>
<SubControl Name="lineView" Class="Test.LineView" XSizeAbs="200" YSizeAbs="300">
  <Skin Name="lineView" LookList="Narrow"/>)" +
                        kBars + R"(
</SubControl>)");
}

LScrollView* View(const RCPtr<LControl>& control) {
    return dynamic_cast<LScrollView*>(control.Get());
}

bool Shown(const RCPtr<LScrollbar>& bar) {
    return bar->GetLayout()->isVisible && bar->GetRect().width > 0 && bar->GetRect().height > 0;
}

TEST(ScrollViewTest, TheExtentDecidesWhichBarsShow) {
    ControlHarness harness(Skin());
    LScrollView* view = View(harness.Find("view"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->GetVerticalBar() && view->GetHorizontalBar());
    // Nothing to scroll yet: both bars hidden, the client area the whole view.
    EXPECT_FALSE(Shown(view->GetVerticalBar()));
    EXPECT_FALSE(Shown(view->GetHorizontalBar()));
    EXPECT_EQ(view->GetClientRect(), (RectT<double>{0, 0, 200, 300}));
    const struct {
        PointT<double> extent;
        bool vertical;
        bool horizontal;
        RectT<double> client;
    } rows[] = {
        {{180, 500}, true, false, {0, 0, 184, 300}},
        // The vertical bar's room makes the horizontal one necessary.
        {{190, 500}, true, true, {0, 0, 184, 284}},
        {{195, 290}, false, false, {0, 0, 200, 300}},
        // And the other way round.
        {{205, 290}, true, true, {0, 0, 184, 284}},
        {{0, 0}, false, false, {0, 0, 200, 300}},
    };
    for (const auto& row : rows) {
        view->NotifyClientExtentChange(row.extent);
        EXPECT_EQ(Shown(view->GetVerticalBar()), row.vertical)
            << row.extent.x << " x " << row.extent.y;
        EXPECT_EQ(Shown(view->GetHorizontalBar()), row.horizontal)
            << row.extent.x << " x " << row.extent.y;
        EXPECT_EQ(view->GetClientRect(), row.client) << row.extent.x << " x " << row.extent.y;
    }
    EXPECT_EQ(view->GetBarThickness(), (PointT<double>{0, 0}));
}

TEST(ScrollViewTest, TheBarsFollowTheExtentAndTheOffsetWithoutFeedback) {
    ControlHarness harness(Skin());
    RCPtr<LControl> control = harness.Find("view");
    LScrollView* view = View(control);
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(control, {u"NID_CLIENT_EXTENT_CHANGE", u"NID_SCROLL_OFFSET_CHANGE"});
    EXPECT_EQ(view->NotifyClientExtentChange({180, 1000}), S_OK);
    // Within the tolerance the extent is the same: 1 and nothing sent.
    EXPECT_EQ(view->NotifyClientExtentChange({180 + 2e-15, 1000 - 2e-15}), 1);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"view NID_CLIENT_EXTENT_CHANGE"}));
    EXPECT_EQ(view->NotifyClientExtentChange({180, 1000 + 1e-12}), S_OK);
    EXPECT_EQ(view->GetClientExtent(), (PointT<double>{180, 1000 + 1e-12}));
    view->NotifyClientExtentChange({180, 1000});
    recorder->events.clear();

    const RCPtr<LScrollbar>& vBar = view->GetVerticalBar();
    const RCPtr<LScrollbar>& hBar = view->GetHorizontalBar();
    EXPECT_EQ(vBar->GetRangeMin(), 0);
    EXPECT_EQ(vBar->GetRangeMax(), 700);
    EXPECT_DOUBLE_EQ(vBar->visibleFraction, static_cast<float>(0.3));
    EXPECT_DOUBLE_EQ(vBar->pageStep, static_cast<float>(300.0 / 700.0));
    EXPECT_DOUBLE_EQ(vBar->lineStep, static_cast<float>(300.0 / 700.0) / 10);
    // The content fits across: the whole of it is visible.
    EXPECT_DOUBLE_EQ(hBar->visibleFraction, 1);
    EXPECT_DOUBLE_EQ(hBar->pageStep, 1);
    RectT<double> limits{};
    view->GetScrollLimits(limits, control);
    EXPECT_EQ(limits, (RectT<double>{0, 0, 0, 700}));

    // Bar to offset, rounded.
    vBar->SetValue(0.5);
    EXPECT_EQ(control->GetScrollOffset(), (PointT<double>{0, 350}));
    vBar->SetValue(0.1001);
    EXPECT_EQ(control->GetScrollOffset(), (PointT<double>{0, 70}));
    // Offset to bar.
    control->SetScrollOffset({0, 140});
    EXPECT_DOUBLE_EQ(vBar->GetValue(), 0.2);
    EXPECT_EQ(recorder->events.size(), 3u);
    // A shorter extent keeps the bar's scaled value, the offset, while the content reaches it;
    // then the offset is the new end.
    view->NotifyClientExtentChange({180, 500});
    EXPECT_EQ(control->GetScrollOffset(), (PointT<double>{0, 140}));
    EXPECT_DOUBLE_EQ(vBar->GetValue(), 0.7);
    view->NotifyClientExtentChange({180, 400});
    EXPECT_EQ(control->GetScrollOffset(), (PointT<double>{0, 100}));
    EXPECT_DOUBLE_EQ(vBar->GetValue(), 1);
    // An extent of 0 scrolls without limit.
    view->NotifyClientExtentChange({0, 0});
    view->GetScrollLimits(limits, control);
    EXPECT_EQ(limits, (RectT<double>{0, 0, 4503599627370496.0, 4503599627370496.0}));
}

TEST(ScrollViewTest, AutomaticExtentsFollowTheLowestUndockedChildUntilSwitchedOff) {
    ControlHarness harness(Skin(R"(
    <CreateParamList><CreateParam ID="AUTO_CLIENT_EXTENT_Y"> tRUe </CreateParam></CreateParamList>)",
                                R"(
    <SubControl Name="a" Class="Test.Control" XSizeAbs="150" YSizeAbs="100"/>
    <SubControl Name="b" Class="Test.Control" YPositionAbs="400" XSizeAbs="100" YSizeAbs="50"/>)"));
    RCPtr<LControl> control = harness.Find("view");
    LScrollView* view = View(control);
    // The docked bars do not count; only Y follows the content.
    EXPECT_EQ(view->GetClientExtent(), (PointT<double>{0, 450}));
    EXPECT_TRUE(Shown(view->GetVerticalBar()));
    RCPtr<LControl> b = harness.Find("view/b");
    LPositionSpec position;
    LSizeSpec size;
    b->GetLayout()->GetAxis(1, position, size);
    position.abs = 600;
    b->SetAxisPlacement(1, position, size);
    EXPECT_EQ(view->GetClientExtent(), (PointT<double>{0, 650}));
    EXPECT_EQ(view->SetClientExtent(0, 0, 0), S_OK);
    position.abs = 100;
    b->SetAxisPlacement(1, position, size);
    EXPECT_EQ(view->GetClientExtent(), (PointT<double>{0, 650}));
    // Both axes with extra room.
    EXPECT_EQ(view->SetClientExtent(3, 5, 7), S_OK);
    EXPECT_EQ(view->GetClientExtent(), (PointT<double>{155, 157}));
    EXPECT_EQ(view->UpdateAutoClientExtent(), 1);
    view->SetClientExtent(0, 0, 0);
    EXPECT_EQ(view->UpdateAutoClientExtent(), 1);
}

TEST(ScrollViewTest, TheWheelMovesTheBarsByTheirSteps) {
    ControlHarness harness(Skin());
    RCPtr<LControl> control = harness.Find("view");
    LScrollView* view = View(control);
    // No bar shown: the view does not handle the wheel and the offset stays.
    harness.Wheel(50, 50, 0);
    EXPECT_EQ(control->GetScrollOffset(), (PointT<double>{0, 0}));

    view->NotifyClientExtentChange({180, 1000});
    const RCPtr<LScrollbar>& vBar = view->GetVerticalBar();
    // The bar moves by its step, the view scrolls to the whole pixel nearest to it and puts the
    // bar there.
    double y = RoundToWhole(700 * vBar->lineStep);
    harness.Wheel(50, 50, 0);
    EXPECT_EQ(control->GetScrollOffset(), (PointT<double>{0, y}));
    EXPECT_DOUBLE_EQ(vBar->GetValue(), y / 700);
    y = RoundToWhole(700 * (y / 700 + vBar->pageStep));
    harness.Wheel(50, 50, 0, Modifiers::kShift);
    EXPECT_EQ(control->GetScrollOffset(), (PointT<double>{0, y}));
    y = RoundToWhole(700 * (y / 700 - vBar->pageStep));
    harness.Wheel(50, 50, 1, Modifiers::kShift);
    EXPECT_EQ(control->GetScrollOffset(), (PointT<double>{0, y}));
    harness.Wheel(50, 50, 1);
    EXPECT_EQ(control->GetScrollOffset(), (PointT<double>{0, 0}));
    // The horizontal wheel falls back to the only bar shown.
    harness.Wheel(50, 50, 2);
    EXPECT_EQ(control->GetScrollOffset(), (PointT<double>{0, RoundToWhole(700 * vBar->lineStep)}));

    // With both bars, Alt turns the vertical wheel horizontal.
    view->NotifyClientExtentChange({400, 1000});
    const RCPtr<LScrollbar>& hBar = view->GetHorizontalBar();
    double before = control->GetScrollOffset().y;
    harness.Wheel(50, 50, 0, Modifiers::kAlt);
    EXPECT_EQ(control->GetScrollOffset(),
              (PointT<double>{RoundToWhole(216 * hBar->lineStep), before}));
    harness.Wheel(50, 50, 3);
    EXPECT_EQ(control->GetScrollOffset(), (PointT<double>{0, before}));
}

TEST(ScrollViewTest, LineModeCountsRowsAndAnOffsetFromTheViewDoesNotFeedBack) {
    ControlHarness harness(Skin());
    harness.factory->RegisterControlCreateFunction(u"Test.LineView", ControlCreator<LineView>);
    RCPtr<LControl> root = harness.Root();
    RCPtr<LControl> control =
        harness.factory->CreateControl(harness.factory->FindTopLevelDescriptor(u"lineView"), root);
    LScrollView* view = View(control);
    ASSERT_NE(view, nullptr);
    view->NotifyClientExtentChange({180, 1000});
    const RCPtr<LScrollbar>& vBar = view->GetVerticalBar();
    // 50 rows, 15 of them visible.
    EXPECT_EQ(vBar->GetRangeMax(), 35);
    EXPECT_DOUBLE_EQ(vBar->lineStep, 1.0 / 35);
    EXPECT_DOUBLE_EQ(vBar->pageStep, 15.0 / 35);
    EXPECT_DOUBLE_EQ(vBar->visibleFraction, 0.3);
    // A bar value scrolls whole rows.
    vBar->SetValue(vBar->NormalizedFromValue(7.6));
    EXPECT_EQ(control->GetScrollOffset(), (PointT<double>{0, 140}));
    // The view's own offset moves the bar without the bar moving the offset back to a row.
    control->SetScrollOffset({0, 150});
    EXPECT_EQ(control->GetScrollOffset(), (PointT<double>{0, 150}));
    EXPECT_DOUBLE_EQ(vBar->GetValue(), 150.0 / 700);
    // Fewer rows: the bar's row stays, cut to the new last row.
    vBar->SetValue(1);
    view->NotifyClientExtentChange({180, 400});
    EXPECT_EQ(vBar->GetRangeMax(), 5);
    EXPECT_DOUBLE_EQ(vBar->GetValue(), 1);

    // A line size of 0 scrolls in pixels.
    LineView::lineSize = 0;
    RCPtr<LControl> pixels =
        harness.factory->CreateControl(harness.factory->FindTopLevelDescriptor(u"lineView"), root);
    LineView::lineSize = 20;
    LScrollView* pixelView = View(pixels);
    pixelView->NotifyClientExtentChange({180, 1000});
    EXPECT_EQ(pixelView->GetVerticalBar()->GetRangeMax(), 700);
    pixelView->GetVerticalBar()->SetValue(0.1001);
    EXPECT_EQ(pixels->GetScrollOffset(), (PointT<double>{0, 70}));
}

} // namespace
} // namespace VX
