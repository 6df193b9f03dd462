/*
 * Exchanges content between the program and the system clipboard, and routes edit commands to the
 * focused control's edit target. SetText remembers the object it writes; GetText returns the
 * remembered object while the clipboard's sequence number stands still or the private format is
 * present, and otherwise looks at the clipboard again. Only texts are written out as data.
 * Initialize must succeed before edit notifications reach their handlers.
 */
#include "VXFramework/System/ClipBoard.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/Utilities/Storage/WrapperStringable.h"
#include "platform/user32/Clipboard.h"
#include "platform/win32/GlobalMemory.h"
#include "platform/win32/LastError.h"

#include <cstring>

namespace VX {

namespace {

using TextWrapper = LWrapperStringable<>;

// The window the clipboard is opened for: the first root window's; none without one.
HWND FirstWindowHandle() {
    LFrameworkApp* app = GetFrameworkApp();
    if (!app || app->GetRootWindowCount() == 0)
        return nullptr;
    const RCPtr<LRootWindow>& window = app->GetRootWindow(0);
    IWindowOSServices* services = window ? window->GetServices() : nullptr;
    return services ? services->GetWindowHandle() : nullptr;
}

// The text of one clipboard format, read only inside its block: another program's block need
// not hold a terminator. Null when the format has no block or the block does not lock.
RCPtr<LRefCountedObject> ReadText(UINT format) {
    // The clipboard must be open here. The block remains the clipboard's, so it is unlocked below
    // but never freed.
    HANDLE block = GetClipboardData(format);
    if (!block)
        return nullptr;
    SIZE_T size = GlobalSize(block);
    const void* data = GlobalLock(block);
    if (!data)
        return nullptr;
    StringT<WCHAR, char> text;
    // GlobalSize counts bytes: 12 bytes of wide text are 6 characters, and an odd last byte is
    // dropped.
    if (format == CF_UNICODETEXT)
        text.Assign(static_cast<const WCHAR*>(data), static_cast<ULONG>(size / sizeof(WCHAR)));
    else
        text.Assign(static_cast<const char*>(data), static_cast<ULONG>(size));
    GlobalUnlock(block);
    return RCPtr<LRefCountedObject>(TextWrapper::Create(text).Get());
}

// Copies the bytes into a new movable block and hands it to the clipboard; false on failure
// (the block is then freed).
bool WriteBlock(UINT format, const void* bytes, SIZE_T size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block)
        return false;
    void* data = GlobalLock(block);
    if (!data) {
        GlobalFree(block);
        return false;
    }
    std::memcpy(data, bytes, size);
    GlobalUnlock(block);
    // Once accepted, the block belongs to the system and must not be freed here; a refused one is
    // still ours.
    if (!SetClipboardData(format, block)) {
        GlobalFree(block);
        return false;
    }
    return true;
}

// Clears the flag on every way out of a write.
class WritingScope {
public:
    explicit WritingScope(bool& flag) : flag(flag) { flag = true; }
    ~WritingScope() { flag = false; }
    WritingScope(const WritingScope&) = delete;
    WritingScope& operator=(const WritingScope&) = delete;

private:
    bool& flag;
};

// Asks the active root window's focus control for its edit target. Null when a link of that chain
// is missing or the control found does not count as an edit target.
RCPtr<LControl> ActiveEditTarget() {
    LFrameworkApp* app = GetFrameworkApp();
    if (!app)
        return nullptr;
    const RCPtr<LRootWindow>& window = app->GetActiveRootWindow();
    if (!window || !window->GetFocusControl())
        return nullptr;
    RCPtr<LControl> target = window->GetFocusControl()->GetEditTarget();
    return target && target->IsEditTarget() ? target : nullptr;
}

} // namespace

RCPtr<LClipboard> LClipboard::Create() {
    return RCPtr<LClipboard>(new LClipboard());
}

HRESULT LClipboard::Initialize() {
    static constexpr struct {
        const WCHAR* name;
        HRESULT(LClipboard::*callback)
        (const RCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&);
        int line;
    } kRequests[] = {{u"NID_EDIT_CUT_REQ", &LClipboard::OnEditRequest<kCut>, 41},
                     {u"NID_EDIT_COPY_REQ", &LClipboard::OnEditRequest<kCopy>, 42},
                     {u"NID_EDIT_PASTE_REQ", &LClipboard::OnEditRequest<kPaste>, 43},
                     {u"NID_EDIT_DELETE_REQ", &LClipboard::OnEditRequest<kDelete>, 44}};
    try {
        handler = LNotificationHandler<LClipboard>::Create(this);
        RCPtr<LNotificationDistributor> center(GetApplicationNotificationCenter().Get());
        for (const auto& request : kRequests) {
            ThrowIfFailed(handler->AddHandler(request.callback, center, request.name, 0),
                          {"VX::LClipboard::Initialize", "System\\ClipBoard", request.line});
        }
    } catch (const FailedResultException&) {
        return E_FAIL;
    }
    // Set only after all the requests are registered; after a failure partway the handler exists,
    // yet ReceiveNotification still ignores what arrives.
    initialized = true;
    return S_OK;
}

RCPtr<LRefCountedObject> LClipboard::GetText() {
    // The private format carries no data, so only the cached object can stand for it.
    if (GetClipboardSequenceNumber() == cachedSequenceNumber ||
        IsClipboardFormatAvailable(kPrivateFormat))
        return cachedContent;
    bool unicode = IsClipboardFormatAvailable(CF_UNICODETEXT);
    if (!unicode && !IsClipboardFormatAvailable(CF_TEXT)) {
        cachedContent = nullptr;
        return nullptr;
    }
    // Another program may hold the clipboard. The sequence number is left alone, so the next call
    // tries again.
    if (!OpenClipboard(FirstWindowHandle()))
        return cachedContent;
    RCPtr<LRefCountedObject> text = ReadText(unicode ? CF_UNICODETEXT : CF_TEXT);
    CloseClipboard();
    cachedContent = text;
    cachedSequenceNumber = GetClipboardSequenceNumber();
    return cachedContent;
}

HRESULT LClipboard::SetText(const RCPtr<LRefCountedObject>& content) {
    // A call that arrives during a write is refused with 1, before it can replace the content
    // being written.
    if (writing)
        return 1;
    WritingScope scope(writing);
    // Remembered before the clipboard is opened, so the object is kept even if that fails. Null
    // content only clears the cache and leaves the system clipboard as it is.
    cachedContent = content;
    if (!content)
        return S_OK;
    if (!OpenClipboard(FirstWindowHandle()))
        return E_FAIL;
    HRESULT result = EmptyClipboard() ? WriteContent(content) : E_FAIL;
    CloseClipboard();
    // The write changed the number; taking the new one lets GetText return the object itself
    // instead of reading its text back.
    cachedSequenceNumber = GetClipboardSequenceNumber();
    return result;
}

HRESULT LClipboard::WriteContent(const RCPtr<LRefCountedObject>& content) {
    if (auto* text = dynamic_cast<const TextWrapper*>(content.Get())) {
        // "abc" takes (3 + 1) * 2 = 8 bytes here and 4 as narrow text. Both formats are tried even
        // when the first fails.
        bool wide = WriteBlock(CF_UNICODETEXT, text->c_str(),
                               (SIZE_T(text->GetLength()) + 1) * sizeof(WCHAR));
        StringT<char, WCHAR> narrow = text->ToNarrow();
        bool utf8 = WriteBlock(CF_TEXT, narrow.c_str(), SIZE_T(narrow.GetLength()) + 1);
        return wide && utf8 ? S_OK : E_FAIL;
    }
    // A null block announces the format without data; the object itself stays in cachedContent.
    SetClipboardData(kPrivateFormat, nullptr);
    return GetLastError() != 0 ? E_FAIL : S_OK;
}

bool LClipboard::CanPerformEdit(LONG command) {
    RCPtr<LControl> target = ActiveEditTarget();
    return target && target->CanPerformEdit(command);
}

// Checks the target afresh, since the focus may have moved since a CanPerformEdit call. 1 means
// that nothing was done.
HRESULT LClipboard::PerformEdit(LONG command) {
    RCPtr<LControl> target = ActiveEditTarget();
    if (!target || !target->CanPerformEdit(command))
        return 1;
    return target->PerformEdit(command);
}

HRESULT LClipboard::ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                        const RCPtr<LNotification>& notification) {
    if (!initialized || !handler)
        return S_OK;
    return handler->ReceiveNotification(sender, notification);
}

// The handler's entry is removed too, but only the base class's result is returned.
HRESULT LClipboard::Unsubscribe(const RCPtr<LNotificationDistributor>& sender, const WCHAR* id) {
    HRESULT result = LNotificationClient::Unsubscribe(sender, id);
    if (handler)
        handler->RemoveHandler(sender, id);
    return result;
}

} // namespace VX
