/*
 * Keeps a combo box in step with the checked list box it drops down. Selecting an item copies its
 * check state and icon to the "checkBox" child, while UpdateLook depends on how many items of the
 * list are checked. Check changes arrive from the list through checkedComboHandler, may change the
 * look, and are then forwarded to this control's own listeners.
 */
#include "VXFramework/Controls/CheckedComboBox.h"

#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/CheckedListBox.h"

namespace VX {

namespace {

// Looks 7 to 13 repeat the seven states while an item is checked.
constexpr LONG kCheckedLooks = 7;

} // namespace

LCheckedComboBox::LCheckedComboBox(const RCPtr<LControl>& parent, const Text& name)
    : LComboBox(parent, name) {}

LCheckedComboBox::~LCheckedComboBox() {
    checkedComboHandler = nullptr;
    checkedListBox = nullptr;
}

RCPtr<LButton> LCheckedComboBox::GetCheckBox() const {
    return RCPtr<LButton>::DynamicCast(FindChild(u"checkBox"));
}

HRESULT LCheckedComboBox::Initialize() {
    // Looked up before the base initialisation, so the overrides that read checkedListBox find it
    // set if they are called from there.
    checkedListBox = RCPtr<LCheckedListBox>::DynamicCast(FindChild(u"listBox"));
    if (FAILED(LComboBox::Initialize()) || !checkedListBox)
        return E_FAIL;
    RCPtr<LControl> self(this);
    if (RCPtr<LButton> checkBox = GetCheckBox())
        checkBox->SetUseParentToolTip(true);
    checkedListBox->SetPopupMode(true);
    if (checkedListBox->GetIconCount() > 0)
        SetIconMode(true);
    checkedComboHandler = LNotificationHandler<LCheckedComboBox>::Create(this);
    if (checkedComboHandler) {
        JoinHandlerChain(checkedComboHandler);
        checkedComboHandler->AddHandler(&LCheckedComboBox::OnItemCheckChange,
                                        RCPtr<LNotificationDistributor>(checkedListBox.Get()),
                                        u"NID_ITEM_CHECK_CHANGE", 0);
    }
    return S_OK;
}

void LCheckedComboBox::SetIconMode(bool on) {
    if (RCPtr<LButton> checkBox = GetCheckBox())
        checkBox->SetPassive(on);
}

HRESULT LCheckedComboBox::OnCreated() {
    RCPtr<LButton> checkBox = GetCheckBox();
    // Without a selection a null icon is set, which clears the icon from the looks.
    if (checkBox && checkedListBox)
        SetIconOnEveryLook(*checkBox, selectedIndex >= 0
                                          ? checkedListBox->GetItemIcon(selectedIndex)
                                          : ConstRCPtr<LBitmap>());
    return LComboBox::OnCreated();
}

LONG LCheckedComboBox::SetSelectedIndex(LONG index) {
    RCPtr<LButton> checkBox = GetCheckBox();
    if (checkBox && checkedListBox) {
        RCPtr<LControl> self(this);
        ConstRCPtr<LBitmap> icon;
        // The negative test comes first because -1 cast to ULONG would become a very large index.
        if (index >= 0 && static_cast<ULONG>(index) < checkedListBox->GetItemCount()) {
            checkBox->SetValue(checkedListBox->IsItemChecked(index) ? 1.0 : 0.0);
            icon = checkedListBox->GetItemIcon(index);
        }
        SetIconOnEveryLook(*checkBox, icon);
    }
    // The base runs last, so whatever it triggers finds the check box already showing the new
    // item.
    return LComboBox::SetSelectedIndex(index);
}

LONG LCheckedComboBox::SetItemCount(LONG count) {
    RCPtr<LControl> self(this);
    LONG result = LComboBox::SetItemCount(count);
    // A changed item count can add or remove the only checked item, so the look is recomputed.
    UpdateLook();
    return result;
}

HRESULT LCheckedComboBox::UpdateLook() {
    const bool anyChecked = checkedListBox && checkedListBox->GetCheckedCount() > 0;
    // State look 2 becomes 9 as soon as one item is checked.
    SelectLook(StateLook() + (anyChecked ? kCheckedLooks : 0));
    return S_OK;
}

HRESULT LCheckedComboBox::OnItemCheckChange(const RCPtr<LNotificationDistributor>&,
                                            const RCPtr<LNotification>& notification) {
    RCPtr<LControl> self(this);
    // The list stores the new state before it notifies. Checking the first item gives a count of 1
    // and unchecking the last gives 0, so at 2 or more the look cannot have changed.
    if (checkedListBox && checkedListBox->GetCheckedCount() <= 1)
        UpdateLook();
    Forward(notification);
    return 1;
}

} // namespace VX
