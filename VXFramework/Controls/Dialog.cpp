/*
 * Runs a dialog's cancelable close: subscribers are asked first, then the window is asked to close
 * and the outcome is announced.
 */
#include "VXFramework/Controls/Dialog.h"

#include "VXFramework/Application/RootWindow.h"

namespace VX {

LDialog::LDialog(const RCPtr<LControl>& parent, const Text& name) : LPanel(parent, name) {}

LDialog::~LDialog() = default;

HRESULT LDialog::Close(LONG result) {
    RCPtr<LControl> self(this);
    // Stored before the subscribers are asked, so they can read it; a veto leaves it stored.
    dialogResult = result;
    if (SendClosing()->cancel)
        return S_FALSE;
    RCPtr<LRootWindow> window = GetRootHostRef();
    if (!window)
        window = GetHost();
    // Without a window the close is still announced and succeeds.
    if (window)
        window->RequestClose(dialogResult);
    LNotificationDistributor::SendNotification(CreateNotification(u"NID_DIALOG_CLOSED", nullptr));
    OnClosed();
    return S_OK;
}

RCPtr<LCancelArgs> LDialog::SendClosing() {
    RCPtr<LCancelArgs> args = LCancelArgs::Create();
    LNotificationDistributor::SendNotification(
        CreateNotification(u"NID_DIALOG_CLOSING", RCPtr<LRefCountedObject>(args.Get())));
    return args;
}

} // namespace VX
