/*
 * Shows status text in a child label, set either directly or through a notification the bar posts
 * to itself. PostText wraps the string and queues it, OnIdle processes the queue, and
 * OnSetStatusText unwraps the string and hands it to the label. Initialize sets up the handler,
 * the queue link and idle calls, and ReleaseReferences undoes the link.
 */
#include "VXFramework/Controls/StatusBar.h"

#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/Utilities/Storage/WrapperStringable.h"

namespace VX {

LStatusBar::LStatusBar(const RCPtr<LControl>& parent, const Text& name) : LControl(parent, name) {}

LStatusBar::~LStatusBar() {
    statusHandler = nullptr;
}

HRESULT LStatusBar::Initialize() {
    HRESULT result = LControl::Initialize();
    RCPtr<LStatusBar> self(this);
    RCPtr<LNotificationDistributor> own(this);
    statusHandler = LNotificationHandler<LStatusBar>::Create(this);
    if (statusHandler) {
        JoinHandlerChain(statusHandler);
        statusHandler->AddHandler(&LStatusBar::OnSetStatusText, own, u"NID_SET_STATUS_TEXT",
                                  LNotificationDistributor::LatestPostedOnly);
    }
    // The flag keeps the internal references balanced: they are added once, on a successful link,
    // and removed once in ReleaseReferences.
    if (!queueLinked && SetDistributor(own) == S_OK) {
        queueLinked = true;
        AddInternalReferences();
    }
    BeginIdle();
    label = FindChild(u"label1");
    return result;
}

HRESULT LStatusBar::ApplyProperties() {
    HRESULT result = LControl::ApplyProperties();
    SetNotFocusable(true);
    return result;
}

void LStatusBar::SetNotFocusable(bool) {
    // The argument is ignored, so a caller cannot make the bar focusable.
    LControl::SetNotFocusable(true);
}

HRESULT LStatusBar::OnCreated() {
    return S_OK;
}

HRESULT LStatusBar::ReleaseReferences() {
    RCPtr<LStatusBar> self(this);
    RCPtr<LNotificationDistributor> link = Detach();
    if (link && queueLinked) {
        queueLinked = false;
        RemoveInternalReferences();
    }
    link = nullptr;
    label = nullptr;
    LControl::ReleaseReferences();
    // The local references are let go before the counts are read, since self would itself count.
    // Success means that one reference is left and no internal ones.
    self = nullptr;
    return GetInternalReferenceCount() == 0 && GetReferenceCount() == 1 ? S_OK : E_FAIL;
}

void LStatusBar::OnIdle() {
    ProcessPendingNotifications(false);
}

LControl::Text LStatusBar::GetLabelText() const {
    return label ? label->GetPropertyText(u"LABEL") : Text();
}

HRESULT LStatusBar::SetText(const WCHAR* text) {
    RCPtr<LStatusBar> self(this);
    // Texts posted earlier are delivered first, so that they cannot later overwrite the one set
    // here.
    ProcessPendingNotifications(false);
    if (RCPtr<LControl> shown = label)
        shown->SetText(Text(text ? text : u""));
    if (RCPtr<LRootWindow> window = GetRootHostRef())
        window->InvalidateAndRelayout();
    return S_OK;
}

HRESULT LStatusBar::PostText(const WCHAR* text) {
    RCPtr<LWrapperStringable<>> wrapped = LWrapperStringable<>::Create(Text(text ? text : u""));
    return PostNamedNotification(
        u"NID_SET_STATUS_TEXT",
        RCPtr<LRefCountedObject>(static_cast<LTaggableObject*>(wrapped.Get())));
}

HRESULT LStatusBar::OnSetStatusText(const RCPtr<LNotificationDistributor>&,
                                    const RCPtr<LNotification>& notification) {
    auto* text = notification
                     ? dynamic_cast<LWrapperStringable<>*>(notification->GetParameter().Get())
                     : nullptr;
    // A parameter of another type, or none, leaves the label as it is, and so does a missing
    // label.
    if (text)
        if (RCPtr<LControl> shown = label)
            shown->SetText(text->GetValue());
    return 1;
}

} // namespace VX
