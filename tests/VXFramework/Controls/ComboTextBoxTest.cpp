// The editable combo box: its "textBox" part shows the selected entry, a validated text selects
// the first entry with that text or none (the typed text stays), the text box's notifications
// are passed on as the combo box's own (a receiver of the combo box may replace or reject the
// text), and the text box taking the focus closes the list.
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/ComboBox.h"
#include "VXFramework/Controls/ListBox.h"
#include "VXFramework/Controls/TextBox.h"
#include "tests/VXFramework/Controls/ComboSkin.h"
#include "tests/VXFramework/Controls/SkinLooks.h"
#include "tests/support/ControlHarness.h"

#include <functional>
#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::NotificationRecorder;
using test::RecordingControl;
using Text = StringT<WCHAR, char>;

// "combo" at 10, 10 (ComboSkin.h) with a text box over its left 80 pixels.
std::string Skin() {
    return test::SkinWithLooks(test::ComboControls(10, "Framework.ComboTextBox", R"(
      <SubControl Name="textBox" Class="Framework.TextBox" TabStop="1" XSizeAbs="80" YSizeAbs="20">
        <Skin Name="textBox" LookList="TextBox"/>
      </SubControl>)"),
                               {}, test::RepeatedLookList("TextBox", 12, "Plain"));
}

std::string Narrow(const Text& text) {
    return text.ToNarrow().c_str();
}

// Entries of the combo box's property table.
std::string Items(const std::vector<std::pair<std::string, std::string>>& entries) {
    return test::StringDocument({test::TableText{"Test.Recording|combo", entries}});
}

// Hands each validation the combo box passes on to a function.
class Validator : public LNotificationClient {
public:
    static RCPtr<Validator> Create(std::function<void(LTextValidationParams&)> check) {
        RCPtr<Validator> validator(new Validator);
        validator->check = std::move(check);
        return validator;
    }
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>&,
                                const RCPtr<LNotification>& notification) override {
        if (auto* params = dynamic_cast<LTextValidationParams*>(notification->GetParameter().Get()))
            check(*params);
        return S_OK;
    }
    std::function<void(LTextValidationParams&)> check;

protected:
    Validator() = default;
    ~Validator() override = default;
};

struct Rig {
    explicit Rig(const std::string& strings = Items({{"ITEM.0", "Alpha"},
                                                     {"ITEM.1", "beta"},
                                                     {"ITEM.2", "Beta"},
                                                     {"ITEM.3", "gamma"}}))
        : harness(Skin(), u"root", strings) {
        combo = dynamic_cast<LComboBox*>(harness.Find("box/combo").Get());
        EXPECT_NE(combo, nullptr);
        list = combo ? combo->GetListBox().Get() : nullptr;
        textBox = combo ? combo->GetTextBox() : nullptr;
        EXPECT_TRUE(textBox);
        harness.Root()->SetNotFocusable(true);
        static_cast<RecordingControl*>(harness.Find("box").Get())->SetFocusBoundary(true);
        static_cast<RecordingControl*>(harness.Find("other").Get())->SetFocusBoundary(true);
        recorder->Listen(harness.Find("box/combo"),
                         {u"NID_SELECTION_CHANGE", u"NID_TEXTBOX_TEXT_CHANGE",
                          u"NID_TEXTBOX_VALIDATING", u"NID_TEXTBOX_VALIDATED"});
    }
    ~Rig() {
        harness.Idle();
        recorder->UnregisterAll();
    }
    // Focus on the text box by a click, its text replaced by typing.
    void Type(const char16_t* typed) {
        harness.Press(20, 20);
        harness.Release(20, 20);
        textBox->SelectRange(0, -1);
        for (const char16_t* c = typed; *c; ++c)
            harness.window->OnKey(LKeyParam::Create(KeyCode{*c, 0, false}, true));
    }
    void Enter() { harness.KeyDown(0x0D); }
    std::vector<ULONG> ListSelection() const { return list->GetSelectedIndices(); }

    ControlHarness harness;
    LComboBox* combo = nullptr;
    LListBox* list = nullptr;
    RCPtr<LTextBox> textBox;
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
};

TEST(ComboTextBoxTest, AValidatedTextSelectsTheFirstEntryWithItOrNone) {
    Rig rig;
    // The initial entry shows in the text box.
    EXPECT_EQ(rig.combo->GetSelectedIndex(), 0);
    EXPECT_EQ(Narrow(rig.textBox->GetText()), "Alpha");
    // Case ignored, the first match: entry 1 (the combo box's SetText would take entry 2).
    rig.Type(u"BETA");
    EXPECT_TRUE(rig.textBox->HasFocus());
    EXPECT_FALSE(rig.combo->IsDroppedDown());
    rig.recorder->events.clear();
    rig.Enter();
    EXPECT_EQ(rig.combo->GetSelectedIndex(), 1);
    EXPECT_EQ(rig.ListSelection(), (std::vector<ULONG>{1}));
    EXPECT_EQ(Narrow(rig.combo->GetText()), "beta");
    EXPECT_EQ(Narrow(rig.textBox->GetText()), "beta");
    EXPECT_EQ(
        rig.recorder->events,
        (std::vector<std::string>{"combo NID_TEXTBOX_VALIDATING", "combo NID_TEXTBOX_TEXT_CHANGE",
                                  "combo NID_SELECTION_CHANGE", "combo NID_TEXTBOX_VALIDATED"}));
    // No entry has the text: no selection, the typed text stays; the focus moves on.
    rig.Type(u"delta");
    rig.recorder->events.clear();
    rig.harness.Press(310, 20);
    rig.harness.Release(310, 20);
    EXPECT_TRUE(rig.harness.Find("other")->HasFocus());
    EXPECT_EQ(rig.combo->GetSelectedIndex(), -1);
    EXPECT_TRUE(rig.ListSelection().empty());
    EXPECT_EQ(Narrow(rig.textBox->GetText()), "delta");
    EXPECT_EQ(rig.recorder->events, (std::vector<std::string>{"combo NID_TEXTBOX_VALIDATING",
                                                              "combo NID_TEXTBOX_VALIDATED"}));
    // A selection by program shows in the text box.
    EXPECT_EQ(rig.combo->SetSelectedIndex(3), 3);
    EXPECT_EQ(Narrow(rig.textBox->GetText()), "gamma");
}

TEST(ComboTextBoxTest, TheTextBoxNotificationsArePassedOnWithTheirParameters) {
    Rig rig;
    RCPtr<LNotificationDistributor> combo(rig.combo);
    // A receiver of the combo box's validation replaces the text; then one rejects it.
    bool reject = false;
    RCPtr<Validator> validator = Validator::Create([&](LTextValidationParams& params) {
        if (reject)
            params.isValid = false;
        else
            params.text = u"GAMMA";
    });
    validator->RegisterForNotification(combo, u"NID_TEXTBOX_VALIDATING", 0);
    rig.Type(u"g");
    ASSERT_FALSE(rig.recorder->parameters.empty());
    EXPECT_EQ(rig.recorder->events.back(), "combo NID_TEXTBOX_TEXT_CHANGE");
    EXPECT_EQ(rig.recorder->parameters.back().Get(),
              static_cast<LRefCountedObject*>(rig.textBox.Get()));
    rig.recorder->events.clear();
    rig.recorder->parameters.clear();
    rig.Enter();
    EXPECT_EQ(rig.combo->GetSelectedIndex(), 3);
    EXPECT_EQ(Narrow(rig.textBox->GetText()), "gamma");
    ASSERT_EQ(rig.recorder->events.front(), "combo NID_TEXTBOX_VALIDATING");
    ASSERT_EQ(rig.recorder->events.back(), "combo NID_TEXTBOX_VALIDATED");
    // The validation's one parameter object travels through both.
    EXPECT_EQ(rig.recorder->parameters.front(), rig.recorder->parameters.back());
    auto* params = dynamic_cast<LTextValidationParams*>(rig.recorder->parameters.back().Get());
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(Narrow(params->text), "GAMMA");
    EXPECT_EQ(Narrow(params->initialText), "g");

    reject = true;
    rig.Type(u"beta");
    rig.recorder->events.clear();
    rig.harness.Press(310, 20);
    rig.harness.Release(310, 20);
    EXPECT_TRUE(rig.textBox->HasFocus());
    EXPECT_EQ(rig.combo->GetSelectedIndex(), 3);
    EXPECT_EQ(rig.recorder->events, (std::vector<std::string>{"combo NID_TEXTBOX_VALIDATING"}));
    validator->UnregisterAll();
}

TEST(ComboTextBoxTest, TheTextBoxTakingTheFocusClosesTheList) {
    Rig rig;
    rig.combo->ShowDropDown(true);
    ASSERT_TRUE(rig.combo->IsDroppedDown());
    EXPECT_TRUE(rig.list->HasFocus());
    rig.textBox->SetFocus(true);
    EXPECT_TRUE(rig.textBox->HasFocus());
    EXPECT_FALSE(rig.combo->IsDroppedDown());
    // Opened by a press on the combo box beside its text box, closed by a click into the text.
    rig.harness.Press(100, 20);
    rig.harness.Release(100, 20);
    ASSERT_TRUE(rig.combo->IsDroppedDown());
    rig.harness.Press(20, 20);
    rig.harness.Release(20, 20);
    EXPECT_FALSE(rig.combo->IsDroppedDown());
    EXPECT_TRUE(rig.textBox->HasFocus());
}

} // namespace
} // namespace VX
