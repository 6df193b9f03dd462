// The popup menu's behaviour: focus and closing, keys, the capture hand-off between the menus of
// a chain and the titles of a menu bar, sub-menus and their timer, placement beside the pointer
// and execution of an item.
#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/ComboMenu.h"
#include "VXFramework/Controls/MainMenu.h"
#include "VXFramework/Controls/PopupMenu.h"

#include <cmath>

namespace VX {

namespace {

// Runs a chain of menus in which each one keeps the sub-menu it opened and the item that sub-menu
// belongs to. Keys enter at the focused menu and pass down to the deepest open one; closing passes
// up to the top menu, which takes down its sub-menu and then leaves its own parent. A new
// selection can start a timer, which OnIdle reads to swap the open sub-menu. The flags closed and
// closingSubMenu tell the focus handlers that a change of focus comes from the menu's own closing.
constexpr ULONG kHasFocus = 0x1;
constexpr ULONG kContainsFocus = 0x2;
constexpr ULONG kVisible = 0x800;
constexpr ULONG kKeyLeft = 0x20250000;
constexpr ULONG kKeyRight = 0x20270000;
constexpr ULONG kKeyEscape = 0x201B0000;
// The pointer rests this long (strictly more) on a row before its sub-menu opens or closes.
constexpr ULONG kSubMenuDelay = 250;

LONG Truncated(double value) {
    return static_cast<LONG>(std::trunc(value));
}

double& Axis(PointT<double>& point, LONG axis) {
    return axis == 0 ? point.x : point.y;
}

LONG Axis(const PointT<LONG>& point, LONG axis) {
    return axis == 0 ? point.x : point.y;
}

// The position record of one axis set to (relative 0, absolute value), with the size record as
// it is.
HRESULT PlaceOnAxis(LControl& control, LONG axis, double value, bool docked) {
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayout();
    if (!layout)
        return E_FAIL;
    LPositionSpec position;
    LSizeSpec size;
    layout->GetAxis(axis, position, size);
    position.rel = 0;
    position.abs = value;
    if (docked)
        position.docked = true;
    return control.SetAxisPlacement(axis, position, size);
}

} // namespace

// Focus and closing.

HRESULT LPopupMenu::SetFocus(bool forward) {
    RCPtr<LControl> self(this);
    // While the menu is being created, focus moves between it and its rows as they become
    // focusable; only a finished menu closes.
    if (created && (hasFocus || containsFocus) && !closingSubMenu && autoClose && !closed)
        CloseMenu();
    // The exemption lasts for one focus call. CloseSubMenu raises the flag so that focus coming
    // back from the removed child is not taken for a second request, which would close this menu
    // too.
    closingSubMenu = false;
    return LCheckedListBox::SetFocus(forward);
}

// A menu with a parent menu stays unfocusable whatever the caller asks for, so that the top menu
// keeps the focus and its OnKeyDown can pass the keys down.
void LPopupMenu::SetNotFocusable(bool notFocusable) {
    LCheckedListBox::SetNotFocusable(notFocusable || GetParentMenu());
}

HRESULT LPopupMenu::FocusFromClick(const RCPtr<LControl>&) {
    return S_OK;
}

void LPopupMenu::OnConditionsChanged(const RCPtr<LConditionsParam>& param) {
    LCheckedListBox::OnConditionsChanged(param);
    if (!param)
        return;
    RCPtr<LControl> self(this);
    // Leaves the bits that differ. Focus going from the menu to a row turns 0x1 into 0x2: changed
    // is 0x3, but a focus bit is still set and the menu stays open. From 0x1 to 0 none is left,
    // and a finished, visible top menu closes.
    const ULONG changed = param->previous ^ param->conditions;
    const bool topMenu = !GetParentMenu();
    if (created && (changed & (kHasFocus | kContainsFocus)) && topMenu &&
        !(param->conditions & (kHasFocus | kContainsFocus)) && layout && layout->isVisible &&
        rect.width > 0 && rect.height > 0 && autoClose && !closed)
        CloseMenu();
    if (changed & kVisible) {
        if (param->conditions & kVisible)
            UpdateItemsFromOwner();
        else if (topMenu)
            CloseSubMenu();
    }
}

HRESULT LPopupMenu::CloseMenu() {
    RCPtr<LControl> self(this);
    // Set first, since the removal below can move the focus and come back through SetFocus or
    // OnConditionsChanged, which both test this flag before they call CloseMenu.
    closed = true;
    // A sub-menu hands the request up, so each menu on the way is marked closed and the top one
    // alone removes itself. Its CloseSubMenu then takes down the branch below it.
    if (RCPtr<LPopupMenu> parentMenu = GetParentMenu()) {
        parentMenu->CloseMenu();
        return S_OK;
    }
    StopSubMenuTimer();
    CloseSubMenu();
    if (!parent)
        return S_OK;
    return RCPtr<LControl>(parent)->RemoveChild(self);
}

// Keys.

HRESULT LPopupMenu::OnKeyDown(const RCPtr<LKeyParam>& key) {
    if (!key)
        return 1;
    RCPtr<LControl> self(this);
    // Sub-menus never take the focus: the keys of the focused menu belong to its open sub-menu.
    if (RCPtr<LPopupMenu> sub = openSubMenu; sub && !sub->IsClosed())
        return sub->OnKeyDown(key);
    switch (key->key.code) {
    // With menus A, B and C open in that order, the key arrives in C, which has B close it; the
    // next key then stops at B. A top menu has no parent menu and changes nothing.
    case kKeyLeft:
        if (RCPtr<LPopupMenu> parentMenu = GetParentMenu())
            parentMenu->CloseSubMenu();
        return S_OK;
    case kKeyRight:
        if (RCPtr<LMenuItemDescriptor> item = CaretItem(); item && item->GetItemCount() > 0)
            OpenCaretSubMenu(false);
        return S_OK;
    case kKeyEscape:
        if (autoClose && !closed)
            CloseMenu();
        return S_OK;
    default:
        return LCheckedListBox::OnKeyDown(key);
    }
}

// The capture hand-off.

HRESULT LPopupMenu::OnMouseMove(const RCPtr<LPointWithModifiersParam>& param) {
    HRESULT result = LCheckedListBox::OnMouseMove(param);
    RCPtr<LRootWindow> window = GetRootHostRef();
    if (!leftDrag || !window || !window->GetRootControl())
        return result;
    RCPtr<LControl> self(this);
    const PointT<LONG> cursor = window->GetCursorPos();
    PointT<double> point{static_cast<double>(cursor.x), static_cast<double>(cursor.y)};
    // Brings the cursor from the root control's coordinates into this menu's own, so that it can
    // be tested against 0 and the size. The right and bottom edges count as outside: at width 120,
    // x 119 is inside and 120 is not.
    MapPointFromControl(window->GetRootControl(), point);
    if (point.x >= 0 && point.x < rect.width && point.y >= 0 && point.y < rect.height)
        return result;
    PointT<LONG> local{0, 0};
    RCPtr<LControl> under = window->ControlAtPoint(cursor, local, false);
    if (!under)
        return result;
    if (dynamic_cast<LComboMenu*>(under.Get())) {
        under->BeginCapture(1, 0, 0);
        return result;
    }
    // Climbs from the control under the pointer to the nearest popup menu and decides on that one
    // alone: it takes the capture if it belongs to this chain, and an unrelated menu gets nothing.
    for (LControl* control = under.Get(); control; control = control->GetParent().Get())
        if (auto* menu = dynamic_cast<LPopupMenu*>(control)) {
            RCPtr<LPopupMenu> other(menu);
            if (IsInMenuChain(other))
                other->BeginCapture(1, 0, 0);
            break;
        }
    return result;
}

bool LPopupMenu::IsInMenuChain(const RCPtr<LPopupMenu>& other) const {
    if (!other)
        return false;
    for (const LPopupMenu* sub = openSubMenu.Get(); sub; sub = sub->openSubMenu.Get())
        if (sub == other.Get())
            return true;
    for (RCPtr<LPopupMenu> up = GetParentMenu(); up; up = up->GetParentMenu())
        if (up == other)
            return true;
    return false;
}

// Sub-menus.

void LPopupMenu::StartSubMenuTimer() {
    // Each call starts the rest period anew, but BeginIdle runs only if no timer is pending, so
    // that the one EndIdle in StopSubMenuTimer balances it. After selections at 1000 and 1100 ms
    // the timer is due from 1351 ms.
    hoverTime = ApplicationMilliseconds();
    if (!timerPending) {
        timerPending = true;
        BeginIdle();
    }
}

void LPopupMenu::StopSubMenuTimer() {
    if (timerPending) {
        timerPending = false;
        EndIdle();
    }
}

void LPopupMenu::OnSelectionChanged() {
    LCheckedListBox::OnSelectionChanged();
    RCPtr<LMenuItemDescriptor> item = CaretItem();
    if (!item)
        return;
    RCPtr<LControl> self(this);
    // A selection made in this sub-menu shows that it is in use: the parent menu puts its own
    // selection back on the row that opened it and drops a pending close.
    if (RCPtr<LPopupMenu> parentMenu = GetParentMenu())
        parentMenu->SelectOpenSubMenuItem();
    // A row without sub-items has nothing to open, but another row's open sub-menu still has to
    // go. The timer delays that, which lets the pointer cross such a row on its way to the
    // sub-menu.
    if (item->GetItemCount() == 0) {
        if (openSubMenu)
            StartSubMenuTimer();
        return;
    }
    if (openSubMenuItem.Get() == item.Get()) {
        StopSubMenuTimer();
        return;
    }
    RCPtr<LRootWindow> window = GetRootHostRef();
    if (!window || !window->GetRootControl() || ItemIndexToRowPosition(caret) < 0)
        return;
    const PointT<LONG> cursor = window->GetCursorPos();
    PointT<double> point{static_cast<double>(cursor.x), static_cast<double>(cursor.y)};
    MapPointFromControl(window->GetRootControl(), point);
    // A selection moved by key while the pointer is elsewhere does not start the timer. Rounding
    // down keeps a point just outside the menu outside: -0.4 becomes -1, where truncation would
    // give 0.
    if (ItemIndexAtPoint({static_cast<LONG>(std::floor(point.x)),
                          static_cast<LONG>(std::floor(point.y))}) == caret)
        StartSubMenuTimer();
}

void LPopupMenu::SelectOpenSubMenuItem() {
    RCPtr<LControl> self(this);
    if (openSubMenuItem && CaretItem().Get() != openSubMenuItem.Get())
        for (LONG i = static_cast<LONG>(GetItemCount()); i-- > 0;)
            if (ItemAt(i).Get() == openSubMenuItem.Get()) {
                SelectItems(i, i, true);
                break;
            }
    StopSubMenuTimer();
}

void LPopupMenu::OnIdle() {
    LCheckedListBox::OnIdle();
    if (!timerPending || ApplicationMilliseconds() - hoverTime <= kSubMenuDelay)
        return;
    RCPtr<LControl> self(this);
    // This also stops the timer, so one rest on a row acts once. If the caret row has no
    // sub-items, the work ends here with the branch closed.
    CloseSubMenu();
    if (RCPtr<LMenuItemDescriptor> item = CaretItem(); item && item->GetItemCount() > 0)
        OpenSubMenu(caret);
}

void LPopupMenu::OpenCaretSubMenu(bool unlessOpen) {
    RCPtr<LMenuItemDescriptor> item = CaretItem();
    if (unlessOpen && item && openSubMenuItem.Get() == item.Get())
        return;
    // OpenSubMenu rebuilds a sub-menu even if it is already open, so a caller that must not
    // disturb it passes true for unlessOpen.
    if (SUCCEEDED(OpenSubMenu(caret)) && openSubMenu)
        openSubMenu->SelectItems(0, 0, true);
}

// Creates the sub-menu as a child from a clone of this menu's descriptor with its own copy of the
// layout, fills it from the item, fits it into the window and shows it last. The item, application
// and descriptor are checked before the open sub-menu is closed, so a failure there leaves the old
// one in place.
HRESULT LPopupMenu::OpenSubMenu(LONG index) {
    RCPtr<LMenuItemDescriptor> item = ItemAt(index);
    if (!item || item->GetItemCount() == 0)
        return E_INVALIDARG;
    LFrameworkApp* app = GetFrameworkApp();
    if (!app || !app->GetControlFactory() || !descriptor || !descriptor->layout)
        return E_FAIL;
    RCPtr<LControl> self(this);
    CloseSubMenu();
    const RCPtr<LControlFactory>& factory = app->GetControlFactory();
    RCPtr<LControlDescriptor> subDescriptor =
        factory->CloneDescriptor(descriptor, descriptor->layout->CreateCopy(), u"submenu");
    // A sub-menu closed before is still a child (of the same name) until its removal is done.
    CloseTransientChildren();
    RCPtr<LControl> created = factory->CreateControl(subDescriptor, self);
    RCPtr<LPopupMenu> sub = RCPtr<LPopupMenu>::DynamicCast(created);
    if (!sub) {
        if (created)
            RemoveChild(created);
        return E_FAIL;
    }
    openSubMenu = sub;
    openSubMenuItem = RCPtr<LMenuDescriptor>(item.Get());
    // Needs this menu as the parent already, because the sub-menu finds its item through
    // GetParentMenu. It comes before the size is read below, because it builds the rows.
    sub->SetSubMenuSource(index);
    sub->commandTarget = commandTarget;
    sub->autoClose = autoClose;

    RCPtr<LRootWindow> window = GetRootHostRef();
    const PointT<LONG> windowSize = window ? window->GetClientSize() : PointT<LONG>{0, 0};
    const RectT<double> row = GetItemRect(index);
    const LONG subWidth = Truncated(sub->GetRect().width);
    const LONG subHeight = Truncated(sub->GetRect().height);
    const PointT<double> inRoot = GetRectInRoot();
    const LONG menuX = Truncated(inRoot.x);
    const LONG menuY = Truncated(inRoot.y);
    LONG x = Truncated(row.x + row.width);
    // Beside the row on the right if it fits, else on the left. With the menu at 500, the row
    // ending at 200, a sub-menu 150 wide and a window of 800, 850 is too far and x becomes -150,
    // which is 350 in the window. If the left side would start below 0 too, it goes back to the
    // right.
    if (subWidth + x + menuX > windowSize.x) {
        x = -subWidth;
        if (menuX + x < 0)
            x = Truncated(row.x + row.width);
    }
    LONG y = Truncated(row.y);
    // Moves the sub-menu up until its bottom meets the window's. One 700 high in a window of 600,
    // with this menu at 50, gets -150, which is -100 in the window, so the next test puts it at
    // this menu's top.
    if (subHeight + y + menuY > windowSize.y)
        y = windowSize.y - menuY - subHeight;
    if (menuY + y < 0)
        y = 0;
    PlaceOnAxis(*sub, 0, x, false);
    PlaceOnAxis(*sub, 1, y, false);
    sub->itemUpdater = GetItemUpdater();
    sub->SetVisible(true);
    return S_OK;
}

HRESULT LPopupMenu::SetSubMenuSource(LONG index) {
    RCPtr<LPopupMenu> parentMenu = GetParentMenu();
    if (!parentMenu)
        return E_INVALIDARG;
    RCPtr<LMenuItemDescriptor> item = parentMenu->ItemAt(index);
    if (!item || item->GetItemCount() == 0)
        return E_INVALIDARG;
    RCPtr<LControl> self(this);
    CloseSubMenu();
    // The item itself serves as the sub-menu's menu, its sub-items becoming the rows. The deeper
    // sub-menu was closed first because it hangs on the rows being replaced.
    menu = RCPtr<LMenuDescriptor>(item.Get());
    ResolveHotKeyTexts(menu);
    return RebuildItems();
}

HRESULT LPopupMenu::CloseSubMenu() {
    RCPtr<LControl> self(this);
    StopSubMenuTimer();
    if (RCPtr<LPopupMenu> sub = openSubMenu) {
        // Raised while the child is hidden and removed, so that a focus call on this menu in
        // between does not close it as well. The recursive call takes down the deeper sub-menus
        // first.
        closingSubMenu = true;
        sub->CloseSubMenu();
        sub->SetVisible(false);
        RemoveChild(RCPtr<LControl>(sub.Get()));
        openSubMenu = nullptr;
    }
    openSubMenuItem = nullptr;
    closingSubMenu = false;
    return S_OK;
}

// Activation.

bool LPopupMenu::OnItemActivated() {
    RCPtr<LMenuItemDescriptor> item = CaretItem();
    if (!item)
        return false;
    RCPtr<LControl> self(this);
    if (item->GetItemCount() > 0)
        OpenCaretSubMenu(true);
    else
        ExecuteItem(item);
    return true;
}

HRESULT LPopupMenu::ExecuteItem(const RCPtr<LMenuItemDescriptor>& item) {
    RCPtr<LControl> self(this);
    // A menu of a menu bar gives the focus back to the control that had it before the bar.
    for (LControl* control = parent.Get(); control; control = control->GetParent().Get())
        if (auto* bar = dynamic_cast<LMainMenu*>(control)) {
            // The earlier control gets the focus only if it still has a root window. The menu's
            // loss of focus can already close it through OnConditionsChanged, which is why the
            // steps below test closed again.
            if (RCPtr<LControl> before = bar->GetFocusBeforeMenu();
                before && before->GetRootHostRef())
                before->SetFocus(true);
            break;
        }
    if (autoClose && !closed)
        SetVisible(false);
    if (RCPtr<LNotificationReceiver> owner = GetOwner()) {
        LNotificationDistributor::SendNotification(
            CreateNotification(u"NID_ITEM_ACTIVATED", nullptr));
        // An item without a command names no notification.
        if (item && !item->command.IsEmpty()) {
            RCPtr<LMenuActivationParam> param = LMenuActivationParam::Create(menu, caret);
            owner->ReceiveNotification(
                nullptr,
                CreateNotification(item->command.c_str(), RCPtr<LRefCountedObject>(param.Get())));
        }
    }
    if (autoClose && !closed)
        CloseMenu();
    // A chain that does not close itself is closed by the owner of its top menu, which hears
    // only the top menu: an item executed in a sub-menu is reported there too.
    if (!autoClose) {
        RCPtr<LPopupMenu> top(this);
        while (RCPtr<LPopupMenu> up = top->GetParentMenu())
            top = up;
        if (top.Get() != this)
            top->LNotificationDistributor::SendNotification(
                CreateNotification(u"NID_ITEM_ACTIVATED", nullptr));
    }
    return S_OK;
}

HRESULT LPopupMenu::SetCommandTarget(const RCPtr<LNotificationQueue>& queue) {
    if (!queue)
        return E_INVALIDARG;
    // The target can be set once; a second call fails and keeps the first.
    if (commandTarget)
        return E_FAIL;
    RCPtr<LControl> self(this);
    commandTarget = queue->GetPostingReceiver();
    if (menu) {
        ResolveHotKeyTexts(menu);
        RebuildItems();
    }
    return S_OK;
}

// Placement.

HRESULT LPopupMenu::PlaceBeside() {
    RCPtr<LControl> self(this);
    RCPtr<LRootWindow> window = GetRootHostRef();
    if (window) {
        const PointT<LONG> pointer = window->GetCursorPos();
        const PointT<LONG> windowSize = window->GetClientSize();
        // Root-window coordinates less this offset are the parent's client coordinates. The
        // layout moves a child by its parent's scroll offset itself: the offset leaves it out.
        PointT<double> offset{0, 0};
        if (parent) {
            const PointT<double> parentInRoot = parent->GetRectInRoot();
            const RectT<double> client =
                parent->GetLook(-1) ? parent->GetLookRect(-1) : RectT<double>{0, 0, 0, 0};
            offset = {parentInRoot.x + client.x, parentInRoot.y + client.y};
        }
        const PointT<LONG> size{Truncated(rect.width), Truncated(rect.height)};
        for (LONG axis = 0; axis < 2; ++axis) {
            // With the pointer at 780, a size of 150 and a window of 800, 930 is too far and c
            // becomes 650; a parent offset of 20 then gives 630. A menu larger than the window
            // starts at 0, so its far end is the part cut off.
            LONG c = Axis(pointer, axis);
            if (c + Axis(size, axis) > Axis(windowSize, axis))
                c = Axis(windowSize, axis) - Axis(size, axis);
            if (c < 0)
                c = 0;
            PlaceOnAxis(*this, axis, c - Truncated(Axis(offset, axis)), true);
        }
    }
    SetVisible(true);
    // A finished menu that is asked for the focus while it has it closes itself in SetFocus, so a
    // menu that already has it is not asked.
    if (!hasFocus)
        SetFocus(true);
    return S_OK;
}

} // namespace VX
