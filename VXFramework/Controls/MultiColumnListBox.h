// LMultiColumnListBox: a table shown as list boxes side by side, one per column
// ("listboxNoScroll1", "listboxNoScroll2", ...), that act as one list of rows. A row selected,
// hovered or scrolled in one column is selected, hovered or scrolled in all; a click on a column's
// header button
// ("buttonColumnHeader1", ...) sorts every column by that column's texts, ascending and descending
// in turn. The first column leads: it gives the row count, the row height, the keyboard and the
// vertical scrolling. The panel's horizontal bar moves the columns sideways; its vertical bar
// scrolls the rows of every column at once, a row a step, while the columns stay in place (they are
// docked vertically). Selection linking selects exclusively (list boxes have one selected row).
// UI thread only.
#pragma once

#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/ListBox.h"
#include "VXFramework/Controls/Panel.h"

#include <vector>

namespace VX {

class LMultiColumnListBox : public LPanel {
public:
    LMultiColumnListBox(const RCPtr<LControl>& parent, const Text& name);

    // Every column takes the new vertical offset (keeping its own horizontal one), then the bars
    // follow.
    void OnClientAreaChanged(const PointT<double>& oldOffset,
                             const PointT<double>& newOffset) override;
    // A change of the last column sets the client extent; the scroll view's own handling is left
    // out.
    LONG AddChildDirtyArea(const RCPtr<LControl>& child) override;
    // The first column's position and height, the panel's width less the vertical bar; all zero
    // without a column.
    RectT<double> GetVisibleClientRect() override;
    // Finds and subscribes to the columns and the header buttons and docks them vertically;
    // automatic extents off, vertical scrolling in whole rows.
    HRESULT Initialize() override;
    // The keyboard on the first column only, the row step, the columns' size limits, the extent.
    HRESULT OnCreated() override;

    // Sorts every column by the texts of one column (0 first), ascending on the first call for that
    // column and descending on the next, and so on; selection and alternate flags move with their
    // rows. A column outside the columns sorts nothing: E_INVALIDARG; else 0. A subscription that
    // cannot be removed or restored throws Exception<FailedResultException>; whatever leaves by an
    // exception, the selection links removed so far are restored first.
    HRESULT PerformSort(LONG column);

    ULONG GetColumnCount() const { return columns.GetCount(); }
    RCPtr<LListBox> GetColumn(ULONG index) const;
    ULONG GetHeaderCount() const { return headers.GetCount(); }
    // The direction of the next sort of a column (true ascending); false outside the columns.
    bool IsNextSortAscending(ULONG column) const;

    // Handlers of the columns' and headers' notifications; 1.
    HRESULT OnColumnHoverChange(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification);
    HRESULT OnColumnSelectionChange(const RCPtr<LNotificationDistributor>& sender,
                                    const RCPtr<LNotification>& notification);
    HRESULT OnColumnItemActivated(const RCPtr<LNotificationDistributor>& sender,
                                  const RCPtr<LNotification>& notification);
    HRESULT OnColumnItemDoubleClicked(const RCPtr<LNotificationDistributor>& sender,
                                      const RCPtr<LNotification>& notification);
    HRESULT OnFirstColumnScrolled(const RCPtr<LNotificationDistributor>& sender,
                                  const RCPtr<LNotification>& notification);
    HRESULT OnFirstColumnExtentChange(const RCPtr<LNotificationDistributor>& sender,
                                      const RCPtr<LNotification>& notification);
    HRESULT OnHeaderClick(const RCPtr<LNotificationDistributor>& sender,
                          const RCPtr<LNotification>& notification);

protected:
    ~LMultiColumnListBox() override;

private:
    class SelectionLinksOff;

    // (right edge of the last column, the first column's extent height).
    void UpdateTableExtent();
    // Docks a part vertically, keeping its records.
    static void DockVertically(LControl& part);
    // The index of a column or header that sent a notification, searching from the last; -1.
    template <class T>
    static LONG IndexOfSender(const RCPtrArray<T>& parts,
                              const RCPtr<LNotificationDistributor>& sender);

    RCPtr<LNotificationHandler<LMultiColumnListBox>> tableHandler;
    RCPtrArray<LListBox> columns;
    RCPtrArray<LButton> headers;
    std::vector<bool> sortAscending;
};

} // namespace VX
