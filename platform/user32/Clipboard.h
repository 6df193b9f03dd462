// The clipboard of the process: formats with global-memory blocks (or listed without data, to be
// rendered on demand by their owner through WM_RENDERFORMAT), an owner window and a sequence
// number that grows with every EmptyClipboard and SetClipboardData. No format is synthesised
// from another. A backend may bridge it to a display's clipboard through the hook below; another
// program's content arrives through ExternalClipboardTake/Write, and its bytes are kept exactly
// as given.
#pragma once

#include "platform/user32/UserTypes.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT CF_PRIVATEFIRST = 0x0200;
constexpr UINT CF_PRIVATELAST = 0x02FF;

// FALSE with ERROR_ACCESS_DENIED while another window or thread has it open.
BOOL OpenClipboard(HWND window);
// FALSE with ERROR_CLIPBOARD_NOT_OPEN unless the calling thread opened it.
BOOL CloseClipboard();
// The window that opened the clipboard becomes its owner; the previous owner (the caller's own
// window too) gets WM_DESTROYCLIPBOARD before the call returns. Needs the clipboard open.
BOOL EmptyClipboard();
// The block belongs to the clipboard from now on; null data lists the format for the owner to
// render on demand (the result is then null, with the last error 0). Needs the clipboard open,
// or a WM_RENDERFORMAT being answered.
HANDLE SetClipboardData(UINT format, HANDLE data);
// A format listed without data is rendered first (WM_RENDERFORMAT to the owner, or the
// backend for another program's content); null when there is none. Needs the clipboard open.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
DWORD GetClipboardSequenceNumber();
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();

namespace plat {

class ClipboardBackend {
public:
    virtual ~ClipboardBackend() = default;
    // The process's windows changed the clipboard (at CloseClipboard): the formats it holds.
    virtual void LocalContentChanged(const std::vector<UINT>&) {}
    // Bytes of another program's format that was listed without data; none when it has none.
    virtual std::optional<std::string> RenderExternal(UINT) { return std::nullopt; }
};
void SetClipboardBackend(std::shared_ptr<ClipboardBackend> backend);

// Another program takes the clipboard: the owner gets WM_DESTROYCLIPBOARD, the content goes,
// the sequence number grows, and the formats are listed (their bytes come from the backend).
void ExternalClipboardTake(const std::vector<UINT>& formats);
// Another program puts one format with these exact bytes on the clipboard.
void ExternalClipboardWrite(UINT format, std::string_view bytes);

} // namespace plat
