// The numeric up-down on a fixture skin, one table: typed numbers validated into the range, the
// filter's "-", the arrow keys and held buttons stepping the value, the skin's text kept until
// the first change, a logarithmic range, and a skin without the parts.
#include "VXFramework/Controls/NumericUpDown.h"
#include "VXFramework/Controls/TextBox.h"
#include "tests/support/ButtonSkin.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace VX {
namespace {

using test::ButtonSkin;
using test::ControlHarness;
using test::NotificationRecorder;
using Text = StringT<WCHAR, char>;

constexpr ULONG kVirtualReturn = 0x0D;
constexpr ULONG kVirtualUp = 0x26;
constexpr ULONG kVirtualDown = 0x28;

// "updown" at (10, 10), 100 x 20: its text box is the left 70 pixels, "buttonUp" the top and
// "buttonDown" the bottom half of the rest. "bare" has none of the parts; both start at
// INITIAL_VALUE 0.5. "other" takes the focus.
const std::string kSkin = ButtonSkin(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="updown" Class="Framework.NumericUpDown" TabStop="1" XPositionAbs="10"
              YPositionAbs="10" XSizeAbs="100" YSizeAbs="20">
    <Skin Name="updown" LookList="Narrow"/>
    <CreateParamList><CreateParam ID="INITIAL_VALUE">0.5</CreateParam></CreateParamList>
    <SubControl Name="textBox" Class="Framework.TextBox" TabStop="1" XSizeAbs="70" YSizeAbs="20">
      <Skin Name="textBox" LookList="Plain"/>
    </SubControl>
    <SubControl Name="buttonUp" Class="Framework.Button" TabStop="2" XPositionAbs="70"
                XSizeAbs="30" YSizeAbs="10">
      <Skin Name="buttonUp" LookList="Button"/>
    </SubControl>
    <SubControl Name="buttonDown" Class="Framework.Button" TabStop="3" XPositionAbs="70"
                YPositionAbs="10" XSizeAbs="30" YSizeAbs="10">
      <Skin Name="buttonDown" LookList="Button"/>
    </SubControl>
  </SubControl>
  <SubControl Name="bare" Class="Framework.NumericUpDown" TabStop="2" XPositionAbs="10"
              YPositionAbs="50" XSizeAbs="100" YSizeAbs="20">
    <Skin Name="bare" LookList="Narrow"/>
    <CreateParamList><CreateParam ID="INITIAL_VALUE">0.5</CreateParam></CreateParamList>
  </SubControl>
  <SubControl Name="other" Class="Test.Control" TabStop="3" XPositionAbs="300"
              YPositionAbs="250" XSizeAbs="20" YSizeAbs="20">
    <Skin Name="other" LookList="Narrow"/>
  </SubControl>
</SubControl>)");

// An owner that refuses every text the numeric up-down is validating.
class Refuser : public LNotificationClient {
public:
    static RCPtr<Refuser> Create() { return RCPtr<Refuser>(new Refuser); }
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>&,
                                const RCPtr<LNotification>& notification) override {
        if (auto* params = dynamic_cast<LTextValidationParams*>(notification->GetParameter().Get()))
            params->isValid = false;
        return 1;
    }

protected:
    Refuser() = default;
    ~Refuser() override = default;
};

struct Rig {
    explicit Rig(const char* name) : harness(kSkin), name(name) {
        updown = RCPtr<LNumericUpDown>::DynamicCast(harness.Find(name));
        recorder->Listen(harness.Find(name), {u"NID_VALUE_CHANGE", u"NID_TEXTBOX_VALIDATING",
                                              u"NID_TEXTBOX_VALIDATED"});
    }
    const RCPtr<LTextBox>& Box() const { return updown->GetTextBox(); }
    double RangeValue() const { return updown->ValueFromNormalized(updown->GetValue()); }
    ULONG Count(const std::string& event) const {
        return static_cast<ULONG>(
            std::count(recorder->events.begin(), recorder->events.end(), name + " " + event));
    }

    ControlHarness harness;
    std::string name;
    RCPtr<LNumericUpDown> updown;
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    RCPtr<Refuser> refuser = Refuser::Create();
};

using Action = std::function<void(Rig&)>;

Action Range(double minimum, double maximum, LONG scale = 0) {
    return [=](Rig& rig) { EXPECT_EQ(rig.updown->SetRange(minimum, maximum, scale), S_OK); };
}

// The value set by program, in range units.
Action Value(double scaled) {
    return [=](Rig& rig) { rig.updown->SetValue(rig.updown->NormalizedFromValue(scaled)); };
}

Action Normalized(double normalized) {
    return [=](Rig& rig) { rig.updown->SetValue(normalized); };
}

// The text box emptied and focused, the characters typed one by one, then Return.
Action Type(const char16_t* characters) {
    return [=](Rig& rig) {
        EXPECT_EQ(rig.Box()->SetFocus(true), S_OK);
        rig.Box()->ApplyText(u"", true);
        for (const char16_t* c = characters; *c; ++c)
            rig.harness.window->OnKey(LKeyParam::Create(KeyCode{*c, 0, false}, true));
        rig.harness.KeyDown(kVirtualReturn);
        rig.harness.KeyUp(kVirtualReturn);
    };
}

// A key pressed and released in the focused text box.
Action Key(ULONG virtualKey) {
    return [=](Rig& rig) {
        EXPECT_EQ(rig.Box()->SetFocus(true), S_OK);
        rig.harness.KeyDown(virtualKey);
        rig.harness.KeyUp(virtualKey);
    };
}

// The button held down for the milliseconds, in steps of 50; the focus stays in the text box.
Action Hold(const char* button, ULONG milliseconds) {
    return [=](Rig& rig) {
        EXPECT_EQ(rig.Box()->SetFocus(true), S_OK);
        const PointT<double> at =
            rig.harness.Find(std::string("updown/") + button)->GetRectInRoot();
        const LONG x = static_cast<LONG>(at.x) + 5;
        const LONG y = static_cast<LONG>(at.y) + 5;
        rig.harness.Press(x, y);
        for (ULONG t = 0; t < milliseconds; t += 50)
            rig.harness.Step(50);
        rig.harness.Release(x, y);
        EXPECT_TRUE(rig.Box()->HasFocus());
    };
}

Action Refuse() {
    return [](Rig& rig) {
        rig.refuser->RegisterForNotification(RCPtr<LNotificationDistributor>(rig.updown.Get()),
                                             u"NID_TEXTBOX_VALIDATING", 0);
    };
}

// The events the numeric up-down sent so far, taken out of the record.
Action Sent(const std::vector<std::string>& events) {
    return [=](Rig& rig) {
        EXPECT_EQ(rig.recorder->events, events);
        rig.recorder->events.clear();
    };
}

// Text handed to the control itself, as an owner does.
Action Say(const char16_t* text) {
    return [=](Rig& rig) { EXPECT_FALSE(rig.updown->SetText(text)); };
}

// A key its text box did not handle.
Action ChildKey(ULONG code) {
    return [=](Rig& rig) {
        rig.updown->OnChildKey(LKeyParam::Create(KeyCode{code, 0, false}, true));
    };
}

// A press on another control that would take the focus; the text box keeps it.
Action PressOther() {
    return [](Rig& rig) {
        rig.harness.Press(305, 255);
        rig.harness.Release(305, 255);
        EXPECT_TRUE(rig.Box()->HasFocus());
    };
}

Action Wait(ULONG milliseconds) {
    return [=](Rig& rig) { rig.harness.Step(milliseconds); };
}

// Checks on the way: the range value and the text box's text.
Action Expect(double scaled, const char16_t* text) {
    return [=](Rig& rig) {
        EXPECT_DOUBLE_EQ(rig.RangeValue(), scaled);
        EXPECT_EQ(rig.Box()->GetText(), Text(text));
    };
}

struct Row {
    const char* name;
    const char* control;
    std::vector<Action> actions;
    double scaled;
    // The text box's text at the end; null for a control without one.
    const char16_t* text;
    ULONG valueChanges;
};

TEST(NumericUpDownTest, TypedTextKeysButtonsAndTheSkinsText) {
    const std::vector<Row> rows = {
        {"above the maximum shows the maximum",
         "updown",
         {Range(0, 100), Value(20),
          // The new value's text is validated as it is shown.
          Sent({"updown NID_TEXTBOX_VALIDATING", "updown NID_TEXTBOX_VALIDATED",
                "updown NID_VALUE_CHANGE"}),
          Type(u"150"),
          // The text box validates as it is focused again; confirmed, the typed text is passed
          // on to the owner and becomes the maximum, whose text is validated in turn.
          Sent({"updown NID_TEXTBOX_VALIDATING", "updown NID_TEXTBOX_VALIDATED",
                "updown NID_TEXTBOX_VALIDATING", "updown NID_TEXTBOX_VALIDATING",
                "updown NID_TEXTBOX_VALIDATED", "updown NID_VALUE_CHANGE",
                "updown NID_TEXTBOX_VALIDATED"})},
         100,
         u"100",
         0},
        {"an owner refusing the text keeps the value and the focus",
         "updown",
         {Range(0, 100), Value(20), Refuse(), Type(u"70"), PressOther()},
         20,
         u"70",
         1},
        {"the maximum typed again is shown formatted",
         "updown",
         {Range(0, 100), Value(100), Type(u"0100")},
         100,
         u"100",
         1},
        {"an equal value inside the range keeps the typed text",
         "updown",
         {Range(0, 100), Value(5), Type(u"05")},
         5,
         u"05",
         1},
        {"a number inside the range is taken",
         "updown",
         {Range(0, 100), Type(u"42")},
         42,
         u"42",
         1},
        {"no number gives a minimum above 0",
         "updown",
         {Range(10, 100), Value(50), Type(u"")},
         10,
         u"10",
         2},
        {"text that is not a number reads as 0, \"nan\" too",
         "updown",
         {Range(10, 100), Value(50), Say(u"nan"), Expect(10, u"10"), Value(50), Say(u"x7")},
         10,
         u"10",
         4},
        {"a negative minimum lets a minus in",
         "updown",
         {Range(-10, 10), Value(0), Type(u"-5")},
         -5,
         u"-5",
         1},
        {"a range running down below 0 lets a minus in and clamps to its lower end",
         "updown",
         {Range(0, -10), Value(-3), Type(u"-5"), Expect(-5, u"-5"), Type(u"-25")},
         -10,
         u"-10",
         3},
        {"without a negative minimum the minus stays out",
         "updown",
         {Range(0, 10), Value(3), Type(u"-5")},
         5,
         u"5",
         2},
        {"Up steps once after the button's hold time",
         "updown",
         {Range(0, 10), Value(3), Key(kVirtualUp), Expect(3, u"3"), Wait(100), Expect(3, u"3"),
          Wait(100), Expect(4, u"4"), Wait(1000)},
         4,
         u"4",
         2},
        {"Down steps once",
         "updown",
         {Range(0, 10), Value(3), Key(kVirtualDown), Wait(200), Wait(1000)},
         2,
         u"2",
         2},
        {"a held button repeats and stops at the maximum",
         "updown",
         {Range(0, 10), Value(7), Hold("buttonUp", 1000)},
         10,
         u"10",
         4},
        {"a held button repeats and stops at the minimum",
         "updown",
         {Range(0, 10), Value(1), Hold("buttonDown", 250), Expect(0, u"0"),
          Hold("buttonDown", 500)},
         0,
         u"0",
         2},
        {"the skin's text stays until the range is set",
         "updown",
         {Expect(0, u""), Range(0, 100)},
         50,
         u"50",
         0},
        {"the skin's text stays until the value changes",
         "updown",
         {Expect(0, u""), Normalized(0.25), Expect(0, u"0"), Range(0, 100)},
         25,
         u"25",
         1},
        {"a logarithmic range steps and takes typed text in range units",
         "updown",
         {Range(1, 1000, 1), Value(10), Key(kVirtualUp), Wait(200), Expect(11, u"11"),
          Type(u"500")},
         500,
         u"500",
         3},
        {"a skin without the parts takes values, ranges and keys",
         "bare",
         {Range(0, 100), Normalized(0.3), Value(2000), Say(u"7"), ChildKey(0x20260000), Wait(1000)},
         7,
         nullptr,
         3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(row.control);
        ASSERT_TRUE(rig.updown);
        EXPECT_DOUBLE_EQ(rig.updown->GetValue(), 0.5);
        for (const Action& action : row.actions)
            action(rig);
        EXPECT_DOUBLE_EQ(rig.RangeValue(), row.scaled);
        if (row.text) {
            EXPECT_EQ(rig.Box()->GetText(), Text(row.text));
        }
        EXPECT_EQ(rig.Count("NID_VALUE_CHANGE"), row.valueChanges);
        // The text box's caret blinks while it has the focus.
        rig.refuser->UnregisterAll();
        EXPECT_EQ(rig.harness.Find("other")->SetFocus(true), S_OK);
        EXPECT_EQ(rig.harness.IdleRegistrations(), 0u);
    }
}

} // namespace
} // namespace VX
