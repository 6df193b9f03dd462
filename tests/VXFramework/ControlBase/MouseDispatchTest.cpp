// Mouse input through the window: the drag threshold, clicks by drag mode, the capture and the
// button flags across releases, the condition notifications of a press, double clicks,
// BeginCapture's refusals, and the focus a press gives.
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::NotificationRecorder;
using test::SkinDocument;

// Drives a small control tree with simulated mouse input and checks what reaches the controls:
// condition bits, notifications, capture and focus. Input goes in through the harness in window
// coordinates, a recorder logs what the control sends, and the tests compare the log with the
// control's bits and the window's capture control. A press starts the capture and sets the
// button's flags; moves may turn it into a drag, and releases decide on a click and end the
// capture. The log keeps growing until a test clears it, so counts cover everything since the last
// clear.
constexpr ULONG kCapture = 0x8;
constexpr ULONG kLeftDown = 0x10;
constexpr ULONG kRightDown = 0x40;
constexpr ULONG kLeftDrag = 0x80;

// c at (10, 10), 50 x 50; box at (100, 10) holds a not-focusable panel with a leaf.
const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="c" Class="Test.Recording" XPositionAbs="10" YPositionAbs="10" XSizeAbs="50"
              YSizeAbs="50"><Skin Name="c" LookList="Narrow"/></SubControl>
  <SubControl Name="box" Class="Test.Control" XPositionAbs="100" YPositionAbs="10"
              XSizeAbs="100" YSizeAbs="100">
    <Skin Name="box" LookList="Narrow"/>
    <SubControl Name="np" Class="Test.Control" XSizeAbs="80" YSizeAbs="80">
      <Skin Name="np" LookList="Narrow"/>
      <CreateParamList><CreateParam ID="NOT_FOCUSABLE">true</CreateParam></CreateParamList>
      <SubControl Name="leaf" Class="Test.Control" XSizeAbs="20" YSizeAbs="20">
        <Skin Name="leaf" LookList="Narrow"/>
      </SubControl>
    </SubControl>
  </SubControl>
</SubControl>)");

// Kept as a named object at namespace scope, because the array behind an initializer_list lives
// only as long as the list it was first created for.
const std::initializer_list<const char16_t*> kMouseNotifications = {
    u"NID_MOUSE_DOWN", u"NID_MOUSE_MOVE",   u"NID_MOUSE_UP",
    u"NID_LEFT_CLICK", u"NID_MIDDLE_CLICK", u"NID_RIGHT_CLICK"};

// Events and parameters are matched by index. A test that uses this has to clear both vectors
// together, or the points would come from other events. The points are relative to c, whose corner
// is at (10, 10): window (21, 30) is reported as (11, 20).
std::vector<PointT<LONG>> MovePoints(const NotificationRecorder& recorder) {
    std::vector<PointT<LONG>> points;
    for (size_t i = 0; i < recorder.events.size(); ++i)
        if (recorder.events[i] == "c NID_MOUSE_MOVE")
            points.push_back(dynamic_cast<LPointParam*>(recorder.parameters[i].Get())->GetPoint());
    return points;
}

// The event text is the control's name, a space and the notification's name, so the same
// notification from another control is not counted.
size_t Count(const NotificationRecorder& recorder, const std::string& event) {
    return std::count(recorder.events.begin(), recorder.events.end(), event);
}

TEST(MouseDispatchTest, AOnePixelMoveStartsADragAfterAMoveAtThePressPoint) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> c = harness.Find("c");
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(c, kMouseNotifications);
    harness.Move(20, 30);
    harness.Press(20, 30);
    // The hover move and the press are dropped from the log, so that MovePoints sees just what the
    // drag produces.
    recorder->events.clear();
    recorder->parameters.clear();
    EXPECT_EQ(harness.window->GetCaptureControl(), c);
    EXPECT_EQ(c->GetConditions() & (kCapture | kLeftDown | kLeftDrag), kCapture | kLeftDown);
    harness.Move(21, 30);
    // Down and drag exclude each other: starting the drag takes the down flag away.
    EXPECT_EQ(c->GetConditions() & (kLeftDown | kLeftDrag), kLeftDrag);
    // One mouse move gives two notifications. The first repeats the press point (20, 30), so a
    // listener sees the drag begin where the button went down, not where the threshold was
    // crossed.
    EXPECT_EQ(MovePoints(*recorder), (std::vector<PointT<LONG>>{{10, 20}, {11, 20}}));
    // A drag without drag behaviour still ends in a click.
    harness.Release(21, 30);
    EXPECT_EQ(Count(*recorder, "c NID_LEFT_CLICK"), 1u);
    EXPECT_FALSE(harness.window->GetCaptureControl());
    EXPECT_EQ(c->GetConditions() & (kCapture | kLeftDown | kLeftDrag), 0u);

    // Threshold 0: the press is a drag at once; a move exactly at the press point is no second
    // move.
    recorder->events.clear();
    recorder->parameters.clear();
    // A negative threshold is refused, while 0 is valid and means that no movement is needed.
    EXPECT_EQ(c->SetDragThreshold(-1), E_INVALIDARG);
    EXPECT_EQ(c->SetDragThreshold(0), S_OK);
    // Moves the pointer to the press point beforehand, so that the hover move falls before the
    // clear and cannot be taken for the drag's first move.
    harness.Move(30, 30);
    recorder->events.clear();
    recorder->parameters.clear();
    harness.Press(30, 30);
    EXPECT_EQ(c->GetConditions() & (kLeftDown | kLeftDrag), kLeftDrag);
    harness.Move(30, 30);
    // The single point is the start of the drag, which the press itself sent; the move to the same
    // place added nothing.
    EXPECT_EQ(MovePoints(*recorder), (std::vector<PointT<LONG>>{{20, 20}}));
    harness.Release(30, 30);
    recorder->UnregisterAll();
}

TEST(MouseDispatchTest, AReleaseIsAClickUnlessADragHadBehaviour) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> c = harness.Find("c");
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(c, {u"NID_LEFT_CLICK"});
    for (LONG mode = 0; mode <= 6; ++mode) {
        for (bool drag : {false, true}) {
            recorder->events.clear();
            harness.Press(20, 20);
            // Set after the press and before the move, so the mode is in place when the drag
            // starts. The move of 5 pixels is more than enough, since one pixel already starts a
            // drag.
            c->SetDragMode(mode, 0);
            if (drag)
                harness.Move(25, 20);
            harness.Release(drag ? 25 : 20, 20);
            // Without a drag the mode does not matter. With one, mode 0 alone still clicks, so 8
            // of the 14 combinations give a click.
            bool click = !drag || mode == 0;
            EXPECT_EQ(recorder->events.size(), click ? 1u : 0u)
                << "mode " << mode << " drag " << drag;
            EXPECT_FALSE(harness.window->GetCaptureControl());
        }
    }
    // Released outside: no click, the capture is released all the same.
    recorder->events.clear();
    harness.Press(20, 20);
    // c ends at x 60, so x 80 is outside it. The release still reaches c because c holds the
    // capture.
    harness.Release(80, 20);
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_FALSE(harness.window->GetCaptureControl());
    EXPECT_EQ(c->GetConditions() & kCapture, 0u);
    recorder->UnregisterAll();
}

TEST(MouseDispatchTest, TheCaptureEndsWithTheLastButton) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> c = harness.Find("c");
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(c, kMouseNotifications);
    harness.Press(20, 20, 1);
    // A second button while the capture is held: its press is reported, the flags are the
    // first press's.
    harness.Press(20, 20, 4);
    EXPECT_EQ(Count(*recorder, "c NID_MOUSE_DOWN"), 2u);
    EXPECT_EQ(c->GetConditions() & (kCapture | kLeftDown | kRightDown), kCapture | kLeftDown);
    // The left button is up now, yet its flag and the capture stay, because the right button is
    // still held. The flags belong to the press that began the capture and go when the last button
    // does. The click does not wait for that.
    harness.Release(20, 20, 1);
    EXPECT_EQ(harness.window->GetCaptureControl(), c);
    EXPECT_EQ(c->GetConditions() & (kCapture | kLeftDown), kCapture | kLeftDown);
    EXPECT_EQ(Count(*recorder, "c NID_LEFT_CLICK"), 1u);
    harness.Release(20, 20, 4);
    EXPECT_FALSE(harness.window->GetCaptureControl());
    EXPECT_EQ(c->GetConditions() & (kCapture | kLeftDown | kRightDown), 0u);
    // Held right first and left second: the left release keeps right's flags.
    harness.Press(20, 20, 4);
    harness.Press(20, 20, 1);
    harness.Release(20, 20, 1);
    EXPECT_EQ(c->GetConditions() & (kCapture | kRightDown), kCapture | kRightDown);
    harness.Release(20, 20, 4);
    EXPECT_EQ(c->GetConditions() & (kCapture | kRightDown), 0u);
    // The log has not been cleared since the start of the test. One right click in all means that
    // the right release of the first sequence, where left had begun the capture, did not count as
    // a click.
    EXPECT_EQ(Count(*recorder, "c NID_RIGHT_CLICK"), 1u);

    // A control disabled while it holds the capture still gets the release, but no click.
    recorder->events.clear();
    harness.Press(20, 20);
    // Disabled between press and release: the release must still arrive, or the capture would stay
    // with a control that no longer reacts to input.
    c->SetEnabled(false);
    harness.Release(20, 20);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"c NID_MOUSE_DOWN", "c NID_MOUSE_UP"}));
    EXPECT_FALSE(harness.window->GetCaptureControl());
    // Not captured and disabled: a press reaches it but is not handled.
    harness.Press(20, 20);
    // Still the two events from before: the disabled control sent no notification for this press
    // and took no capture.
    EXPECT_EQ(recorder->events.size(), 2u);
    EXPECT_FALSE(harness.window->GetCaptureControl());
    recorder->UnregisterAll();
}

TEST(MouseDispatchTest, APressAndReleaseSendTheirConditionChangesInOrder) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> c = harness.Find("c");
    // Puts the pointer over c before anyone listens, so that changes caused by hovering do not mix
    // with those of the press.
    harness.Move(20, 20);
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(c, {u"NID_CONDITION_CHANGE", u"NID_CAPTURE_CONDITION_CHANGE",
                         u"NID_LEFT_DRAG_CONDITION_CHANGE", u"NID_HAS_FOCUS_CONDITION_CHANGE"});
    // A press also gives focus. With the focus already on c, the focus notification listened for
    // above must not appear in the expected list.
    c->SetFocus(true);
    recorder->events.clear();
    harness.Press(20, 20);
    harness.Release(20, 20);
    // Sent once for the press and once for the release, the general notification ahead of the
    // specific ones. The drag notification comes although the pointer does not move, so it also
    // stands for a change of the plain down flag.
    const std::vector<std::string> pair = {"c NID_CONDITION_CHANGE",
                                           "c NID_CAPTURE_CONDITION_CHANGE",
                                           "c NID_LEFT_DRAG_CONDITION_CHANGE"};
    std::vector<std::string> expected = pair;
    expected.insert(expected.end(), pair.begin(), pair.end());
    EXPECT_EQ(recorder->events, expected);
    recorder->UnregisterAll();
}

TEST(MouseDispatchTest, DoubleClickFlagsOnThePressAndTheRelease) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> c = harness.Find("c");
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(c, {u"NID_MOUSE_DOWN", u"NID_MOUSE_UP"});
    harness.Press(20, 20);
    harness.Release(20, 20);
    // Takes the place of the second press. The release after it carries the flag too, and the next
    // ordinary press clears it.
    harness.DoubleClick(20, 20);
    harness.Release(20, 20);
    harness.Press(20, 20);
    harness.Release(20, 20);
    std::vector<bool> flags;
    for (const auto& parameter : recorder->parameters)
        flags.push_back(dynamic_cast<LMouseButtonParam*>(parameter.Get())->doubleClick);
    EXPECT_EQ(flags, (std::vector<bool>{false, false, true, true, false, false}));
    recorder->UnregisterAll();
}

TEST(MouseDispatchTest, BeginCaptureRefusesButtonsThatAreNotHeld) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> c = harness.Find("c");
    EXPECT_EQ(c->BeginCapture(1, 5, 5), 1);
    // The mask of held buttons is set by hand, without a press, so that BeginCapture is tested
    // alone. Button 8 is refused although its bit is set: being held is not enough, the button
    // must also be one that can capture.
    harness.services.buttons = 8 | 1;
    EXPECT_EQ(c->BeginCapture(8, 5, 5), 1);
    EXPECT_FALSE(harness.window->GetCaptureControl());
    EXPECT_EQ(c->BeginCapture(1, 5, 5), S_OK);
    EXPECT_EQ(harness.window->GetCaptureControl(), c);
    // Captured already.
    EXPECT_EQ(c->BeginCapture(1, 5, 5), 1);
    // Ends the capture that no release will end here, as the button was never pressed through the
    // window.
    EXPECT_EQ(c->OnCaptureLost(), S_OK);
}

TEST(MouseDispatchTest, APressInsideANotFocusablePanelFocusesItsNearestFocusableAncestor) {
    ControlHarness harness(kSkin);
    // Focus starts on c, so the check below cannot pass merely because box had it already.
    harness.Find("c")->SetFocus(true);
    // Window (105, 15) lies in leaf, at (5, 5). Leaf is not marked NOT_FOCUSABLE itself, but its
    // parent np is, and that rules out everything inside np; the search goes up to box.
    harness.Press(105, 15);
    harness.Release(105, 15);
    EXPECT_EQ(harness.window->GetFocusControl(), harness.Find("box"));
    harness.Press(20, 20);
    // Checked before the release: the press alone moves the focus.
    EXPECT_EQ(harness.window->GetFocusControl(), harness.Find("c"));
    harness.Release(20, 20);
}

} // namespace
} // namespace VX
