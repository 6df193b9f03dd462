// LListBox: the framework's list control. It holds an ordered list of items, each a small record
// (data object, selection value, two display flags), and shows them through a pool of row
// controls (LListBoxItem) that stay in place while the list scrolls by whole rows and are
// re-filled from `topIndex` on. The rows come from a "templateItem" child, cloned as the visible
// height needs them (template mode), or are the skin's children "item1", "item2", ... (fixed
// mode).
//
// ListBox.cpp holds the item model, selection, keys, the rows' mouse input, popup mode, sorting
// and loading from a string table; ListBoxRows.cpp the rows, measuring, scrolling and sizing. All
// item logic reaches the records only through GetItemCount, SwapItems, GetItemRecord,
// InsertItemRecord and RemoveItemRecord, which a derived list box may replace with storage of a
// larger record.
//
// In popup mode (the drop-down list of a combo box or a menu) hovering a row selects its item, a
// press hands the capture to the list box, the release activates the item under the pointer and
// the list box sizes its height to its items; no NID_SELECTION_CHANGE is sent. UI thread only.
#pragma once

#include "VXFramework/Controls/ListBoxItem.h"
#include "VXFramework/Controls/ScrollView.h"

#include <vector>

namespace VX {

// One item: its data (whose ToString is the row text; null shows an empty text), its selection
// value (selected from 0.5) and the flags that pick the row's alternate or separator looks.
struct ItemRecord {
    RCPtr<LRefCountedObject> data;
    double selection = 0.0;
    bool alternate = false;
    bool separator = false;
};

// The parameter of NID_ITEM_HOVER_CONDITION_CHANGE and NID_ITEM_LEFT_DRAG_CONDITION_CHANGE: the
// row's condition change with the item the row shows, its active look and its mouse-over flag.
class LItemConditionsParam : public LConditionsParam {
public:
    static RCPtr<LItemConditionsParam> Create(const LConditionsParam& conditions, LONG itemIndex,
                                              LONG lookIndex, bool mouseOver);

    LONG itemIndex = -1;
    LONG lookIndex = -1;
    bool mouseOver = false;

protected:
    LItemConditionsParam() = default;
    ~LItemConditionsParam() override;
};

class LListBox : public LScrollView {
public:
    LListBox(const RCPtr<LControl>& parent, const Text& name);

    // LControl's and LScrollView's operations the list box replaces.
    void EndChildLayout() override;
    void OnClientAreaChanged(const PointT<double>& oldOffset,
                             const PointT<double>& newOffset) override;
    LONG AddChildDirtyArea(const RCPtr<LControl>& child) override;
    // Look 1 disabled, else 2 focused, else 0 (0 when the list box has no such look).
    void OnConditionsChanged(const RCPtr<LConditionsParam>& param) override;
    void OnChildRemoved(const RCPtr<LControl>& child, LONG index) override;
    HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    void OnLeftUp(const RCPtr<LMouseButtonParam>& param) override;
    void OnMouseMoved(const RCPtr<LPointWithModifiersParam>& param) override;
    HRESULT OnKeyDown(const RCPtr<LKeyParam>& key) override;
    HRESULT Initialize() override;
    HRESULT AttachChild(const RCPtr<LControl>& child,
                        const RCPtr<LControlDescriptor>& descriptor) override;
    void OnScrollBarShown(LONG axis) override;

    // Added operations.
    virtual ULONG GetItemCount() const;
    // Grows (items without data at the end) or shrinks (from the end) the list: count, or minus
    // the count reached when a step failed.
    virtual LONG SetItemCount(LONG count);
    // Hooks: before NID_SELECTION_CHANGE, and when an item is activated (true: the hook handled
    // the activation, which ends there: no hide, no NID_ITEM_ACTIVATED).
    virtual void OnSelectionChanged();
    virtual bool OnItemActivated();
    // Creates the next row from the template; 0, E_FAIL when the factory made no control.
    virtual HRESULT AddItemControl();
    // Pushes the item into the row that shows it; 1 when no row does.
    virtual HRESULT UpdateItemControl(LONG index);
    // The width the item needs: the row's width around an empty text plus the text's width in the
    // first row's font; 0 for a bad index, without rows or without a renderer.
    virtual LONG MeasureItemWidth(LONG index);
    virtual LONG GetItemsHeight();
    virtual bool IsItemSelectable(LONG index);
    // The record seam: exchange, access (no bounds check), insert a default record, erase; 0.
    virtual HRESULT SwapItems(ULONG a, ULONG b);
    virtual ItemRecord& GetItemRecord(ULONG index);
    virtual HRESULT InsertItemRecord(ULONG index);
    virtual HRESULT RemoveItemRecord(ULONG index);

    // Items. InsertItem: the index, E_INVALIDARG outside 0 ... count; RemoveItem: the new count,
    // E_INVALIDARG for a bad index; RemoveAllItems: 0, or E_FAIL when a removal failed.
    LONG InsertItem(LONG index, const RCPtr<LRefCountedObject>& data);
    LONG RemoveItem(LONG index);
    HRESULT RemoveAllItems();
    // Nothing for a bad index; 0.
    HRESULT SetItemData(LONG index, const RCPtr<LRefCountedObject>& data);
    // The null object for a bad index.
    RCPtr<LRefCountedObject> GetItemData(LONG index);
    // All four fields at once (the selection count is not updated); 0.
    HRESULT SetItemRecord(LONG index, const RCPtr<LRefCountedObject>& data, double selection,
                          bool alternate, bool separator);
    // 1 when set, 0 for a bad index.
    LONG SetItemSeparator(LONG index, bool flag);
    LONG SetItemAlternate(LONG index, bool flag);
    bool IsItemAlternate(LONG index);
    // The item text: its data's ToString, empty for null data or a bad index.
    Text GetItemText(LONG index);

    // Selection. SelectItems: last -1 means first; first, or E_INVALIDARG (nothing changed) when
    // first or last is outside the items.
    LONG SelectItems(LONG first, LONG last, bool exclusive);
    // 0, or 1 when the index is bad or the item not selected.
    HRESULT DeselectItem(LONG index);
    void ClearSelection();
    // Sends nothing; 0.
    HRESULT SetItemSelectionValue(LONG index, double value);
    double GetItemSelectionValue(LONG index);
    // Ascending indices of the selected items.
    const std::vector<ULONG>& GetSelectedIndices();
    LONG GetSelectedCount() const { return selectedCount; }
    LONG GetCaret() const { return caret; }
    LONG GetAnchor() const { return anchor; }
    void ActivateItem(LONG index);

    // The highest index whose text equals the text, -1 when none.
    LONG FindItemByText(const Text& text, bool caseSensitive);
    // The first match after `after` (wrapping) selected exclusively; its index or -1.
    LONG SelectItemByText(const Text& text, LONG after, bool caseSensitive);
    // The "ITEM.<n>" entries as items at position n (0 ... 65,535; others are skipped); 0, or
    // E_INVALIDARG for a null table.
    HRESULT LoadItemsFromStringTable(const RCPtr<LStringTable>& table);
    // Case-insensitive by text; selection, caret and anchor stay with their items. 0.
    HRESULT SortItems();
    HRESULT SetPopupMode(bool flag);
    bool IsPopupMode() const { return popupMode; }

    // Rows and sizing (ListBoxRows.cpp).
    // Measures itemBaseWidth and rowHeight on a row; 0.
    HRESULT MeasureRows(const RCPtr<LControl>& row);
    // Adds rows until they cover the visible height; 1 when nothing could be done.
    HRESULT EnsureItemControls();
    // UpdateItemControl from the index to the last row; the last result.
    HRESULT RefreshRowsFrom(LONG index);
    HRESULT UpdateItemText(LONG index);
    // Scrolls by whole rows until the item is shown; E_INVALIDARG for a bad index.
    HRESULT EnsureItemVisible(LONG index);
    // The item under a point in list-box coordinates, -1 when none.
    LONG ItemIndexAtPoint(const PointT<LONG>& point);
    // The rectangle of the row showing the item, all zero when no row does.
    RectT<double> GetItemRect(LONG index);
    LONG IndexOfItemControl(const RCPtr<LControl>& row) const;
    LONG ItemIndexToRowPosition(LONG index) const;
    HRESULT SetItemForcedHover(LONG index, bool flag);
    HRESULT SetRowLook(LONG index, LONG lookIndex);
    HRESULT SetWidestItemWidth(LONG width);
    HRESULT RecomputeWidestItem();
    HRESULT UpdateItemExtent();
    HRESULT SetClientWidth(LONG width);
    HRESULT SetClientHeight(LONG height);
    void SnapHeightToRows();

    // The row at a position among the rows (top first); null when it is not a list box item.
    RCPtr<LListBoxItem> GetRow(ULONG position);
    ULONG GetRowCount() const { return static_cast<ULONG>(rowPositions.size()); }
    LONG GetTopIndex() const { return topIndex; }
    LONG GetRowHeight() const { return rowHeight; }
    LONG GetItemBaseWidth() const { return itemBaseWidth; }
    LONG GetWidestItemWidth() const { return widestItemWidth; }
    const RCPtr<LControlDescriptor>& GetTemplateDescriptor() const { return templateDescriptor; }

protected:
    ~LListBox() override;

    // Handlers of the rows' notifications.
    HRESULT OnRowMouseDown(const RCPtr<LNotificationDistributor>& sender,
                           const RCPtr<LNotification>& notification);
    HRESULT OnRowHoverChange(const RCPtr<LNotificationDistributor>& sender,
                             const RCPtr<LNotification>& notification);
    HRESULT OnRowLeftDragChange(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification);
    // The item shown by the enabled row that sent a notification (the row given back); -1 for
    // any other sender.
    LONG ItemOfEnabledRow(const RCPtr<LNotificationDistributor>& sender, RCPtr<LControl>& row);
    void HandleItemClick(LONG index, const RCPtr<LMouseButtonParam>& param);
    // NID_ITEM_HOVER_CONDITION_CHANGE or NID_ITEM_LEFT_DRAG_CONDITION_CHANGE from a row's change.
    void SendItemConditions(const WCHAR* name, const RCPtr<LControl>& row,
                            const RCPtr<LNotification>& notification, LONG index);
    void NotifySelectionChanged();
    // After a batch of item changes: the extent, the widest item and a popup list's height, each
    // once (nothing while an outer batch still runs).
    void EndSizeBatch();
    // The key handed to a scroll bar as a sibling key: true when the bar consumed it.
    bool PassKeyToBar(const RCPtr<LScrollbar>& bar, const RCPtr<LKeyParam>& key);
    // Subscribes to a row and gives it the list box's popup flag and drag threshold.
    void AdoptRow(const RCPtr<LListBoxItem>& row);
    // The template's descriptor taken from a control made from it, measured, then closed.
    void AttachTemplate(const RCPtr<LControlDescriptor>& descriptor);
    // The client height plus the vertical scroll offset: rows must reach it.
    double GetViewBottom();
    double GetRowBottom(ULONG position);
    LONG GetVerticalStep() const;
    // The template's text overflows by growing along X.
    bool TemplateExpandsX() const;

    RCPtr<LNotificationHandler<LListBox>> listHandler;
    LONG itemBaseWidth = 0;
    LONG widestItemWidth = 0;
    std::vector<ItemRecord> items;
    std::vector<ULONG> rowPositions;
    RCPtr<LControlDescriptor> templateDescriptor;
    LONG anchor = -1;
    LONG caret = -1;
    bool popupMode = false;
    LONG rowHeight = 14;
    std::vector<ULONG> selectedIndices;
    LONG selectedCount = 0;
    LONG rowDragThreshold = 1;
    LONG topIndex = 0;
    bool fillingRows = false;
    bool applyingDescriptor = false;
    bool rowsMeasured = false;
    bool batching = false;
    bool sorted = false;
};

} // namespace VX
