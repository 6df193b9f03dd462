// OSWindow: the framework's one operating-system window class. Every top-level window of the
// program (the main window and every further root window, modal or not) is an OSWindow: an MFC
// window that owns a renderer, its render context and exactly one root window. It turns window
// messages into calls on the root window (paint, mouse, wheel, keys, focus, size, close) and
// offers the root window and its controls IWindowOSServices, their only way to the window.
//
// Lifetime: created with new and CreateEx, then CreateRenderer (main window) or AttachRenderer
// (others) before it is shown. It deletes itself: Close on a modeless window, WM_CLOSE, and the
// end of RunModal destroy the window and delete the object exactly once. Its destructor takes
// the root window out of the application's list and makes the root window forget these services.
// UI thread only; the current cursor is process-wide and unlocked.
#pragma once

#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Geometry/RectT.h"
#include "VXFramework/include/WindowOSServices.h"
#include "platform/mfc/Wnd.h"

namespace VX {

class LRenderContextInfo;
class LRenderer;
class LRootWindow;

class OSWindow : public CWnd, public IWindowOSServices {
public:
    OSWindow();
    ~OSWindow() override;

    // The window's own operations.
    virtual void ReleaseDeviceContext(HDC dc);
    virtual HDC GetDeviceContext();
    virtual void Show(bool show);
    // Keeps the renderer, makes the window's render context and its root window (registered with
    // the application). 0.
    virtual HRESULT AttachRenderer(const RCPtr<LRenderer>& renderer);
    // A renderer of the type for the window, timer 1 at 33 ms, then AttachRenderer. A renderer
    // that cannot be made throws through.
    virtual HRESULT CreateRenderer(LONG rendererType);

    // IWindowOSServices.
    HRESULT SetWindowTitle(const StringT<WCHAR, char>& text) override;
    HRESULT InvalidateAll() override;
    HRESULT InvalidateRect(const RectT<LONG>& rect) override;
    HRESULT GetClientRect(RectT<LONG>& rect) override;
    PointT<LONG> ScreenToClient(const PointT<LONG>& point) override;
    PointT<LONG> ClientToScreen(const PointT<LONG>& point) override;
    HRESULT SetWindowRect(const RectT<LONG>& rect) override;
    LONG ShowWindow(LONG showCommand) override;
    HRESULT RedrawNow() override;
    HRESULT BringToTop() override;
    HRESULT SetTopmost(bool topmost) override;
    // Modal: ends the loop with the result (RunModal then destroys and deletes). Otherwise the
    // window is destroyed and this object deleted: nothing may touch it afterwards.
    HRESULT Close(LONG result) override;
    // The modal loop; the result given to Close, or -1 when a quit message ended it (the window
    // then stays). The object is gone when it returns the result.
    LONG RunModal() override;
    bool IsModal() override { return isModal; }
    bool IsActive() override;
    bool HasFocus() override;
    HRESULT SetFocus() override;
    HCURSOR SetCursor(HCURSOR cursor) override;
    HRESULT GetCursorPos(PointT<LONG>& point) override;
    ULONG GetMouseButtons() override;
    HWND GetWindowHandle() override { return m_hWnd; }
    HRESULT SetCaretPosition(bool, const PointT<LONG>&) override { return S_OK; }

    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    // The main window without a parent frame saves its placement ("WP") first.
    BOOL DestroyWindow() override;
    void BeginModalState() override;
    void EndModalState() override;
    // The window rectangle (screen coordinates) whose client area the root window's size limits
    // allow; left and top stay.
    void ConstrainWindowRect(RECT& windowRect);

    const RCPtr<LRootWindow>& GetRootWindow() const { return rootWindow; }
    const RCPtr<LRenderContextInfo>& GetRenderContext() const { return renderContext; }
    bool HoldsCapture() const { return holdsCapture; }
    ULONG GetPressCount() const { return pressCount; }
    LONG GetWheelRemainder(LONG axis) const { return wheelRemainder[axis & 1]; }

    // The "WP" value's section: the application's window-class name.
    static const WCHAR* PlacementSection();

    // Message handlers (the message map).
    afx_msg void OnPaint();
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
    afx_msg void OnNcLButtonDown(UINT hitTest, CPoint point);
    afx_msg void OnNcMButtonDown(UINT hitTest, CPoint point);
    afx_msg void OnNcRButtonDown(UINT hitTest, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnMouseHWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnCaptureChanged(CWnd* window);
    afx_msg void OnSetFocus(CWnd* oldWindow);
    afx_msg void OnKillFocus(CWnd* newWindow);
    afx_msg void OnSize(UINT type, int width, int height);
    afx_msg void OnSizing(UINT side, LPRECT rect);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnClose();
    afx_msg void OnSysCommand(UINT command, LPARAM lParam);
    afx_msg BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data);
    afx_msg LRESULT OnKickIdle(WPARAM wParam, LPARAM idleCount);
    afx_msg void OnDestroyClipboard();
    afx_msg void OnRenderFormat(UINT format);
    afx_msg void OnRenderAllFormats();
    afx_msg LRESULT OnDisplayChange(WPARAM wParam, LPARAM lParam);
    afx_msg UINT OnPowerBroadcast(UINT event, LPARAM data);

    // The process-wide current cursor (SetCursor).
    static HCURSOR CurrentCursor();

protected:
    DECLARE_MESSAGE_MAP()

private:
    bool IsMainWindow() const;
    void InvalidateRootClient();
    void OnKeyEvent(UINT key, UINT flags, bool down, bool system);
    void OnButtonDown(LONG kind, ULONG button, UINT flags, CPoint point);
    void OnButtonUp(ULONG button, UINT flags, CPoint point);
    void OnWheel(LONG axis, short delta, UINT flags, CPoint screenPoint);
    // The object deletes itself; nothing of it may be touched afterwards.
    void DeleteSelf();

    RCPtr<LRootWindow> rootWindow;
    RCPtr<LRenderer> renderer;
    RCPtr<LRenderContextInfo> renderContext;
    PointT<LONG> lastMousePoint{0, 0};
    ULONG mouseButtons = 0;
    ULONG pressCount = 0;
    LONG wheelRemainder[2] = {0, 0};
    bool holdsCapture = false;
    bool isModal = false;
    bool wasOffWorkArea = false;
    // Close ended the modal loop (a quit message ends it without).
    bool closedModal = false;
    // Set once the object is on its way out, so that nothing deletes it twice.
    bool deleting = false;
};

// The text of WM_COPYDATA's command-line hand-over (identifier 1125): the bytes up to the first
// zero inside the block, as UTF-8; false (nothing to hand on) when the block holds no zero.
bool ReadCopyDataText(const COPYDATASTRUCT& data, StringT<WCHAR, char>& text);

} // namespace VX
