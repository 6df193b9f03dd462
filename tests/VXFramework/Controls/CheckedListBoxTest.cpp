// The checked list box on fixture skins: a click on a row's check box, rows refilled while the
// list scrolls, the icons of look 3, rows past the items, the checked count through checks,
// sorting and removal, and the row's hover while the pointer is over its check box.
#include "VXFramework/Controls/CheckedListBox.h"
#include "VXFramework/ControlBase/Look.h"
#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/PopupMenu.h"
#include "tests/VXFramework/Controls/CheckedSkin.h"
#include "tests/VXFramework/Controls/ListBoxFixture.h"
#include "tests/support/RenderKit.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::NotificationRecorder;

// The checked list looks, icons and a look whose only docked part has no bitmap.
std::string Document(const std::string& subControls) {
    return test::WithIconParts(test::SkinWithLooks(
        subControls, test::IconLook() + R"(<Look Name="SolidParts">
             <ClientPart Name="Fill" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
             <NonClientParts Name="SolidParts.Parts">
               <NonClientPart Name="Fill" OffsetLeft="0" OffsetTop="0"/>
             </NonClientParts>
           </Look>
)",
        test::RepeatedLookList("Row", 14, "Narrow") + test::RepeatedLookList("Check", 14, "Plain") +
            test::RepeatedLookList("Box", 3, "Narrow") +
            test::RepeatedLookList("IconBox", 3, "Narrow", {"Icons"}) +
            test::RepeatedLookList("SolidBox", 3, "Narrow", {"SolidParts"})));
}

// A checked list `name` of class `cls` (120 x 60 at 10, 10: three rows of 20) with bars and a
// template row whose check box (12 x 12) stands at 2, 4 in the row.
std::string ListElement(const std::string& name, const std::string& cls, const std::string& looks) {
    return R"(<SubControl Name=")" + name + R"(" Class=")" + cls +
           R"(" XPositionAbs="10" YPositionAbs="10" XSizeAbs="120" YSizeAbs="60">
    <Skin Name=")" +
           name + R"(" LookList=")" + looks + "\"/>" + test::ListBars() +
           test::CheckedTemplateRow() + R"(
  </SubControl>)";
}

std::string Skin(const std::string& looks = "Box",
                 const std::string& cls = "Framework.CheckedListBox",
                 const std::string& others = {}) {
    return Document(R"(<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="root" LookList="Narrow"/>)" +
                    ListElement("list", cls, looks) + "</SubControl>" + others);
}

struct Rig {
    explicit Rig(const std::string& skin, const std::string& strings = {})
        : harness(skin, u"root", strings) {
        list = dynamic_cast<LCheckedListBox*>(harness.Find("list").Get());
        EXPECT_NE(list, nullptr);
        recorder->Listen(harness.Find("list"), {u"NID_ITEM_CHECK_CHANGE", u"NID_SELECTION_CHANGE"});
    }
    ~Rig() { recorder->UnregisterAll(); }
    // A click in the middle of the check box of the row at a position.
    void ClickCheckBox(ULONG position) {
        const PointT<double> corner = CheckBox(position)->GetRectInRoot();
        const LONG x = static_cast<LONG>(corner.x) + 6;
        const LONG y = static_cast<LONG>(corner.y) + 6;
        harness.Press(x, y);
        harness.Release(x, y);
    }
    RCPtr<LButton> CheckBox(ULONG position) const {
        RCPtr<LCheckedListBoxItem> row = list->GetCheckedRow(position);
        return row ? row->GetCheckBox() : nullptr;
    }
    std::vector<double> BoxValues() const {
        std::vector<double> values;
        for (ULONG p = 0; p < list->GetRowCount(); ++p)
            values.push_back(CheckBox(p)->GetValue());
        return values;
    }
    // The value each NID_ITEM_CHECK_CHANGE carried, with its item.
    std::vector<std::pair<LONG, double>> CheckChanges() const {
        std::vector<std::pair<LONG, double>> changes;
        for (const RCPtr<LRefCountedObject>& parameter : recorder->parameters)
            if (auto* param = dynamic_cast<LIndexedDataWithValueParam*>(parameter.Get())) {
                EXPECT_FALSE(param->data);
                changes.emplace_back(param->index, param->value);
            }
        return changes;
    }

    ControlHarness harness;
    LCheckedListBox* list = nullptr;
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
};

TEST(CheckedListBoxTest, ClickingACheckBoxChecksAndSelectsTheItem) {
    Rig rig(Skin());
    test::FillItems(*rig.list, {u"a", u"b", u"c", u"d"});
    ASSERT_EQ(rig.list->GetRowCount(), 3u);
    rig.ClickCheckBox(1);
    EXPECT_TRUE(rig.list->IsItemChecked(1));
    EXPECT_EQ(rig.list->GetSelectedIndices(), (std::vector<ULONG>{1}));
    EXPECT_EQ(rig.list->GetCheckedCount(), 1);
    rig.ClickCheckBox(1);
    EXPECT_FALSE(rig.list->IsItemChecked(1));
    EXPECT_EQ(rig.list->GetCheckedCount(), 0);
    // Selected before the check change is reported; the second click selects nothing new.
    EXPECT_EQ(rig.recorder->events,
              (std::vector<std::string>{"list NID_SELECTION_CHANGE", "list NID_ITEM_CHECK_CHANGE",
                                        "list NID_ITEM_CHECK_CHANGE"}));
    EXPECT_EQ(rig.CheckChanges(), (std::vector<std::pair<LONG, double>>{{1, 1.0}, {1, 0.0}}));
    // The check box takes no focus and shows the row's tool tip.
    EXPECT_TRUE(rig.CheckBox(1)->IsNotFocusable(false));
    EXPECT_TRUE(rig.CheckBox(1)->GetUseParentToolTip());
    EXPECT_FALSE(rig.CheckBox(1)->HasFocus());
}

TEST(CheckedListBoxTest, RowsRefilledWhileScrollingSendNoCheckChange) {
    Rig rig(Skin());
    test::FillItems(*rig.list, {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7"});
    for (LONG index : {0, 4, 6})
        rig.list->SetItemChecked(index, true);
    EXPECT_EQ(rig.BoxValues(), (std::vector<double>{1, 0, 0}));
    rig.list->EnsureItemVisible(6);
    ASSERT_EQ(rig.list->GetTopIndex(), 4);
    EXPECT_EQ(rig.BoxValues(), (std::vector<double>{1, 0, 1}));
    rig.list->EnsureItemVisible(0);
    EXPECT_EQ(rig.BoxValues(), (std::vector<double>{1, 0, 0}));
    EXPECT_TRUE(rig.recorder->events.empty());
    // The rows still follow their check boxes afterwards.
    rig.ClickCheckBox(2);
    EXPECT_EQ(rig.CheckChanges(), (std::vector<std::pair<LONG, double>>{{2, 1.0}}));
}

TEST(CheckedListBoxTest, RowsPastTheItemsShowNoCheckBox) {
    Rig rig(Skin());
    test::FillItems(*rig.list, {u"a", u"b"});
    rig.list->SetItemChecked(1, true);
    ASSERT_EQ(rig.list->GetRowCount(), 3u);
    EXPECT_TRUE(rig.CheckBox(1)->IsVisible(false));
    EXPECT_FALSE(rig.CheckBox(2)->IsVisible(false));
    // Removing a checked item leaves its row's box unchecked and hidden.
    rig.list->RemoveItem(1);
    EXPECT_FALSE(rig.CheckBox(1)->IsVisible(false));
    EXPECT_EQ(rig.CheckBox(1)->GetValue(), 0.0);
    // A box past the items that gets a value anyway changes no record and reports nothing.
    rig.list->GetCheckedRow(2)->SetChecked(true);
    EXPECT_EQ(rig.list->GetItemCount(), 1u);
    EXPECT_EQ(rig.list->GetCheckedCount(), 0);
    EXPECT_TRUE(rig.recorder->events.empty());
    rig.list->SetItemCount(3);
    EXPECT_TRUE(rig.CheckBox(2)->IsVisible(false));
    EXPECT_EQ(rig.CheckBox(2)->GetValue(), 0.0);
}

TEST(CheckedListBoxTest, CheckedCountFollowsChecksSortingAndRemoval) {
    Rig rig(Skin());
    test::FillItems(*rig.list, {u"c", u"a", u"b"});
    rig.list->SetItemChecked(0, true);
    rig.list->SetItemChecked(2, true);
    // Bad indices change nothing.
    rig.list->SetItemChecked(-1, true);
    rig.list->SetItemChecked(3, true);
    EXPECT_FALSE(rig.list->IsItemChecked(3));
    EXPECT_EQ(rig.list->GetCheckedCount(), 2);
    rig.list->SortItems();
    EXPECT_EQ(test::RowTexts(*rig.list), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(rig.BoxValues(), (std::vector<double>{0, 1, 1}));
    EXPECT_EQ(rig.list->GetCheckedCount(), 2);
    rig.list->RemoveItem(2);
    EXPECT_EQ(rig.list->GetCheckedCount(), 1);
    rig.list->SetItemChecked(1, false);
    EXPECT_EQ(rig.list->GetCheckedCount(), 0);
    rig.list->InsertItem(0, nullptr);
    EXPECT_FALSE(rig.list->IsItemChecked(0));
    EXPECT_TRUE(rig.recorder->events.empty());
}

TEST(CheckedListBoxTest, FixedRowsCheckLikeTemplateRows) {
    std::string rows;
    std::vector<test::TableText> labels;
    for (int n = 1; n <= 3; ++n) {
        const std::string name = "item" + std::to_string(n);
        labels.push_back({"Framework.CheckedListBox|" + name, {{"LABEL", "fixed " + name}}});
        rows += R"(<SubControl Name=")" + name +
                R"(" Class="Framework.CheckedListBoxItem" XSizeToControl="Client" XSizeRel="1"
                XSizeAbs="0" YSizeAbs="20" YPositionAbs=")" +
                std::to_string((n - 1) * 20) + R"(">
              <Skin Name=")" +
                name +
                R"(" LookList="Row"/>
              <SubControl Name="checkBox" Class="Framework.Button" XPositionAbs="2" YPositionAbs="4"
                          XSizeAbs="12" YSizeAbs="12">
                <Skin Name="checkBox" LookList="Check"/>
              </SubControl>
            </SubControl>)";
    }
    Rig rig(Document(R"(<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="list" Class="Framework.CheckedListBox" XPositionAbs="10" YPositionAbs="10"
              XSizeAbs="120" YSizeAbs="60">
    <Skin Name="list" LookList="Box"/>)" +
                     rows + "</SubControl></SubControl>"),
            test::StringDocument(labels));
    ASSERT_EQ(rig.list->GetItemCount(), 3u);
    EXPECT_EQ(test::RowTexts(*rig.list)[2], u"fixed item3");
    EXPECT_EQ(rig.BoxValues(), (std::vector<double>{0, 0, 0}));
    rig.ClickCheckBox(2);
    EXPECT_TRUE(rig.list->IsItemChecked(2));
    EXPECT_EQ(rig.CheckChanges(), (std::vector<std::pair<LONG, double>>{{2, 1.0}}));
    rig.list->SetItemChecked(0, true);
    EXPECT_EQ(rig.BoxValues(), (std::vector<double>{1, 0, 1}));
    EXPECT_EQ(rig.CheckChanges().size(), 1u);
}

TEST(CheckedListBoxTest, LookThreeGivesTheIconsInTurn) {
    // The parts' images are decoded.
    test::GdiplusSession gdiplus;
    Rig rig(Skin("IconBox", "Framework.ListBoxWithIcons",
                 ListElement("solid", "Framework.CheckedListBox", "SolidBox") +
                     ListElement("menu", "Framework.PopupMenu", "IconBox")));
    LCheckedListBox& list = *rig.list;
    ASSERT_EQ(list.GetIconCount(), 3u);
    EXPECT_TRUE(list.IsIconMode());
    test::FillItems(list, {u"0", u"1", u"2", u"3", u"4", u"5", u"6"});
    std::vector<ConstRCPtr<LBitmap>> icons;
    for (LONG i = 0; i < 7; ++i)
        icons.push_back(list.GetItemIcon(i));
    EXPECT_TRUE(icons[0] && icons[1] && icons[2]);
    EXPECT_NE(icons[0], icons[1]);
    EXPECT_NE(icons[1], icons[2]);
    EXPECT_EQ(icons[3], icons[0]);
    EXPECT_EQ(icons[6], icons[0]);
    EXPECT_EQ(icons[4], icons[1]);
    EXPECT_EQ(icons[5], icons[2]);
    EXPECT_FALSE(list.GetItemIcon(7));
    // Each row's box shows its item's icon on every look and takes no hits.
    for (ULONG p = 0; p < list.GetRowCount(); ++p) {
        RCPtr<LButton> box = rig.CheckBox(p);
        EXPECT_TRUE(box->GetPassive());
        for (LONG look : {0, 7, 13}) {
            const ConstRCPtr<LVisualPart>& image = box->GetLook(look)->GetClientImage();
            ASSERT_TRUE(image);
            EXPECT_EQ(image->GetBitmap(), icons[p]) << p << " " << look;
        }
    }
    // A click on the icon is a click on the row: no check change.
    rig.ClickCheckBox(1);
    EXPECT_EQ(list.GetCheckedCount(), 0);
    EXPECT_EQ(rig.recorder->events, (std::vector<std::string>{"list NID_SELECTION_CHANGE"}));

    // Look 3 with parts but no bitmap: icon mode, the items' own (null) icons.
    RCPtr<LControl> solidControl = test::CreateLater(rig.harness, u"solid");
    auto* solid = dynamic_cast<LCheckedListBox*>(solidControl.Get());
    ASSERT_NE(solid, nullptr);
    EXPECT_TRUE(solid->IsIconMode());
    EXPECT_EQ(solid->GetIconCount(), 0u);
    // Three looks: no icon mode.
    Rig plain(Skin());
    EXPECT_FALSE(plain.list->IsIconMode());
    // A popup menu, a derived class, collects nothing from look 3.
    RCPtr<LControl> menu = test::CreateLater(rig.harness, u"menu");
    auto* menuList = dynamic_cast<LPopupMenu*>(menu.Get());
    ASSERT_NE(menuList, nullptr);
    EXPECT_EQ(menuList->GetLookCount(), 4u);
    EXPECT_EQ(menuList->GetIconCount(), 0u);
}

TEST(CheckedListBoxTest, TheRowLooksHoveredWhileThePointerIsOverItsCheckBox) {
    Rig rig(Skin());
    test::FillItems(*rig.list, {u"a", u"b", u"c"});
    RCPtr<LCheckedListBoxItem> row = rig.list->GetCheckedRow(0);
    EXPECT_EQ(rig.harness.MovePointer(18, 20), RCPtr<LControl>(rig.CheckBox(0).Get()));
    EXPECT_EQ(row->GetActiveLookIndex(), 1);
    rig.harness.MovePointer(300, 200);
    EXPECT_EQ(row->GetActiveLookIndex(), 0);
    // The row's own looks and its box's.
    EXPECT_TRUE(row->SetItemLook(5, true));
    EXPECT_EQ(row->GetActiveLookIndex(), 5);
    EXPECT_FALSE(row->SetItemLook(14, true));
    EXPECT_EQ(row->SetCheckBoxLook(8, true), S_OK);
    EXPECT_EQ(rig.CheckBox(0)->GetActiveLookIndex(), 8);
}

} // namespace
} // namespace VX
