// The panel's keys: a sibling key offered to its children with consumption reported back, and a
// child's key in a panel without parent going to the application's hot keys only.
#include "VXFramework/Controls/Panel.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::NotificationRecorder;
using test::RecordingControl;
using test::SkinDocument;
using test::StringDocument;

constexpr ULONG kF2 = 0x71;
constexpr ULONG kF3 = 0x72;
constexpr ULONG kF6 = 0x75;

const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Framework.Panel">
  <SubControl Name="side" Class="Test.Recording" TabStop="1" XSizeAbs="10" YSizeAbs="10"/>
  <SubControl Name="panel" Class="Framework.Panel" TabStop="2" XSizeAbs="100" YSizeAbs="100">
    <SubControl Name="x" Class="Test.Recording" TabStop="1" XSizeAbs="10" YSizeAbs="10"/>
    <SubControl Name="y" Class="Test.Recording" TabStop="2" XSizeAbs="10" YSizeAbs="10"/>
  </SubControl>
</SubControl>)");

const std::string kStrings = StringDocument({
    {"TestApp|root", {{"GHK.Save", "VKEY_F2"}}},
    {"Framework.Panel|x", {{"LHK.Ex", "VKEY_F3"}}},
    {"Framework.Panel|y", {{"LHK.Why", "VKEY_F3"}, {"LHK.Only", "VKEY_F2"}}},
});

TEST(PanelTest, SiblingKeysGoToTheChildrenWithTheirConsumptionReported) {
    ControlHarness harness(kSkin, u"root", kStrings);
    RCPtr<LControl> root = harness.Root();
    RCPtr<LControl> panel = harness.Find("panel");
    ASSERT_NE(dynamic_cast<LPanel*>(panel.Get()), nullptr);
    for (const auto& [path, command] : {std::pair{"panel/x", u"Ex"}, std::pair{"panel/y", u"Why"},
                                        std::pair{"panel/y", u"Only"}}) {
        auto* recording = dynamic_cast<RecordingControl*>(harness.Find(path).Get());
        recording->GetClassHandler()->AddDirectHandler(&RecordingControl::OnClassNotification,
                                                       command);
    }
    auto offer = [&](ULONG virtualKey, ULONG modifiers) {
        RCPtr<LSiblingKeyParam> offered = LSiblingKeyParam::Create(
            KeyCode::FromVirtualKey(virtualKey, true, false, modifiers), harness.Find("side"));
        panel->ReceiveNotification(RCPtr<LNotificationDistributor>(root.Get()),
                                   CreateNotification(u"NID_SIBLING_KEY", offered));
        return offered->unconsumed;
    };
    // Both children bind F3: the last in the panel's order is asked first and takes it.
    RecordingControl::Log().clear();
    EXPECT_EQ(offer(kF3, 0), 0);
    EXPECT_EQ(RecordingControl::Log(), (std::vector<std::string>{"y class Why"}));
    RecordingControl::Log().clear();
    EXPECT_EQ(offer(kF3, Modifiers::kCtrl), 1);
    EXPECT_EQ(offer(kF6, 0), 1);
    EXPECT_TRUE(RecordingControl::Log().empty());
    // A child that does not accept input does not take it.
    harness.Find("panel/y")->SetEnabled(false);
    EXPECT_EQ(offer(kF3, 0), 0);
    EXPECT_EQ(RecordingControl::Log(), (std::vector<std::string>{"x class Ex"}));

    // Through the window: side's key reaches the panel as a sibling key.
    RecordingControl::Log().clear();
    harness.Find("panel/y")->SetEnabled(true);
    harness.Find("side")->SetFocus(true);
    harness.KeyDown(kF2);
    EXPECT_EQ(RecordingControl::Log(), (std::vector<std::string>{"y class Only"}));
}

TEST(PanelTest, AChildsKeyInAPanelWithoutParentGoesToTheApplicationOnly) {
    ControlHarness harness(kSkin, u"root", kStrings);
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->RegisterForNotification(RCPtr<LNotificationDistributor>(harness.window.Get()),
                                      u"Save", 0);
    recorder->RegisterForNotification(
        RCPtr<LNotificationDistributor>(GetApplicationNotificationCenter().Get()), u"AppKey", 0);
    harness.app->GetHotKeyManager()->AddHotKey(KeyCode::FromVirtualKey(kF6, true, false, 0),
                                               u"AppKey");
    // y's own F2 is disabled with y; the window binds F2 too, but a root panel does not ask it.
    harness.Find("panel/y")->SetEnabled(false);
    harness.Find("side")->SetFocus(true);
    harness.KeyDown(kF2);
    harness.KeyDown(kF6);
    harness.Idle();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"? AppKey"}));
    recorder->UnregisterAll();
}

} // namespace
} // namespace VX
