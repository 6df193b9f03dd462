// The sample-rate panel on skins of its own: which rate buttons a rate list enables and turns
// on, the box for a standard rate without its button (texts from the application's table), a
// list given twice, the combo box's text under an external clock, and what a click or a choice
// in the combo box sends (and what the panel's own changes do not). Then the tests' variant of the
// shipped screens (the panel shown with two rate buttons) with the device on the scripted
// stand-in: the device's rates on the buttons and a click reaching the device.
#include "UI/Common/SampleRatePanel.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/ComboBox.h"
#include "VXFramework/Controls/ListBox.h"
#include "VXFramework/ObjectBase/Holder.h"
#include "platform/win32/MessageBox.h"
#include "tests/UI/PanelTestKit.h"
#include "tests/UI/ScreenFixture.h"
#include "tests/UI/TestSkin.h"
#include "tests/VXFramework/Utilities/Storage/VariantValues.h"
#include "tests/support/ButtonSkin.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::NotificationRecorder;
using test::StringDocument;
using test::TableText;

// The panel "panelSampleRate" filling the window, with the combo box when asked and the named
// rate buttons in a row at y 100 (button i at x 10 + 40 i, 30 x 20).
std::string Skin(bool combo, const std::vector<std::string>& buttons) {
    std::string parts;
    if (combo)
        parts += ui::test::ComboPart("comboBoxSampleRate", 10, 10);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        parts += ui::test::Part(buttons[i], "Framework.Button", 10 + 40 * static_cast<long>(i), 100,
                                30, "Button");
    return test::ButtonSkin(R"(
<SubControl Name="placeholder" Class="Test.Control"/>
<SubControl Name="root" Class="Test.Control" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeToControl="Client" YSizeRel="1" YSizeAbs="0">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="panelSampleRate" Class="ControlPanel.Panel.SampleRate" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeToControl="Client" YSizeRel="1" YSizeAbs="0">
    <Skin Name="panel" LookList="Narrow"/>)" +
                            parts + R"(
  </SubControl>
</SubControl>)");
}

// The shipped texts of the not-supported box, in the application-wide table only.
std::string AppStrings() {
    return StringDocument(
        {TableText{"|TestApp",
                   {{"SAMPLE_RATE_NOT_SUPPORTED_TITLE", "Tavrin Control Panel Error"},
                    {"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_1", "The Sample Rate"},
                    {"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2",
                     "is not supported by this control panel, but the driver reports that it is "
                     "available.  Please download and install the latest driver package for your "
                     "device."}}}});
}

struct Rig {
    explicit Rig(const std::string& skin) : harness(skin, u"placeholder", AppStrings()) {
        harness.factory->RegisterControlCreateFunction(u"ControlPanel.Panel.SampleRate",
                                                       ControlCreator<LSampleRatePanel>);
        harness.window->CreateRootControl(u"root");
        panel = RCPtr<LSampleRatePanel>::DynamicCast(harness.Find("panelSampleRate"));
        EXPECT_TRUE(panel);
        if (panel)
            recorder->Listen(RCPtr<LControl>(panel.Get()), {u"NID_SAMPLE_RATE_CHANGE"});
        if (panel && panel->GetRateCombo())
            comboRecorder->Listen(RCPtr<LControl>(panel->GetRateCombo().Get()),
                                  {u"NID_SELECTION_CHANGE"});
    }
    ~Rig() {
        recorder->UnregisterAll();
        comboRecorder->UnregisterAll();
    }

    RCPtr<LButton> Button(const char* name) const {
        return RCPtr<LButton>::DynamicCast(harness.Find(std::string("panelSampleRate/") + name));
    }
    void Click(const char* name) {
        const RCPtr<LButton> button = Button(name);
        const auto at = button->GetRectInRoot();
        harness.Press(static_cast<LONG>(at.x) + 5, static_cast<LONG>(at.y) + 5);
        harness.Release(static_cast<LONG>(at.x) + 5, static_cast<LONG>(at.y) + 5);
    }
    // The rates sent, in order.
    std::vector<double> Sent() const {
        std::vector<double> rates;
        for (const RCPtr<LRefCountedObject>& parameter : recorder->parameters) {
            auto* holder = dynamic_cast<LHolder<double>*>(parameter.Get());
            EXPECT_NE(holder, nullptr);
            rates.push_back(holder ? holder->GetValue() : -1);
        }
        return rates;
    }
    // The combo box's items' texts.
    std::vector<std::string> Items() const {
        return ui::test::ComboItemTexts(*panel->GetRateCombo());
    }
    std::string ComboText() const { return panel->GetRateCombo()->GetText().ToNarrow().c_str(); }

    ControlHarness harness;
    RCPtr<LSampleRatePanel> panel;
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    RCPtr<NotificationRecorder> comboRecorder = NotificationRecorder::Create();
};

TEST(SampleRatePanelTest, RateButtonsFollowTheListAndWhetherTheUserMayChoose) {
    struct Case {
        bool choosable;
        bool enabled44100;
        bool enabled48000;
    };
    for (const Case& c : {Case{true, true, true}, Case{false, false, true}}) {
        SCOPED_TRACE(c.choosable);
        Rig rig(Skin(false, {"button44100", "button48000"}));
        ASSERT_TRUE(rig.panel->HasRateButtons());
        EXPECT_TRUE(rig.panel->GetRateButton(2)->GetRadio());
        EXPECT_EQ(rig.panel->SetAvailableRates({44100.0, 48000.0}, 1, c.choosable), S_OK);
        EXPECT_EQ(rig.Button("button44100")->IsEnabled(false), c.enabled44100);
        EXPECT_EQ(rig.Button("button48000")->IsEnabled(false), c.enabled48000);
        EXPECT_EQ(rig.Button("button44100")->GetValue(), 0.0);
        EXPECT_EQ(rig.Button("button48000")->GetValue(), 1.0);
        EXPECT_EQ(rig.panel->GetSampleRate(), 48000.0);
        // Nothing goes back to the device while the panel shows what it reported.
        EXPECT_TRUE(rig.Sent().empty());
        EXPECT_TRUE(rig.harness.app->messageBoxes.empty());
    }
}

TEST(SampleRatePanelTest, TheSelectedRatesButtonTakesTheFocusHeldInsideThePanel) {
    Rig rig(Skin(false, {"button44100", "button48000"}));
    EXPECT_EQ(rig.panel->SetAvailableRates({44100.0, 48000.0}, 0, true), S_OK);
    ASSERT_EQ(rig.Button("button44100")->SetFocus(true), S_OK);
    ASSERT_TRUE(rig.panel->ContainsFocus());
    EXPECT_EQ(rig.panel->SetAvailableRates({44100.0, 48000.0}, 1, true), S_OK);
    EXPECT_TRUE(rig.Button("button48000")->HasFocus());
    EXPECT_FALSE(rig.Button("button44100")->HasFocus());
    EXPECT_EQ(rig.Button("button48000")->GetValue(), 1.0);
    EXPECT_EQ(rig.Button("button44100")->GetValue(), 0.0);
}

TEST(SampleRatePanelTest, AStandardRateWithoutItsButtonIsReportedOtherRatesAreSkipped) {
    Rig rig(Skin(false, {"button44100"}));
    // 32000 is no standard rate: no box for it; 88200 is one, but the skin has no button.
    EXPECT_EQ(rig.panel->SetAvailableRates({32000.0, 44100.0, 88200.0}, 1, true), S_OK);
    ASSERT_EQ(rig.harness.app->messageBoxes.size(), 1u);
    const auto& box = rig.harness.app->messageBoxes[0];
    EXPECT_STREQ(box.text.ToNarrow().c_str(),
                 "The Sample Rate 88200.000000 is not supported by this control panel, but the "
                 "driver reports that it is available.  Please download and install the latest "
                 "driver package for your device.");
    EXPECT_STREQ(box.caption.ToNarrow().c_str(), "Tavrin Control Panel Error");
    EXPECT_EQ(box.type, 0x10u);
    EXPECT_TRUE(rig.Button("button44100")->IsEnabled(false));
    // Every update of the buttons tells again.
    EXPECT_EQ(rig.panel->SetAvailableRates({32000.0, 44100.0, 88200.0}, 2, true), S_OK);
    EXPECT_EQ(rig.harness.app->messageBoxes.size(), 2u);
}

TEST(SampleRatePanelTest, TheSameListTwiceLeavesTheComboBoxAlone) {
    Rig rig(Skin(true, {}));
    // On the internal clock the combo box shows the selected entry.
    rig.panel->SetExternalClock(false);
    EXPECT_EQ(rig.panel->SetAvailableRates({44100.0, 48000.0}, 1, true), S_OK);
    EXPECT_EQ(rig.Items(), (std::vector<std::string>{"44100", "48000"}));
    EXPECT_EQ(rig.panel->GetRateCombo()->GetSelectedIndex(), 1);
    EXPECT_EQ(rig.ComboText(), "48000");
    EXPECT_EQ(rig.comboRecorder->events.size(), 1u);
    const RCPtr<LRefCountedObject> first = rig.panel->GetRateCombo()->GetItemData(0);

    rig.panel->GetRateCombo()->SetEnabled(false);
    EXPECT_EQ(rig.panel->SetAvailableRates({44100.0, 48000.0}, 1, true), 1);
    EXPECT_EQ(rig.panel->GetRateCombo()->GetItemData(0).Get(), first.Get());
    EXPECT_EQ(rig.comboRecorder->events.size(), 1u);
    // The enabled state is set again.
    EXPECT_TRUE(rig.panel->GetRateCombo()->IsEnabled(false));

    // Another selection, then a locked list: the combo box follows and is disabled.
    EXPECT_EQ(rig.panel->SetAvailableRates({44100.0, 48000.0}, 0, false), S_OK);
    EXPECT_EQ(rig.ComboText(), "44100");
    EXPECT_FALSE(rig.panel->GetRateCombo()->IsEnabled(false));
    EXPECT_EQ(rig.panel->SetAvailableRates({44100.0, 48000.0, 96000.0}, 2, true), S_OK);
    EXPECT_EQ(rig.Items(), (std::vector<std::string>{"44100", "48000", "96000"}));
    EXPECT_EQ(rig.ComboText(), "96000");
    EXPECT_TRUE(rig.Sent().empty());
}

TEST(SampleRatePanelTest, AnExternalClockShowsTheDevicesRateInTheComboBoxText) {
    Rig rig(Skin(true, {}));
    ASSERT_TRUE(rig.panel->IsExternalClock());
    // Before any list the text stays untouched.
    EXPECT_EQ(rig.panel->SetSampleRate(44100.0), S_OK);
    EXPECT_EQ(rig.ComboText(), "");
    EXPECT_EQ(rig.panel->SetAvailableRates({44100.0, 48000.0}, 0, true), S_OK);
    // The first list on an external clock keeps the received rate.
    EXPECT_EQ(rig.panel->GetSampleRate(), 44100.0);

    EXPECT_EQ(rig.panel->SetSampleRate(47999.6), S_OK);
    EXPECT_EQ(rig.ComboText(), "48000");
    EXPECT_EQ(rig.panel->GetRateCombo()->GetSelectedIndex(), 1);
    EXPECT_EQ(rig.Items(), (std::vector<std::string>{"44100", "48000"}));
    EXPECT_EQ(rig.panel->GetSelectedIndex(), 0u);

    rig.panel->SetExternalClock(false);
    EXPECT_FALSE(rig.panel->IsExternalClock());
    EXPECT_EQ(rig.panel->GetSampleRate(), 44100.0);
    EXPECT_EQ(rig.ComboText(), "44100");
    // On the internal clock a received rate leaves the text alone.
    EXPECT_EQ(rig.panel->SetSampleRate(32000.0), S_OK);
    EXPECT_EQ(rig.ComboText(), "44100");
    EXPECT_TRUE(rig.Sent().empty());
}

TEST(SampleRatePanelTest, WithRateButtonsTheClockIsNeverShownAsExternal) {
    Rig rig(Skin(true, {"button44100", "button48000"}));
    rig.panel->SetExternalClock(true);
    EXPECT_FALSE(rig.panel->IsExternalClock());
}

TEST(SampleRatePanelTest, ClicksAndUserChoicesSendTheirRate) {
    Rig rig(Skin(true, {"button44100", "button96000"}));
    EXPECT_EQ(rig.panel->SetAvailableRates({44100.0, 96000.0}, 1, true), S_OK);
    rig.panel->SetSampleRate(96000.0);
    ASSERT_TRUE(rig.Sent().empty());
    // The device's own rate is sent again when clicked.
    rig.Click("button96000");
    rig.Click("button44100");
    EXPECT_EQ(rig.Sent(), (std::vector<double>{96000.0, 44100.0}));

    // A choice in the combo box sends the entry's rate.
    rig.panel->GetRateCombo()->SetSelectedIndex(0);
    EXPECT_EQ(rig.Sent(), (std::vector<double>{96000.0, 44100.0, 44100.0}));
}

TEST(SampleRatePanelTest, BadListsAndAPanelWithoutPartsAreRefused) {
    Rig rig(Skin(true, {}));
    EXPECT_EQ(rig.panel->SetAvailableRates({}, 0, true), E_INVALIDARG);
    EXPECT_EQ(rig.panel->SetAvailableRates({44100.0}, 1, true), E_INVALIDARG);
    EXPECT_TRUE(rig.panel->GetRates().empty());

    Rig bare(Skin(false, {}));
    EXPECT_FALSE(bare.panel->HasRateButtons());
    EXPECT_EQ(bare.panel->SetAvailableRates({44100.0}, 0, true), E_NOTIMPL);
    EXPECT_EQ(bare.panel->SetSampleRate(44100.0), E_NOTIMPL);
    EXPECT_EQ(bare.panel->GetSampleRate(), 44100.0);
}

TEST(SampleRatePanelTest, ComboEntriesOfTheSkinBeyondTheRatesSendNothing) {
    Rig rig(Skin(true, {}));
    EXPECT_EQ(rig.panel->SetAvailableRates({44100.0}, 0, true), S_OK);
    // An entry the device did not report (as a skin's "ITEM." entries would give).
    rig.panel->GetRateCombo()->SetItemCount(2);
    rig.panel->GetRateCombo()->SetItemData(
        1, RCPtr<LRefCountedObject>(LControlFactory::MakeStringable(u"other").Get()));
    rig.panel->GetRateCombo()->SetSelectedIndex(1);
    EXPECT_TRUE(rig.Sent().empty());
}

TEST(SampleRatePanelTest, OnTheShippedScreensTheDevicesRatesAreOnTheButtonsAndClicksReachIt) {
    ui::test::ScreenFixture screens;
    ASSERT_EQ(screens.Start(), S_OK);
    screens.UseSkin(ui::test::RateButtonsSkinDocument());
    plat::TakeMessageBoxCalls();
    ASSERT_TRUE(screens.Show());
    const std::string path = "viewDevice/panelDriverStandardProperties/panelSampleRate";
    const RCPtr<LSampleRatePanel> panel = RCPtr<LSampleRatePanel>::DynamicCast(screens.Find(path));
    ASSERT_TRUE(panel);
    const RCPtr<LControl> button44100 = screens.Find(path + "/button44100");
    const RCPtr<LControl> button48000 = screens.Find(path + "/button48000");
    ASSERT_TRUE(button44100 && button48000);

    // The stand-in's rates: 44100, 48000 and 96000, locked at 48000; 96000 has no button.
    EXPECT_TRUE(screens.IdleUntil([&] { return panel->GetRates().size() == 3; }));
    EXPECT_FALSE(button44100->IsEnabled(false));
    EXPECT_TRUE(button48000->IsEnabled(false));
    EXPECT_EQ(button48000->GetValue(), 1.0);
    const std::vector<plat::MessageBoxCall> boxes = plat::TakeMessageBoxCalls();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes[0].text.find(u"The Sample Rate 96000.000000 is not supported"),
              std::u16string::npos);
    EXPECT_EQ(boxes[0].caption, u"Tavrin Control Panel Error");

    // The device lets the user choose between 44100 and 48000.
    const Variant choosable = test::ListOf(
        {test::Int32(1), test::Int32(-1), test::Double(44100.0), test::Double(48000.0)});
    EXPECT_EQ(screens.sim->SetValue("dev-1", 5, &choosable, 1), 0);
    EXPECT_TRUE(screens.IdleUntil([&] { return button44100->IsEnabled(false); }));
    for (const auto& [button, set] :
         {std::pair{button44100, "XCTL_SetParamValue(dev-1, 4, double 44100)"},
          std::pair{button48000, "XCTL_SetParamValue(dev-1, 4, double 48000)"}}) {
        ASSERT_EQ(screens.sim.log.Count(set), 0u);
        screens.Click(button);
        EXPECT_TRUE(screens.IdleUntil([&, set = set] { return screens.sim.log.Count(set) == 1; }))
            << set;
    }
}

} // namespace
} // namespace VX
