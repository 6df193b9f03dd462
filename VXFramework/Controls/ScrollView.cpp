/*
 * Keeps a container's content size, its two scroll bars and its scroll offset in agreement. A
 * layout pass or a changed child leads to UpdateAutoClientExtent, NotifyClientExtentChange stores
 * a new extent, and LayoutScrollBars then decides which bars show and calls UpdateScrollBars.
 * Offsets travel both ways: a bar's value change reaches SetScrollOffset through OnBarValueChange,
 * while OnClientAreaChanged writes an offset back to the bars with their notification muted. These
 * calls can lead back into one another, so the flags and the extent comparison must stay in place.
 */
#include "VXFramework/Controls/ScrollView.h"

#include "VXFramework/Utilities/Geometry/Conversions.h"

#include <algorithm>
#include <cmath>

namespace VX {

namespace {

constexpr double kExtentTolerance = 2.220446049250313e-15;
constexpr ULONG kLeftDragBit = 0x80;

PointT<double> WithAxis(PointT<double> point, LONG axis, double value) {
    (axis == 0 ? point.x : point.y) = value;
    return point;
}

} // namespace

LScrollView::LScrollView(const RCPtr<LControl>& parent, const Text& name)
    : LControl(parent, name) {}

LScrollView::~LScrollView() = default;

HRESULT LScrollView::Initialize() {
    HRESULT result = LControl::Initialize();
    if (FAILED(result))
        return result;
    viewHandler = LNotificationHandler<LScrollView>::Create(this);
    JoinHandlerChain(viewHandler);
    corner = FindChild(u"corner");
    // A child of that name that is not an LScrollbar gives a null pointer, and the view then works
    // as if the bar were absent.
    hBar = RCPtr<LScrollbar>(dynamic_cast<LScrollbar*>(FindChild(u"hBar").Get()));
    vBar = RCPtr<LScrollbar>(dynamic_cast<LScrollbar*>(FindChild(u"vBar").Get()));
    return BindScrollBars();
}

HRESULT LScrollView::BindScrollBars() {
    thicknessX = 0;
    thicknessY = 0;
    // The thickness comes from the skin's descriptor and not from the current rectangle, which is
    // empty for a hidden bar.
    if (corner && corner->GetDescriptor() && corner->GetDescriptor()->layout) {
        const RCPtr<LLayoutDescriptor>& skinLayout = corner->GetDescriptor()->layout;
        thicknessX = skinLayout->xSize.abs;
        thicknessY = skinLayout->ySize.abs;
    }
    for (LScrollbar* bar : {hBar.Get(), vBar.Get()}) {
        if (!bar)
            continue;
        // Subscribing only before created is set keeps the later call from ApplyDescriptor from
        // adding the same handler twice.
        if (!created && viewHandler)
            viewHandler->AddHandler(&LScrollView::OnBarValueChange,
                                    RCPtr<LNotificationDistributor>(bar), u"NID_VALUE_CHANGE", 0);
    }
    if (hBar && thicknessY == 0)
        thicknessY = hBar->GetRect().height;
    if (vBar && thicknessX == 0)
        thicknessX = vBar->GetRect().width;
    LayoutScrollBars();
    return S_OK;
}

HRESULT LScrollView::ApplyProperties() {
    HRESULT result = LControl::ApplyProperties();
    if (!descriptor || !descriptor->createParams)
        return result;
    LONG mode = 0;
    Text text;
    if (GetCreateParam(u"AUTO_CLIENT_EXTENT_X", text) && IsTrueText(text))
        mode |= 1;
    if (GetCreateParam(u"AUTO_CLIENT_EXTENT_Y", text) && IsTrueText(text))
        mode |= 2;
    autoExtentMode = mode;
    autoExtraX = 0;
    autoExtraY = 0;
    UpdateAutoClientExtent();
    return result;
}

// After creation the automatic extent is off while the base applies the descriptor, so
// UpdateAutoClientExtent does nothing on half-applied content. The saved mode then replaces
// whatever the base call left there, and extent, bars and child layout are brought up to date at
// the end.
HRESULT LScrollView::ApplyDescriptor(const RCPtr<LControlDescriptor>& newDescriptor) {
    if (!created)
        return LControl::ApplyDescriptor(newDescriptor);
    RCPtr<LControl> self(this);
    LONG savedMode = autoExtentMode;
    autoExtentMode = 0;
    HRESULT result = LControl::ApplyDescriptor(newDescriptor);
    BindScrollBars();
    autoExtentMode = savedMode;
    UpdateAutoClientExtent();
    LayoutScrollBars();
    EndChildLayout();
    return result;
}

HRESULT LScrollView::SetClientExtent(LONG mode, LONG extraX, LONG extraY) {
    autoExtentMode = mode;
    autoExtraX = extraX;
    autoExtraY = extraY;
    UpdateAutoClientExtent();
    return S_OK;
}

HRESULT LScrollView::NotifyClientExtentChange(const PointT<double>& extent) {
    if (std::fabs(extent.x - extentX) <= kExtentTolerance &&
        std::fabs(extent.y - extentY) <= kExtentTolerance)
        return 1;
    // Receivers of the notification below may release the view; the local reference keeps it alive
    // until the method ends.
    RCPtr<LControl> self(this);
    extentX = extent.x;
    extentY = extent.y;
    UpdateClientExtent();
    LNotificationDistributor::SendNotification(
        CreateNotification(u"NID_CLIENT_EXTENT_CHANGE", nullptr));
    return S_OK;
}

HRESULT LScrollView::UpdateAutoClientExtent() {
    if (autoExtentMode == 0)
        return 1;
    PointT<double> content = GetContentExtent();
    double autoX = ToDoubleCoordinate(content.x + autoExtraX);
    double autoY = ToDoubleCoordinate(content.y + autoExtraY);
    // An axis that is not automatic is passed on with its stored extent and so stays as it is.
    // Example: mode 1, content 300 wide, autoExtraX 20 and a stored height of 500 give (320, 500).
    switch (autoExtentMode) {
    case 1:
        return NotifyClientExtentChange({autoX, extentY});
    case 2:
        return NotifyClientExtentChange({extentX, autoY});
    case 3:
        return NotifyClientExtentChange({autoX, autoY});
    default:
        return S_OK;
    }
}

PointT<double> LScrollView::GetContentExtent() const {
    double right = 0;
    double bottom = 0;
    for (ULONG i = 0; i < children.GetCount(); ++i) {
        const RCPtr<LControl>& child = children.GetAt(i);
        const RectT<double>& box = child->GetRect();
        PointT<LONG> corner0 = PointT<double>{box.x, box.y}.ToLong();
        PointT<LONG> size = PointT<double>{box.width, box.height}.ToLong();
        // Each axis is judged by itself: a child docked in X only still counts for the bottom
        // edge. Undocked children at x 10, width 100 and x 80, width 50 give a right edge of 130.
        const RCPtr<LLayoutDescriptor>& childLayout = child->GetLayout();
        if (!childLayout || !childLayout->xIsDocked)
            right = std::max(right, static_cast<double>(corner0.x) + size.x);
        if (!childLayout || !childLayout->yIsDocked)
            bottom = std::max(bottom, static_cast<double>(corner0.y) + size.y);
    }
    return {right, bottom};
}

void LScrollView::UpdateClientExtent() {
    LayoutScrollBars();
}

void LScrollView::OnClientRectChanged() {}

void LScrollView::OnScrollBarShown(LONG) {}

// A changed child calls for a new extent unless the view itself is the cause: during bar layout,
// scrolling or a layout pass the flags hold this back. A child docked on both axes adds nothing to
// the extent, so the bars are laid out instead.
LONG LScrollView::AddChildDirtyArea(const RCPtr<LControl>& child) {
    if (!layingOutBars && !inScrollOffset && !inRectChange && child) {
        const RCPtr<LLayoutDescriptor>& childLayout = child->GetLayout();
        if (childLayout && childLayout->xIsDocked && childLayout->yIsDocked)
            LayoutScrollBars();
        else
            UpdateAutoClientExtent();
    }
    return LControl::AddChildDirtyArea(child);
}

void LScrollView::OnChildRemoved(const RCPtr<LControl>& child, LONG index) {
    if (GetRootHostRef())
        UpdateAutoClientExtent();
    LControl::OnChildRemoved(child, index);
}

void LScrollView::BeginChildLayout() {
    // Set before the base call, so that children changing during the pass do not each recompute
    // the extent; EndChildLayout clears it and then does that work.
    inRectChange = true;
    LControl::BeginChildLayout();
}

void LScrollView::EndChildLayout() {
    LControl::EndChildLayout();
    inRectChange = false;
    UpdateAutoClientExtent();
    LayoutScrollBars();
}

// The visible flag alone is not enough, since ShowScrollBar hides a bar by setting a thickness of
// 0 and does not touch that flag.
bool LScrollView::IsBarShown(const RCPtr<LScrollbar>& bar) {
    return bar && bar->GetLayout() && bar->GetLayout()->isVisible && bar->GetRect().width > 0 &&
           bar->GetRect().height > 0;
}

PointT<double> LScrollView::GetBarThickness() const {
    if (corner)
        return {corner->GetRect().width, corner->GetRect().height};
    return {vBar ? vBar->GetRect().width : 0, hBar ? hBar->GetRect().height : 0};
}

// Compares the extent with the room there would be without bars: the thickness of a bar now shown
// is added back to the client size first. A nested call returns before changing anything.
HRESULT LScrollView::LayoutScrollBars() {
    if (layingOutBars)
        return 1;
    RCPtr<LControl> self(this);
    layingOutBars = true;
    PointT<double> room = GetBarThickness();
    RectT<double> before = GetClientRect();
    double width = before.width + (room.x > 0 ? thicknessX : 0);
    double height = before.height + (room.y > 0 ? thicknessY : 0);
    // The decision below needs a current extent. layingOutBars is already set, so a change is
    // stored without starting another layout.
    UpdateAutoClientExtent();
    // A bar takes room from the other axis, so one can bring in the other. Example: extent 300 by
    // 200 in an area of 300 by 190 with thickness 16 needs the vertical bar (200 > 190); that
    // leaves a width of 284, so the horizontal bar is needed too. The second test of needV covers
    // the opposite order.
    bool needV = extentY > height;
    bool needH = extentX > width - (needV ? thicknessX : 0);
    if (needH && !needV)
        needV = extentY > height - thicknessY;
    ShowScrollBar(1, needV);
    ShowScrollBar(0, needH);
    UpdateScrollBars();
    if (IsBarShown(vBar) != (room.x > 0))
        OnScrollBarShown(1);
    if (IsBarShown(hBar) != (room.y > 0))
        OnScrollBarShown(0);
    if (!(GetClientRect() == before))
        OnClientRectChanged();
    UpdateAutoClientExtent();
    layingOutBars = false;
    return S_OK;
}

void LScrollView::ShowScrollBar(LONG axis, bool show) {
    const RCPtr<LScrollbar>& bar = axis == 1 ? vBar : hBar;
    if (!bar || IsBarShown(bar) == show)
        return;
    // With a corner part, its size is changed instead of the bar's; the bar has to follow it
    // through the skin's layout for IsBarShown to notice.
    RCPtr<LControl> target = corner ? corner : RCPtr<LControl>(bar.Get());
    if (!target->GetLayout())
        return;
    LONG across = axis == 1 ? 0 : 1;
    LPositionSpec position;
    LSizeSpec size;
    target->GetLayout()->GetAxis(across, position, size);
    size.kind = LSizeSpec::kSelf;
    size.abs = show ? std::trunc(axis == 1 ? thicknessX : thicknessY) : 0;
    target->SetAxisPlacement(across, position, size);
}

RectT<double> LScrollView::GetClientRect() {
    RectT<double> client = LControl::GetClientRect();
    PointT<double> room = GetBarThickness();
    if (IsBarShown(vBar))
        client.width = std::max(0.0, client.width - room.x);
    if (IsBarShown(hBar))
        client.height = std::max(0.0, client.height - room.y);
    return client;
}

HRESULT LScrollView::GetScrollLimits(RectT<double>& limits, const RCPtr<LControl>&) {
    RectT<double> visible = GetClientRect();
    auto range = [](double extent, double size) {
        return extent <= 0 ? kMaxDoubleCoordinate : std::max(0.0, extent - size);
    };
    limits = {0, 0, range(extentX, visible.width), range(extentY, visible.height)};
    return S_OK;
}

// The area grows to the minimum view size around the middle of the visible part. Example: offset
// 80, client width 100 and minViewWidth 200 give a start of 30 and, if the children reach far
// enough, a width of 200.
RectT<double> LScrollView::GetVisibleClientRect() {
    RectT<double> client = GetClientRect();
    RectT<double> bounds = GetChildrenBounds();
    double width = std::max(minViewWidth, client.width);
    double height = std::max(minViewHeight, client.height);
    return {std::max(0.0, scrollOffset.x - (width - client.width) / 2),
            std::max(0.0, scrollOffset.y - (height - client.height) / 2),
            std::max(1.0, std::min(width, bounds.x + bounds.width)),
            std::max(1.0, std::min(height, bounds.y + bounds.height))};
}

void LScrollView::UpdateScrollBars() {
    RectT<double> visible = GetClientRect();
    for (LONG axis = 0; axis < 2; ++axis) {
        RCPtr<LScrollbar> bar = axis == 0 ? hBar : vBar;
        if (!bar || !bar->GetParent())
            continue;
        double size = axis == 0 ? visible.width : visible.height;
        double extent = axis == 0 ? extentX : extentY;
        // Line mode counts whole lines. Example: extent 1000, size 200 and vLineSize 20 give total
        // 50, shown 10, a line step of 1/40, a page step of 0.25 and a range of 0 to 40.
        if (axis == 1 && InLineMode()) {
            double total = std::trunc(extent / vLineSize);
            double shown = std::trunc(size / vLineSize);
            double small = shown < total ? 1 / (total - shown) : 1;
            // Read before SetRange, so that the current line can be set again, limited to the new
            // maximum.
            double lines = bar->ValueFromNormalized(bar->GetValue());
            double maximum = std::max(total - shown, 0.0);
            bar->lineStep = small;
            bar->pageStep = std::min(shown * small, 1.0);
            bar->visibleFraction = shown < total ? shown / total : 1;
            bar->SetRange(0, maximum, 0);
            bar->UpdateThumbPlacement();
            bar->SetValue(bar->NormalizedFromValue(std::min(lines, maximum)));
            continue;
        }
        float proportion = 1;
        float large = 1;
        // Example: extent 1000 and size 200 leave 800 to scroll, so the thumb takes 0.2 of the
        // track and a page is 200/800 = 0.25. When everything fits, the values of 1 stay, which
        // also avoids a division by zero.
        if (size < extent) {
            proportion = static_cast<float>(size / extent);
            large = static_cast<float>(std::clamp(size / (extent - size), 0.0, 1.0));
        }
        bar->SetRange(0, extent - size, 0);
        bar->visibleFraction = proportion;
        bar->pageStep = large;
        bar->lineStep = large / 10;
        bar->UpdateThumbPlacement();
        // Fits the offset to a changed extent while the bar keeps its value; content that fits
        // gives a product of 0 or less, and the offset returns to 0.
        double offset = std::max(0.0, RoundToWhole((extent - size) * bar->GetValue()));
        if (offset != (axis == 0 ? scrollOffset.x : scrollOffset.y))
            SetScrollOffset(WithAxis(scrollOffset, axis, offset));
    }
}

HRESULT LScrollView::OnBarValueChange(const RCPtr<LNotificationDistributor>& sender,
                                      const RCPtr<LNotification>&) {
    LONG axis = sender.Get() == static_cast<LNotificationDistributor*>(hBar.Get())   ? 0
                : sender.Get() == static_cast<LNotificationDistributor*>(vBar.Get()) ? 1
                                                                                     : -1;
    if (axis < 0)
        return 1;
    const RCPtr<LScrollbar>& bar = axis == 0 ? hBar : vBar;
    double scaled = bar->ValueFromNormalized(bar->GetValue());
    // In line mode the offset stops at whole lines: 7.9 with vLineSize 20 gives 140.
    double offset =
        axis == 1 && InLineMode() ? std::trunc(scaled) * vLineSize : RoundToWhole(scaled);
    SetScrollOffset(WithAxis(scrollOffset, axis, offset));
    return 1;
}

// The flag spans the base call, so that children reported dirty by the scrolling do not recompute
// the extent in AddChildDirtyArea.
void LScrollView::SetScrollOffset(const PointT<double>& offset) {
    RCPtr<LControl> self(this);
    inScrollOffset = true;
    LControl::SetScrollOffset(offset);
    inScrollOffset = false;
}

void LScrollView::OnClientAreaChanged(const PointT<double>& oldOffset,
                                      const PointT<double>& newOffset) {
    RectT<double> visible = GetClientRect();
    for (LONG axis = 0; axis < 2; ++axis) {
        RCPtr<LScrollbar> bar = axis == 0 ? hBar : vBar;
        if (!bar)
            continue;
        double range =
            std::max(0.0, axis == 0 ? extentX - visible.width : extentY - visible.height);
        double offset = axis == 0 ? newOffset.x : newOffset.y;
        double normalized = range == 0 ? 0 : offset / range;
        LNotificationHandler<LScrollView>::Callback callback = nullptr;
        ULONG flags = 0;
        RCPtr<LNotificationDistributor> sender(bar.Get());
        // callback and flags only serve to learn whether the subscription exists. If it does, it
        // is disabled for the scope of mute, or OnBarValueChange would answer with another
        // SetScrollOffset.
        if (viewHandler &&
            SUCCEEDED(viewHandler->GetHandler(sender, u"NID_VALUE_CHANGE", callback, flags))) {
            CAutoNotificationDisabler<LScrollView> mute(viewHandler, sender, u"NID_VALUE_CHANGE");
            bar->SetValue(normalized);
        } else {
            bar->SetValue(normalized);
        }
    }
    LControl::OnClientAreaChanged(oldOffset, newOffset);
}

void LScrollView::OnConditionsChanged(const RCPtr<LConditionsParam>& param) {
    if (kineticOnDrag && param && (param->conditions & kLeftDragBit) &&
        !(param->previous & kLeftDragBit))
        SetDragMode(6, 1);
    LControl::OnConditionsChanged(param);
}

HRESULT LScrollView::OnWheel(const RCPtr<LMouseWheelParam>& param) {
    bool vertical = IsBarShown(vBar);
    bool horizontal = IsBarShown(hBar);
    if (!param || (!vertical && !horizontal))
        return 1;
    RCPtr<LScrollbar> bar = vertical ? vBar : hBar;
    // The vertical bar comes first; Alt turns the wheel to the horizontal one when both are shown.
    // The bar's change is not muted here, so OnBarValueChange turns it into the offset.
    if ((param->modifiers & Modifiers::kAlt) && vertical && horizontal)
        bar = hBar;
    double step = (param->modifiers & Modifiers::kShift) ? bar->pageStep : bar->lineStep;
    bar->SetValue(bar->GetValue() + (param->code == 1 ? -step : step));
    return S_OK;
}

HRESULT LScrollView::OnHorizontalWheel(const RCPtr<LMouseWheelParam>& param) {
    bool vertical = IsBarShown(vBar);
    bool horizontal = IsBarShown(hBar);
    if (!param || (!vertical && !horizontal))
        return 1;
    RCPtr<LScrollbar> bar = horizontal ? hBar : vBar;
    double step = (param->modifiers & Modifiers::kShift) ? bar->pageStep : bar->lineStep;
    bar->SetValue(bar->GetValue() + (param->code == 2 ? step : -step));
    return S_OK;
}

} // namespace VX
