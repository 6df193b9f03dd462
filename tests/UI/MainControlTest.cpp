// The main control: received values routed to the screens (pairs and lists, the list walk's end
// at a malformed record), the values it drops, and a skin without the device view.
#include "UI/Common/MainControl.h"

#include "DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunicationInterface.h"
#include "UI/Common/BufferSizePanel.h"
#include "UI/Common/SampleRatePanel.h"
#include "VXFramework/Controls/ComboBox.h"
#include "VXFramework/Utilities/Storage/RecordBlock.h"
#include "platform/win32/MessageBox.h"
#include "tests/UI/DeviceScreens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace ui::test {
namespace {

using namespace VX;
using pellicor::test::Bool;
using pellicor::test::Double;
using pellicor::test::Int;

// The serialized list of the values, in order.
std::vector<BYTE> ListBytes(const std::vector<ParamValue>& values) {
    ParamValues list;
    list.SetValues(values.data(), ULONG(values.size()));
    std::size_t size = 0;
    const BYTE* block = Records::BlockOf(list, size);
    return std::vector<BYTE>(block, block + size);
}

Variant ListOf(const std::vector<BYTE>& bytes) {
    Variant list;
    list.m_type = VariantType::List;
    list.m_size = bytes.size();
    list.m_data.pointer = list.AllocateData(bytes.size());
    if (!bytes.empty())
        std::memcpy(list.m_data.pointer, bytes.data(), bytes.size());
    return list;
}

ParamValue Value(std::int32_t id, const Variant& value) {
    return ParamValue(id, Variant(), value);
}

class MainControlTest : public ::testing::Test {
protected:
    std::string Attached() { return screens.Text("viewDevice/labelAttachedState"); }
    std::string Streaming() { return screens.Text("viewDevice/labelStreamingStatus"); }

    DeviceScreens screens;
};

TEST_F(MainControlTest, TheDeviceReadyValueShowsTheAttachedState) {
    ASSERT_TRUE(screens.main);
    ASSERT_TRUE(screens.view);
    EXPECT_EQ(screens.main->GetDeviceModule().Get(), static_cast<IDevice*>(screens.view.Get()));
    EXPECT_FALSE(screens.main->GetParamSender());
    EXPECT_TRUE(screens.main->CanExit());
    const struct {
        Variant value;
        const char* shown;
    } cases[] = {{Bool(true), "Hardware Connected"},
                 {Bool(false), "Hardware Not Connected"},
                 {Bool(true), "Hardware Connected"},
                 {Variant(), "Hardware Not Connected"}};
    for (const auto& c : cases) {
        screens.Post(-2, c.value);
        EXPECT_EQ(Attached(), c.shown);
    }
}

TEST_F(MainControlTest, DeviceValuesReachTheModuleThatOwnsTheirOffset) {
    screens.Post(9, Bool(true));
    EXPECT_EQ(Streaming(), "Streaming");
    screens.Post(9, Bool(false));
    EXPECT_EQ(Streaming(), "Not Streaming");
}

TEST_F(MainControlTest, ValuesOfTheWrongKindChangeNothing) {
    screens.Post(-2, Bool(true));
    screens.Post(9, Bool(true));
    const struct {
        const char* what;
        std::int32_t id;
        Variant value;
    } cases[] = {{"an empty device value", 9, Variant()},
                 {"an ID past the device's", 11, Bool(false)},
                 {"a negative ID of no meaning", -3, Bool(false)},
                 {"a device name that is no string", -8, Int(7)},
                 {"a device name", -8, pellicor::test::Text("Tavrin")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screens.Post(c.id, c.value);
        EXPECT_EQ(Attached(), "Hardware Connected");
        EXPECT_EQ(Streaming(), "Streaming");
    }
}

TEST_F(MainControlTest, AListIsAppliedInOrderUpToItsFirstMalformedRecord) {
    const std::vector<BYTE> three =
        ListBytes({Value(-2, Bool(true)), Value(9, Bool(true)), Value(9, Bool(false))});
    screens.PostList(ListOf(three));
    EXPECT_EQ(Attached(), "Hardware Connected");
    EXPECT_EQ(Streaming(), "Not Streaming"); // the last value for 9 wins

    const std::vector<BYTE> first = ListBytes({Value(9, Bool(true))});
    const std::vector<BYTE> last = ListBytes({Value(-2, Bool(false))});
    auto joined = [&](std::uint32_t middleSize) {
        std::vector<BYTE> bytes = first;
        BYTE header[12] = {};
        std::memcpy(header, &middleSize, 4);
        bytes.insert(bytes.end(), header, header + 12);
        bytes.insert(bytes.end(), last.begin(), last.end());
        return bytes;
    };
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
        const char* streaming;
        const char* attached;
    } cases[] = {
        {"a zero-size record ends the walk", joined(0), "Streaming", "Hardware Connected"},
        {"a record shorter than its header", joined(11), "Streaming", "Hardware Connected"},
        {"a record reaching past the end", joined(0x7FFFFFF0), "Streaming", "Hardware Connected"},
        {"an empty middle record is read past", joined(12), "Streaming", "Hardware Not Connected"},
        {"a list under 5 bytes", std::vector<BYTE>(last.begin(), last.begin() + 4), "Not Streaming",
         "Hardware Connected"},
        {"a list of no records", {}, "Not Streaming", "Hardware Connected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screens.Post(-2, Bool(true));
        screens.Post(9, Bool(false));
        screens.PostList(ListOf(c.bytes));
        EXPECT_EQ(Streaming(), c.streaming);
        EXPECT_EQ(Attached(), c.attached);
    }
}

// The shipped screens show the device's first values once the rig's first idle period has run:
// the engine's delivery thread posts them, and the rig waits for it. The device's rate (48000, not
// the engine's default) stands in for the batch of its parameters.
bool ShowsTheDevicesValues(DeviceScreens& screens) {
    auto* panel = dynamic_cast<LDriverStandardPropertiesPanel*>(
        screens.Find("viewDevice/panelDriverStandardProperties").Get());
    return panel && panel->IsAttached() && panel->GetSampleRatePanel() &&
           panel->GetSampleRatePanel()->GetSampleRate() == 48000.0;
}

// Values of every type at every ID the screens know (and beyond), through the whole tree: nothing
// breaks, nothing more is asked of the device than at the start (a received value is never sent
// back), and the screens still show what comes next.
TEST(MainControlShippedTest, ValuesOfEveryTypeAtEveryIdAreSurvivedAndSendNothing) {
    Variant bytes;
    bytes.SetBytes("\x01\x02\x03", 3);
    const std::vector<BYTE> zeroSize(16, 0);
    const Variant values[] = {
        Variant(),
        Int(-1),
        Int(0x7FFFFFFF),
        Double(std::numeric_limits<double>::quiet_NaN()),
        Double(1e300),
        pellicor::test::Text("48000"),
        bytes,
        ListOf(zeroSize),
        ListOf(std::vector<BYTE>{0x40, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3}),
        ListOf(ListBytes({Value(9, Bool(true))})),
    };
    // The shipped screens, and the tests' skin whose driver-properties panel has no parts.
    for (const std::string& skin : {std::string(), DeviceSkin()}) {
        SCOPED_TRACE(skin.empty() ? "shipped" : "no panel parts");
        DeviceScreens screens(skin);
        ASSERT_TRUE(screens.main);
        if (skin.empty()) {
            ASSERT_TRUE(ShowsTheDevicesValues(screens));
        }
        plat::TakeMessageBoxCalls();
        screens.Idle();
        const std::size_t startSets = screens.sim.log.Count("XCTL_SetParamValue");
        for (std::int32_t id : {-244, -8, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
            SCOPED_TRACE(id);
            for (const Variant& value : values)
                screens.Post(id, value);
        }
        screens.Post(-2, Bool(true));
        screens.Post(9, Bool(true));
        EXPECT_EQ(screens.Text("viewDevice/labelAttachedState"), "Hardware Connected");
        EXPECT_EQ(screens.Text("viewDevice/labelStreamingStatus"), "Streaming");
        EXPECT_TRUE(plat::TakeMessageBoxCalls().empty());
        screens.Idle();
        EXPECT_EQ(screens.sim.log.Count("XCTL_SetParamValue"), startSets);
    }
}

// Runs an action whenever a control's value changes: a screen reacting to a value being applied.
class ValueChangeReaction : public LNotificationClient {
public:
    static RCPtr<ValueChangeReaction> Create(const RCPtr<LControl>& control,
                                             std::function<void()> action) {
        RCPtr<ValueChangeReaction> reaction(new ValueChangeReaction(std::move(action)));
        reaction->RegisterForNotification(RCPtr<LNotificationDistributor>(control.Get()),
                                          u"NID_VALUE_CHANGE", 0);
        return reaction;
    }
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>&,
                                const RCPtr<LNotification>&) override {
        action();
        return 1;
    }

protected:
    explicit ValueChangeReaction(std::function<void()> action) : action(std::move(action)) {}
    ~ValueChangeReaction() override = default;

private:
    std::function<void()> action;
};

TEST_F(MainControlTest, ARequestForTheParameterBeingAppliedIsDroppedAndLaterSent) {
    const ParamDescriptor streaming = engine::test::Descriptor(9);
    const ParamDescriptor bufferSize = engine::test::Descriptor(2);
    const ParamDescriptor streamingKeyed = engine::test::Descriptor(9, Int(1));
    bool reacted = false; // once: the device's own answers change the label again
    RCPtr<ValueChangeReaction> reaction =
        ValueChangeReaction::Create(screens.Find("viewDevice/labelStreamingStatus"), [&] {
            if (std::exchange(reacted, true))
                return;
            screens.main->PublishParamValue(streaming, Bool(true));      // the echo
            screens.main->PublishParamValue(streamingKeyed, Bool(true)); // another key
            screens.main->PublishParamValue(bufferSize, Int(544));       // another parameter
        });
    screens.Post(9, Bool(true)); // the label changes while the value is applied
    ASSERT_TRUE(reacted);
    screens.Idle();
    EXPECT_EQ(screens.sim.log.Count("XCTL_SetParamValue(dev-1, 9, bool"), 1u); // the keyed one
    EXPECT_EQ(screens.sim.log.Count("XCTL_SetParamValue(dev-1, 2, int32 544) -> 0"), 1u);

    // The same request a moment later goes, also when it repeats the value shown.
    screens.main->PublishParamValue(streaming, Bool(true));
    screens.Idle();
    EXPECT_EQ(screens.sim.log.Count("XCTL_SetParamValue(dev-1, 9, bool"), 2u);
    reaction->UnregisterForNotification(
        RCPtr<LNotificationDistributor>(screens.Find("viewDevice/labelStreamingStatus").Get()),
        u"NID_VALUE_CHANGE");
}

// A clock-source list: [[0, 0], ['spdf', spdifIndex]], the internal clock and S/PDIF.
Variant InternalAndSpdif(std::int32_t spdifIndex) {
    Variant internal[2] = {Int(0), Int(0)};
    Variant spdif[2] = {Int(0x73706466), Int(spdifIndex)};
    Variant entries[2];
    entries[0].SetElements(internal, 2);
    entries[1].SetElements(spdif, 2);
    Variant list;
    list.SetElements(entries, 2);
    return list;
}

// On the shipped screens: while the driver-properties panel applies a received clock-source index,
// its combo box's selection changes and the panel asks for that index: the request is dropped; the
// same choice made a moment later goes to the engine. An empty sample rate is dropped.
TEST(MainControlShippedTest, TheClockSourceEchoIsDroppedAndAnEmptyRateIgnored) {
    DeviceScreens screens(std::string{});
    ASSERT_TRUE(screens.main);
    auto* panel = dynamic_cast<LDriverStandardPropertiesPanel*>(
        screens.Find("viewDevice/panelDriverStandardProperties").Get());
    ASSERT_TRUE(panel);
    ASSERT_TRUE(ShowsTheDevicesValues(screens));
    const Variant list = InternalAndSpdif(0);
    const std::size_t before = screens.sim.log.Count("XCTL_SetParamValue(dev-1, 6,");
    const std::size_t beforeOne = screens.sim.log.Count("XCTL_SetParamValue(dev-1, 6, int32 1)");
    screens.Post(7, list);
    screens.Post(6, Int(1));
    ASSERT_TRUE(panel->GetClockSourceCombo());
    EXPECT_EQ(screens.sim.log.Count("XCTL_SetParamValue(dev-1, 6,"), before);
    screens.main->PublishParamValue(engine::test::Descriptor(6), Int(1));
    screens.Idle();
    EXPECT_EQ(screens.sim.log.Count("XCTL_SetParamValue(dev-1, 6, int32 1)"), beforeOne + 1);

    ASSERT_TRUE(panel->GetSampleRatePanel());
    screens.Post(4, Double(44100.0));
    EXPECT_EQ(panel->GetSampleRatePanel()->GetSampleRate(), 44100.0);
    screens.Post(4, Variant());
    EXPECT_EQ(panel->GetSampleRatePanel()->GetSampleRate(), 44100.0);
}

// The clock-source index arrives before its list: the list brings it into force, and the combo
// box's selection asks for that index while the list, another parameter, is applied, so that one
// request reaches the device. Nothing else is sent.
TEST(MainControlShippedTest, AStartShowsTheDevicesValuesAndSetsOnlyTheHeldClockSource) {
    DeviceScreens screens(std::string{}, [](ScreenFixture& rig) {
        const Variant list = InternalAndSpdif(1);
        ASSERT_EQ(rig.sim->SetValue("dev-1", 7, &list, 0), 0);
    });
    ASSERT_TRUE(screens.main);
    auto* panel = dynamic_cast<LDriverStandardPropertiesPanel*>(
        screens.Find("viewDevice/panelDriverStandardProperties").Get());
    ASSERT_TRUE(panel);
    const RCPtr<LComboBox> sources = panel->GetClockSourceCombo();
    ASSERT_TRUE(sources);
    const RCPtr<LBufferSizePanel> buffer = panel->GetBufferSizePanel();
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(screens.IdleUntil([&] {
        return panel->IsAttached() && sources->GetSelectedIndex() == 0 &&
               buffer->IndexToSize(buffer->GetCurrentIndex()) == 128;
    }));
    EXPECT_EQ(std::string(sources->GetText().ToNarrow().c_str()), "Internal");
    screens.Idle();
    EXPECT_EQ(screens.sim.log.Count("XCTL_SetParamValue"), 1u);
    EXPECT_EQ(screens.sim.log.Count("XCTL_SetParamValue(dev-1, 6, int32 0)"), 1u);
}

TEST(MainControlRemoteTest, AFailedRemoteQueryAfterAnEmptyDeviceReadyShowsOneBoxThenAsksToExit) {
    DeviceScreens screens(DeviceSkin(), [](ScreenFixture& rig) {
        rig.sim->SetRemoteDefault(-5, nullptr, 0); // the driver-interface process is missing
    });
    plat::TakeMessageBoxCalls();
    bool exitingAtTheBox = true;
    plat::SetMessageBoxHandler([&](const plat::MessageBoxCall& call) {
        exitingAtTheBox = screens.app->IsExiting();
        return plat::DefaultMessageBoxAnswer(call.type);
    });
    screens.Post(-2, Bool(true));
    screens.Post(-2, Bool(false));
    EXPECT_TRUE(plat::TakeMessageBoxCalls().empty());
    EXPECT_FALSE(screens.app->IsExiting());

    screens.Post(-2, Variant());
    plat::SetMessageBoxHandler({});
    std::vector<plat::MessageBoxCall> boxes = plat::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Error");
    EXPECT_EQ(boxes[0].text, u"This control panel must exit because the Driver Interface process "
                             u"was not found. If this error persists, you may need to reinstall "
                             u"the driver package.");
    EXPECT_EQ(boxes[0].type & 0xF0u, 0x10u);
    EXPECT_FALSE(exitingAtTheBox);
    EXPECT_TRUE(screens.app->IsExiting());
    EXPECT_EQ(screens.Text("viewDevice/labelAttachedState"), "Hardware Not Connected");
}

// Remote-device polling is switched on when the main control is made and again whenever a skin
// is applied to it anew; a query that fails leaves polling off, so each of these asks again.
TEST(MainControlRemoteTest, PollingStartsWithTheControlAndWithEachSkinAppliedAgain) {
    DeviceScreens screens(DeviceSkin(),
                          [](ScreenFixture& rig) { rig.sim->SetRemoteDefault(-5, nullptr, 0); });
    const std::size_t made = screens.sim.log.Count("XCTL_FindRemoteDevices");
    EXPECT_GE(made, 1u);
    const RectT<double> rect = screens.main->GetRect();
    EXPECT_EQ(screens.app->SetSkin(screens.factory->GetSkinCount() - 1), S_OK);
    EXPECT_EQ(screens.sim.log.Count("XCTL_FindRemoteDevices"), made + 1);
    EXPECT_EQ(screens.main->GetRect().width, rect.width);
    EXPECT_EQ(screens.main->GetRect().height, rect.height);
}

TEST(MainControlWithoutDeviceViewTest, TheMissingViewIsCaughtAndDeviceReadyIsIgnored) {
    DeviceScreens screens(MainControlSkin(DevicePart("viewDevice", "Framework.Label", 0)));
    ASSERT_TRUE(screens.main);
    EXPECT_FALSE(screens.main->GetDeviceView()); // a child of another class counts as missing
    EXPECT_FALSE(screens.main->GetDeviceModule());
    EXPECT_TRUE(screens.main->CanExit());
    screens.Post(-2, Variant());
    screens.Post(9, Bool(true));
    EXPECT_TRUE(plat::TakeMessageBoxCalls().empty());
}

} // namespace
} // namespace ui::test
