// Buttons through the window: the look of each state, toggles, radio groups, auto-repeat on the
// stepped clock, simulated clicks (Enter and "NID_SIMULATE_CLICK") and passive buttons.
#include "VXFramework/Controls/Button.h"
#include "tests/VXFramework/Controls/TimedLog.h"
#include "tests/support/ButtonSkin.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ButtonSkin;
using test::ControlHarness;
using test::NotificationRecorder;
using test::TimedLog;

// Drives LButton through ControlHarness with pointer moves, presses, keys and a clock that
// advances only when Step is called, so the times are exact. Buttons come from the skin below and
// are looked up by path; their parameters make them toggles, radio buttons or not focusable. What
// a button does is read from its active look index, from its value and from the notifications
// written to a recorder, or to a TimedLog where the time matters. Repeats and simulated clicks
// advance on the idle passes that Step brings about, for which the button registers and must
// deregister again. The constant is the virtual key code of Enter.
constexpr ULONG kEnter = 0x0D;

// Every button 40 x 20 on the window's coordinates (root and groups have no inset).
const std::string kSkin = ButtonSkin(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="plain" Class="Framework.Button" TabStop="1" XPositionAbs="10"
              YPositionAbs="10" XSizeAbs="40" YSizeAbs="20">
    <Skin Name="plain" LookList="Button"/>
  </SubControl>
  <SubControl Name="thumb" Class="Framework.Button" XPositionAbs="60" YPositionAbs="10"
              XSizeAbs="40" YSizeAbs="20">
    <Skin Name="thumb" LookList="Button"/>
    <CreateParamList><CreateParam ID="NOT_FOCUSABLE">true</CreateParam></CreateParamList>
  </SubControl>
  <SubControl Name="toggle" Class="Framework.Button" TabStop="2" XPositionAbs="110"
              YPositionAbs="10" XSizeAbs="40" YSizeAbs="20">
    <Skin Name="toggle" LookList="Button"/>
    <CreateParamList><CreateParam ID="AUTO_VALUE_SET">True</CreateParam></CreateParamList>
  </SubControl>
  <SubControl Name="repeat" Class="Framework.Button" TabStop="3" XPositionAbs="160"
              YPositionAbs="10" XSizeAbs="40" YSizeAbs="20">
    <Skin Name="repeat" LookList="Button"/>
  </SubControl>
  <SubControl Name="group" Class="Test.Control" XPositionAbs="10" YPositionAbs="50"
              XSizeAbs="300" YSizeAbs="40">
    <Skin Name="group" LookList="Narrow"/>
    <SubControl Name="r1" Class="Framework.Button" TabStop="1" XSizeAbs="40" YSizeAbs="20">
      <Skin Name="r1" LookList="Button"/>
      <CreateParamList><CreateParam ID="INITIAL_VALUE">1</CreateParam>
        <CreateParam ID="IS_RADIO">true</CreateParam>
        <CreateParam ID="AUTO_VALUE_SET">true</CreateParam></CreateParamList>
    </SubControl>
    <SubControl Name="r2" Class="Framework.Button" TabStop="2" XPositionAbs="50" XSizeAbs="40"
                YSizeAbs="20">
      <Skin Name="r2" LookList="Button"/>
      <CreateParamList><CreateParam ID="IS_RADIO">true</CreateParam>
        <CreateParam ID="AUTO_VALUE_SET">true</CreateParam></CreateParamList>
    </SubControl>
    <SubControl Name="r3" Class="Framework.Button" TabStop="3" XPositionAbs="100" XSizeAbs="40"
                YSizeAbs="20">
      <Skin Name="r3" LookList="Button"/>
      <CreateParamList><CreateParam ID="IS_RADIO">TRUE</CreateParam>
        <CreateParam ID="AUTO_VALUE_SET">true</CreateParam></CreateParamList>
    </SubControl>
    <SubControl Name="other" Class="Framework.Button" TabStop="4" XPositionAbs="150"
                XSizeAbs="40" YSizeAbs="20">
      <Skin Name="other" LookList="Button"/>
      <CreateParamList><CreateParam ID="INITIAL_VALUE">1</CreateParam>
        <CreateParam ID="IS_RADIO"> true</CreateParam></CreateParamList>
    </SubControl>
  </SubControl>
  <SubControl Name="far" Class="Test.Control" XPositionAbs="10" YPositionAbs="100"
              XSizeAbs="100" YSizeAbs="40">
    <Skin Name="far" LookList="Narrow"/>
    <SubControl Name="farRadio" Class="Framework.Button" XSizeAbs="40" YSizeAbs="20">
      <Skin Name="farRadio" LookList="Button"/>
      <CreateParamList><CreateParam ID="INITIAL_VALUE">1</CreateParam>
        <CreateParam ID="IS_RADIO">true</CreateParam></CreateParamList>
    </SubControl>
  </SubControl>
  <SubControl Name="under" Class="Test.Recording" XPositionAbs="10" YPositionAbs="150"
              XSizeAbs="100" YSizeAbs="40">
    <Skin Name="under" LookList="Narrow"/>
    <SubControl Name="passive" Class="Framework.Button" XSizeAbs="40" YSizeAbs="20">
      <Skin Name="passive" LookList="Button"/>
    </SubControl>
  </SubControl>
</SubControl>)");

// Finds a control by its slash-separated path and returns it as a button. The reference does not
// hold the control, so it must not be used after the harness is gone.
LButton& ButtonAt(const ControlHarness& harness, const std::string& path) {
    auto* button = dynamic_cast<LButton*>(harness.Find(path).Get());
    EXPECT_NE(button, nullptr) << path;
    return *button;
}

// Presses and releases at one point with no move between. That is enough for a click, although the
// pressed look only appears after a move.
void Click(ControlHarness& harness, LONG x, LONG y) {
    harness.Press(x, y);
    harness.Release(x, y);
}

TEST(ButtonTest, TheLookFollowsHoverPressFocusValueAndEnabling) {
    ControlHarness harness(kSkin);
    LButton& plain = ButtonAt(harness, "plain");
    LButton& thumb = ButtonAt(harness, "thumb");
    // With this set the thumb keeps its pressed look when dragged outside; the plain button below
    // lacks it and serves as the contrast.
    thumb.SetKeepPressedOutside(true);
    // The steps form one continuous run: each starts from the pointer, focus, capture and value
    // left by the one before. Inserting or moving a step changes the looks expected after it.
    struct Step {
        const char* what;
        std::function<void()> act;
        LButton& button;
        LONG look;
    };
    // Look indexes while the value is off: 0 at rest, 1 pointer over, 2 pressed, 3 focused, 4
    // focused and over, 5 focused and pressed, 6 disabled. A value of 1 adds 7, so focused becomes
    // 10 and disabled 13. While the button holds the capture, being dragged outside gives the
    // pointer-over look, 4 or 11, unless it keeps its pressed look. Disabling drops the focus and
    // enabling does not bring it back, hence 1 and not 4 afterwards.
    const Step steps[] = {
        {"plain at rest", [] {}, plain, 0},
        {"pointer over", [&] { harness.Move(20, 20); }, plain, 1},
        // The press takes the focus and the capture; without a move the button is not pressed.
        {"pressed, not moved", [&] { harness.Press(20, 20); }, plain, 3},
        {"moved 1 pixel", [&] { harness.Move(21, 20); }, plain, 5},
        {"dragged outside", [&] { harness.Move(300, 250); }, plain, 4},
        {"back inside", [&] { harness.Move(22, 21); }, plain, 5},
        {"released inside", [&] { harness.Release(22, 21); }, plain, 4},
        {"pointer away", [&] { harness.Move(300, 250); }, plain, 3},
        {"on", [&] { plain.SetValue(1); }, plain, 10},
        {"on, pointer over", [&] { harness.Move(20, 20); }, plain, 11},
        {"on, disabled", [&] { plain.SetEnabled(false); }, plain, 13},
        {"off, disabled", [&] { plain.SetValue(0); }, plain, 6},
        {"enabled, over, lost focus", [&] { plain.SetEnabled(true); }, plain, 1},
        {"ancestor disabled", [&] { harness.Root()->SetEnabled(false); }, plain, 6},
        {"ancestor enabled", [&] { harness.Root()->SetEnabled(true); }, plain, 1},
        // A thumb keeps its pressed look outside while captured; it never takes the focus.
        {"thumb pressed and moved", [&] { harness.Press(70, 20), harness.Move(72, 20); }, thumb, 2},
        {"thumb dragged outside", [&] { harness.Move(300, 250); }, thumb, 2},
        {"thumb on, outside", [&] { thumb.SetValue(1); }, thumb, 9},
        {"thumb released outside", [&] { harness.Release(300, 250); }, thumb, 7},
        {"plain button dragged outside",
         [&] { harness.Press(20, 20), harness.Move(22, 20), harness.Move(300, 250); }, plain, 4},
        {"plain button on, outside", [&] { plain.SetValue(1); }, plain, 11},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(step.button.GetActiveLookIndex(), step.look) << step.what;
    }
    // Ends the press that the last steps left open, so the capture is given up before the final
    // check.
    harness.Release(300, 250);
    // The thumb was pressed and dragged, yet NOT_FOCUSABLE kept the focus from it.
    EXPECT_FALSE(thumb.HasFocus());
}

TEST(ButtonTest, AToggleFlipsItsValueBeforeReportingTheClick) {
    ControlHarness harness(kSkin);
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    // Both notifications go to one recorder, which keeps them in the order they were sent.
    recorder->Listen(harness.Find("toggle"), {u"NID_VALUE_CHANGE", u"NID_LEFT_CLICK"});
    LButton& toggle = ButtonAt(harness, "toggle");
    // The skin writes this parameter as "True" here and "true" elsewhere, so the comparison
    // ignores case.
    EXPECT_TRUE(toggle.GetAutoValueSet());
    EXPECT_FALSE(toggle.GetRadio());
    Click(harness, 120, 20);
    EXPECT_EQ(toggle.GetValue(), 1);
    Click(harness, 121, 20);
    EXPECT_EQ(toggle.GetValue(), 0);
    // The value changes first, so whoever handles the click already reads the new value.
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"toggle NID_VALUE_CHANGE", "toggle NID_LEFT_CLICK",
                                        "toggle NID_VALUE_CHANGE", "toggle NID_LEFT_CLICK"}));
    // A plain button reports the click and keeps its value.
    Click(harness, 20, 20);
    EXPECT_EQ(ButtonAt(harness, "plain").GetValue(), 0);
}

TEST(ButtonTest, SettingARadioButtonClearsOnlyItsRadioSiblings) {
    ControlHarness harness(kSkin);
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    for (const char* path : {"group/r1", "group/r2", "group/r3", "group/other", "far/farRadio"})
        recorder->Listen(harness.Find(path), {u"NID_VALUE_CHANGE", u"NID_LEFT_CLICK"});
    EXPECT_TRUE(ButtonAt(harness, "group/r3").GetRadio());
    // This button's IS_RADIO value has a leading blank. It is not trimmed and does not count as
    // true, so the button stands among radio buttons without being one. The upper-case TRUE of r3
    // is accepted.
    EXPECT_FALSE(ButtonAt(harness, "group/other").GetRadio());
    // Packs the five values into a string of digits in the order r1, r2, r3, other, farRadio.
    auto values = [&] {
        std::string out;
        for (const char* path : {"group/r1", "group/r2", "group/r3", "group/other", "far/farRadio"})
            out += std::to_string(static_cast<int>(harness.Find(path)->GetValue()));
        return out;
    };
    // The buttons with INITIAL_VALUE 1 start set: r1, other and farRadio.
    EXPECT_EQ(values(), "10011");

    // The group starts at (10, 50) and r2 lies 50 to its right, so (70, 60) falls inside r2.
    Click(harness, 70, 60);
    // Only r1 is cleared. The button called other is a sibling but no radio button, and farRadio
    // is a radio button with a different parent.
    EXPECT_EQ(values(), "01011");
    // The old button reports its change before the new one does, and the click comes last.
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"r1 NID_VALUE_CHANGE", "r2 NID_VALUE_CHANGE",
                                        "r2 NID_LEFT_CLICK"}));
    // Clicking the set radio button again keeps it set and only reports the click.
    recorder->events.clear();
    Click(harness, 71, 60);
    EXPECT_EQ(values(), "01011");
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"r2 NID_LEFT_CLICK"}));
    // A value set by program clears the siblings too.
    recorder->events.clear();
    harness.Find("group/r3")->SetValue(1);
    EXPECT_EQ(values(), "00111");
    // A value set by program sends the two value changes but no click.
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"r2 NID_VALUE_CHANGE", "r3 NID_VALUE_CHANGE"}));
    // r2 is off, still under the pointer and focused.
    EXPECT_EQ(harness.Find("group/r2")->GetActiveLookIndex(), 4);
}

TEST(ButtonTest, AnAutoRepeatButtonRepeatsWhileHeldAndPausesOutside) {
    ControlHarness harness(kSkin);
    LButton& repeat = ButtonAt(harness, "repeat");
    repeat.SetAutoRepeat(true);
    // Moves the clock away from its start before the log is created. The log counts from its own
    // creation, so the first line below still reads 0.
    harness.Step(1000);
    RCPtr<TimedLog> log = TimedLog::Create(harness);
    log->Listen(harness.Find("repeat"), {u"NID_BUTTON_AUTOREPEAT", u"NID_LEFT_CLICK"});
    // The first repeat is sent by the press itself, at 0. The next is due 300 ms later and the
    // following ones 100 ms apart.
    harness.Press(170, 20);
    // The series is running at once, before any idle pass has taken place.
    EXPECT_TRUE(repeat.IsRepeating());
    // Idle passes every 8 ms: each repeat comes on the first pass at or after its time and the
    // next is timed from that pass (300 -> 304, 404 -> 408, 508 -> 512).
    for (int i = 0; i < 70; ++i)
        harness.Step(8);
    std::vector<std::string> expected = {
        "0 repeat NID_BUTTON_AUTOREPEAT", "304 repeat NID_BUTTON_AUTOREPEAT",
        "408 repeat NID_BUTTON_AUTOREPEAT", "512 repeat NID_BUTTON_AUTOREPEAT"};
    EXPECT_EQ(log->lines, expected);
    // Outside, the countdown stands still with 52 ms left; back inside it runs on from there.
    harness.Move(300, 250);
    // The 70 passes above brought the time to 560, while the next repeat was due at 512 + 100 =
    // 612, which leaves the 52 ms. These 125 passes add 1000 ms without using any of it.
    for (int i = 0; i < 125; ++i)
        harness.Step(8);
    EXPECT_EQ(log->lines, expected);
    harness.Move(170, 20);
    // Back inside at 1560, six passes give 48 ms, which is too little; the seventh gives 56 and
    // passes the remaining 52, so the repeat comes at 1616.
    for (int i = 0; i < 7; ++i)
        harness.Step(8);
    expected.push_back("1616 repeat NID_BUTTON_AUTOREPEAT");
    EXPECT_EQ(log->lines, expected);
    // Releasing inside ends the series and still reports one ordinary click.
    harness.Release(170, 20);
    EXPECT_FALSE(repeat.IsRepeating());
    expected.push_back("1616 repeat NID_LEFT_CLICK");
    // Half a second more would hold several repeats if the series were still alive.
    harness.Step(500);
    EXPECT_EQ(log->lines, expected);
    // No registration for idle passes may be left behind, or the button would go on being called
    // for nothing.
    EXPECT_EQ(repeat.GetIdleUsers(), 0);
}

// With passes 10 ms apart the repeats fall due exactly on a pass; sums of tenths of a second
// must not make one a pass late (the countdown reaching a few units of the last place above 0).
TEST(ButtonTest, RepeatsDueOnAPassComeOnThatPass) {
    ControlHarness harness(kSkin);
    LButton& repeat = ButtonAt(harness, "repeat");
    repeat.SetAutoRepeat(true);
    harness.Step(1000);
    RCPtr<TimedLog> log = TimedLog::Create(harness);
    // Clicks are left out at first, so the release below adds no line to the log.
    log->Listen(harness.Find("repeat"), {u"NID_BUTTON_AUTOREPEAT"});
    harness.Press(170, 20);
    // These passes end at 550 with the next repeat due at 600, so 50 ms are left when the pointer
    // goes outside.
    for (int i = 0; i < 55; ++i)
        harness.Step(10);
    harness.Move(300, 250);
    for (int i = 0; i < 100; ++i)
        harness.Step(10);
    harness.Move(170, 20);
    // The pointer returns at 1550 and the fifth pass is exactly 1600. The sixth would show a
    // repeat that came one pass late at 1610.
    for (int i = 0; i < 6; ++i)
        harness.Step(10);
    harness.Release(170, 20);
    EXPECT_EQ(log->lines, (std::vector<std::string>{"0 repeat NID_BUTTON_AUTOREPEAT",
                                                    "300 repeat NID_BUTTON_AUTOREPEAT",
                                                    "400 repeat NID_BUTTON_AUTOREPEAT",
                                                    "500 repeat NID_BUTTON_AUTOREPEAT",
                                                    "1600 repeat NID_BUTTON_AUTOREPEAT"}));
    // A simulated click held for exactly 150 ms ends on that pass.
    log->Listen(harness.Find("repeat"), {u"NID_LEFT_CLICK"});
    // Clears the lines and sets the log's time back to 0, so the clicks below are timed from here.
    log->Restart();
    // Three clicks follow each other with no gap, each given exactly 15 * 10 = 150 ms. A new click
    // finishes one still running, so the third, with none after it, shows most clearly whether a
    // click ends on its own pass.
    for (int i = 0; i < 3; ++i) {
        repeat.SimulateClick();
        for (int step = 0; step < 15; ++step)
            harness.Step(10);
    }
    // On an auto-repeat button a simulated click sends one repeat as well, at the end of the 150
    // ms together with the click and not at its start.
    EXPECT_EQ(log->lines, (std::vector<std::string>{
                              "150 repeat NID_BUTTON_AUTOREPEAT", "150 repeat NID_LEFT_CLICK",
                              "300 repeat NID_BUTTON_AUTOREPEAT", "300 repeat NID_LEFT_CLICK",
                              "450 repeat NID_BUTTON_AUTOREPEAT", "450 repeat NID_LEFT_CLICK"}));
    EXPECT_EQ(repeat.GetIdleUsers(), 0);
}

TEST(ButtonTest, SimulatedClicksShowThePressThenClick) {
    ControlHarness harness(kSkin);
    LButton& toggle = ButtonAt(harness, "toggle");
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(harness.Find("toggle"), {u"NID_VALUE_CHANGE", u"NID_LEFT_CLICK"});
    RCPtr<LNotificationReceiver> receiver(harness.Find("toggle").Get());
    SendNotificationTo(receiver, u"NID_SIMULATE_CLICK", nullptr);
    EXPECT_TRUE(toggle.IsSimulating());
    // A simulated click takes the focus as a real press does.
    EXPECT_TRUE(toggle.HasFocus());
    // The simulated press shows the plain pressed look 2 even though the button has the focus,
    // where a real press would show 5.
    EXPECT_EQ(toggle.GetActiveLookIndex(), 2);
    // The press is shown for 150 ms, so after 140 nothing may have been reported yet.
    harness.Step(140);
    EXPECT_TRUE(recorder->events.empty());
    // A second click 140 ms into the first finishes the first at once and shows its own press.
    SendNotificationTo(receiver, u"NID_SIMULATE_CLICK", nullptr);
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"toggle NID_VALUE_CHANGE", "toggle NID_LEFT_CLICK"}));
    // The first click has set the value to 1, so the pressed look is now the one for a set button:
    // 2 + 7 = 9.
    EXPECT_EQ(toggle.GetActiveLookIndex(), 9);
    // The second click has its own full 150 ms. At 140 it is still pending, and the 10 below
    // complete it.
    harness.Step(140);
    EXPECT_EQ(recorder->events.size(), 2u);
    harness.Step(10);
    EXPECT_EQ(recorder->events.size(), 4u);
    // Two clicks flipped the value twice, from 0 to 1 and back.
    EXPECT_EQ(toggle.GetValue(), 0);
    EXPECT_FALSE(toggle.IsSimulating());
    // The press is over and the focus stays, so the look is 3.
    EXPECT_EQ(toggle.GetActiveLookIndex(), 3);
    EXPECT_EQ(toggle.GetIdleUsers(), 0);

    // Enter clicks; with a modifier, or released, it is passed on.
    recorder->events.clear();
    // The keys reach the toggle because the simulated clicks above gave it the focus.
    for (ULONG modifiers : {Modifiers::kShift, Modifiers::kCtrl, Modifiers::kAlt}) {
        harness.KeyDown(kEnter, modifiers);
        EXPECT_FALSE(toggle.IsSimulating()) << modifiers;
    }
    harness.KeyUp(kEnter);
    EXPECT_FALSE(toggle.IsSimulating());
    // Called directly to see the result: 1 means the key was not handled, so it can go on to
    // others.
    EXPECT_EQ(toggle.OnKeyDown(LKeyParam::Create(
                  KeyCode::FromVirtualKey(kEnter, true, false, Modifiers::kShift), true)),
              1);
    // Plain Enter takes the same way as the notification: the press is shown first and reported
    // after 150 ms.
    harness.KeyDown(kEnter);
    EXPECT_TRUE(toggle.IsSimulating());
    harness.Step(150);
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"toggle NID_VALUE_CHANGE", "toggle NID_LEFT_CLICK"}));

    // A disabled button ignores the notification.
    recorder->events.clear();
    // Only the button is disabled; the notification is still delivered to it, and the button
    // itself must refuse it.
    toggle.SetEnabled(false);
    SendNotificationTo(receiver, u"NID_SIMULATE_CLICK", nullptr);
    EXPECT_FALSE(toggle.IsSimulating());
    harness.Step(200);
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(toggle.GetIdleUsers(), 0);
}

TEST(ButtonTest, ARepeatSeriesAndASimulatedClickShareOneIdleRegistration) {
    ControlHarness harness(kSkin);
    LButton& repeat = ButtonAt(harness, "repeat");
    repeat.SetAutoRepeat(true);
    // The series starts first and ends first.
    harness.Press(170, 20);
    // The held series and the simulated click both need idle passes now, yet the button must be
    // registered only once.
    repeat.SimulateClick();
    EXPECT_EQ(repeat.GetIdleUsers(), 1);
    harness.Release(170, 20);
    // The series is over but the click is still pending. Dropping the registration here would
    // leave the click unfinished.
    EXPECT_EQ(repeat.GetIdleUsers(), 1);
    harness.Step(150);
    // The click was the last to need the passes, so its end gives up the registration.
    EXPECT_EQ(repeat.GetIdleUsers(), 0);
    // The click starts first and ends first; a second click joins the first.
    repeat.SimulateClick();
    harness.Press(170, 20);
    repeat.SimulateClick();
    EXPECT_EQ(repeat.GetIdleUsers(), 1);
    // The second click restarted the 150 ms, so this step ends it while the button is still held.
    harness.Step(150);
    EXPECT_TRUE(repeat.IsRepeating());
    // This is the opposite order: the click's end must not take the passes away from the running
    // series.
    EXPECT_EQ(repeat.GetIdleUsers(), 1);
    harness.Release(170, 20);
    EXPECT_EQ(repeat.GetIdleUsers(), 0);
}

TEST(ButtonTest, APassiveButtonIsNeverHitAndKeepsTheLookItsOwnerSets) {
    ControlHarness harness(kSkin);
    LButton& passive = ButtonAt(harness, "under/passive");
    // As long as it is not passive the button is found under the pointer like any other: its area
    // starts at (10, 150) and covers (20, 160).
    EXPECT_EQ(harness.MovePointer(20, 160), RCPtr<LControl>(&passive));
    passive.SetPassive(true);
    // The owner's choice is made after the button turned passive, and it is the look the final
    // check expects.
    passive.SelectLook(5);
    // The same place now yields the parent, as though the button were not there.
    EXPECT_EQ(harness.MovePointer(20, 161), harness.Find("under"));
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(harness.Find("under"), {u"NID_LEFT_CLICK"});
    recorder->Listen(harness.Find("under/passive"), {u"NID_LEFT_CLICK"});
    Click(harness, 21, 160);
    // The click goes to the parent alone; the passive button sends nothing.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"under NID_LEFT_CLICK"}));
    // On an ordinary button, being set and disabled would lead to look 13. The explicit UpdateLook
    // shows that even a direct request leaves the chosen 5 in place.
    passive.SetValue(1);
    passive.SetEnabled(false);
    passive.UpdateLook();
    EXPECT_EQ(passive.GetActiveLookIndex(), 5);
}

} // namespace
} // namespace VX
