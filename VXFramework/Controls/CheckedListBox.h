// LCheckedListBox: a list box whose rows (LCheckedListBoxItem) carry a check box, or an icon in
// its place. Each item record adds its check state and icon to the list box's record, so both
// move with their items when the list is sorted. A click on a row's check box checks or unchecks
// the item, selects it and sends NID_ITEM_CHECK_CHANGE; refilling the rows while the list
// scrolls never does. A list box (of exactly this class) whose skin gives it a fourth look
// takes the bitmaps of that look's docked parts as icons for all its items, shown in turn, and
// makes its check boxes passive. UI thread only.
#pragma once

#include "VXFramework/Controls/CheckedListBoxItem.h"
#include "VXFramework/Controls/ListBox.h"
#include "VXFramework/Utilities/Graphics/Bitmap.h"

#include <vector>

namespace VX {

// The list box's record with the item's check state and its own icon.
struct CheckedItemRecord : ItemRecord {
    bool checked = false;
    ConstRCPtr<LBitmap> icon;
};

// The parameter of an item's notification: its data (may be null) and index.
class LIndexedDataParam : public virtual LRefCountedObject {
public:
    static RCPtr<LIndexedDataParam> Create(const RCPtr<LRefCountedObject>& data, LONG index);

    RCPtr<LRefCountedObject> data;
    LONG index = -1;

protected:
    LIndexedDataParam() = default;
    ~LIndexedDataParam() override;
};

// The same with a value: NID_ITEM_CHECK_CHANGE's parameter carries the check box's value.
class LIndexedDataWithValueParam : public LIndexedDataParam {
public:
    static RCPtr<LIndexedDataWithValueParam> Create(const RCPtr<LRefCountedObject>& data,
                                                    LONG index, double value);

    double value = 0;

protected:
    LIndexedDataWithValueParam() = default;
    ~LIndexedDataWithValueParam() override;
};

class LCheckedListBox : public LListBox {
public:
    LCheckedListBox(const RCPtr<LControl>& parent, const Text& name);

    // The list box's initialisation (its result); then the icons of look 3 (this class only).
    HRESULT Initialize() override;
    ULONG GetItemCount() const override;
    // The base's row, then its check box made to toggle itself (passive in icon mode) and
    // followed by the list box.
    HRESULT AddItemControl() override;
    // The base's filling (its result), then the check box's value, icon and visibility, set
    // without producing NID_ITEM_CHECK_CHANGE.
    HRESULT UpdateItemControl(LONG index) override;
    HRESULT SwapItems(ULONG a, ULONG b) override;
    ItemRecord& GetItemRecord(ULONG index) override;
    HRESULT InsertItemRecord(ULONG index) override;
    HRESULT RemoveItemRecord(ULONG index) override;
    // The whole record (no bounds check).
    virtual CheckedItemRecord& GetCheckedItemRecord(ULONG index);

    // Nothing for a bad index or an unchanged flag.
    void SetItemChecked(LONG index, bool checked);
    // false for a bad index.
    bool IsItemChecked(LONG index);
    // How many items are checked.
    LONG GetCheckedCount() const;
    // The item's own icon, or with icons from the skin those in turn; null for a bad index.
    ConstRCPtr<LBitmap> GetItemIcon(LONG index);
    // Every row's check box passive (on) or active.
    void SetIconMode(bool on);
    bool IsIconMode() const { return iconMode; }
    ULONG GetIconCount() const { return static_cast<ULONG>(icons.size()); }
    // The row at a position among the rows; null when there is none.
    RCPtr<LCheckedListBoxItem> GetCheckedRow(ULONG position);

    // A row's check box changed its value: the item takes the state and is selected, and
    // NID_ITEM_CHECK_CHANGE is sent. 0.
    HRESULT OnCheckBoxValueChange(const RCPtr<LNotificationDistributor>& sender,
                                  const RCPtr<LNotification>& notification);

protected:
    ~LCheckedListBox() override;

    // The bitmaps of look 3's docked parts.
    void CollectIcons();
    // The row's check box toggles itself (passive in icon mode) and is followed.
    void AdoptCheckBox(const RCPtr<LCheckedListBoxItem>& row);

    RCPtr<LNotificationHandler<LCheckedListBox>> checkedHandler;
    std::vector<CheckedItemRecord> checkedItems;
    bool iconMode = false;
    std::vector<ConstRCPtr<LBitmap>> icons;
};

} // namespace VX
