// The list box's rows and sizing: finding the template or the fixed rows, measuring a row,
// creating rows until they cover the visible height, re-filling them from `topIndex` while the
// view scrolls by whole rows, the hit test, the widths and the extent, and the list box's own
// client width and height.
#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/ListBox.h"
#include "VXFramework/Renderer/Renderer.h"
#include "VXFramework/Utilities/Geometry/Conversions.h"
#include "platform/win32/RuntimeText.h"

#include <algorithm>
#include <cmath>

namespace VX {

namespace {

// Used when the measured row is less than 1 high; a zero height would leave the scroll step and
// the item heights without a usable unit.
constexpr LONG kDefaultRowHeight = 14;
constexpr LONG kOverflowExpand = 1;
// Capitals, descenders and the tallest brackets: the height of any line of text.
constexpr const char16_t* kMeasureText = u"{WXyg|}";

// Lets one axis be read, changed in part and handed back to SetAxisPlacement, which takes position
// and size together.
struct AxisPlacement {
    LPositionSpec position;
    LSizeSpec size;
};

// The position and size records of one axis (0 X, 1 Y) of a control.
AxisPlacement GetAxisPlacement(const LControl& control, LONG axis) {
    LPositionSpec xPosition;
    LSizeSpec xSize;
    LPositionSpec yPosition;
    LSizeSpec ySize;
    control.GetPlacement(xPosition, xSize, yPosition, ySize);
    return axis == 0 ? AxisPlacement{xPosition, xSize} : AxisPlacement{yPosition, ySize};
}

} // namespace

// Gets its rows in one of two ways. A "templateItem" child is measured and closed, and its
// descriptor is kept so that EnsureItemControls can make rows from it. Without that child, the
// children item1, item2 and so on become fixed rows and their texts become the first items.
HRESULT LListBox::Initialize() {
    HRESULT result = LScrollView::Initialize();
    // Created even when the base class fails, and before any row is adopted, because AdoptRow
    // registers its handlers through listHandler.
    listHandler = LNotificationHandler<LListBox>::Create(this);
    JoinHandlerChain(listHandler);
    if (FAILED(result))
        return result;
    RCPtr<LControl> self(this);
    SetClientExtent(0, 0, 0);
    vLineMode = 1;
    if (RCPtr<LControl> templateRow = FindChild(u"templateItem")) {
        templateDescriptor = templateRow->GetDescriptor();
        // Measuring needs a live control, so it comes before Close; the descriptor taken above
        // outlives the control.
        MeasureRows(templateRow);
        templateRow->Close();
        // One scroll line equals one row, so OnClientAreaChanged can divide the scroll offset by
        // this step to find the top item.
        vLineSize = rowHeight;
        UpdateScrollBars();
        if (RCPtr<LStringTable> table = GetPropertyTable())
            LoadItemsFromStringTable(table);
        return result;
    }
    // Stops at the first missing number or at a child that is not an LListBoxItem: with item1,
    // item2 and item4, only two rows are taken.
    for (LONG n = 1;; ++n) {
        RCPtr<LListBoxItem> row(
            dynamic_cast<LListBoxItem*>(FindChild(Text::Format(u"item%d", n)).Get()));
        if (!row)
            break;
        if (n == 1)
            MeasureRows(RCPtr<LControl>(row.Get()));
        // Like the template's rows, fixed rows stay in place and are re-filled while the view
        // scrolls by whole rows.
        AxisPlacement y = GetAxisPlacement(*row, 1);
        y.position.docked = true;
        row->SetAxisPlacement(1, y.position, y.size);
        // Rows are remembered as positions in the child list's insertion order, not as pointers,
        // so OnChildRemoved has to renumber them when a child row goes.
        rowPositions.push_back(
            static_cast<ULONG>(children.IndexOf(row.Get(), ChildControlList::kInsertion)));
        InsertItemRecord(n - 1);
        // The row's text has to become item data here, because RefreshRowsFrom below writes each
        // row from its item.
        SetItemData(
            n - 1, RCPtr<LRefCountedObject>(LControlFactory::MakeStringable(row->GetText()).Get()));
        AdoptRow(row);
    }
    vLineSize = rowHeight;
    if (!rowPositions.empty()) {
        RefreshRowsFrom(0);
        if (popupMode)
            SetClientHeight(GetItemsHeight());
        UpdateItemExtent();
        if (sorted)
            SortItems();
    }
    return result;
}

// Expects listHandler to exist. Both fixed rows and rows made from the template pass through here,
// so a handler or setting that every row needs belongs in this method.
void LListBox::AdoptRow(const RCPtr<LListBoxItem>& row) {
    RCPtr<LNotificationDistributor> sender(row.Get());
    listHandler->AddHandler(&LListBox::OnRowMouseDown, sender, u"NID_MOUSE_DOWN", 0);
    listHandler->AddHandler(&LListBox::OnRowLeftDragChange, sender,
                            u"NID_LEFT_DRAG_CONDITION_CHANGE", 0);
    listHandler->AddHandler(&LListBox::OnRowHoverChange, sender, u"NID_HOVER_CONDITION_CHANGE", 0);
    row->SetPopupMode(popupMode);
    row->SetDragThreshold(rowDragThreshold);
}

// Derives itemBaseWidth and rowHeight from a sample control by changing its text and reading back
// its rectangle, then restores the text. The list box's own width limits and size change on the
// way, so the old values are read first and put back at the end.
HRESULT LListBox::MeasureRows(const RCPtr<LControl>& row) {
    RCPtr<LControl> self(this);
    // Taken before any resizing below, since it may serve as the minimum width further down.
    LONG width = static_cast<LONG>(std::trunc(rect.width));
    LONG nonClientHeight = static_cast<LONG>(std::trunc(rect.height - GetLookRect(-1).height));
    LSizeLimitSpec minimum;
    LSizeLimitSpec maximum;
    layout->GetAxisLimits(0, minimum, maximum);
    // Drops the minimum width for the duration of the measuring; the limits are set again once the
    // row has been read.
    SetAxisPlacementFrom(0, LSizeLimitSpec(), maximum);
    SetClientWidth(static_cast<LONG>(std::trunc(rect.width - GetClientRect().width)));

    Text saved = row->GetText();
    // With no text, the width left is what the row needs around its text. MeasureItemWidth adds
    // each item's text width to it.
    row->SetText(Text());
    itemBaseWidth = RoundToLong(row->GetRect().width);
    row->SetText(kMeasureText);
    rowHeight = RoundToLong(row->GetRect().height);
    if (rowHeight < 1)
        rowHeight = kDefaultRowHeight;
    row->SetText(saved);

    // A list box that widens with its items does not become narrower than it was before measuring,
    // unless its layout already sets a minimum.
    if (TemplateExpandsX() && minimum.abs == 0)
        minimum.abs = width;
    SetAxisPlacementFrom(0, minimum, maximum);
    // Puts the width from the descriptor back, replacing the one set for measuring.
    if (descriptor && descriptor->layout)
        SetAxisPlacement(0, GetAxisPlacement(*this, 0).position, descriptor->layout->xSize);
    if (popupMode)
        SetClientHeight(rowHeight * std::max<LONG>(static_cast<LONG>(GetItemCount()), 1) +
                        nonClientHeight);
    // Opens the gate in EnsureItemControls, which makes no rows until the measurements exist.
    rowsMeasured = true;
    return S_OK;
}

bool LListBox::TemplateExpandsX() const {
    return templateDescriptor && templateDescriptor->layout &&
           templateDescriptor->layout->textOverflowXType == kOverflowExpand;
}

// Makes one more row below the last and fills it. It fails without a template layout or a control
// factory, and EnsureItemControls takes that as the signal to stop.
HRESULT LListBox::AddItemControl() {
    LFrameworkApp* app = GetFrameworkApp();
    if (!templateDescriptor || !templateDescriptor->layout || !app || !app->GetControlFactory())
        return E_FAIL;
    RCPtr<LControl> self(this);
    ULONG rows = GetRowCount();
    // A copy, because the position differs for each row and the template's own layout has to stay
    // unchanged for the next one.
    RCPtr<LLayoutDescriptor> rowLayout = templateDescriptor->layout->CreateCopy();
    rowLayout->yIsDocked = true;
    rowLayout->yPosition.anchor = 0;
    rowLayout->yPosition.abs = 0;
    // Keeps a row from growing with its own text; UpdateItemExtent sets a common width from the
    // widest item where the layout calls for it.
    rowLayout->textOverflowXType = 0;
    // Rows form a chain: the first has its top at the client's top, and each later one has its top
    // (anchor 0) at the bottom (rel 1) of the row named before it. Row names therefore take part
    // in the layout and must be findable.
    if (rows == 0) {
        rowLayout->yPosition.kind = LPositionSpec::kClient;
        rowLayout->yPosition.control = Text();
        rowLayout->yPosition.rel = 0;
    } else {
        rowLayout->yPosition.kind = LPositionSpec::kNamed;
        rowLayout->yPosition.control = children.GetAt(rowPositions.back())->GetName();
        rowLayout->yPosition.rel = 1.0f;
    }
    const RCPtr<LControlFactory>& factory = app->GetControlFactory();
    Text rowName = Text::Format(u"ItemControl%d", static_cast<int>(rows + 1));
    RCPtr<LControl> control = factory->CreateControl(
        factory->CloneDescriptor(templateDescriptor, rowLayout, rowName), self);
    if (!control)
        return E_FAIL;
    if (RCPtr<LListBoxItem> row{dynamic_cast<LListBoxItem*>(control.Get())}) {
        AdoptRow(row);
        row->SetUseParentToolTip(true);
    }
    LONG position = children.IndexOf(control.Get(), ChildControlList::kInsertion);
    if (position < 0)
        return E_FAIL;
    rowPositions.push_back(static_cast<ULONG>(position));
    // The count already includes the new row: with topIndex 5 and a fourth row just added, item 5
    // + 4 - 1 = 8 fills it.
    UpdateItemControl(topIndex + static_cast<LONG>(GetRowCount()) - 1);
    return S_OK;
}

// Null when the position is past the last row or when the template made a control that is not an
// LListBoxItem.
RCPtr<LListBoxItem> LListBox::GetRow(ULONG position) {
    if (position >= rowPositions.size())
        return nullptr;
    return RCPtr<LListBoxItem>(
        dynamic_cast<LListBoxItem*>(children.GetAt(rowPositions[position]).Get()));
}

// Does no range check, so callers must pass a position below GetRowCount().
double LListBox::GetRowBottom(ULONG position) {
    const RectT<double>& row = children.GetAt(rowPositions[position])->GetRect();
    return row.y + row.height;
}

// The scroll offset is added so that the result can be compared with row rectangles, which are in
// scrolled coordinates.
double LListBox::GetViewBottom() {
    RectT<double> client = GetClientRect();
    return client.y + client.height + scrollOffset.y;
}

// Adds rows until the last one reaches the bottom of the view. With rows 14 high and a view bottom
// of 50, the bottoms run 14, 28, 42, 56, so four rows are made and the last is partly visible.
// Fixed rows have no template, so nothing is added for them. Rows are not removed here when the
// view shrinks.
HRESULT LListBox::EnsureItemControls() {
    if (fillingRows || applyingDescriptor || !rowsMeasured || !templateDescriptor)
        return 1;
    RCPtr<LControl> self(this);
    // EndChildLayout and AddChildDirtyArea both call this method, so making a row could enter it
    // again; the flag turns such a nested call into a no-op.
    fillingRows = true;
    double viewBottom = GetViewBottom();
    double bottom = rowPositions.empty() ? 0 : GetRowBottom(GetRowCount() - 1);
    while (bottom < viewBottom) {
        // A row that adds no height (or a template that makes no row) would never fill the
        // view: stop rather than loop.
        if (FAILED(AddItemControl()))
            break;
        double next = GetRowBottom(GetRowCount() - 1);
        // Written as a negated test so that a NaN bottom also ends the loop.
        if (!(next > bottom))
            break;
        bottom = next;
    }
    fillingRows = false;
    return S_OK;
}

// Copies an item's record into the row that currently shows it. It returns 1, which is not a
// failure, when the item has no row in view, so callers can pass any index.
HRESULT LListBox::UpdateItemControl(LONG index) {
    LONG position = index - topIndex;
    if (position < 0 || static_cast<ULONG>(position) >= GetRowCount())
        return 1;
    RCPtr<LListBoxItem> row = GetRow(static_cast<ULONG>(position));
    if (!row)
        return 1;
    // Rows beyond the last item stay in place but become empty, unselected and disabled.
    bool shown = index >= 0 && static_cast<ULONG>(index) < GetItemCount();
    Text rowText;
    double selection = 0;
    bool alternate = false;
    bool separator = false;
    if (shown) {
        const ItemRecord& record = GetItemRecord(index);
        if (record.data)
            rowText = record.data->ToString();
        selection = record.selection;
        alternate = record.alternate;
        separator = record.separator;
    }
    row->SetText(rowText);
    row->SetValue(selection);
    row->SetAlternate(alternate);
    row->SetEnabled(shown);
    // Set after the text, because turning the flag on clears the text: a row that becomes a
    // separator ends up empty even if its item has data.
    row->SetSeparator(separator);
    return S_OK;
}

// Re-fills from the given item down to the last row, skipping items above the view. With topIndex
// 5 and four rows, index 7 updates items 7 and 8. The result is that of the last row updated, or 1
// when there was none.
HRESULT LListBox::RefreshRowsFrom(LONG index) {
    HRESULT result = 1;
    LONG end = topIndex + static_cast<LONG>(GetRowCount());
    for (LONG i = std::max(index, topIndex); i < end; ++i) {
        result = UpdateItemControl(i);
        if (result < 0)
            break;
    }
    return result;
}

HRESULT LListBox::UpdateItemText(LONG index) {
    LONG position = ItemIndexToRowPosition(index);
    if (position >= 0) {
        if (RCPtr<LListBoxItem> row = GetRow(static_cast<ULONG>(position)))
            row->SetText(GetItemText(index));
        UpdateItemControl(index);
    }
    if (popupMode) {
        UpdateItemExtent();
        SetClientHeight(GetItemsHeight());
    }
    return S_OK;
}

// A step of 0 outside line mode tells OnClientAreaChanged to leave topIndex alone.
LONG LListBox::GetVerticalStep() const {
    return InLineMode() ? vLineSize : 0;
}

// Scrolling changes which items the rows show. topIndex follows the scroll offset, so code that
// wants another top item sets the offset, as EnsureItemVisible does.
void LListBox::OnClientAreaChanged(const PointT<double>& oldOffset,
                                   const PointT<double>& newOffset) {
    LONG step = GetVerticalStep();
    if (oldOffset.y != newOffset.y && step > 0) {
        RCPtr<LControl> self(this);
        // With a step of 14, an offset of 42 makes item 3 the top one; an offset of 50 still gives
        // 3, and no row is re-filled.
        LONG newTop = static_cast<LONG>(std::trunc(newOffset.y / step));
        if (newTop != topIndex) {
            topIndex = newTop;
            RefreshRowsFrom(topIndex);
            // The focus may not stay on a row that now shows another item.
            const RCPtr<LRootWindow>& rootHost = GetRootHostRef();
            RCPtr<LControl> focus;
            if (rootHost)
                focus = rootHost->GetFocusControl();
            if (focus && IndexOfItemControl(focus) >= 0) {
                focus->SetVisible(false);
                focus->SetVisible(true);
            }
        }
    }
    LScrollView::OnClientAreaChanged(oldOffset, newOffset);
}

// Scrolls only as far as needed: an item above the view becomes the top row, and one below it
// becomes the last row that fits completely.
HRESULT LListBox::EnsureItemVisible(LONG index) {
    LONG count = static_cast<LONG>(GetItemCount());
    if (index < 0 || index >= count)
        return E_INVALIDARG;
    RCPtr<LControl> self(this);
    double viewBottom = GetViewBottom();
    LONG last = topIndex;
    // Counts rows whose bottom lies inside the view, so a partly visible last row does not count
    // as visible. The top row is counted in any case.
    if (!rowPositions.empty() && GetRowBottom(0) < viewBottom)
        for (ULONG p = 1; p < GetRowCount(); ++p) {
            double bottom = GetRowBottom(p);
            if (bottom <= viewBottom)
                ++last;
            if (bottom >= viewBottom)
                break;
        }
    if (index >= topIndex && index <= last)
        return S_OK;
    LONG visible = last - topIndex + 1;
    // With items 2 to 4 fully visible, visible is 3, and asking for item 7 gives a top of 7 - 3 +
    // 1 = 5, which shows 5, 6 and 7.
    LONG newTop = index < topIndex ? index : index - visible + 1;
    newTop = std::min(newTop, count - visible + 1);
    SetScrollOffset({scrollOffset.x, static_cast<double>(GetVerticalStep()) * newTop});
    return S_OK;
}

// Moves the point from the control's coordinates into the client area and then into scrolled
// coordinates, where the row rectangles are. It returns -1 outside the client area, between rows
// and on a row that has no item.
LONG LListBox::ItemIndexAtPoint(const PointT<LONG>& point) {
    RectT<double> look = GetLookRect(-1);
    RectT<double> client = GetClientRect();
    double x = point.x - RoundToLong(look.x);
    double y = point.y - RoundToLong(look.y);
    if (x < 0 || y < 0 || x >= client.width || y >= client.height)
        return -1;
    x += RoundToLong(scrollOffset.x);
    y += RoundToLong(scrollOffset.y);
    // Comparing before decrementing lets the unsigned counter reach row 0 and makes the loop do
    // nothing when there are no rows.
    for (ULONG p = GetRowCount(); p-- > 0;) {
        const RectT<double>& row = children.GetAt(rowPositions[p])->GetRect();
        if (x >= row.x && y >= row.y && x < row.x + row.width && y < row.y + row.height) {
            LONG index = topIndex + static_cast<LONG>(p);
            return static_cast<ULONG>(index) < GetItemCount() ? index : -1;
        }
    }
    return -1;
}

// In the same scrolled coordinates as the hit test; an item without a row gives an empty
// rectangle.
RectT<double> LListBox::GetItemRect(LONG index) {
    LONG position = ItemIndexToRowPosition(index);
    if (position < 0)
        return {0, 0, 0, 0};
    return children.GetAt(rowPositions[position])->GetRect();
}

// Returns the item shown by the row, not the row's position, so the answer for the same control
// changes as the list scrolls.
LONG LListBox::IndexOfItemControl(const RCPtr<LControl>& row) const {
    if (!row)
        return -1;
    for (ULONG p = GetRowCount(); p-- > 0;)
        if (children.GetAt(rowPositions[p]) == row)
            return topIndex + static_cast<LONG>(p);
    return -1;
}

// With topIndex 5 and four rows, item 7 is at position 2 and item 9 gives -1. The item count is
// not checked, so an index past the last item can still name an empty row.
LONG LListBox::ItemIndexToRowPosition(LONG index) const {
    LONG position = index - topIndex;
    return position >= 0 && static_cast<ULONG>(position) < GetRowCount() ? position : -1;
}

// The flag belongs to the row control rather than the item: UpdateItemControl neither sets nor
// clears it when the row is re-filled.
HRESULT LListBox::SetItemForcedHover(LONG index, bool flag) {
    LONG position = ItemIndexToRowPosition(index);
    if (position < 0)
        return 1;
    children.GetAt(rowPositions[position])->SetForcedHover(flag);
    return S_OK;
}

// Selects a look directly, without ComputeLookIndex, so it lasts only until the row next updates
// its look.
HRESULT LListBox::SetRowLook(LONG index, LONG lookIndex) {
    LONG position = ItemIndexToRowPosition(index);
    if (position < 0)
        return 1;
    const RCPtr<LControl>& row = children.GetAt(rowPositions[position]);
    if (lookIndex < 0 || static_cast<ULONG>(lookIndex) >= row->GetLookCount())
        return 1;
    return row->SelectLook(lookIndex);
}

// Widths and extent.

LONG LListBox::MeasureItemWidth(LONG index) {
    if (index < 0 || static_cast<ULONG>(index) >= GetItemCount() || rowPositions.empty())
        return 0;
    float textWidth = 0;
    // Before a window exists the application has no renderer: the text then takes no room.
    LFrameworkApp* app = GetFrameworkApp();
    RCPtr<LRenderer> renderer;
    if (app)
        renderer = app->GetRenderer();
    // The first row's font stands for all rows, which is why the method returns 0 while there are
    // none.
    if (renderer) {
        const RCPtr<LRefCountedObject>& data = GetItemRecord(index).data;
        if (data)
            textWidth = renderer
                            ->MeasureString(data->ToString(),
                                            children.GetAt(rowPositions[0])->GetFontSpecRef())
                            .width;
    }
    // Adding 0.5 before the cut rounds to the nearest pixel: 8 + 40.3 gives 48 and 8 + 40.6 gives
    // 49.
    return static_cast<LONG>(static_cast<float>(itemBaseWidth) + textWidth + 0.5f);
}

HRESULT LListBox::SetWidestItemWidth(LONG width) {
    if (batching || width == widestItemWidth)
        return 1;
    // Stored first, because UpdateItemExtent reads the member.
    widestItemWidth = width;
    UpdateItemExtent();
    if (TemplateExpandsX())
        SetClientWidth(static_cast<LONG>(GetBarThickness().x) + width);
    return S_OK;
}

// Measures every item, so the cost grows with the list; during a batch it is skipped and left to
// EndSizeBatch.
HRESULT LListBox::RecomputeWidestItem() {
    if (batching)
        return 1;
    LONG widest = 0;
    LONG count = static_cast<LONG>(GetItemCount());
    for (LONG i = 0; i < count; ++i)
        widest = std::max(widest, MeasureItemWidth(i));
    if (widest == widestItemWidth)
        return 1;
    SetWidestItemWidth(widest);
    return S_OK;
}

// Catches up on the sizing that was skipped during a batch, so batching must already be off when
// it is called. Rows come first: item widths measure as 0 while there are no rows, and
// UpdateItemExtent can only place rows that exist.
void LListBox::EndSizeBatch() {
    if (batching)
        return;
    EnsureItemControls();
    RefreshRowsFrom(topIndex);
    UpdateItemExtent();
    RecomputeWidestItem();
    if (popupMode)
        SetClientHeight(GetItemsHeight());
}

void LListBox::OnScrollBarShown(LONG axis) {
    LScrollView::OnScrollBarShown(axis);
    // A vertical bar takes room beside the items, so an expanding list box adds its thickness: a
    // bar of 17 and a widest item of 120 give 137.
    if (axis == 1 && TemplateExpandsX())
        SetClientWidth(static_cast<LONG>(GetBarThickness().x) + widestItemWidth);
}

HRESULT LListBox::UpdateItemExtent() {
    if (batching)
        return 1;
    RCPtr<LControl> self(this);
    // True for fixed rows and for templates sized by their own content. Otherwise the reported
    // width is 0, so long items do not widen the scrollable extent.
    bool fit = !templateDescriptor || !templateDescriptor->layout ||
               templateDescriptor->layout->xSize.kind == LSizeSpec::kSelf;
    HRESULT result = NotifyClientExtentChange(
        {fit ? static_cast<double>(widestItemWidth) : 0.0, static_cast<double>(GetItemsHeight())});
    if (fit && !rowPositions.empty()) {
        // One position and size serve all rows: the row's middle (anchor 0.5) sits at the client's
        // middle (rel 0.5), and the widest item supplies the width value.
        LPositionSpec position;
        position.anchor = 0.5f;
        position.kind = LPositionSpec::kClient;
        position.rel = 0.5f;
        position.abs = 0;
        LSizeSpec size;
        size.kind = LSizeSpec::kSelf;
        size.abs = widestItemWidth;
        for (ULONG p = 0; p < GetRowCount(); ++p)
            children.GetAt(rowPositions[p])->SetAxisPlacement(0, position, size);
    }
    return result;
}

// The list box's own size.

HRESULT LListBox::SetClientWidth(LONG width) {
    LSizeSpec size;
    // Keeps the part outside the look's rectangle: with a control 120 wide, a look 100 wide and a
    // request of 150, the new width is 170.
    size.abs = RoundToWhole(rect.width - GetLookRect(-1).width + width);
    return SetAxisPlacement(0, GetAxisPlacement(*this, 0).position, size);
}

// Unlike SetClientWidth, this does nothing during a batch; EndSizeBatch sets a popup's height once
// at the end.
HRESULT LListBox::SetClientHeight(LONG height) {
    if (batching)
        return 1;
    LSizeSpec size;
    size.abs = RoundToWhole(rect.height - GetLookRect(-1).height + height);
    return SetAxisPlacement(1, GetAxisPlacement(*this, 1).position, size);
}

void LListBox::SnapHeightToRows() {
    if (!layout || rowHeight <= 0)
        return;
    double nonClient = std::trunc(rect.height - GetLookRect(-1).height);
    // Cuts a height down to whole rows but leaves room for at least one. With 4 outside the client
    // and rows of 14, a limit of 50 becomes 4 + 14 * 3 = 46, and a limit of 10 becomes 18.
    auto snap = [&](double value, double from) {
        return std::max(nonClient + rowHeight * std::trunc((value - from) / rowHeight),
                        nonClient + rowHeight);
    };
    LSizeLimitSpec minimum;
    LSizeLimitSpec maximum;
    layout->GetAxisLimits(1, minimum, maximum);
    // Limits that leave no room for content, an unset 0 among them, are kept as they are.
    if (minimum.abs > nonClient)
        minimum.abs = snap(minimum.abs, nonClient);
    if (maximum.abs > nonClient)
        maximum.abs = snap(maximum.abs, nonClient);
    if (minimum.abs > 0 || maximum.abs > 0)
        SetAxisPlacementFrom(1, minimum, maximum);
    AxisPlacement y = GetAxisPlacement(*this, 1);
    if (y.size.abs > 0) {
        y.size.abs = snap(y.size.abs, 0);
        SetAxisPlacement(1, y.position, y.size);
    }
}

// Layout passes and skin re-application.

void LListBox::EndChildLayout() {
    LScrollView::EndChildLayout();
    // Runs after the base class because the layout pass can change the client area and the row
    // rectangles that decide how many rows are needed.
    EnsureItemControls();
}

LONG LListBox::AddChildDirtyArea(const RCPtr<LControl>& child) {
    LONG result = LScrollView::AddChildDirtyArea(child);
    EnsureItemControls();
    return result;
}

// Stores a new template and measures it with a temporary control, since only a live control has a
// rectangle to read. Without an application or a control factory, only the descriptor is kept.
void LListBox::AttachTemplate(const RCPtr<LControlDescriptor>& templateItem) {
    LFrameworkApp* app = GetFrameworkApp();
    // Set before measuring, because MeasureRows asks TemplateExpandsX, which reads it.
    templateDescriptor = templateItem;
    if (!app || !app->GetControlFactory())
        return;
    RCPtr<LControl> probe =
        app->GetControlFactory()->CreateControl(templateItem, RCPtr<LControl>(this));
    if (!probe)
        return;
    MeasureRows(probe);
    probe->Close();
}

HRESULT LListBox::AttachChild(const RCPtr<LControl>& child,
                              const RCPtr<LControlDescriptor>& childDescriptor) {
    // A descriptor that matches no child is acceptable only for the template, whose control was
    // closed after measuring.
    if (!child) {
        if (!childDescriptor || childDescriptor->name != u"templateItem")
            return E_FAIL;
        AttachTemplate(childDescriptor);
        return S_OK;
    }
    if (!childDescriptor)
        return S_OK;
    const Text& childName = child->GetName();
    // Matches fixed rows such as "item3", whose position goes to rowPositions[2]. The comparison
    // is case-sensitive, so template rows named "ItemControl3" do not match.
    if (dynamic_cast<LListBoxItem*>(child.Get()) && childName.GetLength() > 4 &&
        std::char_traits<WCHAR>::compare(childName, u"item", 4) == 0) {
        LONG n = _wtoi(childName.c_str() + 4);
        LONG position = children.IndexOf(child.Get(), ChildControlList::kInsertion);
        // _wtoi gives 0 when no digits follow "item", and the lower bound rejects that before it
        // can index the vector.
        if (n >= 1 && static_cast<ULONG>(n) <= GetRowCount() && position >= 0)
            rowPositions[n - 1] = static_cast<ULONG>(position);
    }
    return LControl::AttachChild(child, childDescriptor);
}

HRESULT LListBox::ApplyDescriptor(const RCPtr<LControlDescriptor>& newDescriptor) {
    RCPtr<LControl> self(this);
    // Holds back EnsureItemControls while the base class is changing children, when the template
    // may be missing or not yet replaced.
    applyingDescriptor = true;
    // Cleared so that the check below can tell whether AttachChild received a template from the
    // new descriptor.
    templateDescriptor = nullptr;
    HRESULT result = LScrollView::ApplyDescriptor(newDescriptor);
    applyingDescriptor = false;
    // A new skin closes the children it does not name, the template's rows among them; its
    // "templateItem" has no child to attach to, so the template is taken from the skin here.
    if (created && newDescriptor && !templateDescriptor)
        for (ULONG i = 0; i < newDescriptor->children.GetCount(); ++i)
            if (newDescriptor->children.GetAt(i)->name == u"templateItem") {
                AttachTemplate(newDescriptor->children.GetAt(i));
                break;
            }
    // Rows are made and filled before the widths are recomputed, because the measuring uses the
    // first row's font.
    EnsureItemControls();
    RefreshRowsFrom(topIndex);
    if (created)
        RecomputeWidestItem();
    return result;
}

void LListBox::OnChildRemoved(const RCPtr<LControl>& child, LONG index) {
    // With rows at 2, 3 and 4, removing child 3 leaves 2 and 3. A closed row that was never
    // entered in the list, such as the measuring control of AttachTemplate, erases nothing but
    // still moves higher positions down.
    if (dynamic_cast<LListBoxItem*>(child.Get()) && !rowPositions.empty() && index >= 0) {
        // The removed row leaves the rows; the rows after it in the child list move up one.
        auto removed =
            std::find(rowPositions.begin(), rowPositions.end(), static_cast<ULONG>(index));
        if (removed != rowPositions.end())
            rowPositions.erase(removed);
        for (ULONG& position : rowPositions)
            if (position > static_cast<ULONG>(index))
                --position;
    }
    LScrollView::OnChildRemoved(child, index);
}

} // namespace VX
