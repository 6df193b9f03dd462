// The scroll bar: thumb length and position, channel paging with its repeat and look (also on a
// channel whose client area is inset), the thumb drag with a value arriving meanwhile, a thumb
// that fills its track, navigation keys by orientation and mask, the range change, the arrow
// buttons, and a scroll view scrolled through its bar.
#include "VXFramework/Controls/ScrollBar.h"
#include "VXFramework/Controls/ScrollView.h"
#include "VXFramework/Renderer/RectList.h"
#include "VXFramework/Utilities/Geometry/Conversions.h"
#include "tests/VXFramework/Controls/ValueSkin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace VX {
namespace {

using test::ControlHarness;
using test::ExpectNoIdleRegistration;
using test::NotificationRecorder;
using test::ValueSkin;

constexpr ULONG kPageUp = 0x21;
constexpr ULONG kPageDown = 0x22;
constexpr ULONG kEnd = 0x23;
constexpr ULONG kHome = 0x24;
constexpr ULONG kLeft = 0x25;
constexpr ULONG kUp = 0x26;
constexpr ULONG kRight = 0x27;
constexpr ULONG kDown = 0x28;

// The parts of a bar whose channel is 200 long between two 16-pixel arrows, with a thumb 16
// thick. `along` and `across` name the axes ("X", "Y"); `channelLooks` is the channel's look
// list ("InsetThree": its client area is inset by 2).
std::string BarParts(const std::string& along, const std::string& across,
                     const std::string& channelLooks = "Three") {
    return R"(
    <SubControl Name="dec" Class="Framework.Button" )" +
           across + R"(SizeAbs="16" )" + along + R"(SizeAbs="16">
      <Skin Name="dec" LookList="Button"/>
    </SubControl>
    <SubControl Name="channel" Class="Framework.ScrollChannel" )" +
           along + R"(PositionAbs="16" )" + across + R"(SizeAbs="16" )" + along +
           R"(SizeAbs="200">
      <Skin Name="channel" LookList=")" +
           channelLooks + R"("/>
      <SubControl Name="thumb" Class="Framework.Button" XSizeAbs="16" YSizeAbs="16">
        <Skin Name="thumb" LookList="Button"/>
      </SubControl>
    </SubControl>
    <SubControl Name="inc" Class="Framework.Button" )" +
           along + R"(PositionAbs="216" )" + across + R"(SizeAbs="16" )" + along +
           R"(SizeAbs="16">
      <Skin Name="inc" LookList="Button"/>
    </SubControl>)";
}

// A bar at (10, 10) of the window beside a focusable control "sibling".
std::string BarSkin(bool vertical, const std::string& channelLooks = "Three") {
    std::string along = vertical ? "Y" : "X";
    std::string across = vertical ? "X" : "Y";
    return ValueSkin(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="sibling" Class="Test.Control" XPositionAbs="300" YPositionAbs="250"
              XSizeAbs="20" YSizeAbs="20">
    <Skin Name="sibling" LookList="Narrow"/>
  </SubControl>
  <SubControl Name="bar" Class="Framework.ScrollBar" XPositionAbs="10" YPositionAbs="10" )" +
                     along + R"(SizeAbs="232" )" + across + R"(SizeAbs="16">
    <Skin Name="bar" LookList="Narrow"/>)" +
                     BarParts(along, across, channelLooks) + R"(
  </SubControl>
</SubControl>)");
}

LScrollbar* Bar(const ControlHarness& harness, const char* path = "bar") {
    return dynamic_cast<LScrollbar*>(harness.Find(path).Get());
}

// The thumb's coordinate along the bar, in the channel.
double ThumbAt(const ControlHarness& harness, bool vertical, const char* bar = "bar") {
    const RectT<double>& box = harness.Find(std::string(bar) + "/channel/thumb")->GetRect();
    return vertical ? box.y : box.x;
}

double ThumbLength(const ControlHarness& harness, bool vertical) {
    const RectT<double>& box = harness.Find("bar/channel/thumb")->GetRect();
    return vertical ? box.height : box.width;
}

// A window point on the channel at a coordinate along it (the channel starts at 26).
PointT<LONG> OnChannel(bool vertical, LONG along) {
    return vertical ? PointT<LONG>{18, 26 + along} : PointT<LONG>{26 + along, 18};
}

TEST(ScrollbarTest, TheThumbTakesItsLengthFromTheVisibleFractionAndItsPlaceFromTheValue) {
    for (bool vertical : {true, false}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        ControlHarness harness(BarSkin(vertical));
        LScrollbar* bar = Bar(harness);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->IsVertical(), vertical);
        EXPECT_EQ(bar->GetTrackEnd() - bar->GetTrackStart(), 200);
        // Track 200 at 0.1: 20; at 0.05 the thumb's thickness (16) is the least length.
        EXPECT_EQ(ThumbLength(harness, vertical), 20);
        bar->visibleFraction = 0.05;
        bar->UpdateThumbPlacement();
        EXPECT_EQ(ThumbLength(harness, vertical), 16);
        bar->visibleFraction = 0.1;
        bar->UpdateThumbPlacement();
        const struct {
            double value;
            double position;
        } rows[] = {{0.5, 90}, {0, 0}, {1, 180}, {0.0025, 0}, {0.0028, 1}, {7, 180}, {-1, 0}};
        for (const auto& row : rows) {
            bar->SetValue(row.value);
            EXPECT_EQ(ThumbAt(harness, vertical), row.position) << row.value;
        }
        // Every part is out of the focus order.
        for (const char* part : {"bar", "bar/dec", "bar/inc", "bar/channel", "bar/channel/thumb"})
            EXPECT_TRUE(harness.Find(part)->IsNotFocusable(false)) << part;
        ExpectNoIdleRegistration(harness);
    }
}

TEST(ScrollbarTest, PressingTheChannelPagesAtOnceThenRepeatsUntilTheThumbPassesThePointer) {
    ControlHarness harness(BarSkin(true));
    LScrollbar* bar = Bar(harness);
    RCPtr<LControl> channel = harness.Find("bar/channel");
    // Thumb 0..20; the pointer at 150 of the channel, below it.
    PointT<LONG> point = OnChannel(true, 150);
    harness.Press(point.x, point.y);
    EXPECT_EQ(bar->GetPageDirection(), 2);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.2);
    // Look 1 covers the channel from the thumb's end (36 + 20) to the channel's end.
    EXPECT_EQ(channel->GetLookWeight(1), 1);
    RECT region{};
    ASSERT_TRUE(channel->GetLook(1)->GetRegion().GetBounds(region));
    EXPECT_EQ(region.left, 0);
    EXPECT_EQ(region.top, 56);
    EXPECT_EQ(region.right, 16);
    EXPECT_EQ(region.bottom, 200);
    RECT rest{};
    ASSERT_TRUE(channel->GetLook(0)->GetRegion().GetBounds(rest));
    EXPECT_EQ(rest.top, 0);
    EXPECT_EQ(rest.bottom, 56);

    // Steps at 0.4 s and then every 0.2 s; once the thumb (144..164) covers the pointer, no more.
    const double expected[] = {0.2, 0.2, 0.2, 0.4, 0.4, 0.6, 0.6, 0.8, 0.8, 0.8, 0.8, 0.8};
    for (double value : expected) {
        harness.Step(100);
        EXPECT_DOUBLE_EQ(bar->GetValue(), value) << harness.app->GetTime();
    }
    EXPECT_EQ(ThumbAt(harness, true), 144);
    harness.Release(point.x, point.y);
    EXPECT_EQ(bar->GetPageDirection(), 0);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.8);
    EXPECT_EQ(channel->GetLookWeight(0), 1);
    EXPECT_EQ(channel->GetLookWeight(1), 0);
    EXPECT_TRUE(channel->GetLook(0)->GetRegion().IsEmpty());
    EXPECT_TRUE(channel->GetLook(1)->GetRegion().IsEmpty());
    ExpectNoIdleRegistration(harness);

    // Toward the start; the countdown stands still while the pointer is off the channel.
    point = OnChannel(true, 40);
    harness.Press(point.x, point.y);
    EXPECT_EQ(bar->GetPageDirection(), 1);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.6);
    harness.Step(300);
    harness.Move(200, 200);
    harness.Step(500);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.6);
    EXPECT_EQ(channel->GetLookWeight(1), 0);
    harness.Move(point.x, point.y);
    harness.Step(50);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.6);
    harness.Step(50);
    EXPECT_NEAR(bar->GetValue(), 0.4, 1e-12);
    EXPECT_EQ(channel->GetLookWeight(1), 1);
    harness.Release(point.x, point.y);
    // A press on the thumb's own span pages nothing.
    point = OnChannel(true, static_cast<LONG>(ThumbAt(harness, true)) + 5);
    harness.Press(point.x, point.y);
    harness.Step(1000);
    harness.Release(point.x, point.y);
    EXPECT_EQ(bar->GetPageDirection(), 0);
    ExpectNoIdleRegistration(harness);
}

TEST(ScrollbarTest, ChannelPressesPageTowardThePointWhateverTheChannelsInset) {
    // The channel's client area starts `inset` into the channel: a press is measured from there,
    // so the pixels on either side of the thumb's ends decide the direction exactly.
    const struct {
        const char* looks;
        LONG inset;
    } channels[] = {{"Three", 0}, {"InsetThree", 2}};
    for (const auto& channelLooks : channels)
        for (bool vertical : {true, false}) {
            SCOPED_TRACE(std::string(channelLooks.looks) +
                         (vertical ? " vertical" : " horizontal"));
            ControlHarness harness(BarSkin(vertical, channelLooks.looks));
            LScrollbar* bar = Bar(harness);
            RCPtr<LControl> channel = harness.Find("bar/channel");
            const LONG inset = channelLooks.inset;
            ASSERT_EQ(channel->GetLookRect(0).y, inset);
            // The track is the client area: 200 less the inset at both ends.
            EXPECT_EQ(bar->GetTrackEnd() - bar->GetTrackStart(), 200 - 2 * inset);
            const LONG length = static_cast<LONG>(ThumbLength(harness, vertical));
            ASSERT_EQ(ThumbAt(harness, vertical), 0);
            auto click = [&](LONG along) {
                PointT<LONG> point = OnChannel(vertical, inset + along);
                harness.Press(point.x, point.y);
                LONG direction = bar->GetPageDirection();
                harness.Release(point.x, point.y);
                return direction;
            };
            // On the thumb's last pixel: no paging; on the pixel after it: one page on.
            EXPECT_EQ(click(length - 1), 0);
            EXPECT_EQ(bar->GetValue(), 0);
            EXPECT_EQ(click(length + 1), 2);
            EXPECT_DOUBLE_EQ(bar->GetValue(), 0.2);
            const LONG start = static_cast<LONG>(ThumbAt(harness, vertical));
            EXPECT_GT(start, 2);
            // Just inside the thumb's start: nothing; just before it: one page back.
            EXPECT_EQ(click(start + 1), 0);
            EXPECT_DOUBLE_EQ(bar->GetValue(), 0.2);
            EXPECT_EQ(click(start - 1), 1);
            EXPECT_NEAR(bar->GetValue(), 0, 1e-12);
            // While paging on, the paging look covers the channel from the thumb's end (in the
            // channel's own coordinates) to the end of the client area.
            PointT<LONG> point = OnChannel(vertical, inset + 150);
            harness.Press(point.x, point.y);
            RECT region{};
            ASSERT_TRUE(channel->GetLook(1)->GetRegion().GetBounds(region));
            const LONG thumbEnd = static_cast<LONG>(ThumbAt(harness, vertical)) + length;
            EXPECT_EQ(vertical ? region.top : region.left, inset + thumbEnd);
            EXPECT_EQ(vertical ? region.bottom : region.right, 200 - inset);
            harness.Release(point.x, point.y);
            ExpectNoIdleRegistration(harness);
        }
}

TEST(ScrollbarTest, TheThumbDragSetsTheValueAndAnOwnersValueWaitsForTheRelease) {
    for (bool vertical : {true, false}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        ControlHarness harness(BarSkin(vertical));
        LScrollbar* bar = Bar(harness);
        RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
        recorder->Listen(harness.Find("bar"), {u"NID_VALUE_CHANGE", u"NID_VALUE_CHANGE_CAPTURE"});
        auto at = [vertical](LONG along) { return OnChannel(vertical, along); };
        // Grabbed 4 pixels into the thumb; the first pixel of movement begins the drag.
        harness.Press(at(4).x, at(4).y);
        harness.Move(at(5).x, at(5).y);
        EXPECT_TRUE(bar->IsDragging());
        EXPECT_EQ(ThumbAt(harness, vertical), 1);
        harness.Move(at(94).x, at(94).y);
        EXPECT_EQ(ThumbAt(harness, vertical), 90);
        EXPECT_DOUBLE_EQ(bar->GetValue(), 0.5);
        // The owner's value is held back; the drag goes on from the pointer.
        EXPECT_DOUBLE_EQ(bar->SetValue(0.9), 0.5);
        harness.Move(at(40).x, at(40).y);
        EXPECT_EQ(ThumbAt(harness, vertical), 36);
        EXPECT_DOUBLE_EQ(bar->GetValue(), 0.2);
        // Past the end the thumb stops at the end of its travel.
        harness.Move(at(1000).x, at(1000).y);
        EXPECT_EQ(ThumbAt(harness, vertical), 180);
        EXPECT_DOUBLE_EQ(bar->GetValue(), 1);
        harness.Release(at(1000).x, at(1000).y);
        EXPECT_FALSE(bar->IsDragging());
        EXPECT_DOUBLE_EQ(bar->GetValue(), 0.9);
        EXPECT_EQ(ThumbAt(harness, vertical), 162);
        // Value changes only; the bar sends no capture notifications.
        for (const std::string& event : recorder->events)
            EXPECT_EQ(event, "bar NID_VALUE_CHANGE");
        EXPECT_EQ(recorder->events.size(), 5u);
        ExpectNoIdleRegistration(harness);
    }
}

TEST(ScrollbarTest, AThumbAsLongAsTheTrackStaysAtItsStartAndStoresNoNaN) {
    ControlHarness harness(BarSkin(true));
    LScrollbar* bar = Bar(harness);
    for (double fraction : {1.0, 1.5}) {
        SCOPED_TRACE(fraction);
        bar->SetValue(0.3);
        bar->visibleFraction = fraction;
        bar->UpdateThumbPlacement();
        EXPECT_EQ(ThumbLength(harness, true), 200 * fraction);
        EXPECT_EQ(ThumbAt(harness, true), 0);
        harness.Press(18, 30);
        harness.Move(18, 31);
        harness.Move(18, 80);
        harness.Move(18, 10);
        harness.Release(18, 10);
        EXPECT_DOUBLE_EQ(bar->GetValue(), 0.3);
        EXPECT_EQ(ThumbAt(harness, true), 0);
        bar->SetValue(0.5);
        EXPECT_DOUBLE_EQ(bar->GetValue(), 0.5);
        EXPECT_EQ(ThumbAt(harness, true), 0);
    }
    // A fraction that is not a number leaves the least length.
    bar->visibleFraction = std::nan("");
    bar->UpdateThumbPlacement();
    EXPECT_EQ(ThumbLength(harness, true), 16);
    EXPECT_FALSE(std::isnan(bar->GetValue()));
    ExpectNoIdleRegistration(harness);
}

TEST(ScrollbarTest, NavigationKeysFromASiblingFollowTheOrientationAndTheMask) {
    const struct {
        ULONG key;
        ULONG modifiers;
        double vertical;
        double horizontal;
    } rows[] = {
        {kUp, 0, 0.48, 0.5},
        {kDown, 0, 0.52, 0.5},
        {kLeft, 0, 0.5, 0.48},
        {kRight, 0, 0.5, 0.52},
        {kPageUp, 0, 0.3, 0.5},
        {kPageDown, 0, 0.7, 0.5},
        {kHome, 0, 0, 0},
        {kEnd, 0, 1, 1},
        {kDown, Modifiers::kShift, 0.5, 0.5},
        {kEnd, Modifiers::kCtrl, 0.5, 0.5},
    };
    for (bool vertical : {true, false}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        ControlHarness harness(BarSkin(vertical));
        LScrollbar* bar = Bar(harness);
        EXPECT_EQ(bar->GetKeyMask(), 0xFF);
        RCPtr<LControl> sibling = harness.Find("sibling");
        ASSERT_EQ(sibling->SetFocus(true), S_OK);
        harness.Idle();
        ASSERT_EQ(harness.window->GetFocusControl(), sibling);
        for (const auto& row : rows) {
            bar->SetValue(0.5);
            harness.KeyDown(row.key, row.modifiers);
            EXPECT_NEAR(bar->GetValue(), vertical ? row.vertical : row.horizontal, 1e-12)
                << std::hex << row.key << " " << row.modifiers;
        }
        // A key offered straight to the bar is consumed when it acts.
        bar->SetValue(0.5);
        RCPtr<LSiblingKeyParam> offered =
            LSiblingKeyParam::Create(KeyCode::FromVirtualKey(kHome, true, false, 0), sibling);
        SendNotificationTo(RCPtr<LNotificationReceiver>(bar), u"NID_SIBLING_KEY", offered);
        EXPECT_EQ(offered->unconsumed, 0);
        EXPECT_EQ(bar->GetValue(), 0);
        offered =
            LSiblingKeyParam::Create(KeyCode::FromVirtualKey(kHome, false, false, 0), sibling);
        SendNotificationTo(RCPtr<LNotificationReceiver>(bar), u"NID_SIBLING_KEY", offered);
        EXPECT_NE(offered->unconsumed, 0);

        // The mask: 256 is refused and changes nothing; without Home's bit Home does nothing.
        EXPECT_EQ(bar->SetKeyMask(256), E_INVALIDARG);
        EXPECT_EQ(bar->SetKeyMask(-1), E_INVALIDARG);
        EXPECT_EQ(bar->GetKeyMask(), 0xFF);
        EXPECT_EQ(bar->SetKeyMask(0x80), S_OK);
        bar->SetValue(0.5);
        harness.KeyDown(kHome);
        EXPECT_EQ(bar->GetValue(), 0.5);
        harness.KeyDown(kEnd);
        EXPECT_EQ(bar->GetValue(), 1);
        // A hidden bar answers no key.
        bar->SetVisible(false);
        harness.KeyDown(kEnd);
        bar->SetValue(0.5);
        harness.KeyDown(kEnd);
        EXPECT_EQ(bar->GetValue(), 0.5);
        ExpectNoIdleRegistration(harness);
    }
}

TEST(ScrollbarTest, KeysTheBarLeavesReachItsOwnHotKeys) {
    constexpr ULONG kF4 = 0x73;
    ControlHarness harness(BarSkin(true), u"root",
                           test::StringDocument({{"Test.Control|bar", {{"LHK.Jump", "VKEY_F4"}}}}));
    LScrollbar* bar = Bar(harness);
    ASSERT_TRUE(bar->HasHotKey(u"Jump"));
    RCPtr<LControl> sibling = harness.Find("sibling");
    auto offer = [&](ULONG virtualKey) {
        RCPtr<LSiblingKeyParam> offered =
            LSiblingKeyParam::Create(KeyCode::FromVirtualKey(virtualKey, true, false, 0), sibling);
        SendNotificationTo(RCPtr<LNotificationReceiver>(bar), u"NID_SIBLING_KEY", offered);
        return offered->unconsumed;
    };
    // A navigation key is the bar's; F4 is not, so the base offers it to the bar's hot keys.
    bar->SetValue(0.5);
    EXPECT_EQ(offer(kHome), 0);
    EXPECT_EQ(bar->GetValue(), 0);
    EXPECT_EQ(offer(kF4), 0);
    EXPECT_EQ(bar->GetValue(), 0);
    EXPECT_NE(offer(0x74), 0);
}

TEST(ScrollbarTest, ARangeChangeKeepsTheScaledValue) {
    ControlHarness harness(BarSkin(true));
    LScrollbar* bar = Bar(harness);
    EXPECT_EQ(bar->GetRangeMin(), 0);
    EXPECT_EQ(bar->GetRangeMax(), 100);
    bar->SetValue(0.5);
    EXPECT_EQ(bar->SetRange(0, 200, 0), S_OK);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.25);
    EXPECT_EQ(ThumbAt(harness, true), 45);
    // A logarithmic range needs both ends above 0: refused, the range and the value stay.
    EXPECT_EQ(bar->SetRange(0, 10, 1), E_INVALIDARG);
    EXPECT_EQ(bar->GetRangeMax(), 200);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.25);
    EXPECT_EQ(bar->SetRange(10, 1000, 1), S_OK);
    EXPECT_DOUBLE_EQ(bar->GetValue(), std::log(5.0) / std::log(100.0));
    // A scaled value beyond the new range ends at its edge.
    EXPECT_EQ(bar->SetRange(0, 20, 0), S_OK);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 1);
    ExpectNoIdleRegistration(harness);
}

TEST(ScrollbarTest, AHeldArrowButtonStepsByALineWithTheButtonsRepeat) {
    ControlHarness harness(BarSkin(false));
    LScrollbar* bar = Bar(harness);
    bar->lineStep = 0.1;
    bar->SetValue(0.5);
    // "inc" at 226..242 of the window, "dec" at 10..26: a step at the press, after 0.3 s, then
    // every 0.1 s while held.
    harness.Press(234, 18);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.6);
    harness.Step(300);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.7);
    harness.Step(100);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.8);
    harness.Release(234, 18);
    harness.Step(500);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.8);
    harness.Press(18, 18);
    harness.Release(18, 18);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.7);
    // Held at the start, the value stays at 0.
    harness.Press(18, 18);
    harness.Step(300);
    for (int i = 0; i < 10; ++i)
        harness.Step(100);
    harness.Release(18, 18);
    EXPECT_EQ(bar->GetValue(), 0);
    EXPECT_EQ(ThumbAt(harness, false), 0);
    ExpectNoIdleRegistration(harness);
}

// A scroll view 200 x 300 at the window's origin whose content is 1,000 pixels tall, with a
// vertical bar of the parts above along its right edge (channel 268 long).
const char* const kViewSkin = R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="view" Class="Test.ScrollView" XSizeAbs="200" YSizeAbs="300">
    <Skin Name="view" LookList="Narrow"/>
    <CreateParamList><CreateParam ID="AUTO_CLIENT_EXTENT_Y">true</CreateParam></CreateParamList>
    <SubControl Name="vBar" Class="Framework.ScrollBar" XIsDocked="True" YIsDocked="True"
                XPositionToControl="Client" XPositionRel="1" XPlacementAnchor="1" XSizeAbs="16"
                YSizeToControl="Client" YSizeRel="1" YSizeAbs="0">
      <Skin Name="vBar" LookList="Narrow"/>
      <SubControl Name="dec" Class="Framework.Button" XSizeAbs="16" YSizeAbs="16">
        <Skin Name="dec" LookList="Button"/>
      </SubControl>
      <SubControl Name="channel" Class="Framework.ScrollChannel" YPositionAbs="16" XSizeAbs="16"
                  YSizeToControl="Client" YSizeRel="1" YSizeAbs="-16">
        <Skin Name="channel" LookList="Three"/>
        <SubControl Name="thumb" Class="Framework.Button" XSizeAbs="16" YSizeAbs="16">
          <Skin Name="thumb" LookList="Button"/>
        </SubControl>
      </SubControl>
      <SubControl Name="inc" Class="Framework.Button" YPositionToControl="Client"
                  YPositionRel="1" YPlacementAnchor="1" XSizeAbs="16" YSizeAbs="16">
        <Skin Name="inc" LookList="Button"/>
      </SubControl>
    </SubControl>
    <SubControl Name="content" Class="Test.Control" XSizeAbs="180" YSizeAbs="1000">
      <Skin Name="content" LookList="Narrow"/>
    </SubControl>
  </SubControl>
</SubControl>)";

TEST(ScrollbarTest, AScrollViewScrollsThroughItsBarByDragArrowsKeysAndWheel) {
    ControlHarness harness(ValueSkin(kViewSkin));
    auto* view = dynamic_cast<LScrollView*>(harness.Find("view").Get());
    ASSERT_NE(view, nullptr);
    LScrollbar* bar = Bar(harness, "view/vBar");
    ASSERT_EQ(bar, view->GetVerticalBar().Get());
    ASSERT_TRUE(bar->IsVisible(true));
    EXPECT_TRUE(bar->IsVertical());
    // Channel 268, 300 of 1,000 visible: thumb 80, travel 188; range 700.
    EXPECT_EQ(bar->GetTrackEnd(), 268);
    EXPECT_EQ(bar->GetThumbLength(), 80);
    EXPECT_EQ(bar->GetRangeMax(), 700);
    auto offset = [&] { return view->GetScrollOffset().y; };

    // Drag: grabbed at 4 of the thumb (window y 20), down by 94 pixels = half the travel.
    harness.Press(190, 20);
    harness.Move(190, 21);
    harness.Move(190, 114);
    EXPECT_EQ(ThumbAt(harness, true, "view/vBar"), 94);
    EXPECT_EQ(offset(), 350);
    harness.Release(190, 114);
    EXPECT_EQ(offset(), 350);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.5);
    EXPECT_EQ(ThumbAt(harness, true, "view/vBar"), 94);

    // A click on each arrow button.
    double line = bar->lineStep;
    harness.Press(190, 290);
    harness.Release(190, 290);
    double expected = RoundToWhole(700 * (0.5 + line));
    EXPECT_EQ(offset(), expected);
    harness.Press(190, 10);
    harness.Release(190, 10);
    EXPECT_EQ(offset(), RoundToWhole(700 * (expected / 700 - line)));

    // A key the focused content leaves to its siblings.
    RCPtr<LControl> content = harness.Find("view/content");
    ASSERT_EQ(content->SetFocus(true), S_OK);
    harness.Idle();
    double before = offset();
    harness.KeyDown(kDown);
    EXPECT_EQ(offset(), RoundToWhole(700 * (before / 700 + line)));
    harness.KeyDown(kEnd);
    EXPECT_EQ(offset(), 700);
    EXPECT_EQ(ThumbAt(harness, true, "view/vBar"), 188);

    // The wheel over the content: one line up, the thumb following.
    harness.Wheel(100, 100, 1);
    EXPECT_EQ(offset(), RoundToWhole(700 * (1 - line)));
    EXPECT_EQ(ThumbAt(harness, true, "view/vBar"), RoundToWhole(188 * bar->GetValue()));
    harness.KeyDown(kHome);
    EXPECT_EQ(offset(), 0);
    ExpectNoIdleRegistration(harness);
}

} // namespace
} // namespace VX
