/*
 * Answers a window's requests from plain fields instead of an OS window and logs them for tests to
 * read back. Some requests also change the fields that later queries use: a new window rectangle
 * sets the client size and the origin of both point conversions. Invalidations, closes and caret
 * moves are just counted or recorded.
 */
#include "tests/support/HeadlessWindowServices.h"

namespace VX::test {

namespace {

template <class T>
void Record(std::vector<T>& record, const T& entry) {
    // At the limit the older half goes in one erase, so the newest entries stay in order but
    // earlier indexes shift.
    if (record.size() >= HeadlessWindowServices::kRecordLimit)
        record.erase(record.begin(), record.begin() + record.size() / 2);
    record.push_back(entry);
}

} // namespace

HRESULT HeadlessWindowServices::SetWindowTitle(const StringT<WCHAR, char>& text) {
    Record(titles, text);
    return S_OK;
}

HRESULT HeadlessWindowServices::InvalidateAll() {
    ++invalidateAllCount;
    return S_OK;
}

HRESULT HeadlessWindowServices::InvalidateRect(const RectT<LONG>& rect) {
    Record(invalidations, rect);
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
    Record(windowRects, rect);
    // The whole rectangle counts as client area, with no frame deducted: after {100, 50, 640,
    // 480}, screen point 110,70 is client point 10,20.
    screenOrigin = {rect.x, rect.y};
    clientSize = {rect.width, rect.height};
    return S_OK;
}

LONG HeadlessWindowServices::ShowWindow(LONG) {
    return 1;
}

HRESULT HeadlessWindowServices::Close(LONG result) {
    Record(closes, result);
    return S_OK;
}

HRESULT HeadlessWindowServices::SetFocus() {
    ++focusRequests;
    focused = true;
    return S_OK;
}

HCURSOR HeadlessWindowServices::SetCursor(HCURSOR cursor) {
    Record(cursors, cursor);
    HCURSOR previous = currentCursor;
    currentCursor = cursor;
    return previous;
}

HRESULT HeadlessWindowServices::GetCursorPos(PointT<LONG>& point) {
    point = pointer;
    return S_OK;
}

HRESULT HeadlessWindowServices::SetCaretPosition(bool show, const PointT<LONG>& position) {
    Record(carets, Caret{show, position});
    return S_OK;
}

// Window state such as focus, current cursor, origin and client size survives this.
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
