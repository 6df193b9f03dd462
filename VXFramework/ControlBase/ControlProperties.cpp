// Descriptor application and the property setters of LControl.
#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/ToolTip.h"

namespace VX {

// The `created` flag separates two uses. The first application fills the control from the skin and
// returns after its own layout. A reapplication also keeps the run-time enabled state, sends a
// change of visibility through SetVisible, rebinds the existing children by name and closes the
// rest. A null descriptor changes nothing and still returns S_OK.
HRESULT LControl::ApplyDescriptor(const RCPtr<LControlDescriptor>& newDescriptor) {
    if (!newDescriptor)
        return S_OK;
    // Holds the control for the whole call, since focus changes, closing children and the
    // OnCreated hook could otherwise drop its last reference.
    RCPtr<LControl> self(this);
    bool reapplying = created;
    bool oldVisible = true;
    bool oldEnabled = true;
    // The old flags are read, and clipping is switched back on, while the old layout is still in
    // place. If the new layout is unclipped, AddUnclippedToAncestors registers the control again
    // further down.
    if (reapplying && layout) {
        oldVisible = layout->isVisible;
        oldEnabled = layout->isEnabled;
        SetClipToParent(true);
    }

    descriptor = newDescriptor;
    // A descriptor without a layout gets the default one, so `layout` is not null from here on.
    layout =
        newDescriptor->layout ? newDescriptor->layout->CreateCopy() : LLayoutDescriptor::Create();

    // A root control with a window is made visible whatever the skin says. On a reapplication its
    // window also keeps its place and size instead of taking those of the new skin.
    if (!parent && host) {
        layout->isVisible = true;
        if (reapplying) {
            RectT<LONG> client = host->GetClientRect();
            RectT<LONG> window{client.x, client.y, RoundToLong(rect.width),
                               RoundToLong(rect.height)};
            if (AdjustWindowRect(window) == 1)
                host->SetWindowRect(window);
            LPositionSpec xPosition;
            LPositionSpec yPosition;
            LSizeSpec xSize;
            LSizeSpec ySize;
            // The relative parts are zeroed and the absolute parts take the client origin and the
            // control's current size. The kinds, anchors and docking flags still come from the new
            // skin.
            GetPlacement(xPosition, xSize, yPosition, ySize);
            xPosition.rel = yPosition.rel = 0;
            xPosition.abs = client.x;
            yPosition.abs = client.y;
            xSize.rel = ySize.rel = 0;
            xSize.abs = rect.width;
            ySize.abs = rect.height;
            SetPlacement(xPosition, xSize, yPosition, ySize);
        }
    }

    if (reapplying) {
        // SetVisible returns early when the value already matches, so the old value is put back
        // first. The real change then runs its focus, repaint and condition steps.
        if (layout->isVisible != oldVisible) {
            bool nowVisible = layout->isVisible;
            layout->isVisible = oldVisible;
            SetVisible(nowVisible);
        }
        // Enabled is run-time state: a control disabled by the program stays disabled under the
        // new skin.
        layout->isEnabled = oldEnabled;
        Text notFocusableText;
        // An explicit creation parameter wins over the sign of the tab stop. Without one, a
        // negative tab stop means not focusable.
        if (GetCreateParam(u"NOT_FOCUSABLE", notFocusableText))
            SetNotFocusable(IsTrueText(notFocusableText));
        else
            SetNotFocusable(layout->tabStop < 0);
    }

    // The old index refers to a list that is gone, so it is set to a value that cannot be a
    // position in the new one.
    looks.SetCount(0);
    activeLookIndex = -2;
    const RCPtr<LSkinDescriptor>& skin = descriptor->skin;
    if (skin && skin->lookList) {
        bool wrap = layout->textOverflowXType == 2;
        for (ULONG i = 0; i < skin->lookList->GetCount(); ++i) {
            const RCPtr<LLookDescriptor>& lookDescriptor = skin->lookList->GetAt(i);
            AddLook(lookDescriptor ? LLook::CreateFromDescriptor(lookDescriptor, wrap) : nullptr);
        }
    }

    // While this flag is set, ApplyFont skips its layout and repaint, because the layout is done
    // once further down. The font is set after the looks are built since ApplyFont hands it to the
    // looks in the list.
    applyingFirstDescriptor = !reapplying;
    if (skin) {
        fontInheritsFromParent = skin->fontInheritsFromParent;
        fontSizeIsRelative = skin->fontSizeIsRelative;
        SetFont(skin->fontName, skin->fontSize, skin->fontStyle, fontSizeIsRelative);
    } else {
        // Empty face, size 0 and style -1 each mean "take it from the base font".
        SetFont({}, 0, -1, false);
    }
    applyingFirstDescriptor = false;

    if (!reapplying) {
        if (propertyTable) {
            Text label;
            propertyTable->GetString(u"LABEL", label);
            SetTextInternal(label, true);
        }
    } else {
        // The looks are new and have not been given the text yet. The extra character makes the
        // stored text differ from the one being set, so the call cannot be taken for no change.
        Text previous = text;
        text.Append(u'~');
        SetTextInternal(previous, true);
    }

    if (!layout->clipToParent && parent)
        AddUnclippedToAncestors(parent.Get(), 1);

    // The local array keeps the children alive while the list is emptied. Each one is then either
    // attached again or closed.
    RCPtrArray<LControl> previousChildren;
    children.CopyItems(previousChildren);
    children.RemoveAll();

    rect = {0, 0, 0, 0};
    UpdateLayout();

    if (!reapplying) {
        // The starting conditions are written straight into the parameter object, without going
        // through UpdateConditions.
        SelectLook(0);
        conditionsParam->previous = conditionsParam->conditions;
        conditionsParam->conditions = GetConditions();
        conditionsParam->point = pressPoint;
        return S_OK;
    }

    inChildRelayout = true;
    // Each match is taken out of previousChildren, so what remains is what the new skin does not
    // name. With old children a, b, c and a skin naming a, c, d, the loop attaches a and c again,
    // leaves b to be closed and creates nothing for d.
    for (ULONG i = 0; i < descriptor->children.GetCount(); ++i) {
        const RCPtr<LControlDescriptor>& childDescriptor = descriptor->children.GetAt(i);
        for (ULONG j = 0; j < previousChildren.GetCount(); ++j) {
            const RCPtr<LControl>& child = previousChildren.GetAt(j);
            if (child->name == childDescriptor->name) {
                AttachChild(child, childDescriptor);
                // The removal shifts the array under `child` and `j`, so the inner loop must end
                // here.
                previousChildren.RemoveItems(j, 1);
                break;
            }
        }
    }
    inChildRelayout = false;
    // The children the new skin does not name are closed: none of them may stay the window's
    // focus, capture or idle subscriber.
    bool droppedFocus = false;
    // The focus flags are cleared before Close, and the loss is remembered so that the focus is
    // moved once, after the loop.
    for (ULONG j = 0; j < previousChildren.GetCount(); ++j) {
        const RCPtr<LControl>& dropped = previousChildren.GetAt(j);
        if (dropped->hasFocus || dropped->containsFocus) {
            dropped->ClearFocusFlags();
            droppedFocus = true;
        }
        dropped->Close();
    }
    // The focus was inside a closed child, so this control tries to take it. If that fails, the
    // window's pending focus is cleared so that it cannot still name a closed child.
    if (droppedFocus) {
        containsFocus = false;
        const RCPtr<LRootWindow>& rootHost = GetRootHostRef();
        if (FAILED(SetFocus(true)) && rootHost)
            rootHost->SetPendingFocus(nullptr);
    }
    // The earlier layout ran with an empty child list, so it is repeated now that the children are
    // back.
    if (children.GetCount() > 0)
        UpdateLayout();
    UpdateConditions();

    OnCreated();
    children.MarkChanged();
    // Replaces the absolute placement set above: the window has kept its size, and from now on the
    // root follows the client area.
    if (!parent && host) {
        FillClientArea();
        UpdateLayout();
        InvalidateWhole();
    }
    return S_OK;
}

// Clears the flags of the whole subtree, children first, and lets each control update its
// conditions. It moves no focus itself; the caller must find a new holder.
void LControl::ClearFocusFlags() {
    hasFocus = false;
    containsFocus = false;
    for (ULONG i = children.GetCount(); i-- > 0;)
        children.GetAt(i)->ClearFocusFlags();
    UpdateConditions();
}

// Face, size and style are resolved separately, each from its argument or from the base font. The
// base is the parent's font when the control inherits, otherwise the application's default. With a
// base of size 10, a relative size of 1.5 gives scale 1.5 and size 15, while size 0 gives 10.
HRESULT LControl::SetFont(const Text& face, float size, LONG style, bool sizeIsRelative) {
    // An inheriting control whose parent has no font gets a null base and does not fall back to
    // the default font. Inherited values are then an empty face, size 0 and style 0.
    ConstRCPtr<LFont> base;
    if (fontInheritsFromParent && parent)
        base = parent->font;
    else if (LFrameworkApp* app = GetFrameworkApp())
        base = app->GetDefaultFont();
    bool useBaseFace = face.IsEmpty();
    bool useBaseSize = size <= 0 || sizeIsRelative;
    bool styleFromBase = style == -1;
    float scale = 1.0f;
    Text resolvedFace = face;
    float resolvedSize = size;
    LONG resolvedStyle = style;
    if (useBaseFace)
        resolvedFace = base ? base->GetFaceName() : Text();
    if (useBaseSize) {
        if (sizeIsRelative && size > 0)
            scale = size;
        resolvedSize = (base ? base->GetSize() : 0.0f) * scale;
    }
    if (styleFromBase)
        resolvedStyle = base ? base->GetStyle() : 0;
    ConstRCPtr<LFont> chosen;
    // When everything resolves to the base's own values its font object is shared, which saves the
    // lookup.
    if (base && resolvedFace == base->GetFaceName() && resolvedStyle == base->GetStyle() &&
        resolvedSize == base->GetSize())
        chosen = base;
    else
        chosen = FindOrCreateFont(resolvedFace, resolvedSize, resolvedStyle);
    if (!chosen)
        return E_FAIL;
    HRESULT result = ApplyFont(chosen);
    // This must follow ApplyFont, which clears the three base flags when it stores a new font. Its
    // result 1, for an equal font, passes the test too, so a change in how the font is derived is
    // recorded even when the font stays the same.
    if (result >= 0) {
        fontStyleFromBase = styleFromBase;
        fontUseBaseFace = useBaseFace;
        fontUseBaseSize = useBaseSize;
        fontSizeIsRelative = sizeIsRelative;
        fontSizeScale = scale;
    }
    return result;
}

HRESULT LControl::ApplyFont(const ConstRCPtr<LFont>& newFont) {
    if (!newFont)
        return E_INVALIDARG;
    // The looks get the font before the equality test, because they may have been rebuilt while
    // the control's font stayed the same.
    for (ULONG i = looks.GetCount(); i-- > 0;)
        if (const RCPtr<LLook>& look = looks.GetAt(i))
            look->SetFont(newFont);
    if (font && font->GetFaceName() == newFont->GetFaceName() &&
        font->GetSize() == newFont->GetSize() && font->GetStyle() == newFont->GetStyle())
        return 1;
    // The font is stored before the hook and the children run, since a child that inherits reads
    // `parent->font` in SetFont.
    font = newFont;
    fontUseBaseFace = false;
    fontUseBaseSize = false;
    fontStyleFromBase = false;
    OnFontChanged();
    for (ULONG i = 0; i < children.GetCount(); ++i)
        children.GetAt(i)->UpdateFont();
    if (!applyingFirstDescriptor) {
        UpdateLayout();
        InvalidateWhole();
    }
    return S_OK;
}

void LControl::SetEnabled(bool enabled) {
    if (!layout || layout->isEnabled == enabled)
        return;
    RCPtr<LControl> self(this);
    layout->isEnabled = enabled;
    // A disabled control may not keep the focus for itself or its subtree, so the parent takes it.
    if (!enabled && (hasFocus || containsFocus) && parent)
        parent->SetFocus(true);
    // A parent holding the focus itself passes it down as soon as this control or a descendant can
    // take it.
    if (parent && parent->hasFocus && (IsFocusableItself() || HasFocusableDescendant()))
        SetFocus(true);
    UpdateConditions();
    InvalidateWhole();
    InvalidateUnclipped();
}

bool LControl::SetVisible(bool visible) {
    if (layout && layout->isVisible != visible) {
        RCPtr<LControl> self(this);
        // Hiding invalidates before the flag changes, while the control still counts as visible.
        // Showing invalidates after the change for the same reason.
        if (!visible) {
            InvalidateWhole();
            InvalidateUnclipped();
        }
        layout->isVisible = visible;
        if (visible) {
            if (parent && parent->hasFocus && (IsFocusableItself() || HasFocusableDescendant()))
                SetFocus(true);
            InvalidateWhole();
            InvalidateUnclipped();
        } else if ((hasFocus || containsFocus) && parent) {
            parent->SetFocus(true);
        }
        UpdateConditions();
    }
    // The result is what IsVisible computes, asked even when the flag did not change. It is not
    // simply the argument.
    return IsVisible(true);
}

// Keeps the flag and the sign of the tab stop in agreement: negative means not focusable. A
// control without a layout counts as agreeing, which also keeps the sign change below from using a
// null layout.
void LControl::SetNotFocusable(bool flag) {
    bool signAgrees = !layout || (layout->tabStop < 0) == flag;
    if (flag == notFocusable && signAgrees)
        return;
    notFocusable = flag;
    // The child orders sort by TabStop, not by the switch: they are stale only when it flips.
    if (!signAgrees) {
        // Flipping the sign keeps the position: 3 becomes -3 and later 3 again. Zero has no sign,
        // so it becomes -1, and clearing the flag afterwards gives 1.
        layout->tabStop = layout->tabStop == 0 ? -1 : -layout->tabStop;
        MarkParentOrderChanged();
    }
    // The focus moves only with a parent that has it, or away from this control: the focusable
    // walk is asked only then.
    if (!parent || (!parent->hasFocus && !(flag && hasFocus)))
        return;
    if (IsFocusableItself() || HasFocusableDescendant()) {
        if (parent->hasFocus)
            SetFocus(true);
    } else if (flag && hasFocus) {
        parent->SetFocus(true);
    }
}

void LControl::SetForcedHover(bool forced) {
    if (forcedHover == forced)
        return;
    forcedHover = forced;
    UpdateConditions();
}

// Stores both axes, lays out, then reads the records back. S_OK means they still equal the
// request, and 1 means they were stored but differ after the layout. The docking flags are
// compared before they are overwritten, because only a change in them marks the parent's order
// here.
HRESULT LControl::SetPlacement(const LPositionSpec& xPosition, const LSizeSpec& xSize,
                               const LPositionSpec& yPosition, const LSizeSpec& ySize) {
    if (!layout)
        return E_FAIL;
    if (layout->xIsDocked != xPosition.docked || layout->yIsDocked != yPosition.docked)
        MarkParentOrderChanged();
    layout->SetAxis(0, xPosition, xSize);
    layout->SetAxis(1, yPosition, ySize);
    UpdateLayout();
    LPositionSpec position;
    LSizeSpec size;
    layout->GetAxis(0, position, size);
    bool equal = position == xPosition && size == xSize;
    layout->GetAxis(1, position, size);
    equal = equal && position == yPosition && size == ySize;
    return equal ? S_OK : 1;
}

// Needs a layout: unlike the setters, it does not test for one.
void LControl::GetPlacement(LPositionSpec& xPosition, LSizeSpec& xSize, LPositionSpec& yPosition,
                            LSizeSpec& ySize) const {
    layout->GetAxis(0, xPosition, xSize);
    layout->GetAxis(1, yPosition, ySize);
}

// Starts from the current placement, so the docking flags survive. Both axes then get offset 0 and
// the full size of the parent's client area.
HRESULT LControl::FillClientArea() {
    if (!layout)
        return E_FAIL;
    LPositionSpec xPosition;
    LPositionSpec yPosition;
    LSizeSpec xSize;
    LSizeSpec ySize;
    GetPlacement(xPosition, xSize, yPosition, ySize);
    for (LPositionSpec* position : {&xPosition, &yPosition}) {
        position->kind = LPositionSpec::kClient;
        position->anchor = 0;
        position->rel = 0;
        position->abs = 0;
    }
    for (LSizeSpec* size : {&xSize, &ySize}) {
        size->kind = LSizeSpec::kClient;
        size->rel = 1.0f;
        size->abs = 0;
    }
    return SetPlacement(xPosition, xSize, yPosition, ySize);
}

// Does for one axis what SetPlacement does for two, with the same results of S_OK or 1. The axis
// is checked first because the docking comparison would treat any value other than 0 as Y.
HRESULT LControl::SetAxisPlacement(LONG axis, const LPositionSpec& position,
                                   const LSizeSpec& size) {
    if (!layout)
        return E_FAIL;
    if (axis != 0 && axis != 1)
        return E_INVALIDARG;
    if ((axis == 0 ? layout->xIsDocked : layout->yIsDocked) != position.docked)
        MarkParentOrderChanged();
    layout->SetAxis(axis, position, size);
    UpdateLayout();
    LPositionSpec storedPosition;
    LSizeSpec storedSize;
    layout->GetAxis(axis, storedPosition, storedSize);
    return storedPosition == position && storedSize == size ? S_OK : 1;
}

// Sets the size limits of one axis, not its position. A bad axis is refused by the descriptor, and
// that error is returned before any layout runs.
HRESULT LControl::SetAxisPlacementFrom(LONG axis, const LSizeLimitSpec& minimum,
                                       const LSizeLimitSpec& maximum) {
    if (!layout)
        return E_FAIL;
    HRESULT stored = layout->SetAxisLimits(axis, minimum, maximum);
    if (FAILED(stored))
        return stored;
    UpdateLayout();
    LSizeLimitSpec storedMinimum;
    LSizeLimitSpec storedMaximum;
    layout->GetAxisLimits(axis, storedMinimum, storedMaximum);
    return storedMinimum == minimum && storedMaximum == maximum ? S_OK : 1;
}

HRESULT LControl::SetDragMode(LONG mode, LONG flags) {
    dragMode = mode;
    dragFlags = flags;
    return S_OK;
}

HRESULT LControl::SetDragThreshold(LONG pixels) {
    if (pixels < 0)
        return E_INVALIDARG;
    dragThreshold = pixels;
    return S_OK;
}

void LControl::SetCursorId(HCURSOR cursor) {
    if (cursorId == cursor)
        return;
    HCURSOR previous = cursorId;
    cursorId = cursor;
    // The window's cursor is touched only while the mouse is over this control. Otherwise the new
    // handle is just remembered.
    if (!mouseOver)
        return;
    const RCPtr<LRootWindow>& rootHost = GetRootHostRef();
    if (!rootHost)
        return;
    HCURSOR shown = rootHost->SetCursor(cursorId);
    // The handle returned by the window is saved only when this control had no cursor before.
    // Swapping one of its own cursors for another leaves savedCursor alone.
    if (!previous)
        savedCursor = shown;
}

void LControl::ApplyCursor() {
    if (const RCPtr<LRootWindow>& rootHost = GetRootHostRef())
        rootHost->SetCursor(cursorId);
}

// All refusals come before the first change, so a refused control stays where it is. The same
// parent again, or null for a control without one, returns 1.
HRESULT LControl::SetParent(const RCPtr<LControl>& newParent) {
    if (newParent.Get() == parent.Get())
        return 1;
    // A parent below the control itself would make the tree a cycle.
    for (const LControl* ancestor = newParent.Get(); ancestor; ancestor = ancestor->parent.Get())
        if (ancestor == this)
            return E_INVALIDARG;
    // A parent that refuses the name leaves the control where it is.
    if (newParent && newParent->FindChild(name))
        return E_FAIL;
    // Leaving the parent's child list may release the last other reference.
    RCPtr<LControl> self(this);
    if (parent) {
        // The area is invalidated while the old parent is still linked, so that the place being
        // left is repainted.
        InvalidateWhole();
        parent->ForgetRemoval(self);
        parent->children.Remove(self);
    } else {
        host = nullptr;
    }
    if (newParent) {
        newParent->CloseTransientChildren();
        HRESULT added = newParent->children.Add(self);
        if (FAILED(added))
            return added;
    }
    return S_OK;
}

// Only a control without a parent can be given a window. A null host detaches it, and
// OnHostChanged runs in both cases. A new host receives the control's text for its root control
// and its title.
HRESULT LControl::SetHost(const RCPtr<LRootWindow>& newHost) {
    if (parent)
        return E_FAIL;
    RCPtr<LControl> self(this);
    host = newHost;
    if (host) {
        if (const RCPtr<LControl>& root = host->GetRootControl())
            root->SetText(text);
        if (IWindowOSServices* services = host->GetServices())
            services->SetWindowTitle(text);
    }
    OnHostChanged();
    return S_OK;
}

HRESULT LControl::ShowToolTip(bool show) {
    LFrameworkApp* app = GetFrameworkApp();
    if (show) {
        // An empty tip, or an application without a factory or a tooltip descriptor, is no error:
        // nothing is shown and the result is S_OK.
        Text tip = GetToolTipText();
        if (tip.IsEmpty() || !app || !app->GetControlFactory())
            return S_OK;
        const RCPtr<LControlFactory>& factory = app->GetControlFactory();
        const RCPtr<LControlDescriptor>& tipDescriptor =
            factory->FindTopLevelDescriptor(u"toolTip");
        if (!tipDescriptor)
            return S_OK;
        RCPtr<LControl> self(this);
        RCPtr<LControl> made = factory->CreateControl(tipDescriptor, self);
        if (auto* toolTip = dynamic_cast<LToolTip*>(made.Get())) {
            toolTip->SetText(tip);
            toolTip->ShowAt();
        }
        return S_OK;
    }
    // The tip is looked up as a child by name. The cast gives null when there is no such child or
    // it is of another type, and then nothing is hidden.
    if (auto* toolTip = dynamic_cast<LToolTip*>(FindChild(u"toolTip").Get()))
        toolTip->Hide();
    return S_OK;
}

} // namespace VX
