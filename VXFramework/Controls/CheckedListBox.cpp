/*
 * Gives list box items a check state and icon by replacing the base's record storage with
 * checkedItems, which the base reaches through the overridden record methods. The records hold the
 * truth and the rows only display it: UpdateItemControl copies a record into its row, and
 * OnCheckBoxValueChange carries a user's click back into the record. The first direction mutes the
 * handler of the second, so that scrolling is not taken for checking. Each row has to pass through
 * AdoptCheckBox before its clicks are noticed.
 */
#include "VXFramework/Controls/CheckedListBox.h"

#include "VXFramework/ControlBase/DockedPart.h"
#include "VXFramework/ControlBase/Look.h"
#include "VXFramework/Controls/Button.h"

#include <algorithm>
#include <optional>
#include <typeinfo>

namespace VX {

namespace {

constexpr ULONG kIconLook = 3;
constexpr const char16_t* kValueChange = u"NID_VALUE_CHANGE";

} // namespace

RCPtr<LIndexedDataParam> LIndexedDataParam::Create(const RCPtr<LRefCountedObject>& data,
                                                   LONG index) {
    RCPtr<LIndexedDataParam> param(new LIndexedDataParam);
    param->data = data;
    param->index = index;
    return param;
}

LIndexedDataParam::~LIndexedDataParam() = default;

RCPtr<LIndexedDataWithValueParam>
LIndexedDataWithValueParam::Create(const RCPtr<LRefCountedObject>& data, LONG index, double value) {
    RCPtr<LIndexedDataWithValueParam> param(new LIndexedDataWithValueParam);
    param->data = data;
    param->index = index;
    param->value = value;
    return param;
}

LIndexedDataWithValueParam::~LIndexedDataWithValueParam() = default;

LCheckedListBox::LCheckedListBox(const RCPtr<LControl>& parent, const Text& name)
    : LListBox(parent, name) {}

LCheckedListBox::~LCheckedListBox() {
    checkedHandler = nullptr;
}

// The record seam, on the checked records.

ULONG LCheckedListBox::GetItemCount() const {
    return static_cast<ULONG>(checkedItems.size());
}

HRESULT LCheckedListBox::SwapItems(ULONG a, ULONG b) {
    // Whole records are exchanged, so check state and icon travel with the item. Both indexes must
    // be below GetItemCount; nothing here checks them.
    std::swap(checkedItems[a], checkedItems[b]);
    return S_OK;
}

// The base sees its own portion of the checked record, so what it writes lands in the same
// element. The reference must not be kept across an insert or a removal, which can move the
// elements.
ItemRecord& LCheckedListBox::GetItemRecord(ULONG index) {
    return checkedItems[index];
}

CheckedItemRecord& LCheckedListBox::GetCheckedItemRecord(ULONG index) {
    return checkedItems[index];
}

HRESULT LCheckedListBox::InsertItemRecord(ULONG index) {
    // An index equal to the count appends; a larger one is not allowed. The new record starts
    // unchecked and without an icon.
    checkedItems.insert(checkedItems.begin() + index, CheckedItemRecord());
    return S_OK;
}

HRESULT LCheckedListBox::RemoveItemRecord(ULONG index) {
    // The index must name an existing record, as erasing at the end position is undefined.
    checkedItems.erase(checkedItems.begin() + index);
    return S_OK;
}

// Creation.

HRESULT LCheckedListBox::Initialize() {
    HRESULT result = LListBox::Initialize();
    // Created after the base has run. AdoptCheckBox skips the registration while this is null, so
    // a row added during the base's initialisation is first followed by the loop below.
    checkedHandler = LNotificationHandler<LCheckedListBox>::Create(this);
    JoinHandlerChain(checkedHandler);
    // Fixed rows come from the skin, not from AddItemControl: their check boxes work the same.
    for (ULONG p = 0; p < GetRowCount(); ++p)
        AdoptCheckBox(GetCheckedRow(p));
    // Derived lists (the popup menu) use look 3 for themselves.
    if (typeid(*this) == typeid(LCheckedListBox) && GetLookCount() > kIconLook &&
        GetLook(kIconLook)) {
        CollectIcons();
        SetIconMode(true);
    }
    // Fills the rows again, now that the icons and the check box mode are settled.
    RefreshRowsFrom(topIndex);
    return result;
}

void LCheckedListBox::CollectIcons() {
    const ConstRCPtr<LLookDescriptor>& look = GetLook(kIconLook)->GetDescriptor();
    if (!look)
        return;
    // Docked parts without a bitmap are skipped, so an icon's number is its place among the
    // bitmaps found and not among the parts.
    for (ULONG i = 0; i < look->nonClientParts.GetCount(); ++i) {
        const RCPtr<LDockedPart>& docked = look->nonClientParts.GetAt(i);
        RCPtr<LVisualPart> part = docked ? docked->GetVisualPart() : nullptr;
        if (part && part->GetBitmap())
            icons.push_back(part->GetBitmap());
    }
}

HRESULT LCheckedListBox::AddItemControl() {
    HRESULT result = LListBox::AddItemControl();
    if (FAILED(result))
        return result;
    // The row just added by the base is taken to be the last one.
    AdoptCheckBox(GetCheckedRow(GetRowCount() - 1));
    return result;
}

void LCheckedListBox::AdoptCheckBox(const RCPtr<LCheckedListBoxItem>& row) {
    RCPtr<LButton> checkBox = row ? row->GetCheckBox() : nullptr;
    if (!checkBox)
        return;
    // Takes over the current mode, so rows added after SetIconMode behave like the earlier ones.
    checkBox->SetPassive(iconMode);
    // Lets LButton flip the value on a click; the handler registered next then sees the change.
    checkBox->SetAutoValueSet(true);
    if (checkedHandler)
        checkedHandler->AddHandler(&LCheckedListBox::OnCheckBoxValueChange,
                                   RCPtr<LNotificationDistributor>(checkBox.Get()), kValueChange,
                                   0);
}

RCPtr<LCheckedListBoxItem> LCheckedListBox::GetCheckedRow(ULONG position) {
    return RCPtr<LCheckedListBoxItem>::DynamicCast(GetRow(position));
}

// Rows.

HRESULT LCheckedListBox::UpdateItemControl(LONG index) {
    // An item scrolled out of view has no row to fill. Its record keeps the state until a row
    // shows it.
    LONG position = ItemIndexToRowPosition(index);
    if (position < 0)
        return 1;
    HRESULT result = LListBox::UpdateItemControl(index);
    RCPtr<LCheckedListBoxItem> row = GetCheckedRow(static_cast<ULONG>(position));
    RCPtr<LButton> checkBox = row ? row->GetCheckBox() : nullptr;
    if (!checkBox)
        return result;
    // With 3 items and 5 rows, indexes 3 and 4 have a row but no item: the check box is unchecked,
    // loses its icon and is hidden.
    const bool shown = static_cast<ULONG>(index) < GetItemCount();
    {
        // Refilling a row is no user's check.
        RCPtr<LNotificationDistributor> sender(checkBox.Get());
        LNotificationHandler<LCheckedListBox>::Callback callback;
        ULONG flags = 0;
        std::optional<CAutoNotificationDisabler<LCheckedListBox>> mute;
        // GetHandler serves only as a test that the entry exists; callback and flags are not used
        // afterwards. The optional lets the mute be conditional and still last to the end of this
        // block.
        if (checkedHandler &&
            SUCCEEDED(checkedHandler->GetHandler(sender, kValueChange, callback, flags)))
            mute.emplace(checkedHandler, sender, kValueChange);
        row->SetChecked(shown && GetCheckedItemRecord(static_cast<ULONG>(index)).checked);
    }
    row->SetIcon(shown ? GetItemIcon(index) : ConstRCPtr<LBitmap>());
    row->SetCheckBoxVisible(shown);
    return result;
}

void LCheckedListBox::SetIconMode(bool on) {
    // Stored as well as applied, because AdoptCheckBox reads it for rows that come later.
    iconMode = on;
    for (ULONG p = 0; p < GetRowCount(); ++p)
        if (RCPtr<LCheckedListBoxItem> row = GetCheckedRow(p))
            if (RCPtr<LButton> checkBox = row->GetCheckBox())
                checkBox->SetPassive(on);
}

// Check states and icons.

void LCheckedListBox::SetItemChecked(LONG index, bool checked) {
    if (index < 0 || static_cast<ULONG>(index) >= GetItemCount())
        return;
    CheckedItemRecord& record = GetCheckedItemRecord(static_cast<ULONG>(index));
    if (record.checked == checked)
        return;
    record.checked = checked;
    // The row is refilled with the handler muted, so a check made by program does not send
    // NID_ITEM_CHECK_CHANGE.
    UpdateItemControl(index);
}

bool LCheckedListBox::IsItemChecked(LONG index) {
    return index >= 0 && static_cast<ULONG>(index) < GetItemCount() &&
           GetCheckedItemRecord(static_cast<ULONG>(index)).checked;
}

LONG LCheckedListBox::GetCheckedCount() const {
    // Counted afresh on each call, so no stored total has to follow inserts, removals and check
    // changes.
    return static_cast<LONG>(
        std::count_if(checkedItems.begin(), checkedItems.end(),
                      [](const CheckedItemRecord& record) { return record.checked; }));
}

ConstRCPtr<LBitmap> LCheckedListBox::GetItemIcon(LONG index) {
    if (index < 0 || static_cast<ULONG>(index) >= GetItemCount())
        return nullptr;
    // This test also keeps the remainder below from dividing by zero.
    if (icons.empty())
        return GetCheckedItemRecord(static_cast<ULONG>(index)).icon;
    // With 3 icons, items 0, 1 and 2 take one each and item 7 takes icon 7 % 3 = 1. An icon in the
    // record is not used in this case.
    return icons[static_cast<ULONG>(index) % icons.size()];
}

HRESULT LCheckedListBox::OnCheckBoxValueChange(const RCPtr<LNotificationDistributor>& sender,
                                               const RCPtr<LNotification>&) {
    auto* checkBox = dynamic_cast<LControl*>(sender.Get());
    if (!checkBox)
        return 1;
    // Selecting and notifying run other code that may release the list box, so a reference is held
    // until the end.
    RCPtr<LControl> self(this);
    // The check box sits directly in its row, so its parent identifies the item.
    LONG index = IndexOfItemControl(checkBox->GetParent());
    // A row past the items shows none: its check box changes no record.
    if (index < 0 || static_cast<ULONG>(index) >= GetItemCount())
        return 1;
    const double value = checkBox->GetValue();
    RCPtr<LIndexedDataWithValueParam> param =
        LIndexedDataWithValueParam::Create(nullptr, index, value);
    // Stored before selecting and notifying, because both can lead to code that reads the records:
    // a refill would otherwise put the old state back, and LCheckedComboBox counts the checked
    // items when notified.
    GetCheckedItemRecord(static_cast<ULONG>(index)).checked = value >= 0.5;
    SelectItems(index, index, true);
    LNotificationDistributor::SendNotification(
        CreateNotification(u"NID_ITEM_CHECK_CHANGE", RCPtr<LRefCountedObject>(param.Get())));
    return 1;
}

} // namespace VX
