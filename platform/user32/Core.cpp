/*
 * Keeps the window layer's one shared State and carries work between threads. S() builds the State
 * on first use, and s.lock guards its windows, queues and timers; the lookup and geometry helpers
 * take no lock and rely on their caller's. Work for another thread's window goes as a SentItem
 * into that thread's queue, where Serve runs it without the lock. A sender waiting in WaitForReply
 * goes on serving its own queue. When a thread ends, its QueueHolder takes down its windows, its
 * hold on the clipboard, its timers and its unanswered items.
 */
#include "platform/user32/Core.h"

#include "platform/user32/offscreen/OffscreenBackend.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Sync.h"

#include <algorithm>
#include <cstring>

namespace plat::user {

LOGFONTW DefaultIconFont() {
    LOGFONTW font{};
    // A negative height asks for a character height of 12, not a cell height.
    font.lfHeight = -12;
    font.lfWeight = 400;
    font.lfCharSet = 1; // DEFAULT_CHARSET
    const char16_t face[] = u"DejaVu Sans";
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    return font;
}

namespace {

void EndQueue(std::shared_ptr<ThreadQueue> queue);

// Ends the thread's windows, timers and queue when the thread ends.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    // The queue stays the thread's while its windows go (their procedures may still use it).
    ~QueueHolder() {
        if (queue)
            EndQueue(queue);
        queue.reset();
    }
};
thread_local QueueHolder tQueue;

void EndQueue(std::shared_ptr<ThreadQueue> queue) {
    State& s = S();
    // The thread's windows go as DestroyWindow would take them, newest first.
    for (;;) {
        // Each round searches from scratch, because DestroyWindow runs without the lock and window
        // procedures may create or destroy others. Children whose parent belongs to this thread
        // are passed over, as they go with the parent.
        HWND next = nullptr;
        {
            std::lock_guard lock(s.lock);
            std::uint64_t newest = 0;
            for (auto& [handle, w] : s.windows)
                if (w->queue == queue.get() && !w->destroying &&
                    (!w->parent || w->parent->queue != queue.get()) && w->serial > newest) {
                    newest = w->serial;
                    next = handle;
                }
        }
        if (!next)
            break;
        // Without the mark below, a window that can't be destroyed would be picked again in each
        // round and the loop would not end.
        if (!DestroyWindow(next)) {
            std::lock_guard lock(s.lock);
            if (Window* w = Find(s, next))
                w->destroying = true; // never offered again
        }
    }
    ClipboardThreadEnded(queue->threadId);
    std::vector<std::unique_ptr<TimerRecord>> timers;
    {
        std::lock_guard lock(s.lock);
        for (auto it = s.timers.begin(); it != s.timers.end();)
            if ((*it)->queue == queue.get()) {
                timers.push_back(std::move(*it));
                it = s.timers.erase(it);
            } else {
                ++it;
            }
        // Nobody will serve these items any more. Marking them done releases senders blocked in
        // WaitForReply, though their work never ran. Notifications are the queue's to delete; a
        // waiting sender's item is its own.
        for (SentItem* item : queue->sent) {
            item->done = true;
            if (item->notification)
                delete item;
            else if (item->sender)
                item->sender->wake.notify_all();
        }
        queue->sent.clear();
        queue->alive = false;
        s.queues.erase(queue->threadId);
        s.idleChanged.notify_all();
    }
    // The timers' clock entries are cancelled here, without the lock: a callback that runs
    // meanwhile finds its record gone.
    timers.clear();
}

} // namespace

State& S() {
    // Never destroyed, because threads that end during shutdown still reach it through EndQueue.
    static State& state = []() -> State& {
        State* s = new State;
        s->iconFont = DefaultIconFont();
        // Nothing called from here may call S(): entering a static's initialiser again on the same
        // thread is undefined.
        RegisterSystemClassesLocked(*s);
        return *s;
    }();
    return state;
}

void Fail(DWORD error) {
    SetLastError(error);
}

// The index is a byte offset, and the whole value must fit: with 16 extra bytes and 8-byte values,
// 0 to 8 are valid and 9 is not. The old value is read before the new one is written, and memcpy
// allows unaligned offsets. On failure, value is left untouched.
bool ExtraValue(std::vector<BYTE>& extra, int index, LONG_PTR* value, const LONG_PTR* replacement) {
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > extra.size()) {
        Fail(kInvalidIndex);
        return false;
    }
    std::memcpy(value, extra.data() + index, sizeof(LONG_PTR));
    if (replacement)
        std::memcpy(extra.data() + index, replacement, sizeof(LONG_PTR));
    return true;
}

DWORD CurrentThread() {
    return GetCurrentThreadId();
}

// The pointer is good only while s.lock is held; after that another thread may destroy the window.
Window* Find(State& s, HWND window) {
    auto it = s.windows.find(window);
    return it == s.windows.end() ? nullptr : it->second.get();
}

Window* FindOrFail(State& s, HWND window) {
    Window* w = Find(s, window);
    if (!w)
        Fail(kInvalidWindowHandle);
    return w;
}

ThreadQueue* QueueOf(State& s, DWORD threadId) {
    auto it = s.queues.find(threadId);
    return it == s.queues.end() ? nullptr : it->second.get();
}

// Makes the queue on the thread's first use. Both the map and the thread's holder own it, so it
// outlives its removal from the map in EndQueue. Needs s.lock, as it may insert.
ThreadQueue& CurrentQueue(State& s) {
    if (tQueue.queue)
        return *tQueue.queue;
    auto queue = std::make_shared<ThreadQueue>();
    queue->threadId = CurrentThread();
    s.queues[queue->threadId] = queue;
    tQueue.queue = queue;
    return *queue;
}

void Wake(State&, ThreadQueue& q) {
    q.idle = false;
    q.wake.notify_all();
}

bool IsVisibleLocked(const Window* w) {
    for (; w; w = w->parent)
        if (!(w->style & WS_VISIBLE))
            return false;
    return true;
}

Window* TopLevelOf(Window* w) {
    while (w && w->parent)
        w = w->parent;
    return w;
}

// Starts at the parent, so a window is not its own descendant.
bool IsDescendant(const Window* ancestor, const Window* w) {
    for (w = w ? w->parent : nullptr; w; w = w->parent)
        if (w == ancestor)
            return true;
    return false;
}

// A 200 by 100 window with border 1 and caption 20 has a client area of 198 by 78. A window
// smaller than its frame gets 0, not a negative size.
RECT ClientRectLocked(const Window* w) {
    LONG width = w->rect.right - w->rect.left - 2 * w->frame.border;
    LONG height = w->rect.bottom - w->rect.top - 2 * w->frame.border - w->frame.caption;
    return RECT{0, 0, std::max<LONG>(width, 0), std::max<LONG>(height, 0)};
}

static POINT ClientOffset(const Window* w) {
    return POINT{w->rect.left + w->frame.border, w->rect.top + w->frame.border + w->frame.caption};
}

// A child's rect is relative to its parent's client area, so the offsets add up to the top-level
// window, whose rect is in screen coordinates.
POINT ClientOriginScreen(const Window* w) {
    POINT origin = ClientOffset(w);
    if (w->parent) {
        POINT parent = ClientOriginScreen(w->parent);
        origin.x += parent.x;
        origin.y += parent.y;
    }
    return origin;
}

POINT ClientOriginInTopLevel(const Window* w) {
    // The top-level window's own frame doesn't count: the origin here is the corner of its client
    // area.
    if (!w->parent)
        return POINT{0, 0};
    POINT origin = ClientOffset(w);
    POINT parent = ClientOriginInTopLevel(w->parent);
    return POINT{origin.x + parent.x, origin.y + parent.y};
}

RECT WindowRectScreen(const Window* w) {
    RECT r = w->rect;
    if (w->parent) {
        POINT parent = ClientOriginScreen(w->parent);
        OffsetRect(&r, parent.x, parent.y);
    }
    return r;
}

// The caller holds s.lock, so this can't go through Backend(), which takes it again.
WindowBackend::Frame FrameFor(State& s, DWORD style, DWORD exStyle) {
    if (!s.backend)
        s.backend = std::make_shared<OffscreenBackend>();
    return s.backend->FrameOf(style, exStyle);
}

std::shared_ptr<WindowBackend> Backend() {
    State& s = S();
    std::lock_guard lock(s.lock);
    if (!s.backend)
        s.backend = std::make_shared<OffscreenBackend>();
    return s.backend;
}

LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure;
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        Window* w = FindOrFail(s, window);
        if (!w)
            return 0;
        // Copied out so that the procedure runs without the lock and may call back into the layer.
        procedure = w->procedure;
    }
    return procedure ? procedure(window, message, wParam, lParam)
                     : DefWindowProcW(window, message, wParam, lParam);
}

// The item must already be off its queue and s.lock free. The serving count goes up and down,
// since a procedure may wait and serve further items inside this one.
void Serve(SentItem* item) {
    State& s = S();
    {
        std::lock_guard lock(s.lock);
        ++CurrentQueue(s).serving;
    }
    LRESULT result = 0;
    if (item->task)
        item->task();
    else
        result = CallProcedure(item->window, item->message, item->wParam, item->lParam);
    std::lock_guard lock(s.lock);
    --CurrentQueue(s).serving;
    item->result = result;
    // Set under the lock that the sender checks it under. Once the lock is released, a waiting
    // sender may return and its item vanish, so nothing touches the item later.
    item->done = true;
    if (item->notification)
        delete item;
    else if (item->sender)
        item->sender->wake.notify_all();
}

// Serving incoming items while waiting keeps two threads that send to each other from blocking
// forever. The lock is held on entry and on return, but released during each Serve.
void WaitForReply(std::unique_lock<std::mutex>& lock, ThreadQueue& me, SentItem& item) {
    while (!item.done) {
        if (!me.sent.empty()) {
            SentItem* incoming = me.sent.front();
            me.sent.pop_front();
            lock.unlock();
            Serve(incoming);
            lock.lock();
            continue;
        }
        me.wake.wait(lock);
    }
}

// An unknown window drops the task silently. Even with wait set, the task may not have run on
// return: EndQueue also ends the wait if the target thread finishes first.
void RunOnWindowThread(HWND window, std::function<void()> task, bool wait) {
    State& s = S();
    std::unique_lock lock(s.lock);
    Window* w = Find(s, window);
    if (!w)
        return;
    if (w->threadId == CurrentThread()) {
        lock.unlock();
        task();
        return;
    }
    ThreadQueue* target = w->queue;
    if (!wait) {
        // On the heap because this call returns before the item is served; Serve or EndQueue
        // deletes it.
        auto* item = new SentItem;
        item->task = std::move(task);
        item->notification = true;
        target->sent.push_back(item);
        Wake(s, *target);
        return;
    }
    ThreadQueue& me = CurrentQueue(s);
    // May live on the stack, since WaitForReply doesn't return before the item is done.
    SentItem item;
    item.task = std::move(task);
    item.sender = &me;
    target->sent.push_back(&item);
    Wake(s, *target);
    WaitForReply(lock, me, item);
}

} // namespace plat::user

bool plat::SetWindowBackend(std::shared_ptr<WindowBackend> backend) {
    using namespace plat::user;
    State& s = S();
    std::lock_guard lock(s.lock);
    // Refused while windows exist. Before that, even a default backend already created can be
    // replaced.
    if (!backend || !s.windows.empty())
        return false;
    s.backend = std::move(backend);
    return true;
}

std::shared_ptr<plat::WindowBackend> plat::GetWindowBackend() {
    return plat::user::Backend();
}
