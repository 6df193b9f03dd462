// The checked combo box: looks 7 to 13 while an item of its list is checked, its "checkBox"
// part mirroring the selected item's check state and icon, check changes passed on, and the
// passive part of the icon variant.
#include "VXFramework/Controls/CheckedComboBox.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/ControlBase/Look.h"
#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/CheckedListBox.h"
#include "tests/VXFramework/Controls/CheckedSkin.h"
#include "tests/VXFramework/Controls/SkinLooks.h"
#include "tests/support/ControlHarness.h"
#include "tests/support/RenderKit.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::NotificationRecorder;

// A checked combo box `name` (100 x 20 at 10, `top`) of class `cls` with its check box (20 x 20
// at its right end) and a list of class `listClass` (looks `listLooks`) of the kit's checked
// rows (CheckedSkin.h).
std::string Combo(const std::string& name, const std::string& cls, const std::string& listClass,
                  const std::string& listLooks, int top, const std::string& params = {}) {
    return R"(
  <SubControl Name=")" +
           name + R"(" Class=")" + cls + R"(" TabStop="1" XPositionAbs="10" YPositionAbs=")" +
           std::to_string(top) + R"(" XSizeAbs="100" YSizeAbs="20">
    <Skin Name=")" +
           name + R"(" LookList="Combo"/>)" + params + R"(
    <SubControl Name="checkBox" Class="Framework.Button" XPositionAbs="80" XSizeAbs="20" YSizeAbs="20">
      <Skin Name="checkBox" LookList="Check"/>
    </SubControl>
    <SubControl Name="listBox" Class=")" +
           listClass + R"(" TabStop="1" ClipToParent="False" XSizeAbs="100" YSizeAbs="20">
      <Skin Name="listBox" LookList=")" +
           listLooks + R"("/>)" + test::CheckedTemplateRow() + R"(
    </SubControl>
  </SubControl>)";
}

// "checked" at the top, "icons" (a list with three icons in look 3) at 150, "plain" (a list
// that is no checked list box) at 250.
std::string Skin() {
    return test::WithIconParts(test::SkinWithLooks(
        R"(<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="root" LookList="Narrow"/>)" +
            Combo("checked", "Framework.CheckedComboBox", "Framework.CheckedListBox", "Narrow",
                  10) +
            Combo(
                "icons", "Framework.ComboBoxWithIcons", "Framework.ListBoxWithIcons", "IconBox",
                150,
                R"(<CreateParamList><CreateParam ID="INITIAL_SELECTED_INDEX">2</CreateParam></CreateParamList>)") +
            "</SubControl>" +
            Combo("plain", "Framework.CheckedComboBox", "Framework.ListBox", "Narrow", 250),
        test::IconLook(),
        test::RepeatedLookList("Combo", 14, "Narrow") +
            test::RepeatedLookList("Row", 14, "Narrow") +
            test::RepeatedLookList("Check", 14, "Plain") +
            test::RepeatedLookList("IconBox", 3, "Narrow", {"Icons"})));
}

// The entries of "icons" (it starts on entry 2) and "checked".
std::string Strings() {
    return test::StringDocument(
        {test::TableText{
             "Test.Control|icons",
             {{"ITEM.0", "in 1"}, {"ITEM.1", "in 2"}, {"ITEM.2", "out 1"}, {"ITEM.3", "out 2"}}},
         test::TableText{"Test.Control|checked",
                         {{"ITEM.0", "a"}, {"ITEM.1", "b"}, {"ITEM.2", "c"}}}});
}

struct Rig {
    Rig() : harness(Skin(), u"root", Strings()) {
        checked = Combo("checked");
        icons = Combo("icons");
        recorder->Listen(harness.Find("checked"), {u"NID_ITEM_CHECK_CHANGE"});
        listRecorder->Listen(RCPtr<LControl>(checked->GetCheckedListBox().Get()),
                             {u"NID_ITEM_CHECK_CHANGE"});
    }
    ~Rig() {
        recorder->UnregisterAll();
        listRecorder->UnregisterAll();
    }
    LCheckedComboBox* Combo(const char* name) const {
        auto* combo = dynamic_cast<LCheckedComboBox*>(harness.Find(name).Get());
        EXPECT_NE(combo, nullptr) << name;
        return combo;
    }
    void Click(LONG x, LONG y) {
        harness.Press(x, y);
        harness.Release(x, y);
    }
    // The bitmap each look of a combo box's check box shows over its client part.
    static std::vector<const LBitmap*> BoxIcons(LCheckedComboBox& combo) {
        std::vector<const LBitmap*> shown;
        RCPtr<LButton> box = combo.GetCheckBox();
        for (ULONG i = 0; i < box->GetLookCount(); ++i) {
            const ConstRCPtr<LVisualPart>& image =
                box->GetLook(static_cast<LONG>(i))->GetClientImage();
            shown.push_back(image ? image->GetBitmap().Get() : nullptr);
        }
        return shown;
    }

    // The icons' images are decoded.
    test::GdiplusSession gdiplus;
    ControlHarness harness;
    LCheckedComboBox* checked = nullptr;
    LCheckedComboBox* icons = nullptr;
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    RCPtr<NotificationRecorder> listRecorder = NotificationRecorder::Create();
};

TEST(CheckedComboBoxTest, AnyCheckedItemSwitchesToTheSecondSetOfLooks) {
    Rig rig;
    LCheckedComboBox& combo = *rig.checked;
    LCheckedListBox& list = *combo.GetCheckedListBox();
    // The combo box holds the focus while its list is closed (looks 1 and 8).
    ASSERT_TRUE(combo.HasFocus() || combo.ContainsFocus());
    EXPECT_EQ(combo.GetActiveLookIndex(), 1);
    combo.ShowDropDown(true);
    ASSERT_TRUE(combo.IsDroppedDown());
    EXPECT_EQ(combo.GetActiveLookIndex(), 4);
    // The list opens below: its first row's check box at 12..24, 34..46.
    rig.Click(18, 40);
    EXPECT_TRUE(list.IsItemChecked(0));
    EXPECT_TRUE(combo.IsDroppedDown());
    EXPECT_EQ(combo.GetActiveLookIndex(), 11);
    rig.Click(18, 60);
    EXPECT_EQ(list.GetCheckedCount(), 2);
    combo.ShowDropDown(false);
    EXPECT_EQ(combo.GetActiveLookIndex(), 8);
    // Unchecking one of two keeps the checked looks, the last goes back.
    combo.ShowDropDown(true);
    rig.Click(18, 40);
    EXPECT_EQ(combo.GetActiveLookIndex(), 11);
    rig.Click(18, 60);
    EXPECT_EQ(list.GetCheckedCount(), 0);
    EXPECT_EQ(combo.GetActiveLookIndex(), 4);
    // Each check change is passed on with the list's own parameter.
    EXPECT_EQ(rig.recorder->events, std::vector<std::string>(4, "checked NID_ITEM_CHECK_CHANGE"));
    EXPECT_EQ(rig.recorder->parameters, rig.listRecorder->parameters);
    // Shrinking the list past a checked item updates the look as well.
    combo.ShowDropDown(false);
    list.SetItemChecked(2, true);
    combo.UpdateLook();
    EXPECT_EQ(combo.GetActiveLookIndex(), 8);
    combo.SetItemCount(2);
    EXPECT_EQ(combo.GetActiveLookIndex(), 1);
}

TEST(CheckedComboBoxTest, TheCheckBoxMirrorsTheSelectedItem) {
    Rig rig;
    LCheckedComboBox& combo = *rig.icons;
    LCheckedListBox& list = *combo.GetCheckedListBox();
    ASSERT_EQ(list.GetIconCount(), 3u);
    RCPtr<LButton> box = combo.GetCheckBox();
    // Created on entry 2: the third icon on every look.
    EXPECT_EQ(combo.GetSelectedIndex(), 2);
    EXPECT_EQ(Rig::BoxIcons(combo), std::vector<const LBitmap*>(14, list.GetItemIcon(2).Get()));
    list.SetItemChecked(1, true);
    EXPECT_EQ(combo.SetSelectedIndex(1), 1);
    EXPECT_EQ(box->GetValue(), 1.0);
    EXPECT_EQ(Rig::BoxIcons(combo), std::vector<const LBitmap*>(14, list.GetItemIcon(1).Get()));
    EXPECT_EQ(combo.SetSelectedIndex(3), 3);
    EXPECT_EQ(box->GetValue(), 0.0);
    EXPECT_EQ(Rig::BoxIcons(combo), std::vector<const LBitmap*>(14, list.GetItemIcon(0).Get()));
    // A later check of the selected item leaves the part alone.
    list.SetItemChecked(3, true);
    EXPECT_EQ(box->GetValue(), 0.0);
    // Past the end: the value stays, the icon goes.
    list.SetItemChecked(3, false);
    combo.SetSelectedIndex(1);
    EXPECT_EQ(combo.SetSelectedIndex(4), -1);
    EXPECT_EQ(box->GetValue(), 1.0);
    EXPECT_EQ(Rig::BoxIcons(combo), std::vector<const LBitmap*>(14, nullptr));
}

TEST(CheckedComboBoxTest, TheIconVariantsCheckBoxTakesNoMouseInput) {
    Rig rig;
    RCPtr<LButton> iconBox = rig.icons->GetCheckBox();
    RCPtr<LButton> checkBox = rig.checked->GetCheckBox();
    EXPECT_TRUE(iconBox->GetPassive());
    EXPECT_TRUE(rig.icons->GetCheckedListBox()->IsIconMode());
    EXPECT_FALSE(checkBox->GetPassive());
    EXPECT_TRUE(iconBox->GetUseParentToolTip());
    EXPECT_TRUE(checkBox->GetUseParentToolTip());
    // The pointer over the icon is over the combo box; over the other check box, the box.
    EXPECT_EQ(rig.harness.MovePointer(100, 160), RCPtr<LControl>(rig.icons));
    EXPECT_EQ(rig.harness.MovePointer(100, 20), RCPtr<LControl>(checkBox.Get()));
    // A list that is no checked list box fails the creation.
    RCPtr<LControl> plain = rig.harness.factory->CreateControl(
        rig.harness.factory->FindTopLevelDescriptor(u"plain"), rig.harness.Root());
    auto* plainCombo = dynamic_cast<LCheckedComboBox*>(plain.Get());
    EXPECT_TRUE(!plainCombo || !plainCombo->GetCheckedListBox());
}

} // namespace
} // namespace VX
