/*
 * Answers message boxes through a replaceable handler, or with the default button when there is
 * none, and records each answered call. The handler, the owner hook and the record share one lock,
 * which is held only to copy or change them and not while a handler or hook runs.
 */
#include "platform/win32/MessageBox.h"

#include "platform/base/Status.h"
#include "platform/base/Utf16.h"
#include "platform/win32/LastError.h"

#include <iterator>
#include <mutex>
#include <utility>

namespace {

struct Boxes {
    std::mutex lock;
    plat::MessageBoxHandler handler;
    plat::MessageBoxOwnerHook ownerHook;
    std::vector<plat::MessageBoxCall> calls;
};

Boxes& TheBoxes() {
    static Boxes& boxes = *new Boxes;
    return boxes;
}

struct ButtonSet {
    int buttons[3];
    int count;
};

// Indexed by the low four bits of the type, so the rows must stay in the order of the MB_
// constants: MB_YESNO is 4 and finds IDYES and IDNO.
constexpr ButtonSet kButtonSets[] = {
    {{IDOK}, 1},
    {{IDOK, IDCANCEL}, 2},
    {{IDABORT, IDRETRY, IDIGNORE}, 3},
    {{IDYES, IDNO, IDCANCEL}, 3},
    {{IDYES, IDNO}, 2},
    {{IDRETRY, IDCANCEL}, 2},
    {{IDCANCEL, IDTRYAGAIN, IDCONTINUE}, 3},
};

} // namespace

int plat::DefaultMessageBoxAnswer(UINT type) {
    UINT set = type & MB_TYPEMASK;
    if (set >= std::size(kButtonSets))
        return 0;
    const ButtonSet& buttons = kButtonSets[set];
    // MB_YESNO with MB_DEFBUTTON2 is 0x104, giving index 1 and IDNO. MB_OK with MB_DEFBUTTON3
    // gives index 2 of one button and falls back to IDOK.
    int index = static_cast<int>((type & MB_DEFMASK) >> 8);
    return buttons.buttons[index < buttons.count ? index : 0];
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    // Checked before the handler is chosen, so an installed handler does not see an unknown button
    // set either.
    if ((type & MB_TYPEMASK) >= std::size(kButtonSets)) {
        SetLastError(ERROR_INVALID_MSGBOX_STYLE);
        return 0;
    }
    plat::MessageBoxCall call{owner, std::u16string(plat::View(text)),
                              caption ? std::u16string(plat::View(caption)) : u"Error", type, 0};
    Boxes& boxes = TheBoxes();
    plat::MessageBoxHandler handler;
    plat::MessageBoxOwnerHook ownerHook;
    {
        std::lock_guard lock(boxes.lock);
        handler = boxes.handler;
        ownerHook = boxes.ownerHook;
    }
    // The handler runs without the lock: a real box runs a message loop that may show another.
    const bool disabledOwner = owner && ownerHook && ownerHook(owner, true);
    call.answer = handler ? handler(call) : plat::DefaultMessageBoxAnswer(type);
    // Only a box that found the owner enabled enables it again, so a nested box with the same
    // owner leaves it disabled for the outer one.
    if (disabledOwner)
        ownerHook(owner, false);
    std::lock_guard lock(boxes.lock);
    // Recorded once answered, so a nested box comes before the one that was open around it.
    boxes.calls.push_back(call);
    return call.answer;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    std::u16string wideText = plat::Utf8ToUtf16(text ? text : "");
    std::u16string wideCaption = plat::Utf8ToUtf16(caption ? caption : "");
    // Nulls are passed on as nulls, so that a null caption still reads "Error" while an empty one
    // stays empty.
    return MessageBoxW(owner, text ? wideText.c_str() : nullptr,
                       caption ? wideCaption.c_str() : nullptr, type);
}

void plat::SetMessageBoxHandler(MessageBoxHandler handler) {
    Boxes& boxes = TheBoxes();
    std::lock_guard lock(boxes.lock);
    boxes.handler = std::move(handler);
}

void plat::SetMessageBoxOwnerHook(MessageBoxOwnerHook hook) {
    Boxes& boxes = TheBoxes();
    std::lock_guard lock(boxes.lock);
    boxes.ownerHook = std::move(hook);
}

std::vector<plat::MessageBoxCall> plat::TakeMessageBoxCalls() {
    Boxes& boxes = TheBoxes();
    std::lock_guard lock(boxes.lock);
    return std::exchange(boxes.calls, {});
}
