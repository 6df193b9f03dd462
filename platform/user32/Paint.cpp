// Update regions, WM_PAINT, device contexts and the layer's own drawing (FillRect).
#include "platform/user32/Painting.h"

#include "platform/base/Status.h"
#include "platform/user32/Core.h"
#include "platform/user32/MessageQueue.h"
#include "platform/win32/LastError.h"

#include <algorithm>

using namespace plat::user;

namespace plat::user {

// Keeps for each window a list of client rectangles that need painting, and turns it into
// WM_PAINT, clipped device contexts and pixels. Invalidation adds to the list and wakes the
// window's thread; BeginPaint moves the list into a new DC; FillRect works out that DC's clip
// afresh and writes into the frame buffer of the top-level window. Functions ending in Locked
// expect the caller to hold the state lock, while messages are sent with it released. When
// RedrawFaults returns true, RedrawWindow fails as if out of memory before touching a window.
bool RedrawFaults();

// The parts of `r` outside `cut` (up to four rectangles).
void SubtractInto(const RECT& r, const RECT& cut, std::vector<RECT>* out) {
    RECT overlap;
    if (!IntersectRect(&overlap, &r, &cut)) {
        out->push_back(r);
        return;
    }
    // The strips above and below keep the full width, and the side pieces take just the rows of
    // the overlap, so no two pieces overlap. Cutting {2,3,5,6} from {0,0,10,10} gives {0,0,10,3},
    // {0,6,10,10}, {0,3,2,6} and {5,3,10,6}.
    if (r.top < overlap.top)
        out->push_back(RECT{r.left, r.top, r.right, overlap.top});
    if (overlap.bottom < r.bottom)
        out->push_back(RECT{r.left, overlap.bottom, r.right, r.bottom});
    if (r.left < overlap.left)
        out->push_back(RECT{r.left, overlap.top, overlap.left, overlap.bottom});
    if (overlap.right < r.right)
        out->push_back(RECT{overlap.right, overlap.top, r.right, overlap.bottom});
}

// Builds a new list, so a caller may assign the result to the very list it passed in.
std::vector<RECT> Subtract(const std::vector<RECT>& rects, const RECT& cut) {
    std::vector<RECT> out;
    for (const RECT& r : rects)
        SubtractInto(r, cut, &out);
    return out;
}

// Adds a client rectangle to the window's update list, clipped to the client area; one that lies
// wholly outside changes nothing, not even the erase flag. Rectangles that overlap in part are
// both kept, so the list may cover a pixel twice.
void AddUpdateLocked(State& s, Window* w, const RECT& rect, bool erase) {
    RECT client = ClientRectLocked(w);
    RECT r;
    if (!IntersectRect(&r, &rect, &client))
        return;
    auto covers = [](const RECT& a, const RECT& b) {
        return a.left <= b.left && a.top <= b.top && a.right >= b.right && a.bottom >= b.bottom;
    };
    for (const RECT& u : w->update)
        if (covers(u, r)) {
            // The area is already pending, but a request to erase must still be recorded. The flag
            // holds for the whole region and is not lowered by a later call without erase.
            w->erase |= erase;
            return;
        }
    std::erase_if(w->update, [&](const RECT& u) { return covers(r, u); });
    w->update.push_back(r);
    w->erase |= erase;
    // A hidden window keeps its region without a wake, since WM_PAINT goes to visible windows
    // only.
    if (IsVisibleLocked(w))
        Wake(s, *w->queue);
}

// Takes a client rectangle, or everything for null, out of the update list. The erase flag lasts
// as long as some rectangle remains, and internalPaint is left alone, so a fully validated window
// can still be due a WM_PAINT.
void ValidateLocked(Window* w, const RECT* rect) {
    if (!rect) {
        w->update.clear();
        w->erase = false;
        return;
    }
    w->update = Subtract(w->update, *rect);
    if (w->update.empty())
        w->erase = false;
}

// An internal paint request counts even with an empty region; BeginPaint then reports an empty
// rcPaint.
bool NeedsPaintLocked(const Window* w) {
    return !w->update.empty() || w->internalPaint;
}

// The clip of a DC of window `w` in its client coordinates: its client area within every
// ancestor's, outside its visible children (WS_CLIPCHILDREN) and the siblings above it
// (WS_CLIPSIBLINGS); a paint DC's within the region it took.
std::vector<RECT> VisibleClipLocked(const Window* w, const std::vector<RECT>* within) {
    RECT area = ClientRectLocked(w);
    POINT origin = ClientOriginInTopLevel(w);
    for (const Window* a = w->parent; a; a = a->parent) {
        RECT parentClient = ClientRectLocked(a);
        POINT parentOrigin = ClientOriginInTopLevel(a);
        // Moves the ancestor's client area into this window's coordinates. With the ancestor's
        // origin at (8,31) and this one's at (28,51) the shift is (-20,-20), so an ancestor area
        // of 0 to 100 becomes -20 to 80.
        OffsetRect(&parentClient, parentOrigin.x - origin.x, parentOrigin.y - origin.y);
        if (!IntersectRect(&area, &area, &parentClient))
            return {};
    }
    std::vector<RECT> clip;
    if (within) {
        for (const RECT& r : *within) {
            RECT part;
            if (IntersectRect(&part, &r, &area))
                clip.push_back(part);
        }
    } else {
        clip.push_back(area);
    }
    // A child's rectangle is already in this window's client coordinates and can be cut out as it
    // is.
    if (w->style & WS_CLIPCHILDREN)
        for (const Window* c : w->children)
            if (c->style & WS_VISIBLE)
                clip = Subtract(clip, c->rect);
    if (w->parent && (w->style & WS_CLIPSIBLINGS))
        for (const Window* sibling : w->parent->children) {
            // The list of children runs from front to back, so those after this window lie beneath
            // it and must not cut its clip.
            if (sibling == w)
                break;
            if (sibling->style & WS_VISIBLE) {
                RECT r = sibling->rect;
                // Siblings are placed in the parent's client coordinates, while the clip counts
                // from this window's client origin, which lies inside its border and below its
                // caption.
                OffsetRect(&r, -(w->rect.left + w->frame.border),
                           -(w->rect.top + w->frame.border + w->frame.caption));
                clip = Subtract(clip, r);
            }
        }
    return clip;
}

// Registers a DC under a fresh handle; a null window stands for the screen. The counter only moves
// up, so a stale handle does not come to name a newer DC, and it relies on the caller's lock. The
// state owns the record: the returned pointer is good only until the handle is erased.
DeviceContext* NewDcLocked(State& s, HWND window) {
    static ULONG_PTR next = 0x30010;
    auto dc = std::make_unique<DeviceContext>();
    dc->handle = reinterpret_cast<HDC>(next);
    next += 4;
    dc->window = window;
    DeviceContext* raw = dc.get();
    s.dcs.emplace(raw->handle, std::move(dc));
    return raw;
}

// Drops every DC of the window, those from GetDC and BeginPaint as well as its own one, so later
// lookups of these handles find nothing.
void ReleaseOwnDcLocked(State& s, Window* w) {
    if (w->ownDc)
        s.dcs.erase(w->ownDc);
    w->ownDc = nullptr;
    std::erase_if(s.dcs, [&](const auto& entry) { return entry.second->window == w->handle; });
}

// Fills in where a DC draws: the top-level window, the client origin within it and the clip, both
// in top-level coordinates. The clip is computed at each call, so a DC follows moves and changes
// of overlap made after it was handed out. False for an unknown handle, a screen DC or a window
// that is gone.
bool DcTargetLocked(State& s, HDC dc, plat::DcTarget* target) {
    auto it = s.dcs.find(dc);
    if (it == s.dcs.end() || !it->second->window)
        return false;
    Window* w = Find(s, it->second->window);
    if (!w)
        return false;
    DeviceContext& record = *it->second;
    target->window = w->handle;
    target->topLevel = TopLevelOf(w)->handle;
    target->origin = ClientOriginInTopLevel(w);
    target->clip = VisibleClipLocked(w, record.paint ? &record.paintClip : nullptr);
    for (RECT& r : target->clip)
        OffsetRect(&r, target->origin.x, target->origin.y);
    return true;
}

} // namespace plat::user

namespace {

// Invalidates a window and, if asked, all its descendants. A null rectangle means the whole client
// area of each one.
void InvalidateTreeLocked(State& s, Window* w, const RECT* rect, bool erase, bool children) {
    AddUpdateLocked(s, w, rect ? *rect : ClientRectLocked(w), erase);
    if (!children)
        return;
    for (Window* c : w->children) {
        if (rect) {
            RECT r = *rect;
            // Shifts the rectangle to the child's client origin. For {50,50,80,80} and a child at
            // (40,40) with border 1 and caption 20 it becomes {9,-11,39,19}; AddUpdateLocked then
            // cuts off what lies outside.
            OffsetRect(&r, -(c->rect.left + c->frame.border),
                       -(c->rect.top + c->frame.border + c->frame.caption));
            InvalidateTreeLocked(s, c, &r, erase, true);
        } else {
            InvalidateTreeLocked(s, c, nullptr, erase, true);
        }
    }
}

// Lists the window and its descendants, parents before children, as handles rather than pointers,
// because the procedures run later may destroy windows. An unknown window gives an empty list.
std::vector<HWND> PaintOrder(HWND window, bool children) {
    State& s = S();
    std::lock_guard lock(s.lock);
    std::vector<HWND> order;
    std::vector<Window*> stack;
    if (Window* w = Find(s, window))
        stack.push_back(w);
    while (!stack.empty()) {
        Window* w = stack.back();
        stack.pop_back();
        order.push_back(w->handle);
        if (children)
            for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
                stack.push_back(*it);
    }
    return order;
}

void PaintNow(HWND window, bool children) {
    for (HWND w : PaintOrder(window, children)) {
        bool needs;
        {
            State& s = S();
            std::lock_guard lock(s.lock);
            // Looked up again at its turn: a procedure that ran for an earlier window may have
            // destroyed, hidden or already painted this one.
            Window* record = Find(s, w);
            needs = record && IsVisibleLocked(record) && NeedsPaintLocked(record);
        }
        // Sent after the lock is released, since the procedure may run on another thread that
        // needs the lock while this one waits.
        if (needs)
            SendMessageW(w, WM_PAINT, 0, 0);
    }
}

} // namespace

// For null or the desktop the rectangle is ignored and all top-level windows are invalidated with
// their children; for a single window its children stay untouched.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    State& s = S();
    std::lock_guard lock(s.lock);
    if (!window || window == kDesktop) {
        for (Window* w : s.topLevels)
            InvalidateTreeLocked(s, w, nullptr, erase, true);
        return TRUE;
    }
    Window* w = FindOrFail(s, window);
    if (!w)
        return FALSE;
    AddUpdateLocked(s, w, rect ? *rect : ClientRectLocked(w), erase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = FindOrFail(s, window);
    if (!w)
        return FALSE;
    ValidateLocked(w, rect);
    return TRUE;
}

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = FindOrFail(s, window);
    if (!w)
        return FALSE;
    // UnionRect ignores an empty rectangle, so starting from zeros does not stretch the result to
    // the origin. The result is a bounding box: {0,0,10,10} and {50,50,60,60} give {0,0,60,60},
    // though the region lacks the space between.
    RECT bounds{};
    for (const RECT& r : w->update)
        UnionRect(&bounds, &bounds, &r);
    if (rect)
        *rect = bounds;
    return IsRectEmpty(&bounds) ? FALSE : TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags) {
    if (region) {
        Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (RedrawFaults()) {
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::vector<HWND> roots;
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        std::vector<Window*> targets;
        if (!window || window == kDesktop) {
            targets = s.topLevels;
            // One rectangle cannot serve several windows that each count from their own client
            // origin.
            rect = nullptr;
        } else if (Window* w = FindOrFail(s, window)) {
            targets.push_back(w);
        } else {
            return FALSE;
        }
        const bool children = (flags & RDW_ALLCHILDREN) != 0 || !window || window == kDesktop;
        // The order decides between opposing flags: validation runs after invalidation, and
        // clearing the internal paint request after setting it, so the later step wins.
        for (Window* w : targets) {
            roots.push_back(w->handle);
            if (flags & RDW_INVALIDATE)
                InvalidateTreeLocked(s, w, rect, (flags & RDW_ERASE) != 0, children);
            if (flags & RDW_INTERNALPAINT) {
                w->internalPaint = true;
                Wake(s, *w->queue);
            }
            if (flags & RDW_VALIDATE)
                ValidateLocked(w, rect);
            if (flags & RDW_NOINTERNALPAINT)
                w->internalPaint = false;
        }
    }
    // Painting includes children unless RDW_NOCHILDREN is given, even where RDW_ALLCHILDREN was
    // absent and they were not invalidated; a child then paints just what it already had pending.
    if (flags & RDW_UPDATENOW)
        for (HWND root : roots)
            PaintNow(root, !(flags & RDW_NOCHILDREN));
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    // Checked here because PaintNow passes over an unknown window in silence.
    if (!IsWindow(window)) {
        Fail(kInvalidWindowHandle);
        return FALSE;
    }
    PaintNow(window, true);
    return TRUE;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
    if (!paint) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    State& s = S();
    HDC dc;
    bool erase;
    RECT bounds{};
    {
        std::lock_guard lock(s.lock);
        Window* w = FindOrFail(s, window);
        if (!w)
            return nullptr;
        for (const RECT& r : w->update)
            UnionRect(&bounds, &bounds, &r);
        DeviceContext* record = NewDcLocked(s, window);
        record->paint = true;
        // The region moves into the DC, so an invalidation made during painting starts a new list
        // and leads to another WM_PAINT. The clear is needed because a moved-from vector has no
        // guaranteed content.
        record->paintClip = std::move(w->update);
        w->update.clear();
        erase = w->erase;
        w->erase = false;
        // Left set, it would keep the window due a WM_PAINT after each paint.
        w->internalPaint = false;
        dc = record->handle;
    }
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->rcPaint = bounds;
    // The DC is registered by now, so the handler can draw into it. A nonzero answer means the
    // background is done and gives fErase FALSE; 0 leaves erasing to the caller.
    paint->fErase =
        erase ? !SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) : FALSE;
    return dc;
}

// Only removes the paint DC: BeginPaint has already emptied the region. An unknown handle still
// gives TRUE.
BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (!paint)
        return FALSE;
    State& s = S();
    std::lock_guard lock(s.lock);
    s.dcs.erase(paint->hdc);
    return TRUE;
}

HDC GetDC(HWND window) {
    State& s = S();
    std::lock_guard lock(s.lock);
    if (!window || window == kDesktop)
        return NewDcLocked(s, nullptr)->handle;
    Window* w = FindOrFail(s, window);
    if (!w)
        return nullptr;
    if (w->windowClass->style & CS_OWNDC) {
        // Made on the first call and handed out again on later ones, until the window's DCs are
        // dropped.
        if (!w->ownDc)
            w->ownDc = NewDcLocked(s, window)->handle;
        return w->ownDc;
    }
    return NewDcLocked(s, window)->handle;
}

int ReleaseDC(HWND window, HDC dc) {
    State& s = S();
    std::lock_guard lock(s.lock);
    auto it = s.dcs.find(dc);
    // A null or desktop window skips the ownership check, so any registered DC can be released
    // that way.
    if (it == s.dcs.end() || (window && window != kDesktop && it->second->window != window)) {
        Fail(kDcNotFound);
        return 0;
    }
    // A window's own DC outlives its release; this reports success and keeps the record.
    if (Window* w = Find(s, it->second->window); w && w->ownDc == dc)
        return 1;
    s.dcs.erase(it);
    return 1;
}

HWND WindowFromDC(HDC dc) {
    State& s = S();
    std::lock_guard lock(s.lock);
    auto it = s.dcs.find(dc);
    return it == s.dcs.end() ? nullptr : it->second->window;
}

int GetDeviceCaps(HDC dc, int index) {
    State& s = S();
    std::lock_guard lock(s.lock);
    if (!s.dcs.count(dc))
        return 0;
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return s.dpi;
    case HORZRES:
        return s.screen.cx;
    case VERTRES:
        return s.screen.cy;
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    default:
        return 0;
    }
}

DWORD GetSysColor(int index) {
    static constexpr COLORREF kColors[] = {
        RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219),
        RGB(240, 240, 240), RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),
        RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(180, 180, 180), RGB(244, 247, 252),
        RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255), RGB(240, 240, 240),
        RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(67, 78, 84),
        RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227),
    };
    // The position in the table is the colour index, so entries must not be reordered. An index
    // outside it gives 0, the same value as black.
    return index >= 0 && static_cast<size_t>(index) < std::size(kColors) ? kColors[index] : 0;
}

HBRUSH GetSysColorBrush(int index) {
    // The handle is the index plus one, because index 0 would otherwise make a null brush.
    // FillRect takes the one off again: index 5 travels as handle 6.
    return reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(index + 1));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    // Starts far above the small values FillRect reads as system colours, so the two kinds of
    // handle cannot be confused.
    static ULONG_PTR next = 0x40010;
    State& s = S();
    std::lock_guard lock(s.lock);
    HBRUSH brush = reinterpret_cast<HBRUSH>(next);
    next += 4;
    s.brushes[brush] = Brush{color & 0xFFFFFF};
    return brush;
}

BOOL DeleteObject(HGDIOBJ object) {
    State& s = S();
    std::lock_guard lock(s.lock);
    return s.brushes.erase(static_cast<HBRUSH>(object)) ? TRUE : FALSE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!rect)
        return 0;
    COLORREF color;
    plat::DcTarget target;
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        ULONG_PTR value = reinterpret_cast<ULONG_PTR>(brush);
        if (value >= 1 && value <= 31) {
            color = GetSysColor(static_cast<int>(value - 1));
        } else if (auto it = s.brushes.find(brush); it != s.brushes.end()) {
            color = it->second.color;
        } else {
            return 0;
        }
        if (!s.dcs.count(dc))
            return 0;
        if (!DcTargetLocked(s, dc, &target))
            return 1; // the screen: nothing to draw into
    }
    // COLORREF holds red in the lowest byte, while the buffer's pixel holds blue there under an
    // opaque alpha: RGB(0, 120, 215) becomes 0xFF0078D7.
    const std::uint32_t pixel =
        0xFF000000u | (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
    RECT area = *rect;
    OffsetRect(&area, target.origin.x, target.origin.y);
    plat::FrameBuffer buffer;
    // From here until the unlock there must be no early return, or the buffer would stay locked.
    if (!plat::LockFrameBuffer(target.topLevel, &buffer))
        return 0;
    RECT bounds{0, 0, buffer.width, buffer.height};
    std::vector<RECT> changed;
    for (const RECT& clip : target.clip) {
        RECT r;
        // The second cut, to the buffer's own size, keeps the writes inside its memory even when
        // the clip reaches further.
        if (!IntersectRect(&r, &area, &clip) || !IntersectRect(&r, &r, &bounds))
            continue;
        for (LONG y = r.top; y < r.bottom; ++y) {
            // The stride counts bytes, so the row offset is added to a byte pointer before the
            // cast to pixels.
            auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<BYTE*>(buffer.pixels) +
                                                         y * buffer.stride);
            std::fill(row + r.left, row + r.right, pixel);
        }
        changed.push_back(r);
    }
    plat::UnlockFrameBuffer(target.topLevel, changed.data(), static_cast<UINT>(changed.size()));
    return 1;
}
