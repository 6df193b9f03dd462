// LCheckedComboBox: a combo box whose list is a checked list box. Its own "checkBox" part
// mirrors the selected item: its value shows whether the item was checked when it was selected
// and each of its looks the item's icon. While any item of the list is checked the combo box
// shows looks 7 to 13 in place of 0 to 6; check changes of the list are passed on as its own.
// With a list of icons the part is passive (it shows, but takes no mouse input).
#pragma once

#include "VXFramework/Controls/ComboBox.h"

namespace VX {

class LButton;
class LCheckedListBox;

class LCheckedComboBox : public LComboBox {
public:
    LCheckedComboBox(const RCPtr<LControl>& parent, const Text& name);

    // The combo box's initialisation; E_FAIL when it fails or "listBox" is no checked list box.
    // Then the check box shows the combo box's tool tip, a list of icons makes it passive, and
    // the list's check changes are followed. 0.
    HRESULT Initialize() override;
    // The selected item's icon on the check box, then the combo box's OnCreated (its result).
    HRESULT OnCreated() override;
    // The combo box's SetItemCount (its result), then the look.
    LONG SetItemCount(LONG count) override;
    // For an item: the check box takes its check state and icon; past the items (or none) the
    // value stays and the icon is cleared. Then the combo box's SetSelectedIndex (its result).
    LONG SetSelectedIndex(LONG index) override;
    // The combo box's state look, 7 further on while an item is checked. 0.
    HRESULT UpdateLook() override;

    // The child "checkBox" as a button, or null.
    RCPtr<LButton> GetCheckBox() const;
    // The check box passive (on) or not.
    void SetIconMode(bool on);
    const RCPtr<LCheckedListBox>& GetCheckedListBox() const { return checkedListBox; }

    // The list's NID_ITEM_CHECK_CHANGE: the look when the checked count may have crossed between
    // none and some, then the notification sent on with its parameter. 1.
    HRESULT OnItemCheckChange(const RCPtr<LNotificationDistributor>& sender,
                              const RCPtr<LNotification>& notification);

protected:
    ~LCheckedComboBox() override;

    RCPtr<LNotificationHandler<LCheckedComboBox>> checkedComboHandler;
    RCPtr<LCheckedListBox> checkedListBox;
};

} // namespace VX
