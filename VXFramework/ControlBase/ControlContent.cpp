// The scroll offset and the child-layout hooks, the text and the inherited font of LControl.
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/ControlBase/ControlLayout.h"

namespace VX {

// The offset is rounded to whole values first, so a change that rounds to the current offset ends
// here without a repaint, a hook call or a notification. Otherwise the children hear of the move
// before OnClientAreaChanged runs and the notification goes out.
void LControl::SetScrollOffset(const PointT<double>& offset) {
    // Holds a reference for the whole call, because the child hooks and notification handlers run
    // from here could otherwise release the last one.
    RCPtr<LControl> self(this);
    // While this is set, AddChildDirtyArea answers 0 for undocked children, since the whole
    // control is repainted here anyway. Each way out must clear it.
    inSetScrollOffset = true;
    PointT<double> rounded{RoundToWhole(offset.x), RoundToWhole(offset.y)};
    if (rounded == scrollOffset) {
        inSetScrollOffset = false;
        return;
    }
    InvalidateUnclipped();
    PointT<double> old = scrollOffset;
    scrollOffset = rounded;
    for (ULONG i = 0; i < children.GetCount(); ++i)
        RCPtr<LControl>(children.GetAt(i))->OnParentScrolled(old, rounded);
    InvalidateWhole();
    OnClientAreaChanged(old, rounded);
    LNotificationDistributor::SendNotification(
        CreateNotification(u"NID_SCROLL_OFFSET_CHANGE", nullptr));
    if (RCPtr<LRootWindow> rootHost = GetRootHostRef()) {
        PointT<LONG> pointer = rootHost->GetCursorPos();
        PointT<LONG> rootPosition = GetRootControl()->GetRectInRoot().ToLong();
        PointT<LONG> ownPosition = GetRectInRoot().ToLong();
        // The content has moved under a pointer that may be still, so the control below it is
        // looked up again. With the pointer at 50, the root control at 0 and this control at 30, x
        // is 20; the lookup runs if that lies inside the rounded size.
        double x = static_cast<double>(pointer.x) + rootPosition.x - ownPosition.x;
        double y = static_cast<double>(pointer.y) + rootPosition.y - ownPosition.y;
        if (x >= 0 && x < RoundToWhole(rect.width) && y >= 0 && y < RoundToWhole(rect.height)) {
            PointT<LONG> local{0, 0};
            rootHost->ControlAtPoint(pointer, local, true);
        }
    }
    inSetScrollOffset = false;
}

void LControl::BeginChildLayout() {
    inChildLayout = true;
}

void LControl::EndChildLayout() {
    inChildLayout = false;
}

void LControl::OnClientAreaChanged(const PointT<double>&, const PointT<double>&) {}

// A docked child gives 1 even during a scroll or a child layout; other children give 1 only
// outside both.
LONG LControl::AddChildDirtyArea(const RCPtr<LControl>& child) {
    const RCPtr<LLayoutDescriptor>& childLayout = child->GetLayout();
    if (childLayout && (childLayout->xIsDocked || childLayout->yIsDocked))
        return 1;
    return !inSetScrollOffset && !inChildLayout ? 1 : 0;
}

HRESULT LControl::OnParentScrolled(const PointT<double>&, const PointT<double>&) {
    if (layout && (layout->xIsDocked || layout->yIsDocked))
        UpdateLayout();
    return S_OK;
}

HRESULT LControl::OnChildLayoutChanged(const RCPtr<LControl>& child) {
    // Only a control sized by its children (or placed by name) can move with a child.
    if (!inChildRelayout && layout && PlacedAgainstOtherControls(*layout))
        UpdateLayout();
    AddChildDirtyArea(child);
    return S_OK;
}

// The result is inverted: false means the text was changed, true that it was equal already.
bool LControl::SetText(const Text& newText) {
    return !SetTextInternal(newText, true);
}

bool LControl::SetTextInternal(const Text& newText, bool relayout) {
    if (text == newText)
        return false;
    if (!parent && host && host->GetServices())
        host->GetServices()->SetWindowTitle(newText);
    text = newText;
    for (ULONG i = looks.GetCount(); i-- > 0;)
        if (const RCPtr<LLook>& look = looks.GetAt(i))
            look->SetText(newText);
    if (relayout && layout &&
        ((!layout->xMinSize.named && layout->textOverflowXType != 0) ||
         (!layout->yMinSize.named && layout->textOverflowYType != 0)))
        UpdateLayout();
    InvalidateWhole();
    return true;
}

// Parts taken from the base are passed to SetFont as an unset face, size 0 or style -1, as are
// parts for which there is no font yet. With a relative base size, the size argument carries the
// scale factor, and the last argument says so.
HRESULT LControl::UpdateFont() {
    if (!fontInheritsFromParent || !(fontUseBaseFace || fontUseBaseSize || fontStyleFromBase))
        return S_OK;
    Text face = fontUseBaseFace || !font ? Text() : font->GetFaceName();
    float size = 0;
    if (fontUseBaseSize && fontSizeIsRelative)
        size = fontSizeScale;
    else if (!fontUseBaseSize && font)
        size = font->GetSize();
    LONG style = fontStyleFromBase || !font ? -1 : font->GetStyle();
    SetFont(face, size, style, fontUseBaseSize && fontSizeIsRelative);
    return S_OK;
}

} // namespace VX
