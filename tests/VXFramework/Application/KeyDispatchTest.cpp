// The key path through the window: Tab, Shift+Tab and Ctrl+Tab through panels and containers,
// a control that wants Tab, sibling hot keys before the window's and the application's, Tab
// cycling between windows, and keys to a disabled control.
#include "VXFramework/Controls/Panel.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::HeadlessWindowServices;
using test::NotificationRecorder;
using test::SkinDocument;
using test::StringDocument;

constexpr ULONG kTab = 9;
constexpr ULONG kF2 = 0x71;
constexpr ULONG kF5 = 0x74;
constexpr ULONG kF6 = 0x75;

// root: screen (p1: a b c, p2: d e), after, keeper (wants Tab). Everything focusable.
const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <SubControl Name="screen" Class="Test.Control" TabStop="1" XSizeAbs="300" YSizeAbs="200">
    <SubControl Name="p1" Class="Framework.Panel" TabStop="1" XSizeAbs="100" YSizeAbs="100">
      <SubControl Name="a" Class="Test.Recording" TabStop="1" XSizeAbs="10" YSizeAbs="10"/>
      <SubControl Name="b" Class="Test.Recording" TabStop="2" XSizeAbs="10" YSizeAbs="10"/>
      <SubControl Name="c" Class="Test.Recording" TabStop="3" XSizeAbs="10" YSizeAbs="10"/>
    </SubControl>
    <SubControl Name="p2" Class="Framework.Panel" TabStop="2" XPositionAbs="150"
                XSizeAbs="100" YSizeAbs="100">
      <SubControl Name="d" Class="Test.Recording" TabStop="1" XSizeAbs="10" YSizeAbs="10"/>
      <SubControl Name="e" Class="Test.Recording" TabStop="2" XSizeAbs="10" YSizeAbs="10"/>
    </SubControl>
  </SubControl>
  <SubControl Name="after" Class="Test.Control" TabStop="2" YPositionAbs="250" XSizeAbs="10"
              YSizeAbs="10"/>
  <SubControl Name="keeper" Class="Test.Control" TabStop="3" YPositionAbs="270" XSizeAbs="10"
              YSizeAbs="10">
    <CreateParamList><CreateParam ID="WANTS_TAB">true</CreateParam></CreateParamList>
  </SubControl>
</SubControl>)");

// The window binds F2 and F5; b and c bind F2 of their own.
const std::string kStrings = StringDocument({
    {"TestApp|root", {{"GHK.Save", "VKEY_F2"}, {"GHK.Refresh", "VKEY_F5"}}},
    {"Framework.Panel|b", {{"LHK.Bee", "VKEY_F2"}}},
    {"Framework.Panel|c", {{"LHK.Cee", "VKEY_F2"}}},
});

std::string Focused(const ControlHarness& harness) {
    const RCPtr<LControl>& focus = harness.window->GetFocusControl();
    return focus ? focus->GetName().ToNarrow().c_str() : "(none)";
}

TEST(KeyDispatchTest, TabShiftTabAndCtrlTabWalkTheFocus) {
    ControlHarness harness(kSkin, u"root", kStrings);
    const struct {
        const char* start;
        ULONG modifiers;
        const char* focused;
    } rows[] = {
        {"screen/p1/a", 0, "b"},
        // Panels inside a control never wrap: the focus leaves for the next panel.
        {"screen/p1/c", 0, "d"},
        // Shift+Tab from the window's first control: the window's cycle wraps to its last.
        {"screen/p1/a", Modifiers::kShift, "keeper"},
        {"screen/p2/d", Modifiers::kShift, "c"},
        // A key from the keyboard leaves a container that is not a panel at its end too.
        {"screen/p2/e", 0, "after"},
        {"after", 0, "keeper"},
        {"after", Modifiers::kShift, "e"},
        // Ctrl+Tab leaves the container from any child: out of the panel and the screen.
        {"screen/p1/b", Modifiers::kCtrl, "after"},
        {"screen/p2/d", Modifiers::kCtrl, "after"},
        // Ctrl+Shift+Tab leaves the root backwards: the window's cycle wraps to its last.
        {"screen/p1/b", Modifiers::kCtrl | Modifiers::kShift, "keeper"},
        // A control that wants Tab keeps it.
        {"keeper", 0, "keeper"},
    };
    for (const auto& row : rows) {
        harness.Find(row.start)->SetFocus(true);
        harness.KeyDown(kTab, row.modifiers);
        EXPECT_EQ(Focused(harness), row.focused) << row.start << " " << row.modifiers;
    }
}

TEST(KeyDispatchTest, SiblingHotKeysComeBeforeTheWindowsAndTheApplications) {
    ControlHarness harness(kSkin, u"root", kStrings);
    RCPtr<LControl> b = harness.Find("screen/p1/b");
    RCPtr<LControl> c = harness.Find("screen/p1/c");
    ASSERT_TRUE(b->HasHotKey(u"Bee") && c->HasHotKey(u"Cee"));
    for (const auto& [control, command] : {std::pair{b, u"Bee"}, std::pair{c, u"Cee"}}) {
        auto* recording = dynamic_cast<test::RecordingControl*>(control.Get());
        recording->GetClassHandler()->AddDirectHandler(&test::RecordingControl::OnClassNotification,
                                                       command);
    }
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    RCPtr<LNotificationDistributor> window(harness.window.Get());
    for (const char16_t* name : {u"Save", u"Refresh", u"AppOnly"})
        recorder->RegisterForNotification(window, name, 0);
    RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
    ASSERT_TRUE(center);
    recorder->RegisterForNotification(RCPtr<LNotificationDistributor>(center.Get()), u"AppOnly", 0);
    harness.app->GetHotKeyManager()->AddHotKey(KeyCode::FromVirtualKey(kF6, true, false, 0),
                                               u"AppOnly");
    harness.app->GetHotKeyManager()->AddHotKey(KeyCode::FromVirtualKey(kF5, true, false, 0),
                                               u"AppOnly");

    // From a: b and c both bind F2. The receivers are asked from the end of the order that
    // starts after a in tab order (b, c): c takes the key, b and the window never see it.
    harness.Find("screen/p1/a")->SetFocus(true);
    test::RecordingControl::Log().clear();
    harness.KeyDown(kF2);
    harness.Idle();
    EXPECT_EQ(test::RecordingControl::Log(), (std::vector<std::string>{"c class Cee"}));
    EXPECT_TRUE(recorder->events.empty());
    // A control's own keys come first.
    harness.Find("screen/p1/c")->SetFocus(true);
    test::RecordingControl::Log().clear();
    harness.KeyDown(kF2);
    EXPECT_EQ(test::RecordingControl::Log(), (std::vector<std::string>{"c class Cee"}));
    // The key-up of a virtual-key binding matches nothing; it goes all the way unhandled.
    harness.KeyUp(kF2);

    // F5: the window's, posted to its queue; the application's binding is not asked.
    harness.KeyDown(kF5);
    EXPECT_TRUE(recorder->events.empty());
    harness.Idle();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"? Refresh"}));
    // F6: only the application binds it; it arrives through the application center.
    recorder->events.clear();
    harness.KeyDown(kF6);
    harness.Idle();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"? AppOnly"}));

    // A disabled control that is still the window's focus control ignores keys.
    recorder->events.clear();
    RCPtr<LControl> a = harness.Find("screen/p1/a");
    a->SetEnabled(false);
    harness.window->SetPendingFocus(a);
    harness.KeyDown(kF5);
    harness.KeyDown(kTab);
    harness.Idle();
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(Focused(harness), "a");
    recorder->UnregisterAll();
}

// Plain Tab and Shift+Tab from the keyboard with two windows: the focus walks the whole window,
// out of panels and containers alike, and past the window's last (or first) control the other
// window is activated.
TEST(KeyDispatchTest, PlainTabWalksTheWholeWindowThenMovesToTheNextWindow) {
    ControlHarness harness(kSkin, u"root", kStrings);
    HeadlessWindowServices second;
    second.active = false;
    RCPtr<LRootWindow> secondWindow = LRootWindow::Create(nullptr, &second);
    harness.app->AddRootWindow(secondWindow);
    harness.Find("screen/p1/a")->SetFocus(true);
    std::vector<std::string> walk;
    for (int i = 0; i < 6; ++i) {
        harness.KeyDown(kTab);
        walk.push_back(Focused(harness));
    }
    EXPECT_EQ(walk, (std::vector<std::string>{"b", "c", "d", "e", "after", "keeper"}));
    EXPECT_EQ(second.focusRequests, 0u);
    // Backwards from the window's first control: the other window.
    harness.Find("screen/p1/a")->SetFocus(true);
    harness.KeyDown(kTab, Modifiers::kShift);
    EXPECT_EQ(second.focusRequests, 1u);
    EXPECT_EQ(Focused(harness), "a");
    // Forwards past the window's last control (the keeper disabled): the other window.
    harness.Find("keeper")->SetEnabled(false);
    harness.Find("after")->SetFocus(true);
    harness.KeyDown(kTab);
    EXPECT_EQ(second.focusRequests, 2u);
    EXPECT_EQ(Focused(harness), "after");
    harness.app->RemoveRootWindow(secondWindow);
    secondWindow->ReleaseReferences();
}

TEST(KeyDispatchTest, CycleFocusWithOneWindowSeveralAndAModalOne) {
    ControlHarness harness(kSkin, u"root", kStrings);
    auto tab = [](ULONG modifiers) {
        return LKeyParam::Create(KeyCode::FromVirtualKey(kTab, true, false, modifiers), true);
    };
    // One window: the focus wraps to the first or the last focusable control.
    harness.Find("screen/p1/c")->SetFocus(true);
    harness.window->CycleFocus(tab(0));
    EXPECT_EQ(Focused(harness), "a");
    harness.window->CycleFocus(tab(Modifiers::kShift));
    EXPECT_EQ(Focused(harness), "keeper");
    // Modal or inactive: nothing.
    harness.services.modal = true;
    harness.window->CycleFocus(tab(0));
    EXPECT_EQ(Focused(harness), "keeper");
    harness.services.modal = false;

    // Three windows: Shift+Tab from the first activates the last, Tab the second.
    HeadlessWindowServices second;
    HeadlessWindowServices third;
    second.active = third.active = false;
    RCPtr<LRootWindow> secondWindow = LRootWindow::Create(nullptr, &second);
    RCPtr<LRootWindow> thirdWindow = LRootWindow::Create(nullptr, &third);
    harness.app->AddRootWindow(secondWindow);
    harness.app->AddRootWindow(thirdWindow);
    harness.window->CycleFocus(tab(Modifiers::kShift));
    EXPECT_EQ(third.focusRequests, 1u);
    EXPECT_EQ(second.focusRequests, 0u);
    EXPECT_EQ(Focused(harness), "keeper");
    harness.window->CycleFocus(tab(0));
    EXPECT_EQ(second.focusRequests, 1u);
    // The key path reaches it too: Ctrl+Tab at the root.
    harness.Find("after")->SetFocus(true);
    harness.KeyDown(kTab, Modifiers::kCtrl);
    EXPECT_EQ(second.focusRequests, 2u);
    harness.app->RemoveRootWindow(thirdWindow);
    harness.app->RemoveRootWindow(secondWindow);
    thirdWindow->ReleaseReferences();
    secondWindow->ReleaseReferences();
}

} // namespace
} // namespace VX
