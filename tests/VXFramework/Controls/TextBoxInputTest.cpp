// The text box's input: one table of keys, characters and clicks with the caret, selection and
// text they leave; the edit commands through the clipboard, the edit menu and its item states.
// Text is measured by the kit's renderer: 7 pixels a character; the text area is the whole box.
#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Controls/MenuDescriptor.h"
#include "VXFramework/Controls/PopupMenu.h"
#include "VXFramework/Controls/TextBox.h"
#include "VXFramework/System/KeyNames.h"
#include "VXFramework/Utilities/Storage/WrapperStringable.h"
#include "tests/VXFramework/Controls/MenuFixture.h"
#include "tests/support/ControlHarness.h"
#include "tests/support/Printers.h"
#include "tests/support/TextBoxSkin.h"

#include <gtest/gtest.h>

#include <functional>

namespace VX {
namespace {

using test::ControlHarness;
using Text = StringT<WCHAR, char>;

const std::string& kSkin = test::TextBoxSkin();

RCPtr<LTextBox> Box(const ControlHarness& harness) {
    return RCPtr<LTextBox>(dynamic_cast<LTextBox*>(harness.Find("box").Get()));
}

// What one action does to the box; each returns the box's answer where it has one.
using Action = std::function<HRESULT(LTextBox&)>;

Action Key(ULONG code) {
    return [code](LTextBox& box) {
        return box.OnKeyDown(LKeyParam::Create(KeyCode{code, 0, false}, true));
    };
}

Action Type(WCHAR character) {
    return Key(character);
}

// A press (and, for a double click, the click that follows) at x in the middle of the line.
Action Click(LONG x, bool doubleClick = false, ULONG modifiers = 0) {
    return [=](LTextBox& box) {
        RCPtr<LMouseButtonParam> press =
            LMouseButtonParam::Create(1, {x, 8}, modifiers, doubleClick, 1);
        box.OnLeftDown(press);
        box.OnLeftClicked(press);
        return S_OK;
    };
}

Action Caret(LONG index) {
    return [index](LTextBox& box) { return box.SetCaret(index, false); };
}

Action Select(LONG first, LONG last) {
    return [=](LTextBox& box) {
        box.SelectRange(first, last);
        return S_OK;
    };
}

Action Filter(const char16_t* characters, bool listsAllowed) {
    return [=](LTextBox& box) {
        box.characterFilter = characters;
        box.filterListsAllowed = listsAllowed;
        return S_OK;
    };
}

constexpr ULONG kLeft = 0x20250000;
constexpr ULONG kRight = 0x20270000;
constexpr ULONG kShiftLeft = 0x22250000;
constexpr ULONG kShiftRight = 0x22270000;
constexpr ULONG kCtrlLeft = 0x21250000;
constexpr ULONG kCtrlRight = 0x21270000;
constexpr ULONG kCtrlShiftRight = 0x23270000;
constexpr ULONG kEnter = 0x200D0000;

TEST(TextBoxInputTest, KeysCharactersAndClicks) {
    struct Row {
        const char* what;
        const char16_t* text;
        std::vector<Action> actions;
        HRESULT lastResult; // the last action's answer
        const char16_t* after;
        LONG caret;
        LONG selectionStart;
        LONG selectionLength;
    };
    const std::vector<Row> rows = {
        {"Left drops a selection and steps from the caret",
         u"abcdef",
         {Caret(2), Key(kShiftRight), Key(kShiftRight), Key(kLeft)},
         S_OK,
         u"abcdef",
         3,
         0,
         0},
        {"Left at 0 drops the selection and is handled",
         u"abcdef",
         {Select(0, 1), Key(kLeft)},
         S_OK,
         u"abcdef",
         0,
         0,
         0},
        {"Right at the end", u"ab", {Caret(2), Key(kRight)}, S_OK, u"ab", 2, 0, 0},
        {"Shift+Right three times from 2",
         u"abcdef",
         {Caret(2), Key(kShiftRight), Key(kShiftRight), Key(kShiftRight)},
         S_OK,
         u"abcdef",
         5,
         2,
         3},
        {"then Shift+Left",
         u"abcdef",
         {Caret(2), Key(kShiftRight), Key(kShiftRight), Key(kShiftRight), Key(kShiftLeft)},
         S_OK,
         u"abcdef",
         4,
         2,
         2},
        {"Shift+Left past the anchor",
         u"abcdef",
         {Caret(3), Key(kShiftRight), Key(kShiftLeft), Key(kShiftLeft)},
         S_OK,
         u"abcdef",
         2,
         2,
         1},
        {"Ctrl+Right from 0", u"ab  cd ef", {Key(kCtrlRight)}, S_OK, u"ab  cd ef", 4, 0, 0},
        {"Ctrl+Right from inside the blanks",
         u"ab  cd ef",
         {Caret(2), Key(kCtrlRight)},
         S_OK,
         u"ab  cd ef",
         7,
         0,
         0},
        {"Ctrl+Right at the end", u"ab", {Caret(2), Key(kCtrlRight)}, S_OK, u"ab", 2, 0, 0},
        {"Ctrl+Left from the end", u"ab cd", {Caret(5), Key(kCtrlLeft)}, S_OK, u"ab cd", 3, 0, 0},
        {"Ctrl+Left twice from the end",
         u"ab cd",
         {Caret(5), Key(kCtrlLeft), Key(kCtrlLeft)},
         S_OK,
         u"ab cd",
         0,
         0,
         0},
        {"Ctrl+Shift+Right selects to the next word",
         u"ab cd",
         {Key(kCtrlShiftRight)},
         S_OK,
         u"ab cd",
         3,
         0,
         3},
        {"Home and End", u"abc", {Caret(1), Key(0x20230000)}, S_OK, u"abc", 3, 0, 0},
        {"Shift+Home", u"abcd", {Caret(3), Key(0x22240000)}, S_OK, u"abcd", 0, 0, 3},
        {"Shift+End", u"abcd", {Caret(1), Key(0x22230000)}, S_OK, u"abcd", 4, 1, 3},
        {"Backspace", u"abc", {Caret(2), Key(0x20080000)}, S_OK, u"ac", 1, 0, 0},
        {"Backspace at 0", u"abc", {Key(0x20080000)}, S_OK, u"abc", 0, 0, 0},
        {"Shift+Delete deletes the selection",
         u"abcd",
         {Select(1, 2), Key(0x222E0000)},
         S_OK,
         u"ad",
         1,
         0,
         0},
        {"Delete", u"abc", {Caret(1), Key(0x202E0000)}, S_OK, u"ac", 1, 0, 0},
        {"Delete at the end", u"abc", {Caret(3), Key(0x202E0000)}, S_OK, u"abc", 3, 0, 0},
        {"Ctrl+Delete to the end", u"abcd", {Caret(1), Key(0x212E0000)}, S_OK, u"a", 1, 0, 0},
        {"Up is not handled", u"abc", {Caret(1), Key(0x20260000)}, 1, u"abc", 1, 0, 0},
        {"Ctrl+Shift+Down is not handled", u"abc", {Key(0x23280000)}, 1, u"abc", 0, 0, 0},
        {"a key released is handled and ignored", u"abc", {Key(0x00250000)}, S_OK, u"abc", 0, 0, 0},
        {"Ctrl+C goes on to the hot keys", u"abc", {Key(0x21430000)}, 1, u"abc", 0, 0, 0},
        {"a letter's key without Ctrl is consumed",
         u"abc",
         {Key(0x20430000)},
         S_OK,
         u"abc",
         0,
         0,
         0},
        {"F5 is not handled", u"abc", {Key(0x20740000)}, 1, u"abc", 0, 0, 0},
        {"typing inserts at the caret", u"ac", {Caret(1), Type(u'b')}, S_OK, u"abc", 2, 0, 0},
        {"typing replaces the selection",
         u"abcd",
         {Select(1, 2), Type(u'x')},
         S_OK,
         u"axd",
         2,
         0,
         0},
        {"a tab is not typed", u"ab", {Type(u'\t')}, 1, u"ab", 0, 0, 0},
        {"a control character is not typed", u"ab", {Type(0x7F)}, 1, u"ab", 0, 0, 0},
        {"the digits filter eats a letter",
         u"12",
         {Filter(u"0123456789", true), Caret(2), Type(u'x')},
         S_OK,
         u"12",
         2,
         0,
         0},
        {"and inserts a digit",
         u"12",
         {Filter(u"0123456789", true), Caret(2), Type(u'5')},
         S_OK,
         u"125",
         3,
         0,
         0},
        {"a filter of forbidden characters",
         u"ab",
         {Filter(u"x", false), Type(u'x'), Type(u'y')},
         S_OK,
         u"yab",
         1,
         0,
         0},
        {"a click left of the first character",
         u"abc",
         {Caret(2), Click(-20)},
         S_OK,
         u"abc",
         0,
         0,
         0},
        {"a click right of the last character", u"abc", {Click(150)}, S_OK, u"abc", 3, 0, 0},
        {"a click on the right half of a character", u"abc", {Click(11)}, S_OK, u"abc", 2, 0, 0},
        {"a click on its left half", u"abc", {Click(8)}, S_OK, u"abc", 1, 0, 0},
        {"Shift+click extends from the anchor",
         u"abcdef",
         {Caret(1), Click(32, false, 0x8)},
         S_OK,
         u"abcdef",
         5,
         1,
         4},
        {"a double click selects a word without its blank",
         u"ab cd",
         {Click(8, true)},
         S_OK,
         u"ab cd",
         2,
         0,
         2},
        {"Ctrl+click selects the word too",
         u"ab cd",
         {Click(29, false, 0x1)},
         S_OK,
         u"ab cd",
         5,
         3,
         2},
    };
    ControlHarness harness(kSkin);
    RCPtr<LTextBox> box = Box(harness);
    ASSERT_TRUE(box);
    for (const Row& row : rows) {
        box->characterFilter = Text();
        box->filterListsAllowed = true;
        box->SetText(u"");
        box->SetText(row.text);
        HRESULT result = E_NOTIMPL;
        for (const Action& action : row.actions)
            result = action(*box);
        EXPECT_EQ(result, row.lastResult) << row.what;
        EXPECT_EQ(box->GetText(), Text(row.after)) << row.what;
        EXPECT_EQ(box->GetCaretIndex(), row.caret) << row.what;
        EXPECT_EQ(box->GetSelectionStart(), row.selectionStart) << row.what;
        EXPECT_EQ(box->GetSelectionLength(), row.selectionLength) << row.what;
    }
}

// Answers NID_TEXTBOX_VALIDATING with a fixed verdict.
class Verdict : public LNotificationClient {
public:
    static RCPtr<Verdict> Create() { return RCPtr<Verdict>(new Verdict); }
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>&,
                                const RCPtr<LNotification>& notification) override {
        if (auto* params = dynamic_cast<LTextValidationParams*>(notification->GetParameter().Get()))
            params->isValid = valid;
        return S_OK;
    }
    bool valid = true;
};

// A root with the box at (10, 10), 200 x 20, drawn in every state (the looks "Field"), and the
// context menu "contextMenu".
std::string FieldSkin() {
    return test::MenuSkinDocument(R"(
<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="box" Class="Framework.TextBox" TabStop="1"
              XPositionAbs="10" YPositionAbs="10" XSizeAbs="200" YSizeAbs="20">
    <Skin Name="box" LookList="Field"/>
  </SubControl>
</SubControl>)" + test::PopupMenuElement("contextMenu"));
}

TEST(TextBoxInputTest, APressDraggedThroughTheWindowSelectsFromThePressedCharacter) {
    ControlHarness harness(FieldSkin());
    RCPtr<LTextBox> box = Box(harness);
    box->SetText(u"hello world");
    harness.Idle();
    // Window points at x of the box's own coordinates, in the middle of its line (as Click).
    const PointT<double> corner = box->GetRectInRoot();
    auto at = [&](LONG x) {
        return PointT<LONG>{static_cast<LONG>(corner.x) + x, static_cast<LONG>(corner.y) + 8};
    };
    // The right half of "e": the caret goes after it, as a click there does.
    PointT<LONG> point = at(11);
    harness.Press(point.x, point.y);
    EXPECT_EQ(box->GetCaretIndex(), 2);
    EXPECT_EQ(box->GetSelectionLength(), 0);
    // Dragged onto the right half of the second "l" ... (x 25: index 4).
    point = at(25);
    harness.Move(point.x, point.y);
    EXPECT_EQ(box->GetSelectionStart(), 2);
    EXPECT_EQ(box->GetSelectionLength(), 2);
    // ... then back before the press point and out of the box on the left: from 0 to 2.
    point = at(-30);
    harness.Move(point.x, point.y);
    EXPECT_EQ(box->GetSelectionStart(), 0);
    EXPECT_EQ(box->GetSelectionLength(), 2);
    EXPECT_EQ(box->GetCaretIndex(), 0);
    // Released on the left half of "w" (x 44: index 6): the selection holds 2 ... 6.
    point = at(44);
    harness.Move(point.x, point.y);
    EXPECT_EQ(box->GetSelectionLength(), 4);
    harness.Release(point.x, point.y);
    EXPECT_EQ(box->GetSelectionStart(), 2);
    EXPECT_EQ(box->GetSelectionLength(), 4);
    EXPECT_EQ(box->GetCaretIndex(), 6);
    // After the release a move selects nothing more.
    point = at(70);
    harness.Move(point.x, point.y);
    EXPECT_EQ(box->GetSelectionLength(), 4);
}

TEST(TextBoxInputTest, EnterIsSwallowedOnlyWhenTheTextIsRejected) {
    ControlHarness harness(kSkin);
    RCPtr<LTextBox> box = Box(harness);
    RCPtr<Verdict> verdict = Verdict::Create();
    verdict->RegisterForNotification(RCPtr<LNotificationDistributor>(box.Get()),
                                     u"NID_TEXTBOX_VALIDATING", 0);
    EXPECT_EQ(Key(kEnter)(*box), 1);
    verdict->valid = false;
    EXPECT_EQ(Key(kEnter)(*box), S_OK);
    verdict->UnregisterAll();
}

TEST(TextBoxInputTest, EditCommandsGoThroughTheClipboard) {
    ControlHarness harness(kSkin);
    RCPtr<LTextBox> box = Box(harness);
    auto clipboard = [&] {
        auto* text = dynamic_cast<LWrapperStringable<>*>(harness.app->GetClipboardText().Get());
        return text ? Text(text->GetValue()) : Text(u"<none>");
    };
    box->SetText(u"abcd");
    // Without a selection, delete, cut and copy cannot apply; without clipboard text, paste.
    for (LONG command : {LTextBox::kDelete, LTextBox::kCut, LTextBox::kCopy, LTextBox::kPaste}) {
        EXPECT_FALSE(box->CanPerformEdit(command)) << command;
        EXPECT_EQ(box->PerformEdit(command), E_FAIL) << command;
    }
    EXPECT_EQ(box->PerformEdit(7), E_FAIL);
    EXPECT_EQ(box->GetText(), Text(u"abcd"));

    box->SelectRange(1, 2);
    EXPECT_TRUE(box->CanPerformEdit(LTextBox::kCopy));
    EXPECT_EQ(box->PerformEdit(LTextBox::kCopy), S_OK);
    EXPECT_EQ(clipboard(), Text(u"bc"));
    EXPECT_EQ(box->GetText(), Text(u"abcd"));
    // Cut leaves the caret where the range began.
    EXPECT_EQ(box->PerformEdit(LTextBox::kCut), S_OK);
    EXPECT_EQ(box->GetText(), Text(u"ad"));
    EXPECT_EQ(box->GetCaretIndex(), 1);
    // Paste at the caret, then over a selection: the caret after the pasted text.
    EXPECT_TRUE(box->CanPerformEdit(LTextBox::kPaste));
    EXPECT_EQ(box->PerformEdit(LTextBox::kPaste), S_OK);
    EXPECT_EQ(box->GetText(), Text(u"abcd"));
    EXPECT_EQ(box->GetCaretIndex(), 3);
    box->SelectRange(0, 0);
    EXPECT_EQ(box->PerformEdit(LTextBox::kPaste), S_OK);
    EXPECT_EQ(box->GetText(), Text(u"bcbcd"));
    EXPECT_EQ(box->GetCaretIndex(), 2);
    EXPECT_EQ(box->GetSelectionLength(), 0);
    // Delete leaves the caret where the range began.
    box->SelectRange(2, 3);
    EXPECT_EQ(box->PerformEdit(LTextBox::kDelete), S_OK);
    EXPECT_EQ(box->GetText(), Text(u"bcd"));
    EXPECT_EQ(box->GetCaretIndex(), 2);
    // Pasted text passes no filter.
    box->characterFilter = u"0123456789";
    harness.app->SetClipboardText(
        RCPtr<LRefCountedObject>(LWrapperStringable<>::Create(u"xy").Get()));
    EXPECT_EQ(box->PerformEdit(LTextBox::kPaste), S_OK);
    EXPECT_EQ(box->GetText(), Text(u"bcxyd"));
    // Content that is no text cannot be pasted.
    harness.app->SetClipboardText(LMenuDescriptor::Create());
    EXPECT_FALSE(box->CanPerformEdit(LTextBox::kPaste));
    EXPECT_EQ(box->PerformEdit(LTextBox::kPaste), E_FAIL);
}

bool Bound(const RCPtr<LTextBox>& box, const char16_t* command) {
    LNotificationHandler<LControl>::Callback callback = nullptr;
    ULONG flags = 0;
    box->GetHandler()->GetHandler(nullptr, command, callback, flags);
    return callback == &LControl::OnMenuCommand;
}

TEST(TextBoxInputTest, TheEditMenuAndItsItemStates) {
    ControlHarness harness(
        kSkin, u"root",
        test::StringDocument({{"TestApp|root", {{"GHK.NID_EDIT_COPY_REQ", "Ctrl+VKEY_C"}}}}));
    RCPtr<LTextBox> box = Box(harness);
    auto labels = [&] {
        std::vector<std::string> out;
        const RCPtr<LMenuDescriptor>& menu = box->GetContextMenuRef();
        for (ULONG i = 0; menu && i < menu->GetItemCount(); ++i) {
            const RCPtr<LMenuItemDescriptor>& item = menu->items.GetAt(i);
            out.push_back(std::string(item->label.ToNarrow().c_str()) + "=" +
                          item->command.ToNarrow().c_str());
            EXPECT_TRUE(item->enabled && !item->checked);
        }
        return out;
    };
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"Cut=NID_EDIT_CUT_REQ", "Copy=NID_EDIT_COPY_REQ",
                                        "Paste=NID_EDIT_PASTE_REQ", "Delete=NID_EDIT_DELETE_REQ"}));
    // The labels of the loaded language, built again when the window host changes.
    RCPtr<LStringTable> strings = harness.app->GetFrameworkStringTable();
    strings->SetString(u"EDIT_CUT", u"Ausschneiden");
    strings->SetString(u"EDIT_COPY", u"Kopieren");
    strings->SetString(u"EDIT_PASTE", u"Einf\u00FCgen");
    strings->SetString(u"EDIT_DELETE", u"L\u00F6schen");
    box->OnHostChanged();
    EXPECT_EQ(labels(), (std::vector<std::string>{"Ausschneiden=NID_EDIT_CUT_REQ",
                                                  "Kopieren=NID_EDIT_COPY_REQ",
                                                  "Einf\xC3\xBCgen=NID_EDIT_PASTE_REQ",
                                                  "L\xC3\xB6schen=NID_EDIT_DELETE_REQ"}));

    // The items that are hot-key commands of the window are bound, again whenever the window
    // host changes.
    EXPECT_TRUE(Bound(box, u"NID_EDIT_COPY_REQ"));
    EXPECT_FALSE(Bound(box, u"NID_EDIT_CUT_REQ"));
    harness.window->GetHotKeys()->RemoveAllHotKeys();
    harness.app->GetHotKeyManager()->AddHotKey(ParseKeyCode(u"Ctrl+VKEY_X"), u"NID_EDIT_CUT_REQ");
    box->OnHostChanged();
    EXPECT_FALSE(Bound(box, u"NID_EDIT_COPY_REQ"));
    EXPECT_TRUE(Bound(box, u"NID_EDIT_CUT_REQ"));

    // Item states follow what the focused control can do.
    const RCPtr<LMenuDescriptor> menu = box->GetContextMenuRef();
    auto enabled = [&](const char16_t* command) {
        LMenuItemInfo state{false, false, Text()};
        EXPECT_EQ(box->QueryCommand(menu, 0, command, state), S_OK)
            << Text(command).ToNarrow().c_str();
        return state.enabled;
    };
    box->SetText(u"abc");
    box->SelectRange(0, 1);
    // Not focused: the focused control takes no edit commands.
    harness.Find("other")->SetFocus(true);
    EXPECT_FALSE(enabled(u"NID_EDIT_COPY_REQ"));
    box->SetFocus(true);
    box->SelectRange(0, 1);
    EXPECT_TRUE(enabled(u"NID_EDIT_COPY_REQ"));
    EXPECT_TRUE(enabled(u"NID_EDIT_CUT_REQ"));
    EXPECT_TRUE(enabled(u"NID_EDIT_DELETE_REQ"));
    EXPECT_FALSE(enabled(u"NID_EDIT_PASTE_REQ"));
    box->ClearSelection();
    harness.app->SetClipboardText(
        RCPtr<LRefCountedObject>(LWrapperStringable<>::Create(u"x").Get()));
    EXPECT_FALSE(enabled(u"NID_EDIT_COPY_REQ"));
    EXPECT_TRUE(enabled(u"NID_EDIT_PASTE_REQ"));
    LMenuItemInfo state{false, false, Text()};
    EXPECT_EQ(box->QueryCommand(menu, 0, u"OTHER", state), 1);
    EXPECT_FALSE(state.enabled);
    // The focus elsewhere, on a control that takes no edit commands.
    harness.Find("other")->SetFocus(true);
    EXPECT_FALSE(enabled(u"NID_EDIT_PASTE_REQ"));
}

TEST(TextBoxInputTest, ChoosingCopyInTheContextMenuCopiesTheSelection) {
    ControlHarness harness(
        FieldSkin(), u"root",
        test::StringDocument({{"TestApp|root", {{"GHK.NID_EDIT_COPY_REQ", "Ctrl+VKEY_C"}}}}));
    RCPtr<test::EditRequestForwarder> clipboard = test::EditRequestForwarder::Create();
    clipboard->Listen(RCPtr<LNotificationDistributor>(harness.window.Get()));
    RCPtr<LTextBox> box = Box(harness);
    box->SetText(u"hello");
    box->SetFocus(true);
    box->SelectRange(1, 3);
    harness.Idle();

    // The window loads its keys after its root control's creation attached the box to it: the
    // box binds the window's keys on its next host change.
    box->OnHostChanged();
    EXPECT_TRUE(Bound(box, u"NID_EDIT_COPY_REQ"));
    harness.Press(50, 20, 4);
    harness.Release(50, 20, 4);
    harness.Idle();
    RCPtr<LPopupMenu> menu = RCPtr<LPopupMenu>::DynamicCast(box->FindChild(u"contextMenu"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->IsVisible(true));
    // Cut, Copy, Paste, Delete; the menu asked the box: Copy can be done, Paste cannot.
    EXPECT_TRUE(menu->IsItemSelectable(1));
    EXPECT_FALSE(menu->IsItemSelectable(2));
    // Copy shows the window's key.
    EXPECT_EQ(menu->GetMenuDescriptor()->items.GetAt(1)->hotKeyText, Text(u"Ctrl+C"));
    // A click on Copy (the second row, 16 high, under the pointer's corner).
    harness.Move(60, 20 + 16 + 8);
    EXPECT_EQ(menu->GetCaret(), 1);
    harness.Press(60, 20 + 16 + 8);
    harness.Release(60, 20 + 16 + 8);
    EXPECT_TRUE(menu->IsClosed());
    harness.Idle();
    EXPECT_EQ(clipboard->performed, (std::vector<LONG>{LTextBox::kCopy}));
    auto* copied = dynamic_cast<LWrapperStringable<>*>(harness.app->GetClipboardText().Get());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->GetValue(), Text(u"ell"));
    EXPECT_EQ(harness.window->GetFocusControl().Get(), box.Get());
    clipboard->UnregisterAll();
}

} // namespace
} // namespace VX
