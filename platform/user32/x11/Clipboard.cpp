// The clipboard bridge to the CLIPBOARD selection.
#include "platform/user32/x11/Clipboard.h"

#include "platform/base/Status.h"
#include "platform/user32/Core.h"
#include "platform/user32/Windows.h"
#include "platform/user32/x11/X11Backend.h"
#include "platform/win32/GlobalMemory.h"
#include "platform/win32/LastError.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>

namespace plat::x11 {

void ClipboardBridge::SetWait(DWORD milliseconds) {
    std::lock_guard lock(lock_);
    wait_ = milliseconds;
}

// Copies the text while the clipboard can be opened, so that Request can answer other programs
// from the copy without opening it.
void ClipboardBridge::LocalContentChanged(const std::vector<UINT>& formats) {
    std::u16string text;
    const bool hasText = std::find(formats.begin(), formats.end(), CF_UNICODETEXT) != formats.end();
    if (hasText && OpenClipboard(nullptr)) {
        if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
            const void* p = GlobalLock(block);
            text = TextOfBlock(p, GlobalSize(block));
            GlobalUnlock(block);
        }
        CloseClipboard();
    }
    Display* d = backend_.display();
    if (!d)
        return;
    {
        // The copy is stored before the selection is claimed, so a request that follows the claim
        // at once finds the new text.
        std::lock_guard lock(lock_);
        owned_ = true;
        text_ = std::move(text);
        hasText_ = hasText;
    }
    Connection& c = backend_.connection();
    XSetSelectionOwner(d, c.atoms.clipboard, c.hidden, CurrentTime);
    XFlush(d);
}

void ClipboardBridge::Request(const XSelectionRequestEvent& e) {
    Display* d = backend_.display();
    Connection& c = backend_.connection();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d;
    reply.requestor = e.requestor;
    reply.selection = e.selection;
    reply.target = e.target;
    reply.time = e.time;
    // None tells the requestor that it was refused. It is replaced only after the data has been
    // written to the property.
    reply.property = None;
    // Older clients may send no property; the convention is then to use the target's atom as the
    // property.
    const Atom property = e.property != None ? e.property : e.target;
    std::u16string text;
    bool owned, hasText;
    {
        std::lock_guard lock(lock_);
        owned = owned_;
        hasText = hasText_;
        text = text_;
    }
    if (owned && e.selection == c.atoms.clipboard) {
        if (e.target == c.atoms.targets) {
            // With text the list has four atoms, without it only TARGETS. Xlib takes 32-bit items
            // as an array of longs, which is what Atom is, so the vector can be passed as it
            // stands.
            std::vector<Atom> targets{c.atoms.targets};
            if (hasText)
                targets.insert(targets.end(), {c.atoms.utf8String, c.atoms.text, XA_STRING});
            XChangeProperty(d, e.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets.data()),
                            static_cast<int>(targets.size()));
            reply.property = property;
        } else if (hasText && (e.target == c.atoms.utf8String || e.target == c.atoms.text ||
                               e.target == XA_STRING)) {
            // STRING is Latin-1 by convention. TEXT leaves the encoding to the owner, so it is
            // answered in UTF-8 and typed as such.
            const bool latin1 = e.target == XA_STRING;
            const std::string bytes = SelectionFromText(text, latin1 ? SelectionEncoding::Latin1
                                                                     : SelectionEncoding::Utf8);
            // Text over the limit is refused, since it is sent in one piece and never
            // incrementally.
            if (bytes.size() <= kMaxSelectionText) {
                XChangeProperty(d, e.requestor, property, latin1 ? XA_STRING : c.atoms.utf8String,
                                8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
                reply.property = property;
            }
        }
    }
    XSendEvent(d, e.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
}

// Drops the copy first, so that Request stops answering from it, then hands the clipboard over.
// Without an owner the format list stays empty.
void ClipboardBridge::BecomeExternal(bool hasOwner) {
    {
        std::lock_guard lock(lock_);
        owned_ = false;
        text_.clear();
        hasText_ = false;
    }
    std::vector<UINT> formats;
    if (hasOwner)
        formats = {CF_UNICODETEXT, CF_TEXT};
    // The old owner hears of it on its own thread: the event thread never waits for a window.
    HWND owner = GetClipboardOwner();
    // The lambda holds its own copy of the formats, because it may run after this function has
    // returned.
    if (owner)
        plat::user::RunOnWindowThread(
            owner, [formats] { plat::ExternalClipboardTake(formats); }, false);
    else
        plat::ExternalClipboardTake(formats);
}

void ClipboardBridge::Cleared(const XSelectionClearEvent& e) {
    if (backend_.connection().xfixesEvent >= 0 ||
        e.selection != backend_.connection().atoms.clipboard)
        return; // XFixes reports every change of owner, this one too
    // The event does not say who took the selection, so a new owner is assumed.
    BecomeExternal(true);
}

void ClipboardBridge::OwnerChanged(Window owner) {
    // This is the echo of LocalContentChanged's own claim; acting on it would throw away the copy
    // just stored.
    if (owner == backend_.connection().hidden)
        return;
    BecomeExternal(owner != None);
}

void ClipboardBridge::Notified(const XSelectionEvent& e) {
    std::lock_guard lock(lock_);
    if (!waiting_ || e.requestor != backend_.connection().hidden)
        return;
    // A success is matched by its property. A refusal carries no property, so only its target can
    // tell which request it answers.
    if (e.property == waitProperty_ || (e.property == None && e.target == waitTarget_)) {
        answer_ = true;
        answerProperty_ = e.property;
        answered_.notify_all();
    }
}

// Asks the selection's owner for one target and sleeps until Notified reports the answer. Notified
// must run on another thread meanwhile, or the wait can only time out. There is one set of waiting
// fields, so calls must not overlap; RenderExternal ensures that with readLock_.
std::optional<std::string> ClipboardBridge::Convert(Atom target, DWORD* error) {
    Display* d = backend_.display();
    Connection& c = backend_.connection();
    Atom property;
    DWORD wait;
    {
        std::lock_guard lock(lock_);
        // Taking the four properties in turn keeps a late answer to a timed-out request from being
        // taken for this one.
        property = c.atoms.transfer[next_++ % 4];
        // Set before the request goes out, because Notified drops an answer that comes while
        // waiting_ is false.
        waiting_ = true;
        waitProperty_ = property;
        waitTarget_ = target;
        answer_ = false;
        wait = wait_;
    }
    XDeleteProperty(d, c.hidden, property);
    XConvertSelection(d, c.atoms.clipboard, target, property, c.hidden, CurrentTime);
    XFlush(d);
    Atom answered;
    {
        std::unique_lock lock(lock_);
        const bool in =
            answered_.wait_for(lock, std::chrono::milliseconds(wait), [this] { return answer_; });
        waiting_ = false;
        if (!in) {
            *error = ERROR_TIMEOUT;
            return std::nullopt;
        }
        answered = answerProperty_;
    }
    if (answered == None) {
        *error = ERROR_NOT_FOUND;
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in 4-byte units, and the extra one lets an oversized value show itself: a
    // limit of 1000 bytes would read up to 1004.
    const long words = static_cast<long>(kMaxSelectionText / 4 + 1);
    std::optional<std::string> bytes;
    if (XGetWindowProperty(d, c.hidden, property, 0, words, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success) {
        *error = ERROR_NOT_FOUND;
    } else if (type == c.atoms.incr || after > 0 || format != 8 || count > kMaxSelectionText) {
        *error = ERROR_NOT_SUPPORTED;
        // XGetWindowProperty deletes the property only when it was read to its end, so a value
        // that was too long is removed here.
        XDeleteProperty(d, c.hidden, property);
    } else {
        bytes.emplace(reinterpret_cast<const char*>(data), count);
    }
    if (data)
        XFree(data);
    XFlush(d);
    return bytes;
}

std::optional<std::string> ClipboardBridge::RenderExternal(UINT format) {
    if ((format != CF_UNICODETEXT && format != CF_TEXT) || !backend_.display())
        return std::nullopt;
    // Held through the whole conversion; it also guards the cached texts and their sequence
    // number.
    std::lock_guard read(readLock_);
    const DWORD sequence = GetClipboardSequenceNumber();
    DWORD error = ERROR_NOT_FOUND;
    if (sequence != cachedSequence_) {
        // Recorded before converting, so a failure counts for this sequence number too: later
        // reads return nothing without asking the owner again.
        cachedSequence_ = sequence;
        cached_.reset();
        std::optional<std::string> bytes = Convert(backend_.connection().atoms.utf8String, &error);
        SelectionEncoding encoding = SelectionEncoding::Utf8;
        // Only a missing answer in UTF-8 leads to a second try as STRING. After a time-out,
        // another try could cost the full wait again.
        if (!bytes && error == ERROR_NOT_FOUND) {
            bytes = Convert(XA_STRING, &error);
            encoding = SelectionEncoding::Latin1;
        }
        if (bytes)
            cached_ = TextsFromSelection(*bytes, encoding);
        else
            SetLastError(error);
    }
    if (!cached_)
        return std::nullopt;
    // One conversion fills both forms, so asking for CF_TEXT after CF_UNICODETEXT needs no new
    // request while the sequence number stays the same.
    return format == CF_UNICODETEXT ? cached_->unicode : cached_->ansi;
}

} // namespace plat::x11
