// The list box's rows: measuring, creating rows for the visible height only, re-filling them
// while the list scrolls by whole rows, the hit test, and the list box's own size.
#include "VXFramework/Utilities/Geometry/Conversions.h"
#include "tests/VXFramework/Controls/ListBoxFixture.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::FillItems;
using test::FixedListSkin;
using test::ListBox;
using test::RowTexts;
using test::TemplateListSkin;
using test::TemplateRow;

std::vector<std::u16string> Numbered(int count) {
    std::vector<std::u16string> texts;
    for (int i = 0; i < count; ++i) {
        std::string digits = std::to_string(i);
        texts.emplace_back(digits.begin(), digits.end());
    }
    return texts;
}

TEST(ListBoxRowsTest, OnlyTheVisibleRowsExistWhateverTheItemCount) {
    // 64 pixels hold four rows of 16 exactly; 70 need a fifth, partly visible one.
    for (const auto& [height, rows] : {std::pair{64, 4u}, std::pair{70, 5u}}) {
        ControlHarness harness(TemplateListSkin(height));
        LListBox* list = ListBox(harness.Find("list"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetRowHeight(), 16);
        // The template itself is gone; rows are created only once items ask for a layout.
        EXPECT_FALSE(list->FindChild(u"templateItem"));
        FillItems(*list, Numbered(10000));
        harness.Idle();
        EXPECT_EQ(list->GetItemCount(), 10000u);
        EXPECT_EQ(list->GetRowCount(), rows) << height;
        EXPECT_EQ(list->GetClientExtent().y, 160000);
        for (ULONG p = 0; p < rows; ++p) {
            RCPtr<LListBoxItem> row = list->GetRow(p);
            EXPECT_EQ(row->GetName(), (StringT<WCHAR, char>::Format(u"ItemControl%d", p + 1)));
            EXPECT_EQ(row->GetRect().y, 16.0 * p);
        }
        EXPECT_EQ(RowTexts(*list)[0], u"0");
        EXPECT_EQ(RowTexts(*list)[rows - 1], Numbered(10)[rows - 1]);
    }
}

TEST(ListBoxRowsTest, ARowWithoutTextHeightMeasuresFourteen) {
    // A font of its own, so that its metrics are fetched after they were set to 0.
    ControlHarness harness(test::ListSkinDocument(
        R"(<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
             <Skin Name="root" LookList="Narrow"/></SubControl>
           <SubControl Name="late" Class="Framework.ListBox" XSizeAbs="120" YSizeAbs="64">
             <Skin Name="late" LookList="Box"/>)" +
        TemplateRow(R"(FontSize="7.25")") + "</SubControl>"));
    harness.renderer->SetFontMetrics(0, 0, 0);
    RCPtr<LControl> control = test::CreateLater(harness, u"late");
    LListBox* list = ListBox(control);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetRowHeight(), 14);
}

TEST(ListBoxRowsTest, ScrollingByWholeRowsReFillsTheRows) {
    ControlHarness harness(TemplateListSkin());
    LListBox* list = ListBox(harness.Find("list"));
    FillItems(*list, Numbered(10));
    harness.Idle();
    ASSERT_EQ(list->GetRowCount(), 4u);
    list->SetScrollOffset({0, 3 * 16});
    EXPECT_EQ(list->GetTopIndex(), 3);
    EXPECT_EQ(RowTexts(*list), (std::vector<std::u16string>{u"3", u"4", u"5", u"6"}));
    // Half a row further the division truncates: the same rows.
    list->SetScrollOffset({0, 3.5 * 16});
    EXPECT_EQ(list->GetTopIndex(), 3);
    EXPECT_EQ(RowTexts(*list)[0], u"3");
    harness.Idle();
    EXPECT_EQ(list->GetRowCount(), 4u);
    // The hit test counts from the top index.
    EXPECT_EQ(list->ItemIndexAtPoint({5, 20}), 4);
    // The vertical bar's room and points outside the list hit nothing.
    EXPECT_EQ(list->ItemIndexAtPoint({110, 20}), -1);
    EXPECT_EQ(list->ItemIndexAtPoint({5, -1}), -1);
    EXPECT_EQ(list->ItemIndexAtPoint({5, 64}), -1);
    EXPECT_EQ(list->GetItemRect(4).height, 16);
    EXPECT_EQ(list->GetItemRect(0), (RectT<double>{0, 0, 0, 0}));
}

TEST(ListBoxRowsTest, EnsureItemVisibleScrollsOnlyWhenTheItemIsHidden) {
    ControlHarness harness(TemplateListSkin());
    LListBox* list = ListBox(harness.Find("list"));
    FillItems(*list, Numbered(10));
    harness.Idle();
    const struct {
        LONG index;
        HRESULT result;
        LONG top;
    } steps[] = {
        {2, S_OK, 0},          {9, S_OK, 6},          {7, S_OK, 6}, {1, S_OK, 1},
        {10, E_INVALIDARG, 1}, {-1, E_INVALIDARG, 1}, {5, S_OK, 2},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(list->EnsureItemVisible(step.index), step.result) << step.index;
        EXPECT_EQ(list->GetTopIndex(), step.top) << step.index;
        EXPECT_EQ(list->GetScrollOffset().y, 16.0 * step.top) << step.index;
    }
}

TEST(ListBoxRowsTest, RowsPastTheItemsAreDisabledAndEmpty) {
    ControlHarness harness(TemplateListSkin());
    LListBox* list = ListBox(harness.Find("list"));
    FillItems(*list, {u"a", u"b"});
    harness.Idle();
    ASSERT_EQ(list->GetRowCount(), 4u);
    EXPECT_EQ(RowTexts(*list), (std::vector<std::u16string>{u"a", u"b", u"", u""}));
    for (ULONG p = 0; p < 4; ++p)
        EXPECT_EQ(list->GetRow(p)->IsEnabled(true), p < 2) << p;
    EXPECT_EQ(list->ItemIndexAtPoint({5, 40}), -1);
    // Removing an item empties its row again.
    EXPECT_EQ(list->RemoveItem(0), 1);
    EXPECT_EQ(RowTexts(*list), (std::vector<std::u16string>{u"b", u"", u"", u""}));
    EXPECT_FALSE(list->GetRow(1)->IsEnabled(true));
}

TEST(ListBoxRowsTest, RemovingItemsShrinksTheExtent) {
    ControlHarness harness(TemplateListSkin());
    LListBox* list = ListBox(harness.Find("list"));
    // Items of one width: none is the unique widest.
    FillItems(*list, Numbered(10));
    harness.Idle();
    ASSERT_EQ(list->GetClientExtent().y, 160);
    EXPECT_EQ(list->RemoveItem(3), 9);
    EXPECT_EQ(list->GetClientExtent().y, 144);
    EXPECT_EQ(list->RemoveItem(0), 8);
    EXPECT_EQ(list->GetClientExtent().y, 128);
    EXPECT_EQ(list->RemoveAllItems(), S_OK);
    EXPECT_EQ(list->GetClientExtent().y, 0);
    EXPECT_EQ(list->GetWidestItemWidth(), 0);
    // A reload measures the new items: the extent is theirs, not the cleared list's.
    FillItems(*list, Numbered(3));
    EXPECT_EQ(list->GetClientExtent().y, 48);
}

TEST(ListBoxRowsTest, GrowingAddsRowsAndShrinkingKeepsThem) {
    ControlHarness harness(TemplateListSkin());
    LListBox* list = ListBox(harness.Find("list"));
    FillItems(*list, Numbered(20));
    harness.Idle();
    ASSERT_EQ(list->GetRowCount(), 4u);
    list->SetClientHeight(100);
    harness.Idle();
    EXPECT_EQ(list->GetRect().height, 100);
    EXPECT_EQ(list->GetRowCount(), 7u);
    list->SetClientHeight(30);
    harness.Idle();
    EXPECT_EQ(list->GetRect().height, 30);
    EXPECT_EQ(list->GetRowCount(), 7u);
    EXPECT_EQ(RowTexts(*list)[6], u"6");
}

TEST(ListBoxRowsTest, APopupListSizesItselfToItsItems) {
    // The Plain look insets the client area by 2 on each side: 4 pixels of non-client height.
    ControlHarness harness(TemplateListSkin(64, {}, TemplateRow(), {}, "Plain"));
    LListBox* list = ListBox(harness.Find("list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetRect().height - list->GetLookRect(-1).height, 4);
    // An empty list makes its rows on the first layout pass.
    EXPECT_EQ(list->EnsureItemControls(), S_OK);
    ASSERT_TRUE(list->GetRow(0));
    list->SetPopupMode(true);
    // Measured empty in popup mode: one row, with the non-client height counted twice.
    EXPECT_EQ(list->MeasureRows(RCPtr<LControl>(list->GetRow(0).Get())), S_OK);
    EXPECT_EQ(list->GetRect().height, 4 + 16 + 4);
    // Each insertion then fits the height to exactly the items.
    const RCPtr<LRefCountedObject> none;
    for (LONG count = 1; count <= 3; ++count) {
        list->InsertItem(0, none);
        EXPECT_EQ(list->GetRect().height, 4 + 16 * count);
    }
    EXPECT_EQ(list->SetItemCount(1), 1);
    EXPECT_EQ(list->GetRect().height, 4 + 16);
}

TEST(ListBoxRowsTest, SnappingTheHeightKeepsWholeRows) {
    // Non-client height 4 (the Plain look), rows of 16.
    const struct {
        int size;
        int minimum;
        int maximum;
        double snappedSize;
        double snappedMinimum;
        double snappedMaximum;
    } cases[] = {
        {70, 30, 100, 68, 20, 100},
        // Limits not above the non-client height stay; any other gets at least one row.
        {10, 4, 10, 20, 4, 20},
        {36, 0, 0, 36, 0, 0},
    };
    for (const auto& c : cases) {
        std::string params = "YMinSizeAbs=\"" + std::to_string(c.minimum) + "\" YMaxSizeAbs=\"" +
                             std::to_string(c.maximum) + "\"";
        ControlHarness harness(TemplateListSkin(c.size, params, TemplateRow(), {}, "Plain"));
        LListBox* list = ListBox(harness.Find("list"));
        ASSERT_NE(list, nullptr);
        list->SnapHeightToRows();
        EXPECT_EQ(list->GetLayout()->ySize.abs, c.snappedSize) << c.size;
        EXPECT_EQ(list->GetLayout()->yMinSize.abs, c.snappedMinimum) << c.size;
        EXPECT_EQ(list->GetLayout()->yMaxSize.abs, c.snappedMaximum) << c.size;
    }
}

TEST(ListBoxRowsTest, FixedRowsAreTheItemsAndScrollByWholeRows) {
    std::vector<test::TableText> labels;
    for (int n = 1; n <= 6; ++n)
        labels.push_back(
            {"Framework.ListBox|item" + std::to_string(n), {{"LABEL", "f" + std::to_string(n)}}});
    ControlHarness harness(FixedListSkin(6), u"root", test::StringDocument(labels));
    LListBox* list = ListBox(harness.Find("list"));
    ASSERT_NE(list, nullptr);
    harness.Idle();
    EXPECT_EQ(list->GetItemCount(), 6u);
    EXPECT_EQ(list->GetRowCount(), 6u);
    EXPECT_EQ(list->GetRowHeight(), 16);
    EXPECT_EQ(RowTexts(*list),
              (std::vector<std::u16string>{u"f1", u"f2", u"f3", u"f4", u"f5", u"f6"}));
    // No rows are added to fixed ones.
    list->InsertItem(6, RCPtr<LRefCountedObject>(LControlFactory::MakeStringable(u"g").Get()));
    harness.Idle();
    EXPECT_EQ(list->GetRowCount(), 6u);
    EXPECT_EQ(list->EnsureItemVisible(6), S_OK);
    EXPECT_EQ(list->GetTopIndex(), 3);
    // The rows stay where the skin put them and show the items from the top index on.
    EXPECT_EQ(list->GetRow(0)->GetRect().y - list->GetScrollOffset().y, 0);
    EXPECT_EQ(RowTexts(*list), (std::vector<std::u16string>{u"f4", u"f5", u"f6", u"g", u"", u""}));
    // Fixed rows fit the widest item, centred in the look's client area.
    RectT<double> row = list->GetItemRect(3);
    EXPECT_EQ(row.width, list->GetWidestItemWidth());
    EXPECT_EQ(row.x + row.width / 2, list->GetLookRect(-1).width / 2);
    EXPECT_EQ(list->ItemIndexAtPoint({RoundToLong(row.x + 1), 5}), 3);
    EXPECT_EQ(list->ItemIndexAtPoint({RoundToLong(row.x - 1), 5}), -1);
}

TEST(ListBoxRowsTest, WithoutARendererTextTakesNoRoom) {
    // A row of 10 pixels around its text.
    ControlHarness harness(TemplateListSkin(
        64, {},
        TemplateRow().replace(TemplateRow().find(R"(XSizeAbs="0")"), 12, R"(XSizeAbs="10")")));
    LListBox* list = ListBox(harness.Find("list"));
    FillItems(*list, {u"abcde"});
    harness.Idle();
    EXPECT_EQ(list->GetItemBaseWidth(), 10);
    EXPECT_EQ(list->MeasureItemWidth(0), 10 + 5 * 7);
    EXPECT_EQ(list->GetWidestItemWidth(), 45);
    EXPECT_EQ(list->MeasureItemWidth(1), 0);
    harness.app->SetRenderer(nullptr);
    EXPECT_EQ(list->MeasureItemWidth(0), 10);
    EXPECT_EQ(list->RecomputeWidestItem(), S_OK);
    EXPECT_EQ(list->GetWidestItemWidth(), 10);
}

} // namespace
} // namespace VX
