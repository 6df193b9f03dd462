// Message maps: each window class lists the messages it handles in a static table, and a message
// goes to the first entry for it found from the object's most derived class down to CWnd; an
// unlisted message goes to the window's default processing. A class declares its table with
// DECLARE_MESSAGE_MAP() and defines it between BEGIN_MESSAGE_MAP(class, base) and
// END_MESSAGE_MAP().
//
// Typed entries name a handler by the message (ON_WM_PAINT() calls OnPaint) and crack the
// parameters: keys get the virtual key, the repeat count (low word of lParam) and the key flags
// (its high word); mouse messages the MK_ flags and the client point; non-client buttons the
// hit-test code and the screen point; the wheel the key flags, the signed delta and the screen
// point; window arguments (focus, capture, copy data) come as CWnd::FromHandle objects. Raw
// entries, ON_MESSAGE(message, handler), pass wParam and lParam to an LRESULT handler. A handler
// found in the table answers for the message; it gets the default processing only by calling
// Default(). CWnd declares every typed handler, each doing Default(), so a class may list a
// message whose handler only its base defines.
#pragma once

#include "platform/mfc/Point.h"
#include "platform/user32/Messages.h"
#include "platform/user32/UserTypes.h"

class CWnd;

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // 0 ends the table
    LRESULT (*handler)(CWnd* window, WPARAM wParam, LPARAM lParam);
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define afx_msg

#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    const AFX_MSGMAP* GetMessageMap() const override;

// clang-format off
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        using ThisClass = theClass;                                                                \
        using TheBaseClass = baseClass;                                                            \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                                          \
            {0, nullptr}};                                                                         \
        static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries};                 \
        return &map;                                                                               \
    }
// clang-format on

// The parameter crackers behind the entries.
namespace mfc::detail {

CWnd* WindowArgument(WPARAM value);
CPoint PointOf(LPARAM lParam);

template <class T, auto F>
LRESULT Plain(CWnd* w, WPARAM, LPARAM) {
    (static_cast<T*>(w)->*F)();
    return 0;
}
template <class T, auto F>
LRESULT Key(CWnd* w, WPARAM wp, LPARAM lp) {
    (static_cast<T*>(w)->*F)(static_cast<UINT>(wp),
                             static_cast<UINT>(LOWORD(static_cast<DWORD>(lp))),
                             static_cast<UINT>(HIWORD(static_cast<DWORD>(lp))));
    return 0;
}
template <class T, auto F>
LRESULT Mouse(CWnd* w, WPARAM wp, LPARAM lp) {
    (static_cast<T*>(w)->*F)(static_cast<UINT>(wp), PointOf(lp));
    return 0;
}
template <class T, auto F>
LRESULT Wheel(CWnd* w, WPARAM wp, LPARAM lp) {
    return static_cast<LRESULT>((static_cast<T*>(w)->*F)(static_cast<UINT>(GET_KEYSTATE_WPARAM(wp)),
                                                         GET_WHEEL_DELTA_WPARAM(wp), PointOf(lp)));
}
template <class T, auto F>
LRESULT HWheel(CWnd* w, WPARAM wp, LPARAM lp) {
    (static_cast<T*>(w)->*F)(static_cast<UINT>(GET_KEYSTATE_WPARAM(wp)), GET_WHEEL_DELTA_WPARAM(wp),
                             PointOf(lp));
    return 0;
}
// A window in wParam (focus changes) or lParam (capture changes).
template <class T, auto F, bool InLParam>
LRESULT Window(CWnd* w, WPARAM wp, LPARAM lp) {
    (static_cast<T*>(w)->*F)(WindowArgument(InLParam ? static_cast<WPARAM>(lp) : wp));
    return 0;
}
template <class T, auto F>
LRESULT Size(CWnd* w, WPARAM wp, LPARAM lp) {
    (static_cast<T*>(w)->*F)(static_cast<UINT>(wp),
                             static_cast<int>(LOWORD(static_cast<DWORD>(lp))),
                             static_cast<int>(HIWORD(static_cast<DWORD>(lp))));
    return 0;
}
template <class T, auto F>
LRESULT Sizing(CWnd* w, WPARAM wp, LPARAM lp) {
    (static_cast<T*>(w)->*F)(static_cast<UINT>(wp), reinterpret_cast<LPRECT>(lp));
    return TRUE;
}
template <class T, auto F>
LRESULT Move(CWnd* w, WPARAM, LPARAM lp) {
    (static_cast<T*>(w)->*F)(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
    return 0;
}
template <class T, auto F>
LRESULT SysCommand(CWnd* w, WPARAM wp, LPARAM lp) {
    (static_cast<T*>(w)->*F)(static_cast<UINT>(wp), lp);
    return 0;
}
template <class T, auto F>
LRESULT CopyData(CWnd* w, WPARAM wp, LPARAM lp) {
    return static_cast<LRESULT>(
        (static_cast<T*>(w)->*F)(WindowArgument(wp), reinterpret_cast<COPYDATASTRUCT*>(lp)));
}
template <class T, auto F>
LRESULT RenderFormat(CWnd* w, WPARAM wp, LPARAM) {
    (static_cast<T*>(w)->*F)(static_cast<UINT>(wp));
    return 0;
}
template <class T, auto F>
LRESULT PowerBroadcast(CWnd* w, WPARAM wp, LPARAM lp) {
    return static_cast<LRESULT>((static_cast<T*>(w)->*F)(static_cast<UINT>(wp), lp));
}
template <class T, auto F>
LRESULT Create(CWnd* w, WPARAM, LPARAM lp) {
    return static_cast<LRESULT>((static_cast<T*>(w)->*F)(reinterpret_cast<CREATESTRUCTW*>(lp)));
}
template <class T, auto F>
LRESULT Raw(CWnd* w, WPARAM wp, LPARAM lp) {
    return (static_cast<T*>(w)->*F)(wp, lp);
}

} // namespace mfc::detail

#define VX_MFC_ENTRY(message, kind, handler)                                                       \
    {message, &::mfc::detail::kind<ThisClass, &ThisClass::handler>},

#define ON_WM_CREATE() VX_MFC_ENTRY(WM_CREATE, Create, OnCreate)
#define ON_WM_DESTROY() VX_MFC_ENTRY(WM_DESTROY, Plain, OnDestroy)
#define ON_WM_NCDESTROY() VX_MFC_ENTRY(WM_NCDESTROY, Plain, OnNcDestroy)
#define ON_WM_PAINT() VX_MFC_ENTRY(WM_PAINT, Plain, OnPaint)
#define ON_WM_CLOSE() VX_MFC_ENTRY(WM_CLOSE, Plain, OnClose)
#define ON_WM_KEYDOWN() VX_MFC_ENTRY(WM_KEYDOWN, Key, OnKeyDown)
#define ON_WM_KEYUP() VX_MFC_ENTRY(WM_KEYUP, Key, OnKeyUp)
#define ON_WM_SYSKEYDOWN() VX_MFC_ENTRY(WM_SYSKEYDOWN, Key, OnSysKeyDown)
#define ON_WM_SYSKEYUP() VX_MFC_ENTRY(WM_SYSKEYUP, Key, OnSysKeyUp)
#define ON_WM_CHAR() VX_MFC_ENTRY(WM_CHAR, Key, OnChar)
#define ON_WM_LBUTTONDOWN() VX_MFC_ENTRY(WM_LBUTTONDOWN, Mouse, OnLButtonDown)
#define ON_WM_MBUTTONDOWN() VX_MFC_ENTRY(WM_MBUTTONDOWN, Mouse, OnMButtonDown)
#define ON_WM_RBUTTONDOWN() VX_MFC_ENTRY(WM_RBUTTONDOWN, Mouse, OnRButtonDown)
#define ON_WM_LBUTTONDBLCLK() VX_MFC_ENTRY(WM_LBUTTONDBLCLK, Mouse, OnLButtonDblClk)
#define ON_WM_MBUTTONDBLCLK() VX_MFC_ENTRY(WM_MBUTTONDBLCLK, Mouse, OnMButtonDblClk)
#define ON_WM_RBUTTONDBLCLK() VX_MFC_ENTRY(WM_RBUTTONDBLCLK, Mouse, OnRButtonDblClk)
#define ON_WM_LBUTTONUP() VX_MFC_ENTRY(WM_LBUTTONUP, Mouse, OnLButtonUp)
#define ON_WM_MBUTTONUP() VX_MFC_ENTRY(WM_MBUTTONUP, Mouse, OnMButtonUp)
#define ON_WM_RBUTTONUP() VX_MFC_ENTRY(WM_RBUTTONUP, Mouse, OnRButtonUp)
#define ON_WM_MOUSEMOVE() VX_MFC_ENTRY(WM_MOUSEMOVE, Mouse, OnMouseMove)
#define ON_WM_NCLBUTTONDOWN() VX_MFC_ENTRY(WM_NCLBUTTONDOWN, Mouse, OnNcLButtonDown)
#define ON_WM_NCMBUTTONDOWN() VX_MFC_ENTRY(WM_NCMBUTTONDOWN, Mouse, OnNcMButtonDown)
#define ON_WM_NCRBUTTONDOWN() VX_MFC_ENTRY(WM_NCRBUTTONDOWN, Mouse, OnNcRButtonDown)
#define ON_WM_MOUSEWHEEL() VX_MFC_ENTRY(WM_MOUSEWHEEL, Wheel, OnMouseWheel)
#define ON_WM_MOUSEHWHEEL() VX_MFC_ENTRY(WM_MOUSEHWHEEL, HWheel, OnMouseHWheel)
#define ON_WM_SETFOCUS()                                                                           \
    {WM_SETFOCUS, &::mfc::detail::Window<ThisClass, &ThisClass::OnSetFocus, false>},
#define ON_WM_KILLFOCUS()                                                                          \
    {WM_KILLFOCUS, &::mfc::detail::Window<ThisClass, &ThisClass::OnKillFocus, false>},
#define ON_WM_CAPTURECHANGED()                                                                     \
    {WM_CAPTURECHANGED, &::mfc::detail::Window<ThisClass, &ThisClass::OnCaptureChanged, true>},
#define ON_WM_SIZE() VX_MFC_ENTRY(WM_SIZE, Size, OnSize)
#define ON_WM_SIZING() VX_MFC_ENTRY(WM_SIZING, Sizing, OnSizing)
#define ON_WM_MOVE() VX_MFC_ENTRY(WM_MOVE, Move, OnMove)
#define ON_WM_SYSCOMMAND() VX_MFC_ENTRY(WM_SYSCOMMAND, SysCommand, OnSysCommand)
#define ON_WM_COPYDATA() VX_MFC_ENTRY(WM_COPYDATA, CopyData, OnCopyData)
#define ON_WM_DESTROYCLIPBOARD() VX_MFC_ENTRY(WM_DESTROYCLIPBOARD, Plain, OnDestroyClipboard)
#define ON_WM_RENDERFORMAT() VX_MFC_ENTRY(WM_RENDERFORMAT, RenderFormat, OnRenderFormat)
#define ON_WM_RENDERALLFORMATS() VX_MFC_ENTRY(WM_RENDERALLFORMATS, Plain, OnRenderAllFormats)
#define ON_WM_POWERBROADCAST() VX_MFC_ENTRY(WM_POWERBROADCAST, PowerBroadcast, OnPowerBroadcast)
#define ON_MESSAGE(message, handler) VX_MFC_ENTRY(message, Raw, handler)
