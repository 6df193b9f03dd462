// CWnd: a C++ object attached to a window of the window layer.
//
// Model: CreateEx fills a CREATESTRUCTW, lets PreCreateWindow change it, and creates the window
// with a creation hook (Hooks.h) that attaches the object to the new handle and subclasses the
// window with the framework's procedure before the window's first message (WM_NCCREATE), so the
// object sees every message. The procedure routes each message through WindowProc to the class's
// message map (MessageMap.h), else to DefWindowProc, which calls the window's original procedure.
// At WM_NCDESTROY the object is detached (its handle entry removed, m_hWnd null, the original
// procedure back), and only then PostNcDestroy runs, where an object that owns itself may delete
// itself. A handler may also destroy the window and delete the object itself: nothing touches
// the object after its handler returns. A handle is attached to at most one object; FromHandle
// gives that object, or for a window without one a temporary object that lives until the
// thread's next idle pass.
//
// Modal loop (RunModalLoop): while idle and no message waits, the window is shown once when
// MLF_SHOWONIDLE asked for it and it was hidden; on the first idle pass its parent gets
// WM_ENTERIDLE (MSGF_DIALOGBOX, the window); the window gets WM_KICKIDLE with the idle count, and
// idling stops when it answers 0. Then messages are pumped while any waits: a pumped
// WM_SYSKEYDOWN or system timer message shows a window still waiting to be shown; an idle
// message arms idling again from 0. EndModalLoop clears the continue flag and sets the result,
// which the loop returns as soon as it sees the flag cleared. A WM_QUIT is posted again (so the
// outer loop gets it) and the loop returns -1.
#pragma once

#include "platform/mfc/MessageMap.h"
#include "platform/mfc/Object.h"
#include "platform/user32/UserTypes.h"

class CFrameWnd;

// m_nFlags.
constexpr UINT WF_MODALLOOP = 0x0008;
constexpr UINT WF_CONTINUEMODAL = 0x0010;
// RunModalLoop's flags.
constexpr DWORD MLF_SHOWONIDLE = 0x0001;
constexpr DWORD MLF_NOIDLEMSG = 0x0002;
constexpr DWORD MLF_NOKICKIDLE = 0x0004;
// WM_ENTERIDLE's wParam for a dialog box's loop.
constexpr WPARAM MSGF_DIALOGBOX = 0;

class CWnd : public CCmdTarget {
public:
    CWnd();
    // An object still attached detaches and destroys its window (on the window's thread).
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    UINT m_nFlags = 0;
    int m_nModalResult = 0;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The attached object, else a temporary one; null for a null handle.
    static CWnd* FromHandle(HWND window);
    // The attached object only.
    static CWnd* FromHandlePermanent(HWND window);

    // TRUE when the window was made and this object attached to it. A refused PreCreateWindow,
    // and a creation that fails before the window exists, call PostNcDestroy.
    virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                          int y, int width, int height, HWND parent, HMENU menu,
                          LPVOID param = nullptr);
    virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
    virtual BOOL DestroyWindow();
    virtual void PostNcDestroy();

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The message map's handler, when one is listed; TRUE with its result.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The message being handled, with its parameters, to DefWindowProc; 0 once detached.
    LRESULT Default();

    BOOL ShowWindow(int showCommand);
    void UpdateWindow();
    // The window that had the focus.
    CWnd* SetFocus();
    BOOL EnableWindow(BOOL enable = TRUE);
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    // The nearest ancestor that is a frame window; null when none.
    CFrameWnd* GetParentFrame() const;
    // Grows a client rectangle to the window rectangle of the window's styles.
    virtual void CalcWindowRect(LPRECT clientRect);

    virtual void BeginModalState();
    virtual void EndModalState();
    int RunModalLoop(DWORD flags = 0);
    virtual BOOL ContinueModal();
    virtual void EndModalLoop(int result);

    // Typed handlers; each does the default processing of its message.
    afx_msg int OnCreate(CREATESTRUCTW* cs);
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnPaint();
    afx_msg void OnClose();
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
    afx_msg void OnSysKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg void OnSysKeyUp(UINT key, UINT repeat, UINT flags);
    afx_msg void OnChar(UINT character, UINT repeat, UINT flags);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnMButtonDown(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnMButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnRButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMButtonUp(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnNcLButtonDown(UINT hitTest, CPoint point);
    afx_msg void OnNcMButtonDown(UINT hitTest, CPoint point);
    afx_msg void OnNcRButtonDown(UINT hitTest, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnMouseHWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnSetFocus(CWnd* oldWindow);
    afx_msg void OnKillFocus(CWnd* newWindow);
    afx_msg void OnCaptureChanged(CWnd* window);
    afx_msg void OnSize(UINT type, int width, int height);
    afx_msg void OnSizing(UINT side, LPRECT rect);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnSysCommand(UINT command, LPARAM lParam);
    afx_msg BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data);
    afx_msg void OnDestroyClipboard();
    afx_msg void OnRenderFormat(UINT format);
    afx_msg void OnRenderAllFormats();
    afx_msg UINT OnPowerBroadcast(UINT event, LPARAM data);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

private:
    friend struct CWndAccess;
    WNDPROC m_pfnSuper = nullptr; // the window's procedure before the framework's
};

// A frame window: the kind of window that GetParentFrame looks for.
class CFrameWnd : public CWnd {};

// Registers (once per process) a window class for this style, cursor, background brush and icon
// (its procedure the default one, which CreateEx replaces by the framework's), and returns its name
// ("Afx:" and the values in hexadecimal), which stays valid for the life of the process. A failed
// registration throws CResourceException.
LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            HICON icon = nullptr);

// The message the calling thread's window procedure is handling now.
const MSG* AfxGetCurrentMessage();
