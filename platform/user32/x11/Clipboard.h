// The process's clipboard bridged to the CLIPBOARD selection (internal to the X11 backend).
//
// When the process puts text on its clipboard, a hidden window takes the selection and answers
// TARGETS, UTF8_STRING, TEXT and STRING from a copy of the CF_UNICODETEXT text taken as the
// clipboard closed (content without text offers TARGETS alone). When another program takes the
// selection (seen through XFixes, else through SelectionClear), the clipboard becomes that
// program's, listing CF_UNICODETEXT and CF_TEXT; their bytes are read once per sequence number,
// as UTF8_STRING (else STRING), with a bounded wait for the owner's answer. The event thread hands
// the answer over; it never waits itself. Texts above kMaxSelectionText, and the incremental
// protocol that carries them, are refused (ERROR_NOT_SUPPORTED); an owner that does not answer in
// time gives ERROR_TIMEOUT.
#pragma once

#include "platform/user32/Clipboard.h"
#include "platform/user32/x11/SelectionText.h"

#include <X11/Xlib.h>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace plat::x11 {

class X11Backend;

class ClipboardBridge : public plat::ClipboardBackend {
public:
    explicit ClipboardBridge(X11Backend& backend) : backend_(backend) {}

    void LocalContentChanged(const std::vector<UINT>& formats) override;
    std::optional<std::string> RenderExternal(UINT format) override;

    // Event thread.
    void Request(const XSelectionRequestEvent& e);
    void Cleared(const XSelectionClearEvent& e);
    void Notified(const XSelectionEvent& e);
    void OwnerChanged(Window owner);

    void SetWait(DWORD milliseconds);

private:
    // Converts the selection to `target` and reads it; none when refused, too large or late.
    std::optional<std::string> Convert(Atom target, DWORD* error);
    void BecomeExternal(bool hasOwner);

    X11Backend& backend_;
    std::mutex lock_;
    std::condition_variable answered_;
    bool owned_ = false;
    std::u16string text_; // ours while we own the selection
    bool hasText_ = false;
    // The conversion in flight.
    bool waiting_ = false;
    Atom waitProperty_ = None;
    Atom waitTarget_ = None;
    bool answer_ = false;
    Atom answerProperty_ = None;
    unsigned next_ = 0;
    DWORD wait_ = 1000;

    std::mutex readLock_; // one read of the selection at a time
    DWORD cachedSequence_ = 0;
    std::optional<ClipboardTexts> cached_;
};

} // namespace plat::x11
