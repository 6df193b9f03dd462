// Conditions and their notifications, idle registration, the scroll offset, text, capture and
// cursors.
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::NotificationRecorder;
using test::RecordingControl;
using test::SkinDocument;

// The panel's children differ on purpose: c1 has a child for testing depth, c2 is of the recording
// class so its calls can be read back, and docked is the one child that follows the scroll offset.
const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <SubControl Name="panel" Class="Test.Control" XSizeAbs="200" YSizeAbs="100">
    <SubControl Name="c1" Class="Test.Control" XSizeAbs="50" YSizeAbs="50">
      <SubControl Name="g" Class="Test.Control" XSizeAbs="10" YSizeAbs="10"/>
    </SubControl>
    <SubControl Name="c2" Class="Test.Recording" XPositionAbs="60" XSizeAbs="50" YSizeAbs="50"/>
    <SubControl Name="docked" Class="Test.Control" XIsDocked="True" YIsDocked="True"
                XPositionAbs="150" XSizeAbs="20" YSizeAbs="20"/>
  </SubControl>
</SubControl>)");

// The walk reports a control before its children and takes the children from last to first,
// finishing each subtree before the next sibling: panel, docked, c2, then c1 followed by its child
// g.
TEST(ConditionsTest, DisablingAPanelReachesEveryDescendantLastFirst) {
    ControlHarness harness(kSkin);
    // With the focus inside, disabling first moves it out (and each control on the old path
    // reports its new conditions then); here nothing inside has it.
    harness.window->OnWindowUnfocused();
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    for (const char* path : {"panel", "panel/c1", "panel/c1/g", "panel/c2", "panel/docked"})
        recorder->Listen(harness.Find(path), {u"NID_ENABLED_CONDITION_CHANGE"});
    harness.Find("panel")->SetEnabled(false);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"panel NID_ENABLED_CONDITION_CHANGE",
                                                          "docked NID_ENABLED_CONDITION_CHANGE",
                                                          "c2 NID_ENABLED_CONDITION_CHANGE",
                                                          "c1 NID_ENABLED_CONDITION_CHANGE",
                                                          "g NID_ENABLED_CONDITION_CHANGE"}));
    // The first event is the panel's. Its parameter carries the conditions before and after the
    // change, and bit 0x400, set before and clear after, is the enabled state.
    auto* param = dynamic_cast<LConditionsParam*>(recorder->parameters[0].Get());
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->previous & 0x400, 0x400u);
    EXPECT_EQ(param->conditions & 0x400, 0u);
    recorder->UnregisterAll();
}

TEST(ConditionsTest, ForcedHoverAndTheGroupNotifications) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> c1 = harness.Find("panel/c1");
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(c1, {u"NID_CONDITION_CHANGE", u"NID_HOVER_CONDITION_CHANGE",
                          u"NID_VISIBLITY_CONDITION_CHANGE", u"NID_HAS_FOCUS_CONDITION_CHANGE"});
    // The control needs a cursor of its own here, or the later check that no cursor was set would
    // prove nothing.
    c1->SetCursorId(harness.app->LoadCursorByName(u"UI_CURSOR_HAND"));
    harness.services.ClearRecords();
    c1->SetForcedHover(true);
    // Setting the same state again is no change, so the events below hold one pair and not two.
    c1->SetForcedHover(true);
    // The general notification comes first and the specific one after it. The other two ids are
    // listened to but stay silent, because only the group that changed is reported.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"c1 NID_CONDITION_CHANGE",
                                                          "c1 NID_HOVER_CONDITION_CHANGE"}));
    // The cursor follows the pointer being over the control, not forced hover.
    EXPECT_TRUE(harness.services.cursors.empty());
    // Of the two bits in the mask, forced hover sets 0x1000 and leaves 0x4 clear, so the two
    // states stay distinguishable.
    EXPECT_EQ(c1->GetConditions() & 0x1004, 0x1000u);
    recorder->events.clear();
    c1->SetVisible(false);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"c1 NID_CONDITION_CHANGE",
                                                          "c1 NID_VISIBLITY_CONDITION_CHANGE"}));
    recorder->UnregisterAll();
}

TEST(ConditionsTest, ConditionNotificationsAreMadeOnlyForAControlSomeoneListensTo) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> g = harness.Find("panel/c1/g");
    // Recycled notifications show what was made: each one made goes to the pool when released.
    SetNotificationPooling(true);
    // The count must start from 0, because a notification left over from earlier would look like
    // one made by the next call.
    NotificationPool().SetCount(0);
    g->SetForcedHover(true);
    // The condition did change, but with no listener no notification was built, so nothing came
    // back to the pool.
    EXPECT_EQ(NotificationPool().GetCount(), 0u);

    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(g, {u"NID_HOVER_CONDITION_CHANGE"});
    g->SetForcedHover(false);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"g NID_HOVER_CONDITION_CHANGE"}));
    // A listener to one condition makes no notification of the others, nor does its pool once
    // it has gone.
    recorder->UnregisterAll();
    recorder->Listen(g, {u"NID_ENABLED_CONDITION_CHANGE"});
    // Emptied with pooling off: a pooled notification released with pooling on goes back.
    SetNotificationPooling(false);
    SetNotificationPooling(true);
    // Hover changes while the only listener waits for the enabled condition, so the pool must stay
    // empty.
    g->SetForcedHover(true);
    EXPECT_EQ(NotificationPool().GetCount(), 0u);
    recorder->UnregisterAll();
    g->SetEnabled(false);
    EXPECT_EQ(NotificationPool().GetCount(), 0u);
    // The one event is the hover change recorded earlier; neither of the later changes reached the
    // recorder.
    EXPECT_EQ(recorder->events.size(), 1u);
    // Pooling is a global switch, so it is turned off again for the tests that follow.
    SetNotificationPooling(false);
}

TEST(ConditionsTest, IdleRegistrationsAreCounted) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> c1 = harness.Find("panel/c1");
    // Counts the window's idle clients. The window may have no pool for the id, which counts as 0.
    auto subscribed = [&] {
        RCPtr<LNotificationDistributor::LNotificationClientPool> idle =
            harness.window->GetClientPool(GetNotificationID(u"NID_IDLE"));
        return idle ? idle->GetCount() : 0u;
    };
    EXPECT_EQ(c1->BeginIdle(), S_OK);
    // The control counts its users but subscribes once: two begins make one client, the first end
    // takes the count from 2 to 1 and keeps it, and the second end removes it.
    EXPECT_EQ(c1->BeginIdle(), S_OK);
    EXPECT_EQ(subscribed(), 1u);
    EXPECT_EQ(c1->EndIdle(), S_OK);
    EXPECT_EQ(subscribed(), 1u);
    EXPECT_EQ(c1->EndIdle(), S_OK);
    EXPECT_EQ(subscribed(), 0u);
    // A third end changes nothing: the count stays at 0.
    EXPECT_EQ(c1->EndIdle(), S_OK);
    EXPECT_EQ(c1->GetIdleUsers(), 0);
    EXPECT_EQ(c1->BeginIdle(), S_OK);
    EXPECT_EQ(subscribed(), 1u);
    // Had the extra end taken the count to -1, this begin would have brought it to 0 instead of 1.
    EXPECT_EQ(c1->GetIdleUsers(), 1);

    // Without a window host the count waits; attaching the tree subscribes.
    RCPtr<LControl> loose(new LControl(nullptr, u"loose"));
    loose->Initialize();
    EXPECT_EQ(loose->BeginIdle(), S_OK);
    // The one client is still c1; the loose control has no window to subscribe to yet.
    EXPECT_EQ(subscribed(), 1u);
    RCPtr<LRootWindow> second = LRootWindow::Create(nullptr, &harness.services);
    // Taking a host turns the waiting count into a subscription at that host, here the second
    // window and not the harness's.
    EXPECT_EQ(loose->SetHost(second), S_OK);
    RCPtr<LNotificationDistributor::LNotificationClientPool> idle =
        second->GetClientPool(GetNotificationID(u"NID_IDLE"));
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->GetCount(), 1u);
    // Closing drops the subscription and resets the count although no end was called, so an end
    // that arrives late must succeed and leave the count at 0.
    EXPECT_EQ(loose->Close(), S_OK);
    EXPECT_EQ(idle->GetCount(), 0u);
    EXPECT_EQ(loose->GetIdleUsers(), 0);
    EXPECT_EQ(loose->EndIdle(), S_OK);
    EXPECT_EQ(loose->GetIdleUsers(), 0);
    second->ReleaseReferences();
}

TEST(ConditionsTest, TheScrollOffsetIsWholeAndRelaysOnlyDockedChildren) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> panel = harness.Find("panel");
    auto* c2 = dynamic_cast<RecordingControl*>(harness.Find("panel/c2").Get());
    ASSERT_NE(c2, nullptr);
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(panel, {u"NID_SCROLL_OFFSET_CHANGE"});
    RectT<double> undocked = c2->GetRect();
    panel->SetScrollOffset({10.5, -3.5});
    EXPECT_EQ(panel->GetScrollOffset(), (PointT<double>{11, -4}));
    EXPECT_EQ(harness.Find("panel/docked")->GetRect().x, 161);
    EXPECT_EQ(harness.Find("panel/docked")->GetRect().y, -4);
    EXPECT_EQ(c2->GetRect(), undocked);
    EXPECT_EQ(recorder->events.size(), 1u);
    harness.services.ClearRecords();
    // These round to 11 and -4 again, the offset already held, so there is neither a notification
    // nor a repaint.
    panel->SetScrollOffset({10.6, -3.6});
    EXPECT_EQ(recorder->events.size(), 1u);
    EXPECT_TRUE(harness.services.invalidations.empty());
    recorder->UnregisterAll();
}

TEST(ConditionsTest, TextCaptureAndCursor) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> c1 = harness.Find("panel/c1");
    // The internal setter answers whether the text changed, so repeating it gives false; SetText
    // answers true even for the text already there.
    EXPECT_TRUE(c1->SetTextInternal(u"text", true));
    EXPECT_FALSE(c1->SetTextInternal(u"text", true));
    EXPECT_TRUE(c1->SetText(u"text"));

    auto* c2 = dynamic_cast<RecordingControl*>(harness.Find("panel/c2").Get());
    ASSERT_NE(c2, nullptr);
    // Null is refused as a capture target; giving the capture up goes through ReleaseCapture.
    EXPECT_EQ(harness.window->SetCapture(nullptr), E_INVALIDARG);
    // The control's own flag is set by hand, so that the check after the handover shows that
    // losing the capture clears it.
    c2->SetCaptured(true);
    ASSERT_EQ(harness.window->SetCapture(RCPtr<LControl>(c2)), S_OK);
    // Emptied so that the log holds only what the handover to c1 causes: one loss, told to the old
    // holder.
    RecordingControl::Log().clear();
    EXPECT_EQ(harness.window->SetCapture(c1), S_OK);
    EXPECT_EQ(RecordingControl::Log(), (std::vector<std::string>{"c2 OnCaptureLost"}));
    EXPECT_FALSE(c2->IsCaptured());
    EXPECT_EQ(harness.window->GetCaptureControl(), c1);
    // Null names no particular control here and releases the current holder, c1.
    EXPECT_EQ(harness.window->ReleaseCapture(nullptr), S_OK);
    EXPECT_FALSE(harness.window->GetCaptureControl());
    EXPECT_EQ(c2->OnCaptureLost(), 1);

    harness.services.ClearRecords();
    // A null cursor falls back to the arrow.
    harness.window->SetCursor(nullptr);
    ASSERT_EQ(harness.services.cursors.size(), 1u);
    EXPECT_EQ(harness.app->CursorName(harness.services.cursors[0]), u"UI_CURSOR_ARROW");
    HCURSOR hand = harness.app->LoadCursorByName(u"UI_CURSOR_HAND");
    EXPECT_EQ(GetCursorByName(u"UI_CURSOR_HAND"), hand);
    HCURSOR arrow = harness.services.cursors[0];
    // SetCursor returns the cursor it replaces, here the arrow set by the call with null.
    EXPECT_EQ(harness.window->SetCursor(hand), arrow);
}

} // namespace
} // namespace VX
