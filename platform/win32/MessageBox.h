// Message boxes without a screen: every MessageBoxA/W call is recorded and answered by the
// process's message-box handler. A box is modal: while its handler runs, its owner window is
// disabled (through the owner hook that the window layer installs) and enabled again after. The
// default handler is headless: it answers with the box's default button (MB_DEFBUTTON1..4 of the
// box's buttons; the first when the box has fewer), as a user pressing Enter would. Tests read the
// calls and can install their own answers; the window backends install a handler that shows a real
// box. The A form's texts are UTF-8.
#pragma once

#include "platform/base/Types.h"

#include <functional>
#include <string>
#include <vector>

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_CANCELTRYCONTINUE = 0x6;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFBUTTON4 = 0x300;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFMASK = 0xF00;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// The button pressed; 0 with ERROR_INVALID_MSGBOX_STYLE for a button set beyond
// MB_CANCELTRYCONTINUE. A null caption reads "Error", as on Windows.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace plat {

struct MessageBoxCall {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
    int answer; // what the handler answered
};
// Answers one box; must return one of the box's buttons.
using MessageBoxHandler = std::function<int(const MessageBoxCall&)>;

// Disables (`disable` true) or enables a box's owner window; answers whether the window was
// enabled before. The window layer installs it; without one the owner is left alone.
using MessageBoxOwnerHook = std::function<bool(HWND owner, bool disable)>;
void SetMessageBoxOwnerHook(MessageBoxOwnerHook hook);

// Installs a handler; an empty one restores the headless default.
void SetMessageBoxHandler(MessageBoxHandler handler);
// The headless default answer for a box type.
int DefaultMessageBoxAnswer(UINT type);
// The calls made since the last call (oldest first), which leave the record.
std::vector<MessageBoxCall> TakeMessageBoxCalls();

} // namespace plat
