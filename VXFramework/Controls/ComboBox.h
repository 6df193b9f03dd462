// LComboBox: shows the text of the selected entry of a list and drops that list (its "listBox"
// part, a list box in popup mode) down below itself, or above when there is no room, on a press,
// the Down arrow or Return. Activating an entry of the list selects it; Esc, a press on the
// combo box while open and the focus leaving it close the list. A press can be dragged into the
// open list and released on an entry. An editable combo box has a "textBox" part as well: it
// shows the selected entry's text, a validated text selects the first entry with that text (or
// none, keeping what was typed), the text box's notifications are passed on as the combo box's
// own, and the text box taking the focus closes the list.
#pragma once

#include "VXFramework/Controls/DropDownControl.h"

namespace VX {

class LListBox;
class LTextBox;

class LComboBox : public LDropDownControl {
public:
    LComboBox(const RCPtr<LControl>& parent, const Text& name);

    // Sets the text; when it changed, the entry with that text (the last one, case ignored)
    // becomes the selected one, or none. true when the text stayed the same.
    bool SetText(const Text& text) override;
    // Remembers where a fresh left press was, runs the drop-down's rules, picks the look.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& param) override;
    // Closed: Down and Return open the list. Open: Esc closes it. 0 when handled, else 1.
    HRESULT OnKeyDown(const RCPtr<LKeyParam>& key) override;
    // Esc that the list did not handle closes it.
    void OnChildKey(const RCPtr<LKeyParam>& key) override;
    // Finds "listBox" (E_FAIL without it), follows its visibility and activation, puts it in
    // popup mode, hides it and fills it from the property table's "ITEM." entries, selecting the
    // initial entry without notifying. 0.
    HRESULT Initialize() override;
    // Reads INITIAL_SELECTED_INDEX (0 when absent).
    HRESULT ApplyProperties() override;
    // Hides the list and fits its size limits to the combo box and its rows. E_FAIL without a
    // list.
    HRESULT OnCreated() override;
    // The text while it does not fit, else the TOOLTIP property.
    Text GetToolTipText() const override;
    bool IsDroppedDown() override;
    // Opening sends NID_DROPDOWN_OPENING, places the list on the side with room, selects the
    // entry showing the combo box's text, shows the list and gives it the focus (and, for a
    // press, the capture). E_FAIL without a list; else 0.
    HRESULT ShowDropDown(bool open) override;

    // The list's SetItemCount; a selection past the new end is cleared, an open list placed
    // again. E_FAIL without a list.
    virtual LONG SetItemCount(LONG count);
    // Selects the entry and shows its text (NID_SELECTION_CHANGE when the index changed); a
    // negative index clears the selection and keeps the text; an index past the end gives -1
    // silently. The new selected index.
    virtual LONG SetSelectedIndex(LONG index);
    // Shows the look of the state (0-3 closed by focus and hover, 4-5 open, 6 disabled). 0.
    virtual HRESULT UpdateLook();

    const RCPtr<LListBox>& GetListBox() const { return listBox; }
    // The "textBox" part; null when there is none or it is no text box.
    RCPtr<LTextBox> GetTextBox() const;
    LONG GetSelectedIndex() const { return selectedIndex; }
    // The entry's data object; null without a list or out of range.
    RCPtr<LRefCountedObject> GetItemData(LONG index) const;
    // E_INVALIDARG without a list, out of range or for null data; else the list's result. The
    // selected entry's new text becomes the combo box's text.
    HRESULT SetItemData(LONG index, const RCPtr<LRefCountedObject>& item);

    // The list's NID_ITEM_ACTIVATED: the list's caret becomes the selected entry. 1.
    HRESULT OnListItemActivated(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification);
    // The list's NID_VISIBLITY_CONDITION_CHANGE: UpdateLook. 0.
    HRESULT OnListVisibilityChange(const RCPtr<LNotificationDistributor>& sender,
                                   const RCPtr<LNotification>& notification);
    // The text box's notifications. Its focus arriving closes the list. A text change and a
    // validation are sent on from the combo box with the text box's parameter; a validated
    // text first selects the first entry with that text (case ignored), or none. 0.
    HRESULT OnTextBoxFocusChange(const RCPtr<LNotificationDistributor>& sender,
                                 const RCPtr<LNotification>& notification);
    HRESULT OnTextBoxTextChange(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification);
    HRESULT OnTextBoxValidating(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification);
    HRESULT OnTextBoxValidated(const RCPtr<LNotificationDistributor>& sender,
                               const RCPtr<LNotification>& notification);

protected:
    ~LComboBox() override;

    // The text of an entry: its data's ToString, empty without data.
    Text ItemText(LONG index) const;
    // Sends the notification from the combo box with the parameter it arrived with.
    void Forward(const RCPtr<LNotification>& notification);
    // Places the list below or above the combo box for its content (opening only).
    void PlaceList();

    RCPtr<LNotificationHandler<LComboBox>> comboHandler;
    RCPtr<LListBox> listBox;
    LONG selectedIndex = -1;
    LONG initialSelectedIndex = 0;
    // The last fresh left press in the combo box's own coordinates; the list's capture takes it
    // relative to the list's corner where the list then stands.
    PointT<double> listPressPoint{0, 0};
};

} // namespace VX
