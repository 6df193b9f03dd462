// The combo box on fixture skins: opening and closing by presses and the focus, where the list
// opens for the room the window leaves, which entry opening and SetText select, the selection
// rules of SetSelectedIndex and SetItemCount, the initial entry, and an entry chosen by pressing
// the combo box and releasing over the list.
#include "VXFramework/Controls/ComboBox.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/ListBox.h"
#include "tests/VXFramework/Controls/ComboSkin.h"
#include "tests/support/ButtonSkin.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ButtonSkin;
using test::ControlHarness;
using test::NotificationRecorder;
using test::RecordingControl;
using test::StringDocument;
using test::TableText;

// The kit's combo box controls (ComboSkin.h) on the button skin.
std::string Skin(LONG top, const std::string& listParams = {},
                 const std::string& comboParams = {}) {
    return ButtonSkin(test::ComboControls(top, "Framework.ComboBox", {}, listParams, comboParams));
}

RCPtr<LRefCountedObject> Stringable(const LControl::Text& text) {
    return RCPtr<LRefCountedObject>(LControlFactory::MakeStringable(text).Get());
}

// Entries of the combo box's property table.
std::string Items(const std::vector<std::pair<std::string, std::string>>& entries) {
    return StringDocument({TableText{"Test.Recording|combo", entries}});
}

struct Rig {
    explicit Rig(const std::string& skin, const std::string& strings = {})
        : harness(skin, u"root", strings) {
        combo = dynamic_cast<LComboBox*>(harness.Find("box/combo").Get());
        EXPECT_NE(combo, nullptr);
        list = combo ? combo->GetListBox().Get() : nullptr;
        // Only "box" and "other" take the focus: a press on "passive" moves it nowhere.
        harness.Root()->SetNotFocusable(true);
        static_cast<RecordingControl*>(harness.Find("box").Get())->SetFocusBoundary(true);
        static_cast<RecordingControl*>(harness.Find("other").Get())->SetFocusBoundary(true);
        recorder->Listen(harness.Find("box/combo"),
                         {u"NID_DROPDOWN_OPENING", u"NID_SELECTION_CHANGE"});
    }
    ~Rig() {
        harness.Idle();
        EXPECT_EQ(harness.IdleRegistrations(), 0u);
        recorder->UnregisterAll();
    }
    void Fill(const std::vector<const char*>& texts) {
        combo->SetItemCount(static_cast<LONG>(texts.size()));
        for (size_t i = 0; i < texts.size(); ++i)
            combo->SetItemData(static_cast<LONG>(i), Stringable(texts[i]));
    }
    void Click(LONG x, LONG y) {
        harness.Press(x, y);
        harness.Release(x, y);
    }
    // The list's top in the window and its height.
    std::pair<double, double> ListSpan() const {
        return {list->GetRectInRoot().y, list->GetRect().height};
    }

    ControlHarness harness;
    LComboBox* combo = nullptr;
    LListBox* list = nullptr;
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
};

TEST(ComboBoxTest, PressesOpenAndCloseItAndTheFocusLeavingClosesIt) {
    Rig rig(Skin(10));
    // Created: the list's minimum width is the combo box's, its minimum height one row.
    EXPECT_EQ(rig.list->GetLayout()->xMinSize.abs, 100);
    EXPECT_EQ(rig.list->GetLayout()->yMinSize.abs, 20);
    rig.Fill({"a", "b", "c"});
    const LONG x = 50, y = 20;
    std::vector<bool> open;
    for (int i = 0; i < 3; ++i) {
        rig.Click(x, y);
        open.push_back(rig.combo->IsDroppedDown());
    }
    EXPECT_EQ(open, (std::vector<bool>{true, false, true}));
    // Open, the list holds the focus and the combo box contains it.
    EXPECT_TRUE(rig.list->HasFocus());
    EXPECT_TRUE(rig.combo->ContainsFocus());
    // A press on a control that takes no focus leaves it open; one on a control that takes the
    // focus closes it.
    rig.Click(310, 110);
    EXPECT_TRUE(rig.combo->IsDroppedDown());
    rig.Click(310, 20);
    EXPECT_FALSE(rig.combo->IsDroppedDown());
    EXPECT_EQ(rig.recorder->events, (std::vector<std::string>{"combo NID_DROPDOWN_OPENING",
                                                              "combo NID_DROPDOWN_OPENING"}));
}

TEST(ComboBoxTest, TheListOpensWhereTheWindowLeavesRoom) {
    struct Case {
        const char* name;
        LONG top;
        std::string listParams;
        LONG items;
        double listTop;
        double listHeight;
        double yMaximum;
    };
    const Case cases[] = {
        // Room below: the whole content below the combo box, no maximum.
        {"no skin maximum, room below", 10, "", 3, 30, 60, 0},
        // 25 below, 245 above: above, the list's bottom at the combo box's top.
        {"near the bottom", 250, "", 5, 150, 100, 0},
        // 300 of content over 155 below and 115 above, neither fits the maximum of 200: the
        // content rule takes the larger side, the height limited to its whole rows.
        {"neither side fits the skin maximum, more room below", 120, R"(YMaxSizeAbs="200")", 15,
         140, 140, 140},
        {"neither side fits the skin maximum, more room above", 170, R"(YMaxSizeAbs="200")", 15, 10,
         160, 160},
        // The combo box reaches 10 below the window: no room below at all (-15), above.
        {"partly below the window", 290, "", 3, 230, 60, 0},
        // More content than room on either side, more room below (145) than above (125): below,
        // the maximum and the height cut to the whole rows in that room.
        {"more content than room, no skin maximum", 130, "", 12, 150, 140, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Skin(c.top, c.listParams));
        std::vector<const char*> texts(static_cast<size_t>(c.items), "entry");
        rig.Fill(texts);
        rig.combo->ShowDropDown(true);
        EXPECT_TRUE(rig.combo->IsDroppedDown());
        EXPECT_EQ(rig.ListSpan(), (std::pair<double, double>{c.listTop, c.listHeight}));
        EXPECT_EQ(rig.list->GetLayout()->yMaxSize.abs, c.yMaximum);
    }
}

TEST(ComboBoxTest, OpeningSelectsTheFirstEntryWithTheTextAndSetTextTheLast) {
    Rig rig(Skin(10));
    rig.Fill({"x", "same", "y", "same"});
    EXPECT_EQ(rig.combo->SetSelectedIndex(3), 3);
    rig.recorder->events.clear();
    rig.combo->ShowDropDown(true);
    EXPECT_EQ(rig.list->GetCaret(), 1);
    EXPECT_EQ(rig.combo->GetSelectedIndex(), 3);
    rig.combo->ShowDropDown(false);
    // Case does not count for SetText, which takes the last match.
    rig.combo->SetText(u"y");
    EXPECT_EQ(rig.combo->GetSelectedIndex(), 2);
    rig.combo->SetText(u"SAME");
    EXPECT_EQ(rig.combo->GetSelectedIndex(), 3);
    EXPECT_EQ(rig.combo->GetText(), u"same");
    // A text no entry has clears the selection and stays.
    rig.combo->SetText(u"none");
    EXPECT_EQ(rig.combo->GetSelectedIndex(), -1);
    EXPECT_EQ(rig.combo->GetText(), u"none");
    EXPECT_EQ(rig.recorder->events,
              (std::vector<std::string>{"combo NID_DROPDOWN_OPENING", "combo NID_SELECTION_CHANGE",
                                        "combo NID_SELECTION_CHANGE"}));
}

TEST(ComboBoxTest, SelectionFollowsIndexAndCount) {
    Rig rig(Skin(10));
    rig.Fill({"a", "b", "c", "d"});
    EXPECT_EQ(rig.combo->SetSelectedIndex(2), 2);
    EXPECT_EQ(rig.combo->GetText(), u"c");
    EXPECT_EQ(rig.recorder->events, (std::vector<std::string>{"combo NID_SELECTION_CHANGE"}));
    rig.recorder->events.clear();
    // The current index again: nothing sent.
    EXPECT_EQ(rig.combo->SetSelectedIndex(2), 2);
    // Past the end: -1, silently, the text stays.
    EXPECT_EQ(rig.combo->SetSelectedIndex(9), -1);
    EXPECT_EQ(rig.combo->GetText(), u"c");
    EXPECT_TRUE(rig.recorder->events.empty());

    // SetItemData on the selected entry shows its new text.
    rig.combo->SetSelectedIndex(3);
    rig.recorder->events.clear();
    EXPECT_EQ(rig.combo->SetItemData(3, Stringable(u"D")), S_OK);
    EXPECT_EQ(rig.combo->GetText(), u"D");
    EXPECT_EQ(rig.combo->SetItemData(4, Stringable(u"E")), E_INVALIDARG);
    EXPECT_EQ(rig.combo->SetItemData(0, nullptr), E_INVALIDARG);

    // A count that leaves the selection out clears it.
    EXPECT_EQ(rig.combo->SetItemCount(3), 3);
    EXPECT_EQ(rig.combo->GetSelectedIndex(), -1);
    EXPECT_TRUE(rig.list->GetSelectedIndices().empty());
    // Open, a new count places the list again for its content.
    rig.combo->ShowDropDown(true);
    EXPECT_EQ(rig.ListSpan().second, 60);
    rig.recorder->events.clear();
    rig.combo->SetItemCount(5);
    EXPECT_EQ(rig.ListSpan().second, 100);
    EXPECT_EQ(rig.recorder->events, (std::vector<std::string>{"combo NID_DROPDOWN_OPENING"}));
}

TEST(ComboBoxTest, TheInitialEntryComesFromTheProperties) {
    const auto items = Items({{"ITEM.0", "low"}, {"ITEM.1", "mid"}, {"ITEM.2", "high"}});
    const struct {
        const char* name;
        std::string params;
        LONG selected;
        const char16_t* text;
    } cases[] = {
        {"absent", "", 0, u"low"},
        {"2",
         R"(<CreateParamList><CreateParam ID="INITIAL_SELECTED_INDEX">2</CreateParam></CreateParamList>)",
         2, u"high"},
        {"-1",
         R"(<CreateParamList><CreateParam ID="INITIAL_SELECTED_INDEX">-1</CreateParam></CreateParamList>)",
         -1, u""},
        {"past the end",
         R"(<CreateParamList><CreateParam ID="INITIAL_SELECTED_INDEX">3</CreateParam></CreateParamList>)",
         -1, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Skin(10, {}, c.params), items);
        EXPECT_EQ(rig.list->GetItemCount(), 3u);
        EXPECT_EQ(rig.combo->GetSelectedIndex(), c.selected);
        EXPECT_EQ(rig.combo->GetText(), c.text);
        EXPECT_TRUE(rig.recorder->events.empty());
    }
}

TEST(ComboBoxTest, PressDragAndReleaseOverAnEntrySelectsIt) {
    Rig rig(Skin(10));
    rig.Fill({"a", "b", "c", "d"});
    rig.harness.Press(50, 20);
    ASSERT_TRUE(rig.combo->IsDroppedDown());
    // The list runs from 30 to 110; entry 2's row is 70..90.
    rig.harness.Move(50, 45);
    rig.harness.Move(50, 80);
    EXPECT_EQ(rig.list->GetCaret(), 2);
    rig.harness.Release(50, 80);
    EXPECT_FALSE(rig.combo->IsDroppedDown());
    EXPECT_EQ(rig.combo->GetSelectedIndex(), 2);
    EXPECT_EQ(rig.combo->GetText(), u"c");
    EXPECT_EQ(rig.recorder->events, (std::vector<std::string>{"combo NID_DROPDOWN_OPENING",
                                                              "combo NID_SELECTION_CHANGE"}));
}

TEST(ComboBoxTest, KeysOpenAndCloseIt) {
    Rig rig(Skin(10));
    rig.Fill({"a", "b"});
    rig.combo->SetFocus(true);
    rig.harness.KeyDown(0x28); // Down
    EXPECT_TRUE(rig.combo->IsDroppedDown());
    // Esc reaches the list first, which passes it back.
    rig.harness.KeyDown(0x1B);
    EXPECT_FALSE(rig.combo->IsDroppedDown());
    rig.combo->SetFocus(true);
    rig.harness.KeyDown(0x0D); // Return
    EXPECT_TRUE(rig.combo->IsDroppedDown());
    // Down and Return in the open list: the list moves its caret and activates.
    rig.harness.KeyDown(0x28);
    rig.harness.KeyDown(0x0D);
    EXPECT_FALSE(rig.combo->IsDroppedDown());
    EXPECT_EQ(rig.combo->GetSelectedIndex(), 1);
}

TEST(ComboBoxTest, TheLookFollowsHoverFocusOpenAndEnabled) {
    std::string skin = Skin(10);
    const std::string narrow = R"(<Skin Name="combo" LookList="Narrow"/>)";
    skin.replace(skin.find(narrow), narrow.size(), R"(<Skin Name="combo" LookList="Button"/>)");
    Rig rig(skin);
    rig.Fill({"a", "b"});
    const auto look = [&] { return rig.combo->GetActiveLookIndex(); };
    rig.harness.Find("other")->SetFocus(true);
    EXPECT_EQ(look(), 0);
    rig.harness.Move(50, 20);
    EXPECT_EQ(look(), 2);
    rig.harness.Press(50, 20);
    EXPECT_EQ(look(), 5);
    rig.harness.Release(50, 20);
    rig.harness.Move(200, 200);
    EXPECT_EQ(look(), 4);
    // The list hidden with the focus: the focus comes back to the combo box.
    rig.combo->ShowDropDown(false);
    EXPECT_EQ(look(), 1);
    rig.harness.Move(50, 20);
    EXPECT_EQ(look(), 3);
    rig.harness.Find("box")->SetEnabled(false);
    EXPECT_EQ(look(), 6);
    rig.harness.Find("box")->SetEnabled(true);
    EXPECT_EQ(look(), 3);
}

TEST(ComboBoxTest, WithoutAListItOpensNothingAndRefusesItems) {
    const std::string skin = Skin(10);
    const size_t from = skin.find("      <SubControl Name=\"listBox\"");
    const size_t to = skin.find("    </SubControl>\n  </SubControl>\n  <SubControl Name=\"other\"");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    Rig rig(skin.substr(0, from) + skin.substr(to));
    ASSERT_EQ(rig.list, nullptr);
    rig.Click(50, 20);
    EXPECT_FALSE(rig.combo->IsDroppedDown());
    EXPECT_EQ(rig.combo->ShowDropDown(true), E_FAIL);
    EXPECT_EQ(rig.combo->SetItemCount(3), E_FAIL);
    EXPECT_EQ(rig.combo->SetItemData(0, Stringable(u"a")), E_INVALIDARG);
    EXPECT_EQ(rig.combo->SetSelectedIndex(0), -1);
    EXPECT_EQ(rig.combo->GetItemData(0), nullptr);
    rig.combo->SetText(u"a");
    EXPECT_EQ(rig.combo->GetSelectedIndex(), -1);
    EXPECT_TRUE(rig.recorder->events.empty());
}

} // namespace
} // namespace VX
