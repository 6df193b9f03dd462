// The multi-column list box: selection, hover and scrolling linked across the columns, sorting by
// a header's column both ways with selection and alternate flags moving with their rows, skins
// without headers or with a header beyond the columns, and a sort that throws leaving the
// selection links in place.
#include "VXFramework/Controls/MultiColumnListBox.h"
#include "tests/VXFramework/Controls/MultiColumnFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace VX {
namespace {

using test::ControlHarness;
using test::FillItems;
using test::NotificationRecorder;
using test::RowTexts;

// Two columns of five rows (80 high) in a table of 180 x 116: the columns reach x 200, past the
// 164 pixels beside the vertical bar, so the table scrolls sideways.
std::string TableSkin(int headers) {
    return test::TableSkin(headers, 2, 80, 180, 116);
}

struct Table {
    explicit Table(int headers = 2) : harness(TableSkin(headers)) {
        table = dynamic_cast<LMultiColumnListBox*>(harness.Find("table").Get());
        first = test::ListBox(harness.Find("table/listboxNoScroll1"));
        second = test::ListBox(harness.Find("table/listboxNoScroll2"));
    }
    void Fill(const std::vector<std::u16string>& one, const std::vector<std::u16string>& two) {
        FillItems(*first, one);
        FillItems(*second, two);
    }
    void Listen() {
        recorder->Listen(harness.Find("table"), {u"NID_SELECTION_CHANGE", u"NID_ITEM_ACTIVATED",
                                                 u"NID_ITEM_DOUBLE_CLICKED"});
    }
    // Per row of a column: its text, then "*" when selected and "~" when alternate.
    static std::vector<std::string> Rows(LListBox& list) {
        std::vector<std::string> rows;
        for (LONG i = 0; i < static_cast<LONG>(list.GetItemCount()); ++i)
            rows.push_back(std::string(list.GetItemText(i).ToNarrow().c_str()) +
                           (list.GetItemSelectionValue(i) >= 0.5 ? "*" : "") +
                           (list.IsItemAlternate(i) ? "~" : ""));
        return rows;
    }
    void Click(LONG x, LONG y) {
        harness.Press(x, y);
        harness.Release(x, y);
    }

    ControlHarness harness;
    LMultiColumnListBox* table = nullptr;
    LListBox* first = nullptr;
    LListBox* second = nullptr;
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
};

using Rows = std::vector<std::string>;

TEST(MultiColumnListBoxTest, ASelectionInOneColumnIsTheSelectionOfEvery) {
    Table t;
    ASSERT_NE(t.table, nullptr);
    ASSERT_EQ(t.table->GetColumnCount(), 2u);
    EXPECT_EQ(t.table->GetHeaderCount(), 2u);
    EXPECT_FALSE(t.first->IsNotFocusable(false));
    EXPECT_TRUE(t.second->IsNotFocusable(false));
    t.Fill({u"1", u"2", u"3"}, {u"b", u"A", u"c"});
    t.Listen();
    // Row 1 of the second column: y 20 + 16 + 8.
    t.Click(150, 44);
    EXPECT_EQ(Table::Rows(*t.second), (Rows{"b", "A*", "c"}));
    EXPECT_EQ(Table::Rows(*t.first), (Rows{"1", "2*", "3"}));
    EXPECT_EQ(t.recorder->events, (std::vector<std::string>{"table NID_SELECTION_CHANGE"}));
    // From the first column, exclusively: row 1 leaves the second.
    t.recorder->events.clear();
    t.first->SelectItems(2, -1, true);
    EXPECT_EQ(Table::Rows(*t.second), (Rows{"b", "A", "c*"}));
    EXPECT_EQ(t.recorder->events, (std::vector<std::string>{"table NID_SELECTION_CHANGE"}));
    t.recorder->events.clear();
    t.second->DeselectItem(2);
    EXPECT_EQ(Table::Rows(*t.first), (Rows{"1", "2", "3"}));
    // A double click on a row is the table's.
    t.recorder->events.clear();
    t.harness.DoubleClick(150, 28);
    EXPECT_EQ(Table::Rows(*t.first), (Rows{"1*", "2", "3"}));
    ASSERT_FALSE(t.recorder->events.empty());
    EXPECT_EQ(t.recorder->events.back(), "table NID_ITEM_DOUBLE_CLICKED");
}

TEST(MultiColumnListBoxTest, AHeaderSortsEveryColumnByItsTextsBothWays) {
    Table t;
    t.Fill({u"1", u"2", u"3"}, {u"b", u"A", u"c"});
    t.second->SelectItems(0, -1, true);
    t.first->SetItemAlternate(1, true);
    t.Listen();
    EXPECT_TRUE(t.table->IsNextSortAscending(1));
    t.Click(150, 10);
    EXPECT_EQ(Table::Rows(*t.second), (Rows{"A~", "b*", "c"}));
    EXPECT_EQ(Table::Rows(*t.first), (Rows{"2~", "1*", "3"}));
    EXPECT_EQ(RowTexts(*t.first), (std::vector<std::u16string>{u"2", u"1", u"3", u"", u""}));
    EXPECT_FALSE(t.table->IsNextSortAscending(1));
    t.Click(150, 10);
    EXPECT_EQ(Table::Rows(*t.second), (Rows{"c", "b*", "A~"}));
    EXPECT_EQ(Table::Rows(*t.first), (Rows{"3", "1*", "2~"}));
    // The first column's own direction is its own.
    EXPECT_TRUE(t.table->IsNextSortAscending(0));
    t.Click(50, 10);
    EXPECT_EQ(Table::Rows(*t.first), (Rows{"1*", "2~", "3"}));
    EXPECT_EQ(Table::Rows(*t.second), (Rows{"b*", "A~", "c"}));
    // Sorting links nothing and sends nothing.
    EXPECT_TRUE(t.recorder->events.empty());
    // Linking still works afterwards, once per change.
    t.first->SelectItems(2, -1, true);
    EXPECT_EQ(Table::Rows(*t.second), (Rows{"b", "A~", "c*"}));
    EXPECT_EQ(t.recorder->events, (std::vector<std::string>{"table NID_SELECTION_CHANGE"}));
}

TEST(MultiColumnListBoxTest, WithoutHeadersOrWithOneTooManyNothingElseSorts) {
    for (int headers : {0, 3}) {
        SCOPED_TRACE(headers);
        Table t(headers);
        EXPECT_EQ(t.table->GetHeaderCount(), static_cast<ULONG>(headers));
        t.Fill({u"1", u"2", u"3"}, {u"b", u"A", u"c"});
        t.Listen();
        // The third header (x 200 is beyond the view: scroll it in) sorts nothing.
        t.table->SetScrollOffset({40, 0});
        t.Click(170, 10);
        EXPECT_EQ(t.table->PerformSort(2), E_INVALIDARG);
        EXPECT_EQ(t.table->PerformSort(-1), E_INVALIDARG);
        EXPECT_EQ(Table::Rows(*t.second), (Rows{"b", "A", "c"}));
        EXPECT_EQ(Table::Rows(*t.first), (Rows{"1", "2", "3"}));
        t.Click(110, 44);
        EXPECT_EQ(Table::Rows(*t.first), (Rows{"1", "2*", "3"}));
        EXPECT_EQ(t.recorder->events, (std::vector<std::string>{"table NID_SELECTION_CHANGE"}));
    }
}

TEST(MultiColumnListBoxTest, ColumnsScrollTogetherAndKeepTheirOwnHorizontalOffsets) {
    Table t;
    std::vector<std::u16string> one;
    std::vector<std::u16string> two;
    for (int i = 0; i < 10; ++i) {
        one.push_back(u"r" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
        two.push_back(u"s" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    }
    t.Fill(one, two);
    ASSERT_TRUE(t.table->GetVerticalBar()->IsVisible(false));
    EXPECT_EQ(t.table->GetClientExtent(), (PointT<double>{200, 160}));
    t.second->SetScrollOffset({5, 0});
    t.table->SetScrollOffset({20, 0});
    // The wheel over the first column (the window's x 30 is its x 50): one row down.
    t.harness.Wheel(30, 50, 0);
    EXPECT_EQ(t.table->GetScrollOffset(), (PointT<double>{20, 16}));
    EXPECT_EQ(t.first->GetScrollOffset(), (PointT<double>{0, 16}));
    EXPECT_EQ(t.second->GetScrollOffset(), (PointT<double>{5, 16}));
    EXPECT_EQ(t.first->GetTopIndex(), 1);
    EXPECT_EQ(t.second->GetTopIndex(), 1);
    EXPECT_EQ(RowTexts(*t.second).front(), u"s1");
    // The first column scrolled on its own: the table and the second column follow its rows,
    // the table keeps its own horizontal offset.
    t.first->EnsureItemVisible(9);
    EXPECT_EQ(t.first->GetTopIndex(), 5);
    EXPECT_EQ(t.table->GetScrollOffset(), (PointT<double>{20, 80}));
    EXPECT_EQ(t.second->GetScrollOffset(), (PointT<double>{5, 80}));
    EXPECT_EQ(t.second->GetTopIndex(), 5);
    EXPECT_EQ(RowTexts(*t.second).back(), u"s9");
}

TEST(MultiColumnListBoxTest, HoverIsMirroredAndRemoved) {
    Table t;
    t.Fill({u"1", u"2", u"3"}, {u"b", u"A", u"c"});
    constexpr ULONG kHover = 0x1000;
    t.harness.Move(150, 44);
    ASSERT_TRUE(t.second->GetRow(1)->GetConditions() & kHover);
    EXPECT_TRUE(t.first->GetRow(1)->GetConditions() & kHover);
    EXPECT_FALSE(t.first->GetRow(0)->GetConditions() & kHover);
    t.harness.Move(150, 28);
    EXPECT_FALSE(t.first->GetRow(1)->GetConditions() & kHover);
    EXPECT_TRUE(t.first->GetRow(0)->GetConditions() & kHover);
    t.harness.Move(390, 290);
    for (ULONG row = 0; row < 3; ++row) {
        EXPECT_FALSE(t.first->GetRow(row)->GetConditions() & kHover) << row;
        EXPECT_FALSE(t.second->GetRow(row)->GetConditions() & kHover) << row;
    }
    // Any other change of a row's conditions shows the sender's look in the same row of the
    // others; a hover beginning away from the pointer (a mirrored one) is not passed on.
    auto send = [&](ULONG previous, ULONG conditions, LONG look, bool mouseOver) {
        RCPtr<LConditionsParam> change = LConditionsParam::Create(previous, conditions, {0, 0});
        t.second->SendNotification(CreateNotification(
            u"NID_ITEM_HOVER_CONDITION_CHANGE",
            RCPtr<LRefCountedObject>(
                LItemConditionsParam::Create(*change, 2, look, mouseOver).Get())));
    };
    send(0x10, 0x30, 5, true);
    EXPECT_EQ(t.first->GetRow(2)->GetActiveLookIndex(), 5);
    send(0, kHover, 1, false);
    EXPECT_FALSE(t.first->GetRow(2)->GetConditions() & kHover);
}

// A text that throws while armed.
class TextThatThrows : public LTaggableObject {
public:
    StringT<WCHAR, char> ToString() const override {
        if (armed)
            throw std::runtime_error("no text");
        return u"2";
    }
    static inline bool armed = false;

protected:
    ~TextThatThrows() override = default;
};

TEST(MultiColumnListBoxTest, ASortThatThrowsLeavesTheSelectionLinked) {
    Table t;
    t.Fill({u"1", u"2", u"3"}, {u"b", u"A", u"c"});
    t.first->SetItemData(1, RCPtr<LRefCountedObject>(new TextThatThrows));
    t.Listen();
    TextThatThrows::armed = true;
    EXPECT_THROW(t.table->PerformSort(1), std::runtime_error);
    TextThatThrows::armed = false;
    t.second->SelectItems(2, -1, true);
    EXPECT_GE(t.first->GetItemSelectionValue(2), 0.5);
    EXPECT_EQ(t.recorder->events, (std::vector<std::string>{"table NID_SELECTION_CHANGE"}));
    t.recorder->events.clear();
    t.first->SelectItems(0, -1, true);
    EXPECT_GE(t.second->GetItemSelectionValue(0), 0.5);
    EXPECT_EQ(t.recorder->events, (std::vector<std::string>{"table NID_SELECTION_CHANGE"}));
}

} // namespace
} // namespace VX
