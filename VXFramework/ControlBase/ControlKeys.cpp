// The key path of LControl. The window host gives every key to the focus control (OnKey): the
// control's own hot keys may consume it, then OnKeyDown; what it leaves goes up. Tab moves the
// focus through the containers' tab orders (OnTabKey), leaving a container at its end, so that
// Tab walks the whole window and the window host (CycleFocus) restarts the cycle or moves on to
// the next window; a key's fromKeyboard flag plays no part in it. Any other key is offered to the
// siblings' hot keys (SendSiblingKey, in the order OrderSiblingKeyReceivers gives), then to the
// window's hot keys, then to the application's.
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"

#include <algorithm>
#include <climits>

namespace VX {

namespace {

constexpr ULONG kTab = 9;

bool IsTab(const KeyCode& key) {
    return key.GetVirtualKey() == kTab && !(key.code & KeyCode::kNoKey) &&
           (key.code & KeyCode::kPressed);
}

const RCPtr<LControl>& LastOnPath(const RCPtr<LKeyParam>& key) {
    ULONG count = key->controls.GetCount();
    return count ? key->controls.GetAt(count - 1) : LControl::Null();
}

HRESULT OfferToApplication(const KeyCode& key) {
    LFrameworkApp* app = GetFrameworkApp();
    if (!app || !app->GetHotKeyManager())
        return 1;
    return RCPtr<LGlobalHotKeyManager>(app->GetHotKeyManager())->HandleKey(key);
}

// The window's hot keys, then (when they leave it) the application's.
HRESULT OfferToHotKeys(const KeyCode& key, const RCPtr<LRootWindow>& window) {
    if (window && window->GetHotKeys() &&
        RCPtr<LGlobalHotKeyManager>(window->GetHotKeys())->HandleKey(key) != 1)
        return S_OK;
    return OfferToApplication(key);
}

} // namespace

void LControl::OnKey(const RCPtr<LKeyParam>& key) {
    if (!key || !AcceptsInput())
        return;
    RCPtr<LControl> self(this);
    RCPtr<LSiblingKeyParam> offered = LSiblingKeyParam::Create(key->key, self);
    SendNotificationTo(RCPtr<LNotificationReceiver>(this), u"NID_SIBLING_KEY", offered);
    if (offered->unconsumed == 0)
        return;
    if (OnKeyDown(key) != 1)
        return;
    key->controls.AppendItem(self);
    RCPtr<LControl> up = parent;
    if (!IsTab(key->key)) {
        if (up)
            up->OnChildKey(key);
        else
            OfferToHotKeys(key->key, host);
        return;
    }
    if (wantsTab)
        return;
    if (up)
        up->OnTabKey(key);
    else if (RCPtr<LRootWindow> window = host)
        window->CycleFocus(key);
}

HRESULT LControl::OnKeyDown(const RCPtr<LKeyParam>&) {
    return 1;
}

HRESULT LControl::OnSiblingKey(const RCPtr<LNotificationDistributor>&,
                               const RCPtr<LNotification>& notification) {
    auto* offered = notification
                        ? dynamic_cast<LSiblingKeyParam*>(notification->GetParameter().Get())
                        : nullptr;
    if (!offered || !hotKeys || !AcceptsInput())
        return 1;
    if (const WCHAR* command = hotKeys->FindCommandID(offered->key)) {
        RCPtr<LControl> self(this);
        offered->unconsumed = 0;
        SendNotificationTo(RCPtr<LNotificationReceiver>(this), command,
                           RCPtr<LRefCountedObject>(offered));
    }
    return 1;
}

bool LControl::SendSiblingKey(const RCPtr<LKeyParam>& key) {
    if (!key)
        return true;
    RCPtr<LNotificationClientPool> receivers = GetClientPool(GetNotificationID(u"NID_SIBLING_KEY"));
    if (!receivers || receivers->GetCount() == 0)
        return true;
    RCPtr<LControl> self(this);
    const RCPtr<LControl>& sender = LastOnPath(key);
    RCPtr<LSiblingKeyParam> offered = LSiblingKeyParam::Create(key->key, sender);
    Array<ULONG> order;
    OrderSiblingKeyReceivers(offered, *receivers, order);
    RCPtr<LNotification> notification = CreateNotification(u"NID_SIBLING_KEY", offered);
    RCPtr<LNotificationDistributor> from(this);
    for (ULONG i = order.GetCount(); i-- > 0;) {
        ULONG index = order.GetAt(i);
        if (index >= receivers->GetCount())
            continue;
        RCPtr<LNotificationClient> receiver = receivers->GetRegistration(index)->GetClient();
        if (sender && receiver.Get() == static_cast<LNotificationClient*>(sender.Get()))
            continue;
        receiver->ReceiveNotification(from, notification);
        if (offered->unconsumed == 0)
            return false;
    }
    return true;
}

HRESULT LControl::OrderSiblingKeyReceivers(
    const RCPtr<LSiblingKeyParam>& param,
    const LNotificationDistributor::LNotificationClientPool& receivers, Array<ULONG>& order) {
    order.RemoveAll();
    struct Entry {
        ULONG index;
        LONG key;
        bool focusable;
    };
    std::vector<Entry> entries;
    entries.reserve(receivers.GetCount());
    LONG outsider = INT_MIN;
    for (ULONG j = 0; j < receivers.GetCount(); ++j) {
        auto* child = dynamic_cast<LControl*>(receivers.GetRegistration(j)->GetClient().Get());
        if (child && child->parent.Get() == this)
            entries.push_back(
                {j, children.IndexOf(child, ChildControlList::kTab), !child->notFocusable});
        else
            entries.push_back({j, outsider++, false});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    auto firstFocusable = std::find_if(entries.begin(), entries.end(),
                                       [](const Entry& entry) { return entry.focusable; });
    for (auto entry = entries.begin(); entry != firstFocusable; ++entry)
        order.AppendItem(entry->index);
    LONG sender = -1;
    if (param && param->control && param->control->parent.Get() == this)
        sender = children.IndexOf(param->control.Get(), ChildControlList::kTab);
    for (auto entry = firstFocusable; entry != entries.end(); ++entry)
        if (entry->key > sender)
            order.AppendItem(entry->index);
    for (auto entry = firstFocusable; entry != entries.end(); ++entry)
        if (entry->key <= sender)
            order.AppendItem(entry->index);
    return S_OK;
}

void LControl::OnChildKey(const RCPtr<LKeyParam>& key) {
    if (!key || !SendSiblingKey(key))
        return;
    OfferToHotKeys(key->key, GetRootHostRef());
}

void LControl::OnTabKey(const RCPtr<LKeyParam>& key) {
    if (!key)
        return;
    RCPtr<LControl> self(this);
    bool backward = (key->key.code & KeyCode::kShift) != 0;
    RCPtr<LControl> up = parent;
    RCPtr<LRootWindow> window = host;
    auto passUp = [&](const RCPtr<LKeyParam>& leaving) {
        if (up)
            up->OnTabKey(leaving);
        else if (window)
            window->CycleFocus(leaving);
    };
    if (key->key.code & KeyCode::kCtrl) {
        // The key leaves this container as a plain Tab (or Shift+Tab) from it.
        KeyCode tab;
        tab.code = backward ? KeyCode::kShift | kTab : kTab;
        RCPtr<LKeyParam> leaving = LKeyParam::Create(tab, false);
        leaving->controls.AppendItem(self);
        passUp(leaving);
        return;
    }
    RCPtr<LControl> from = LastOnPath(key);
    RCPtr<LControl> next = NextTabControl(from, backward);
    while (next && next != from) {
        LONG fromIndex = children.IndexOf(from.Get(), ChildControlList::kTab);
        LONG nextIndex = children.IndexOf(next.Get(), ChildControlList::kTab);
        if (backward ? nextIndex >= fromIndex : nextIndex <= fromIndex)
            break; // the step wraps around: the key leaves this container
        if (next->IsFocusableItself() || next->HasFocusableDescendant()) {
            next->SetFocus(!backward);
            return;
        }
        if (!from->AcceptsInput())
            from = next;
        next = NextTabControl(next, backward);
    }
    key->controls.AppendItem(self);
    passUp(key);
}

} // namespace VX
