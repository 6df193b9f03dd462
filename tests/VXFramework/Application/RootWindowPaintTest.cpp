// The window host's paint pass: the dirty rectangles it takes, the overlays it draws after the
// tree in Z order, nested overlays, a draw that throws and a paint inside a paint.
#include "tests/support/DrawingSkin.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace VX {
namespace {

using test::ControlHarness;
using test::DrawingSkin;
using test::RecordingControl;

// "root": three panels, each with a drop-down: o2 (Z 2), then o1a and o1b (Z 1), collected in
// that order. "single": one drop-down n1 holding its own drop-down n2.
const std::string kSkin = DrawingSkin(R"(
<SubControl Name="root" Class="Test.Recording"><Skin Name="root" LookList="Solid"/>
  <SubControl Name="p1" Class="Test.Recording" XPositionAbs="10" YPositionAbs="10" XSizeAbs="50"
              YSizeAbs="20"><Skin Name="p1" LookList="Solid"/>
    <SubControl Name="o2" Class="Test.Recording" ClipToParent="false" Z_Order="2"
                YPositionAbs="20" XSizeAbs="50" YSizeAbs="60"><Skin Name="o2" LookList="Solid"/>
    </SubControl>
  </SubControl>
  <SubControl Name="p2" Class="Test.Recording" XPositionAbs="70" YPositionAbs="10" XSizeAbs="50"
              YSizeAbs="20"><Skin Name="p2" LookList="Framed"/>
    <SubControl Name="o1a" Class="Test.Recording" ClipToParent="false" Z_Order="1"
                YPositionAbs="20" XSizeAbs="50" YSizeAbs="60"><Skin Name="o1a" LookList="Solid"/>
    </SubControl>
  </SubControl>
  <SubControl Name="p3" Class="Test.Recording" XPositionAbs="130" YPositionAbs="10"
              XSizeAbs="50" YSizeAbs="20"><Skin Name="p3" LookList="Solid"/>
    <SubControl Name="o1b" Class="Test.Recording" ClipToParent="false" Z_Order="1"
                YPositionAbs="20" XSizeAbs="50" YSizeAbs="60"><Skin Name="o1b" LookList="Solid"/>
    </SubControl>
  </SubControl>
</SubControl>
<SubControl Name="single" Class="Test.Recording"><Skin Name="single" LookList="Solid"/>
  <SubControl Name="n1" Class="Test.Recording" ClipToParent="false" XPositionAbs="20"
              YPositionAbs="30" XSizeAbs="100" YSizeAbs="100"><Skin Name="n1" LookList="Solid"/>
    <SubControl Name="n2" Class="Test.Recording" ClipToParent="false" XPositionAbs="10"
                YPositionAbs="90" XSizeAbs="40" YSizeAbs="40"><Skin Name="n2" LookList="Solid"/>
    </SubControl>
  </SubControl>
</SubControl>)");

std::vector<std::string> ContentDrawn() {
    return RecordingControl::ContentDrawn(true);
}

TEST(RootWindowPaintTest, OverlaysAreDrawnLastInZOrder) {
    ControlHarness harness(kSkin);
    RecordingControl::DrawLog().clear();
    EXPECT_EQ(harness.Paint(), (std::vector<RectT<LONG>>{{0, 0, 400, 300}}));
    // Collected as o2, o1a, o1b; drawn by Z order, equal Z in collection order. o1a hangs below
    // p2's client area, which starts 4 pixels in.
    EXPECT_EQ(ContentDrawn(),
              (std::vector<std::string>{"root 0,0", "p1 10,10", "p2 70,10", "p3 130,10",
                                        "o1a 74,34", "o1b 130,30", "o2 10,30"}));
    EXPECT_EQ(harness.context->GetSavedStateCount(), 0);
    EXPECT_FALSE(harness.renderer->GetCurrentContext());
    // Each overlay is clipped to its own rectangle only: o2 reaches below p1.
    for (const auto& call : RecordingControl::DrawLog())
        if (call.name == "o2" && call.hook == "DrawContent") {
            EXPECT_EQ(call.clip, (RectT<double>{0, 0, 50, 60}));
        }

    // Nothing dirty, nothing drawn.
    RecordingControl::DrawLog().clear();
    EXPECT_TRUE(harness.Paint().empty());
    EXPECT_TRUE(RecordingControl::DrawLog().empty());
}

TEST(RootWindowPaintTest, AnOverlayDrawsTheOverlaysItCollects) {
    ControlHarness harness(kSkin, u"single");
    RecordingControl::DrawLog().clear();
    harness.Paint();
    // n1, the one overlay of the root, collects n2 while it is drawn.
    EXPECT_EQ(ContentDrawn(), (std::vector<std::string>{"single 0,0", "n1 20,30", "n2 30,120"}));
    // n2 hangs out of n1 and of nothing else: it is drawn whole.
    const auto& log = RecordingControl::DrawLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().name, "n2");
    EXPECT_EQ(log.back().clip, (RectT<double>{0, 0, 40, 40}));

    // Only what meets the dirty rectangle: n2's lower half.
    harness.window->InvalidateRect({0, 140, 400, 10});
    RecordingControl::DrawLog().clear();
    harness.Paint();
    EXPECT_EQ(ContentDrawn(), (std::vector<std::string>{"single 0,0", "n2 30,120"}));
}

TEST(RootWindowPaintTest, TheDirtyRectanglesAndInvalidateAll) {
    ControlHarness harness(kSkin);
    harness.Paint();
    harness.window->InvalidateRect({10, 10, 20, 20});
    harness.window->InvalidateRect({20, 20, 20, 20});
    LRectList list;
    harness.window->TakeDirtyRects(list);
    RECT bounds{};
    ASSERT_TRUE(list.GetBounds(bounds));
    EXPECT_EQ((RectT<LONG>{bounds.left, bounds.top, bounds.right - bounds.left,
                           bounds.bottom - bounds.top}),
              (RectT<LONG>{10, 10, 30, 30}));
    EXPECT_TRUE(harness.window->GetDirtyList().IsEmpty());

    harness.window->SetInvalidateAll();
    harness.window->InvalidateRect({10, 10, 20, 20});
    EXPECT_EQ(harness.Paint(), (std::vector<RectT<LONG>>{{0, 0, 400, 300}}));
    EXPECT_TRUE(harness.Paint().empty());
}

TEST(RootWindowPaintTest, ADrawThatThrowsLeavesTheFrameFinished) {
    ControlHarness harness(kSkin);
    auto* p2 = dynamic_cast<RecordingControl*>(harness.Find("p2").Get());
    ASSERT_NE(p2, nullptr);
    p2->onDrawContent = [] { throw std::runtime_error("draw failed"); };
    EXPECT_THROW(harness.Paint(), std::runtime_error);
    EXPECT_FALSE(harness.renderer->GetCurrentContext());
    EXPECT_EQ(harness.context->GetSavedStateCount(), 0);

    p2->onDrawContent = nullptr;
    harness.services.ClearRecords();
    harness.window->InvalidateRect({0, 0, 400, 300});
    RecordingControl::DrawLog().clear();
    harness.Paint();
    EXPECT_EQ(harness.services.invalidateAllCount, 0u);
    EXPECT_EQ(ContentDrawn().size(), 7u);
}

TEST(RootWindowPaintTest, APaintInsideAPaintInvalidatesTheWholeWindowOnce) {
    ControlHarness harness(kSkin);
    harness.Paint();
    auto* p1 = dynamic_cast<RecordingControl*>(harness.Find("p1").Get());
    ASSERT_NE(p1, nullptr);
    p1->onDrawContent = [&harness] {
        LRectList inner;
        inner.AddRect(0, 0, 10, 10);
        harness.window->Paint(inner);
    };
    harness.services.ClearRecords();
    harness.window->InvalidateRect({10, 10, 20, 20});
    RecordingControl::DrawLog().clear();
    harness.Paint();
    EXPECT_EQ(harness.services.invalidateAllCount, 1u);
    // The inner paint drew nothing.
    EXPECT_EQ(ContentDrawn(), (std::vector<std::string>{"root 0,0", "p1 10,10"}));
}

} // namespace
} // namespace VX
