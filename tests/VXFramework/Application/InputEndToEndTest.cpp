// A window driven only through its entry points: the wheel scrolls a list of 50 rows with its
// bar in step, a kinetic drag flings and decays over idle passes, Tab walks a panel in tab order,
// a window hot key's command arrives through the window's queue, and releasing the window leaves
// no idle registration and no control behind.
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

std::string Skin() {
    std::string rows;
    for (int i = 0; i < 50; ++i)
        rows += "<SubControl Name=\"row" + std::to_string(i) +
                "\" Class=\"Test.Recording\" YPositionAbs=\"" + std::to_string(i * 20) +
                "\" XSizeAbs=\"180\" YSizeAbs=\"20\"><Skin Name=\"row\" LookList=\"Narrow\"/>"
                "</SubControl>";
    return SkinDocument(R"(
<SubControl Name="root" Class="Test.Control"><Skin Name="root" LookList="Narrow"/>
  <SubControl Name="panel" Class="Framework.Panel" XSizeAbs="150" YSizeAbs="100">
    <Skin Name="panel" LookList="Narrow"/>
    <SubControl Name="third" Class="Test.Recording" TabStop="3" XPositionAbs="100" XSizeAbs="20"
                YSizeAbs="20"><Skin Name="third" LookList="Narrow"/></SubControl>
    <SubControl Name="first" Class="Test.Recording" TabStop="1" XSizeAbs="20" YSizeAbs="20">
      <Skin Name="first" LookList="Narrow"/></SubControl>
    <SubControl Name="second" Class="Test.Recording" TabStop="2" XPositionAbs="50" XSizeAbs="20"
                YSizeAbs="20"><Skin Name="second" LookList="Narrow"/></SubControl>
  </SubControl>
  <SubControl Name="list" Class="Test.ScrollView" TabStop="5" XPositionAbs="200"
              XSizeAbs="200" YSizeAbs="300"><Skin Name="list" LookList="Narrow"/>
    <CreateParamList><CreateParam ID="AUTO_CLIENT_EXTENT_Y">True</CreateParam></CreateParamList>
    <SubControl Name="vBar" Class="Framework.ScrollBar" XIsDocked="True" YIsDocked="True"
                XPositionToControl="Client" XPositionRel="1" XPlacementAnchor="1" XSizeAbs="16"
                YSizeToControl="Client" YSizeRel="1" YSizeAbs="0"/>
)" + rows + R"(
  </SubControl>
</SubControl>)");
}

std::string Focused(const ControlHarness& harness) {
    const RCPtr<LControl>& focus = harness.window->GetFocusControl();
    return focus ? focus->GetName().ToNarrow().c_str() : "(none)";
}

TEST(InputEndToEndTest, AWindowDrivenThroughItsEntryPoints) {
    LONG liveBefore = RecordingControl::LiveCount();
    {
        ControlHarness harness(Skin(), u"root",
                               StringDocument({{"TestApp|root", {{"GHK.Refresh", "VKEY_F5"}}}}));
        auto* list = dynamic_cast<LScrollView*>(harness.Find("list").Get());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetClientExtent(), (PointT<double>{0, 1000}));
        const RCPtr<LScrollbar>& bar = list->GetVerticalBar();
        ASSERT_TRUE(bar);

        // The wheel: the offset and the bar agree after every turn.
        for (int i = 0; i < 5; ++i)
            harness.Wheel(300, 150, 0);
        harness.Wheel(300, 150, 0, Modifiers::kShift);
        harness.Wheel(300, 150, 1);
        double offset = harness.Find("list")->GetScrollOffset().y;
        EXPECT_GT(offset, 0);
        EXPECT_DOUBLE_EQ(bar->GetValue(), offset / 700);

        // A kinetic drag up at 2000 pixels a second, released at once: the list coasts, slows
        // and stops, the bar following. The press is on the list itself, right of its rows.
        harness.Find("list")->SetDragThreshold(0);
        harness.Press(382, 250);
        harness.Find("list")->SetDragMode(6, 2);
        for (LONG y = 230; y >= 170; y -= 20) {
            harness.Step(10);
            harness.Move(382, y);
        }
        EXPECT_EQ(harness.Find("list")->GetScrollOffset().y, offset + 80);
        harness.Step(20);
        harness.Release(382, 170);
        EXPECT_TRUE(harness.Find("list")->IsKineticScrolling(1));
        double previous = harness.Find("list")->GetScrollOffset().y;
        int passes = 0;
        while (harness.Find("list")->IsKineticScrolling(1) && passes < 100) {
            harness.Step(50);
            double now = harness.Find("list")->GetScrollOffset().y;
            EXPECT_GE(now, previous);
            previous = now;
            ++passes;
        }
        EXPECT_FALSE(harness.Find("list")->IsKineticScrolling(1));
        // It ran into the end of the list.
        EXPECT_EQ(previous, 700);
        EXPECT_DOUBLE_EQ(bar->GetValue(), 1);

        // Tab walks the panel in tab order.
        harness.Press(10, 10);
        harness.Release(10, 10);
        EXPECT_EQ(Focused(harness), "first");
        harness.KeyDown(9);
        EXPECT_EQ(Focused(harness), "second");
        harness.KeyDown(9);
        EXPECT_EQ(Focused(harness), "third");
        harness.KeyDown(9, Modifiers::kShift);
        EXPECT_EQ(Focused(harness), "second");

        // The window's hot key: posted, delivered on the next idle pass.
        RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
        recorder->RegisterForNotification(RCPtr<LNotificationDistributor>(harness.window.Get()),
                                          u"Refresh", 0);
        harness.KeyDown(0x74);
        EXPECT_TRUE(recorder->events.empty());
        harness.Idle();
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"? Refresh"}));
        recorder->UnregisterAll();

        RCPtr<LNotificationDistributor::LNotificationClientPool> idle =
            harness.window->GetClientPool(GetNotificationID(u"NID_IDLE"));
        EXPECT_TRUE(!idle || idle->GetCount() == 0);
        EXPECT_EQ(harness.window->ReleaseReferences(), E_FAIL);
    }
    EXPECT_EQ(RecordingControl::LiveCount(), liveBefore);
}

} // namespace
} // namespace VX
