// LPopupMenu: one level of a menu descriptor shown as a vertical list of rows. It is a checked
// list box in popup mode (rows, hover selection, scrolling and Up/Down come from the list box)
// that adds what a menu needs:
// - its descriptor: a private clone for a menu given one (SetMenuDescriptor), the parent's item
//   itself for a sub-menu; rows show the items, separators are lower rows, an item with items of
//   its own shows the alternate looks (a sub-menu arrow);
// - sub-menus: child popup menus opened beside the row after the pointer rests on it more than
//   250 ms (or at once with Right or an activation), closed the same way or with Left;
// - hot-key texts of the items' commands (owner control, window, application), the items'
//   enabled, checked and label state asked of the owner each time the menu is shown
//   (QueryCommand through the item updater), the items' status texts while hovered;
// - execution: the chosen item's command goes to the owner as a notification named by the
//   command with an LMenuActivationParam, or is posted into the command target's queue; an
//   auto-closing menu then closes its whole chain.
// Menus are context menus (a control's "contextMenu"), combo-menu drop-downs and sub-menus.
// UI thread only.
#pragma once

#include "VXFramework/Controls/CheckedListBox.h"
#include "VXFramework/Controls/MenuDescriptor.h"

namespace VX {

class LMenuListBoxItem;
class LNotificationQueue;

class LPopupMenu : public LCheckedListBox {
public:
    LPopupMenu(const RCPtr<LControl>& parent, const Text& name);

    // A focused auto-closing menu asked for the focus again (a press on its background) closes.
    HRESULT SetFocus(bool forward) override;
    // Closing on focus loss, item states on show, sub-menus closed on hide.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& param) override;
    // The list box's application; then, with a descriptor, the rows are built again.
    HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    // A sub-menu never takes the keyboard focus: it stays with the top menu of the chain.
    void SetNotFocusable(bool notFocusable) override;
    // A press on a row never moves the keyboard focus. 0.
    HRESULT FocusFromClick(const RCPtr<LControl>& pressed) override;
    // The list box's move, then a left drag leaving the menu hands the capture to the menu title
    // or chain menu under the pointer.
    HRESULT OnMouseMove(const RCPtr<LPointWithModifiersParam>& param) override;
    // Left, Right and Escape; other keys are the list box's.
    HRESULT OnKeyDown(const RCPtr<LKeyParam>& key) override;
    // The sub-menu timer.
    void OnIdle() override;
    HRESULT Initialize() override;
    // Hidden, not clipped to the parent, size limits from the skin. 0.
    HRESULT OnCreated() override;
    void OnSelectionChanged() override;
    bool OnItemActivated() override;
    // The row also reports its hover to the menu (status texts).
    HRESULT AddItemControl() override;
    HRESULT UpdateItemControl(LONG index) override;
    // Separators count their own height.
    LONG GetItemsHeight() override;
    bool IsItemSelectable(LONG index) override;
    // Menus are not sorted: E_NOTIMPL.
    HRESULT SwapItems(ULONG a, ULONG b) override;
    // The list-box paths size rows as RebuildItems does.
    LONG MeasureItemWidth(LONG index) override;

    // A clone of the descriptor is shown; E_INVALIDARG for null; else RebuildItems' result.
    HRESULT SetMenuDescriptor(const RCPtr<LMenuDescriptor>& source);
    // Top-left corner at the pointer, kept inside the window; shown and focused. 0.
    HRESULT PlaceBeside();
    // Commands are posted into the queue from now on. E_INVALIDARG for null, E_FAIL when a
    // target is set already (it stays); else 0.
    HRESULT SetCommandTarget(const RCPtr<LNotificationQueue>& queue);
    const RCPtr<LMenuDescriptor>& GetMenuDescriptor() const { return menu; }
    // E_INVALIDARG for a bad index, 1 when the item already has that state, else 0.
    HRESULT SetItemInfo(LONG index, const LMenuItemInfo& info);
    // Closes the whole chain of menus from its top. The result of removing the top menu.
    HRESULT CloseMenu();

    // The command target when set, else the nearest ancestor that is not a popup menu.
    RCPtr<LNotificationReceiver> GetOwner();
    // The parent when it is a popup menu, else null.
    RCPtr<LPopupMenu> GetParentMenu() const;
    RCPtr<LMenuListBoxItem> GetMenuRow(ULONG position);
    RCPtr<LMenuItemUpdater> GetItemUpdater();
    void SetItemUpdater(const RCPtr<LMenuItemUpdater>& updater) { itemUpdater = updater; }
    // E_INVALIDARG when the item has no items of its own (an open sub-menu stays); else 0.
    HRESULT OpenSubMenu(LONG index);
    // The freshly created sub-menu shows its parent's item at index.
    HRESULT SetSubMenuSource(LONG index);
    HRESULT CloseSubMenu();
    const RCPtr<LPopupMenu>& GetOpenSubMenu() const { return openSubMenu; }
    bool IsInMenuChain(const RCPtr<LPopupMenu>& other) const;
    HRESULT ResolveHotKeyTexts(const RCPtr<LMenuDescriptor>& level);
    HRESULT RebuildItems();
    HRESULT ApplySizeLimits();
    // The width a row needs for the item: label and hot-key text plus the row frame.
    LONG MeasureMenuItemWidth(LONG index);
    void SetAutoClose(bool flag) { autoClose = flag; }
    bool IsAutoClose() const { return autoClose; }
    bool IsClosed() const { return closed; }
    bool IsTimerPending() const { return timerPending; }
    LONG GetSeparatorHeight() const { return separatorHeight; }

    // A row's NID_HOVER_CONDITION_CHANGE: the item's status text while it is hovered. 0.
    HRESULT OnRowHoverChange(const RCPtr<LNotificationDistributor>& sender,
                             const RCPtr<LNotification>& notification);

protected:
    ~LPopupMenu() override;

    // The item at index (null past the items).
    RCPtr<LMenuItemDescriptor> ItemAt(LONG index) const;
    RCPtr<LMenuItemDescriptor> CaretItem() const { return ItemAt(caret); }
    // Items from the property table's entries, shown; 1 without a table.
    HRESULT BuildFromOwnProperties();
    void UpdateItemsFromOwner();
    HRESULT ExecuteItem(const RCPtr<LMenuItemDescriptor>& item);
    void StartSubMenuTimer();
    void StopSubMenuTimer();
    void SelectOpenSubMenuItem();
    // Opens the caret's sub-menu (unless it is open) and selects its first item.
    void OpenCaretSubMenu(bool unlessOpen);

    RCPtr<LNotificationHandler<LPopupMenu>> menuHandler;
    RCPtr<LMenuDescriptor> menu;
    RCPtr<LPopupMenu> openSubMenu;
    RCPtr<LMenuDescriptor> openSubMenuItem;
    RCPtr<LNotificationReceiver> commandTarget;
    RCPtr<LMenuItemUpdater> itemUpdater;
    bool timerPending = false;
    ULONG hoverTime = 0;
    bool closingSubMenu = false;
    bool autoClose = true;
    bool closed = false;
    LONG separatorHeight = 0;
    LONG separatorCount = 0;
};

} // namespace VX
