// System cursors and icons, module cursors, the current cursor and its display count.
#include "platform/user32/Cursors.h"

#include "platform/base/Status.h"
#include "platform/user32/Core.h"
#include "platform/user32/Testing.h"

using namespace plat::user;

namespace {

struct CursorRecord {
    int systemId;
};

constexpr int kSystemCursors[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                                  32644, 32645, 32646, 32648, 32649, 32650, 32651};
constexpr int kSystemIcons[] = {32512, 32513, 32514, 32515, 32516, 32517};

CursorRecord gCursors[std::size(kSystemCursors)];
CursorRecord gIcons[std::size(kSystemIcons)];

template <size_t N>
HICON FindSystem(const int (&ids)[N], CursorRecord (&records)[N], LPCWSTR name) {
    if (!IS_INTRESOURCE(name))
        return nullptr;
    const int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    for (size_t i = 0; i < N; ++i)
        if (ids[i] == id) {
            records[i].systemId = id;
            return reinterpret_cast<HICON>(&records[i]);
        }
    return nullptr;
}

template <size_t N>
const CursorRecord* AsRecord(CursorRecord (&records)[N], HICON handle) {
    for (CursorRecord& r : records)
        if (reinterpret_cast<HICON>(&r) == handle)
            return &r;
    return nullptr;
}

} // namespace

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    HCURSOR cursor = instance ? nullptr : FindSystem(kSystemCursors, gCursors, name);
    if (!cursor)
        Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
    return cursor;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    HICON icon = instance ? nullptr : FindSystem(kSystemIcons, gIcons, name);
    if (!icon)
        Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
    return icon;
}

HCURSOR SetCursor(HCURSOR cursor) {
    State& s = S();
    HCURSOR old;
    bool shown;
    {
        std::lock_guard lock(s.lock);
        old = s.cursor;
        s.cursor = cursor;
        shown = s.cursorCount >= 0;
    }
    if (old != cursor)
        Backend()->CursorChanged(cursor, shown);
    return old;
}

HCURSOR GetCursor() {
    State& s = S();
    std::lock_guard lock(s.lock);
    return s.cursor;
}

int ShowCursor(BOOL show) {
    State& s = S();
    int count;
    bool changed;
    HCURSOR cursor;
    {
        std::lock_guard lock(s.lock);
        const bool before = s.cursorCount >= 0;
        s.cursorCount += show ? 1 : -1;
        count = s.cursorCount;
        changed = before != (count >= 0);
        cursor = s.cursor;
    }
    if (changed)
        Backend()->CursorChanged(cursor, count >= 0);
    return count;
}

bool plat::DescribeCursor(HCURSOR cursor, CursorImage* image) {
    if (!image)
        return false;
    if (const CursorRecord* r = AsRecord(gCursors, cursor)) {
        *image = CursorImage{r->systemId, nullptr, 0, POINT{0, 0}};
        return true;
    }
    return false;
}

HCURSOR plat::CurrentCursor() {
    State& s = S();
    std::lock_guard lock(s.lock);
    return s.cursorCount >= 0 ? s.cursor : nullptr;
}
