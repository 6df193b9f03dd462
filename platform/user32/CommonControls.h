// The common controls of the layer: the progress bar, class "msctls_progress32", which exists
// from the start of the process (InitCommonControls has nothing left to do). The bar draws a
// frame and, inside it, a bar as wide as the position's share of the range.
#pragma once

#include "platform/user32/UserTypes.h"

constexpr WCHAR PROGRESS_CLASSW[] = u"msctls_progress32";

constexpr UINT PBM_SETRANGE = 0x0401; // lParam: low word low, high word high; old range back
constexpr UINT PBM_SETPOS = 0x0402;   // old position back
constexpr UINT PBM_DELTAPOS = 0x0403;
constexpr UINT PBM_SETSTEP = 0x0404; // old step back
// Adds the step; past the high end the position starts over from the low end.
constexpr UINT PBM_STEPIT = 0x0405;
constexpr UINT PBM_SETRANGE32 = 0x0406;
constexpr UINT PBM_GETRANGE = 0x0407; // wParam: TRUE for the low end
constexpr UINT PBM_GETPOS = 0x0408;
constexpr UINT PBM_SETBARCOLOR = 0x0409; // lParam: a COLORREF or CLR_DEFAULT; old colour back
constexpr UINT PBM_SETBKCOLOR = 0x2001;
constexpr COLORREF CLR_DEFAULT = 0xFF000000;

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
constexpr DWORD ICC_PROGRESS_CLASS = 0x00000020;
constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;

void InitCommonControls();
// FALSE for a record whose size is not its own.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls);
