// The list box's item model: selection, keys, popup mode, sorting, counts and string tables.
#include "VXFramework/Utilities/Storage/StringTable.h"
#include "platform/win32/RuntimeText.h"
#include "tests/VXFramework/Controls/ListBoxFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace VX {
namespace {

using test::ControlHarness;
using test::FillItems;
using test::ListBox;
using test::NotificationRecorder;
using test::RowTexts;
using test::TemplateListSkin;

// The tests feed raw key codes. The third hex pair from the right is the Win32 virtual key, 0x26
// for the up arrow, and the top byte differs by modifier: 0x20 for the plain key, 0x22 with Shift,
// 0x21 with Ctrl.
constexpr ULONG kUp = 0x20260000;
constexpr ULONG kShiftUp = 0x22260000;
constexpr ULONG kDown = 0x20280000;
constexpr ULONG kShiftDown = 0x22280000;
constexpr ULONG kCtrlDown = 0x21280000;
constexpr ULONG kReturn = 0x200D0000;

// The results are compared element by element, so the list has to report its indices in ascending
// order, whichever way a range was selected.
std::vector<ULONG> Selected(LListBox& list) {
    return list.GetSelectedIndices();
}

// Calls the handler directly, without focus or window routing. A result of S_OK means the list
// handled the key, and 1 means it left the key alone.
HRESULT Key(LListBox& list, ULONG code) {
    KeyCode key;
    key.code = code;
    return list.OnKeyDown(LKeyParam::Create(key, true));
}

// Records removals from the record storage.
class ProbeList : public LListBox {
public:
    ProbeList(const RCPtr<LControl>& parent, const Text& name) : LListBox(parent, name) {}
    // Notes the index before the base class removes the record, so each entry is the item's
    // position at the moment of its removal and the order of the calls can be checked.
    HRESULT RemoveItemRecord(ULONG index) override {
        removed.push_back(index);
        return LListBox::RemoveItemRecord(index);
    }
    std::vector<ULONG> removed;

protected:
    // Protected, so a list cannot be put on the stack or deleted from outside; its lifetime is
    // left to reference counting.
    ~ProbeList() override = default;
};

// A bar that consumes the sibling keys it is told to take and records every key offered.
class KeyBar : public LScrollbar {
public:
    KeyBar(const RCPtr<LControl>& parent, const Text& name) : LScrollbar(parent, name) {}
    // The base class sets itself up first, and its result is returned unchanged after the handler
    // has been joined to the bar's chain.
    HRESULT Initialize() override {
        HRESULT result = LScrollbar::Initialize();
        keyHandler = LNotificationHandler<KeyBar>::Create(this);
        JoinHandlerChain(keyHandler);
        // The list offers a scrolling key to a bar as this notification, so this binding is where
        // the test sees the offers.
        keyHandler->AddDirectHandler(&KeyBar::OnSiblingKey, u"NID_SIBLING_KEY");
        return result;
    }
    // The answer to the list travels in the parameter: unconsumed set to 0 means the bar took the
    // key. The return value is 1 in both cases and does not tell them apart.
    HRESULT OnSiblingKey(const RCPtr<LNotificationDistributor>&,
                         const RCPtr<LNotification>& notification) {
        auto* offered = dynamic_cast<LSiblingKeyParam*>(notification->GetParameter().Get());
        // Recorded before the bar decides, so keys it declines show up as well.
        offers.push_back(offered->key.code);
        if (takes.count(offered->key.code))
            offered->unconsumed = 0;
        return 1;
    }
    // Key codes to consume. It is empty at first, so a bar declines everything until a test fills
    // it.
    std::set<ULONG> takes;
    std::vector<ULONG> offers;

protected:
    // Releases the handler, which was created with a pointer to this bar, before the members and
    // the base class are destroyed.
    ~KeyBar() override { keyHandler = nullptr; }
    RCPtr<LNotificationHandler<KeyBar>> keyHandler;
};

// One list goes through all the steps, so each row starts from the selection, anchor and caret
// that the row before it left. Inserting or moving a row changes what the later ones must expect.
TEST(ListBoxTest, SelectionFollowsTheTable) {
    ControlHarness harness(TemplateListSkin());
    RCPtr<LControl> control = harness.Find("list");
    LListBox& list = *ListBox(control);
    FillItems(list, {u"a", u"b", u"c", u"d", u"e", u"f"});
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(control, {u"NID_SELECTION_CHANGE"});
    enum Op { kSelect, kDeselect, kClear };
    // For a selection, a is the first item, which becomes the anchor and the result, and b is the
    // last, which becomes the caret. A b of -1 means a alone. Selecting 4 to 2 on top of {1, 3, 4}
    // gives {1, 2, 3, 4} with anchor 4 and caret 2. Deselecting uses a alone and yields 0 when an
    // item was removed from the selection, otherwise 1.
    const struct {
        const char* what;
        Op op;
        LONG a;
        LONG b;
        bool exclusive;
        LONG result;
        std::vector<ULONG> selected;
        // Anchor and caret must not stay on a deselected item. They move to the next selected one,
        // or to the previous if none follows: taking 3 out of {1, 2, 3} moves the caret to 2. With
        // nothing left both become -1, whereas clearing the selection leaves them where they were.
        LONG anchor;
        LONG caret;
        // A call sends one notification however many items it changes, and none if the selection
        // stays the same or the arguments are refused.
        size_t notifications;
    } steps[] = {
        {"select one", kSelect, 1, -1, true, 1, {1}, 1, 1, 1},
        {"the only selected again", kSelect, 1, 1, true, 1, {1}, 1, 1, 0},
        {"additive down", kSelect, 3, 4, false, 3, {1, 3, 4}, 3, 4, 1},
        {"additive up", kSelect, 4, 2, false, 4, {1, 2, 3, 4}, 4, 2, 1},
        {"a selected one, additively", kSelect, 3, -1, false, 3, {1, 2, 3, 4}, 4, 2, 0},
        {"last past the items", kSelect, 0, 6, false, E_INVALIDARG, {1, 2, 3, 4}, 4, 2, 0},
        {"last below -1", kSelect, 0, -2, true, E_INVALIDARG, {1, 2, 3, 4}, 4, 2, 0},
        {"first past the items", kSelect, 6, -1, true, E_INVALIDARG, {1, 2, 3, 4}, 4, 2, 0},
        {"caret out, next selected", kDeselect, 2, 0, false, 0, {1, 3, 4}, 4, 3, 1},
        {"not selected", kDeselect, 5, 0, false, 1, {1, 3, 4}, 4, 3, 0},
        {"bad index", kDeselect, 9, 0, false, 1, {1, 3, 4}, 4, 3, 0},
        {"exclusive range", kSelect, 1, 3, true, 1, {1, 2, 3}, 1, 3, 1},
        {"caret out, previous selected", kDeselect, 3, 0, false, 0, {1, 2}, 1, 2, 1},
        {"anchor out, next selected", kDeselect, 1, 0, false, 0, {2}, 2, 2, 1},
        {"the last one out", kDeselect, 2, 0, false, 0, {}, -1, -1, 1},
        {"select again", kSelect, 0, 1, true, 0, {0, 1}, 0, 1, 1},
        {"together, caret out, next none", kDeselect, 1, 0, false, 0, {0}, 0, 0, 1},
        {"clear", kClear, 0, 0, false, 0, {}, 0, 0, 1},
        {"clear nothing", kClear, 0, 0, false, 0, {}, 0, 0, 0},
    };
    for (const auto& step : steps) {
        // Emptied for each step, so the count below belongs to one call.
        recorder->events.clear();
        // ClearSelection gives no result, so this 0 is what the table's clear rows compare with.
        LONG result = 0;
        if (step.op == kSelect)
            result = list.SelectItems(step.a, step.b, step.exclusive);
        else if (step.op == kDeselect)
            result = list.DeselectItem(step.a);
        else
            list.ClearSelection();
        EXPECT_EQ(result, step.result) << step.what;
        EXPECT_EQ(Selected(list), step.selected) << step.what;
        // The count is checked apart from the indices, so the two cannot drift from each other.
        EXPECT_EQ(list.GetSelectedCount(), static_cast<LONG>(step.selected.size())) << step.what;
        EXPECT_EQ(list.GetAnchor(), step.anchor) << step.what;
        EXPECT_EQ(list.GetCaret(), step.caret) << step.what;
        EXPECT_EQ(recorder->events.size(), step.notifications) << step.what;
    }
}

// Selecting has two effects that must stay separate: bringing the item into view happens even when
// the selection itself does not change.
TEST(ListBoxTest, ReselectingTheOnlySelectedItemScrollsButSendsNothing) {
    ControlHarness harness(TemplateListSkin());
    RCPtr<LControl> control = harness.Find("list");
    LListBox& list = *ListBox(control);
    FillItems(list, {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"});
    harness.Idle();
    EXPECT_EQ(list.SelectItems(9, -1, true), 9);
    // Four rows are visible, so item 9 becomes the last of them when the top index is 6.
    EXPECT_EQ(list.GetTopIndex(), 6);
    // Moves the selected item out of view again, so the second call has something to scroll.
    list.SetScrollOffset({0, 0});
    // Created after the first selection, which would otherwise be recorded too.
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(control, {u"NID_SELECTION_CHANGE"});
    EXPECT_EQ(list.SelectItems(9, -1, true), 9);
    EXPECT_EQ(list.GetTopIndex(), 6);
    EXPECT_TRUE(recorder->events.empty());
    // The selected row shows its selection value.
    EXPECT_EQ(list.GetRow(3)->GetValue(), 1.0);
    // With top index 6, row 3 shows the selected item 9 and row 2 shows item 8.
    EXPECT_EQ(list.GetRow(2)->GetValue(), 0.0);
}

// Covers the arrows and Enter, first on an empty list and then on three items, where the steps
// build on each other through the caret.
TEST(ListBoxTest, KeysMoveTheSelectionAndActivate) {
    ControlHarness harness(TemplateListSkin());
    RCPtr<LControl> control = harness.Find("list");
    LListBox& list = *ListBox(control);
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(control, {u"NID_SELECTION_CHANGE", u"NID_ITEM_ACTIVATED"});
    // An empty list handles the arrows and Enter without doing anything.
    for (ULONG code : {kDown, kUp, kReturn})
        EXPECT_EQ(Key(list, code), S_OK);
    EXPECT_TRUE(recorder->events.empty());
    // The arrows must not invent a caret when there is no item to put it on.
    EXPECT_EQ(list.GetCaret(), -1);

    FillItems(list, {u"a", u"b", u"c"});
    // From caret -1 the up arrow has nowhere to go, while the down arrow starts at item 0. At
    // either end the arrow still counts as handled but sends nothing. Shift moves the single
    // selection like the plain arrow and does not extend it: Shift+Down from 0 leaves only item 1
    // selected.
    const struct {
        ULONG key;
        HRESULT result;
        LONG caret;
        std::vector<std::string> events;
    } steps[] = {
        {kUp, S_OK, -1, {}},
        {kDown, S_OK, 0, {"list NID_SELECTION_CHANGE"}},
        {kShiftDown, S_OK, 1, {"list NID_SELECTION_CHANGE"}},
        {kDown, S_OK, 2, {"list NID_SELECTION_CHANGE"}},
        {kDown, S_OK, 2, {}},
        {kShiftUp, S_OK, 1, {"list NID_SELECTION_CHANGE"}},
        {kUp, S_OK, 0, {"list NID_SELECTION_CHANGE"}},
        {kUp, S_OK, 0, {}},
        {kReturn, S_OK, 0, {"list NID_ITEM_ACTIVATED"}},
        // Arrows match only exactly.
        {kCtrlDown, 1, 0, {}},
        {0x20410000, 1, 0, {}},
    };
    for (const auto& step : steps) {
        recorder->events.clear();
        EXPECT_EQ(Key(list, step.key), step.result) << std::hex << step.key;
        EXPECT_EQ(list.GetCaret(), step.caret) << std::hex << step.key;
        // The expected selection follows from the caret: exactly that item, or nothing while the
        // caret is -1.
        std::vector<ULONG> selected;
        if (step.caret >= 0)
            selected.push_back(static_cast<ULONG>(step.caret));
        EXPECT_EQ(Selected(list), selected) << std::hex << step.key;
        EXPECT_EQ(recorder->events, step.events) << std::hex << step.key;
    }
}

TEST(ListBoxTest, ScrollingKeysGoToTheBars) {
    // The bars' markup is reused with the class name swapped, so the list finds its bars as usual
    // but gets the recording ones.
    std::string bars = test::ListBars();
    // Each search starts from the beginning again. The loop ends because the new name does not
    // contain the old one; 19 is the length of the name being replaced.
    for (std::size_t at = bars.find("Framework.ScrollBar"); at != std::string::npos;
         at = bars.find("Framework.ScrollBar"))
        bars.replace(at, 19, "Test.KeyBar");
    // The two lists stand beside the root instead of inside it, so they are created later, on
    // request. One has bars and the other has none.
    ControlHarness harness(test::ListSkinDocument(
        R"(<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
             <Skin Name="root" LookList="Narrow"/></SubControl>
           <SubControl Name="keys" Class="Framework.ListBox" XSizeAbs="120" YSizeAbs="64">
             <Skin Name="keys" LookList="Box"/>)" +
        bars + test::TemplateRow() + R"(</SubControl>
           <SubControl Name="bare" Class="Framework.ListBox" XSizeAbs="120" YSizeAbs="64">
             <Skin Name="bare" LookList="Box"/>)" +
        test::TemplateRow() + "</SubControl>"));
    // The class has to be registered before the list is created below, because the list's bars are
    // made by that name.
    harness.factory->RegisterControlCreateFunction(u"Test.KeyBar", ControlCreator<KeyBar>);
    RCPtr<LControl> control = test::CreateLater(harness, u"keys");
    LListBox& list = *ListBox(control);
    // The cast gives null if the list holds an ordinary bar or none, which the assertion below
    // turns into a clear failure.
    auto* hBar = dynamic_cast<KeyBar*>(list.GetHorizontalBar().Get());
    auto* vBar = dynamic_cast<KeyBar*>(list.GetVerticalBar().Get());
    ASSERT_TRUE(hBar && vBar);
    constexpr ULONG kLeft = 0x20250000, kRight = 0x20270000, kPageUp = 0x20210000,
                    kPageDown = 0x20220000, kHome = 0x20240000, kEnd = 0x20230000;
    // Both bars would take Home, so the one offered it first is visible in the result. End is
    // taken by the vertical bar alone, and the right arrow by neither.
    hBar->takes = {kLeft, kHome};
    vBar->takes = {kPageUp, kPageDown, kHome, kEnd};
    // Left and right go to the horizontal bar alone, the page keys to the vertical one alone. End
    // is offered to both because the first declines it, whereas Home stops at the first.
    const struct {
        ULONG key;
        HRESULT result;
        std::vector<ULONG> hOffers;
        std::vector<ULONG> vOffers;
    } steps[] = {
        {kLeft, S_OK, {kLeft}, {}},
        {kRight, 1, {kRight}, {}},
        {kPageDown, S_OK, {}, {kPageDown}},
        {kPageUp, S_OK, {}, {kPageUp}},
        // Home and End try the horizontal bar first.
        {kHome, S_OK, {kHome}, {}},
        {kEnd, S_OK, {kEnd}, {kEnd}},
    };
    for (const auto& step : steps) {
        hBar->offers.clear();
        vBar->offers.clear();
        EXPECT_EQ(Key(list, step.key), step.result) << std::hex << step.key;
        EXPECT_EQ(hBar->offers, step.hOffers) << std::hex << step.key;
        EXPECT_EQ(vBar->offers, step.vOffers) << std::hex << step.key;
    }
    // Without bars nothing takes them.
    RCPtr<LControl> bare = test::CreateLater(harness, u"bare");
    for (ULONG key : {kLeft, kPageDown, kEnd})
        EXPECT_EQ(Key(*ListBox(bare), key), 1) << std::hex << key;
}

// Follows the pointer through hover, press, drag and release. In popup mode the selection changes
// along the way, but a listener learns of it only through the hover and activation notifications.
TEST(ListBoxTest, PopupModeActivatesButNeverReportsSelection) {
    ControlHarness harness(TemplateListSkin(64));
    RCPtr<LControl> control = harness.Find("list");
    LListBox& list = *ListBox(control);
    FillItems(list, {u"a", u"b", u"c", u"d"});
    harness.Idle();
    // Switched on after the rows exist, so the mode has to be passed on to them. The height stays
    // 64 because four items of 16 already fill it.
    EXPECT_EQ(list.SetPopupMode(true), S_OK);
    EXPECT_TRUE(list.GetRow(0)->IsPopupMode());
    EXPECT_EQ(list.GetRect().height, 64);
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(control, {u"NID_SELECTION_CHANGE", u"NID_ITEM_ACTIVATED",
                               u"NID_ITEM_HOVER_CONDITION_CHANGE"});
    // Hovering a row selects its item.
    harness.Move(10, 20);
    // A y of 20 lies in the second row, 16 to 31, and the 40 used below lies in the third.
    EXPECT_EQ(Selected(list), std::vector<ULONG>{1});
    // A press hands the capture to the list; dragging selects what lies under the pointer.
    harness.Press(10, 20);
    EXPECT_EQ(harness.window->GetCaptureControl(), control);
    harness.Move(10, 40);
    EXPECT_EQ(Selected(list), std::vector<ULONG>{2});
    harness.Release(10, 40);
    // Releasing over an item activates it and hides the list.
    EXPECT_FALSE(list.IsVisible(false));
    // Only the first and the last event are pinned down; how many hover changes lie between them
    // is left open.
    std::vector<std::string> expected = {"list NID_ITEM_HOVER_CONDITION_CHANGE",
                                         "list NID_ITEM_ACTIVATED"};
    // Stops the test here if too little was recorded, since front and back need a non-empty
    // vector.
    ASSERT_GE(recorder->events.size(), 2u);
    EXPECT_EQ(recorder->events.front(), expected.front());
    EXPECT_EQ(recorder->events.back(), expected.back());
    for (const std::string& event : recorder->events)
        EXPECT_NE(event, "list NID_SELECTION_CHANGE");
    // The recorder keeps the parameters in the order of the events, so the first one belongs to
    // the first hover.
    auto* hover = dynamic_cast<LItemConditionsParam*>(recorder->parameters.front().Get());
    ASSERT_NE(hover, nullptr);
    EXPECT_EQ(hover->itemIndex, 1);
    EXPECT_TRUE(hover->mouseOver);
    // Activation by key in popup mode hides the list as well.
    list.SetVisible(true);
    recorder->events.clear();
    EXPECT_EQ(Key(list, kReturn), S_OK);
    EXPECT_EQ(recorder->events, std::vector<std::string>{"list NID_ITEM_ACTIVATED"});
    EXPECT_FALSE(list.IsVisible(false));
}

TEST(ListBoxTest, ADropDownListReleasedOutsideItsComboBoxCloses) {
    // The combo box at (10, 10), 100 x 20; its list opens below it, rows of 16.
    const std::string skin = test::ListSkinDocument(R"(
<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="combo" Class="Framework.ComboBox" XPositionAbs="10" YPositionAbs="10"
              XSizeAbs="100" YSizeAbs="20">
    <Skin Name="combo" LookList="Narrow"/>
    <SubControl Name="listBox" Class="Framework.ListBox" ClipToParent="False" XSizeAbs="100"
                YSizeAbs="20"><Skin Name="listBox" LookList="Narrow"/>)" +
                                                    test::TemplateRow() + R"(</SubControl>
  </SubControl>
</SubControl>)");
    // Both cases drag through the open list and differ just in where the button is let go. Neither
    // may activate an item; the place decides whether the list stays open.
    const struct {
        const char* what;
        PointT<LONG> release;
        bool open;
    } cases[] = {
        {"outside both", {300, 250}, false},
        {"back on the combo box", {50, 20}, true},
    };
    // A new harness for each case, so an open list or a held capture cannot carry over into the
    // next one.
    for (const auto& c : cases) {
        ControlHarness harness(skin);
        RCPtr<LControl> combo = harness.Find("combo");
        LListBox& list = *ListBox(harness.Find("combo/listBox"));
        FillItems(list, {u"a", u"b", u"c", u"d"});
        RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
        recorder->Listen(RCPtr<LControl>(&list), {u"NID_ITEM_ACTIVATED"});
        // This point is inside the combo box, so the press opens the list and the button stays
        // down.
        harness.Press(50, 20);
        ASSERT_TRUE(list.IsVisible(true)) << c.what;
        // Just below the combo box's bottom edge at y 30, so the pointer enters the list before it
        // leaves for the release point.
        harness.Move(50, 45);
        harness.Move(c.release.x, c.release.y);
        harness.Release(c.release.x, c.release.y);
        EXPECT_EQ(list.IsVisible(true), c.open) << c.what;
        EXPECT_TRUE(recorder->events.empty()) << c.what;
        // Ends the listening while the list still exists; the harness goes away at the end of this
        // pass.
        recorder->UnregisterAll();
    }
}

// The selection, anchor and caret are indices, so sorting has to remap them along with the items.
TEST(ListBoxTest, SortingKeepsSelectionAndCaretWithTheirItems) {
    ControlHarness harness(TemplateListSkin());
    LListBox& list = *ListBox(harness.Find("list"));
    FillItems(list, {u"b", u"A", u"a"});
    harness.Idle();
    list.SelectItems(0, -1, true);
    EXPECT_EQ(list.SortItems(), S_OK);
    EXPECT_EQ(list.GetItemText(2), u"b");
    // The order ignores case, so "A" and "a" compare equal and either may come first. A set
    // accepts both outcomes.
    EXPECT_EQ((std::set<std::u16string>{list.GetItemText(0).c_str(), list.GetItemText(1).c_str()}),
              (std::set<std::u16string>{u"A", u"a"}));
    // The selected "b" went from index 0 to 2, and the caret, anchor and selection must have gone
    // with it.
    EXPECT_EQ(list.GetCaret(), 2);
    EXPECT_EQ(list.GetAnchor(), 2);
    EXPECT_EQ(Selected(list), std::vector<ULONG>{2});
    EXPECT_EQ(RowTexts(list)[2], u"b");
    EXPECT_EQ(list.GetRow(2)->GetValue(), 1.0);
    // A longer list: a permutation applied in place ends sorted, every item kept once.
    std::vector<std::u16string> texts;
    for (int i = 0; i < 200; ++i) {
        // 7919 and 200 share no factor, so the keys are 0 to 199 in scrambled order, each exactly
        // once.
        int key = (i * 7919) % 200;
        // Turns the key into a distinct two-character text. For i = 1 the key is 119: 119 % 26 =
        // 15 gives 'p' and 119 / 26 = 4 gives '4', so "p4".
        texts.push_back(std::u16string(1, u'a' + key % 26) + std::u16string(1, u'0' + key / 26));
    }
    FillItems(list, texts);
    list.SelectItems(17, -1, true);
    // Copied before sorting, because afterwards index 17 may hold another item.
    std::u16string chosen = list.GetItemText(17).c_str();
    list.SortItems();
    std::multiset<std::u16string> before(texts.begin(), texts.end());
    std::multiset<std::u16string> after;
    for (LONG i = 0; i < 200; ++i) {
        after.insert(list.GetItemText(i).c_str());
        if (i > 0) {
            EXPECT_LE(_wcsicmp(list.GetItemText(i - 1), list.GetItemText(i)), 0) << i;
        }
    }
    // Being in order is not enough: this also catches an item that was lost or duplicated while
    // the others moved.
    EXPECT_EQ(before, after);
    EXPECT_EQ(list.GetItemText(list.GetCaret()), chosen.c_str());
    EXPECT_EQ(Selected(list), std::vector<ULONG>{static_cast<ULONG>(list.GetCaret())});
}

TEST(ListBoxTest, SetItemCountRemovesFromTheEndAndAddsEmptyItems) {
    ControlHarness harness(
        test::ListSkinDocument(R"(<SubControl Name="root" Class="Test.Control" XSizeAbs="400"
            YSizeAbs="300"><Skin Name="root" LookList="Narrow"/></SubControl>
          <SubControl Name="probe" Class="Test.ProbeList" XSizeAbs="120" YSizeAbs="96">
            <Skin Name="probe" LookList="Box"/>)" +
                               test::TemplateRow() + "</SubControl>"));
    // Has to come before the list is created, which looks the class up by this name.
    harness.factory->RegisterControlCreateFunction(u"Test.ProbeList", ControlCreator<ProbeList>);
    RCPtr<LControl> control = test::CreateLater(harness, u"probe");
    auto* list = dynamic_cast<ProbeList*>(control.Get());
    ASSERT_NE(list, nullptr);
    FillItems(*list, {u"a", u"b", u"c", u"d", u"e"});
    harness.Idle();
    list->SelectItems(4, -1, true);
    // Neither filling the list nor selecting an item may go through the removal of single records.
    EXPECT_EQ(list->removed, (std::vector<ULONG>{}));
    EXPECT_EQ(list->SetItemCount(5), 5);
    // Down to two items: the last ones go first.
    EXPECT_EQ(list->SetItemCount(2), 2);
    EXPECT_EQ(list->GetItemCount(), 2u);
    // Removing from the end keeps the indices of the remaining items valid: 4, 3, 2 takes away c,
    // d and e and leaves a and b untouched.
    EXPECT_EQ(list->removed, (std::vector<ULONG>{4, 3, 2}));
    // The selected item 4 was among those removed, and with no other selected item there is
    // nothing for the caret to move to.
    EXPECT_EQ(list->GetCaret(), -1);
    EXPECT_EQ(list->GetSelectedCount(), 0);
    EXPECT_EQ(list->SetItemCount(5), 5);
    EXPECT_FALSE(list->GetItemData(4));
    // The list is 96 high and has six rows: two kept items, three new empty ones and one row past
    // the end.
    EXPECT_EQ(RowTexts(*list), (std::vector<std::u16string>{u"a", u"b", u"", u"", u"", u""}));
    // The text is empty in both rows, so the enabled state is what separates an empty item from a
    // row without one.
    EXPECT_TRUE(list->GetRow(4)->IsEnabled(true));
    EXPECT_FALSE(list->GetRow(5)->IsEnabled(true));
}

TEST(ListBoxTest, StringTablesFillTheListByPosition) {
    ControlHarness harness(TemplateListSkin());
    LListBox& list = *ListBox(harness.Find("list"));
    using Entries = LStringTable::Entries;
    // The number after "ITEM." is the position, and gaps below the highest position become empty
    // items. Keys 0 and 3 therefore make four items.
    const struct {
        const char* what;
        Entries entries;
        std::vector<std::u16string> items;
    } cases[] = {
        {"0 and 3", {{u"ITEM.0", u"x"}, {u"ITEM.3", u"y"}}, {u"x", u"", u"", u"y"}},
        {"letters land at 0", {{u"ITEM.xyz", u"x"}, {u"ITEM.1", u"y"}}, {u"x", u"y"}},
        {"a later key for the same position wins",
         {{u"ITEM.01", u"early"}, {u"ITEM.1", u"late"}},
         {u"", u"late"}},
        {"negative positions are skipped", {{u"ITEM.-1", u"x"}, {u"ITEM.1", u"y"}}, {u"", u"y"}},
        {"huge positions are skipped",
         {{u"ITEM.2000000000", u"x"}, {u"ITEM.65536", u"z"}, {u"ITEM.2", u"y"}},
         {u"", u"", u"y"}},
        {"other keys are ignored", {{u"LABEL", u"x"}, {u"ITEM", u"y"}, {u"item.0", u"z"}}, {}},
    };
    for (const auto& test : cases) {
        // The cases share one list, so each load must replace what the one before it left. The
        // last case shows this by ending with no items at all.
        EXPECT_EQ(list.LoadItemsFromStringTable(LStringTable::Create(test.entries)), S_OK)
            << test.what;
        std::vector<std::u16string> items;
        for (LONG i = 0; i < static_cast<LONG>(list.GetItemCount()); ++i)
            items.emplace_back(list.GetItemText(i).c_str());
        EXPECT_EQ(items, test.items) << test.what;
    }
    // The last position allowed loads.
    list.LoadItemsFromStringTable(LStringTable::Create({{u"ITEM.65535", u"end"}}));
    // Positions start at 0, so the highest one, 65535, makes 65536 items.
    EXPECT_EQ(list.GetItemCount(), 65536u);
    EXPECT_EQ(list.GetItemText(65535), u"end");
    // A null table changes nothing.
    EXPECT_EQ(list.LoadItemsFromStringTable(nullptr), E_INVALIDARG);
    // The refused load must leave the items of the previous one in place.
    EXPECT_EQ(list.GetItemCount(), 65536u);
}

TEST(ListBoxTest, ALoadMeasuresEachItemOnce) {
    // The first load (no rows yet), then reloads over rows that show items: each item's text is
    // measured once, when the batch ends, whatever the list held before.
    ControlHarness harness(TemplateListSkin());
    LListBox& list = *ListBox(harness.Find("list"));
    // A first load, a larger one, one of the same size and a smaller one, so items left from the
    // previous load would show up in the count.
    for (int count : {100, 400, 400, 50}) {
        LStringTable::Entries entries;
        for (int i = 0; i < count; ++i) {
            const std::string key = "ITEM." + std::to_string(i);
            // All the texts are the same, so the expected number of calls follows the number of
            // items and not the number of different texts.
            entries[std::u16string(key.begin(), key.end()).c_str()] = u"text";
        }
        // The renderer's counter keeps running, so each load is judged by the difference.
        const int before = harness.renderer->GetMeasureStringCalls();
        ASSERT_EQ(list.LoadItemsFromStringTable(LStringTable::Create(entries)), S_OK);
        EXPECT_EQ(list.GetItemCount(), static_cast<ULONG>(count));
        EXPECT_EQ(harness.renderer->GetMeasureStringCalls() - before, count) << count;
    }
}

TEST(ListBoxTest, TheSkinsStringTableFillsTheListAtCreation) {
    // The entries are given with 1 before 0, so the expected order can come only from the numbers
    // in the keys.
    ControlHarness harness(
        TemplateListSkin(), u"root",
        test::StringDocument({{"Test.Control|list", {{"ITEM.1", "one"}, {"ITEM.0", "zero"}}}}));
    LListBox& list = *ListBox(harness.Find("list"));
    // The items are there right after creation, before any idle pass; the rows that show them are
    // checked after one.
    ASSERT_EQ(list.GetItemCount(), 2u);
    EXPECT_EQ(list.GetItemText(0), u"zero");
    harness.Idle();
    EXPECT_EQ(RowTexts(list)[1], u"one");
}

} // namespace
} // namespace VX
