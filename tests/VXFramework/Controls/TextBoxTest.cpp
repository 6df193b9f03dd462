// The text box's model: text changes with their caret and selection, the looks of each state,
// validation before the focus leaves, and the caret's blinking. Text is measured by the kit's
// renderer: 7 pixels a character, lines 16 pixels high; the text area is the whole control.
#include "VXFramework/Controls/TextBox.h"
#include "tests/support/ControlHarness.h"
#include "tests/support/Printers.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::NotificationRecorder;
using test::SkinDocument;
using test::StringDocument;
using Text = StringT<WCHAR, char>;

// Every look of the text box's twelve is the kit's "Plain" look (text box the whole control).
std::string TextBoxSkin(const std::string& subControls) {
    std::string skin = SkinDocument(subControls);
    std::string list = "    <LookList Name=\"TextBox\" NumLooks=\"12\">\n";
    for (int index = 0; index < 12; ++index)
        list += "      <Look Name=\"Plain\" Index=\"" + std::to_string(index) + "\"/>\n";
    list += "    </LookList>\n";
    skin.insert(skin.find("  </LookLists>"), list);
    return skin;
}

const std::string kSkin = TextBoxSkin(R"(
<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="root" LookList="Plain"/>
  <SubControl Name="box" Class="Framework.TextBox" TabStop="1"
              XPositionAbs="10" YPositionAbs="10" XSizeAbs="200" YSizeAbs="20">
    <Skin Name="box" LookList="TextBox"/>
  </SubControl>
  <SubControl Name="search" Class="Framework.TextBox" TabStop="2"
              XPositionAbs="10" YPositionAbs="50" XSizeAbs="200" YSizeAbs="20">
    <Skin Name="search" LookList="TextBox"/>
  </SubControl>
  <SubControl Name="other" Class="Test.Recording" TabStop="3"
              XPositionAbs="10" YPositionAbs="100" XSizeAbs="50" YSizeAbs="20">
    <Skin Name="other" LookList="Plain"/>
  </SubControl>
</SubControl>)");

const std::string kStrings = StringDocument({{"Test.Control|search", {{"LABEL", "Search"}}}});

RCPtr<LTextBox> Box(const ControlHarness& harness, const char* path) {
    return RCPtr<LTextBox>(dynamic_cast<LTextBox*>(harness.Find(path).Get()));
}

// The looks drawn (weight above 0), in index order.
std::vector<LONG> Shown(const RCPtr<LTextBox>& box) {
    std::vector<LONG> shown;
    for (ULONG i = 0; i < box->GetLookCount(); ++i)
        if (box->GetLookWeight(i) > 0)
            shown.push_back(static_cast<LONG>(i));
    return shown;
}

// A look's region as (left, top, right, bottom); all 0 for an empty region (the whole look).
std::vector<LONG> Region(const RCPtr<LTextBox>& box, LONG look) {
    RECT bounds{0, 0, 0, 0};
    box->GetLook(look)->GetRegion().GetBounds(bounds);
    return {bounds.left, bounds.top, bounds.right, bounds.bottom};
}

TEST(TextBoxTest, TextChangesMoveTheCaretAndClearTheSelectionOnlyWhenTheTextChanges) {
    ControlHarness harness(kSkin, u"root", kStrings);
    RCPtr<LTextBox> box = Box(harness, "box");
    ASSERT_TRUE(box);
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(RCPtr<LControl>(box.Get()),
                     {u"NID_TEXTBOX_TEXT_CHANGE", u"NID_CLIENT_EXTENT_CHANGE"});

    EXPECT_FALSE(box->SetText(u"hello"));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"box NID_CLIENT_EXTENT_CHANGE",
                                                          "box NID_TEXTBOX_TEXT_CHANGE"}));
    EXPECT_EQ(recorder->parameters.back().Get(), static_cast<LRefCountedObject*>(box.Get()));
    EXPECT_EQ(box->GetClientExtent(), (PointT<double>{35, 16}));
    EXPECT_EQ(box->GetText(), Text(u"hello"));

    EXPECT_EQ(box->SetCaret(3, false), S_OK);
    box->SelectRange(1, 2);
    recorder->events.clear();
    // The same text: 1, nothing sent, caret and selection kept.
    EXPECT_EQ(box->ApplyText(u"hello", true), 1);
    EXPECT_TRUE(box->SetText(u"hello"));
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(box->GetCaretIndex(), 3);
    EXPECT_EQ(box->GetSelectionStart(), 1);
    EXPECT_EQ(box->GetSelectionLength(), 2);

    // A new text: the selection goes, the caret to 0.
    EXPECT_FALSE(box->SetText(u"hey"));
    EXPECT_EQ(box->GetCaretIndex(), 0);
    EXPECT_EQ(box->GetSelectionLength(), 0);
    EXPECT_EQ(box->GetSelectionStart(), 0);
    EXPECT_EQ(recorder->events.back(), "box NID_TEXTBOX_TEXT_CHANGE");

    // The caret's limits and its rectangle: after the characters, one pixel wide, a line high.
    EXPECT_EQ(box->SetCaret(-1, false), E_INVALIDARG);
    EXPECT_EQ(box->SetCaret(4, false), E_INVALIDARG);
    EXPECT_EQ(box->SetCaret(3, false), S_OK);
    EXPECT_EQ(box->SetCaret(3, false), 1);
    EXPECT_EQ(box->SetCaret(3, true), 1);
    EXPECT_EQ(box->GetCaretRect(), (RectT<float>{20, 0, 1, 16}));
    EXPECT_EQ(box->GetCharRect(1), (RectT<float>{7, 0, 6, 16}));
    EXPECT_EQ(box->GetRangeRect(2, 0), (RectT<float>{0, 0, 20, 16}));
    EXPECT_EQ(box->GetCharRect(4), (RectT<float>{0, 0, 0, 0}));

    // Edits keep the caret where the edit leaves it.
    box->SetText(u"abcdef");
    box->SelectRange(1, 3);
    EXPECT_EQ(box->DeleteSelection(), S_OK);
    EXPECT_EQ(box->GetText(), Text(u"aef"));
    EXPECT_EQ(box->GetCaretIndex(), 1);
    box->SelectRange(1, 2);
    EXPECT_EQ(box->ReplaceSelection(u"XYZ"), S_OK);
    EXPECT_EQ(box->GetText(), Text(u"aXYZ"));
    EXPECT_EQ(box->GetCaretIndex(), 4);
    EXPECT_EQ(box->ReplaceSelection(u"no selection"), E_FAIL);
    EXPECT_EQ(box->DeleteRange(1, 10), 1);
    EXPECT_EQ(box->GetText(), Text(u"aXYZ"));
    recorder->UnregisterAll();
}

TEST(TextBoxTest, TheLooksFollowTheState) {
    ControlHarness harness(kSkin, u"root", kStrings);
    RCPtr<LTextBox> search = Box(harness, "search");
    RCPtr<LTextBox> box = Box(harness, "box");
    ASSERT_TRUE(search && box);
    EXPECT_EQ(search->GetLabel(), Text(u"Search"));
    EXPECT_TRUE(search->GetText().IsEmpty());
    // Empty and unfocused with a label: look 2 around the label's own region in look 9.
    EXPECT_EQ(Shown(search), (std::vector<LONG>{2, 9}));
    EXPECT_EQ(Region(search, 9), (std::vector<LONG>{0, 0, 42, 20}));
    EXPECT_EQ(Region(search, 2), (std::vector<LONG>{42, 0, 200, 20}));
    // Typing ends the label case.
    search->SetText(u"x");
    EXPECT_EQ(Shown(search), (std::vector<LONG>{0}));
    search->SetText(u"");
    EXPECT_EQ(Shown(search), (std::vector<LONG>{2, 9}));
    // Focused: 3, and the label case is over.
    EXPECT_EQ(search->SetFocus(true), S_OK);
    EXPECT_EQ(Shown(search), (std::vector<LONG>{3}));

    // A focused selection: 10 over the selected characters, the base look around them.
    box->SetText(u"hello");
    EXPECT_EQ(Shown(box), (std::vector<LONG>{0}));
    EXPECT_EQ(box->SetFocus(true), S_OK);
    EXPECT_TRUE(box->HasFocus());
    box->SelectRange(1, 2);
    EXPECT_EQ(Shown(box), (std::vector<LONG>{3, 10}));
    EXPECT_EQ(Region(box, 10), (std::vector<LONG>{7, 0, 20, 16}));
    EXPECT_EQ(Region(box, 3), (std::vector<LONG>{0, 0, 200, 20}));
    EXPECT_EQ(box->GetLook(3)->GetRegion().GetCount() > 1, true);
    // With the pointer over it: 4 and 11.
    harness.MovePointer(30, 15);
    EXPECT_EQ(Shown(box), (std::vector<LONG>{4, 11}));
    harness.MovePointer(300, 250);
    EXPECT_EQ(Shown(box), (std::vector<LONG>{3, 10}));
    // Disabled: 6 alone, whatever the focus and the selection.
    box->SetEnabled(false);
    EXPECT_EQ(Shown(box), (std::vector<LONG>{6}));
    EXPECT_EQ(Region(box, 10), (std::vector<LONG>{0, 0, 0, 0}));
    box->SetEnabled(true);
    box->SetFocus(true);
    box->SelectRange(1, 2);
    EXPECT_EQ(Shown(box), (std::vector<LONG>{3, 10}));
    // A selection scrolled out of the text area shows no selection look (an empty region would
    // cover the whole box).
    box->SetText(u"abcdefghijklmnopqrstuvwxyz0123456789");
    box->SelectRange(0, 1);
    EXPECT_EQ(Shown(box), (std::vector<LONG>{3, 10}));
    box->SetScrollOffset({100, 0});
    EXPECT_EQ(box->GetScrollOffset(), (PointT<double>{100, 0}));
    EXPECT_EQ(Shown(box), (std::vector<LONG>{3}));
    box->SetScrollOffset({10, 0});
    EXPECT_EQ(Shown(box), (std::vector<LONG>{3, 10}));
    EXPECT_EQ(Region(box, 10), (std::vector<LONG>{0, 0, 3, 16}));
    // Unfocused, the selection shows no look, and the view goes back to its start.
    harness.Find("other")->SetFocus(true);
    EXPECT_EQ(Shown(box), (std::vector<LONG>{0}));
    EXPECT_EQ(box->GetScrollOffset(), (PointT<double>{0, 0}));
}

// Validates as a receiver of the box's validation notifications may: replaces the text, rejects
// it, or lets it pass; records every notification as NotificationRecorder does.
class Validator : public NotificationRecorder {
public:
    static RCPtr<Validator> Create() { return RCPtr<Validator>(new Validator); }
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification) override {
        NotificationRecorder::ReceiveNotification(sender, notification);
        auto* params = dynamic_cast<LTextValidationParams*>(notification->GetParameter().Get());
        if (params &&
            Text(GetNotificationName(notification->GetID())) == u"NID_TEXTBOX_VALIDATING") {
            if (!replacement.IsEmpty())
                params->text = replacement;
            params->isValid = !reject;
        }
        return S_OK;
    }

    Text replacement;
    bool reject = false;
};

TEST(TextBoxTest, ValidationReplacesOrRejectsBeforeTheFocusLeaves) {
    ControlHarness harness(kSkin, u"root", kStrings);
    RCPtr<LTextBox> box = Box(harness, "box");
    RCPtr<LControl> other = harness.Find("other");
    RCPtr<Validator> validator = Validator::Create();
    validator->Listen(
        RCPtr<LControl>(box.Get()),
        {u"NID_TEXTBOX_VALIDATING", u"NID_TEXTBOX_TEXT_CHANGE", u"NID_TEXTBOX_VALIDATED"});
    box->SetFocus(true);
    box->SetText(u"12345");
    box->SetCaret(5, false);
    validator->events.clear();
    validator->parameters.clear();

    // A replacing validator: the box shows the replacement, its change before the verdict; the
    // caret stays inside the shorter text.
    validator->replacement = u"12";
    EXPECT_EQ(other->SetFocus(true), S_OK);
    EXPECT_TRUE(other->HasFocus());
    EXPECT_EQ(box->GetText(), Text(u"12"));
    EXPECT_EQ(box->GetCaretIndex(), 2);
    EXPECT_EQ(validator->events,
              (std::vector<std::string>{"box NID_TEXTBOX_VALIDATING", "box NID_TEXTBOX_TEXT_CHANGE",
                                        "box NID_TEXTBOX_VALIDATED"}));
    const auto* params = dynamic_cast<LTextValidationParams*>(validator->parameters[0].Get());
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->initialText, Text(u"12345"));
    EXPECT_EQ(validator->parameters[2].Get(), validator->parameters[0].Get());

    // A rejecting validator: the focus stays, the text stays, no VALIDATED.
    box->SetFocus(true);
    validator->replacement = u"";
    validator->reject = true;
    validator->events.clear();
    EXPECT_NE(other->SetFocus(true), S_OK);
    EXPECT_TRUE(box->HasFocus());
    EXPECT_FALSE(other->HasFocus());
    EXPECT_EQ(box->GetText(), Text(u"12"));
    EXPECT_EQ(validator->events, (std::vector<std::string>{"box NID_TEXTBOX_VALIDATING"}));
    validator->reject = false;
    validator->UnregisterAll();
}

TEST(TextBoxTest, TheCaretBlinksWhileFocused) {
    ControlHarness harness(kSkin, u"root", kStrings);
    RCPtr<LTextBox> box = Box(harness, "box");
    box->SetText(u"abc");
    box->SetFocus(true);
    harness.Find("other")->SetFocus(true);
    EXPECT_FALSE(box->IsCaretShown());
    EXPECT_EQ(box->GetIdleUsers(), 0);
    auto caretDrawn = [&] {
        harness.Paint();
        for (const auto& call : harness.renderer->GetCalls())
            if (call.op == "DrawLine")
                return true;
        return false;
    };

    // The focus comes back by keyboard: the caret first shows 0.5 s later, then 0.5 s on and
    // 0.3 s off.
    box->SetFocus(true);
    EXPECT_EQ(box->GetIdleUsers(), 1);
    harness.Step(490);
    EXPECT_FALSE(box->IsCaretShown());
    harness.Step(20);
    EXPECT_TRUE(box->IsCaretShown());
    harness.renderer->ClearCalls();
    box->InvalidateWhole();
    EXPECT_TRUE(caretDrawn());
    harness.Step(480);
    EXPECT_TRUE(box->IsCaretShown());
    harness.Step(20);
    EXPECT_FALSE(box->IsCaretShown());
    harness.renderer->ClearCalls();
    box->InvalidateWhole();
    EXPECT_FALSE(caretDrawn());
    harness.Step(290);
    EXPECT_FALSE(box->IsCaretShown());
    harness.Step(20);
    EXPECT_TRUE(box->IsCaretShown());
    // A caret move shows it at once.
    harness.Step(500);
    EXPECT_FALSE(box->IsCaretShown());
    box->SetCaret(1, false);
    EXPECT_TRUE(box->IsCaretShown());
    // Unfocused, it stops.
    harness.Find("other")->SetFocus(true);
    EXPECT_EQ(box->GetIdleUsers(), 0);
    EXPECT_FALSE(box->IsCaretShown());
}

} // namespace
} // namespace VX
