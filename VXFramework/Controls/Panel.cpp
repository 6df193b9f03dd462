/*
 * Moves the keyboard focus and unhandled keys through nested panels. OnTabKey walks the children
 * with NextTabControl; when no candidate can take the focus, the panel adds itself to the key's
 * controls and hands the key to its parent, where a panel continues from that last entry.
 * OnChildKey climbs in the same way, while OnSiblingKey brings a key down from the parent through
 * the subscription made in Initialize.
 */
#include "VXFramework/Controls/Panel.h"

#include "VXFramework/Application/FrameworkApp.h"

#include <stdexcept>

namespace VX {

LPanel::LPanel(const RCPtr<LControl>& parent, const Text& name) : LScrollView(parent, name) {}

LPanel::~LPanel() {
    panelHandler = nullptr;
}

HRESULT LPanel::Initialize() {
    HRESULT result = LScrollView::Initialize();
    if (FAILED(result) || !parent)
        return result;
    panelHandler = LNotificationHandler<LPanel>::Create(this);
    if (!panelHandler)
        return result;
    JoinHandlerChain(panelHandler);
    HRESULT subscribed = S_OK;
    try {
        subscribed = panelHandler->AddHandler(&LPanel::OnSiblingKey,
                                              RCPtr<LNotificationDistributor>(parent.Get()),
                                              u"NID_SIBLING_KEY", 0);
    } catch (const std::runtime_error&) {
        return E_FAIL;
    }
    if (FAILED(subscribed))
        ThrowFailedResult(subscribed, {"VX::LPanel::Initialize", "Controls\\Panel", 37});
    return S_OK;
}

const RCPtr<LControl>& LPanel::NextTabControl(const RCPtr<LControl>& from, bool backward) {
    const RCPtr<LControl>& next = LControl::NextTabControl(from, backward);
    if (!parent || !next)
        return next;
    LONG fromIndex = children.IndexOf(from.Get(), ChildControlList::kTab);
    LONG nextIndex = children.IndexOf(next.Get(), ChildControlList::kTab);
    // Equality counts as wrapping: a lone child that is its own successor gives 0 >= 0 and so
    // null. With three stops, going forward from 2 to 0 also wraps, while 0 to 1 does not.
    bool wrapped = backward ? nextIndex >= fromIndex : fromIndex >= nextIndex;
    return wrapped ? Null() : next;
}

void LPanel::OnChildKey(const RCPtr<LKeyParam>& key) {
    // True from SendSiblingKey means that nobody took the key.
    if (!key || !SendSiblingKey(key))
        return;
    RCPtr<LControl> self(this);
    if (RCPtr<LControl> up = parent) {
        key->controls.AppendItem(self);
        up->OnChildKey(key);
    } else if (LFrameworkApp* app = GetFrameworkApp()) {
        if (RCPtr<LGlobalHotKeyManager> keys = app->GetHotKeyManager())
            keys->HandleKey(key->key);
    }
}

void LPanel::OnTabKey(const RCPtr<LKeyParam>& key) {
    if (!key)
        return;
    RCPtr<LControl> self(this);
    bool backward = (key->key.code & KeyCode::kShift) != 0;
    // With Ctrl held the panel skips its own children and passes the key up.
    if (!(key->key.code & KeyCode::kCtrl)) {
        ULONG count = key->controls.GetCount();
        RCPtr<LControl> start = count ? key->controls.GetAt(count - 1) : Null();
        RCPtr<LControl> next = NextTabControl(start, backward);
        while (next && next != start) {
            if (next->IsFocusableItself() || next->HasFocusableDescendant()) {
                next->SetFocus(!backward);
                return;
            }
            // The loop stops on meeting start again, which a null start would never allow, so the
            // current candidate takes its place; a hidden or disabled start is replaced too.
            if (!start || !start->IsVisible(true) || !start->IsEnabled(true))
                start = next;
            next = NextTabControl(next, backward);
        }
    }
    key->controls.AppendItem(self);
    if (parent)
        RCPtr<LControl>(parent)->OnTabKey(key);
}

HRESULT LPanel::OnSiblingKey(const RCPtr<LNotificationDistributor>&,
                             const RCPtr<LNotification>& notification) {
    auto* offered = dynamic_cast<LSiblingKeyParam*>(notification->GetParameter().Get());
    if (!offered)
        return 1;
    RCPtr<LControl> self(this);
    RCPtr<LKeyParam> key = LKeyParam::Create(offered->key, true);
    offered->unconsumed = SendSiblingKey(key) ? 1 : 0;
    return 1;
}

} // namespace VX
