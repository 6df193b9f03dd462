// HeadlessWindowServices: the window services of a window that does not exist, for tests of
// controls and window hosts. The test sets the client size, the screen origin of the client
// area, whether the window is active and has the focus, the pointer and the buttons; everything
// the host asks of the window is recorded.
#pragma once

#include "VXFramework/include/WindowOSServices.h"

#include <cstddef>
#include <vector>

namespace VX::test {

class HeadlessWindowServices : public IWindowOSServices {
public:
    HRESULT SetWindowTitle(const StringT<WCHAR, char>& text) override;
    HRESULT InvalidateAll() override;
    HRESULT InvalidateRect(const RectT<LONG>& rect) override;
    HRESULT GetClientRect(RectT<LONG>& rect) override;
    PointT<LONG> ScreenToClient(const PointT<LONG>& point) override;
    PointT<LONG> ClientToScreen(const PointT<LONG>& point) override;
    // Recorded; the client area moves and takes the size.
    HRESULT SetWindowRect(const RectT<LONG>& rect) override;
    LONG ShowWindow(LONG showCommand) override;
    HRESULT RedrawNow() override { return S_OK; }
    HRESULT BringToTop() override { return S_OK; }
    HRESULT SetTopmost(bool) override { return S_OK; }
    HRESULT Close(LONG result) override;
    LONG RunModal() override { return 0; }
    bool IsModal() override { return modal; }
    bool IsActive() override { return active; }
    bool HasFocus() override { return focused; }
    // Recorded; the window has the focus afterwards.
    HRESULT SetFocus() override;
    HCURSOR SetCursor(HCURSOR cursor) override;
    HRESULT GetCursorPos(PointT<LONG>& point) override;
    ULONG GetMouseButtons() override { return buttons; }
    HWND GetWindowHandle() override { return nullptr; }
    HRESULT SetCaretPosition(bool show, const PointT<LONG>& position) override;

    // Empties every record.
    void ClearRecords();

    // The most entries a record holds: past it the older half goes, so that services kept for a
    // process's life stay small. Tests read records of a few steps since ClearRecords.
    static constexpr std::size_t kRecordLimit = 1024;

    PointT<LONG> clientSize{400, 300};
    PointT<LONG> screenOrigin{100, 50};
    bool active = true;
    bool focused = true;
    bool modal = false;
    PointT<LONG> pointer{0, 0};
    ULONG buttons = 0;

    std::vector<RectT<LONG>> invalidations;
    ULONG invalidateAllCount = 0;
    std::vector<StringT<WCHAR, char>> titles;
    std::vector<RectT<LONG>> windowRects;
    std::vector<HCURSOR> cursors;
    HCURSOR currentCursor = nullptr;
    ULONG focusRequests = 0;
    struct Caret {
        bool show;
        PointT<LONG> position;
    };
    std::vector<Caret> carets;
    std::vector<LONG> closes;
};

} // namespace VX::test
