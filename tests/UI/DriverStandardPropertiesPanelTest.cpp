// The driver-properties panel on a skin of its own under a main control that records the requests
// it is asked to publish: values held until their range or list arrives, clock-source lists and
// choices with the sample-rate panel following the source, the status labels, rate lists, the
// latencies of a detached device, offsets that are not the panel's, the requests made of the
// sub-panels' and the combo box's notifications, and a skin with a part missing. Then the same
// skin in the control panel's application with the engine on the scripted stand-in: the
// latencies the device reports and the clock status read at creation; and the shipped screens,
// where the device's values reach the panel and a choice reaches the device.
#include "UI/Common/DriverStandardPropertiesPanel.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleEngine.h"
#include "UI/Common/BufferSizePanel.h"
#include "UI/Common/MainControl.h"
#include "UI/Common/SampleRatePanel.h"
#include "UI/DeviceView.h"
#include "VXFramework/Controls/ComboBox.h"
#include "VXFramework/Controls/Label.h"
#include "VXFramework/Controls/ListBox.h"
#include "VXFramework/ObjectBase/Holder.h"
#include "platform/win32/Modules.h"
#include "tests/UI/PanelTestKit.h"
#include "tests/UI/ScreenFixture.h"
#include "tests/VXFramework/ExceptionMessage.h"
#include "tests/VXFramework/Utilities/Storage/VariantValues.h"
#include "tests/support/ButtonSkin.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace VX {
namespace {

using test::ControlHarness;
using test::Double;
using test::Int32;
using test::ListOf;
using test::NotificationRecorder;
using test::StringDocument;
using test::TableText;

// The main control, recording what the screens ask it to publish instead of asking the engine.
class RecordingMainControl : public LMainControl {
public:
    RecordingMainControl(const RCPtr<LControl>& parent, const Text& name)
        : LMainControl(parent, name) {}
    void PublishParamValue(const ParamDescriptor& descriptor, const Variant& value) override {
        published.emplace_back(descriptor.id, value);
    }
    std::vector<std::pair<std::int32_t, Variant>> published;

protected:
    ~RecordingMainControl() override = default;
};

constexpr const char* kLabels[] = {
    "labelBufferInfo",        "labelClockExternalAbsent",   "labelClockRateMismatch",
    "labelInputLatencyLabel", "labelInputLatency",          "labelOutputLatencyLabel",
    "labelOutputLatency",     "labelRoundTripLatencyLabel", "labelRoundTripLatency"};

// The panel with all its parts under a root of the given class; `missing` names a label left
// out.
std::string Skin(const char* rootClass = "Test.MainControl", const std::string& missing = {}) {
    std::string labels;
    LONG y = 150;
    for (const char* label : kLabels)
        if (missing != label)
            labels += ui::test::Part(label, "Framework.Label", 200, y += 10);
    return test::ButtonSkin(
        std::string(R"(
<SubControl Name="placeholder" Class="Test.Control"/>
<SubControl Name="mainControl" Class=")") +
        rootClass +
        R"(" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeToControl="Client" YSizeRel="1" YSizeAbs="0">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="panelDriverStandardProperties" Class="ControlPanel.Panel.DriverStandardProperties" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeToControl="Client" YSizeRel="1" YSizeAbs="0">
    <Skin Name="panel" LookList="Narrow"/>)" +
        ui::test::ComboPart("comboBoxClockSource", 10, 10) + R"(
    <SubControl Name="panelBufferSize" Class="ControlPanel.Panel.BufferSize" XPositionAbs="0" YPositionAbs="40" XSizeAbs="200" YSizeAbs="60">
      <Skin Name="panel" LookList="Narrow"/>)" +
        ui::test::ComboPart("comboBoxBuffer", 10, 0) +
        ui::test::Part("labelValue", "Framework.Label", 120, 0) +
        ui::test::Part("labelBufferSize", "Framework.Label", 120, 20) +
        ui::test::Part("labelBufferSizePow2", "Framework.Label", 120, 40) +
        ui::test::Part("buttonInc", "Framework.Button", 0, 30, 60, "Button") +
        ui::test::Part("buttonDec", "Framework.Button", 60, 30, 60, "Button") +
        ui::test::Part("slider", "Framework.Slider", 0, 40) + R"(
    </SubControl>
    <SubControl Name="panelSampleRate" Class="ControlPanel.Panel.SampleRate" XPositionAbs="0" YPositionAbs="100" XSizeAbs="200" YSizeAbs="40">
      <Skin Name="panel" LookList="Narrow"/>)" +
        ui::test::ComboPart("comboBoxSampleRate", 10, 0) + R"(
    </SubControl>)" +
        labels +
        R"(
  </SubControl>
</SubControl>)");
}

// The clock-source names as the shipped tables hold them: in the application-wide table only.
std::string AppStrings() {
    return StringDocument({TableText{"|TestApp",
                                     {{"CLOCK_SOURCE_INTERNAL", "Internal"},
                                      {"CLOCK_SOURCE_SPDIF", "S/PDIF Coax"},
                                      {"CLOCK_SOURCE_WORDCLOCK", "Word Clock"},
                                      {"CLOCK_SOURCE_ADAT", "ADAT"},
                                      {"CLOCK_SOURCE_AES", "AES"}}}});
}

constexpr std::int32_t kSpdif = 0x73706466; // 'spdf'

Variant Pair(std::int32_t a, std::int32_t b) {
    return ListOf({Int32(a), Int32(b)});
}

void RegisterClasses(LControlFactory& factory) {
    factory.RegisterControlCreateFunction(u"Test.MainControl",
                                          ControlCreator<RecordingMainControl>);
    factory.RegisterControlCreateFunction(u"ControlPanel.Panel.DriverStandardProperties",
                                          ControlCreator<LDriverStandardPropertiesPanel>);
    factory.RegisterControlCreateFunction(u"ControlPanel.Panel.BufferSize",
                                          ControlCreator<LBufferSizePanel>);
    factory.RegisterControlCreateFunction(u"ControlPanel.Panel.SampleRate",
                                          ControlCreator<LSampleRatePanel>);
}

struct Rig {
    explicit Rig(const std::string& skin = Skin()) : harness(skin, u"placeholder", AppStrings()) {
        RegisterClasses(*harness.factory);
        harness.window->CreateRootControl(u"mainControl");
        main = RCPtr<RecordingMainControl>::DynamicCast(harness.Root());
        panel = RCPtr<LDriverStandardPropertiesPanel>::DynamicCast(
            harness.Find("panelDriverStandardProperties"));
        EXPECT_TRUE(panel);
        // The panel's parameters start at device offset 2 of a device whose first ID is 0.
        panel->SetFirstParamID(nullptr, 2, 0);
        recorder->Listen(RCPtr<LControl>(panel.Get()), {u"NID_SAMPLE_RATE_CHANGED"});
    }
    ~Rig() { recorder->UnregisterAll(); }

    // A received value of a device offset.
    void Receive(std::int32_t deviceOffset, const Variant& value) {
        ParamDescriptor descriptor;
        descriptor.id = deviceOffset;
        EXPECT_EQ(panel->SetParamValueLocal(descriptor, value, true), 0);
    }
    ULONG BufferSize() const {
        const RCPtr<LBufferSizePanel>& buffer = panel->GetBufferSizePanel();
        return buffer->IndexToSize(buffer->GetCurrentIndex());
    }
    RCPtr<LControl> Part(const char* name) const {
        return harness.Find(std::string("panelDriverStandardProperties/") + name);
    }
    std::string Text(const char* name) const { return Part(name)->GetText().ToNarrow().c_str(); }
    bool Shown(const char* name) const { return Part(name)->IsVisible(false); }
    std::vector<std::string> ClockItems() const {
        return ui::test::ComboItemTexts(*panel->GetClockSourceCombo());
    }
    const RCPtr<LSampleRatePanel>& RatePanel() const { return panel->GetSampleRatePanel(); }

    ControlHarness harness;
    RCPtr<RecordingMainControl> main;
    RCPtr<LDriverStandardPropertiesPanel> panel;
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
};

TEST(DriverStandardPropertiesPanelTest, ABufferSizeBeforeTheRangeIsAppliedWithTheFirstValidRange) {
    struct Case {
        std::int32_t early;
        ULONG shown;
    };
    // 0 and below are never applied: the list keeps its first entry.
    for (const Case& c : {Case{512, 512}, Case{0, 64}, Case{-1, 64}}) {
        SCOPED_TRACE(c.early);
        Rig rig;
        rig.Receive(2, Int32(c.early));
        // A range the buffer-size panel refuses counts as none.
        rig.Receive(3, ListOf({Int32(4096), Int32(64), Int32(32)}));
        EXPECT_EQ(rig.BufferSize(), 0u);
        rig.Receive(3, ListOf({Int32(64), Int32(4096), Int32(-1)}));
        EXPECT_EQ(rig.BufferSize(), c.shown);
        // From now on sizes apply at once.
        rig.Receive(2, Int32(1024));
        EXPECT_EQ(rig.BufferSize(), 1024u);
        // Nothing travelled back as a request.
        EXPECT_TRUE(rig.main->published.empty());
    }
}

TEST(DriverStandardPropertiesPanelTest, ClockSourcesAreNamedAndChoosingOneSwitchesTheRatePanel) {
    Rig rig;
    rig.panel->SetDeviceAttached(true);
    // The index arrives first and waits for the list.
    rig.Receive(6, Int32(1));
    EXPECT_EQ(rig.panel->GetClockSourceCombo()->GetSelectedIndex(), -1);
    rig.Receive(7, ListOf({Pair(0, 5), Pair(kSpdif, 6)}));
    EXPECT_EQ(rig.ClockItems(), (std::vector<std::string>{"Internal", "S/PDIF Coax"}));
    EXPECT_EQ(rig.panel->GetClockSourceTypes(), (std::vector<std::int32_t>{0, kSpdif}));
    EXPECT_EQ(rig.panel->GetClockSourceCombo()->GetSelectedIndex(), 1);
    EXPECT_FALSE(rig.RatePanel()->IsEnabled(false));
    EXPECT_TRUE(rig.RatePanel()->IsExternalClock());
    // Bringing the held index into force asks for it (no value is being applied here), once.
    ASSERT_EQ(rig.main->published.size(), 1u);
    EXPECT_EQ(rig.main->published[0].first, 6);
    EXPECT_EQ(rig.main->published[0].second.GetInt(), 1);

    rig.Receive(6, Int32(0));
    EXPECT_EQ(rig.panel->GetClockSourceCombo()->GetSelectedIndex(), 0);
    EXPECT_TRUE(rig.RatePanel()->IsEnabled(false));
    EXPECT_FALSE(rig.RatePanel()->IsExternalClock());

    // Detached: the choices are off; attached again: the internal source's panel is back.
    rig.panel->SetDeviceAttached(false);
    EXPECT_FALSE(rig.RatePanel()->IsEnabled(false));
    EXPECT_FALSE(rig.panel->GetClockSourceCombo()->IsEnabled(false));
    rig.panel->SetDeviceAttached(true);
    EXPECT_TRUE(rig.RatePanel()->IsEnabled(false));
    EXPECT_TRUE(rig.panel->GetClockSourceCombo()->IsEnabled(false));
    // An internal source chosen while detached leaves the sample-rate panel off.
    rig.panel->SetDeviceAttached(false);
    rig.Receive(6, Int32(1));
    rig.Receive(6, Int32(0));
    EXPECT_FALSE(rig.RatePanel()->IsEnabled(false));
}

// A new list from the device names its items anew while the device's index stays selected: the
// combo box, given the selected item's new text, selects the last item of that text, which may be
// a later one still holding its old text.
TEST(DriverStandardPropertiesPanelTest, ANewListKeepsTheDevicesIndexAndAsksForNothing) {
    constexpr std::int32_t kAdat = 0x6164746F;      // 'adto'
    constexpr std::int32_t kWordClock = 0x76697274; // 'virt'
    const struct {
        const char* what;
        Variant before;
        Variant after;
        const char* shown;
    } cases[] = {
        {"a later item had the new text", ListOf({Pair(0, 0), Pair(kAdat, 0), Pair(kWordClock, 0)}),
         ListOf({Pair(0, 0), Pair(kWordClock, 0), Pair(0, 0)}), "Word Clock"},
        {"the later item becomes one of an unknown code",
         ListOf({Pair(0, 0), Pair(kSpdif, 0), Pair(kAdat, 0)}),
         ListOf({Pair(0, 0), Pair(kAdat, 0), Pair(0x12345678, 0)}), "ADAT"},
        {"the same list again", ListOf({Pair(0, 0), Pair(kAdat, 0)}),
         ListOf({Pair(0, 0), Pair(kAdat, 0)}), "ADAT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.panel->SetDeviceAttached(true);
        rig.Receive(7, c.before);
        rig.Receive(6, Int32(1));
        rig.main->published.clear(); // the applied index's own echo, dropped by the main control
        rig.Receive(7, c.after);
        const RCPtr<LComboBox>& combo = rig.panel->GetClockSourceCombo();
        EXPECT_EQ(combo->GetSelectedIndex(), 1);
        EXPECT_EQ(std::string(combo->GetText().ToNarrow().c_str()), c.shown);
        EXPECT_TRUE(rig.main->published.empty());
        // The user's choice still leaves.
        combo->SetSelectedIndex(0);
        ASSERT_EQ(rig.main->published.size(), 1u);
        EXPECT_EQ(rig.main->published[0].first, 6);
        EXPECT_EQ(rig.main->published[0].second.GetInt(), 0);
    }
}

// Before any source is known (no list yet, or only lists with an unknown code) the sample-rate
// panel follows the hardware alone: off while it is away.
TEST(DriverStandardPropertiesPanelTest, WithoutAKnownSourceTheRatePanelIsOffWhileDetached) {
    for (const bool withList : {false, true}) {
        SCOPED_TRACE(withList ? "a list with an unknown code" : "no list");
        Rig rig;
        if (withList)
            rig.Receive(7, ListOf({Pair(0, 0), Pair(0x12345678, 0)}));
        rig.Receive(6, Int32(0));
        rig.panel->SetDeviceAttached(true);
        EXPECT_TRUE(rig.RatePanel()->IsEnabled(false));
        rig.panel->SetDeviceAttached(false);
        EXPECT_FALSE(rig.RatePanel()->IsEnabled(false));
        EXPECT_FALSE(rig.panel->GetClockSourceCombo()->IsEnabled(false));
        rig.panel->SetDeviceAttached(true);
        EXPECT_TRUE(rig.RatePanel()->IsEnabled(false));
    }
}

TEST(DriverStandardPropertiesPanelTest, AHeldIndexOutsideTheFirstListIsNeverApplied) {
    for (std::int32_t early : {-1, 2}) {
        SCOPED_TRACE(early);
        Rig rig;
        rig.Receive(6, Int32(early));
        rig.Receive(7, ListOf({Pair(0, 0), Pair(kSpdif, 0)}));
        EXPECT_EQ(rig.panel->GetClockSourceCombo()->GetSelectedIndex(), -1);
        EXPECT_TRUE(rig.main->published.empty());
    }
}

TEST(DriverStandardPropertiesPanelTest, AnUnknownCodeEndsTheListAndItsItemsChangeNothing) {
    Rig rig;
    rig.panel->SetDeviceAttached(true);
    rig.Receive(7, ListOf({Pair(0, 0), Pair(kSpdif, 0), Pair(kSpdif, 0)}));
    rig.Receive(6, Int32(0));
    ASSERT_EQ(rig.panel->GetClockSourceCombo()->GetSelectedIndex(), 0);
    ASSERT_TRUE(rig.RatePanel()->IsEnabled(false));

    // The second entry of three is unknown: one named item, two empty ones without type codes
    // (also where the earlier list had named them).
    EXPECT_EQ(rig.panel->UpdateClockSourceList(
                  ListOf({Pair(0, 0), Pair(0x12345678, 0), Pair(kSpdif, 0)})),
              E_FAIL);
    EXPECT_EQ(rig.ClockItems(), (std::vector<std::string>{"Internal", "", ""}));
    EXPECT_EQ(rig.panel->GetClockSourceTypes(), (std::vector<std::int32_t>{0}));

    // Selecting the third item (it exists, without a type code) changes nothing.
    rig.panel->SelectClockSource(2);
    EXPECT_EQ(rig.panel->GetClockSourceCombo()->GetSelectedIndex(), 0);
    EXPECT_TRUE(rig.RatePanel()->IsEnabled(false));
    EXPECT_FALSE(rig.RatePanel()->IsExternalClock());
    // Past the items: nothing either.
    rig.panel->SelectClockSource(3);
    rig.panel->SelectClockSource(-1);
    EXPECT_EQ(rig.panel->GetClockSourceCombo()->GetSelectedIndex(), 0);
}

TEST(DriverStandardPropertiesPanelTest, AListWithAnUnknownCodeDoesNotCountAsReceived) {
    Rig rig;
    rig.Receive(7, ListOf({Pair(0, 0), Pair(0x12345678, 0), Pair(kSpdif, 0)}));
    EXPECT_EQ(rig.ClockItems(), (std::vector<std::string>{"Internal", "", ""}));
    // The index is held, not applied, until a whole list arrives.
    rig.Receive(6, Int32(0));
    EXPECT_EQ(rig.panel->GetClockSourceCombo()->GetSelectedIndex(), -1);
    rig.Receive(7, ListOf({Pair(0, 0), Pair(kSpdif, 0)}));
    EXPECT_EQ(rig.panel->GetClockSourceCombo()->GetSelectedIndex(), 0);
}

TEST(DriverStandardPropertiesPanelTest, TheClockStatusShowsItsLabel) {
    struct Case {
        std::int32_t status;
        bool absentShown;
        bool mismatchShown;
    };
    // Each status after status 2 (mismatch shown, absent hidden); 7 changes nothing.
    for (const Case& c : {Case{0, true, false}, Case{1, false, false}, Case{2, false, true},
                          Case{7, false, true}}) {
        SCOPED_TRACE(c.status);
        Rig rig;
        rig.Receive(8, Int32(2));
        rig.Receive(8, Int32(c.status));
        EXPECT_EQ(rig.Shown("labelClockExternalAbsent"), c.absentShown);
        EXPECT_EQ(rig.Shown("labelClockRateMismatch"), c.mismatchShown);
    }
}

TEST(DriverStandardPropertiesPanelTest, RateListsSelectTheirEntryAndMayLockTheChoice) {
    struct Case {
        std::int32_t selected;
        std::int32_t locked;
        ULONG index;
        bool choosable;
    };
    for (const Case& c : {Case{1, -1, 1, true}, Case{1, 0, 0, false}, Case{0, 2, 0, true}}) {
        SCOPED_TRACE(c.locked);
        Rig rig;
        rig.Receive(5,
                    ListOf({Int32(c.selected), Int32(c.locked), Double(44100.0), Double(48000.0)}));
        EXPECT_EQ(rig.RatePanel()->GetRates(), (std::vector<double>{44100.0, 48000.0}));
        EXPECT_EQ(rig.RatePanel()->GetSelectedIndex(), c.index);
        EXPECT_EQ(rig.RatePanel()->GetRateCombo()->IsEnabled(false), c.choosable);
    }
    // Two elements or fewer change nothing.
    Rig rig;
    rig.Receive(5, ListOf({Int32(0), Int32(-1)}));
    rig.Receive(5, Int32(3));
    EXPECT_TRUE(rig.RatePanel()->GetRates().empty());
}

TEST(DriverStandardPropertiesPanelTest, EverySampleRateIsPassedOnAndAnnounced) {
    Rig rig;
    rig.Receive(4, Double(48000.0));
    rig.Receive(4, Double(48000.0));
    EXPECT_EQ(rig.RatePanel()->GetSampleRate(), 48000.0);
    ASSERT_EQ(rig.recorder->parameters.size(), 2u);
    for (const RCPtr<LRefCountedObject>& parameter : rig.recorder->parameters) {
        auto* rate = dynamic_cast<LHolder<double>*>(parameter.Get());
        ASSERT_NE(rate, nullptr);
        EXPECT_EQ(rate->GetValue(), 48000.0);
    }
}

TEST(DriverStandardPropertiesPanelTest, LatenciesReadZeroWithoutTheDeviceAndStayHidden) {
    Rig rig;
    for (const char* label :
         {"labelInputLatencyLabel", "labelInputLatency", "labelOutputLatencyLabel",
          "labelOutputLatency", "labelRoundTripLatencyLabel", "labelRoundTripLatency"})
        EXPECT_FALSE(rig.Shown(label)) << label;
    EXPECT_TRUE(rig.Shown("labelBufferInfo"));
    rig.panel->SetDeviceAttached(false);
    EXPECT_EQ(rig.Text("labelInputLatency"), "0");
    EXPECT_EQ(rig.Text("labelOutputLatency"), "0");
    EXPECT_EQ(rig.Text("labelRoundTripLatency"), "0");
}

TEST(DriverStandardPropertiesPanelTest, OffsetsOutsideThePanelAreALogicError) {
    Rig rig;
    for (std::int32_t id : {9, 1, -2, 0x7FFFFFFF}) {
        SCOPED_TRACE(id);
        ParamDescriptor descriptor;
        descriptor.id = id;
        const auto receive = [&] { rig.panel->SetParamValueLocal(descriptor, Int32(1), true); };
        EXPECT_THROW(receive(), std::logic_error);
        EXPECT_EQ(test::MessageOf(receive),
                  "Logic Error : VX::LDriverStandardPropertiesPanel::SetParamValueLocal : "
                  "UI\\Common\\DriverStandardPropertiesPanel : Line 320");
    }
}

TEST(DriverStandardPropertiesPanelTest, ValuesOfAnyShapeAtEveryOffsetAreSurvived) {
    // A list whose record reaches past its end, and one whose record claims size 0.
    const BYTE pastEnd[] = {0x40, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3, 4, 5};
    const BYTE zeroSize[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Variant malformed, endless;
    malformed.Set(VariantType::List, pastEnd, sizeof(pastEnd));
    endless.Set(VariantType::List, zeroSize, sizeof(zeroSize));
    std::vector<Variant> many;
    for (int i = 0; i < 600; ++i)
        many.push_back(i % 3 ? Double(1000.0 * i) : Pair(i, -i));
    const std::vector<Variant> values = {
        Variant(),
        test::Text("48000"),
        test::Bytes({1, 2, 3}),
        malformed,
        endless,
        Double(std::numeric_limits<double>::quiet_NaN()),
        Double(-1e300),
        Int32(std::numeric_limits<std::int32_t>::min()),
        ListOf({test::Text("a"), test::Bytes({}), ListOf({})}),
        ListOf({Int32(-7), Int32(0x7FFFFFFF), Double(44100.0)}),
        ListOf(many),
    };
    Rig rig;
    rig.panel->SetDeviceAttached(true);
    for (std::int32_t deviceOffset = 2; deviceOffset <= 8; ++deviceOffset)
        for (const Variant& value : values)
            rig.Receive(deviceOffset, value);
    // Still a working screen: a proper list names its sources and a choice is asked for.
    rig.Receive(7, ListOf({Pair(0, 0), Pair(kSpdif, 0)}));
    EXPECT_EQ(rig.ClockItems(), (std::vector<std::string>{"Internal", "S/PDIF Coax"}));
    rig.main->published.clear();
    rig.panel->GetClockSourceCombo()->SetSelectedIndex(1);
    ASSERT_EQ(rig.main->published.size(), 1u);
    EXPECT_EQ(rig.main->published[0].first, 6);
}

// Lists far longer than any device's are taken whole.
TEST(DriverStandardPropertiesPanelTest, RateAndClockSourceListsFarLongerThanADevicesAreTakenWhole) {
    constexpr std::size_t kCount = 1000;
    std::vector<Variant> rateList = {Int32(1), Int32(-1)};
    std::vector<double> rates;
    for (std::size_t i = 0; i < kCount; ++i) {
        rates.push_back(8000.0 + static_cast<double>(i));
        rateList.push_back(Double(rates.back()));
    }
    std::vector<Variant> sourceList(kCount, Pair(0, 0));
    sourceList.back() = Pair(kSpdif, 0);
    Rig rig;
    rig.panel->SetDeviceAttached(true);
    rig.Receive(5, ListOf(rateList));
    EXPECT_EQ(rig.RatePanel()->GetRates(), rates);
    EXPECT_EQ(rig.RatePanel()->GetSelectedIndex(), 1u);
    EXPECT_EQ(std::string(rig.RatePanel()->GetRateCombo()->GetText().ToNarrow().c_str()), "8001");
    rig.Receive(7, ListOf(sourceList));
    ASSERT_EQ(rig.panel->GetClockSourceTypes().size(), kCount);
    EXPECT_EQ(rig.panel->GetClockSourceTypes().back(), kSpdif);
    rig.Receive(6, Int32(static_cast<std::int32_t>(kCount - 1)));
    EXPECT_TRUE(rig.RatePanel()->IsExternalClock());
    // Only the applied index's echo, which the main control drops.
    ASSERT_EQ(rig.main->published.size(), 1u);
    EXPECT_EQ(rig.main->published[0].second.GetInt(), static_cast<std::int32_t>(kCount - 1));
}

TEST(DriverStandardPropertiesPanelTest, ChoicesBecomeRequestsOfTheMainControl) {
    Rig rig;
    rig.Receive(7, ListOf({Pair(0, 0), Pair(kSpdif, 0)}));
    ASSERT_TRUE(rig.main->published.empty());

    rig.panel->GetBufferSizePanel()->SendBufferSizeChange(544);
    RCPtr<LHolder<double>> rate = LHolder<double>::Create();
    rate->SetValue(96000.0);
    rig.RatePanel()->SendNotification(
        CreateNotification(u"NID_SAMPLE_RATE_CHANGE", RCPtr<LRefCountedObject>(rate.Get())));
    rig.panel->GetClockSourceCombo()->SetSelectedIndex(1);

    const auto& published = rig.main->published;
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(published[0].first, 2);
    EXPECT_EQ(published[0].second.GetType(), VariantType::Int32);
    EXPECT_EQ(published[0].second.GetInt(), 544);
    EXPECT_EQ(published[1].first, 4);
    EXPECT_EQ(published[1].second.GetType(), VariantType::Double);
    EXPECT_EQ(published[1].second.GetDouble(), 96000.0);
    EXPECT_EQ(published[2].first, 6);
    EXPECT_EQ(published[2].second.GetType(), VariantType::Int32);
    EXPECT_EQ(published[2].second.GetInt(), 1);
}

TEST(DriverStandardPropertiesPanelTest, UnderAnotherRootChoicesGoNowhere) {
    Rig rig(Skin("Test.Control"));
    EXPECT_FALSE(rig.main);
    rig.Receive(7, ListOf({Pair(0, 0), Pair(kSpdif, 0)}));
    rig.panel->GetClockSourceCombo()->SetSelectedIndex(1);
    rig.panel->GetBufferSizePanel()->SendBufferSizeChange(544);
    EXPECT_EQ(rig.panel->GetClockSourceCombo()->GetSelectedIndex(), 1);
}

TEST(DriverStandardPropertiesPanelTest, AMissingPartEndsTheLookUpAndTheRegistrations) {
    Rig rig(Skin("Test.MainControl", "labelRoundTripLatency"));
    EXPECT_TRUE(rig.panel->GetClockSourceCombo());
    // The latency labels found are hidden all the same.
    EXPECT_FALSE(rig.Shown("labelInputLatency"));
    EXPECT_FALSE(rig.Shown("labelRoundTripLatencyLabel"));
    // No registration was made: a choice asks for nothing.
    rig.Receive(7, ListOf({Pair(0, 0), Pair(kSpdif, 0)}));
    rig.panel->GetClockSourceCombo()->SetSelectedIndex(1);
    rig.panel->GetBufferSizePanel()->SendBufferSizeChange(544);
    EXPECT_TRUE(rig.main->published.empty());
}

// The skin in the application, the device "dev-1" on the scripted stand-in.
struct EngineRig {
    explicit EngineRig(std::int32_t clockStatus = 1) {
        const Variant status = Int32(clockStatus);
        EXPECT_EQ(screens.sim->SetValue("dev-1", 8, &status, 0), 0);
        EXPECT_EQ(screens.Start(), S_OK);
        // The engine holds the device's values once its first batch has come.
        RCPtr<LRootModuleEngine> engine = LApplication::GetRootModuleEngine();
        EXPECT_TRUE(screens.IdleUntil([&] {
            ParamDescriptor descriptor;
            descriptor.id = 8;
            Variant value;
            return engine && engine->GetParamValue(descriptor, value) >= 0 &&
                   value.GetInt() == clockStatus;
        }));
        RegisterClasses(*screens.factory);
        screens.UseSkin(Skin());
        screens.Show();
        panel = RCPtr<LDriverStandardPropertiesPanel>::DynamicCast(
            screens.Find("panelDriverStandardProperties"));
        EXPECT_TRUE(panel);
        panel->SetFirstParamID(nullptr, 2, 0);
    }
    void SetLatencies(const std::vector<std::int32_t>& words) {
        Variant value;
        value.SetBytes(words.data(), words.size() * sizeof(std::int32_t));
        EXPECT_EQ(screens.sim->SetValue("dev-1", -244, &value, 0), 0);
    }
    std::vector<std::string> Latencies() const {
        std::vector<std::string> texts;
        for (const char* name :
             {"labelInputLatency", "labelOutputLatency", "labelRoundTripLatency"})
            texts.push_back(screens.Find(std::string("panelDriverStandardProperties/") + name)
                                ->GetText()
                                .ToNarrow()
                                .c_str());
        return texts;
    }

    ui::test::ScreenFixture screens;
    RCPtr<LDriverStandardPropertiesPanel> panel;
};

TEST(DriverStandardPropertiesPanelTest, LatenciesAreTheDevicesWhileItIsAttached) {
    EngineRig rig;
    using Texts = std::vector<std::string>;
    rig.SetLatencies({256, 288});
    rig.panel->SetDeviceAttached(true);
    EXPECT_EQ(rig.Latencies(), (Texts{"256", "288", "544"}));
    // A buffer size is not followed by new latencies until a sample rate is known.
    rig.SetLatencies({512, 544});
    ParamDescriptor bufferSize;
    bufferSize.id = 2;
    rig.panel->SetParamValueLocal(bufferSize, Int32(512), true);
    EXPECT_EQ(rig.Latencies(), (Texts{"256", "288", "544"}));
    ParamDescriptor rate;
    rate.id = 4;
    rig.panel->SetParamValueLocal(rate, Double(48000.0), true);
    EXPECT_EQ(rig.Latencies(), (Texts{"512", "544", "1056"}));
    // A value of another size reads as none.
    rig.SetLatencies({256});
    rig.panel->SetParamValueLocal(bufferSize, Int32(256), true);
    EXPECT_EQ(rig.Latencies(), (Texts{"0", "0", "0"}));
    // Detached: "0" whatever the device holds.
    rig.SetLatencies({256, 288});
    rig.panel->SetDeviceAttached(false);
    EXPECT_EQ(rig.Latencies(), (Texts{"0", "0", "0"}));
}

TEST(DriverStandardPropertiesPanelTest, TheClockStatusIsReadWhenThePanelIsCreated) {
    struct Case {
        std::int32_t status;
        bool absentShown;
        bool mismatchShown;
    };
    for (const Case& c : {Case{0, true, false}, Case{2, false, true}, Case{1, false, false}}) {
        SCOPED_TRACE(c.status);
        EngineRig rig(c.status);
        EXPECT_EQ(rig.screens.Find("panelDriverStandardProperties/labelClockExternalAbsent")
                      ->IsVisible(false),
                  c.absentShown);
        EXPECT_EQ(rig.screens.Find("panelDriverStandardProperties/labelClockRateMismatch")
                      ->IsVisible(false),
                  c.mismatchShown);
    }
}

// No clock status to read when the panel is made (no engine): neither clock label shows until
// the device brings one. On the shipped screens without a device or without the client library
// the engine answers its default status, normal, and neither shows either.
TEST(DriverStandardPropertiesPanelTest, AnUnknownClockStatusShowsNeitherClockLabel) {
    {
        Rig rig;
        EXPECT_FALSE(rig.Shown("labelClockExternalAbsent"));
        EXPECT_FALSE(rig.Shown("labelClockRateMismatch"));
        EXPECT_TRUE(rig.Shown("labelBufferInfo"));
        rig.Receive(8, Int32(0));
        EXPECT_TRUE(rig.Shown("labelClockExternalAbsent"));
    }
    for (const bool library : {true, false}) {
        SCOPED_TRACE(library ? "no device" : "no client library");
        ui::test::ScreenFixture::Options options;
        options.device = false;
        ui::test::ScreenFixture screens(options);
        if (!library) {
            screens.sim.Release();
            plat::SetModuleAbsent(u"Pellicor.dll", true);
        }
        EXPECT_EQ(screens.Start(), S_OK);
        const RCPtr<LControl> root = screens.Show();
        plat::SetModuleAbsent(u"Pellicor.dll", false);
        ASSERT_TRUE(root);
        const std::string panel = "viewDevice/panelDriverStandardProperties/";
        RCPtr<LControl> absent = screens.Find(panel + "labelClockExternalAbsent");
        RCPtr<LControl> mismatch = screens.Find(panel + "labelClockRateMismatch");
        ASSERT_TRUE(absent && mismatch);
        screens.Idle();
        EXPECT_FALSE(absent->IsVisible(false));
        EXPECT_FALSE(mismatch->IsVisible(false));
        EXPECT_TRUE(screens.Find(panel + "labelBufferInfo")->IsVisible(false));
    }
}

TEST(DriverStandardPropertiesPanelTest, OnTheShippedScreensValuesArriveAndChoicesLeave) {
    ui::test::ScreenFixture screens;
    ASSERT_EQ(screens.Start(), S_OK);
    // The screen classes, as the application registers them.
    RegisterClasses(*screens.factory);
    screens.factory->RegisterControlCreateFunction(u"ControlPanel.MainControl",
                                                   ControlCreator<LMainControl>);
    screens.factory->RegisterControlCreateFunction(u"ControlPanel.View.Device",
                                                   ControlCreator<LDeviceView>);
    ASSERT_TRUE(screens.Show());
    const RCPtr<LDriverStandardPropertiesPanel> panel =
        RCPtr<LDriverStandardPropertiesPanel>::DynamicCast(
            screens.Find("viewDevice/panelDriverStandardProperties"));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(screens.IdleUntil([&] { return panel->IsAttached(); }));
    // The stand-in's latencies, [160, 192].
    const auto latency = [&](const char* name) -> std::string {
        return screens.Find(std::string("viewDevice/panelDriverStandardProperties/") + name)
            ->GetText()
            .ToNarrow()
            .c_str();
    };
    EXPECT_EQ(latency("labelInputLatency"), "160");
    EXPECT_EQ(latency("labelOutputLatency"), "192");
    EXPECT_EQ(latency("labelRoundTripLatency"), "352");

    // The stand-in's clock sources, [[0, 0], ['spdf', 1]], the first selected.
    const std::vector<std::string> named = {"Internal", "S/PDIF Coax"};
    EXPECT_TRUE(screens.IdleUntil(
        [&] { return ui::test::ComboItemTexts(*panel->GetClockSourceCombo()) == named; }));
    EXPECT_EQ(panel->GetClockSourceTypes(), (std::vector<std::int32_t>{0, kSpdif}));
    EXPECT_EQ(panel->GetClockSourceCombo()->GetSelectedIndex(), 0);
    EXPECT_TRUE(panel->GetSampleRatePanel()->IsEnabled(false));
    EXPECT_FALSE(panel->GetSampleRatePanel()->IsExternalClock());

    const std::string set = "XCTL_SetParamValue(dev-1, 6, int32 1)";
    ASSERT_EQ(screens.sim.log.Count(set), 0u);
    panel->GetClockSourceCombo()->SetSelectedIndex(1);
    EXPECT_TRUE(screens.IdleUntil([&] { return screens.sim.log.Count(set) == 1; }));
    EXPECT_FALSE(panel->GetSampleRatePanel()->IsEnabled(false));
}

} // namespace
} // namespace VX
