// The knob: the linear gesture with its fine mode, the radial gesture, values set during a drag,
// keys and wheel, the overlays, and gesture properties that would not normalise or divide.
#include "VXFramework/Controls/Knob.h"
#include "VXFramework/ObjectBase/Holder.h"
#include "tests/VXFramework/Controls/CheckedSkin.h"
#include "tests/VXFramework/Controls/SkinLooks.h"
#include "tests/support/RenderKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace VX {
namespace {

using test::ControlHarness;
using test::NotificationRecorder;

constexpr ULONG kLeft = 0x25;
constexpr ULONG kRight = 0x27;
constexpr ULONG kDown = 0x28;

const char* const kLooks = R"(
    <Look Name="InkLook">
      <ClientPart Name="Ink" OffsetLeft="2" OffsetTop="2" OffsetRight="-2" OffsetBottom="-2"/>
    </Look>)";

// The knob "knob" at (10, 10), 44 x 44 (its looks' client area 40 x 40 at (2, 2), so the centre
// is (22, 22)), with the create parameters and the look list given.
std::string KnobSkin(const std::string& params, const std::string& lookList = "Frames") {
    std::string skin =
        lookList.empty() ? "" : "<Skin Name=\"knob\" LookList=\"" + lookList + "\"/>";
    return test::SkinWithLooks(
        R"(<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="other" Class="Test.Control" XPositionAbs="200" TabStop="1" XSizeAbs="20"
              YSizeAbs="20"><Skin Name="other" LookList="Narrow"/></SubControl>
  <SubControl Name="knob" Class="Framework.Knob" XPositionAbs="10" YPositionAbs="10"
              XSizeAbs="44" YSizeAbs="44">)" +
            skin + "<CreateParamList>" + params + R"(</CreateParamList>
  </SubControl>
</SubControl>)",
        kLooks,
        // 64 frames, the null entry, the focus overlay (Ink), the disabled overlay (Fill).
        test::RepeatedLookList("Frames", 64, "Plain", {"", "InkLook", "Plain"}));
}

std::string Param(const char* key, const char* value) {
    return std::string("<CreateParam ID=\"") + key + "\">" + value + "</CreateParam>";
}

struct KnobFixture {
    explicit KnobFixture(const std::string& params, const std::string& lookList = "Frames")
        : harness(KnobSkin(params, lookList)), knob(harness.Find("knob")),
          recorder(NotificationRecorder::Create()) {
        recorder->Listen(knob, {u"NID_VALUE_CHANGE", u"NID_VALUE_CHANGE_CAPTURE",
                                u"NID_VALUE_CHANGE_KEY_DOWN", u"NID_VALUE_CHANGE_KEY_UP"});
    }
    ~KnobFixture() { recorder->UnregisterAll(); }
    LKnob* Knob() const { return dynamic_cast<LKnob*>(knob.Get()); }
    // A left drag from the knob point `from` through the knob points of `path`, released at
    // the last; the centre of the knob is (32, 32) in the window.
    void Drag(PointT<LONG> from, std::initializer_list<PointT<LONG>> path, bool release = true) {
        harness.Press(from.x + 10, from.y + 10);
        PointT<LONG> last = from;
        for (const PointT<LONG>& point : path) {
            harness.Move(point.x + 10, point.y + 10);
            last = point;
        }
        if (release)
            harness.Release(last.x + 10, last.y + 10);
    }

    ControlHarness harness;
    RCPtr<LControl> knob;
    RCPtr<NotificationRecorder> recorder;
};

TEST(KnobTest, TheLinearGestureCoversTheRangeInTheDerivedTravel) {
    KnobFixture fixture("");
    ASSERT_NE(fixture.Knob(), nullptr);
    EXPECT_EQ(fixture.Knob()->GetFrameCount(), 64u);
    EXPECT_EQ(fixture.Knob()->GetLinearFullRange(), 128);
    EXPECT_FALSE(fixture.Knob()->IsRadial());
    EXPECT_EQ(fixture.knob->GetRangeMax(), 127);
    EXPECT_EQ(fixture.knob->GetActiveLookIndex(), 0);
    fixture.Drag({5, 20}, {{132, 20}});
    EXPECT_EQ(fixture.knob->GetValue(), 1.0);
    EXPECT_EQ(fixture.knob->GetActiveLookIndex(), 63);
    // Back down: upward moves raise, downward lower; a diagonal counts along one axis.
    fixture.Drag({20, 20}, {{20, 83}});
    EXPECT_NEAR(fixture.knob->GetValue(), 64.0 / 127, 1e-12);
    // The second move goes down more than right after a move right: it counts as a move right.
    fixture.Drag({20, 20}, {{30, 20}, {32, 30}});
    EXPECT_NEAR(fixture.knob->GetValue(), 76.0 / 127, 1e-12);
    EXPECT_EQ(fixture.recorder->events.front(), "knob NID_VALUE_CHANGE_CAPTURE");
    EXPECT_EQ(fixture.recorder->events.back(), "knob NID_VALUE_CHANGE_CAPTURE");
}

TEST(KnobTest, CtrlMovesAQuarterAsFarInFinerSteps) {
    KnobFixture fixture("");
    fixture.harness.app->SetKeyDown(0x11, true);
    fixture.Drag({5, 20}, {{132, 20}});
    // 127 pixels with Ctrl: a quarter of the range, on the grid of 511 steps.
    EXPECT_NEAR(fixture.knob->GetValue(), 128.0 / 511, 1e-12);
    fixture.Drag({5, 20}, {{6, 20}});
    EXPECT_NEAR(fixture.knob->GetValue(), 129.0 / 511, 1e-12);

    // A multiplier of its own, without angles, keeps the gesture linear.
    KnobFixture fine(Param("FINE_ADJUST_MULTIPLIER", "0.5"));
    EXPECT_FALSE(fine.Knob()->IsRadial());
    EXPECT_EQ(fine.Knob()->GetFineAdjustMultiplier(), 0.5);
    fine.harness.app->SetKeyDown(0x11, true);
    fine.Drag({5, 20}, {{132, 20}});
    EXPECT_NEAR(fine.knob->GetValue(), 128.0 / 255, 1e-12);
}

TEST(KnobTest, TheRadialGestureFollowsThePointersAngle) {
    KnobFixture fixture(Param("RADIAL_GESTURE_START_ANGLE", "225") +
                        Param("RADIAL_GESTURE_END_ANGLE", "135"));
    LKnob* knob = fixture.Knob();
    ASSERT_TRUE(knob->IsRadial());
    EXPECT_EQ(knob->GetCentre(), (PointT<LONG>{22, 22}));
    // The press at 12 o'clock is the value at once when the drag begins.
    fixture.Drag({22, 12}, {{22, 11}}, false);
    EXPECT_EQ(knob->GetValue(), 0.5);
    // Straight down is the middle of the dead zone, which belongs to the end.
    fixture.harness.Move(32, 42);
    EXPECT_EQ(knob->GetValue(), 1.0);
    // 9 o'clock (270 degrees) is a sixth into the arc; the centre itself changes nothing.
    fixture.harness.Move(22, 32);
    EXPECT_NEAR(knob->GetValue(), 45.0 / 270, 1e-12);
    fixture.harness.Move(32, 32);
    EXPECT_NEAR(knob->GetValue(), 45.0 / 270, 1e-12);
    // Just left of straight down: the start's half of the dead zone.
    fixture.harness.Move(31, 52);
    EXPECT_EQ(knob->GetValue(), 0.0);
    fixture.harness.Release(31, 52);

    // Start equal to end: the arc is the whole circle, from 3 o'clock round to 3 o'clock.
    KnobFixture circle(Param("RADIAL_GESTURE_START_ANGLE", "90") +
                       Param("RADIAL_GESTURE_END_ANGLE", "450"));
    EXPECT_EQ(circle.Knob()->GetRadialEndAngle(), 90);
    circle.Drag({22, 32}, {{22, 33}}, false);
    EXPECT_EQ(circle.knob->GetValue(), 0.25);
    circle.harness.Move(32, 22);
    EXPECT_EQ(circle.knob->GetValue(), 0.75);
    circle.harness.Move(52, 32);
    EXPECT_EQ(circle.knob->GetValue(), 1.0);
}

TEST(KnobTest, AProgramValueDuringADragLandsBeforeTheCaptureEnds) {
    KnobFixture fixture("");
    fixture.Drag({5, 20}, {{15, 20}}, false);
    double dragged = fixture.knob->GetValue();
    fixture.recorder->events.clear();
    fixture.recorder->parameters.clear();
    EXPECT_EQ(fixture.knob->SetValue(0.5), dragged);
    EXPECT_EQ(fixture.knob->GetValue(), dragged);
    EXPECT_TRUE(fixture.recorder->events.empty());
    fixture.harness.Release(25, 30);
    EXPECT_EQ(fixture.knob->GetValue(), 0.5);
    ASSERT_EQ(fixture.recorder->events,
              (std::vector<std::string>{"knob NID_VALUE_CHANGE", "knob NID_VALUE_CHANGE_CAPTURE"}));
    auto* capture = dynamic_cast<LHolder<bool>*>(fixture.recorder->parameters[1].Get());
    ASSERT_NE(capture, nullptr);
    EXPECT_FALSE(capture->GetValue());
    // Outside a drag a value is set at once.
    fixture.knob->SetValue(0.25);
    EXPECT_EQ(fixture.knob->GetValue(), 0.25);
}

TEST(KnobTest, ArrowKeySeriesAndTheWheelStepOneUnit) {
    KnobFixture fixture("");
    fixture.knob->SetFocus(true);
    fixture.recorder->events.clear();
    fixture.harness.KeyDown(kRight);
    fixture.harness.KeyDown(kRight, 0, true);
    fixture.harness.KeyUp(kRight);
    EXPECT_NEAR(fixture.knob->GetValue(), 2.0 / 127, 1e-12);
    EXPECT_EQ(fixture.recorder->events,
              (std::vector<std::string>{"knob NID_VALUE_CHANGE_KEY_DOWN", "knob NID_VALUE_CHANGE",
                                        "knob NID_VALUE_CHANGE", "knob NID_VALUE_CHANGE_KEY_UP"}));
    // With a modifier the key is not the knob's.
    fixture.harness.KeyDown(kRight, Modifiers::kShift);
    EXPECT_NEAR(fixture.knob->GetValue(), 2.0 / 127, 1e-12);
    // A series that the focus loss ends reports its end without a key.
    fixture.recorder->events.clear();
    fixture.recorder->parameters.clear();
    fixture.harness.KeyDown(kDown);
    fixture.harness.KeyDown(kLeft, 0, true);
    EXPECT_EQ(fixture.knob->GetValue(), 0.0);
    fixture.harness.Find("other")->SetFocus(true);
    ASSERT_EQ(fixture.recorder->events.back(), "knob NID_VALUE_CHANGE_KEY_UP");
    EXPECT_EQ(fixture.recorder->parameters.back(), nullptr);

    for (const auto& [code, expected] :
         {std::pair{1, 1.0}, std::pair{3, 2.0}, std::pair{0, 1.0}, std::pair{2, 0.0}}) {
        fixture.harness.Wheel(30, 30, code);
        EXPECT_NEAR(fixture.knob->GetValue() * 127, expected, 1e-9) << code;
    }
}

TEST(KnobTest, TheOverlaysLieOverEveryFrameWhileTheirStateHolds) {
    KnobFixture fixture("");
    const RCPtr<LControl>& knob = fixture.knob;
    auto overlay = [&](LONG frame) { return knob->GetLook(frame)->GetClientImage().Get(); };
    auto partOf = [&](LONG look) {
        return knob->GetLook(look)->GetDescriptor()->clientPart->GetVisualPart().Get();
    };
    // The overlay looks' client parts are colour parts: Ink (focus) and Fill (disabled).
    ASSERT_NE(partOf(65), nullptr);
    ASSERT_EQ(partOf(65)->GetBitmap().Get(), nullptr);
    // The window gave the knob the focus: its overlay lies over the frames.
    ASSERT_TRUE(knob->HasFocus());
    EXPECT_EQ(overlay(0), partOf(65));
    fixture.harness.Find("other")->SetFocus(true);
    ASSERT_FALSE(knob->HasFocus());
    EXPECT_EQ(overlay(0), nullptr);
    knob->SetFocus(true);
    EXPECT_EQ(overlay(0), partOf(65));
    EXPECT_EQ(overlay(63), partOf(65));
    knob->SetEnabled(false);
    EXPECT_EQ(overlay(31), partOf(66));
    // Disabling took the focus away: enabled again, no overlay until the focus is back.
    knob->SetEnabled(true);
    EXPECT_FALSE(knob->HasFocus());
    EXPECT_EQ(overlay(31), nullptr);
    knob->SetFocus(true);
    EXPECT_EQ(overlay(31), partOf(65));
    fixture.harness.Find("other")->SetFocus(true);
    EXPECT_EQ(overlay(31), nullptr);
}

TEST(KnobTest, AFocusedKnobDrawsItsOverlayOverTheFrame) {
    test::GdiplusSession gdiplus;
    // The focus overlay's client part: the colour part Ink, or an image part of the atlas.
    for (const char* overlayLook : {"InkLook", "IconLook"}) {
        SCOPED_TRACE(overlayLook);
        const std::string looks = std::string(kLooks) + R"(
    <Look Name="IconLook">
      <ClientPart Name="IconA" OffsetLeft="2" OffsetTop="2" OffsetRight="-2" OffsetBottom="-2"/>
    </Look>)";
        ControlHarness harness(test::WithIconParts(test::SkinWithLooks(
            R"(<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="other" Class="Test.Control" XPositionAbs="200" TabStop="1" XSizeAbs="20"
              YSizeAbs="20"><Skin Name="other" LookList="Narrow"/></SubControl>
  <SubControl Name="knob" Class="Framework.Knob" XPositionAbs="10" YPositionAbs="10"
              XSizeAbs="44" YSizeAbs="44"><Skin Name="knob" LookList="Frames"/></SubControl>
</SubControl>)",
            looks, test::RepeatedLookList("Frames", 4, "Plain", {"", overlayLook}))));
        RCPtr<LControl> knob = harness.Find("knob");
        const LVisualPart* part =
            knob->GetLook(5)->GetDescriptor()->clientPart->GetVisualPart().Get();
        ASSERT_NE(part, nullptr);
        const bool image = std::string(overlayLook) == "IconLook";
        ASSERT_EQ(part->GetBitmap().Get() != nullptr, image);
        // The overlay's drawing: the atlas bitmap, or a fill in Ink's black, over the frame's
        // grey client part.
        auto overlayDraws = [&]() {
            harness.window->InvalidateRect({0, 0, 400, 300});
            harness.renderer->ClearCalls();
            harness.Paint();
            int count = 0;
            bool afterFrame = false;
            for (const auto& call : harness.renderer->GetCalls()) {
                if (call.op == "FillRect" && call.color.red > 0.4f)
                    afterFrame = true;
                if (!afterFrame)
                    continue;
                if (image ? call.op == "DrawBitmap" && call.bitmap == part->GetBitmap().Get()
                          : call.op == "FillRect" && call.color.red == 0 && call.color.alpha > 0)
                    ++count;
            }
            return count;
        };
        harness.Find("other")->SetFocus(true);
        ASSERT_FALSE(knob->HasFocus());
        EXPECT_EQ(overlayDraws(), 0);
        knob->SetFocus(true);
        ASSERT_TRUE(knob->HasFocus());
        EXPECT_EQ(overlayDraws(), 1);
        harness.Find("other")->SetFocus(true);
        EXPECT_EQ(overlayDraws(), 0);
    }
}

TEST(KnobTest, PropertiesThatCannotBeUsedLeaveAWorkingKnob) {
    const char* const keys[] = {"LINEAR_GESTURE_FULL_RANGE", "RADIAL_GESTURE_START_ANGLE",
                                "RADIAL_GESTURE_END_ANGLE", "FINE_ADJUST_MULTIPLIER"};
    const char* const values[] = {"1e300", "inf", "nan", "1", "0", "-2", "-1e300"};
    for (const std::string& lookList : {std::string("Frames"), std::string()}) {
        for (const char* key : keys) {
            for (const char* value : values) {
                SCOPED_TRACE(std::string(key) + " = " + value +
                             (lookList.empty() ? ", no looks" : ""));
                KnobFixture fixture(Param(key, value), lookList);
                LKnob* knob = fixture.Knob();
                ASSERT_NE(knob, nullptr);
                EXPECT_GE(knob->GetLinearFullRange(), knob->IsRadial() ? 0 : 2);
                for (double angle : {knob->GetRadialStartAngle(), knob->GetRadialEndAngle()}) {
                    EXPECT_GE(angle, 0);
                    EXPECT_LT(angle, 360);
                }
                EXPECT_GT(knob->GetFineAdjustMultiplier(), 0);
                EXPECT_TRUE(std::isfinite(knob->GetFineAdjustMultiplier()));
                fixture.harness.app->SetKeyDown(0x11, true);
                fixture.Drag({5, 20}, {{40, 20}, {30, 5}});
                fixture.harness.app->SetKeyDown(0x11, false);
                fixture.Drag({5, 20}, {{60, 20}, {8, 40}});
                EXPECT_GE(knob->GetValue(), 0);
                EXPECT_LE(knob->GetValue(), 1);
            }
        }
    }
    // Non-finite angles are ignored: the knob stays linear.
    KnobFixture infinite(Param("RADIAL_GESTURE_START_ANGLE", "inf") +
                         Param("RADIAL_GESTURE_END_ANGLE", "nan"));
    EXPECT_FALSE(infinite.Knob()->IsRadial());
    // A huge angle lands in [0, 360) and makes the knob radial.
    KnobFixture huge(Param("RADIAL_GESTURE_START_ANGLE", "1e300"));
    EXPECT_TRUE(huge.Knob()->IsRadial());
    EXPECT_EQ(huge.Knob()->GetRadialStartAngle(), std::fmod(1e300, 360.0));
    // A full range of 1 counts as unset; the multiplier 0 or below becomes 0.25.
    KnobFixture small(Param("LINEAR_GESTURE_FULL_RANGE", "1") +
                      Param("FINE_ADJUST_MULTIPLIER", "-2"));
    EXPECT_EQ(small.Knob()->GetLinearFullRange(), 128);
    EXPECT_EQ(small.Knob()->GetFineAdjustMultiplier(), 0.25);
    // Without frame looks the travel is 128 pixels, one per "frame"; values still change.
    KnobFixture bare("", "");
    EXPECT_EQ(bare.Knob()->GetFrameCount(), 0u);
    EXPECT_EQ(bare.Knob()->GetLinearFullRange(), 128);
    bare.knob->OnWheel(LMouseWheelParam::Create({0, 0}, 0, 1));
    EXPECT_NEAR(bare.knob->GetValue(), 1.0 / 127, 1e-12);
}

} // namespace
} // namespace VX
