// Posting, sending and taking messages in the order of MessageQueue.h.
#include "platform/user32/MessageQueue.h"

#include "platform/base/Status.h"
#include "platform/user32/Core.h"
#include "platform/user32/Input.h"
#include "platform/user32/bridge/Proxies.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Time.h"

#include <algorithm>

using namespace plat::user;

namespace {

// Moves messages between threads through per-thread queues guarded by one lock in the shared
// State. Posting functions append to a queue and wake its thread; Send calls the window procedure
// directly on the owning thread, or queues a SentItem for the other thread to serve. Retrieve is
// the common core of GetMessageW, PeekMessageW and WaitMessage, and looks at sent items, posted
// messages, quit, input, paint and timers in that order. A message loop then passes a key message
// to TranslateMessage, which queues its characters, and the message to DispatchMessageW. Window
// procedures and timer callbacks are called with the lock released.
const HWND kThreadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

// A null filter accepts everything, while kThreadOnly accepts only messages without a window. Any
// other filter accepts its own window and the windows IsDescendant places under it, so filtering
// on a dialog also yields messages for its controls.
bool MatchesWindow(State& s, HWND filter, HWND window) {
    if (!filter)
        return true;
    if (filter == kThreadOnly)
        return window == nullptr;
    if (window == filter)
        return true;
    // Either handle may no longer resolve to a window, or the message may have none; both cases
    // count as no match.
    Window* f = Find(s, filter);
    Window* w = Find(s, window);
    return f && w && IsDescendant(f, w);
}

// The bounds are inclusive, and 0, 0 means no range filter at all, not message 0 alone. With 0x100
// and 0x109, message 0x100 passes and 0x10A does not.
bool MatchesRange(UINT message, UINT min, UINT max) {
    return (min == 0 && max == 0) || (message >= min && message <= max);
}

// Walks depth first, testing a parent before its children, so an outer window gets its WM_PAINT
// ahead of the windows inside it. The caller must hold the lock, since the tree is read directly.
Window* FindPaintInLocked(State& s, const std::vector<Window*>& windows, ThreadQueue& q,
                          HWND filter) {
    for (Window* w : windows) {
        // Skipping a hidden window also skips its whole subtree, so a visible child of a hidden
        // parent gets no paint message.
        if (!(w->style & WS_VISIBLE))
            continue;
        // The queue is tested per window and not per branch, because a child may belong to another
        // thread than its parent.
        if (w->queue == &q && NeedsPaintLocked(w) && MatchesWindow(s, filter, w->handle))
            return w;
        if (Window* inner = FindPaintInLocked(s, w->children, q, filter))
            return inner;
    }
    return nullptr;
}

// Stamps the message with the current time and cursor position, so a posted message carries the
// values of when it was posted, not of when it is taken. Call it with the lock held, as it reads
// s.cursorPos.
MSG MakeMessage(State& s, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return MSG{window, message, wParam, lParam, timeGetTime(), s.cursorPos};
}

// 1 found, 0 none (no wait), -1 bad filter window; 2 when `endOnSent` and a sent item was served.
int Retrieve(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool wait,
             bool endOnSent = false) {
    State& s = S();
    std::unique_lock lock(s.lock);
    ThreadQueue& q = CurrentQueue(s);
    // kThreadOnly is not a real handle, so it has to be let through before the lookup.
    if (filter && filter != kThreadOnly && !Find(s, filter)) {
        Fail(kInvalidWindowHandle);
        return -1;
    }
    // Records time and position for GetMessageTime and GetMessagePos, even when the message is
    // only peeked at.
    auto found = [&](const MSG& msg) {
        *out = msg;
        q.lastTime = msg.time;
        q.lastPos = msg.pt;
        return 1;
    };
    for (;;) {
        // Sent items come first and ignore both filters, since another thread may be blocked on
        // the answer.
        if (!q.sent.empty()) {
            SentItem* item = q.sent.front();
            q.sent.pop_front();
            // The item is already off the queue, so the lock can be dropped while the window
            // procedure runs. That procedure may post, send or destroy windows, hence the scan
            // restarts from the top afterwards.
            lock.unlock();
            Serve(item);
            if (endOnSent)
                return 2;
            lock.lock();
            continue;
        }
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it)
            if (MatchesWindow(s, filter, it->hwnd) && MatchesRange(it->message, min, max)) {
                // Copied before the erase, which invalidates the iterator.
                MSG msg = *it;
                if (remove)
                    q.posted.erase(it);
                return found(msg);
            }
        // Quit is a flag, not a queued message: it waits until the posted queue is empty, so
        // messages posted before or after PostQuitMessage are still delivered ahead of it. Neither
        // filter applies to it.
        if (q.quit && q.posted.empty()) {
            MSG msg = MakeMessage(s, nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
            if (remove)
                q.quit = false;
            return found(msg);
        }
        for (auto it = q.input.begin(); it != q.input.end(); ++it)
            if (MatchesWindow(s, filter, it->msg.hwnd) && MatchesRange(it->msg.message, min, max)) {
                MSG msg = it->msg;
                if (remove) {
                    // Key state advances when input is taken, not when it arrives, so it agrees
                    // with the messages the thread has seen. A peek that leaves the message also
                    // leaves the state unchanged.
                    UpdateKeyStateLocked(q, msg);
                    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
                        // Keeps the key message with the text that came with it, for
                        // TranslateMessage to recognise and use. The text is moved out, so this
                        // must precede the erase.
                        q.lastKey = msg;
                        q.lastKeyText = std::move(it->text);
                    }
                    q.input.erase(it);
                    found(msg);
                    // OnInputTaken is called without the lock, on the local copy, because the
                    // queue entry is gone by now.
                    lock.unlock();
                    OnInputTaken(msg);
                    return 1;
                }
                return found(msg);
            }
        // Paint messages are made on demand from the window's state. Taking one clears
        // internalPaint but not the update region, so WM_PAINT keeps coming until the region is
        // validated.
        if (MatchesRange(WM_PAINT, min, max))
            if (Window* w = FindPaintInLocked(s, s.topLevels, q, filter)) {
                if (remove)
                    w->internalPaint = false;
                return found(MakeMessage(s, w->handle, WM_PAINT, 0, 0));
            }
        // Timers come last, so a steady flow of other messages holds them back. Since pending is a
        // flag and not a count, taking the message clears it whatever number of periods has
        // passed.
        if (MatchesRange(WM_TIMER, min, max))
            for (auto& t : s.timers)
                if (t->queue == &q && t->pending && MatchesWindow(s, filter, t->window)) {
                    if (remove)
                        t->pending = false;
                    return found(MakeMessage(s, t->window, WM_TIMER, t->id,
                                             reinterpret_cast<LPARAM>(t->procedure)));
                }
        if (!wait)
            return 0;
        // Marks the thread idle and tells those waiting on idleChanged before it sleeps. The wait
        // releases the lock while sleeping, and a spurious wake-up is harmless because the loop
        // scans everything again.
        q.idle = true;
        s.idleChanged.notify_all();
        q.wake.wait(lock);
    }
}

} // namespace

// Drops the window's posted messages and input; sent items are left in the queue. The caller must
// hold the lock.
void plat::user::PurgeMessagesLocked(State&, Window* w) {
    if (!w->queue)
        return;
    std::erase_if(w->queue->posted, [&](const MSG& m) { return m.hwnd == w->handle; });
    std::erase_if(w->queue->input, [&](const InputMessage& m) { return m.msg.hwnd == w->handle; });
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (bridge::IsProxy(window))
        return bridge::PostToProxy(window, message, wParam, lParam);
    State& s = S();
    std::lock_guard lock(s.lock);
    ThreadQueue* q;
    // Without a window the message goes to the caller's own queue, where a kThreadOnly filter can
    // pick it out.
    if (!window) {
        q = &CurrentQueue(s);
    } else {
        Window* w = FindOrFail(s, window);
        if (!w)
            return FALSE;
        q = w->queue;
    }
    q->posted.push_back(MakeMessage(s, window, message, wParam, lParam));
    Wake(s, *q);
    return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = S();
    std::lock_guard lock(s.lock);
    ThreadQueue* q = QueueOf(s, threadId);
    // A thread that has a queue but is no longer alive is refused like an unknown one.
    if (!q || !q->alive) {
        Fail(kInvalidThreadId);
        return FALSE;
    }
    q->posted.push_back(MakeMessage(s, nullptr, message, wParam, lParam));
    Wake(s, *q);
    return TRUE;
}

namespace {

// Sends to the window: its procedure at once on its own thread; else the message goes to its
// thread and the caller waits for the answer, or (a notification) does not.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool wait, bool* sent) {
    State& s = S();
    std::unique_lock lock(s.lock);
    Window* w = FindOrFail(s, window);
    *sent = w != nullptr;
    if (!w)
        return 0;
    if (w->threadId == CurrentThread()) {
        // The procedure may call back into this layer, so it runs without the lock. A notification
        // to a window of the same thread takes this path too and is finished when Send returns.
        lock.unlock();
        return CallProcedure(window, message, wParam, lParam);
    }
    // A notification outlives this call and so lives on the heap, its ownership passing to the
    // queue with release(). A waiting send can use the stack item, because Send does not return
    // before WaitForReply does.
    auto owned = wait ? nullptr : std::make_unique<SentItem>();
    SentItem local;
    SentItem& item = wait ? local : *owned;
    item.window = window;
    item.message = message;
    item.wParam = wParam;
    item.lParam = lParam;
    item.notification = !wait;
    if (wait)
        item.sender = &CurrentQueue(s);
    w->queue->sent.push_back(wait ? &item : owned.release());
    Wake(s, *w->queue);
    if (!wait)
        return 0;
    // Takes the held lock and the sender's own queue to wait on; the result is read from the item
    // only afterwards.
    WaitForReply(lock, *item.sender, item);
    return item.result;
}

} // namespace

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (bridge::IsProxy(window))
        return bridge::SendToProxy(window, message, wParam, lParam);
    bool sent;
    return Send(window, message, wParam, lParam, true, &sent);
}

BOOL SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    bool sent;
    Send(window, message, wParam, lParam, false, &sent);
    return sent ? TRUE : FALSE;
}

// The result has three values: -1 for a null pointer or bad filter window, 0 for WM_QUIT and 1
// otherwise. A loop that tests only for non-zero goes on after an error.
BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
    if (!message) {
        Fail(ERROR_INVALID_PARAMETER);
        return -1;
    }
    int result = Retrieve(message, window, filterMin, filterMax, true, true);
    if (result < 0)
        return -1;
    return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!message) {
        Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Comparing with 0 turns the -1 of a bad filter window into FALSE, the same answer as for no
    // message.
    return Retrieve(message, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, false) >
                   0
               ? TRUE
               : FALSE;
}

// Leaves the message it finds in the queue and discards the local copy. Serving a sent item also
// ends the wait, and a message that is already there makes it return at once.
BOOL WaitMessage() {
    MSG msg;
    return Retrieve(&msg, nullptr, 0, 0, false, true, true) > 0 ? TRUE : FALSE;
}

namespace {

bool Down(const BYTE* keys, UINT vk) {
    return (keys[vk] & 0x80) != 0;
}

// The US layout's character of a key under the key state; 0 for none.
char16_t LayoutCharacter(UINT vk, const BYTE* keys) {
    const bool shift = Down(keys, VK_SHIFT);
    const bool ctrl = Down(keys, VK_CONTROL);
    const bool alt = Down(keys, VK_MENU);
    if (vk >= 'A' && vk <= 'Z') {
        // Ctrl with a letter gives a control character: Ctrl+C is 67 - 65 + 1 = 3. With Alt held
        // as well, the letter is treated as ordinary text.
        if (ctrl && !alt)
            return static_cast<char16_t>(vk - 'A' + 1);
        // Shift and Caps Lock cancel each other out. Bit 0 of a key's state is its toggle, whereas
        // Down tests bit 7. Adding 32 makes the lower case: 'A' 65 becomes 'a' 97.
        const bool upper = shift != ((keys[VK_CAPITAL] & 1) != 0);
        return static_cast<char16_t>(upper ? vk : vk + 32);
    }
    if (ctrl && !alt)
        return 0;
    // The string is indexed by digit, starting at 0: Shift+2 picks index 2, '@'.
    if (vk >= '0' && vk <= '9')
        return shift ? u")!@#$%^&*("[vk - '0'] : static_cast<char16_t>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return static_cast<char16_t>('0' + vk - VK_NUMPAD0);
    struct Pair {
        UINT vk;
        char16_t plain, shifted;
    };
    static constexpr Pair kKeys[] = {
        {VK_SPACE, ' ', ' '},      {VK_RETURN, '\r', '\r'},  {VK_BACK, 8, 8},
        {VK_TAB, '\t', '\t'},      {VK_ESCAPE, 0x1B, 0x1B},  {VK_OEM_1, ';', ':'},
        {VK_OEM_PLUS, '=', '+'},   {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'},
        {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},     {VK_OEM_3, '`', '~'},
        {VK_OEM_4, '[', '{'},      {VK_OEM_5, '\\', '|'},    {VK_OEM_6, ']', '}'},
        {VK_OEM_7, '\'', '"'},     {VK_MULTIPLY, '*', '*'},  {VK_ADD, '+', '+'},
        {VK_SUBTRACT, '-', '-'},   {VK_DECIMAL, '.', '.'},   {VK_DIVIDE, '/', '/'},
    };
    for (const Pair& p : kKeys)
        if (p.vk == vk)
            return shift ? p.shifted : p.plain;
    return 0;
}

// Compares the time too, so a repeat of the same key is not mistaken for the stored one; the
// position is left out.
bool SameMessage(const MSG& a, const MSG& b) {
    return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam &&
           a.lParam == b.lParam && a.time == b.time;
}

} // namespace

BOOL TranslateMessage(const MSG* message) {
    if (!message || message->message < WM_KEYDOWN || message->message > WM_SYSKEYUP ||
        message->message == WM_CHAR || message->message == WM_DEADCHAR)
        return FALSE;
    // Key-up messages count as translated but produce no character.
    if (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN)
        return TRUE;
    State& s = S();
    std::lock_guard lock(s.lock);
    ThreadQueue& q = CurrentQueue(s);
    std::u16string text;
    // Text delivered with the key wins over the US layout. A stored single NUL means the key has
    // no character, and also keeps the layout from supplying one.
    if (SameMessage(q.lastKey, *message) && !q.lastKeyText.empty()) {
        if (q.lastKeyText != std::u16string_view(u"\0", 1))
            text = q.lastKeyText;
    } else if (char16_t c = LayoutCharacter(static_cast<UINT>(message->wParam), q.keys))
        text.push_back(c);
    const UINT charMessage = message->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // Characters go to the front of the posted queue, ahead of messages already waiting. Stepping
    // past each insertion keeps their order: "ab" in front of X gives a, b, X.
    auto at = q.posted.begin();
    for (char16_t unit : text)
        at = q.posted.insert(at, MSG{message->hwnd, charMessage, unit, message->lParam,
                                     message->time, message->pt}) +
             1;
    if (!text.empty())
        Wake(s, q);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* message) {
    if (!message)
        return 0;
    // A timer with a callback bypasses the window procedure, so it works without a window. The
    // callback gets the time of the call, not the time in the message.
    if (message->message == WM_TIMER && message->lParam) {
        auto procedure = reinterpret_cast<TIMERPROC>(message->lParam);
        procedure(message->hwnd, WM_TIMER, message->wParam, timeGetTime());
        return 0;
    }
    if (!message->hwnd)
        return 0;
    {
        // This block ends before CallProcedure so that the lock is released when the window
        // procedure runs.
        State& s = S();
        std::lock_guard lock(s.lock);
        Window* w = FindOrFail(s, message->hwnd);
        if (!w)
            return 0;
        if (w->threadId != CurrentThread()) {
            Fail(kWindowOfOtherThread);
            return 0;
        }
    }
    return CallProcedure(message->hwnd, message->message, message->wParam, message->lParam);
}

// Only sets the flag and code on the calling thread's queue. A second call before the quit is
// taken replaces the exit code and does not add another quit.
void PostQuitMessage(int exitCode) {
    State& s = S();
    std::lock_guard lock(s.lock);
    ThreadQueue& q = CurrentQueue(s);
    q.quit = true;
    q.quitCode = exitCode;
    Wake(s, q);
}

LONG GetMessageTime() {
    State& s = S();
    std::lock_guard lock(s.lock);
    return static_cast<LONG>(CurrentQueue(s).lastTime);
}

DWORD GetMessagePos() {
    State& s = S();
    std::lock_guard lock(s.lock);
    POINT p = CurrentQueue(s).lastPos;
    // Packs x in the low word and y in the high word: (10, 20) gives 20 * 65536 + 10 = 1310730.
    // Negative coordinates keep their low 16 bits, so callers must sign-extend each half.
    return MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

BOOL InSendMessage() {
    State& s = S();
    std::lock_guard lock(s.lock);
    return CurrentQueue(s).serving > 0 ? TRUE : FALSE;
}
