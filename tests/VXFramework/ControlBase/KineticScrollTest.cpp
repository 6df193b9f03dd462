// Kinetic scrolling of a view dragged in mode 6: the fling a quick release starts, its full speed
// for a second and its deceleration to a stop, the speed below which there is none, the scroll
// limit, a press that stops a fling, and the same across the wrap of the millisecond clock.
#include "VXFramework/Controls/ScrollView.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::SkinDocument;

constexpr ULONG kLeftDrag = 0x80;

const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="view" Class="Test.ScrollView" XSizeAbs="200" YSizeAbs="100">
    <Skin Name="view" LookList="Narrow"/>
  </SubControl>
</SubControl>)");

struct Fixture {
    explicit Fixture(ULONG startMilliseconds, double extentX = 10000) : harness(kSkin) {
        harness.app->SetMilliseconds(startMilliseconds);
        view = harness.Find("view");
        dynamic_cast<LScrollView*>(view.Get())->NotifyClientExtentChange({extentX, 100});
        // The press is the drag's start, so that every move is a drag step.
        view->SetDragThreshold(0);
    }
    // Presses at (150, 50), makes the drag a kinetic one on X and moves left by `pixels` every
    // `milliseconds`, `moves` times; then waits `releaseAfter` and releases.
    void Drag(LONG pixels, ULONG milliseconds, int moves, ULONG releaseAfter) {
        harness.Move(150, 50);
        harness.Press(150, 50);
        view->SetDragMode(6, 1);
        LONG x = 150;
        for (int i = 0; i < moves; ++i) {
            harness.Step(milliseconds);
            x -= pixels;
            harness.Move(x, 50);
        }
        harness.Step(releaseAfter);
        harness.Release(x, 50);
    }
    double Offset() const { return view->GetScrollOffset().x; }

    ControlHarness harness;
    RCPtr<LControl> view;
};

class KineticScrollTest : public testing::TestWithParam<ULONG> {};

TEST_P(KineticScrollTest, AFlingKeepsFullSpeedForASecondThenSlowsToAStop) {
    Fixture fixture(GetParam());
    // 2000 pixels a second: 20 pixels every 10 ms; the content follows the pointer.
    fixture.Drag(20, 10, 4, 50);
    EXPECT_EQ(fixture.Offset(), 80);
    ASSERT_TRUE(fixture.view->IsKineticScrolling(0));
    EXPECT_EQ(fixture.view->GetKineticVelocity(0), 2000);
    EXPECT_EQ(fixture.view->GetIdleUsers(), 1);
    const struct {
        int steps;
        double offset;
    } samples[] = {
        // 200 pixels each 100 ms for the first second after the release.
        {5, 1080},
        {5, 2080},
        // Then 100 pixels a second less at each step: 200, 190, 180, 170.
        {4, 2820},
        // ... down to 10; at 100 pixels a second the axis stops.
        {16, 4180},
    };
    for (const auto& sample : samples) {
        for (int i = 0; i < sample.steps; ++i)
            fixture.harness.Step(100);
        EXPECT_EQ(fixture.Offset(), sample.offset);
    }
    EXPECT_FALSE(fixture.view->IsKineticScrolling(0));
    EXPECT_EQ(fixture.view->GetIdleUsers(), 0);
    fixture.harness.Step(100);
    EXPECT_EQ(fixture.Offset(), 4180);
}

TEST_P(KineticScrollTest, NoFlingAfterALateReleaseOrBelowTheMinimumSpeed) {
    {
        Fixture fixture(GetParam());
        fixture.Drag(20, 10, 4, 150);
        EXPECT_FALSE(fixture.view->IsKineticScrolling(0));
        EXPECT_EQ(fixture.view->GetIdleUsers(), 0);
    }
    {
        // One move of 999 pixels in a second.
        Fixture fixture(GetParam());
        fixture.Drag(999, 1000, 1, 50);
        EXPECT_EQ(fixture.Offset(), 999);
        EXPECT_FALSE(fixture.view->IsKineticScrolling(0));
    }
    {
        Fixture fixture(GetParam());
        fixture.Drag(1000, 1000, 1, 50);
        EXPECT_TRUE(fixture.view->IsKineticScrolling(0));
        EXPECT_EQ(fixture.view->GetKineticVelocity(0), 1000);
    }
}

TEST_P(KineticScrollTest, TheLimitHoldsTheOffsetWhileTheFlingRunsOn) {
    // 1000 wide in a 200-wide view: the offset stays within 800.
    Fixture fixture(GetParam(), 1000);
    fixture.Drag(20, 10, 4, 50);
    for (int i = 0; i < 10; ++i)
        fixture.harness.Step(100);
    EXPECT_EQ(fixture.Offset(), 800);
    EXPECT_TRUE(fixture.view->IsKineticScrolling(0));
    for (int i = 0; i < 20; ++i)
        fixture.harness.Step(100);
    EXPECT_EQ(fixture.Offset(), 800);
    EXPECT_FALSE(fixture.view->IsKineticScrolling(0));
}

TEST_P(KineticScrollTest, ADragStopsAtTheViewsOwnLimit) {
    // The view sits in a plain control, whose limits reach 2^52: the drag keeps to the view's.
    Fixture fixture(GetParam(), 1000);
    fixture.Drag(300, 10, 4, 150);
    EXPECT_EQ(fixture.Offset(), 800);
}

TEST_P(KineticScrollTest, APressDuringAFlingStopsItAndDragsAtOnce) {
    Fixture fixture(GetParam());
    fixture.Drag(20, 10, 4, 50);
    fixture.harness.Step(100);
    EXPECT_EQ(fixture.Offset(), 280);
    // With a threshold again, the press during the fling is a drag all the same.
    fixture.view->SetDragThreshold(5);
    fixture.harness.Press(100, 50);
    EXPECT_FALSE(fixture.view->IsKineticScrolling(0));
    EXPECT_EQ(fixture.view->GetIdleUsers(), 0);
    EXPECT_TRUE(fixture.view->GetConditions() & kLeftDrag);
    fixture.view->SetDragMode(6, 1);
    fixture.harness.Step(10);
    // The first move scrolls.
    fixture.harness.Move(99, 50);
    EXPECT_EQ(fixture.Offset(), 281);
    fixture.harness.Step(200);
    fixture.harness.Release(99, 50);
    fixture.harness.Step(100);
    EXPECT_EQ(fixture.Offset(), 281);
}

INSTANTIATE_TEST_SUITE_P(Clock, KineticScrollTest, testing::Values(0u, 0xFFFFFFFFu - 60));

} // namespace
} // namespace VX
