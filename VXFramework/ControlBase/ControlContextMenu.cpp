// A control's context menu: the descriptor it keeps, the binding of the menu's commands that are
// hot-key commands (so that choosing one in the menu acts as pressing its key), the menus built
// from the control's "CONTEXT_MENU" properties, and the popup that shows the menu on a right click.
#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/MenuDescriptor.h"
#include "VXFramework/Controls/PopupMenu.h"

#include <set>

namespace VX {

namespace {

bool WindowHasHotKey(const RCPtr<LRootWindow>& window, const StringT<WCHAR, char>& command) {
    return window && window->GetHotKeys() && window->GetHotKeys()->HasHotKey(command);
}

const RCPtr<LGlobalHotKeyManager>& ApplicationHotKeys() {
    static const RCPtr<LGlobalHotKeyManager> none;
    LFrameworkApp* app = GetFrameworkApp();
    return app ? app->GetHotKeyManager() : none;
}

// The menu of the entries whose key begins with the prefix, the prefix taken off; false (and
// nothing appended) when there are none.
bool AppendMenu(const LStringTable& table, const StringT<WCHAR, char>& prefix,
                RCPtrArray<LMenuDescriptor>& out) {
    LStringTable::EntryList entries;
    table.GetEntriesWithPrefix(prefix, entries);
    if (entries.GetCount() == 0)
        return false;
    for (ULONG i = 0; i < entries.GetCount(); ++i)
        entries.GetAt(i).first = entries.GetAt(i).first.Mid(static_cast<int>(prefix.GetLength()));
    out.AppendItem(LMenuDescriptor::BuildFromProperties(entries));
    return true;
}

} // namespace

HRESULT LControl::SetContextMenu(const RCPtr<LMenuDescriptor>& menu) {
    if (contextMenu)
        BindMenuHotKeys(contextMenu, false);
    contextMenu = menu;
    if (contextMenu)
        BindMenuHotKeys(contextMenu, true);
    return S_OK;
}

HRESULT LControl::BindMenuHotKeys(const RCPtr<LMenuDescriptor>& menu, bool bind) {
    if (!menu)
        return E_INVALIDARG;
    const RCPtr<LRootWindow>& window = GetRootHostRef();
    for (ULONG i = 0; i < menu->items.GetCount(); ++i) {
        const RCPtr<LMenuItemDescriptor>& item = menu->items.GetAt(i);
        if (!item)
            continue;
        if (item->GetItemCount() > 0) {
            BindMenuHotKeys(RCPtr<LMenuDescriptor>(item.Get()), bind);
            continue;
        }
        if (!handler)
            continue;
        if (!bind) {
            // Every binding this menu made goes, also of a command that has lost its key since
            // (the window's or the application's keys changed, or the control moved windows).
            LNotificationHandler<LControl>::Callback callback = nullptr;
            ULONG flags = 0;
            handler->GetHandler(nullptr, item->command.c_str(), callback, flags);
            if (callback == &LControl::OnMenuCommand)
                handler->RemoveHandler(nullptr, item->command.c_str());
            continue;
        }
        const RCPtr<LGlobalHotKeyManager>& application = ApplicationHotKeys();
        if (WindowHasHotKey(window, item->command) ||
            (application && application->HasHotKey(item->command)))
            handler->AddDirectHandler(&LControl::OnMenuCommand, item->command.c_str());
    }
    return S_OK;
}

HRESULT LControl::OnMenuCommand(const RCPtr<LNotificationDistributor>&,
                                const RCPtr<LNotification>& notification) {
    if (!notification)
        return 1;
    const WCHAR* command = notification->GetID();
    const RCPtr<LRootWindow>& window = GetRootHostRef();
    const RCPtr<LGlobalHotKeyManager>& table =
        WindowHasHotKey(window, command) ? window->GetHotKeys() : ApplicationHotKeys();
    if (table)
        SendNotificationTo(table->GetListener(), command, nullptr);
    return 1;
}

HRESULT LControl::ShowContextMenu(const RCPtr<LMenuDescriptor>& menu) {
    LFrameworkApp* app = GetFrameworkApp();
    if (!app || !app->GetControlFactory())
        return S_OK;
    const RCPtr<LControlFactory>& factory = app->GetControlFactory();
    const RCPtr<LControlDescriptor>& skin = factory->FindTopLevelDescriptor(u"contextMenu");
    if (!skin)
        return S_OK;
    RCPtr<LControl> self(this);
    // A menu shown before goes first: its name is the new one's.
    if (RCPtr<LControl> old = FindChild(u"contextMenu"))
        RemoveChild(old);
    CloseTransientChildren();
    RCPtr<LControl> created = factory->CreateControl(skin, self);
    RCPtr<LPopupMenu> popup = RCPtr<LPopupMenu>::DynamicCast(created);
    if (!popup) {
        if (created)
            RemoveChild(created);
        return S_OK;
    }
    popup->SetVisible(false);
    popup->SetMenuDescriptor(menu);
    OnContextMenuOpening(created);
    popup->PlaceBeside();
    return S_OK;
}

LONG LControl::BuildContextMenuDescriptor(RCPtrArray<LMenuDescriptor>& out) {
    RCPtr<LStringTable> table = GetPropertyTable();
    if (!table)
        return 1;
    const Text group = u"CONTEXT_MENU";
    const Text dot = u".";
    if (AppendMenu(*table, group + dot, out))
        return 1;
    // Each group takes only the keys of its own name followed by "." (a group whose name
    // begins with another's must not lend it its entries).
    LStringTable::EntryList entries;
    table->GetEntriesWithPrefix(group, entries);
    std::set<Text> groups;
    for (ULONG i = 0; i < entries.GetCount(); ++i) {
        const Text& key = entries.GetAt(i).first;
        if (LONG at = key.Find(dot); at >= 0)
            groups.insert(key.Left(static_cast<ULONG>(at)));
    }
    for (const Text& name : groups)
        AppendMenu(*table, name + dot, out);
    return 1;
}

} // namespace VX
