/*
 * Keeps several list boxes in step as the columns of one table. Initialize finds the columns and
 * header buttons by their numbered names and subscribes to them; OnCreated then relies on those
 * columns for focus, row step and size limits. Afterwards a change in one column arrives at a
 * handler, which copies it to the others or hands it to the table's own scrolling. Selection and
 * scroll changes are copied with the matching subscription muted, so that a copy does not return
 * as a new change. A sort works out one order of rows and applies it to every column.
 */
#include "VXFramework/Controls/MultiColumnListBox.h"

#include "platform/win32/RuntimeText.h"

#include <algorithm>
#include <cstdlib>

namespace VX {

namespace {

// Tested in both the present and the previous conditions of a row, which tells the start and the
// end of hovering from other changes.
constexpr ULONG kHover = 0x1000;
constexpr const WCHAR* kSelectionChange = u"NID_SELECTION_CHANGE";

// One row of a sort: where it came from and the sort column's text of it.
struct SortRecord {
    ULONG source;
    // Borrowed from the texts vector in PerformSort, which has to stay alive and unchanged while
    // the records are compared.
    const WCHAR* text;
};

// The comparison ignores case and works on text, not numbers: "10" sorts before "9", and "abc"
// equals "ABC". qsort promises no order among equal rows, so they may change places.
int CompareAscending(const void* a, const void* b) {
    const WCHAR* left = static_cast<const SortRecord*>(a)->text;
    const WCHAR* right = static_cast<const SortRecord*>(b)->text;
    return left == right ? 0 : _wcsicmp(left, right);
}

// Swaps the arguments instead of negating the result, so both directions share one rule for
// equality.
int CompareDescending(const void* a, const void* b) {
    return CompareAscending(b, a);
}

ThrowSite SortSite(int line) {
    return {"VX::LMultiColumnListBox::PerformSort", "Controls\\MultiColumnListBox", line};
}

} // namespace

// Takes the table's NID_SELECTION_CHANGE subscriptions of the columns away (last column first),
// so that the sort's changes to the columns are not linked, and puts them back in the same order
// with Restore. Whatever leaves the scope early (a failed removal, an exception while sorting, a
// failed restoration) finds the subscriptions removed so far restored on the way out.
class LMultiColumnListBox::SelectionLinksOff {
public:
    explicit SelectionLinksOff(LMultiColumnListBox& table) : table(table) {
        for (ULONG i = table.columns.GetCount(); i-- > 0;) {
            HRESULT removed = table.Unsubscribe(Sender(i), GetNotificationID(kSelectionChange));
            if (FAILED(removed))
                ThrowFailedResult(removed, SortSite(708));
            // Recorded only after the removal succeeded, so that Restore does not subscribe a
            // column that still has its subscription.
            off.push_back(i);
        }
    }

    // The position moves on only after a success. If the second of three columns fails, the
    // exception leaves it at 1, and the destructor tries that column again and then the third.
    void Restore() {
        for (; restored < off.size(); ++restored) {
            HRESULT added = Resubscribe(off[restored]);
            if (FAILED(added))
                ThrowFailedResult(added, SortSite(751));
        }
    }

    // Does nothing after a complete Restore. Exceptions are caught column by column, because one
    // that left a destructor would end the program, and the remaining columns still get their
    // attempt.
    ~SelectionLinksOff() {
        for (; restored < off.size(); ++restored) {
            try {
                Resubscribe(off[restored]);
            } catch (...) {
            }
        }
    }

    // A copy would subscribe the same columns a second time when it is destroyed.
    SelectionLinksOff(const SelectionLinksOff&) = delete;
    SelectionLinksOff& operator=(const SelectionLinksOff&) = delete;

private:
    RCPtr<LNotificationDistributor> Sender(ULONG column) const {
        return RCPtr<LNotificationDistributor>(table.columns.GetAt(column).Get());
    }
    HRESULT Resubscribe(ULONG column) const {
        if (!table.tableHandler)
            return E_FAIL;
        return table.tableHandler->AddHandler(&LMultiColumnListBox::OnColumnSelectionChange,
                                              Sender(column), kSelectionChange, 0);
    }

    LMultiColumnListBox& table;
    std::vector<ULONG> off;
    // A position in off, not a column index: the entries before it are subscribed again.
    std::size_t restored = 0;
};

LMultiColumnListBox::LMultiColumnListBox(const RCPtr<LControl>& parent, const Text& name)
    : LPanel(parent, name) {}

LMultiColumnListBox::~LMultiColumnListBox() {
    headers.SetCount(0);
    columns.SetCount(0);
    sortAscending.clear();
    tableHandler = nullptr;
}

// An index past the end gives null, so callers must test the result.
RCPtr<LListBox> LMultiColumnListBox::GetColumn(ULONG index) const {
    return index < columns.GetCount() ? columns.GetAt(index) : RCPtr<LListBox>();
}

bool LMultiColumnListBox::IsNextSortAscending(ULONG column) const {
    return column < sortAscending.size() && sortAscending[column];
}

// Each part is converted to its distributor base before the addresses are compared, as the base
// may lie at another address than the part. The signed index lets the countdown end at once for an
// empty array.
template <class T>
LONG LMultiColumnListBox::IndexOfSender(const RCPtrArray<T>& parts,
                                        const RCPtr<LNotificationDistributor>& sender) {
    for (LONG i = static_cast<LONG>(parts.GetCount()) - 1; i >= 0; --i) {
        if (static_cast<LNotificationDistributor*>(parts.GetAt(static_cast<ULONG>(i)).Get()) ==
            sender.Get())
            return i;
    }
    return -1;
}

// Axis 1 is the vertical one. Both of its records are read first because they are set together;
// only the docked flag differs when they are written back.
void LMultiColumnListBox::DockVertically(LControl& part) {
    LPositionSpec xPosition;
    LSizeSpec xSize;
    LPositionSpec yPosition;
    LSizeSpec ySize;
    part.GetPlacement(xPosition, xSize, yPosition, ySize);
    yPosition.docked = true;
    part.SetAxisPlacement(1, yPosition, ySize);
}

HRESULT LMultiColumnListBox::Initialize() {
    HRESULT result = LPanel::Initialize();
    // A counted reference for the length of the call, so that the table cannot be destroyed while
    // calls into its children run. Several methods below do the same.
    RCPtr<LControl> self(this);
    tableHandler = LNotificationHandler<LMultiColumnListBox>::Create(this);
    JoinHandlerChain(tableHandler);
    // The numbering starts at 1 and must have no gap: with columns 1, 2 and 4 present, the table
    // has two. A child of another class under such a name ends the search too.
    for (LONG n = 1;; ++n) {
        RCPtr<LListBox> column =
            RCPtr<LListBox>::DynamicCast(FindChild(Text::Format(u"listboxNoScroll%d", n)));
        if (!column)
            break;
        columns.AppendItem(column);
        RCPtr<LNotificationDistributor> sender(column.Get());
        tableHandler->AddHandler(&LMultiColumnListBox::OnColumnHoverChange, sender,
                                 u"NID_ITEM_HOVER_CONDITION_CHANGE", 0);
        tableHandler->AddHandler(&LMultiColumnListBox::OnColumnSelectionChange, sender,
                                 kSelectionChange, 0);
        tableHandler->AddHandler(&LMultiColumnListBox::OnColumnItemActivated, sender,
                                 u"NID_ITEM_ACTIVATED", 0);
        tableHandler->AddHandler(&LMultiColumnListBox::OnColumnItemDoubleClicked, sender,
                                 u"NID_ITEM_DOUBLE_CLICKED", 0);
        // Scrolling of the other columns reaches no handler of the table, which is why
        // OnClientAreaChanged mutes the first column alone.
        if (n == 1) {
            tableHandler->AddHandler(&LMultiColumnListBox::OnFirstColumnScrolled, sender,
                                     u"NID_SCROLL_OFFSET_CHANGE", 0);
            tableHandler->AddHandler(&LMultiColumnListBox::OnFirstColumnExtentChange, sender,
                                     u"NID_CLIENT_EXTENT_CHANGE", 0);
        }
        DockVertically(*column);
    }
    // Only the buttons found are read: a header beyond the last column sorts nothing.
    for (LONG n = 1;; ++n) {
        RCPtr<LButton> header =
            RCPtr<LButton>::DynamicCast(FindChild(Text::Format(u"buttonColumnHeader%d", n)));
        if (!header)
            break;
        headers.AppendItem(header);
        tableHandler->AddHandler(&LMultiColumnListBox::OnHeaderClick,
                                 RCPtr<LNotificationDistributor>(header.Get()), u"NID_LEFT_CLICK",
                                 0);
        DockVertically(*header);
    }
    // One flag per column, so this has to follow the search for columns. PerformSort reads a flag
    // and then flips it.
    sortAscending.assign(columns.GetCount(), true);
    SetClientExtent(0, 0, 0);
    vLineMode = 1;
    return result;
}

HRESULT LMultiColumnListBox::OnCreated() {
    HRESULT result = LPanel::OnCreated();
    if (columns.GetCount() == 0)
        return result;
    RCPtr<LControl> self(this);
    for (ULONG i = 1; i < columns.GetCount(); ++i)
        columns.GetAt(i)->SetNotFocusable(true);
    // OnFirstColumnExtentChange reads the height again, so the scroll step follows a later change
    // of it.
    vLineSize = columns.GetAt(0)->GetRowHeight();
    UpdateScrollBars();
    // A zero absolute limit in the descriptor is taken as not given, and only such a limit is
    // replaced. Limits the descriptor does give stay as the column's current layout has them,
    // because the current pair is read and written back as a whole.
    for (ULONG i = columns.GetCount(); i-- > 0;) {
        const RCPtr<LListBox>& column = columns.GetAt(i);
        const RCPtr<LControlDescriptor>& skin = column->GetDescriptor();
        if (!skin || !skin->layout || !column->GetLayout())
            continue;
        LSizeLimitSpec skinMinimum;
        LSizeLimitSpec skinMaximum;
        LSizeLimitSpec minimum;
        LSizeLimitSpec maximum;
        skin->layout->GetAxisLimits(0, skinMinimum, skinMaximum);
        if (skinMaximum.abs == 0) {
            column->GetLayout()->GetAxisLimits(0, minimum, maximum);
            maximum.rel = 0;
            maximum.abs = 0;
            column->SetAxisPlacementFrom(0, minimum, maximum);
        }
        skin->layout->GetAxisLimits(1, skinMinimum, skinMaximum);
        // With a row height of 18 and neither limit given, the minimum becomes 18, one row, and
        // the maximum 0. With a given minimum of 40, only the maximum is changed.
        if (skinMinimum.abs == 0 || skinMaximum.abs == 0) {
            column->GetLayout()->GetAxisLimits(1, minimum, maximum);
            if (skinMinimum.abs == 0) {
                minimum.rel = 0;
                minimum.abs = column->GetRowHeight();
            }
            if (skinMaximum.abs == 0) {
                maximum.rel = 0;
                maximum.abs = 0;
            }
            column->SetAxisPlacementFrom(1, minimum, maximum);
        }
    }
    // Comes after the limits, as they can change the rectangle from which the extent is taken.
    UpdateTableExtent();
    return result;
}

// A last column at x 120 with width 80 and a first column whose content is 900 high give an extent
// of 200 by 900. Last means last in number, so the columns have to be laid out from left to right.
void LMultiColumnListBox::UpdateTableExtent() {
    if (columns.GetCount() == 0)
        return;
    const RectT<double>& last = columns.GetAt(columns.GetCount() - 1)->GetRect();
    NotifyClientExtentChange({last.x + last.width, columns.GetAt(0)->GetClientExtent().y});
}

// A panel look 300 wide with a bar 16 thick gives a visible width of 284. The height comes from
// the first column, not from the panel.
RectT<double> LMultiColumnListBox::GetVisibleClientRect() {
    if (columns.GetCount() == 0)
        return {0, 0, 0, 0};
    const RCPtr<LListBox>& first = columns.GetAt(0);
    return {first->GetRect().x, first->GetRect().y, GetLookRect(-1).width - GetBarThickness().x,
            first->GetLookRect(-1).height};
}

LONG LMultiColumnListBox::AddChildDirtyArea(const RCPtr<LControl>& child) {
    // As the columns are numbered from 1 without gaps, their count is also the number in the last
    // one's name: three columns give "listboxNoScroll3".
    if (child && columns.GetCount() > 0 &&
        child->GetName() ==
            Text::Format(u"listboxNoScroll%d", static_cast<LONG>(columns.GetCount())))
        UpdateTableExtent();
    return LControl::AddChildDirtyArea(child);
}

void LMultiColumnListBox::OnClientAreaChanged(const PointT<double>& oldOffset,
                                              const PointT<double>& newOffset) {
    if (columns.GetCount() > 0 && tableHandler) {
        RCPtr<LControl> self(this);
        // Setting the first column's offset would otherwise call OnFirstColumnScrolled, which sets
        // the table's offset again in the middle of this loop.
        CAutoNotificationDisabler<LMultiColumnListBox> mute(
            tableHandler, RCPtr<LNotificationDistributor>(columns.GetAt(0).Get()),
            u"NID_SCROLL_OFFSET_CHANGE");
        for (ULONG i = 0; i < columns.GetCount(); ++i) {
            RCPtr<LListBox> column = columns.GetAt(i);
            column->SetScrollOffset({column->GetScrollOffset().x, newOffset.y});
        }
    }
    LPanel::OnClientAreaChanged(oldOffset, newOffset);
}

// Takes up scrolling that began in the first column. The other columns are not touched here; they
// get the offset in OnClientAreaChanged.
HRESULT LMultiColumnListBox::OnFirstColumnScrolled(const RCPtr<LNotificationDistributor>&,
                                                   const RCPtr<LNotification>&) {
    // The rows follow the first column; the table's horizontal offset is its own.
    if (columns.GetCount() > 0)
        SetScrollOffset({scrollOffset.x, columns.GetAt(0)->GetScrollOffset().y});
    return 1;
}

HRESULT LMultiColumnListBox::OnFirstColumnExtentChange(const RCPtr<LNotificationDistributor>&,
                                                       const RCPtr<LNotification>&) {
    if (columns.GetCount() == 0)
        return 1;
    RCPtr<LControl> self(this);
    // Set before the bars are updated, so that they work with the new row step.
    vLineSize = columns.GetAt(0)->GetRowHeight();
    UpdateScrollBars();
    UpdateTableExtent();
    return 1;
}

// Makes each row of the other columns match the sender. If the sender moved its selection from row
// 2 to row 5, the scan meets row 5 first and selects it exclusively elsewhere; row 2 is then
// deselected only where it still differs. Values from 0.5 up count as selected.
HRESULT LMultiColumnListBox::OnColumnSelectionChange(const RCPtr<LNotificationDistributor>& sender,
                                                     const RCPtr<LNotification>&) {
    LONG source = IndexOfSender(columns, sender);
    if (source < 0)
        return 1;
    RCPtr<LControl> self(this);
    // The columns stay in `columns` for the table's life: the scan reads them uncounted.
    LListBox* from = columns.GetAt(static_cast<ULONG>(source)).Get();
    for (LONG row = static_cast<LONG>(columns.GetAt(0)->GetItemCount()) - 1; row >= 0; --row) {
        bool selected = from->GetItemSelectionValue(row) >= 0.5;
        for (ULONG c = 0; c < columns.GetCount(); ++c) {
            LListBox* column = columns.GetAt(c).Get();
            if (c == static_cast<ULONG>(source) ||
                (column->GetItemSelectionValue(row) >= 0.5) == selected)
                continue;
            // Without the mute, the change made here would call this handler again with the
            // following column as the source.
            CAutoNotificationDisabler<LMultiColumnListBox> mute(
                tableHandler, RCPtr<LNotificationDistributor>(column), kSelectionChange);
            if (selected)
                column->SelectItems(row, -1, true);
            else
                column->DeselectItem(row);
        }
    }
    // Sent once, after the columns agree, so a receiver can read the selected row from any of
    // them.
    LNotificationDistributor::SendNotification(CreateNotification(kSelectionChange, nullptr));
    return 1;
}

HRESULT LMultiColumnListBox::OnColumnHoverChange(const RCPtr<LNotificationDistributor>& sender,
                                                 const RCPtr<LNotification>& notification) {
    auto* change = dynamic_cast<LItemConditionsParam*>(notification->GetParameter().Get());
    LONG source = IndexOfSender(columns, sender);
    if (!change || source < 0)
        return 1;
    RCPtr<LControl> self(this);
    RCPtr<LItemConditionsParam> param(change);
    // Hover bit newly set means began, newly cleared means ended. If it is the same in both,
    // neither holds and only the look index is copied below.
    bool began = (param->conditions & kHover) && !(param->previous & kHover);
    bool ended = !(param->conditions & kHover) && (param->previous & kHover);
    // A hover that begins without the mouse is not passed on; otherwise columns that force a hover
    // on each other could keep answering.
    if (began && !param->mouseOver)
        return 1;
    for (ULONG c = 0; c < columns.GetCount(); ++c) {
        if (c == static_cast<ULONG>(source))
            continue;
        RCPtr<LListBox> column = columns.GetAt(c);
        // began doubles as the new state: true forces the hover, false lifts it.
        if (began || ended)
            column->SetItemForcedHover(param->itemIndex, began);
        else
            column->SetRowLook(param->itemIndex, param->lookIndex);
    }
    return 1;
}

// Sent again with the table as the sender and without a parameter, so a receiver has to ask a
// column for the row.
HRESULT LMultiColumnListBox::OnColumnItemActivated(const RCPtr<LNotificationDistributor>&,
                                                   const RCPtr<LNotification>&) {
    LNotificationDistributor::SendNotification(CreateNotification(u"NID_ITEM_ACTIVATED", nullptr));
    return 1;
}

HRESULT LMultiColumnListBox::OnColumnItemDoubleClicked(const RCPtr<LNotificationDistributor>&,
                                                       const RCPtr<LNotification>&) {
    LNotificationDistributor::SendNotification(
        CreateNotification(u"NID_ITEM_DOUBLE_CLICKED", nullptr));
    return 1;
}

// A header's index serves as the column's: "buttonColumnHeader2" sorts "listboxNoScroll2".
HRESULT LMultiColumnListBox::OnHeaderClick(const RCPtr<LNotificationDistributor>& sender,
                                           const RCPtr<LNotification>&) {
    LONG header = IndexOfSender(headers, sender);
    if (header >= 0)
        PerformSort(header);
    return 1;
}

// After the sort, records[k].source is the old row that belongs at position k. Texts "b", "c", "a"
// in ascending order give the sources 2, 0, 1, so row 0 receives the data of old row 2 in every
// column.
HRESULT LMultiColumnListBox::PerformSort(LONG column) {
    if (column < 0 || static_cast<ULONG>(column) >= columns.GetCount())
        return E_INVALIDARG;
    RCPtr<LControl> self(this);
    RCPtr<LListBox> first = columns.GetAt(0);
    RCPtr<LListBox> key = columns.GetAt(static_cast<ULONG>(column));
    const ULONG count = first->GetItemCount();
    std::vector<Text> texts(count);
    std::vector<SortRecord> records(count);
    std::vector<char> alternate(count);
    std::vector<char> selected(count);
    for (ULONG i = 0; i < count; ++i) {
        texts[i] = key->GetItemText(static_cast<LONG>(i));
        records[i] = {i, texts[i].c_str()};
        alternate[i] = first->IsItemAlternate(static_cast<LONG>(i));
    }
    // The sorted column may have more rows than the first one, which sets the count; selected rows
    // beyond it are dropped.
    for (ULONG index : key->GetSelectedIndices())
        if (index < count)
            selected[index] = 1;

    // Placed after the reads and before the first change. Until Restore, OnColumnSelectionChange
    // does not run for the columns, so half-sorted rows are not linked.
    SelectionLinksOff linksOff(*this);
    // The selection is tied to old positions, so it is cleared here and set again at the new ones
    // after the data has moved.
    for (ULONG c = 0; c < columns.GetCount(); ++c)
        RCPtr<LListBox>(columns.GetAt(c))->ClearSelection();
    if (count > 1)
        std::qsort(records.data(), count, sizeof(SortRecord),
                   sortAscending[static_cast<ULONG>(column)] ? CompareAscending
                                                             : CompareDescending);
    // Flipped even when there are too few rows to sort.
    sortAscending[static_cast<ULONG>(column)] = !sortAscending[static_cast<ULONG>(column)];

    // Only the data objects move. SetItemData would measure every item again each time it
    // replaces one of the widest (all of them, in a column of equal widths); the records are
    // replaced with their other fields kept and the widest item measured once a column.
    std::vector<RCPtr<LRefCountedObject>> data(count);
    for (ULONG c = columns.GetCount(); c-- > 0;) {
        RCPtr<LListBox> list = columns.GetAt(c);
        // A column may be shorter than the first one; only rows it has are written.
        const ULONG rows = std::min<ULONG>(count, list->GetItemCount());
        // All of a column's data is read before any is replaced, since a row's source may be one
        // that was already overwritten.
        for (ULONG i = 0; i < count; ++i)
            data[i] = list->GetItemData(static_cast<LONG>(i));
        for (ULONG k = rows; k-- > 0;) {
            const ItemRecord& record = list->GetItemRecord(k);
            list->SetItemRecord(static_cast<LONG>(k), data[records[k].source], record.selection,
                                record.alternate, record.separator);
        }
        list->RecomputeWidestItem();
    }
    for (ULONG k = count; k-- > 0;) {
        ULONG source = records[k].source;
        for (ULONG c = 0; c < columns.GetCount(); ++c) {
            RCPtr<LListBox> list = columns.GetAt(c);
            list->SetItemAlternate(static_cast<LONG>(k), alternate[source] != 0);
            // Not exclusive, unlike the linking of columns, so that several selected rows all
            // survive the sort.
            if (selected[source])
                list->SelectItems(static_cast<LONG>(k), -1, false);
        }
    }
    // Called explicitly so that a failure is thrown to the caller; the destructor would swallow
    // it.
    linksOff.Restore();
    return S_OK;
}

} // namespace VX
