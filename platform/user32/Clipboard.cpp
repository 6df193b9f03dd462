// The process's clipboard (Clipboard.h).
#include "platform/user32/Clipboard.h"

#include "platform/base/Status.h"
#include "platform/base/UserFaults.h"
#include "platform/user32/Core.h"
#include "platform/win32/GlobalMemory.h"
#include "platform/win32/LastError.h"

#include <algorithm>
#include <cstring>

using namespace plat::user;

namespace {

// Each site is asked before its call alters the board, so an induced failure leaves the content as
// it was.
plat::UserFaultSite gOpenFault("OpenClipboard");
plat::UserFaultSite gEmptyFault("EmptyClipboard");
plat::UserFaultSite gSetFault("SetClipboardData");

struct Format {
    UINT format;
    HGLOBAL data;
};

// The opener and the owner are separate: openBy lasts until the clipboard is closed, while owner
// stays until ChangeOwner names another. The opener may be a null window, so open, and not openBy,
// tells whether it is open.
struct Board {
    bool open = false;
    HWND openBy = nullptr;
    DWORD openThread = 0;
    bool changed = false; // by the process since it was opened
    HWND owner = nullptr;
    bool external = false;
    std::vector<Format> formats;
    DWORD sequence = 1;
    UINT rendering = 0; // a WM_RENDERFORMAT being answered
    std::shared_ptr<plat::ClipboardBackend> backend;
};

// The clipboard's own lock; taken after the window layer's, never before it.
std::mutex& BoardLock() {
    // Never deleted, like the board below, so both still work for a thread whose end reaches
    // ClipboardThreadEnded while the process is shutting down.
    static std::mutex& lock = *new std::mutex;
    return lock;
}
Board& B() {
    static Board& board = *new Board;
    return board;
}

// The pointer leads into the vector, so it holds only under the lock and until the list changes.
Format* FindFormat(Board& b, UINT format) {
    auto it = std::find_if(b.formats.begin(), b.formats.end(),
                           [&](const Format& f) { return f.format == format; });
    return it == b.formats.end() ? nullptr : &*it;
}

// Takes every block out, to be freed without the lock.
std::vector<HGLOBAL> TakeContentLocked(Board& b) {
    std::vector<HGLOBAL> blocks;
    for (const Format& f : b.formats)
        if (f.data)
            blocks.push_back(f.data);
    b.formats.clear();
    return blocks;
}

void Free(const std::vector<HGLOBAL>& blocks) {
    for (HGLOBAL block : blocks)
        GlobalFree(block);
}

// A movable block holding exactly these bytes; null when it cannot be had.
HGLOBAL BlockOf(std::string_view bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    // Empty input returns the block as allocated, with nothing to lock or copy.
    if (block && !bytes.empty()) {
        void* p = GlobalLock(block);
        if (!p) {
            GlobalFree(block);
            return nullptr;
        }
        std::memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    return block;
}

// The clipboard changes hands: the previous owner (the caller's own window too) hears of it
// before the content goes; the new owner is the window that opened it, or another program
// listing `formats`.
void ChangeOwner(bool external, const std::vector<UINT>& formats = {}) {
    HWND previous;
    {
        std::lock_guard lock(BoardLock());
        previous = B().owner;
    }
    // Sent without the lock, because the owner's procedure may itself call clipboard functions,
    // and locking a std::mutex twice on one thread is undefined.
    if (previous && IsWindow(previous))
        SendMessageW(previous, WM_DESTROYCLIPBOARD, 0, 0);
    std::vector<HGLOBAL> blocks;
    {
        std::lock_guard lock(BoardLock());
        Board& b = B();
        // Taken after the message, so whatever the old owner changed while answering it goes as
        // well.
        blocks = TakeContentLocked(b);
        b.owner = external ? nullptr : b.openBy;
        b.external = external;
        // Another program's content is not marked as changed, so CloseClipboard doesn't report it
        // back to the backend it came from.
        b.changed = !external;
        ++b.sequence;
        for (UINT format : formats)
            b.formats.push_back(Format{format, nullptr});
    }
    Free(blocks);
}

// Goes by the thread and not the window, so any code on the opening thread passes. The caller
// holds the board's lock.
bool OpenedByCaller(const Board& b) {
    return b.open && b.openThread == CurrentThread();
}

} // namespace

BOOL OpenClipboard(HWND window) {
    if (gOpenFault.Fails()) {
        Fail(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::lock_guard lock(BoardLock());
    Board& b = B();
    // The same thread may open it again with the same window. Opens are not counted: one
    // CloseClipboard ends them all.
    if (b.open && (b.openThread != CurrentThread() || b.openBy != window)) {
        Fail(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Only a fresh open clears the flag; clearing it on a repeated open would lose changes
    // CloseClipboard still has to report.
    if (!b.open)
        b.changed = false;
    b.open = true;
    b.openBy = window;
    b.openThread = CurrentThread();
    return TRUE;
}

BOOL CloseClipboard() {
    std::shared_ptr<plat::ClipboardBackend> backend;
    std::vector<UINT> formats;
    {
        std::lock_guard lock(BoardLock());
        Board& b = B();
        if (!OpenedByCaller(b)) {
            Fail(kClipboardNotOpen);
            return FALSE;
        }
        b.open = false;
        b.openBy = nullptr;
        // The backend and the format list are copied out here and used after the lock is released,
        // so the backend may call clipboard functions in turn. A session that changed nothing is
        // not reported.
        if (b.changed && b.backend) {
            backend = b.backend;
            for (const Format& f : b.formats)
                formats.push_back(f.format);
        }
        b.changed = false;
    }
    if (backend)
        backend->LocalContentChanged(formats);
    return TRUE;
}

BOOL EmptyClipboard() {
    {
        std::lock_guard lock(BoardLock());
        if (!OpenedByCaller(B())) {
            Fail(kClipboardNotOpen);
            return FALSE;
        }
        if (gEmptyFault.Fails()) {
            Fail(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    // The lock has to be released by now, since ChangeOwner takes it itself.
    ChangeOwner(false);
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    // A rendering value of 0 means that nothing is being rendered, so format 0 would slip through
    // the check below on a closed clipboard.
    if (format == 0) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HGLOBAL replaced = nullptr;
    {
        std::lock_guard lock(BoardLock());
        Board& b = B();
        // An owner answering WM_RENDERFORMAT hasn't opened the clipboard, so the one format being
        // rendered is let through.
        if (!OpenedByCaller(b) && b.rendering != format) {
            Fail(kClipboardNotOpen);
            return nullptr;
        }
        if (gSetFault.Fails()) {
            Fail(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (Format* f = FindFormat(b, format)) {
            replaced = f->data;
            f->data = data;
        } else {
            b.formats.push_back(Format{format, data});
        }
        // A render answer only supplies data already promised, so it counts neither as a change
        // nor as a new sequence number.
        if (b.rendering != format) {
            b.changed = true;
            ++b.sequence;
        }
    }
    // Setting the same block again must not free it, as the list still holds it.
    if (replaced && replaced != data)
        GlobalFree(replaced);
    SetLastError(ERROR_SUCCESS);
    return data;
}

// Returns the stored block at once if there is one. Otherwise it marks the format as being
// rendered, releases the lock, has the backend or the owner supply the data, and looks the format
// up again. The result is the clipboard's own handle, not a copy.
HANDLE GetClipboardData(UINT format) {
    HWND owner;
    std::shared_ptr<plat::ClipboardBackend> backend;
    {
        std::lock_guard lock(BoardLock());
        Board& b = B();
        if (!OpenedByCaller(b)) {
            Fail(kClipboardNotOpen);
            return nullptr;
        }
        Format* f = FindFormat(b, format);
        if (!f) {
            Fail(ERROR_NOT_FOUND);
            return nullptr;
        }
        if (f->data)
            return f->data;
        owner = b.owner;
        // The copied pointer keeps the backend alive during the unlocked call, even if
        // SetClipboardBackend replaces it meanwhile.
        backend = b.external ? b.backend : nullptr;
        b.rendering = format;
    }
    if (backend) {
        std::optional<std::string> bytes = backend->RenderExternal(format);
        HGLOBAL block = bytes ? BlockOf(*bytes) : nullptr;
        std::lock_guard lock(BoardLock());
        B().rendering = 0;
        // While the lock was free the format may have been filled or dropped. The new block is
        // stored only if its place is still there and empty; otherwise nobody else would free it.
        if (Format* f = FindFormat(B(), format); f && !f->data)
            f->data = block;
        else if (block)
            GlobalFree(block);
    } else {
        if (owner && IsWindow(owner))
            SendMessageW(owner, WM_RENDERFORMAT, format, 0);
        std::lock_guard lock(BoardLock());
        B().rendering = 0;
    }
    std::lock_guard lock(BoardLock());
    // Searched afresh because the earlier pointer may be stale. An owner that didn't answer leaves
    // the data null, and so the result.
    Format* f = FindFormat(B(), format);
    return f ? f->data : nullptr;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    std::lock_guard lock(BoardLock());
    return FindFormat(B(), format) ? TRUE : FALSE;
}

int CountClipboardFormats() {
    std::lock_guard lock(BoardLock());
    return static_cast<int>(B().formats.size());
}

DWORD GetClipboardSequenceNumber() {
    std::lock_guard lock(BoardLock());
    return B().sequence;
}

HWND GetClipboardOwner() {
    std::lock_guard lock(BoardLock());
    return IsWindow(B().owner) ? B().owner : nullptr;
}

// Null means either that it is closed or that it was opened with a null window.
HWND GetOpenClipboardWindow() {
    std::lock_guard lock(BoardLock());
    return B().open ? B().openBy : nullptr;
}

// EndQueue calls this when a thread ends, so a thread that never closed the clipboard doesn't shut
// the others out. The content and the owner stay.
void plat::user::ClipboardThreadEnded(DWORD threadId) {
    std::lock_guard lock(BoardLock());
    Board& b = B();
    if (b.open && b.openThread == threadId) {
        b.open = false;
        b.openBy = nullptr;
    }
}

void plat::SetClipboardBackend(std::shared_ptr<ClipboardBackend> backend) {
    std::lock_guard lock(BoardLock());
    B().backend = std::move(backend);
}

void plat::ExternalClipboardTake(const std::vector<UINT>& formats) {
    ChangeOwner(true, formats);
}

void plat::ExternalClipboardWrite(UINT format, std::string_view bytes) {
    HGLOBAL block = BlockOf(bytes);
    // The empty take clears the board first, so of two writes in a row only the second one's
    // format remains. If the block could not be had, the format is listed without data and
    // GetClipboardData asks the backend for it.
    ExternalClipboardTake({});
    std::lock_guard lock(BoardLock());
    B().formats.push_back(Format{format, block});
}
