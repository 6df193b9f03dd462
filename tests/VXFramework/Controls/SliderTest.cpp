// The slider: thumb placement (linear and square law), the thumb drag with its capture
// notifications and a value arriving meanwhile, paging on the track, an oblique track, arrow
// keys and the wheel, the track's looks, and sliders with a missing or a degenerate track.
#include "VXFramework/Controls/Slider.h"
#include "VXFramework/ObjectBase/Holder.h"
#include "tests/VXFramework/Controls/ValueSkin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace VX {
namespace {

using test::ControlHarness;
using test::ExpectNoIdleRegistration;
using test::NotificationRecorder;
using test::ValueSkin;

constexpr ULONG kLeft = 0x25;
constexpr ULONG kUp = 0x26;
constexpr ULONG kRight = 0x27;
constexpr ULONG kDown = 0x28;

// A slider at (20, 20) of the window, 160 x 80, with 20 x 20 markers at the given corners (a
// marker without a corner is left out), beside a focusable control "sibling". The slider's track
// looks are the list's (the markers lie in its client area).
std::string SliderSkin(const char* start, const char* end, const char* looks = "Three") {
    auto marker = [](const char* name, const char* corner) -> std::string {
        if (!corner)
            return {};
        return std::string(R"(
    <SubControl Name=")") +
               name + R"(" Class="Framework.Button" )" + corner +
               R"( XSizeAbs="20" YSizeAbs="20">
      <Skin Name="marker" LookList="Button"/>
    </SubControl>)";
    };
    return ValueSkin(std::string(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="sibling" Class="Test.Control" XPositionAbs="300" YPositionAbs="250"
              XSizeAbs="20" YSizeAbs="20">
    <Skin Name="sibling" LookList="Narrow"/>
  </SubControl>
  <SubControl Name="slider" Class="Framework.Slider" XPositionAbs="20" YPositionAbs="20"
              XSizeAbs="160" YSizeAbs="80">
    <Skin Name="slider" LookList=")") +
                     looks + R"("/>)" + marker("thumbStart", start) + marker("thumbEnd", end) + R"(
  </SubControl>
</SubControl>)");
}

// The horizontal track from x 10 to x 110 at y 0.
const std::string kHorizontal = SliderSkin(R"(XPositionAbs="10")", R"(XPositionAbs="110")");

LSlider* Slider(const ControlHarness& harness) {
    return dynamic_cast<LSlider*>(harness.Find("slider").Get());
}

PointT<double> ThumbCorner(const ControlHarness& harness) {
    const RectT<double>& box = harness.Find("slider/thumb")->GetRect();
    return {box.x, box.y};
}

// The window point of a point of the slider's client area, inset by the given amount.
PointT<LONG> InWindow(double x, double y, LONG inset = 0) {
    return {static_cast<LONG>(x) + 20 + inset, static_cast<LONG>(y) + 20 + inset};
}

bool CaptureValue(const RCPtr<LRefCountedObject>& parameter) {
    auto* holder = dynamic_cast<LHolder<bool>*>(parameter.Get());
    EXPECT_NE(holder, nullptr);
    return holder && holder->GetValue();
}

double ValueOf(const RCPtr<LRefCountedObject>& parameter) {
    auto* value = dynamic_cast<LValueParam*>(parameter.Get());
    EXPECT_NE(value, nullptr);
    return value ? value->normalized : -1;
}

TEST(SliderTest, TheThumbLiesOnTheTrackAtTheValueOrItsSquareRoot) {
    ControlHarness harness(kHorizontal);
    LSlider* slider = Slider(harness);
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(slider->GetThumb());
    EXPECT_EQ(slider->GetThumb(), harness.Find("slider/thumb"));
    EXPECT_TRUE(slider->GetThumb()->IsVisible(true));
    EXPECT_FALSE(harness.Find("slider/thumbStart")->IsVisible(true));
    EXPECT_FALSE(harness.Find("slider/thumbEnd")->IsVisible(true));
    // The thumb is a copy of the start marker; the range is 0 to 127, linear.
    EXPECT_EQ(slider->GetThumb()->GetRect().width, 20);
    EXPECT_EQ(slider->GetRangeMax(), 127);
    EXPECT_EQ(slider->GetRangeScale(), 0);
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{10, 0}));
    slider->SetValue(0.25);
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{35, 0}));
    EXPECT_EQ(slider->SetQuadratic(true), S_OK);
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{60, 0}));
    EXPECT_EQ(slider->SetQuadratic(true), 1);
    slider->SetValue(1);
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{110, 0}));
    EXPECT_EQ(slider->SetQuadratic(false), S_OK);
    slider->SetValue(0.004);
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{10, 0}));
    slider->SetValue(0.005);
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{11, 0}));
    ExpectNoIdleRegistration(harness);
}

TEST(SliderTest, ADragReportsItsCaptureAndAppliesAProgramValueAtItsEnd) {
    ControlHarness harness(kHorizontal);
    LSlider* slider = Slider(harness);
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(harness.Find("slider"), {u"NID_VALUE_CHANGE", u"NID_VALUE_CHANGE_CAPTURE"});
    // Grabbed 5 pixels into the thumb; the first pixel of movement begins the drag.
    PointT<LONG> press = InWindow(15, 10);
    harness.Press(press.x, press.y);
    EXPECT_FALSE(slider->IsDragging());
    harness.Move(press.x + 1, press.y);
    EXPECT_TRUE(slider->IsDragging());
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{11, 0}));
    // Off the track across it: the thumb stays on the track.
    harness.Move(press.x + 45, press.y + 30);
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{55, 0}));
    EXPECT_DOUBLE_EQ(slider->GetValue(), 0.45);
    // A device value meanwhile neither moves the thumb nor changes the value.
    EXPECT_DOUBLE_EQ(slider->SetValue(0.8), 0.45);
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{55, 0}));
    harness.Move(press.x + 500, press.y);
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{110, 0}));
    harness.Release(press.x + 500, press.y);
    EXPECT_FALSE(slider->IsDragging());
    EXPECT_DOUBLE_EQ(slider->GetValue(), 0.8);
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{90, 0}));
    ASSERT_EQ(recorder->events, (std::vector<std::string>{
                                    "slider NID_VALUE_CHANGE_CAPTURE", "slider NID_VALUE_CHANGE",
                                    "slider NID_VALUE_CHANGE", "slider NID_VALUE_CHANGE",
                                    "slider NID_VALUE_CHANGE", "slider NID_VALUE_CHANGE_CAPTURE"}));
    EXPECT_TRUE(CaptureValue(recorder->parameters[0]));
    EXPECT_DOUBLE_EQ(ValueOf(recorder->parameters[1]), 0.01);
    EXPECT_DOUBLE_EQ(ValueOf(recorder->parameters[3]), 1);
    EXPECT_DOUBLE_EQ(ValueOf(recorder->parameters[4]), 0.8);
    EXPECT_FALSE(CaptureValue(recorder->parameters[5]));
    ExpectNoIdleRegistration(harness);
}

TEST(SliderTest, AtTheDragsEndAnUnchangedValueIsReportedOnlyWhenAsked) {
    for (bool sendFinal : {false, true}) {
        SCOPED_TRACE(sendFinal);
        ControlHarness harness(kHorizontal);
        LSlider* slider = Slider(harness);
        slider->sendFinalValueAtDragEnd = sendFinal;
        PointT<LONG> press = InWindow(15, 10);
        harness.Press(press.x, press.y);
        harness.Move(press.x + 1, press.y);
        harness.Move(press.x + 45, press.y);
        RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
        recorder->Listen(harness.Find("slider"),
                         {u"NID_VALUE_CHANGE", u"NID_VALUE_CHANGE_CAPTURE"});
        slider->SetValue(0.45);
        harness.Release(press.x + 45, press.y);
        std::vector<std::string> expected;
        if (sendFinal)
            expected.push_back("slider NID_VALUE_CHANGE");
        expected.push_back("slider NID_VALUE_CHANGE_CAPTURE");
        ASSERT_EQ(recorder->events, expected);
        if (sendFinal) {
            auto* reported = dynamic_cast<LValueParam*>(recorder->parameters[0].Get());
            ASSERT_NE(reported, nullptr);
            EXPECT_DOUBLE_EQ(reported->normalized, 0.45);
            EXPECT_DOUBLE_EQ(reported->scaled, 0.45 * 127);
        }
    }
    // Without applyPendingAtDragEnd the value from the thumb stays.
    ControlHarness harness(kHorizontal);
    LSlider* slider = Slider(harness);
    slider->applyPendingAtDragEnd = false;
    PointT<LONG> press = InWindow(15, 10);
    harness.Press(press.x, press.y);
    harness.Move(press.x + 1, press.y);
    harness.Move(press.x + 45, press.y);
    slider->SetValue(0.8);
    harness.Release(press.x + 45, press.y);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 0.45);
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{55, 0}));
    ExpectNoIdleRegistration(harness);
}

TEST(SliderTest, HoldingTheTrackPagesAfterAPauseAndStopsAtThePointer) {
    ControlHarness harness(kHorizontal);
    LSlider* slider = Slider(harness);
    // The thumb's centre (10, 10) follows the pointer: 110 stands for (110 - 10 - 10) / 100.
    PointT<LONG> point = InWindow(110, 10);
    harness.Press(point.x, point.y);
    EXPECT_TRUE(slider->IsPaging());
    EXPECT_EQ(slider->GetValue(), 0);
    for (int step = 1; step <= 14; ++step) {
        harness.Step(100);
        double expected = step < 3 ? 0 : std::min(0.1 * (step - 2), 0.9);
        EXPECT_NEAR(slider->GetValue(), expected, 1e-9) << step;
    }
    // The click that ends the press steps toward the pointer, where the thumb already is.
    harness.Release(point.x, point.y);
    EXPECT_FALSE(slider->IsPaging());
    EXPECT_NEAR(slider->GetValue(), 0.9, 1e-9);
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{100, 0}));
    ExpectNoIdleRegistration(harness);

    // Back toward the start; away from the slider the countdown stands still.
    point = InWindow(40, 10);
    harness.Press(point.x, point.y);
    harness.Step(200);
    harness.Move(5, 200);
    harness.Step(1000);
    EXPECT_NEAR(slider->GetValue(), 0.9, 1e-9);
    harness.Move(point.x, point.y);
    harness.Step(100);
    EXPECT_NEAR(slider->GetValue(), 0.8, 1e-9);
    harness.Release(point.x, point.y);
    // The release's click is one more page step.
    EXPECT_NEAR(slider->GetValue(), 0.7, 1e-9);
    ExpectNoIdleRegistration(harness);
}

TEST(SliderTest, PagingTowardAPointBeforeTheTrackGoesToTheStartAndNeverBack) {
    // The thumb's centre (10, 10) follows the pointer: client x 2 and 5 stand for points before
    // the track's start (x 10), whatever the inset of the client area.
    const struct {
        const char* looks;
        LONG inset;
    } tracks[] = {{"Three", 0}, {"InsetThree", 2}};
    for (const auto& track : tracks) {
        ControlHarness harness(
            SliderSkin(R"(XPositionAbs="10")", R"(XPositionAbs="110")", track.looks));
        LSlider* slider = Slider(harness);
        ASSERT_EQ(slider->GetLookRect(-1).x, track.inset);
        // Held at the far left from the middle: one step each tick, down to the start.
        slider->SetValue(0.5);
        PointT<LONG> point = InWindow(2, 10, track.inset);
        harness.Press(point.x, point.y);
        for (int step = 1; step <= 10; ++step) {
            harness.Step(100);
            double expected = step < 3 ? 0.5 : std::max(0.5 - 0.1 * (step - 2), 0.0);
            EXPECT_NEAR(slider->GetValue(), expected, 1e-9) << track.looks << " " << step;
        }
        harness.Release(point.x, point.y);
        EXPECT_NEAR(slider->GetValue(), 0, 1e-12) << track.looks;
        EXPECT_EQ(ThumbCorner(harness), (PointT<double>{10, 0})) << track.looks;
        // At the start, a click left of the thumb leaves it there.
        point = InWindow(5, 10, track.inset);
        harness.Press(point.x, point.y);
        harness.Release(point.x, point.y);
        EXPECT_NEAR(slider->GetValue(), 0, 1e-12) << track.looks;
        // A click on the track's first pixel pages to the start, not past it.
        slider->SetValue(0.5);
        point = InWindow(20, 10, track.inset);
        for (int click = 0; click < 6; ++click) {
            harness.Press(point.x, point.y);
            harness.Release(point.x, point.y);
        }
        EXPECT_NEAR(slider->GetValue(), 0, 1e-12) << track.looks;
        ExpectNoIdleRegistration(harness);
    }
}

TEST(SliderTest, OnAnObliqueTrackTheThumbFollowsThePerpendicularInsideTheMarkersBox) {
    ControlHarness harness(SliderSkin(R"(XPositionAbs="10" YPositionAbs="10")",
                                      R"(XPositionAbs="110" YPositionAbs="60")"));
    LSlider* slider = Slider(harness);
    // Grabbed at the thumb's corner plus (5, 5).
    PointT<LONG> press = InWindow(15, 15);
    harness.Press(press.x, press.y);
    harness.Move(press.x + 1, press.y);
    ASSERT_TRUE(slider->IsDragging());
    const struct {
        LONG x;
        LONG y;
    } pointer[] = {{40, 20}, {70, 70}, {120, 40}, {-50, -50}, {300, 10}, {0, 300}, {140, 90}};
    for (const auto& to : pointer) {
        PointT<LONG> at = InWindow(to.x + 5, to.y + 5);
        harness.Move(at.x, at.y);
        PointT<double> corner = ThumbCorner(harness);
        SCOPED_TRACE(testing::Message()
                     << to.x << "," << to.y << " -> " << corner.x << "," << corner.y);
        EXPECT_GE(corner.x, 10);
        EXPECT_LE(corner.x, 110);
        EXPECT_GE(corner.y, 10);
        EXPECT_LE(corner.y, 60);
        // On the line y = 10 + (x - 10) / 2, to a pixel.
        EXPECT_LE(std::fabs(corner.y - (10 + (corner.x - 10) / 2)), 1);
        // Closer to the pointer than any other point of the track, to a pixel.
        double best = 1e9;
        for (double x = 10; x <= 110; x += 0.5)
            best = std::min(best, std::hypot(x - to.x, 10 + (x - 10) / 2 - to.y));
        EXPECT_LE(std::hypot(corner.x - to.x, corner.y - to.y), best + 1.5);
        EXPECT_NEAR(slider->GetValue(),
                    std::hypot(corner.x - 10, corner.y - 10) / std::hypot(100, 50), 1e-12);
    }
    // (70, 70): the foot of the perpendicular is (82, 46).
    harness.Move(InWindow(75, 75).x, InWindow(75, 75).y);
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{82, 46}));
    harness.Release(InWindow(75, 75).x, InWindow(75, 75).y);
    ExpectNoIdleRegistration(harness);
}

TEST(SliderTest, ArrowKeysStepOneUnitInOneSeries) {
    ControlHarness harness(kHorizontal);
    LSlider* slider = Slider(harness);
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(harness.Find("slider"), {u"NID_VALUE_CHANGE", u"NID_VALUE_CHANGE_KEY_DOWN",
                                              u"NID_VALUE_CHANGE_KEY_UP"});
    ASSERT_EQ(slider->GetThumb()->SetFocus(true), S_OK);
    harness.Idle();
    harness.KeyDown(kRight);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 1.0 / 127);
    harness.KeyDown(kRight, 0, true);
    harness.KeyDown(kRight, 0, true);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 3.0 / 127);
    harness.KeyUp(kRight);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{
                                    "slider NID_VALUE_CHANGE_KEY_DOWN", "slider NID_VALUE_CHANGE",
                                    "slider NID_VALUE_CHANGE", "slider NID_VALUE_CHANGE",
                                    "slider NID_VALUE_CHANGE_KEY_UP"}));
    EXPECT_NE(dynamic_cast<LKeyParam*>(recorder->parameters.front().Get()), nullptr);
    EXPECT_NE(dynamic_cast<LKeyParam*>(recorder->parameters.back().Get()), nullptr);
    const struct {
        ULONG key;
        ULONG modifiers;
        double units;
    } rows[] = {{kUp, 0, 1},
                {kDown, 0, -1},
                {kLeft, 0, -1},
                {kRight, Modifiers::kShift, 0},
                {kLeft, Modifiers::kCtrl, 0},
                {kRight, Modifiers::kAlt, 0}};
    for (const auto& row : rows) {
        slider->SetValue(0.5);
        double before = slider->ValueFromNormalized(0.5);
        harness.KeyDown(row.key, row.modifiers);
        EXPECT_NEAR(slider->ValueFromNormalized(slider->GetValue()), before + row.units, 1e-9)
            << std::hex << row.key << " " << row.modifiers;
        harness.KeyUp(row.key, row.modifiers);
    }
    // The focus leaving during a series ends it with a KEY_UP without parameter.
    recorder->events.clear();
    recorder->parameters.clear();
    harness.KeyDown(kLeft);
    ASSERT_EQ(harness.Find("sibling")->SetFocus(true), S_OK);
    harness.Idle();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"slider NID_VALUE_CHANGE_KEY_DOWN",
                                                          "slider NID_VALUE_CHANGE",
                                                          "slider NID_VALUE_CHANGE_KEY_UP"}));
    EXPECT_FALSE(recorder->parameters.back());
    ExpectNoIdleRegistration(harness);
}

TEST(SliderTest, TheWheelStepsOneUnitAndTheTrackShowsFocusAndDisabling) {
    ControlHarness harness(kHorizontal);
    LSlider* slider = Slider(harness);
    slider->SetValue(0.5);
    const struct {
        LONG code;
        double units;
    } wheel[] = {{1, 1}, {0, -1}, {0, -1}, {3, 1}, {2, -1}};
    double scaled = slider->ValueFromNormalized(0.5);
    for (const auto& turn : wheel) {
        harness.Wheel(InWindow(150, 60).x, InWindow(150, 60).y, turn.code);
        scaled += turn.units;
        EXPECT_NEAR(slider->ValueFromNormalized(slider->GetValue()), scaled, 1e-9) << turn.code;
    }
    EXPECT_EQ(slider->GetActiveLookIndex(), 0);
    slider->GetThumb()->SetFocus(true);
    EXPECT_EQ(slider->GetActiveLookIndex(), 1);
    harness.Find("sibling")->SetFocus(true);
    EXPECT_EQ(slider->GetActiveLookIndex(), 0);
    slider->SetEnabled(false);
    EXPECT_EQ(slider->GetActiveLookIndex(), 2);
    slider->SetEnabled(true);
    EXPECT_EQ(slider->GetActiveLookIndex(), 0);
    ExpectNoIdleRegistration(harness);
}

TEST(SliderTest, WithoutAStartMarkerThereIsNoThumbAndNoSubscription) {
    ControlHarness harness(SliderSkin(nullptr, R"(XPositionAbs="110")"));
    LSlider* slider = Slider(harness);
    ASSERT_NE(slider, nullptr);
    EXPECT_FALSE(slider->GetThumb());
    EXPECT_FALSE(harness.Find("slider/thumb"));
    EXPECT_EQ(harness.Find("slider/thumbEnd")->LNotificationDistributor::GetRegistrationCount(), 0);
    slider->SetValue(0.5);
    PointT<LONG> point = InWindow(60, 10);
    harness.Press(point.x, point.y);
    harness.Step(1000);
    harness.Release(point.x, point.y);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 0.5);
    ExpectNoIdleRegistration(harness);
}

TEST(SliderTest, MarkersOnOnePointKeepTheThumbThereAndStoreNoNaN) {
    ControlHarness harness(SliderSkin(R"(XPositionAbs="10")", R"(XPositionAbs="10")"));
    LSlider* slider = Slider(harness);
    slider->SetValue(0.5);
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{10, 0}));
    // A drag leaves the value and the thumb.
    PointT<LONG> press = InWindow(15, 10);
    harness.Press(press.x, press.y);
    harness.Move(press.x + 1, press.y);
    harness.Move(press.x + 40, press.y + 20);
    harness.Release(press.x + 40, press.y + 20);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 0.5);
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{10, 0}));
    // So does paging.
    PointT<LONG> point = InWindow(120, 10);
    harness.Press(point.x, point.y);
    harness.Step(1000);
    harness.Release(point.x, point.y);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 0.5);
    EXPECT_EQ(ThumbCorner(harness), (PointT<double>{10, 0}));
    ExpectNoIdleRegistration(harness);
}

} // namespace
} // namespace VX
