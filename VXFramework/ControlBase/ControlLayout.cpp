// Layout: a control's rectangle from its own layout descriptor, the limits of its size, and
// applying a new rectangle (which ripples into looks, children, later siblings, the parent and a
// root control's window).
#include "VXFramework/ControlBase/ControlLayout.h"
#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"

#include <cmath>

namespace VX {

namespace {

// Size changes smaller than this count as a pure move in SetRect: the rectangle is still stored,
// but the children are not laid out again.
constexpr double kSizeTolerance = 2.220446049250313e-15;
constexpr double kEmpty = 2.220446049250313e-16;

// Returns a reference, so that the loops over both axes can write through it: axis 0 is x,
// anything else is y.
double& Along(PointT<double>& point, int axis) {
    return axis == 0 ? point.x : point.y;
}

double Origin(const RectT<double>& rect, int axis) {
    return axis == 0 ? rect.x : rect.y;
}

double Extent(const RectT<double>& rect, int axis) {
    return axis == 0 ? rect.width : rect.height;
}

// A control without a layout descriptor counts as not docked.
bool DockedOn(const LControl& control, int axis) {
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayout();
    return layout && (axis == 0 ? layout->xIsDocked : layout->yIsDocked);
}

float ClampToFloat(float value) {
    return std::clamp(value, -static_cast<float>(kMaxFloatCoordinate),
                      static_cast<float>(kMaxFloatCoordinate));
}

// A rectangle that the children's new places or the text's measure can change, or that is
// placed by name (a name may be the control's own). Any other comes from the parent and the
// unnamed layout alone, which laying out the children leaves as it was: a control placed again
// after its children would get the rectangle it has.
bool DependsOnOwnContent(const LLayoutDescriptor& layout) {
    return PlacedAgainstOtherControls(layout) || layout.textOverflowXType == 1 ||
           layout.textOverflowYType == 1;
}

// A float factor widened to double before it multiplies.
double Scaled(float rel, double extent) {
    return static_cast<double>(rel) * extent;
}

} // namespace

// Works out each axis on its own: first the anchor point p, then the size, which may be the
// distance from p to a far edge, then the shift from the anchor point to the near edge. With a
// parent, the passed whole, clientSize and fallback are not used; the references come from the
// parent's rectangle and look instead.
HRESULT ComputeLayoutRect(const LLayoutDescriptor* layout, const LControl* parent,
                          const RectT<double>& whole, const PointT<double>& clientSize,
                          const PointT<double>& fallback, RectT<double>& out) {
    if (!layout)
        return E_INVALIDARG;
    RectT<double> wholeRef = whole;
    RectT<double> clientRef{0, 0, clientSize.x, clientSize.y};
    PointT<double> scroll{0, 0};
    if (parent) {
        RectT<double> look = parent->GetLookRect(-1);
        // Child coordinates start at the look's corner, so the parent's whole rectangle begins
        // before zero. With a look at x = 2 in a parent 100 wide, the whole reference starts at -2
        // and is 100 wide, while the client reference starts at 0.
        wholeRef = {-look.x, -look.y, parent->GetRect().width, parent->GetRect().height};
        clientRef = {0, 0, look.width, look.height};
        scroll = parent->GetScrollOffset();
    }
    PointT<double> position{0, 0};
    PointT<double> size{0, 0};
    for (int axis = 0; axis < 2; ++axis) {
        const LPositionSpec& positionSpec = axis == 0 ? layout->xPosition : layout->yPosition;
        const LSizeSpec& sizeSpec = axis == 0 ? layout->xSize : layout->ySize;
        bool docked = axis == 0 ? layout->xIsDocked : layout->yIsDocked;
        double scrollAlong = Along(scroll, axis);
        // A named sibling's rectangle, its position taken back by the scroll offset when it is
        // docked on this axis.
        auto siblingRect = [&](const StringT<WCHAR, char>& siblingName, RectT<double>& found) {
            if (!parent)
                return false;
            const RCPtr<LControl>& sibling = parent->FindChild(siblingName);
            if (!sibling)
                return false;
            found = sibling->GetRect();
            // Both coordinates are shifted although the docking test is for one axis; the callers
            // read just that axis from the result.
            if (DockedOn(*sibling, axis)) {
                found.x -= scroll.x;
                found.y -= scroll.y;
            }
            return true;
        };

        double p = 0;
        switch (positionSpec.kind) {
        case LPositionSpec::kParent:
            // The relative part is rounded before the offsets are added, so abs keeps any fraction
            // until RoundEdges. For rel 0.25 of an extent of 101, abs 3 and an origin of -2 this
            // gives 25 + 3 - 2 = 26.
            p = RoundToWhole(Scaled(positionSpec.rel, Extent(wholeRef, axis))) + positionSpec.abs +
                Origin(wholeRef, axis);
            break;
        case LPositionSpec::kClient:
            p = RoundToWhole(Scaled(positionSpec.rel, Extent(clientRef, axis))) + positionSpec.abs;
            break;
        // A named sibling. If it isn't found, a control with a parent is placed at abs alone, and
        // one without a parent at the fallback point plus abs.
        default: {
            RectT<double> sibling{0, 0, 0, 0};
            if (siblingRect(positionSpec.control, sibling))
                p = RoundToWhole(Scaled(positionSpec.rel, Extent(sibling, axis))) +
                    Origin(sibling, axis) + positionSpec.abs;
            else if (parent)
                p = positionSpec.abs;
            else
                p = (axis == 0 ? fallback.x : fallback.y) + positionSpec.abs;
        }
        }

        double s = 0;
        float anchor = positionSpec.anchor;
        if (sizeSpec.kind == LSizeSpec::kSelf) {
            // A size of the control's own does not depend on p. Negative and NaN values become 0,
            // so that no inverted or undefined rectangle leaves this branch.
            s = sizeSpec.abs < 0 || std::isnan(sizeSpec.abs) ? 0 : sizeSpec.abs;
        } else {
            // Stays all zero when a parent exists but the named sibling does not, which makes the
            // far edge simply abs. Without a parent, the reference is a point without extent at
            // the fallback position.
            RectT<double> reference{0, 0, 0, 0};
            if (sizeSpec.kind == LSizeSpec::kParent)
                reference = wholeRef;
            else if (sizeSpec.kind == LSizeSpec::kClient)
                reference = clientRef;
            else if (!siblingRect(sizeSpec.control, reference) && !parent)
                reference = {fallback.x, fallback.y, 0, 0};
            double far = RoundToWhole(Scaled(sizeSpec.rel, Extent(reference, axis))) +
                         Origin(reference, axis) + sizeSpec.abs;
            // p is still the anchor point here, with the share anchor of the size lying before it.
            // The size is chosen so that the edge on the side of far lands on far. With p = 50,
            // far = 80 and anchor 0.5, d is 30 and s is 60, giving 20 to 80. With far = 20 and
            // anchor 1, d is -30 and s is 30, giving 20 to 50. Where the anchor leaves no share on
            // that side, the size stays 0, which also avoids a division by zero.
            double d = far - p;
            if (d > 0 && anchor >= 0 && anchor < 1)
                s = static_cast<double>(1.0f / (1.0f - anchor)) * d;
            else if (d < 0 && anchor > 0 && anchor <= 1)
                s = static_cast<double>(1.0f / -anchor) * d;
        }
        // Moves p from the anchor point to the near edge; this must come after the size is known.
        p -= static_cast<double>(anchor) * s;
        // Children are shown shifted back by the scroll offset, as ChildBox does, so adding it
        // here keeps a docked control in place while the rest scrolls.
        if (docked)
            p += scrollAlong;
        Along(position, axis) = p;
        Along(size, axis) = s;
    }
    out = {position.x, position.y, size.x, size.y};
    out.RoundEdges();
    return S_OK;
}

bool PlacedAgainstSiblings(const LLayoutDescriptor& layout) {
    return layout.xPosition.kind == LPositionSpec::kNamed ||
           layout.yPosition.kind == LPositionSpec::kNamed ||
           layout.xSize.kind == LSizeSpec::kNamed || layout.ySize.kind == LSizeSpec::kNamed;
}

bool PlacedAgainstOtherControls(const LLayoutDescriptor& layout) {
    return layout.xMinSize.named || layout.yMinSize.named || layout.xMaxSize.named ||
           layout.yMaxSize.named || PlacedAgainstSiblings(layout);
}

// Supplies the references for a control without a parent, in the client coordinates of a window:
// its own host, else the active root window, else the first one. Fails when there is no window or
// no application object.
HRESULT LControl::GetRootLayoutInputs(RectT<double>& whole, PointT<double>& clientSize,
                                      PointT<double>& fallback) {
    LFrameworkApp* app = GetFrameworkApp();
    RCPtr<LRootWindow> window = host;
    if (!window && app)
        window = app->GetActiveRootWindow();
    if (!window && app && app->GetRootWindowCount() > 0)
        window = app->GetRootWindow(0);
    if (!window || !app)
        return E_FAIL;
    // Remains zero when the window has no OS services; screen and client coordinates then count as
    // the same.
    PointT<LONG> origin{0, 0};
    if (IWindowOSServices* services = window->GetServices())
        origin = services->ClientToScreen({0, 0});
    RectT<LONG> workArea = app->GetWorkArea();
    // The screen's origin seen from the client area: with the client corner at (300, 200) on the
    // screen, the whole rectangle starts at (-300, -200).
    whole = {ToDoubleCoordinate(-static_cast<double>(origin.x)),
             ToDoubleCoordinate(-static_cast<double>(origin.y)), ToDoubleCoordinate(workArea.width),
             ToDoubleCoordinate(workArea.height)};
    PointT<LONG> size = window->GetClientSize();
    clientSize = {ToDoubleCoordinate(size.x), ToDoubleCoordinate(size.y)};
    PointT<LONG> cursor{0, 0};
    app->GetCursorPos(cursor);
    // Named references without a parent fall back to the mouse cursor, converted from screen to
    // client coordinates.
    fallback = {ToDoubleCoordinate(static_cast<double>(cursor.x) - origin.x),
                ToDoubleCoordinate(static_cast<double>(cursor.y) - origin.y)};
    return S_OK;
}

// Computes the rectangle, applies the minimum and maximum sizes, snaps to pixels and hands the
// result to SetRect. The return value matters to SetRect's walk over the siblings: 1 says that the
// rectangle was already the same.
HRESULT LControl::UpdateLayout() {
    if (!layout)
        return E_FAIL;
    RectT<double> computed{0, 0, 0, 0};
    if (parent) {
        VX::ComputeLayoutRect(layout.Get(), parent.Get(), {}, {}, {}, computed);
    } else {
        // A control that was created but has no host now has no window to be laid out in. One not
        // yet created may still borrow another root window through GetRootLayoutInputs.
        if (created && !host)
            return E_FAIL;
        RectT<double> whole{0, 0, 0, 0};
        PointT<double> clientSize{0, 0};
        PointT<double> fallback{0, 0};
        if (FAILED(GetRootLayoutInputs(whole, clientSize, fallback)))
            return E_FAIL;
        VX::ComputeLayoutRect(layout.Get(), nullptr, whole, clientSize, fallback, computed);
    }
    PointT<double> position{computed.x, computed.y};
    PointT<double> size{computed.width, computed.height};
    // The minimum goes first and the maximum second, so a plain maximum wins when the two
    // conflict: with a minimum of 200 and a maximum of 150, the size grows to 200 and is then cut
    // to 150. Both passes change position and size in place.
    LayoutChildrenPass2(position, size);
    LayoutChildrenPass1(position, size);
    // The limits can bring fractions back into the rounded rectangle, so it is snapped once more.
    RectT<double> snapped{position.x, position.y, size.x, size.y};
    snapped.SnapToPixels();
    return SetRect({snapped.x, snapped.y}, {snapped.width, snapped.height});
}

// The child's rectangle in the coordinates of this control's parent, for the computed position;
// with the docked correction, a child docked on the axis is taken back by the scroll offset.
RectT<double> LControl::ChildBox(const LControl& child, const PointT<double>& position, int axis,
                                 bool dockedCorrection) const {
    // Uses the position being computed rather than the stored rectangle, which SetRect has not
    // replaced yet.
    RectT<double> look = GetLookRect(-1);
    RectT<double> box = child.GetRect();
    box.x += -scrollOffset.x + look.x + position.x;
    box.y += -scrollOffset.y + look.y + position.y;
    if (dockedCorrection && DockedOn(child, axis)) {
        box.x -= scrollOffset.x;
        box.y -= scrollOffset.y;
    }
    return box;
}

// The reference box of a named limit: the child of that name, or for "Children" the children
// merged on the axis (only those that clip, when clippedOnly); false when there is none.
bool LControl::LimitBox(const LSizeLimitSpec& limit, const PointT<double>& position, int axis,
                        float anchor, bool clippedOnly, bool skipDockedFirst,
                        RectT<double>& box) const {
    if (children.GetCount() == 0)
        return false;
    // The lookup by name comes before the special word, so a child that is really named "Children"
    // is taken on its own.
    if (const RCPtr<LControl>& named = FindChild(limit.control)) {
        box = ChildBox(*named, position, axis, true);
        return true;
    }
    if (limit.control != u"Children")
        return false;
    const LControl& first = *children.GetAt(0);
    if (skipDockedFirst && DockedOn(first, 0) && DockedOn(first, 1))
        return false;
    box = ChildBox(first, position, axis, false);
    // Runs from the last child down to index 1, because the first one already seeded the box.
    for (ULONG k = children.GetCount(); k-- > 1;) {
        const LControl& child = *children.GetAt(k);
        if (clippedOnly && child.GetLayout() && !child.GetLayout()->clipToParent)
            continue;
        RectT<double> other = ChildBox(child, position, axis, true);
        // Grows the box along this axis alone; the other extent stays that of the first child. A
        // box from 0 to 50 merged with a child from 40 to 90 becomes 0 to 90, and one from -10 to
        // 20 then moves the near edge to -10 and the extent to 100.
        double& near = axis == 0 ? box.x : box.y;
        double& extent = axis == 0 ? box.width : box.height;
        double otherNear = Origin(other, axis);
        double otherFar = otherNear + Extent(other, axis);
        if (otherFar > near + extent)
            extent = otherFar - near;
        if (otherNear < near) {
            extent += near - otherNear;
            near = otherNear;
        }
    }
    // Just the extents of the merged children are kept; where they lie now is replaced by a place
    // derived from the control's own position and anchor.
    box.x = position.x - static_cast<double>(anchor) * box.width;
    box.y = position.y - static_cast<double>(anchor) * box.height;
    return true;
}

// The space that the border takes on both sides together, measured on the stored rectangle and the
// current look, not on the size being computed.
double LControl::NonClientExtent(int axis) const {
    RectT<double> look = GetLookRect(-1);
    return axis == 0 ? rect.width - look.width : rect.height - look.height;
}

// Applies the minimum sizes, reading the children but not moving them. Gives 1 when an edge moved
// and E_FAIL when the anchor forbids the needed growth; a later axis can replace the result of an
// earlier one, and UpdateLayout does not look at it. The x axis must come first, since the text
// height on the y axis is measured for the width found here.
HRESULT LControl::LayoutChildrenPass2(PointT<double>& position, PointT<double>& size) {
    if (!layout)
        return S_OK;
    HRESULT result = S_OK;
    for (int axis = 0; axis < 2; ++axis) {
        const LSizeLimitSpec& minimum = axis == 0 ? layout->xMinSize : layout->yMinSize;
        float anchor = axis == 0 ? layout->xPosition.anchor : layout->yPosition.anchor;
        double& p = Along(position, axis);
        double& s = Along(size, axis);
        if (!minimum.named) {
            double m = minimum.abs;
            LONG overflow = axis == 0 ? layout->textOverflowXType : layout->textOverflowYType;
            const RCPtr<LLook>& look = GetLook(-1);
            // Overflow type 1 raises the minimum until the text fits, which needs a look that has
            // both a font text and a descriptor.
            if (overflow == 1 && look && look->GetFontText() && look->GetDescriptor()) {
                const LLookDescriptor& text = *look->GetDescriptor();
                LFontText& fontText = *look->GetFontText();
                RectT<float> box =
                    text.GetTextRect(ToFloatCoordinate(size.x), ToFloatCoordinate(size.y));
                if (axis == 0) {
                    // Wrapping is turned off before measuring, so that the width is that of
                    // unbroken lines.
                    fontText.SetWordWrap(false);
                    float e = std::ceil(static_cast<float>(fontText.GetMaxLineWidth()) -
                                        ClampToFloat(box.width));
                    // The text gets only this share of any added width, so the shortfall is
                    // divided by it. Text 10 pixels too wide with a share of 0.5 needs 20 more: a
                    // width of 200 becomes 220. With a share of 0, growing would not help and the
                    // division is skipped.
                    float across = text.textRightRel - text.textLeftRel;
                    if (e > 0 && across != 0)
                        m = std::max(m, s + std::trunc(std::ceil(e / static_cast<double>(across))));
                    // The cap is applied here as well as in the later maximum pass, because
                    // wrapping has to be switched back on before the y axis asks for the text's
                    // height.
                    if (!layout->xMaxSize.named && layout->xMaxSize.abs > 0 &&
                        m > layout->xMaxSize.abs) {
                        m = layout->xMaxSize.abs;
                        fontText.SetWordWrap(true);
                    }
                } else {
                    // size.x already includes any widening from the x axis.
                    LONG width = RoundToLong(std::trunc(ToDoubleCoordinate(size.x)));
                    float h = static_cast<float>(fontText.GetTextHeightForWidth(width));
                    float e = std::ceil(h - ClampToFloat(box.height));
                    float across = text.textBottomRel - text.textTopRel;
                    if (e > 0 && across != 0)
                        m = std::max(m, s + std::trunc(std::ceil(e / static_cast<double>(across))));
                }
            }
            // Growth is spread by the anchor so that the anchor point stays put: from 100 to 140
            // with anchor 0.5, the near edge moves back by 20.
            if (m > s) {
                double old = s;
                s = m;
                p -= RoundToWhole(static_cast<double>(anchor) * (m - old));
                result = 1;
            }
            continue;
        }
        RectT<double> box{0, 0, 0, 0};
        // Without a reference, or with one that has no extent, this axis has no minimum.
        if (!LimitBox(minimum, position, axis, anchor, true, false, box) ||
            !(Extent(box, axis) > 0))
            continue;
        // For a named limit this is a coordinate the control has to reach, not a size. With rel 1,
        // abs 5 and a box at 10 that is 100 long, it is 115.
        double limit = Scaled(minimum.rel, Extent(box, axis)) + Origin(box, axis) + minimum.abs;
        // The near edge lies past the limit and is pulled back onto it, while the size grows
        // enough to hold the anchor point. With p = 50, limit 30 and anchor 0.5, p becomes 30 and
        // s grows by 40. Anchor 0 fixes the near edge, so this growth is impossible.
        if (p > limit) {
            if (anchor > 0 && anchor <= 1) {
                double d = p - limit;
                p -= d;
                s += RoundToWhole(d / anchor);
                result = 1;
            } else {
                result = E_FAIL;
            }
        } else if (p + s < limit) {
            // The far edge falls short. With p = 10, s = 40, limit 70 and anchor 0.5, 20 are
            // missing: p moves back to -10 and s becomes 80, and the anchor point stays at 30.
            // Anchor 1 fixes the far edge and is refused, which also keeps 1 - anchor from being
            // 0.
            if (anchor >= 0 && anchor < 1) {
                p -= RoundToWhole(static_cast<double>(anchor) * (limit - (s + p)) / (1 - anchor));
                // Taken from the moved p rather than by adding to s, so that rounding p cannot
                // push the far edge off the limit.
                s = RoundToWhole(limit) - p;
                result = 1;
            } else {
                result = E_FAIL;
            }
        }
        if (minimum.control == u"Children")
            s += NonClientExtent(axis);
    }
    return result;
}

// Applies the maximum sizes to what the minimum pass left, and gives 1 when something was cut
// back. It changes the two arguments, not the children.
HRESULT LControl::LayoutChildrenPass1(PointT<double>& position, PointT<double>& size) {
    if (!layout)
        return S_OK;
    HRESULT result = S_OK;
    for (int axis = 0; axis < 2; ++axis) {
        const LSizeLimitSpec& maximum = axis == 0 ? layout->xMaxSize : layout->yMaxSize;
        float anchor = axis == 0 ? layout->xPosition.anchor : layout->yPosition.anchor;
        double& p = Along(position, axis);
        double& s = Along(size, axis);
        if (!maximum.named) {
            // A plain maximum of 0 means no maximum. Cutting 200 to 150 with anchor 0.5 moves the
            // near edge forward by 25, which holds the anchor point.
            if (maximum.abs != 0 && s > maximum.abs) {
                p -= RoundToWhole(static_cast<double>(anchor) * (maximum.abs - s));
                s = maximum.abs;
                result = 1;
            }
            continue;
        }
        RectT<double> box{0, 0, 0, 0};
        if (!LimitBox(maximum, position, axis, anchor, false, true, box))
            continue;
        // A box without area limits nothing, but the border of a "Children" maximum still counts.
        if (box.width > kEmpty && box.height > kEmpty) {
            double limit = Scaled(maximum.rel, Extent(box, axis)) + Origin(box, axis) + maximum.abs;
            // The near edge stays; the far edge is drawn back to the limit.
            if (limit > p && p + s > limit) {
                s = limit - p;
                result = 1;
            }
        }
        if (maximum.control == u"Children")
            s += NonClientExtent(axis);
    }
    return result;
}

// Stores the new rectangle and passes the change on. The early return of 1 for an identical
// rectangle is what stops layouts from rippling on without end, so callers must be able to tell it
// from S_OK.
HRESULT LControl::SetRect(const PointT<double>& position, const PointT<double>& size) {
    if (rect.x == position.x && rect.y == position.y && rect.width == size.x &&
        rect.height == size.y)
        return 1;
    // Keeps the control alive through the calls below, which run code of children, siblings and
    // the parent.
    RCPtr<LControl> self(this);
    // Paired with EndChildLayout at the end; a return added in between would leave the pair open.
    BeginChildLayout();
    bool sizeChanged = std::fabs(size.x - rect.width) >= kSizeTolerance ||
                       std::fabs(size.y - rect.height) >= kSizeTolerance;
    // Marks the old area before the rectangle is replaced; the same calls near the end mark the
    // new one.
    InvalidateWhole();
    if (unclippedDescendants > 0)
        InvalidateUnclipped();
    // Must be stored before the children are laid out, because ComputeLayoutRect reads the
    // parent's rectangle from here.
    rect = {position.x, position.y, size.x, size.y};
    PointT<LONG> lookSize{RoundToLong(size.x), RoundToLong(size.y)};
    for (ULONG i = 0; i < looks.GetCount(); ++i)
        if (const RCPtr<LLook>& look = looks.GetAt(i))
            look->SetSize(lookSize);
    // The flag stops recursion: the UpdateLayout below can enter SetRect again for this control,
    // and that inner call must not lay out the children a second time.
    if (sizeChanged && !inChildRelayout) {
        inChildRelayout = true;
        for (ULONG i = 0; i < children.GetCount(); ++i)
            RCPtr<LControl>(children.GetAt(i))->OnLayoutTarget(lookSize.x, lookSize.y);
        if (!parent || !layout || DependsOnOwnContent(*layout))
            UpdateLayout();
        inChildRelayout = false;
    }
    if (parent) {
        RCPtr<LControl> owner = parent;
        // A later sibling placed without naming a sibling keeps its rectangle, unless it is docked
        // (a scroll offset being applied reaches it in turn): only the others are laid out again,
        // until one of them moves and carries the chain on.
        LONG index = owner->children.IndexOf(this, ChildControlList::kInsertion);
        for (ULONG k = static_cast<ULONG>(index + 1); k < owner->children.GetCount(); ++k) {
            const RCPtr<LControl>& sibling = owner->children.GetAt(k);
            if (sibling->layout && !PlacedAgainstSiblings(*sibling->layout) &&
                !sibling->layout->xIsDocked && !sibling->layout->yIsDocked)
                continue;
            if (RCPtr<LControl>(sibling)->UpdateLayout() != 1)
                break;
        }
        owner->OnChildLayoutChanged(self);
    } else if (host) {
        // The window keeps its client origin and takes just the new size.
        RectT<LONG> client = host->GetClientRect();
        host->SetWindowRect({client.x, client.y, lookSize.x, lookSize.y});
    }
    // A control without area cannot keep the focus, so its parent takes it over.
    if ((rect.width <= 0 || rect.height <= 0) && (hasFocus || containsFocus) && parent)
        parent->SetFocus(true);
    InvalidateWhole();
    if (unclippedDescendants > 0)
        InvalidateUnclipped();
    EndChildLayout();
    return S_OK;
}

// The sizes passed in are not needed: the layout reads them from the parent's rectangle, which
// SetRect has already stored.
HRESULT LControl::OnLayoutTarget(LONG, LONG) {
    UpdateLayout();
    return S_OK;
}

// Reports the plain maximum sizes. 0 stands for no fixed limit, be it for want of a layout, for a
// named maximum or because none was set.
PointT<double> LControl::ComputeSizeLimits() const {
    if (!layout)
        return {0, 0};
    return {layout->xMaxSize.named ? 0 : layout->xMaxSize.abs,
            layout->yMaxSize.named ? 0 : layout->yMaxSize.abs};
}

// Measures the control by giving each axis in turn a size of its own of 0 and reading the
// rectangle that results, so it depends on SetAxisPlacement having applied the layout by the time
// it returns. The control really changes meanwhile.
PointT<double> LControl::ComputeLayoutRect() {
    PointT<double> measured{0, 0};
    if (!layout)
        return measured;
    for (LONG axis = 0; axis < 2; ++axis) {
        LPositionSpec position;
        LSizeSpec size;
        layout->GetAxis(axis, position, size);
        LSizeSpec self{LSizeSpec::kSelf, {}, 0, 0};
        SetAxisPlacement(axis, position, self);
        Along(measured, axis) = axis == 0 ? rect.width : rect.height;
        // The axis gets its old size record back before the other is measured, so the two
        // measurements do not affect each other.
        SetAxisPlacement(axis, position, size);
    }
    return measured;
}

} // namespace VX
