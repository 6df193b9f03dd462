// Window objects: attaching at creation, the framework's window procedure, message maps, detaching
// at WM_NCDESTROY and the temporary objects of FromHandle.
#include "platform/mfc/Wnd.h"

#include "platform/mfc/Internal.h"
#include "platform/mfc/WinApp.h"
#include "platform/user32/Cursors.h"
#include "platform/user32/Hooks.h"
#include "platform/user32/Input.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Painting.h"
#include "platform/user32/Windows.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Handles and their attached objects, for every thread.
struct Attached {
    // Guards the map alone. It is released before any window procedure or object method runs, so a
    // handler can look up or attach windows without deadlock.
    std::mutex lock;
    std::unordered_map<HWND, CWnd*> objects;
};

Attached& TheAttached() {
    // Allocated once and not destroyed, so that window objects destroyed during program exit can
    // still detach.
    static Attached& attached = *new Attached;
    return attached;
}

// Owns the objects FromHandle makes. They are not in the attached map, which is how the destructor
// tells them from objects that own a window.
thread_local std::unordered_map<HWND, std::unique_ptr<CWnd>> tTemporaries;
thread_local MSG tCurrent{};

// A CreateEx waiting for its window: the hook attaches `window` to the first window made.
struct Pending {
    CWnd* window;
    // Set by the hook. It tells CreateEx, after a failure, whether the object was ever attached.
    HWND attached;
};
thread_local Pending* tPending = nullptr;
thread_local HHOOK tHook = nullptr;
// Counts the CreateEx calls in progress on this thread: nested ones share one hook, and the last
// to finish removes it.
thread_local int tHookUsers = 0;

CWnd* AttachedTo(HWND window) {
    Attached& a = TheAttached();
    std::lock_guard guard(a.lock);
    auto it = a.objects.find(window);
    return it == a.objects.end() ? nullptr : it->second;
}

// The message a window procedure handles, for Default(), restored when the handler returns.
class CurrentMessage {
public:
    // Messages nest: a handler for WM_SIZE may send WM_SETTEXT to another window. Saving and
    // restoring makes Default() in the outer handler see WM_SIZE again.
    CurrentMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) : saved_(tCurrent) {
        tCurrent = MSG{window, message, wParam, lParam, 0, {}};
    }
    ~CurrentMessage() { tCurrent = saved_; }

private:
    MSG saved_;
};

LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace

// The framework's private access to a window object.
struct CWndAccess {
    // The map entry and handle are set before the procedure is swapped, so the first message to
    // reach AfxWndProc already finds its object.
    static void Attach(CWnd& w, HWND window) {
        {
            Attached& a = TheAttached();
            std::lock_guard guard(a.lock);
            a.objects[window] = &w;
        }
        w.m_hWnd = window;
        const auto previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
        // If the window already used AfxWndProc, keeping it as the previous procedure would make
        // DefWindowProc call back into it without end. Null selects the system default instead.
        w.m_pfnSuper = previous == &AfxWndProc ? nullptr : previous;
    }

    // Takes the object off its handle and gives the window its own procedure back.
    static void Detach(CWnd& w) {
        const HWND window = w.m_hWnd;
        {
            Attached& a = TheAttached();
            std::lock_guard guard(a.lock);
            auto it = a.objects.find(window);
            // The entry goes only if it still names this object, so another object attached to the
            // same handle is left alone.
            if (it != a.objects.end() && it->second == &w)
                a.objects.erase(it);
        }
        // If someone has subclassed the window since, their procedure is on top and stays;
        // overwriting it would cut them out of the chain.
        if (w.m_pfnSuper &&
            GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&AfxWndProc))
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(w.m_pfnSuper));
        w.m_pfnSuper = nullptr;
        w.m_hWnd = nullptr;
    }

    // The end of a window whose object is still attached: detach, then PostNcDestroy.
    static void Finish(HWND window) {
        // Finds nothing if OnNcDestroy has already detached the object, so PostNcDestroy does not
        // run twice. Detaching comes first because PostNcDestroy may delete the object.
        if (CWnd* w = AttachedTo(window)) {
            Detach(*w);
            w->PostNcDestroy();
        }
    }
};

namespace {

LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* w = AttachedTo(window);
    // A window can keep this procedure after its object has detached; its messages then get
    // default processing.
    if (!w)
        return DefWindowProcW(window, message, wParam, lParam);
    CurrentMessage current(window, message, wParam, lParam);
    // The object may be gone when WindowProc returns: only the handle is used from here.
    const LRESULT result = w->WindowProc(message, wParam, lParam);
    // Covers a WindowProc override or a map entry that handled WM_NCDESTROY without reaching
    // CWnd::OnNcDestroy.
    if (message == WM_NCDESTROY)
        CWndAccess::Finish(window);
    return result;
}

LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && tPending) {
        Pending* pending = tPending;
        // Cleared before attaching, so that windows created while this one is being made are not
        // attached to the same object.
        tPending = nullptr;
        const HWND window = reinterpret_cast<HWND>(wParam);
        // The hook runs before WM_NCCREATE is sent, so the object receives its window's creation
        // messages too, which attaching after CreateWindowExW returned would miss.
        CWndAccess::Attach(*pending->window, window);
        pending->attached = window;
    }
    return CallNextHookEx(tHook, code, wParam, lParam);
}

} // namespace

void mfc::DeleteTemporaryWindows() {
    tTemporaries.clear();
}

const MSG* AfxGetCurrentMessage() {
    return &tCurrent;
}

CWnd::CWnd() = default;

CWnd::~CWnd() {
    if (!m_hWnd || AttachedTo(m_hWnd) != this)
        return; // never attached, or a temporary object
    const HWND window = m_hWnd;
    // Detaching first keeps the messages of destruction away from an object whose derived parts
    // are already gone. For the same reason PostNcDestroy is not called on this path.
    CWndAccess::Detach(*this);
    ::DestroyWindow(window);
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
    return window ? AttachedTo(window) : nullptr;
}

// Repeated calls on one thread return the same temporary until DeleteTemporaryWindows runs. The
// thread owns it, so callers must neither delete nor store it.
CWnd* CWnd::FromHandle(HWND window) {
    if (!window)
        return nullptr;
    if (CWnd* w = AttachedTo(window))
        return w;
    std::unique_ptr<CWnd>& temporary = tTemporaries[window];
    if (!temporary) {
        temporary = std::make_unique<CWnd>();
        temporary->m_hWnd = window;
    }
    return temporary.get();
}

// On failure PostNcDestroy has run, here or during the window's destruction, and an override may
// have deleted the object. A caller must not touch such an object after FALSE, and this method
// uses no member after that point.
BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, LPVOID param) {
    CREATESTRUCTW cs{param, AfxGetInstanceHandle(),   menu,       parent,    height, width, y,
                     x,     static_cast<LONG>(style), windowName, className, exStyle};
    // The override may change any field, so the creation call below reads from cs and not from the
    // parameters.
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }
    Pending pending{this, nullptr};
    // Saved for a CreateEx that starts before an outer one has had its window attached; the outer
    // request is put back afterwards.
    Pending* outer = tPending;
    tPending = &pending;
    if (tHookUsers++ == 0)
        tHook = SetWindowsHookExW(WH_CBT, &CreationHook, nullptr, 0);
    const HWND window = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName,
                                          static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx, cs.cy,
                                          cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    if (--tHookUsers == 0) {
        UnhookWindowsHookEx(tHook);
        tHook = nullptr;
    }
    // Also drops the pointer to the local record when the hook never fired; otherwise the thread's
    // next window would be attached through a dead stack address.
    tPending = outer;
    if (window)
        return TRUE;
    // A window that was never made; or one made and then refused, which its WM_NCDESTROY has
    // detached already unless it went without messages.
    if (!pending.attached)
        PostNcDestroy();
    else
        CWndAccess::Finish(pending.attached);
    return FALSE;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs) {
    // Only a missing class name is replaced. CS_DBLCLKS is needed for the window to receive
    // double-click messages.
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd)
        return FALSE;
    // The object may be gone when this returns (PostNcDestroy).
    return ::DestroyWindow(m_hWnd);
}

void CWnd::PostNcDestroy() {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The result is taken from the map only when a handler ran; otherwise default processing
    // supplies it.
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // The search starts at the most derived map and moves to its base, and the first match ends
    // it. A derived entry thus hides a base entry for the same message, and the base handler runs
    // only if called explicitly. A null handler ends each table; a null map ends the chain.
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->handler; ++entry)
            if (entry->nMessage == message) {
                *result = entry->handler(this, wParam, lParam);
                return TRUE;
            }
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // For a window of an existing class, such as an edit control, the previous procedure holds the
    // control's behaviour, so unhandled messages must go there.
    if (m_pfnSuper)
        return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Replays the message with the parameters it arrived with, so changed handler arguments have no
// effect here. It gives 0 once the object is detached, for instance after a handler has destroyed
// the window.
LRESULT CWnd::Default() {
    if (!m_hWnd)
        return 0;
    return DefWindowProc(tCurrent.message, tCurrent.wParam, tCurrent.lParam);
}

BOOL CWnd::ShowWindow(int showCommand) {
    return ::ShowWindow(m_hWnd, showCommand);
}

void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}

CWnd* CWnd::SetFocus() {
    // The window that had the focus before may come back as a temporary object, or as null if
    // there was none.
    return FromHandle(::SetFocus(m_hWnd));
}

BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}

DWORD CWnd::GetStyle() const {
    return static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const {
    return static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE));
}

// Begins at the parent, so a frame does not find itself. Parents without an attached object are
// passed over: a temporary is a plain CWnd and could not be a frame.
CFrameWnd* CWnd::GetParentFrame() const {
    for (HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr; parent; parent = ::GetParent(parent))
        if (auto* frame = dynamic_cast<CFrameWnd*>(FromHandlePermanent(parent)))
            return frame;
    return nullptr;
}

// Grows the rectangle in place by the borders and caption of the current styles. FALSE leaves out
// a menu bar's height, even if the window has one.
void CWnd::CalcWindowRect(LPRECT clientRect) {
    ::AdjustWindowRectEx(clientRect, GetStyle(), FALSE, GetExStyle());
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    // This root map ends every chain that reaches it. Its one real entry makes detaching part of
    // normal message handling, so a derived handler for WM_NCDESTROY should call the base.
    static const AFX_MSGMAP_ENTRY entries[] = {
        {WM_NCDESTROY, &mfc::detail::Plain<CWnd, &CWnd::OnNcDestroy>},
        {0, nullptr},
    };
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

// The order matters: Default needs the handle and previous procedure, which Detach clears, and
// PostNcDestroy may delete the object, so it comes last.
void CWnd::OnNcDestroy() {
    Default();
    CWndAccess::Detach(*this);
    PostNcDestroy();
}

CWnd* mfc::detail::WindowArgument(WPARAM value) {
    return CWnd::FromHandle(reinterpret_cast<HWND>(value));
}

CPoint mfc::detail::PointOf(LPARAM lParam) {
    // The halves are read as signed 16-bit values, since points left of or above the origin are
    // negative: 0x0005FFF6 gives x = -10 and y = 5. Plain LOWORD would give x = 65526.
    return CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
}

// The typed handlers' default: the message's default processing.
int CWnd::OnCreate(CREATESTRUCTW*) {
    // The result goes back to the window's creator: -1 refuses the window, and CreateEx then
    // returns FALSE.
    return static_cast<int>(Default());
}
// As in the handlers below, the parameters are unnamed because Default takes the message from the
// thread's record. An override that leaves out the base call suppresses default processing.
void CWnd::OnDestroy() {
    Default();
}
// Default processing validates the update region. An override that neither paints with BeginPaint
// nor calls this leaves WM_PAINT coming again and again.
void CWnd::OnPaint() {
    Default();
}
// Default processing destroys the window, so an override can keep it open by not calling this.
void CWnd::OnClose() {
    Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT) {
    Default();
}
// Default processing turns Alt+F4 into a close command, which an override loses without this call.
void CWnd::OnSysKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSysKeyUp(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnMButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnMButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnMButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnNcLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnNcMButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnNcRButtonDown(UINT, CPoint) {
    Default();
}
// Default processing passes the wheel on to the parent window, so a child that does not scroll
// should call this.
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnMouseHWheel(UINT, short, CPoint) {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
void CWnd::OnCaptureChanged(CWnd*) {
    Default();
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnSizing(UINT, LPRECT) {
    Default();
}
void CWnd::OnMove(int, int) {
    Default();
}
// Moving, sizing, minimizing and closing from the system menu happen in default processing; an
// override should pass on the commands it does not handle.
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnDestroyClipboard() {
    Default();
}
void CWnd::OnRenderFormat(UINT) {
    Default();
}
void CWnd::OnRenderAllFormats() {
    Default();
}
// The answer is returned to the sender, so it is passed through rather than dropped.
UINT CWnd::OnPowerBroadcast(UINT, LPARAM) {
    return static_cast<UINT>(Default());
}
