// The list box's rows: the 14 looks from state and input, popup mode's capture hand-over,
// separators and the tool tip of a clipped text.
#include "tests/VXFramework/Controls/ListBoxFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace VX {
namespace {

using test::ControlHarness;
using test::FillItems;
using test::ListBox;
using test::TemplateListSkin;

TEST(ListBoxItemTest, TheLookFollowsStateAndFlags) {
    ControlHarness harness(TemplateListSkin());
    LListBox& list = *ListBox(harness.Find("list"));
    FillItems(list, {u"a"});
    harness.Idle();
    RCPtr<LListBoxItem> row = list.GetRow(0);
    // The loop below works through this pointer, so a missing row has to end the test here.
    ASSERT_TRUE(row);
    // The expected look adds up: 7 for a value of at least 0.5, 3 for an alternate row, 1 for
    // hover. Value 1, alternate and hovered gives 7 + 3 + 1 = 11. A disabled row ignores alternate
    // and hover and shows 6, or 13 when selected; a separator shows 13 whatever the rest says.
    const struct {
        double value;
        bool alternate;
        bool enabled;
        bool forcedHover;
        bool separator;
        LONG look;
    } cases[] = {
        {0, false, true, false, false, 0},   {0, true, true, false, false, 3},
        {0, false, true, true, false, 1},    {0, true, true, true, false, 4},
        {1, false, true, false, false, 7},   {1, true, true, false, false, 10},
        {1, false, true, true, false, 8},    {1, true, true, true, false, 11},
        {0.5, false, true, false, false, 7}, {0.49, false, true, false, false, 0},
        {0, false, false, false, false, 6},  {0, true, false, true, false, 6},
        {1, false, false, false, false, 13}, {1, true, false, true, false, 13},
        {0, false, true, true, true, 13},    {1, true, true, false, true, 13},
    };
    // One row goes through all the cases, so each case sets all five states; one left out would
    // carry over from the case before.
    for (const auto& c : cases) {
        row->SetSeparator(c.separator);
        row->SetValue(c.value);
        row->SetAlternate(c.alternate);
        row->SetEnabled(c.enabled);
        row->SetForcedHover(c.forcedHover);
        EXPECT_EQ(row->GetActiveLookIndex(), c.look)
            << c.value << " alternate " << c.alternate << " enabled " << c.enabled << " hover "
            << c.forcedHover << " separator " << c.separator;
    }
}

// Rows are one text line of 16 pixels high, so y = 5 lies in row 0, y = 20 in row 1 and y = 40
// below both rows.
TEST(ListBoxItemTest, PressingAndDraggingAFilledRow) {
    for (bool alternate : {false, true}) {
        ControlHarness harness(TemplateListSkin());
        LListBox& list = *ListBox(harness.Find("list"));
        FillItems(list, {u"a", u"b"});
        harness.Idle();
        list.SetItemAlternate(0, alternate);
        list.SelectItems(0, -1, true);
        RCPtr<LListBoxItem> row = list.GetRow(0);
        // The alternate looks lie three above the plain ones in both the unselected and the
        // selected group, so one offset serves every check on this row.
        LONG shift = alternate ? 3 : 0;
        EXPECT_EQ(row->GetActiveLookIndex(), 7 + shift);
        harness.Move(10, 5);
        EXPECT_EQ(row->GetActiveLookIndex(), 8 + shift);
        // Held without a drag the row stays normal.
        harness.Press(10, 5);
        EXPECT_EQ(harness.window->GetCaptureControl(), RCPtr<LControl>(row.Get()));
        EXPECT_EQ(row->GetActiveLookIndex(), 7 + shift);
        harness.Move(12, 6);
        // The first move after the press, still inside the row, brings the pressed look: 7 + 2, or
        // 12 for an alternate row.
        EXPECT_EQ(row->GetActiveLookIndex(), 9 + shift);
        // Dragged outside the row it counts as hovered.
        harness.Move(12, 40);
        EXPECT_EQ(row->GetActiveLookIndex(), 8 + shift);
        harness.Release(12, 40);
        // Letting go outside the row keeps its selection: it returns to 7, not to 0.
        EXPECT_EQ(row->GetActiveLookIndex(), 7 + shift);
        // An unselected row pressed and dragged inside.
        harness.Move(10, 20);
        harness.Press(10, 20);
        harness.Release(10, 20);
        EXPECT_EQ(list.GetSelectedIndices(), std::vector<ULONG>{1});
        EXPECT_EQ(row->GetActiveLookIndex(), 0 + shift);
        harness.Idle();
        // After the release and one idle pass the list's count of idle users has to be back at
        // zero.
        EXPECT_EQ(list.GetIdleUsers(), 0);
    }
}

TEST(ListBoxItemTest, PopupRowsNeverShowThePressedLooks) {
    ControlHarness harness(TemplateListSkin());
    LListBox& list = *ListBox(harness.Find("list"));
    FillItems(list, {u"a", u"b", u"c"});
    harness.Idle();
    list.SetPopupMode(true);
    list.SetItemAlternate(1, true);
    // Collects the looks of all rows after each input step; a look that came and went within one
    // step would not be noticed.
    std::set<LONG> shown;
    auto note = [&] {
        for (ULONG p = 0; p < list.GetRowCount(); ++p)
            shown.insert(list.GetRow(p)->GetActiveLookIndex());
    };
    // Two points each in rows 0 and 1, one in row 2 (y = 36), then back to row 0, so the held
    // pointer moves both within a row and across rows.
    const PointT<LONG> path[] = {{10, 5}, {11, 6}, {10, 20}, {12, 21}, {10, 36}, {10, 5}};
    // Row 1 comes first because it is the alternate one; ending on row 0 puts the pointer where
    // the press follows.
    for (const auto& point : {PointT<LONG>{10, 20}, PointT<LONG>{10, 5}}) {
        harness.Move(point.x, point.y);
        note();
    }
    harness.Press(10, 5);
    note();
    for (const auto& point : path) {
        harness.Move(point.x, point.y);
        note();
    }
    harness.Release(10, 20);
    note();
    // The pressed look is the third of each group of three: 0 + 2, 3 + 2, 7 + 2 and 10 + 2.
    for (LONG pressed : {2, 5, 9, 12})
        EXPECT_EQ(shown.count(pressed), 0u) << pressed;
    // Hovered before the press, the rows did show their selected looks, the alternate one too.
    EXPECT_EQ(shown.count(8), 1u);
    // Together with look 8 this shows that the rows did react to the pointer; without it the zero
    // counts above would also hold for rows that never changed.
    EXPECT_EQ(shown.count(11), 1u);
}

TEST(ListBoxItemTest, ASeparatorEmptiesItsTextOnce) {
    ControlHarness harness(TemplateListSkin());
    LListBox& list = *ListBox(harness.Find("list"));
    FillItems(list, {u"a", u"b"});
    harness.Idle();
    RCPtr<LListBoxItem> row = list.GetRow(1);
    EXPECT_EQ(row->GetText(), u"b");
    row->SetSeparator(true);
    EXPECT_EQ(row->GetText(), u"");
    EXPECT_EQ(row->GetActiveLookIndex(), 13);
    row->SetText(u"later");
    // Only the change to separator clears the text; setting the flag again leaves a text given
    // since then alone.
    row->SetSeparator(true);
    EXPECT_EQ(row->GetText(), u"later");
    // Value and hover are kept while the separator look hides them, and show as 7 + 1 = 8 once the
    // flag is off.
    row->SetValue(1);
    row->SetForcedHover(true);
    EXPECT_EQ(row->GetActiveLookIndex(), 13);
    row->SetSeparator(false);
    EXPECT_EQ(row->GetActiveLookIndex(), 8);
    // Through the list box the flag is the item's.
    EXPECT_EQ(list.SetItemSeparator(0, true), 1);
    EXPECT_TRUE(list.GetRow(0)->IsSeparator());
    EXPECT_EQ(list.GetRow(0)->GetActiveLookIndex(), 13);
    // The list has two items, so index 5 changes nothing and the count returned is 0.
    EXPECT_EQ(list.SetItemSeparator(5, true), 0);
}

TEST(ListBoxItemTest, AClippedRowShowsItsTextAsToolTip) {
    ControlHarness harness(TemplateListSkin());
    LListBox& list = *ListBox(harness.Find("list"));
    // The text box is 80 % of 120 pixels: 13 characters of 7 pixels fit, 14 do not.
    FillItems(list, {u"short", u"a much longer text"});
    // The 80 % box is 96 pixels wide: "short" takes 5 x 7 = 35 and fits, the second text takes 18
    // x 7 = 126 and is clipped.
    harness.Idle();
    EXPECT_EQ(list.GetRow(0)->GetToolTipText(), u"");
    EXPECT_EQ(list.GetRow(1)->GetToolTipText(), u"a much longer text");
    EXPECT_TRUE(list.GetRow(0)->GetUseParentToolTip());
}

} // namespace
} // namespace VX
