// LCheckedListBoxItem: a list box row with a button part "checkBox" that shows the item's check
// state, or, in a list of icons, the item's icon. The check box takes no focus, shows the row's
// tool tip and makes the row look hovered while the pointer is over it.
#pragma once

#include "VXFramework/Controls/ListBoxItem.h"

namespace VX {

class LBitmap;
class LButton;

// The bitmap (null clears it) as the overlay of every look of the control, centred.
void SetIconOnEveryLook(LControl& control, const ConstRCPtr<LBitmap>& icon);

class LCheckedListBoxItem : public LListBoxItem {
public:
    LCheckedListBoxItem(const RCPtr<LControl>& parent, const Text& name);

    // The base initialisation's result; then follows the check box's hover and makes it take
    // no focus and show the row's tool tip.
    HRESULT Initialize() override;

    // Makes the look visible at weight 1 (the only one when `exclusive`); whether that worked.
    virtual bool SetItemLook(LONG look, bool exclusive);

    // The child "checkBox" as a button; null when there is none or it is no button.
    RCPtr<LButton> GetCheckBox() const;
    // The check box's value 1.0 or 0.0.
    void SetChecked(bool checked);
    void SetCheckBoxVisible(bool visible);
    // The bitmap (null clears it) over every look of the check box.
    void SetIcon(const ConstRCPtr<LBitmap>& icon);
    // The check box's look at weight 1 (the only one when `exclusive`): its result, 1 before the
    // row's creation is complete or without a check box.
    HRESULT SetCheckBoxLook(LONG look, bool exclusive);

    // The check box's NID_HOVER_CONDITION_CHANGE: the row looks hovered from the moment the
    // pointer comes over the check box until the check box's hover changes again. 0.
    HRESULT OnCheckBoxHoverChange(const RCPtr<LNotificationDistributor>& sender,
                                  const RCPtr<LNotification>& notification);

protected:
    ~LCheckedListBoxItem() override;

    RCPtr<LNotificationHandler<LCheckedListBoxItem>> checkedItemHandler;
};

} // namespace VX
