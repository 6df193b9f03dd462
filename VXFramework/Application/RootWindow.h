// LRootWindow: the framework's model of one top-level window, between the OS window (which feeds
// it events through its IWindowOSServices) and the tree of controls under its root control. It
// owns the window's dirty rectangles, decides which control has the keyboard focus, the mouse
// capture and the hover, carries the window's own notification queue (controls subscribe to its
// "NID_IDLE") and answers the controls' questions about the pointer and the keys.
//
// References: the root control refers back to this window (one internal reference while it is
// the root), and the queue links to this window's distributor (one more); ReleaseReferences
// breaks both. The services pointer is not counted and is forgotten there. UI thread only.
#pragma once

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Notification/NotificationDistributor.h"
#include "VXFramework/Notification/NotificationQueue.h"
#include "VXFramework/Renderer/RectList.h"
#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Geometry/RectT.h"
#include "VXFramework/include/WindowOSServices.h"

namespace VX {

class LControl;
class LGlobalHotKeyManager;
class LKeyParam;
class LRenderer;

class LRootWindow : public LNotificationDistributor, public LNotificationQueue {
public:
    static RCPtr<LRootWindow> Create(const RCPtr<LRenderer>& renderer, IWindowOSServices* services);

    // The control under a point in window coordinates and the point in its coordinates; with
    // setHover it becomes the hover control.
    virtual RCPtr<LControl> ControlAtPoint(const PointT<LONG>& point, PointT<LONG>& localPoint,
                                           bool setHover);

    // The factory builds the root control of that name for this window (null for an empty name
    // or one the skin lacks); SetRootControl's result.
    HRESULT CreateRootControl(const StringT<WCHAR, char>& name);
    HRESULT SetRootControl(const RCPtr<LControl>& control);
    const RCPtr<LControl>& GetRootControl() const { return rootControl; }

    // Adds the part inside the client area to the dirty list and asks the window to repaint it;
    // nothing when that part is empty.
    void InvalidateRect(const RectT<LONG>& rect);
    HRESULT InvalidateAndRelayout();
    // The dirty rectangles waiting to be painted.
    const LRectList& GetDirtyList() const { return dirtyList; }
    // Moves the dirty rectangles, normalised, into `list` (emptied first); with the invalidate-all
    // flag set the whole client area is invalidated first and the flag cleared.
    void TakeDirtyRects(LRectList& list);
    // Draws the controls that meet the list inside the frame the caller started on the renderer:
    // clipped to the list's bounds, the root control, then the overlays collected on the way.
    // Nothing without a root control, renderer or rectangle; a paint while another one runs
    // invalidates the whole window instead.
    void Paint(const LRectList& list);
    // Draws the control in the pass, then the overlays it collected, ordered by Z order.
    void DrawControls(const RCPtr<LControl>& control, const LRectList& list, bool overlayPass);
    void SetInvalidateAll() { invalidateAll = true; }

    // (client origin in screen coordinates, client size), refreshed from the services.
    RectT<LONG> GetClientRect();
    PointT<LONG> GetClientSize();
    void SetWindowRect(const RectT<LONG>& rect);
    // The client size the root control's layout allows for the proposed one (laid out against
    // the work area and the pointer as a root control is), each side at least 1; whether the
    // size changed.
    bool ConstrainClientSize(PointT<LONG>& size);
    void OnClientSizeChanged(const PointT<LONG>& size);

    // Ctrl 0x1, Shift 0x8, Alt 0x40 of the keys held now.
    ULONG GetModifierKeys() const;
    // 1 left, 2 middle, 4 right: the window's while it is active, else the application's.
    ULONG GetMouseButtons() const {
        if (!services)
            return 0;
        return services->IsActive() ? services->GetMouseButtons()
                                    : GetFrameworkApp()->GetMouseButtons();
    }
    // The pointer in client coordinates: the window's while it is active, else the application's
    // converted; (0, 0) without services.
    PointT<LONG> GetCursorPos() const {
        PointT<LONG> point{0, 0};
        if (!services)
            return point;
        if (services->IsActive()) {
            services->GetCursorPos(point);
            return point;
        }
        GetFrameworkApp()->GetCursorPos(point);
        return services->ScreenToClient(point);
    }
    // Shows the cursor (null: the application's "UI_CURSOR_ARROW"); the cursor shown before, or
    // null without services.
    HCURSOR SetCursor(HCURSOR cursor);
    void SetCaretPosition(bool show, const RCPtr<LControl>& control, const PointT<LONG>& position);

    // Focus.
    void SetPendingFocus(const RCPtr<LControl>& control);
    void ApplyPendingFocus();
    void OnWindowFocused();
    void OnWindowUnfocused();
    const RCPtr<LControl>& GetFocusControl() const { return focusControl; }
    const RCPtr<LControl>& GetLastFocusControl() const { return lastFocusControl; }

    // Capture and hover.
    HRESULT SetCapture(const RCPtr<LControl>& control);
    HRESULT ReleaseCapture(const RCPtr<LControl>& control);
    void NotifyCaptureLost();
    HRESULT SetHoverControl(const RCPtr<LControl>& control);
    const RCPtr<LControl>& GetCaptureControl() const { return captureControl; }
    const RCPtr<LControl>& GetHoverControl() const { return hoverControl; }
    const RCPtr<LControl>& GetToolTipControl() const { return toolTipControl; }

    // The window's hot keys, loaded from its root control's "GHK." properties; their commands are
    // posted to this window's queue.
    const RCPtr<LGlobalHotKeyManager>& GetHotKeys() const { return hotKeys; }

    // Events of the OS window, points in client coordinates. A button event's kind is 0 press,
    // 1 release, 2 double click, its button 1 left, 2 middle, 4 right; a wheel code is 0 vertical
    // negative, 1 vertical positive, 2 horizontal negative, 3 horizontal positive. Each does
    // nothing while the window is not active.
    void OnMouseButton(LONG kind, LONG button, ULONG modifiers, const PointT<LONG>& point);
    void OnMouseMove(const PointT<LONG>& point, ULONG modifiers);
    void OnMouseWheel(const PointT<LONG>& point, ULONG modifiers, LONG code);
    // The key goes to the focus control.
    void OnKey(const RCPtr<LKeyParam>& key);
    // Tab that the root control left: with one window the focus wraps to the root's first (Tab)
    // or last (Shift+Tab) focusable control; with several the next or previous window is
    // activated. Nothing in an inactive or modal window.
    void CycleFocus(const RCPtr<LKeyParam>& key);

    // Closing and idle. RequestClose: E_FAIL without services; else the window closes with the
    // result at its next idle pass; 0.
    HRESULT RequestClose(LONG result);
    // The close command of a window other than the main window: a dialog at the root is closed
    // as a dialog with result 2 (its subscribers may veto); any other window closes with result 0
    // at its next idle pass.
    void OnCloseCommand();
    // Delivers what the window's queue held (then "NID_IDLE" when sendIdle is set), then runs a
    // requested close through the services. Whether notifications are still pending.
    bool DoIdleWork(bool sendIdle);
    bool IsCloseRequested() const { return closeRequested; }

    IWindowOSServices* GetServices() const { return services; }
    // The window that owned these services is going: the window host forgets them.
    void ForgetServices(const IWindowOSServices* gone) {
        if (services == gone)
            services = nullptr;
    }
    const RCPtr<LRenderer>& GetRenderer() const { return renderer; }

    // Drops the clients, forgets the services, the root control and the queue; 0 when only the
    // caller's reference remains, else E_FAIL.
    HRESULT ReleaseReferences() override;

protected:
    LRootWindow(const RCPtr<LRenderer>& renderer, IWindowOSServices* services);
    ~LRootWindow() override;

private:
    RCPtr<LRenderer> renderer;
    IWindowOSServices* services;
    RectT<LONG> clientRect{0, 0, 1024, 768};
    RCPtr<LControl> rootControl;
    LRectList dirtyList;
    bool invalidateAll = false;
    ULONG doubleClickButtons = 0;
    RCPtr<LControl> focusControl;
    RCPtr<LControl> lastFocusControl;
    RCPtr<LControl> hoverControl;
    RCPtr<LControl> toolTipControl;
    RCPtr<LControl> captureControl;
    bool closeRequested = false;
    LONG closeResult = 0;
    RCPtr<LGlobalHotKeyManager> hotKeys;
};

} // namespace VX
