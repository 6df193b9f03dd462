#include "tests/support/HeadlessWindowServices.h"

namespace VX::test {

HRESULT HeadlessWindowServices::SetWindowTitle(const StringT<WCHAR, char>& text) {
    titles.push_back(text);
    return S_OK;
}

HRESULT HeadlessWindowServices::InvalidateAll() {
    ++invalidateAllCount;
    return S_OK;
}

HRESULT HeadlessWindowServices::InvalidateRect(const RectT<LONG>& rect) {
    invalidations.push_back(rect);
    return S_OK;
}

HRESULT HeadlessWindowServices::GetClientRect(RectT<LONG>& rect) {
    rect = {0, 0, clientSize.x, clientSize.y};
    return S_OK;
}

PointT<LONG> HeadlessWindowServices::ScreenToClient(const PointT<LONG>& point) {
    return {point.x - screenOrigin.x, point.y - screenOrigin.y};
}

PointT<LONG> HeadlessWindowServices::ClientToScreen(const PointT<LONG>& point) {
    return {point.x + screenOrigin.x, point.y + screenOrigin.y};
}

HRESULT HeadlessWindowServices::SetWindowRect(const RectT<LONG>& rect) {
    windowRects.push_back(rect);
    screenOrigin = {rect.x, rect.y};
    clientSize = {rect.width, rect.height};
    return S_OK;
}

LONG HeadlessWindowServices::ShowWindow(LONG) {
    return 1;
}

HRESULT HeadlessWindowServices::Close(LONG result) {
    closes.push_back(result);
    return S_OK;
}

HRESULT HeadlessWindowServices::SetFocus() {
    ++focusRequests;
    focused = true;
    return S_OK;
}

HCURSOR HeadlessWindowServices::SetCursor(HCURSOR cursor) {
    cursors.push_back(cursor);
    HCURSOR previous = currentCursor;
    currentCursor = cursor;
    return previous;
}

HRESULT HeadlessWindowServices::GetCursorPos(PointT<LONG>& point) {
    point = pointer;
    return S_OK;
}

HRESULT HeadlessWindowServices::SetCaretPosition(bool show, const PointT<LONG>& position) {
    carets.push_back({show, position});
    return S_OK;
}

void HeadlessWindowServices::ClearRecords() {
    invalidations.clear();
    invalidateAllCount = 0;
    titles.clear();
    windowRects.clear();
    cursors.clear();
    focusRequests = 0;
    carets.clear();
    closes.clear();
}

} // namespace VX::test
