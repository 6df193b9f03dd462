// Frame buffers of top-level windows, their PNG dumps and the per-window state of other layers.
#include "platform/user32/FrameBuffer.h"

#include "platform/user32/Core.h"

#include <algorithm>
#include <cairo.h>
#include <cstring>

using namespace plat::user;

namespace plat::user {
// Gives callers direct access to the pixels that a top-level window shares with its children, and
// keeps objects attached to windows by key. A caller locks the buffer, draws, then unlocks it on
// the same thread with the changed rectangles, which go to the backend. The State lock is used
// just to find the buffer and is released before the buffer's own lock is taken. Shared ownership
// keeps a buffer alive for its user even if the window goes meanwhile. Resizing and PNG dumps take
// the same buffer lock, so they wait for a drawing caller.
bool DcTargetLocked(State& s, HDC dc, plat::DcTarget* target);
}

namespace {

// Black with the top byte full; fills areas that a resize uncovers.
constexpr std::uint32_t kCleared = 0xFF000000;

struct Locked {
    HWND topLevel;
    std::shared_ptr<FrameBufferData> buffer;
};
// Per thread, because a std::mutex must be unlocked by the thread that locked it. The key is the
// window the caller named, which may be a child, not the top-level one.
thread_local std::vector<std::pair<HWND, Locked>> tLocked;

// Fails when the window is gone or its top-level window has no buffer. The area is the window's
// client rectangle moved into buffer coordinates: a 100x50 client at origin (8, 30) gives {8, 30,
// 108, 80}.
bool BufferOf(HWND window, HWND* topLevel, std::shared_ptr<FrameBufferData>* buffer, RECT* area) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = Find(s, window);
    if (!w)
        return false;
    Window* top = TopLevelOf(w);
    *topLevel = top->handle;
    *buffer = top->buffer;
    if (area) {
        *area = ClientRectLocked(w);
        POINT origin = ClientOriginInTopLevel(w);
        OffsetRect(area, origin.x, origin.y);
    }
    return *buffer != nullptr;
}

// Call with the buffer's lock held; the pixel pointer holds only until the next resize. The last
// field is the row length in bytes, four per pixel.
plat::FrameBuffer Describe(FrameBufferData& data) {
    return plat::FrameBuffer{data.pixels.empty() ? nullptr : data.pixels.data(), data.width,
                             data.height, data.width * 4};
}

} // namespace

void plat::user::ResizeFrameBuffer(HWND window) {
    std::shared_ptr<FrameBufferData> buffer;
    RECT client{};
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        Window* w = Find(s, window);
        if (!w || w->parent || !w->buffer)
            return;
        buffer = w->buffer;
        client = ClientRectLocked(w);
    }
    std::lock_guard lock(buffer->lock);
    const int width = client.right, height = client.bottom;
    if (width == buffer->width && height == buffer->height)
        return;
    // The old image stays at the top left. Rows are copied one by one since their length changes:
    // growing from 200 to 300 wide copies 200 pixels per row and leaves 100 cleared.
    std::vector<std::uint32_t> pixels(static_cast<size_t>(width) * height, kCleared);
    const int keepWidth = std::min(width, buffer->width);
    for (int y = 0; y < std::min(height, buffer->height); ++y)
        std::copy_n(buffer->pixels.begin() + static_cast<ptrdiff_t>(y) * buffer->width, keepWidth,
                    pixels.begin() + static_cast<ptrdiff_t>(y) * width);
    buffer->pixels = std::move(pixels);
    buffer->width = width;
    buffer->height = height;
}

// On true the buffer stays locked until UnlockFrameBuffer is called with the same window on this
// thread; on false nothing is locked. The mutex is not recursive, so a thread must unlock before
// locking another window of the same top-level tree.
bool plat::LockFrameBuffer(HWND window, FrameBuffer* out) {
    HWND topLevel;
    std::shared_ptr<FrameBufferData> buffer;
    if (!out || !BufferOf(window, &topLevel, &buffer, nullptr))
        return false;
    buffer->lock.lock();
    *out = Describe(*buffer);
    tLocked.push_back({window, Locked{topLevel, std::move(buffer)}});
    return true;
}

void plat::UnlockFrameBuffer(HWND window, const RECT* changed, UINT count) {
    // Searches from the newest entry back.
    auto it = std::find_if(tLocked.rbegin(), tLocked.rend(),
                           [&](const auto& entry) { return entry.first == window; });
    if (it == tLocked.rend())
        return;
    Locked locked = std::move(it->second);
    // Turns the reverse iterator into the forward one for the same element, as erase requires.
    tLocked.erase(std::next(it).base());
    // Presented before unlocking, so the pixels cannot change or move while the backend reads
    // them.
    if (count > 0 && changed)
        Backend()->Present(locked.topLevel, Describe(*locked.buffer), changed, count);
    locked.buffer->lock.unlock();
}

bool plat::DumpWindowPng(HWND window, const char* path) {
    HWND topLevel;
    std::shared_ptr<FrameBufferData> buffer;
    RECT area;
    if (!path || !BufferOf(window, &topLevel, &buffer, &area))
        return false;
    std::lock_guard lock(buffer->lock);
    RECT bounds{0, 0, buffer->width, buffer->height};
    // The size may have changed since BufferOf looked, so clipping to the locked buffer keeps the
    // row copies in range.
    if (!IntersectRect(&area, &area, &bounds))
        area = RECT{0, 0, 0, 0};
    // An empty area still gives a 1x1 image; no rows are copied and the pixel stays black.
    const int width = std::max<int>(area.right - area.left, 1);
    const int height = std::max<int>(area.bottom - area.top, 1);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Row by row, because cairo's stride and the buffer's row length can differ. Cairo needs the
    // flush before and the dirty mark after direct writes.
    for (LONG y = area.top; y < area.bottom; ++y)
        std::memcpy(data + (y - area.top) * stride,
                    buffer->pixels.data() + static_cast<size_t>(y) * buffer->width + area.left,
                    static_cast<size_t>(area.right - area.left) * 4);
    cairo_surface_mark_dirty(surface);
    const bool written = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

bool plat::GetDcTarget(HDC dc, DcTarget* target) {
    if (!target)
        return false;
    State& s = S();
    std::lock_guard lock(s.lock);
    return DcTargetLocked(s, dc, target);
}

bool plat::SetWindowState(HWND window, const void* key, std::shared_ptr<void> state) {
    std::shared_ptr<void> old;
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = Find(s, window);
    if (!w)
        return false;
    auto it = w->states.find(key);
    if (it != w->states.end())
        old = std::move(it->second); // released after the lock, declared before it
    // A null state removes the entry, whose value has already been moved out.
    if (state)
        w->states[key] = std::move(state);
    else if (it != w->states.end())
        w->states.erase(it);
    return true;
}

std::shared_ptr<void> plat::GetWindowState(HWND window, const void* key) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = Find(s, window);
    if (!w)
        return nullptr;
    auto it = w->states.find(key);
    // The caller gets a share of its own, so the object outlives a replacement or the window's end
    // while in use.
    return it == w->states.end() ? nullptr : it->second;
}
