// The popup menu's model: its descriptor, the rows built from it, their widths and heights, the
// items' hot-key texts and the states the owner reports. Input, sub-menus, placement and
// execution are in PopupMenuInput.cpp.
#include "VXFramework/Controls/PopupMenu.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/Controls/Label.h"
#include "VXFramework/Controls/MenuListBoxItem.h"
#include "VXFramework/Renderer/Renderer.h"
#include "VXFramework/System/KeyNames.h"

#include <cmath>

namespace VX {

namespace {

constexpr ULONG kMouseOver = 0x4;
constexpr LONG kRowFrameExtra = 20;
// Check box looks of a menu row: unchecked, checked, checked under the pointer.
constexpr LONG kCheckOff = 0;
constexpr LONG kCheckOn = 7;
constexpr LONG kCheckOnHover = 8;

// Drops the fraction towards zero: 12.9 gives 12 and -12.9 gives -12.
LONG Truncated(double value) {
    return static_cast<LONG>(std::trunc(value));
}

// The right edge of a row's child, 0 when the row lacks it.
double RightEdge(const RCPtr<LControl>& child) {
    return child ? child->GetRect().x + child->GetRect().width : 0.0;
}

// Measures in the font of the given control, so a label and its hot-key text may use different
// fonts. Without a renderer, control or text the width is 0.
float TextWidth(const RCPtr<LRenderer>& renderer, const LControl::Text& text,
                const RCPtr<LControl>& control) {
    if (!renderer || !control || text.IsEmpty())
        return 0.0f;
    return renderer->MeasureString(text, control->GetFontSpecRef()).width;
}

// The item's first hot key in the control's, the window's and then the application's keys: its
// display text, or empty.
LControl::Text HotKeyText(const LControl::Text& command, const RCPtr<LControl>& control,
                          const RCPtr<LRootWindow>& window) {
    if (control && control->HasHotKey(command))
        return KeyCodeToText(control->GetFirstHotKey(command));
    if (window && window->GetHotKeys() && window->GetHotKeys()->HasHotKey(command))
        return KeyCodeToText(window->GetHotKeys()->GetFirstHotKey(command));
    LFrameworkApp* app = GetFrameworkApp();
    if (app && app->GetHotKeyManager() && app->GetHotKeyManager()->HasHotKey(command))
        return KeyCodeToText(app->GetHotKeyManager()->GetFirstHotKey(command));
    return {};
}

// Fills in the whole tree below the level. An item with items of its own is only descended into
// and gets no text itself; a leaf keeps a text it already has, so a second pass over the same tree
// replaces nothing.
void ResolveLevel(LMenuDescriptor& level, const RCPtr<LControl>& control,
                  const RCPtr<LRootWindow>& window) {
    for (ULONG i = 0; i < level.GetItemCount(); ++i) {
        const RCPtr<LMenuItemDescriptor>& item = level.items.GetAt(i);
        if (!item)
            continue;
        if (item->GetItemCount() > 0) {
            ResolveLevel(*item, control, window);
            continue;
        }
        if (!item->hotKeyText.IsEmpty() || item->command.IsEmpty())
            continue;
        item->hotKeyText = HotKeyText(item->command, control, window);
    }
}

} // namespace

LPopupMenu::LPopupMenu(const RCPtr<LControl>& parent, const Text& name)
    : LCheckedListBox(parent, name) {}

LPopupMenu::~LPopupMenu() {
    menuHandler = nullptr;
    descriptor = nullptr;
    openSubMenu = nullptr;
    openSubMenuItem = nullptr;
    commandTarget = nullptr;
    itemUpdater = nullptr;
}

HRESULT LPopupMenu::Initialize() {
    if (FAILED(LCheckedListBox::Initialize()))
        return E_FAIL;
    RCPtr<LControl> self(this);
    // AddItemControl subscribes new rows through this handler, so it has to exist before the menu
    // is built at the end.
    menuHandler = LNotificationHandler<LPopupMenu>::Create(this);
    JoinHandlerChain(menuHandler);
    ApplySizeLimits();
    focusBoundary = true;
    SetPopupMode(true);
    SetIconMode(true);
    return BuildFromOwnProperties();
}

HRESULT LPopupMenu::OnCreated() {
    RCPtr<LControl> self(this);
    SetClipToParent(false);
    SetVisible(false);
    ApplySizeLimits();
    return S_OK;
}

HRESULT LPopupMenu::ApplyDescriptor(const RCPtr<LControlDescriptor>& newDescriptor) {
    HRESULT result = LCheckedListBox::ApplyDescriptor(newDescriptor);
    // Two descriptors are in play: this one is the control's skin, while the items are in menu.
    // The selection is cleared before the rows are filled anew, and the rebuild's own result is
    // not reported.
    if (SUCCEEDED(result) && descriptor) {
        RCPtr<LControl> self(this);
        ClearSelection();
        RebuildItems();
    }
    return result;
}

HRESULT LPopupMenu::BuildFromOwnProperties() {
    RCPtr<LStringTable> table = GetPropertyTable();
    // 1 is a success code, so a menu without a property table still initializes and can be given
    // its items later.
    if (!table)
        return 1;
    LStringTable::EntryList entries;
    table->CopyTo(entries);
    return SetMenuDescriptor(LMenuDescriptor::BuildFromProperties(entries));
}

HRESULT LPopupMenu::ApplySizeLimits() {
    if (!layout || !descriptor || !descriptor->layout)
        return 1;
    RCPtr<LControl> self(this);
    for (LONG axis = 0; axis < 2; ++axis) {
        LSizeLimitSpec skinMinimum;
        LSizeLimitSpec skinMaximum;
        descriptor->layout->GetAxisLimits(axis, skinMinimum, skinMaximum);
        // A limit of 0 counts as not given by the skin. An axis with both limits given keeps its
        // placement as it is.
        if (skinMinimum.abs != 0 && skinMaximum.abs != 0)
            continue;
        LSizeLimitSpec minimum;
        LSizeLimitSpec maximum;
        layout->GetAxisLimits(axis, minimum, maximum);
        // Where the skin gives no minimum, the width may not fall below the current width (180.7
        // becomes 180) and the height not below one row.
        if (skinMinimum.abs == 0) {
            if (axis == 0) {
                minimum.abs = Truncated(rect.width);
            } else {
                minimum.rel = 0;
                minimum.abs = rowHeight;
            }
        }
        SetAxisPlacementFrom(axis, minimum, maximum);
    }
    // A negative value marks the row frame as unmeasured, which makes the next RebuildItems
    // measure it again.
    itemBaseWidth = -1;
    return S_OK;
}

HRESULT LPopupMenu::SetMenuDescriptor(const RCPtr<LMenuDescriptor>& source) {
    if (!source)
        return E_INVALIDARG;
    RCPtr<LControl> self(this);
    // An open sub-menu shows an item of the old tree, so it is closed before that tree is
    // replaced.
    CloseSubMenu();
    // The menu later writes hot-key texts, labels and states into its items; working on a clone
    // keeps these out of the caller's descriptor.
    menu = source->Clone();
    // The texts must be in place before the rebuild, which includes them in the item widths. A
    // failure here is ignored: the menu is then shown without the looked-up texts.
    ResolveHotKeyTexts(menu);
    return RebuildItems();
}

RCPtr<LMenuItemDescriptor> LPopupMenu::ItemAt(LONG index) const {
    if (!menu || index < 0 || static_cast<ULONG>(index) >= menu->GetItemCount())
        return nullptr;
    return menu->items.GetAt(static_cast<ULONG>(index));
}

RCPtr<LMenuListBoxItem> LPopupMenu::GetMenuRow(ULONG position) {
    if (position >= rowPositions.size())
        return nullptr;
    // rowPositions translates a row number into an index among the children, which may hold other
    // controls as well. A row of another type gives null.
    return RCPtr<LMenuListBoxItem>::DynamicCast(children.GetAt(rowPositions[position]));
}

HRESULT LPopupMenu::RebuildItems() {
    if (!menu)
        return S_OK;
    RCPtr<LControl> self(this);
    // This reference keeps the descriptor alive through the calls below, even if menu is replaced
    // meanwhile.
    RCPtr<LMenuDescriptor> shown = menu;
    SetItemCount(static_cast<LONG>(shown->GetItemCount()));
    if (rowPositions.empty())
        return 1;
    // The last row serves as the sample for all measurements, so without rows nothing can be
    // measured.
    RCPtr<LControl> row = children.GetAt(rowPositions.back());
    RCPtr<LMenuListBoxItem> menuRow = RCPtr<LMenuListBoxItem>::DynamicCast(row);
    if (itemBaseWidth < 0) {
        RCPtr<LControl> hotKeyLabel(menuRow ? menuRow->GetHotKeyLabel().Get() : nullptr);
        RCPtr<LControl> checkBox = row->FindChild(u"checkBox");
        // The part of a row's width that does not depend on its texts: the space right of the
        // hot-key label, the space up to the check box's right edge and a fixed extra. A row 200
        // wide with edges at 190 and 24 gives 10 + 24 + 20 = 54. The result is kept until
        // ApplySizeLimits resets it.
        itemBaseWidth = Truncated(row->GetRect().width - RightEdge(hotKeyLabel)) +
                        Truncated(RightEdge(checkBox)) + kRowFrameExtra;
    }
    if (RCPtr<LListBoxItem> listRow = RCPtr<LListBoxItem>::DynamicCast(row)) {
        // The sample row is briefly turned into an empty separator and laid out to learn the
        // separator height, then turned back.
        listRow->SetSeparator(true);
        listRow->SetText(Text());
        listRow->UpdateLayout();
        separatorHeight = Truncated(listRow->GetRect().height);
        listRow->SetSeparator(false);
    }
    // Both totals start afresh because a rebuild also follows each label change; otherwise
    // separators would be counted again.
    separatorCount = 0;
    widestItemWidth = 0;
    for (ULONG i = 0; i < shown->GetItemCount(); ++i) {
        const RCPtr<LMenuItemDescriptor>& item = shown->items.GetAt(i);
        const LONG index = static_cast<LONG>(i);
        // The record holds the item itself, and MeasureMenuItemWidth reads the label back from it,
        // so it must be set before the item is measured.
        SetItemRecord(index, RCPtr<LRefCountedObject>(item.Get()), 0.0, item->GetItemCount() > 0,
                      item->separator);
        SetItemChecked(index, item->checked);
        SetItemSeparator(index, item->separator);
        if (item->separator)
            ++separatorCount;
        // There can be fewer rows than items, since the list scrolls; only items that have a row
        // at this position are laid out.
        if (i < rowPositions.size())
            children.GetAt(rowPositions[i])->UpdateLayout();
        widestItemWidth = std::max(widestItemWidth, MeasureMenuItemWidth(index));
    }
    // The scroll bar's thickness is added to the widest item, so that the bar does not take space
    // from the texts.
    SetClientWidth(static_cast<LONG>(GetBarThickness().x) + widestItemWidth);
    // The popup list's height follows its items, separators now counted.
    SetClientHeight(GetItemsHeight());
    RefreshRowsFrom(0);
    return S_OK;
}

LONG LPopupMenu::MeasureMenuItemWidth(LONG index) {
    if (index < 0 || static_cast<ULONG>(index) >= GetItemCount() || rowPositions.empty())
        return 0;
    LFrameworkApp* app = GetFrameworkApp();
    RCPtr<LRenderer> renderer = app ? app->GetRenderer() : nullptr;
    RCPtr<LControl> row = children.GetAt(rowPositions.back());
    RCPtr<LMenuListBoxItem> menuRow = RCPtr<LMenuListBoxItem>::DynamicCast(row);
    const RCPtr<LRefCountedObject>& data = GetItemRecord(static_cast<ULONG>(index)).data;
    float width = TextWidth(renderer, data ? data->ToString() : Text(), row);
    if (RCPtr<LMenuItemDescriptor> item = ItemAt(index); item && menuRow)
        width +=
            TextWidth(renderer, item->hotKeyText, RCPtr<LControl>(menuRow->GetHotKeyLabel().Get()));
    // The text widths are summed before rounding: 80.4 for the label and 41.3 for the hot key give
    // 122, and with a base width of 54 the item needs 176.
    return static_cast<LONG>(std::round(width)) + itemBaseWidth;
}

LONG LPopupMenu::MeasureItemWidth(LONG index) {
    return MeasureMenuItemWidth(index);
}

LONG LPopupMenu::GetItemsHeight() {
    // Five items with one separator, rows of 22 and separators of 6 give 4 * 22 + 6 = 94. Both
    // separator values come from RebuildItems, which therefore asks for the height only after its
    // loop.
    return (static_cast<LONG>(GetItemCount()) - separatorCount) * rowHeight +
           separatorCount * separatorHeight;
}

bool LPopupMenu::IsItemSelectable(LONG index) {
    RCPtr<LMenuItemDescriptor> item = ItemAt(index);
    return item && item->enabled && !item->separator;
}

HRESULT LPopupMenu::SwapItems(ULONG, ULONG) {
    return E_NOTIMPL;
}

HRESULT LPopupMenu::AddItemControl() {
    HRESULT result = LCheckedListBox::AddItemControl();
    // The last entry of rowPositions is taken as the row just added. A row added while there is no
    // handler gets no subscription and so never shows a status text.
    if (SUCCEEDED(result) && menuHandler && !rowPositions.empty())
        menuHandler->AddHandler(
            &LPopupMenu::OnRowHoverChange,
            RCPtr<LNotificationDistributor>(children.GetAt(rowPositions.back()).Get()),
            u"NID_HOVER_CONDITION_CHANGE", 0);
    return result;
}

HRESULT LPopupMenu::UpdateItemControl(LONG index) {
    // Items map to rows by the scroll offset: with topIndex 3, item 5 is in row 2. An item
    // scrolled out of view returns 1 and touches nothing.
    LONG position = index - topIndex;
    if (position < 0 || static_cast<ULONG>(position) >= GetRowCount())
        return 1;
    RCPtr<LControl> self(this);
    RCPtr<LMenuListBoxItem> row = GetMenuRow(static_cast<ULONG>(position));
    RCPtr<LLabel> hotKeyLabel = row ? row->GetHotKeyLabel() : nullptr;
    RCPtr<LMenuItemDescriptor> item = ItemAt(index);
    if (item) {
        if (hotKeyLabel)
            hotKeyLabel->SetText(item->hotKeyText);
        if (row)
            row->SetSeparator(item->separator);
    } else {
        if (hotKeyLabel)
            hotKeyLabel->SetText(Text());
        // A row past the last item is blanked and disabled, so that it keeps nothing from an item
        // it showed before.
        if (row) {
            row->SetEnabled(false);
            row->SetItemLook(0, true);
        }
    }
    HRESULT result = LCheckedListBox::UpdateItemControl(index);
    if (!row)
        return result;
    LONG checkLook = kCheckOff;
    if (item) {
        row->SetEnabled(item->enabled);
        if (item->checked)
            checkLook = (row->GetConditions() & kMouseOver) ? kCheckOnHover : kCheckOn;
    }
    // Set after the list box's own update, so that the menu's choice of check look is the one that
    // stays.
    row->SetCheckBoxLook(checkLook, true);
    // The hot-key text takes the row's current text colour.
    const RCPtr<LLook>& look = row->GetLook(-1);
    if (hotKeyLabel && look && look->GetTextForegroundPart())
        hotKeyLabel->SetLookObject(look->GetTextForegroundPart(), -1);
    return result;
}

HRESULT LPopupMenu::ResolveHotKeyTexts(const RCPtr<LMenuDescriptor>& level) {
    if (!level)
        return E_FAIL;
    RCPtr<LNotificationReceiver> owner = GetOwner();
    if (!owner)
        return E_FAIL;
    const RCPtr<LRootWindow>& window = GetRootHostRef();
    // The window is needed below to compare its queue with the command target.
    if (commandTarget && !window)
        return E_FAIL;
    RCPtr<LControl> control;
    RCPtr<LRootWindow> keysWindow;
    if (commandTarget) {
        // With a command target no control's keys are searched. The window's keys count only if
        // the target is that window's own queue; for any other queue just the application's keys
        // remain.
        if (commandTarget == window->GetPostingReceiver())
            keysWindow = window;
    } else {
        control = RCPtr<LControl>::DynamicCast(owner);
        if (control)
            keysWindow = control->GetRootHostRef();
    }
    ResolveLevel(*level, control, keysWindow);
    return S_OK;
}

RCPtr<LNotificationReceiver> LPopupMenu::GetOwner() {
    if (commandTarget)
        return commandTarget;
    // Passing over popup menus gives a sub-menu the same owner as the menu it opened from:
    // sub-menu, menu, button yields the button.
    for (LControl* control = parent.Get(); control; control = control->GetParent().Get())
        if (!dynamic_cast<LPopupMenu*>(control))
            return RCPtr<LNotificationReceiver>(control);
    return nullptr;
}

RCPtr<LPopupMenu> LPopupMenu::GetParentMenu() const {
    return RCPtr<LPopupMenu>::DynamicCast(parent);
}

RCPtr<LMenuItemUpdater> LPopupMenu::GetItemUpdater() {
    // An updater set from outside or found earlier is kept. While none is known each call asks the
    // owner again; an owner that is not a control, such as a queue, provides none.
    if (!itemUpdater)
        if (RCPtr<LControl> owner = RCPtr<LControl>::DynamicCast(GetOwner()))
            itemUpdater = owner->GetMenuItemUpdater();
    return itemUpdater;
}

void LPopupMenu::UpdateItemsFromOwner() {
    RCPtr<LMenuItemUpdater> updater = GetItemUpdater();
    if (!updater || !menu)
        return;
    RCPtr<LControl> self(this);
    RCPtr<LMenuDescriptor> shown = menu;
    ClearSelection();
    // The decrement inside the condition lets an unsigned index run down to 0: three items are
    // visited as 2, 1, 0, and an empty menu ends at once.
    for (ULONG i = shown->GetItemCount(); i-- > 0;) {
        RCPtr<LMenuItemDescriptor> item = shown->items.GetAt(i);
        if (!item || item->GetItemCount() > 0 || item->separator)
            continue;
        LMenuItemInfo info;
        // The query starts from the item's present state, so an owner that changes nothing leaves
        // SetItemInfo with equal values and no work.
        shown->GetItemInfo(i, info);
        if (RCPtr<LControl> control = updater->owner)
            control->QueryCommand(shown, static_cast<LONG>(i), item->command.c_str(), info);
        SetItemInfo(static_cast<LONG>(i), info);
    }
}

HRESULT LPopupMenu::SetItemInfo(LONG index, const LMenuItemInfo& info) {
    RCPtr<LMenuItemDescriptor> item = ItemAt(index);
    if (!item)
        return E_INVALIDARG;
    LMenuItemInfo current;
    menu->GetItemInfo(static_cast<ULONG>(index), current);
    if (current == info)
        return 1;
    RCPtr<LControl> self(this);
    if (!item->separator)
        item->enabled = info.enabled;
    // Only leaf items carry a check mark; for a separator or an item with a sub-menu the checked
    // value is ignored.
    if (!item->separator && item->GetItemCount() == 0) {
        item->checked = info.checked;
        SetItemChecked(index, item->checked);
    }
    // A new label can change the widest item and so the menu's size, which calls for a full
    // rebuild instead of one row's update.
    if (item->label != info.label) {
        item->label = info.label;
        RebuildItems();
    }
    UpdateItemControl(index);
    return S_OK;
}

HRESULT LPopupMenu::OnRowHoverChange(const RCPtr<LNotificationDistributor>& sender,
                                     const RCPtr<LNotification>& notification) {
    auto* change = dynamic_cast<LConditionsParam*>(notification->GetParameter().Get());
    LFrameworkApp* app = GetFrameworkApp();
    RCPtr<LControl> row = RCPtr<LControl>::DynamicCast(sender);
    LONG index = IndexOfItemControl(row);
    if (!change || !app || index < 0)
        return S_OK;
    constexpr ULONG kHover = 0x1000;
    const bool was = (change->previous & kHover) != 0;
    const bool is = (change->conditions & kHover) != 0;
    // Only the moment of entering or leaving counts, so other condition changes of a hovered row
    // do not set the text again. Leaving resets the status text even if the item had none of its
    // own.
    if (is && !was) {
        RCPtr<LMenuItemDescriptor> item = ItemAt(index);
        if (item && !item->statusText.IsEmpty())
            app->SetStatusText(item->statusText, false);
    } else if (was && !is) {
        app->ResetStatusText(false);
    }
    return S_OK;
}

} // namespace VX
