// System cursors and icons, those of modules' resources, the current cursor and its display
// count. A module image is read once per module and name and kept for the life of the process
// (its PNG copied, so an unloaded module leaves the handle whole).
#include "platform/user32/Cursors.h"

#include "platform/base/Status.h"
#include "platform/base/Utf16.h"
#include "platform/user32/Core.h"
#include "platform/user32/Testing.h"
#include "platform/win32/Resources.h"

#include <memory>
#include <mutex>
#include <vector>

using namespace plat::user;

namespace {

// Turns resource names into handles that are the addresses of records kept here, and turns such
// handles back into a description a backend can draw. System names are matched against fixed
// tables; names with a module go through a growing list that has its own lock. The current cursor
// and the display count live in the shared State, and the backend hears of a new cursor or a flip
// in visibility after the State lock is released. Handles are recognised by comparing addresses,
// so an unknown one is never dereferenced.
struct CursorRecord {
    int systemId;
};

constexpr int kSystemCursors[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                                  32644, 32645, 32646, 32648, 32649, 32650, 32651};
constexpr int kSystemIcons[] = {32512, 32513, 32514, 32515, 32516, 32517};

// Separate arrays, so IDC_ARROW and IDI_APPLICATION, both 32512, give different handles. Entry i
// belongs to entry i of the id table.
CursorRecord gCursors[std::size(kSystemCursors)];
CursorRecord gIcons[std::size(kSystemIcons)];

template <size_t N>
HICON FindSystem(const int (&ids)[N], CursorRecord (&records)[N], LPCWSTR name) {
    // A null name counts as the integer 0 here; it matches no id and ends in null as well.
    if (!IS_INTRESOURCE(name))
        return nullptr;
    const int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    for (size_t i = 0; i < N; ++i)
        if (ids[i] == id) {
            // Filled in on lookup, so a record whose handle was given out holds its number: cursor
            // 32513 is index 1 and gives &gCursors[1].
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

struct ModuleImage {
    HMODULE module;
    ULONG_PTR type;
    std::u16string name; // "#102" for an integer name
    std::vector<BYTE> png;
    POINT hotSpot;
};

struct ModuleImages {
    std::mutex lock;
    std::vector<std::unique_ptr<ModuleImage>> images;
};
// Allocated and never deleted, so image handles stay valid even while static objects are destroyed
// at exit.
ModuleImages& Images() {
    static ModuleImages& images = *new ModuleImages;
    return images;
}

// Integer 102 becomes "#102"; a string name is case-folded, so spellings that differ only in case
// share one record and one handle.
std::u16string NameKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) {
        const std::string digits = std::to_string(reinterpret_cast<ULONG_PTR>(name));
        return u"#" + std::u16string(digits.begin(), digits.end());
    }
    std::u16string key(plat::View(name));
    for (char16_t& c : key)
        c = plat::Utf16FoldCase(c);
    return key;
}

HICON LoadModuleImage(HINSTANCE module, LPCWSTR name, LPCWSTR type) {
    // Must come before NameKey, which would take null for the integer name 0.
    if (!name) {
        Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const std::u16string key = NameKey(name);
    const ULONG_PTR typeId = reinterpret_cast<ULONG_PTR>(type);
    ModuleImages& images = Images();
    // Held across the search, the resource lookup and the insertion, so two threads asking for the
    // same image cannot add it twice.
    std::lock_guard lock(images.lock);
    for (auto& image : images.images)
        if (image->module == module && image->type == typeId && image->name == key)
            return reinterpret_cast<HICON>(image.get());
    // A failed lookup is not remembered; the next call searches the module again.
    plat::ImageResource found;
    if (!plat::FindImageResource(module, name, type, found))
        return nullptr;
    // Each image has its own allocation because its address is the handle: growth of the vector
    // moves the pointers, not the images.
    images.images.push_back(std::make_unique<ModuleImage>(
        ModuleImage{module, typeId, key, std::vector<BYTE>(found.png.begin(), found.png.end()),
                    POINT{found.hotSpotX, found.hotSpotY}}));
    return reinterpret_cast<HICON>(images.images.back().get());
}

// The result is used after the lock is released, which works because images are neither removed
// nor changed once added.
const ModuleImage* AsModuleImage(HICON handle) {
    ModuleImages& images = Images();
    std::lock_guard lock(images.lock);
    for (auto& image : images.images)
        if (reinterpret_cast<HICON>(image.get()) == handle)
            return image.get();
    return nullptr;
}

} // namespace

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (instance)
        return LoadModuleImage(instance, name, RT_CURSOR);
    HCURSOR cursor = FindSystem(kSystemCursors, gCursors, name);
    if (!cursor)
        Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
    return cursor;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    if (instance)
        return LoadModuleImage(instance, name, RT_ICON);
    HICON icon = FindSystem(kSystemIcons, gIcons, name);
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
        // Only crossing between 0 and -1 changes visibility: 0 to -1 hides the cursor and is
        // reported, -1 to -2 is not.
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
    if (const CursorRecord* r = AsRecord(gIcons, cursor)) {
        *image = CursorImage{r->systemId, nullptr, 0, POINT{0, 0}};
        return true;
    }
    // The PNG pointer leads into the kept record, so the caller neither frees it nor needs to copy
    // it.
    if (const ModuleImage* m = AsModuleImage(cursor)) {
        *image = CursorImage{0, m->png.data(), m->png.size(), m->hotSpot};
        return true;
    }
    return false;
}

// Unlike GetCursor, gives null while the display count is negative.
HCURSOR plat::CurrentCursor() {
    State& s = S();
    std::lock_guard lock(s.lock);
    return s.cursorCount >= 0 ? s.cursor : nullptr;
}
