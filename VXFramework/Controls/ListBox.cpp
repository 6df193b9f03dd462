// The list box's item model: records, selection, keys, the rows' mouse input, popup mode,
// sorting and the items of a string table.
#include "VXFramework/Controls/ListBox.h"

#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/ComboBox.h"
#include "VXFramework/Controls/ComboMenu.h"
#include "VXFramework/Utilities/Storage/StringTable.h"
#include "platform/win32/RuntimeText.h"

#include <algorithm>

namespace VX {

namespace {

// Bits of a control's conditions, tested in OnConditionsChanged and in the handlers of the rows'
// notifications.
constexpr ULONG kHasFocus = 0x1;
constexpr ULONG kMouseOver = 0x4;
constexpr ULONG kEnabled = 0x400;
constexpr ULONG kHover = 0x1000;

// OnKeyDown compares whole codes. The Shift forms differ from the plain ones in a single bit, so
// each accepted combination needs its own constant and any other code goes unhandled.
constexpr ULONG kKeyUp = 0x20260000;
constexpr ULONG kKeyShiftUp = 0x22260000;
constexpr ULONG kKeyDown = 0x20280000;
constexpr ULONG kKeyShiftDown = 0x22280000;
constexpr ULONG kKeyLeft = 0x20250000;
constexpr ULONG kKeyRight = 0x20270000;
constexpr ULONG kKeyPageUp = 0x20210000;
constexpr ULONG kKeyPageDown = 0x20220000;
constexpr ULONG kKeyHome = 0x20240000;
constexpr ULONG kKeyEnd = 0x20230000;
constexpr ULONG kKeyReturn = 0x200D0000;

// "ITEM." positions beyond this are skipped: a string table may be a plain file, and one key
// must not ask for billions of items.
constexpr LONG kMaxItemPosition = 65535;

// The threshold shared by the selection code: 0.5 is selected, 0.49 is not. Fractional values can
// be stored without changing selectedCount as long as they stay on one side.
bool IsSelected(double selection) {
    return selection >= 0.5;
}

} // namespace

// Copies the row's change into a new object and adds the item's fields, so the row's own parameter
// stays untouched.
RCPtr<LItemConditionsParam> LItemConditionsParam::Create(const LConditionsParam& conditions,
                                                         LONG itemIndex, LONG lookIndex,
                                                         bool mouseOver) {
    RCPtr<LItemConditionsParam> param(new LItemConditionsParam);
    param->previous = conditions.previous;
    param->conditions = conditions.conditions;
    param->point = conditions.point;
    param->itemIndex = itemIndex;
    param->lookIndex = lookIndex;
    param->mouseOver = mouseOver;
    return param;
}

LItemConditionsParam::~LItemConditionsParam() = default;

LListBox::LListBox(const RCPtr<LControl>& parent, const Text& name) : LScrollView(parent, name) {}

LListBox::~LListBox() {
    listHandler = nullptr;
}

// The record seam.

ULONG LListBox::GetItemCount() const {
    return static_cast<ULONG>(items.size());
}

// Exchanges whole records, so selection and flags travel with the data. The caret, the anchor and
// the rows are left to the caller, as in SortItems.
HRESULT LListBox::SwapItems(ULONG a, ULONG b) {
    std::swap(items[a], items[b]);
    return S_OK;
}

// With the vector storage used here the reference is good only until the next insertion or
// removal.
ItemRecord& LListBox::GetItemRecord(ULONG index) {
    return items[index];
}

HRESULT LListBox::InsertItemRecord(ULONG index) {
    items.insert(items.begin() + index, ItemRecord());
    return S_OK;
}

// Does not touch selectedCount, which is why RemoveItem deselects the item first.
HRESULT LListBox::RemoveItemRecord(ULONG index) {
    items.erase(items.begin() + index);
    return S_OK;
}

void LListBox::OnSelectionChanged() {}

bool LListBox::OnItemActivated() {
    return false;
}

// Ten items with a row height of 14 give 140. In popup mode this becomes the client height after
// each change outside a batch.
LONG LListBox::GetItemsHeight() {
    return static_cast<LONG>(GetItemCount()) * rowHeight;
}

// Asked by the arrow keys, by a drag over a popup list and by ActivateItem. SelectItems does not
// ask, so a direct call can select any item.
bool LListBox::IsItemSelectable(LONG) {
    return true;
}

// Items.

LListBox::Text LListBox::GetItemText(LONG index) {
    if (index < 0 || static_cast<ULONG>(index) >= GetItemCount())
        return Text();
    const RCPtr<LRefCountedObject>& data = GetItemRecord(index).data;
    return data ? data->ToString() : Text();
}

LONG LListBox::InsertItem(LONG index, const RCPtr<LRefCountedObject>& data) {
    // An index equal to the count is allowed and appends the item.
    if (index < 0 || static_cast<ULONG>(index) > GetItemCount())
        return E_INVALIDARG;
    RCPtr<LControl> self(this);
    InsertItemRecord(index);
    GetItemRecord(index).data = data;
    // While a batch runs, the rows, the widths and the extent are brought up to date once at
    // its end.
    if (batching)
        return index;
    // The rows come first: RefreshRowsFrom can fill only rows that exist, and measuring an item's
    // width needs a row as well.
    EnsureItemControls();
    RefreshRowsFrom(index);
    UpdateItemExtent();
    LONG width = MeasureItemWidth(index);
    // A new item can only raise the maximum, so the other items need no measuring.
    if (width > widestItemWidth)
        SetWidestItemWidth(width);
    if (popupMode)
        SetClientHeight(GetItemsHeight());
    return index;
}

LONG LListBox::RemoveItem(LONG index) {
    if (index < 0 || static_cast<ULONG>(index) >= GetItemCount())
        return E_INVALIDARG;
    RCPtr<LControl> self(this);
    // Measured while the record still exists, to tell below whether the widest item is going. A
    // batch skips this because EndSizeBatch finds the widest item at its end.
    LONG width = batching ? 0 : MeasureItemWidth(index);
    // Has to come before the record is erased: it lowers selectedCount and sends the selection
    // change for a selected item.
    DeselectItem(index);
    RemoveItemRecord(index);
    LONG count = static_cast<LONG>(GetItemCount());
    // An index past the new end names no item, so both are reset before anything can use them to
    // reach a record.
    if (caret >= count || anchor >= count) {
        caret = -1;
        anchor = -1;
    }
    if (batching)
        return count;
    EnsureItemControls();
    RefreshRowsFrom(index);
    UpdateItemExtent();
    // Removing an item narrower than the widest cannot change the maximum, so the full measuring
    // is spared.
    if (width == widestItemWidth)
        RecomputeWidestItem();
    if (popupMode)
        SetClientHeight(GetItemsHeight());
    return count;
}

HRESULT LListBox::RemoveAllItems() {
    RCPtr<LControl> self(this);
    HRESULT result = S_OK;
    bool wasBatching = batching;
    batching = true;
    // Runs from the last item down, so the indices still to come stay valid and the vector erases
    // without moving records.
    for (LONG i = static_cast<LONG>(GetItemCount()); i-- > 0;)
        if (RemoveItem(i) < 0) {
            result = E_FAIL;
            break;
        }
    // EndSizeBatch does nothing while the flag is set, so the former value goes back first. Inside
    // an outer batch it stays set and the sizing is left to the outer caller.
    batching = wasBatching;
    anchor = -1;
    caret = -1;
    EndSizeBatch();
    return result;
}

// If a request for 10 items stops at 7, the result is -7. A negative count removes items until
// none is left and then gives 0.
LONG LListBox::SetItemCount(LONG count) {
    LONG current = static_cast<LONG>(GetItemCount());
    if (count == current)
        return count;
    RCPtr<LControl> self(this);
    // A caller that batches already (loading a string table) keeps its batch open.
    bool wasBatching = batching;
    batching = true;
    bool failed = false;
    while (!failed && static_cast<LONG>(GetItemCount()) < count)
        failed = InsertItem(static_cast<LONG>(GetItemCount()), nullptr) < 0;
    while (!failed && static_cast<LONG>(GetItemCount()) > count)
        failed = RemoveItem(static_cast<LONG>(GetItemCount()) - 1) < 0;
    batching = wasBatching;
    EndSizeBatch();
    LONG reached = static_cast<LONG>(GetItemCount());
    return reached == count ? count : -reached;
}

HRESULT LListBox::SetItemData(LONG index, const RCPtr<LRefCountedObject>& data) {
    if (index < 0 || static_cast<ULONG>(index) >= GetItemCount())
        return S_OK;
    RCPtr<LControl> self(this);
    // While a batch runs, the widest item is measured once at its end.
    if (batching) {
        GetItemRecord(index).data = data;
        UpdateItemText(index);
        return S_OK;
    }
    // Taken before the data changes, to tell below whether this item held the maximum. With a
    // widest width of 120, a change from 120 to 90 has all items measured again; one from 100 to
    // 90 does not.
    LONG oldWidth = MeasureItemWidth(index);
    GetItemRecord(index).data = data;
    UpdateItemText(index);
    // Only a widest item that got narrower needs every item measured again.
    LONG newWidth = MeasureItemWidth(index);
    if (newWidth >= widestItemWidth)
        SetWidestItemWidth(newWidth);
    else if (oldWidth == widestItemWidth)
        RecomputeWidestItem();
    return S_OK;
}

RCPtr<LRefCountedObject> LListBox::GetItemData(LONG index) {
    if (index < 0 || static_cast<ULONG>(index) >= GetItemCount())
        return nullptr;
    return GetItemRecord(index).data;
}

HRESULT LListBox::SetItemRecord(LONG index, const RCPtr<LRefCountedObject>& data, double selection,
                                bool alternate, bool separator) {
    if (index < 0 || static_cast<ULONG>(index) >= GetItemCount())
        return S_OK;
    ItemRecord& record = GetItemRecord(index);
    record.data = data;
    record.selection = selection;
    record.alternate = alternate;
    record.separator = separator;
    UpdateItemText(index);
    return S_OK;
}

LONG LListBox::SetItemSeparator(LONG index, bool flag) {
    if (index < 0 || static_cast<ULONG>(index) >= GetItemCount())
        return 0;
    GetItemRecord(index).separator = flag;
    UpdateItemControl(index);
    return 1;
}

LONG LListBox::SetItemAlternate(LONG index, bool flag) {
    if (index < 0 || static_cast<ULONG>(index) >= GetItemCount())
        return 0;
    GetItemRecord(index).alternate = flag;
    UpdateItemControl(index);
    return 1;
}

bool LListBox::IsItemAlternate(LONG index) {
    return index >= 0 && static_cast<ULONG>(index) < GetItemCount() &&
           GetItemRecord(index).alternate;
}

// Selection.

HRESULT LListBox::SetItemSelectionValue(LONG index, double selection) {
    if (index < 0 || static_cast<ULONG>(index) >= GetItemCount())
        return S_OK;
    ItemRecord& record = GetItemRecord(index);
    bool was = IsSelected(record.selection);
    bool now = IsSelected(selection);
    // Only crossing the threshold counts: 0.2 to 0.4 leaves selectedCount alone, 0.4 to 0.6 adds
    // one. SelectItems and DeselectItem base decisions on this count.
    if (was != now)
        selectedCount += now ? 1 : -1;
    record.selection = selection;
    UpdateItemControl(index);
    return S_OK;
}

double LListBox::GetItemSelectionValue(LONG index) {
    if (index < 0 || static_cast<ULONG>(index) >= GetItemCount())
        return 0;
    return GetItemRecord(index).selection;
}

LONG LListBox::SelectItems(LONG first, LONG last, bool exclusive) {
    LONG count = static_cast<LONG>(GetItemCount());
    if (first < 0 || first >= count || last < -1 || last >= count)
        return E_INVALIDARG;
    if (last == -1)
        last = first;
    RCPtr<LControl> self(this);
    // The selection is already what was asked for, so the item is only scrolled into view; anchor
    // and caret keep their values and nothing is sent.
    if (first == last && IsSelected(GetItemRecord(first).selection) &&
        (!exclusive || selectedCount == 1)) {
        EnsureItemVisible(first);
        return first;
    }
    // The range may run backwards: from 7 to 3 the anchor is 7 and the caret 3.
    anchor = first;
    caret = last;
    bool changed = false;
    if (exclusive) {
        // One pass makes the selection equal to the range and touches only items that differ. With
        // 4 to 6 selected and 2 to 4 wanted, 5 and 6 are cleared, 2 and 3 are selected and 4 is
        // left alone.
        LONG low = std::min(first, last);
        LONG high = std::max(first, last);
        for (LONG i = count; i-- > 0;) {
            bool inside = i >= low && i <= high;
            bool selected = IsSelected(GetItemRecord(i).selection);
            if (inside != selected) {
                SetItemSelectionValue(i, inside ? 1.0 : 0.0);
                changed = true;
            }
        }
    } else {
        // Adds to the selection and clears nothing. The end test follows the work, so the last
        // item is included in either direction and a single item runs once.
        LONG step = last >= first ? 1 : -1;
        for (LONG i = first;; i += step) {
            if (!IsSelected(GetItemRecord(i).selection)) {
                SetItemSelectionValue(i, 1.0);
                changed = true;
            }
            if (i == last)
                break;
        }
    }
    // Anchor, caret and scroll position are settled before handlers of the selection change run.
    EnsureItemVisible(caret);
    if (changed)
        NotifySelectionChanged();
    return first;
}

HRESULT LListBox::DeselectItem(LONG index) {
    LONG count = static_cast<LONG>(GetItemCount());
    if (index < 0 || index >= count || !IsSelected(GetItemRecord(index).selection))
        return 1;
    RCPtr<LControl> self(this);
    SetItemSelectionValue(index, 0.0);
    auto selectedAt = [&](LONG i) {
        return i >= 0 && i < count && IsSelected(GetItemRecord(i).selection);
    };
    if (selectedCount == 0) {
        anchor = -1;
        caret = -1;
    } else if (index == caret) {
        // The caret goes to a selected neighbour, the next one before the previous one, and takes
        // along an anchor that stood on the same item. With 3 and 4 selected and both on 3,
        // deselecting 3 moves both to 4.
        bool together = anchor == caret;
        if (selectedAt(index + 1)) {
            caret = index + 1;
        } else if (selectedAt(index - 1)) {
            caret = index - 1;
        } else {
            // With no selected neighbour the caret joins the anchor. If the anchor is this item
            // too, both stay, and the arrow keys go on from here.
            caret = anchor;
            together = false;
        }
        if (together)
            anchor = caret;
    } else if (index == anchor) {
        // Only the anchor stood here: it takes a selected neighbour or becomes -1, and the caret
        // stays on its own item.
        anchor = selectedAt(index + 1) ? index + 1 : (selectedAt(index - 1) ? index - 1 : -1);
    }
    NotifySelectionChanged();
    return S_OK;
}

// Leaves caret and anchor where they are, so the arrow keys continue from the same place. However
// many items are cleared, one change is reported.
void LListBox::ClearSelection() {
    RCPtr<LControl> self(this);
    bool changed = false;
    for (LONG i = static_cast<LONG>(GetItemCount()); i-- > 0;)
        if (IsSelected(GetItemRecord(i).selection)) {
            SetItemSelectionValue(i, 0.0);
            changed = true;
        }
    if (changed)
        NotifySelectionChanged();
}

void LListBox::NotifySelectionChanged() {
    // The hook runs in popup mode too; only the notification is held back.
    OnSelectionChanged();
    if (!popupMode)
        LNotificationDistributor::SendNotification(
            CreateNotification(u"NID_SELECTION_CHANGE", nullptr));
}

const std::vector<ULONG>& LListBox::GetSelectedIndices() {
    // The result is a member refilled by each call, so a reference kept from an earlier call shows
    // the new content.
    selectedIndices.clear();
    ULONG count = GetItemCount();
    for (ULONG i = 0; i < count; ++i)
        if (IsSelected(GetItemRecord(i).selection))
            selectedIndices.push_back(i);
    return selectedIndices;
}

void LListBox::ActivateItem(LONG index) {
    if (index < 0 || static_cast<ULONG>(index) >= GetItemCount() || !IsItemSelectable(index))
        return;
    RCPtr<LControl> self(this);
    // The hook comes before the popup closes and before the notification, so a derived class can
    // replace both.
    if (OnItemActivated())
        return;
    // Hidden first, so a receiver of the activation finds the popup already closed. The
    // notification carries no index; the receiver has to ask the list box.
    if (popupMode)
        SetVisible(false);
    if (parent)
        LNotificationDistributor::SendNotification(
            CreateNotification(u"NID_ITEM_ACTIVATED", nullptr));
}

// Keys.

bool LListBox::PassKeyToBar(const RCPtr<LScrollbar>& bar, const RCPtr<LKeyParam>& key) {
    if (!bar)
        return false;
    // The bar answers through this object: its unconsumed field is read right after sending, and 0
    // means that the bar used the key.
    RCPtr<LSiblingKeyParam> offered = LSiblingKeyParam::Create(key->key, RCPtr<LControl>(this));
    SendNotificationTo(RCPtr<LNotificationReceiver>(bar.Get()), u"NID_SIBLING_KEY",
                       RCPtr<LRefCountedObject>(offered.Get()));
    return offered->unconsumed == 0;
}

HRESULT LListBox::OnKeyDown(const RCPtr<LKeyParam>& key) {
    if (!key)
        return 1;
    RCPtr<LControl> self(this);
    ULONG code = key->key.code;
    if (code == kKeyUp || code == kKeyShiftUp) {
        // Looks for the nearest selectable item above the caret. The key counts as handled even if
        // there is none, and Shift selects a single item just as the plain key does.
        for (LONG i = caret - 1; i >= 0; --i)
            if (IsItemSelectable(i)) {
                SelectItems(i, -1, true);
                break;
            }
        return S_OK;
    }
    if (code == kKeyDown || code == kKeyShiftDown) {
        // With no caret (-1) the search starts at item 0, so the first Down selects the first
        // selectable item.
        for (LONG i = caret + 1; i < static_cast<LONG>(GetItemCount()); ++i)
            if (IsItemSelectable(i)) {
                SelectItems(i, -1, true);
                break;
            }
        return S_OK;
    }
    switch (code) {
    case kKeyLeft:
    case kKeyRight:
        return PassKeyToBar(hBar, key) ? S_OK : 1;
    case kKeyPageUp:
    case kKeyPageDown:
        return PassKeyToBar(vBar, key) ? S_OK : 1;
    case kKeyHome:
    case kKeyEnd:
        // The vertical bar is offered the key only if the horizontal one did not consume it.
        return PassKeyToBar(hBar, key) || PassKeyToBar(vBar, key) ? S_OK : 1;
    case kKeyReturn:
        if (caret >= 0)
            ActivateItem(caret);
        return S_OK;
    default:
        return 1;
    }
}

// The rows' mouse input.

HRESULT LListBox::OnRowMouseDown(const RCPtr<LNotificationDistributor>& sender,
                                 const RCPtr<LNotification>& notification) {
    RCPtr<LControl> row(dynamic_cast<LControl*>(sender.Get()));
    auto* press = dynamic_cast<LMouseButtonParam*>(notification->GetParameter().Get());
    LONG index = IndexOfItemControl(row);
    if (!press || press->button != 1 || index < 0)
        return 1;
    RCPtr<LControl> self(this);
    // Moves the point from row to list-box coordinates: a press at (5, 3) in a row that starts at
    // (0, 28) becomes (5, 31).
    PointT<LONG> point{press->x + RoundToLong(row->GetRect().x),
                       press->y + RoundToLong(row->GetRect().y)};
    RCPtr<LMouseButtonParam> moved = LMouseButtonParam::Create(
        press->button, point, press->modifiers, press->doubleClick, press->buttonsDown);
    // A popup list does not select on a press; hovering and dragging select there, and OnLeftUp
    // activates.
    if (!popupMode)
        HandleItemClick(index, moved);
    return 1;
}

void LListBox::HandleItemClick(LONG index, const RCPtr<LMouseButtonParam>& param) {
    // Selecting first means a double-click handler finds the item selected. If it was already the
    // only selected item, no second selection change is sent.
    SelectItems(index, index, true);
    if (param && param->doubleClick)
        LNotificationDistributor::SendNotification(
            CreateNotification(u"NID_ITEM_DOUBLE_CLICKED", nullptr));
}

void LListBox::SendItemConditions(const WCHAR* name, const RCPtr<LControl>& row,
                                  const RCPtr<LNotification>& notification, LONG index) {
    auto* change = dynamic_cast<LConditionsParam*>(notification->GetParameter().Get());
    if (!change)
        return;
    // The look and the mouse-over flag are read from the row as it is now, while the former and
    // new condition bits come from the change.
    RCPtr<LItemConditionsParam> param = LItemConditionsParam::Create(
        *change, index, row->GetActiveLookIndex(), (row->GetConditions() & kMouseOver) != 0);
    LNotificationDistributor::SendNotification(
        CreateNotification(name, RCPtr<LRefCountedObject>(param.Get())));
}

LONG LListBox::ItemOfEnabledRow(const RCPtr<LNotificationDistributor>& sender,
                                RCPtr<LControl>& row) {
    // The row is handed back even when the result is -1 and may then be null or disabled, so
    // callers use it only with a valid index.
    row = RCPtr<LControl>(dynamic_cast<LControl*>(sender.Get()));
    LONG index = IndexOfItemControl(row);
    return index >= 0 && row->IsEnabled(true) ? index : -1;
}

HRESULT LListBox::OnRowHoverChange(const RCPtr<LNotificationDistributor>& sender,
                                   const RCPtr<LNotification>& notification) {
    RCPtr<LControl> self(this);
    RCPtr<LControl> row;
    LONG index = ItemOfEnabledRow(sender, row);
    if (index < 0)
        return 1;
    auto* change = dynamic_cast<LConditionsParam*>(notification->GetParameter().Get());
    // Only a change that turns hover on selects. Leaving a row keeps its item selected, and other
    // changes while hovering do not select again.
    if (popupMode && change && (change->conditions & kHover) && !(change->previous & kHover))
        SelectItems(index, -1, true);
    SendItemConditions(u"NID_ITEM_HOVER_CONDITION_CHANGE", row, notification, index);
    return 1;
}

HRESULT LListBox::OnRowLeftDragChange(const RCPtr<LNotificationDistributor>& sender,
                                      const RCPtr<LNotification>& notification) {
    RCPtr<LControl> self(this);
    RCPtr<LControl> row;
    LONG index = ItemOfEnabledRow(sender, row);
    if (index >= 0)
        SendItemConditions(u"NID_ITEM_LEFT_DRAG_CONDITION_CHANGE", row, notification, index);
    return 1;
}

void LListBox::OnMouseMoved(const RCPtr<LPointWithModifiersParam>& param) {
    LScrollView::OnMouseMoved(param);
    if (!popupMode || !param || !captured || !leftDrag)
        return;
    RCPtr<LControl> self(this);
    // A drag off the items clears the selection, while one over an unselectable item keeps the
    // former selection.
    LONG index = ItemIndexAtPoint(param->GetPoint());
    if (index < 0)
        ClearSelection();
    else if (IsItemSelectable(index))
        SelectItems(index, -1, true);
}

void LListBox::OnLeftUp(const RCPtr<LMouseButtonParam>& param) {
    LScrollView::OnLeftUp(param);
    if (!popupMode || !param)
        return;
    RCPtr<LControl> self(this);
    LONG index = ItemIndexAtPoint(param->GetPoint());
    // The item under the pointer is activated whether or not it was selected before; ActivateItem
    // turns down an unselectable one, and the popup then stays open.
    if (index >= 0 && parent) {
        ActivateItem(index);
        return;
    }
    // A drop-down list released outside its combo box (or menu title) as well closes.
    if (!dynamic_cast<LComboBox*>(parent.Get()) && !dynamic_cast<LComboMenu*>(parent.Get()))
        return;
    RectT<double> parentClient = parent->GetLookRect(-1);
    const PointT<double>& parentScroll = parent->GetScrollOffset();
    // Converts the point to the parent's own coordinates by way of the list's position, the
    // parent's scroll offset and its client origin. With rect.y at 20 and the other two at 0, a
    // release at y -5 becomes 15, which is inside a parent 20 high, so the list stays open.
    double x = param->x + rect.x - parentScroll.x + parentClient.x;
    double y = param->y + rect.y - parentScroll.y + parentClient.y;
    const RectT<double>& parentRect = parent->GetRect();
    if (x < 0 || y < 0 || x >= parentRect.width || y >= parentRect.height)
        SetVisible(false);
}

void LListBox::OnConditionsChanged(const RCPtr<LConditionsParam>& param) {
    LScrollView::OnConditionsChanged(param);
    // The exclusive or leaves the bits that changed. A change in hover alone must not select a
    // look again.
    if (!param || !((param->previous ^ param->conditions) & (kEnabled | kHasFocus)))
        return;
    LONG look = !(param->conditions & kEnabled) ? 1 : ((param->conditions & kHasFocus) ? 2 : 0);
    if (static_cast<ULONG>(look) >= GetLookCount())
        look = 0;
    SelectLook(look);
}

// Text search, sorting, string tables.

LONG LListBox::FindItemByText(const Text& text, bool caseSensitive) {
    for (LONG i = static_cast<LONG>(GetItemCount()); i-- > 0;) {
        const RCPtr<LRefCountedObject>& data = GetItemRecord(i).data;
        // Items without data are skipped, so a search for an empty text does not find them.
        if (!data)
            continue;
        Text itemText = data->ToString();
        if (caseSensitive ? itemText == text : _wcsicmp(itemText, text) == 0)
            return i;
    }
    return -1;
}

LONG LListBox::SelectItemByText(const Text& text, LONG after, bool caseSensitive) {
    LONG count = static_cast<LONG>(GetItemCount());
    // An index out of range starts the search at item 0, as -1 does.
    if (after < -1 || after >= count)
        after = -1;
    for (LONG n = 0; n < count; ++n) {
        // With 5 items and after at 3 the order is 4, 0, 1, 2, 3. The starting item comes last, so
        // it is found again when it is the only match.
        LONG i = (after + 1 + n) % count;
        const RCPtr<LRefCountedObject>& data = GetItemRecord(i).data;
        if (!data)
            continue;
        Text itemText = data->ToString();
        if (caseSensitive ? itemText == text : _wcsicmp(itemText, text) == 0) {
            SelectItems(i, -1, true);
            return i;
        }
    }
    return -1;
}

// Sorts indices first and then moves the records through SwapItems alone, so replaced record
// storage is sorted as well. The same items stay selected, so selectedCount holds and no selection
// change is sent.
HRESULT LListBox::SortItems() {
    ULONG count = GetItemCount();
    // Each text is fetched once, before sorting. Items without data keep an empty text and come
    // before those with a text.
    std::vector<Text> texts(count);
    for (ULONG i = 0; i < count; ++i)
        if (const RCPtr<LRefCountedObject>& data = GetItemRecord(i).data)
            texts[i] = data->ToString();
    // The former indices are sorted by their texts: no text is copied while sorting.
    struct Entry {
        ULONG former;
    };
    std::vector<Entry> entries(count);
    for (ULONG i = 0; i < count; ++i)
        entries[i].former = i;
    // std::sort is not stable: items whose texts differ only in case, or not at all, may change
    // their order among themselves.
    std::sort(entries.begin(), entries.end(), [&texts](const Entry& a, const Entry& b) {
        const WCHAR* left = texts[a.former];
        const WCHAR* right = texts[b.former];
        return left != right && _wcsicmp(left, right) < 0;
    });
    // where[f]: the position of the entry that names former index f.
    std::vector<ULONG> where(count);
    for (ULONG i = 0; i < count; ++i)
        where[entries[i].former] = i;
    // Anchor and caret are translated before the swaps, because the loop below overwrites the
    // table.
    if (anchor >= 0 && static_cast<ULONG>(anchor) < count)
        anchor = static_cast<LONG>(where[anchor]);
    if (caret >= 0 && static_cast<ULONG>(caret) < count)
        caret = static_cast<LONG>(where[caret]);
    // The item for position i is swapped in; the entry that still names the record now moved
    // away from i is pointed at its new place.
    for (ULONG i = 0; i < count; ++i) {
        // For C, A, B the entries name 1, 2, 0. Step 0 swaps 0 and 1, giving A, C, B, and the last
        // entry now names 1 instead of 0. Step 1 swaps 1 and 2, giving A, B, C, and step 2 finds
        // its item in place.
        ULONG e = entries[i].former;
        if (e == i)
            continue;
        SwapItems(i, e);
        ULONG later = where[i];
        entries[later].former = e;
        where[e] = later;
    }
    RCPtr<LControl> self(this);
    // Only the items on show need their rows filled again; the rows themselves stay where they
    // are.
    for (ULONG p = 0; p < GetRowCount(); ++p)
        if (UpdateItemControl(topIndex + static_cast<LONG>(p)) < 0)
            break;
    if (caret >= 0)
        EnsureItemVisible(caret);
    return S_OK;
}

HRESULT LListBox::LoadItemsFromStringTable(const RCPtr<LStringTable>& table) {
    if (!table)
        return E_INVALIDARG;
    RCPtr<LControl> self(this);
    LStringTable::EntryList pairs;
    table->CopyTo(pairs);
    std::vector<Text> texts;
    for (ULONG i = 0; i < pairs.GetCount(); ++i) {
        const Text& key = pairs.GetAt(i).first;
        if (key.GetLength() < 5 || std::char_traits<WCHAR>::compare(key, u"ITEM.", 5) != 0)
            continue;
        // _wtoi gives 0 when no digits follow, so such a key lands on position 0.
        LONG position = _wtoi(key.c_str() + 5);
        if (position < 0 || position > kMaxItemPosition)
            continue;
        // Gaps become items with an empty text: entries for 0 and 3 alone make four items. If two
        // keys name the same position, the later one wins.
        if (static_cast<ULONG>(position) >= texts.size())
            texts.resize(static_cast<std::size_t>(position) + 1);
        texts[position] = pairs.GetAt(i).second;
    }
    bool wasBatching = batching;
    // Clearing, growing and filling run as one batch. The two calls below find the flag set and
    // leave it set, so the sizes are worked out once, at the end.
    batching = true;
    // The former items are removed and not reused, so none of their selection values or flags pass
    // to the new ones.
    RemoveAllItems();
    SetItemCount(static_cast<LONG>(texts.size()));
    for (ULONG i = 0; i < texts.size(); ++i)
        SetItemData(static_cast<LONG>(i),
                    RCPtr<LRefCountedObject>(LControlFactory::MakeStringable(texts[i]).Get()));
    batching = wasBatching;
    EndSizeBatch();
    return S_OK;
}

HRESULT LListBox::SetPopupMode(bool flag) {
    popupMode = flag;
    // Each row keeps its own copy of the flag, so the existing rows have to be told. The height is
    // not adjusted here but with the next item change outside a batch.
    for (ULONG p = 0; p < GetRowCount(); ++p)
        if (RCPtr<LListBoxItem> row = GetRow(p))
            row->SetPopupMode(flag);
    return S_OK;
}

} // namespace VX
