// Drawing of LControl. A control draws inside its own clip at its top-left corner: its looks'
// client areas, their non-client parts, DrawContent once per dirty rectangle it meets, for each
// drawn look the label and the children (so a cross-fade draws the children once per look, each
// at that look's weight), then DrawOverlay. Children that do not clip to their parent are not
// drawn in place: they are collected into the caller's unclipped list and drawn afterwards on
// top, each by its own call in the unclipped pass. A control culled by the clip or the dirty list
// still hands over its unclipped descendants.
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/Renderer/Renderer.h"

namespace VX {

namespace {

constexpr double kEmptyExtent = 2.220446049250313e-16; // 2^-52

bool IsEmpty(const RectT<double>& rect) {
    return rect.width <= kEmptyExtent || rect.height <= kEmptyExtent;
}

const RenderState& CurrentState(const LRenderer& renderer) {
    static const RenderState kNoState;
    const RCPtr<LRenderContextInfo>& context = renderer.GetCurrentContext();
    return context ? context->GetCurrentState() : kNoState;
}

void MultiplyAlpha(LRenderer& renderer, float factor) {
    if (const RCPtr<LRenderContextInfo>& context = renderer.GetCurrentContext())
        context->GetCurrentState().alpha *= factor;
}

bool ClipsToParent(const LControl& control) {
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayout();
    return !layout || layout->clipToParent;
}

int DockedAxes(const LControl& control) {
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayout();
    return layout ? int(layout->xIsDocked) + int(layout->yIsDocked) : 0;
}

bool IsListed(const RCPtrArray<LControl>& list, const LControl* control) {
    for (ULONG i = 0; i < list.GetCount(); ++i)
        if (list.GetAt(i).Get() == control)
            return true;
    return false;
}

// Whether the two rectangles overlap with a positive area.
bool Overlaps(const RectT<double>& a, const RectT<double>& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// The clip of the children of one look: its client area, the origin at the content origin (the
// client origin minus the scroll offset).
ClipParams ChildClip(const LControl& control, ULONG lookIndex, RectT<double>& client) {
    const RCPtr<LLook>& look = control.GetLook(static_cast<LONG>(lookIndex));
    const RectT<double>& rect = control.GetRect();
    client = look ? look->GetClientRect().ToDouble().ToLong().ToDouble()
                  : RectT<double>{0, 0, rect.width, rect.height}.ToLong().ToDouble();
    const PointT<double>& scroll = control.GetScrollOffset();
    RectT<double> translation{client.x - scroll.x, client.y - scroll.y, client.width + scroll.x,
                              client.height + scroll.y};
    return ClipParams(translation, look ? look->GetClientRect().ToDouble() : client, nullptr);
}

// The children of one look, walked once in drawing order by three passes: clipping children
// docked on no axis, then on one axis, both inside the look's client area; then those docked on
// both axes, at the content origin without the client clip.
void DrawChildren(LControl& control, const RCPtr<LRenderer>& renderer, const LRectList& dirty,
                  RCPtrArray<LControl>& unclipped, ULONG lookIndex) {
    LControl::ChildControlList& children = control.GetChildren();
    const ULONG count = children.GetCount();
    RectT<double> client{0, 0, 0, 0};
    const ClipParams clip = ChildClip(control, lookIndex, client);
    const ConstRCPtr<LRenderer> drawing(renderer.Get());
    ULONG k = 0;
    for (int docked = 0; docked < 2; ++docked) {
        const ULONG first = k;
        while (k < count) {
            const LControl& child = *children.GetAt(k, LControl::ChildControlList::kLayout);
            if (!ClipsToParent(child) || DockedAxes(child) != docked)
                break;
            ++k;
        }
        if (first == k)
            continue;
        if (!IsEmpty(clip.clip) && Overlaps(clip.clip, CurrentState(*renderer).clip)) {
            CAutoClip guard(renderer, clip);
            for (ULONG i = first; i < k; ++i)
                RCPtr<LControl>(children.GetAt(i, LControl::ChildControlList::kLayout))
                    ->Draw(drawing, dirty, unclipped, false);
            continue;
        }
        for (ULONG i = first; i < k; ++i) {
            RCPtr<LControl> child = children.GetAt(i, LControl::ChildControlList::kLayout);
            if (child->GetUnclippedDescendants() > 0)
                child->CollectUnclipped(unclipped, true, false);
        }
    }
    const ULONG first = k;
    while (k < count) {
        const LControl& child = *children.GetAt(k, LControl::ChildControlList::kLayout);
        if (!ClipsToParent(child) || DockedAxes(child) != 2)
            break;
        ++k;
    }
    if (first == k)
        return;
    ClipParams translation(clip.rect, clip.rect, nullptr);
    translation.flavor = 2;
    translation.translation = {clip.rect.x, clip.rect.y};
    CAutoClip guard(renderer, translation);
    for (ULONG i = first; i < k; ++i)
        RCPtr<LControl>(children.GetAt(i, LControl::ChildControlList::kLayout))
            ->Draw(drawing, dirty, unclipped, false);
}

} // namespace

HRESULT LControl::Draw(const ConstRCPtr<LRenderer>& renderer, const LRectList& dirty,
                       RCPtrArray<LControl>& unclipped, bool unclippedPass) {
    if (unclippedPass == ClipsToParent(*this))
        return E_INVALIDARG;
    if (!IsShown())
        return S_OK;
    RCPtr<LControl> self(this);
    RCPtr<LRenderer> target(const_cast<LRenderer*>(renderer.Get()));

    RectT<double> visible = rect;
    if (!unclippedPass && !IntersectRect(visible, visible, CurrentState(*target).clip))
        visible.width = visible.height = 0;
    if (IsEmpty(visible)) {
        if (unclippedDescendants > 0)
            CollectUnclipped(unclipped, true, false);
        return S_OK;
    }

    CAutoClip guard(target, rect.ToLong().ToDouble(), visible, nullptr, true);
    MultiplyAlpha(*target, opacity);
    if (!dirty.Intersects({0, 0, rect.width, rect.height}, CurrentState(*target).offset)) {
        if (unclippedDescendants > 0)
            CollectUnclipped(unclipped, true, false);
        return S_OK;
    }

    for (ULONG i = 0; i < looks.GetCount(); ++i)
        if (looks.GetAt(i) && GetLookWeight(i) > 0) {
            CAutoClip state(target);
            MultiplyAlpha(*target, GetLookWeight(i));
            RCPtr<LLook>(looks.GetAt(i))->DrawClientArea(target, dirty);
        }
    for (ULONG i = 0; i < looks.GetCount(); ++i)
        if (looks.GetAt(i) && GetLookWeight(i) > 0) {
            CAutoClip state(target);
            MultiplyAlpha(*target, GetLookWeight(i));
            RCPtr<LLook>(looks.GetAt(i))->DrawNonClientParts(target, dirty);
        }

    // Once per dirty rectangle that meets the control, clipped to it.
    auto forEachDirtyPiece = [&](HRESULT (LControl::*hook)(const ConstRCPtr<LRenderer>&)) {
        for (const RectNode* node = dirty.GetFirst(); node; node = node->next) {
            const RenderState& state = CurrentState(*target);
            RectT<double> piece{node->rect.left - state.offset.x, node->rect.top - state.offset.y,
                                static_cast<double>(node->rect.right) - node->rect.left,
                                static_cast<double>(node->rect.bottom) - node->rect.top};
            if (!IntersectRect(piece, piece, state.clip) || IsEmpty(piece))
                continue;
            CAutoClip clip(target, {0, 0, rect.width, rect.height}, piece, nullptr, true);
            (this->*hook)(renderer);
        }
    };
    forEachDirtyPiece(&LControl::DrawContent);

    for (ULONG i = 0; i < looks.GetCount(); ++i) {
        if (!(GetLookWeight(i) > 0))
            continue;
        CAutoClip state(target);
        MultiplyAlpha(*target, GetLookWeight(i));
        if (RCPtr<LLook> look = looks.GetAt(i))
            look->DrawLabelText(target, dirty,
                                lookContentScrolls ? scrollOffset : PointT<double>{0, 0});
        if (children.GetCount() > 0)
            DrawChildren(*this, target, dirty, unclipped, i);
    }

    forEachDirtyPiece(&LControl::DrawOverlay);

    for (ULONG i = 0; i < children.GetCount(); ++i) {
        RCPtr<LControl>& child = children.GetAt(i, ChildControlList::kLayout);
        if (child->IsShown() && !ClipsToParent(*child) && !IsListed(unclipped, child.Get()))
            unclipped.AppendItem(child);
    }
    return S_OK;
}

HRESULT LControl::DrawContent(const ConstRCPtr<LRenderer>&) {
    return S_OK;
}

HRESULT LControl::DrawOverlay(const ConstRCPtr<LRenderer>&) {
    return S_OK;
}

LONG LControl::CollectUnclipped(RCPtrArray<LControl>& list, bool requireShown, bool includeSelf) {
    if (requireShown && !IsShown())
        return 0;
    LONG appended = 0;
    // A cross-fading parent draws its children once per look: a control already listed stays
    // listed once.
    if (includeSelf && layout && !layout->clipToParent && !IsListed(list, this)) {
        list.AppendItem(RCPtr<LControl>(this));
        ++appended;
    }
    for (ULONG i = 0; i < children.GetCount(); ++i)
        appended += RCPtr<LControl>(children.GetAt(i, ChildControlList::kLayout))
                        ->CollectUnclipped(list, requireShown, true);
    return appended;
}

} // namespace VX
