// LClipboard: the application's one clipboard service. Text goes out to the system clipboard as
// CF_UNICODETEXT and as UTF-8 in CF_TEXT, and comes back from whichever of the two is there; any
// other object stays inside the program, with only the empty private format 512 on the system
// clipboard to mark it. The service also turns the application's edit requests
// (NID_EDIT_CUT_REQ, NID_EDIT_COPY_REQ, NID_EDIT_PASTE_REQ, NID_EDIT_DELETE_REQ) into edit
// commands on the focused control of the active root window. UI thread only.
#pragma once

#include "VXFramework/Notification/NotificationClient.h"
#include "VXFramework/Notification/NotificationHandler.h"

namespace VX {

class LClipboard : public LNotificationClient {
public:
    // Edit command codes.
    static constexpr LONG kDelete = 0;
    static constexpr LONG kCut = 1;
    static constexpr LONG kCopy = 2;
    static constexpr LONG kPaste = 3;
    // The private format that marks content living only inside the program.
    static constexpr UINT kPrivateFormat = 512;

    static RCPtr<LClipboard> Create();

    // Subscribes to the four edit requests on the application center; E_FAIL (and not
    // initialised) when a subscription fails, else 0.
    HRESULT Initialize();
    bool IsInitialized() const { return initialized; }

    // The clipboard's content: the cached object while the system clipboard has not changed or
    // holds the private format, else a new text wrapper of its text (null when it has none).
    RCPtr<LRefCountedObject> GetText();
    // Puts the content on the clipboard: a text wrapper as text, any other object as the private
    // format; null only drops the cached content. 1 while a write is running (the clipboard-owner
    // message of its own EmptyClipboard); E_FAIL when the system clipboard refused; else 0.
    HRESULT SetText(const RCPtr<LRefCountedObject>& content);

    // Whether the edit target of the active root window's focus control can perform the command.
    bool CanPerformEdit(LONG command);
    // The edit target's result, or 1 when the command cannot be performed.
    HRESULT PerformEdit(LONG command);

    // Handed to the handler only while initialised.
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification) override;
    // Also drops the handler's entry.
    HRESULT Unsubscribe(const RCPtr<LNotificationDistributor>& sender, const WCHAR* id) override;

protected:
    LClipboard() = default;
    ~LClipboard() override = default;

private:
    // Each edit request performs its command and answers 1.
    template <LONG command>
    HRESULT OnEditRequest(const RCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&) {
        PerformEdit(command);
        return 1;
    }
    HRESULT WriteContent(const RCPtr<LRefCountedObject>& content);

    RCPtr<LNotificationHandler<LClipboard>> handler;
    DWORD cachedSequenceNumber = 0;
    RCPtr<LRefCountedObject> cachedContent;
    bool initialized = false;
    bool writing = false;
};

} // namespace VX
