// IWindowOSServices: the window services of one operating-system window, the only way in which a
// window host and its controls reach that window (title, invalidation, geometry, focus, cursor,
// modal loop). Rectangles are (left, top, width, height), points client or screen coordinates as
// each operation says; results 0 success or E_FAIL where an operation says so.
#pragma once

#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Geometry/RectT.h"
#include "VXFramework/Utilities/Storage/StringT.h"
#include "platform/user32/UserTypes.h"

namespace VX {

class IWindowOSServices {
public:
    virtual HRESULT SetWindowTitle(const StringT<WCHAR, char>& text) = 0;
    virtual HRESULT InvalidateAll() = 0;
    virtual HRESULT InvalidateRect(const RectT<LONG>& rect) = 0;
    virtual HRESULT GetClientRect(RectT<LONG>& rect) = 0;
    virtual PointT<LONG> ScreenToClient(const PointT<LONG>& point) = 0;
    virtual PointT<LONG> ClientToScreen(const PointT<LONG>& point) = 0;
    // The client area becomes the rectangle, in screen coordinates.
    virtual HRESULT SetWindowRect(const RectT<LONG>& rect) = 0;
    // Whether the window was visible before (0 or 1).
    virtual LONG ShowWindow(LONG showCommand) = 0;
    virtual HRESULT RedrawNow() = 0;
    virtual HRESULT BringToTop() = 0;
    virtual HRESULT SetTopmost(bool topmost) = 0;
    virtual HRESULT Close(LONG result) = 0;
    // The modal result.
    virtual LONG RunModal() = 0;
    virtual bool IsModal() = 0;
    virtual bool IsActive() = 0;
    virtual bool HasFocus() = 0;
    virtual HRESULT SetFocus() = 0;
    // The cursor shown before.
    virtual HCURSOR SetCursor(HCURSOR cursor) = 0;
    // The pointer in client coordinates.
    virtual HRESULT GetCursorPos(PointT<LONG>& point) = 0;
    // 1 left, 2 middle, 4 right.
    virtual ULONG GetMouseButtons() = 0;
    virtual HWND GetWindowHandle() = 0;
    virtual HRESULT SetCaretPosition(bool show, const PointT<LONG>& position) = 0;

protected:
    ~IWindowOSServices() = default;
};

} // namespace VX
