/*
 * Ties a row's hover to its check box and passes check state, visibility, icon and looks on to
 * that button. Initialize subscribes to the button's hover changes through checkedItemHandler, and
 * OnCheckBoxHoverChange turns each of them into SetForcedHover on the row. The button is not
 * stored: each setter finds it again by name and does nothing when it is absent.
 */
#include "VXFramework/Controls/CheckedListBoxItem.h"

#include "VXFramework/Controls/Button.h"
#include "VXFramework/Renderer/Renderer.h"

namespace VX {

namespace {

constexpr ULONG kMouseOver = 0x4;

} // namespace

void SetIconOnEveryLook(LControl& control, const ConstRCPtr<LBitmap>& icon) {
    // Each look has its own overlay, so the icon is set on all of them; otherwise it would vanish
    // when the control changed to a look without it.
    for (ULONG i = 0; i < control.GetLookCount(); ++i)
        control.SetLookPart(icon, static_cast<LONG>(ResizeType::Center), static_cast<LONG>(i),
                            false);
}

LCheckedListBoxItem::LCheckedListBoxItem(const RCPtr<LControl>& parent, const Text& name)
    : LListBoxItem(parent, name) {}

LCheckedListBoxItem::~LCheckedListBoxItem() {
    checkedItemHandler = nullptr;
}

RCPtr<LButton> LCheckedListBoxItem::GetCheckBox() const {
    return RCPtr<LButton>::DynamicCast(FindChild(u"checkBox"));
}

HRESULT LCheckedListBoxItem::Initialize() {
    // The base result is what the caller gets, but a failure does not stop the check box from
    // being set up.
    HRESULT result = LListBoxItem::Initialize();
    checkedItemHandler = LNotificationHandler<LCheckedListBoxItem>::Create(this);
    RCPtr<LButton> checkBox = GetCheckBox();
    if (checkedItemHandler) {
        JoinHandlerChain(checkedItemHandler);
        if (checkBox)
            checkedItemHandler->AddHandler(&LCheckedListBoxItem::OnCheckBoxHoverChange,
                                           RCPtr<LNotificationDistributor>(checkBox.Get()),
                                           u"NID_HOVER_CONDITION_CHANGE", 0);
    }
    if (checkBox) {
        checkBox->SetNotFocusable(true);
        checkBox->SetUseParentToolTip(true);
    }
    return result;
}

HRESULT LCheckedListBoxItem::OnCheckBoxHoverChange(const RCPtr<LNotificationDistributor>&,
                                                   const RCPtr<LNotification>& notification) {
    auto* change = dynamic_cast<LConditionsParam*>(notification->GetParameter().Get());
    // True just when the pointer arrives: previous 0 and conditions 0x4 give true, 0x4 to 0x4 or
    // 0x4 to 0 give false. False is passed on as well, which ends the forced hover.
    bool entered = change && (change->conditions & kMouseOver) && !(change->previous & kMouseOver);
    SetForcedHover(entered);
    return 0;
}

bool LCheckedListBoxItem::SetItemLook(LONG look, bool exclusive) {
    return SUCCEEDED(SetLookWeight(static_cast<ULONG>(look), 1.0f, exclusive));
}

void LCheckedListBoxItem::SetChecked(bool checked) {
    if (RCPtr<LButton> checkBox = GetCheckBox())
        checkBox->SetValue(checked ? 1.0 : 0.0);
}

void LCheckedListBoxItem::SetCheckBoxVisible(bool visible) {
    if (RCPtr<LButton> checkBox = GetCheckBox())
        checkBox->SetVisible(visible);
}

void LCheckedListBoxItem::SetIcon(const ConstRCPtr<LBitmap>& icon) {
    if (RCPtr<LButton> checkBox = GetCheckBox())
        SetIconOnEveryLook(*checkBox, icon);
}

HRESULT LCheckedListBoxItem::SetCheckBoxLook(LONG look, bool exclusive) {
    RCPtr<LButton> checkBox = GetCheckBox();
    // 1 passes SUCCEEDED, so that test alone does not tell a caller that no look was set.
    if (!created || !checkBox)
        return 1;
    return checkBox->SetLookWeight(static_cast<ULONG>(look), 1.0f, exclusive);
}

} // namespace VX
