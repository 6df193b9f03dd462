// The state of the window layer and the helpers its calls share (internal to the layer).
//
// One lock guards every window, class, queue, timer and DC record. It is never held while a
// window procedure, a timer procedure or the backend runs, nor while a frame buffer's own lock
// is taken: a call gathers what it needs under the lock, lets go, then calls out, and looks
// handles up again afterwards. Window records are freed only on their own thread (or by a
// test's reset), so a thread may keep a record's pointer across a call out for its own windows
// only after looking it up again.
#pragma once

#include "platform/base/VirtualClock.h"
#include "platform/user32/Backend.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Windows.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat::user {

using plat::ClockTimer;
using plat::VirtualClock;
using plat::WindowBackend;

struct ThreadQueue;

struct WindowClass {
    ATOM atom = 0;
    std::u16string name;
    HINSTANCE module = nullptr;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    int classExtra = 0;
    int windowExtra = 0;
    HICON icon = nullptr;
    HICON smallIcon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    bool system = false;    // found from every module, never unregistered
    bool registered = true; // false for the private classes of plat::AddTopLevelWindow
    int windows = 0;
    std::vector<BYTE> extra;
};

struct FrameBufferData {
    std::mutex lock;
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> windowClass;
    ThreadQueue* queue = nullptr;
    DWORD threadId = 0;
    std::uint64_t serial = 0; // creation order
    DWORD style = 0;
    DWORD exStyle = 0;
    WNDPROC procedure = nullptr;
    HINSTANCE instance = nullptr;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    std::vector<BYTE> extra;
    Window* parent = nullptr; // null for a top-level window
    HWND owner = nullptr;
    std::vector<Window*> children; // Z-order, top first
    RECT rect{};                   // screen (top-level) or parent client coordinates
    WindowBackend::Frame frame{};
    std::u16string text;
    bool created = false; // WM_NCCREATE has returned
    bool destroying = false;
    bool minimized = false;
    bool maximized = false;
    RECT normalRect{};        // the rectangle to restore to
    std::vector<RECT> update; // client coordinates, none overlapping another's cover
    bool erase = false;
    bool internalPaint = false;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    HWND lastActivePopup = nullptr;
    std::uint64_t activated = 0; // monotonic nanoseconds of the last activation, 0 for never
    std::shared_ptr<FrameBufferData> buffer; // top-level windows
    HDC ownDc = nullptr;
    std::map<const void*, std::shared_ptr<void>> states;
};

// A message sent to another thread, or a task to run there. The sender waits on its own queue
// until `done`; a notification (no waiter) belongs to the queue that serves it.
struct SentItem {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<void()> task;
    LRESULT result = 0;
    bool done = false;
    bool notification = false;
    ThreadQueue* sender = nullptr;
};

struct InputMessage {
    MSG msg;
    std::u16string text; // what a key press types, when the input said
};

struct ThreadQueue {
    DWORD threadId = 0;
    std::condition_variable wake;
    std::deque<SentItem*> sent;
    std::deque<MSG> posted;
    std::deque<InputMessage> input;
    bool quit = false;
    int quitCode = 0;
    BYTE keys[256] = {};
    HWND active = nullptr;
    HWND focus = nullptr;
    MSG lastKey{};
    std::u16string lastKeyText;
    DWORD lastTime = 0;
    POINT lastPos{};
    bool idle = false; // waiting in a get with nothing to find
    bool alive = true;
    int serving = 0; // depth of sent messages being served
    int windows = 0;
};

struct TimerRecord {
    std::uint64_t serial = 0; // names the record to its clock callback
    HWND window = nullptr;
    UINT_PTR id = 0;
    ThreadQueue* queue = nullptr;
    UINT period = 0;
    TIMERPROC procedure = nullptr;
    bool pending = false;
    LONGLONG due = 0;
    std::unique_ptr<ClockTimer> clock;
};

struct DeviceContext {
    HDC handle = nullptr;
    HWND window = nullptr;       // null: the screen
    bool paint = false;          // from BeginPaint: clipped to the update region it took
    std::vector<RECT> paintClip; // client coordinates
};

struct Brush {
    COLORREF color = 0;
};

struct LastClick {
    HWND window = nullptr;
    UINT button = 0;
    DWORD time = 0;
    POINT point{};
    bool armed = false;
};

struct State {
    std::mutex lock;
    std::condition_variable idleChanged;
    std::unordered_map<HWND, std::unique_ptr<Window>> windows;
    std::vector<Window*> topLevels; // Z-order, top first; the topmost band comes first
    std::vector<std::shared_ptr<WindowClass>> classes;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    std::vector<std::unique_ptr<TimerRecord>> timers;
    std::unordered_map<HDC, std::unique_ptr<DeviceContext>> dcs;
    std::unordered_map<HBRUSH, Brush> brushes;
    std::vector<WindowCall> calls;
    std::shared_ptr<WindowBackend> backend;

    HWND foreground = nullptr;
    HWND capture = nullptr;
    POINT cursorPos{};
    HCURSOR cursor = nullptr;
    int cursorCount = 0;
    BYTE asyncKeys[256] = {};
    LastClick lastClick;

    SIZE screen{1920, 1080};
    RECT workArea{0, 0, 1920, 1040};
    int dpi = 96;
    LOGFONTW iconFont{};

    std::uint64_t nextSerial = 1;
    ULONG_PTR nextHandle = 0x20010;
    ATOM nextAtom = 0xC000;
    UINT_PTR nextTimerId = 0x7FFF0001;
    std::uint64_t nextTimerSerial = 1;
};

State& S();
LOGFONTW DefaultIconFont();
// Registers "STATIC" and "msctls_progress32" (once, as the state is made).
void RegisterSystemClassesLocked(State& s);

// Under the lock.
Window* Find(State& s, HWND window);
// Finds the window or sets ERROR_INVALID_WINDOW_HANDLE.
Window* FindOrFail(State& s, HWND window);
ThreadQueue* QueueOf(State& s, DWORD threadId);
// The calling thread's queue, made on first need (kept until the thread ends).
ThreadQueue& CurrentQueue(State& s);
DWORD CurrentThread();
bool IsVisibleLocked(const Window* w);
Window* TopLevelOf(Window* w);
bool IsDescendant(const Window* ancestor, const Window* w);
// The client rectangle in the window's own client coordinates, and its origin in screen
// coordinates or in the top-level window's client coordinates.
RECT ClientRectLocked(const Window* w);
POINT ClientOriginScreen(const Window* w);
POINT ClientOriginInTopLevel(const Window* w);
RECT WindowRectScreen(const Window* w);
WindowBackend::Frame FrameFor(State& s, DWORD style, DWORD exStyle);
// Wakes a queue that has something new.
void Wake(State& s, ThreadQueue& q);

// Without the lock.
// The backend, made on first need (offscreen unless chosen before).
std::shared_ptr<WindowBackend> Backend();
// Calls the window's procedure on the calling thread, which must be the window's.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs a task on the window's thread: at once there, else sent (waiting) or queued.
void RunOnWindowThread(HWND window, std::function<void()> task, bool wait);
// Serves one sent item on the calling thread.
void Serve(SentItem* item);
// Waits (with the lock) until the item is done, serving what is sent to `me` meanwhile.
void WaitForReply(std::unique_lock<std::mutex>& lock, ThreadQueue& me, SentItem& item);

// Painting (under the lock).
void AddUpdateLocked(State& s, Window* w, const RECT& rect, bool erase);
void ValidateLocked(Window* w, const RECT* rect);
bool NeedsPaintLocked(const Window* w);
// The buffer follows the top-level window's client size (without the lock).
void ResizeFrameBuffer(HWND window);

// Activation and focus (without the lock, on the window's thread).
void ActivateOnThread(HWND topLevel, WORD how);
void DeactivateThread(ThreadQueue* q, HWND newActive);
// After the active window hid or went: the next visible top-level window, else none.
void ActivateNextAfter(HWND gone);
// The window lost its place (destroyed or reset): forget it as focus, active, capture.
void ForgetWindowLocked(State& s, HWND window);

// Timers (under the lock).
void KillTimersOfLocked(State& s, HWND window, std::vector<std::unique_ptr<TimerRecord>>* out);

// Input removal side effects (without the lock, on the queue's thread).
void OnInputTaken(const MSG& msg);
void UpdateKeyStateLocked(ThreadQueue& q, const MSG& msg);

// The hit-test code of a screen point in the window.
LRESULT HitTestLocked(const Window* w, POINT screen);

// CreateWindowExW with a class record given (plat::AddTopLevelWindow's) or looked up.
HWND CreateWindowOfClass(std::shared_ptr<WindowClass> windowClass, DWORD exStyle, LPCWSTR className,
                         LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
                         HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
extern const HWND kDesktop;

// What a window record held when it left the table, released without the lock.
struct WindowRemains {
    std::map<const void*, std::shared_ptr<void>> states;
    std::shared_ptr<FrameBufferData> buffer;
    std::vector<std::unique_ptr<TimerRecord>> timers;
    std::unique_ptr<Window> record;
    bool topLevel = false;
};
// Takes the window out of the table (and out of focus, capture, timers, queues), without
// messages; RemoveTreeLocked takes its children first.
WindowRemains RemoveWindowLocked(State& s, Window* w);
void RemoveTreeLocked(State& s, Window* w, std::vector<WindowRemains>* out);
// The top-level window that matches (a null class or title matches any), the one activated most
// recently, else the oldest; for the window bridge's peers.
struct PeerMatch {
    HWND window = nullptr;
    std::uint64_t activated = 0;
};
PeerMatch FindTopLevelForPeer(const std::optional<std::u16string>& className,
                              const std::optional<std::u16string>& title);

// The thread's creation hooks (Hooks.h) for a new window; false when one refused it.
bool CreationHooksAllow(HWND window, CREATESTRUCTW* cs);

// Records a call of FindWindowA, ShowWindow or SetForegroundWindow.
void RecordCall(const char* function, HWND window, int argument);

// Drops the window's posted and input messages from its queue.
void PurgeMessagesLocked(State& s, Window* w);

// A thread that ends with the clipboard open closes it.
void ClipboardThreadEnded(DWORD threadId);

// The pointer-width value at `index` of a window's or class's extra bytes, replaced by
// `replacement` when one is given; false (ERROR_INVALID_INDEX) beyond them.
bool ExtraValue(std::vector<BYTE>& extra, int index, LONG_PTR* value,
                const LONG_PTR* replacement = nullptr);

// Last-error helper.
void Fail(DWORD error);

// Error codes of the layer.
constexpr DWORD kInvalidWindowHandle = 1400;
constexpr DWORD kInvalidCursorHandle = 1402;
constexpr DWORD kTopLevelWithChild = 1406;
constexpr DWORD kCannotFindClass = 1407;
constexpr DWORD kWindowOfOtherThread = 1408;
constexpr DWORD kClassDoesNotExist = 1411;
constexpr DWORD kClassHasWindows = 1412;
constexpr DWORD kInvalidIndex = 1413;
constexpr DWORD kClipboardNotOpen = 1418;
constexpr DWORD kDcNotFound = 1425;
constexpr DWORD kInvalidSpiValue = 1439;
constexpr DWORD kInvalidThreadId = 1444;
constexpr DWORD kInvalidShowCommand = 1449;

} // namespace plat::user
