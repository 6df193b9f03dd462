/*
 * Sets up, shows, closes and deletes native windows, and carries out what root windows and
 * controls ask of them through IWindowOSServices. AttachRenderer ties the pieces together: the
 * native window must already exist, then its render context and root window are made and the root
 * window is entered in the application's list, whose first entry marks the main window. A modeless
 * window is destroyed and deleted directly, while a modal one just ends its loop and leaves both
 * steps to RunModal. While holdsCapture is set, mouse queries answer from stored state instead of
 * asking the system.
 */
#include "VXFramework/Application/OSWindow.h"

#include "VXFramework/Application/ApplicationBaseWin.h"
#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/Renderer/Renderer.h"
#include "VXFramework/Utilities/Storage/ConvertUTF.h"
#include "platform/mfc/WinApp.h"
#include "platform/user32/User32.h"

#include <cstring>

namespace VX {

namespace {

// Without CS_DBLCLKS Windows would send no double-click messages, and the DblClk handlers in the
// message map would not run.
constexpr UINT kClassStyle = CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
constexpr UINT_PTR kIdleTimer = 1;
constexpr UINT kIdleTimerPeriod = 33;
// The dwData value by which OnCopyData recognises a command line; the sending instance must use
// the same number.
constexpr ULONG_PTR kCommandLineData = 1125;

// Shared by all windows and null until the first SetCursor call with a real cursor.
HCURSOR gCurrentCursor = nullptr;

} // namespace

// clang-format off
BEGIN_MESSAGE_MAP(OSWindow, CWnd)
    ON_WM_PAINT()
    ON_WM_KEYDOWN()
    ON_WM_KEYUP()
    ON_WM_SYSKEYDOWN()
    ON_WM_SYSKEYUP()
    ON_WM_CHAR()
    ON_WM_LBUTTONDOWN()
    ON_WM_MBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MBUTTONDBLCLK()
    ON_WM_RBUTTONDBLCLK()
    ON_WM_LBUTTONUP()
    ON_WM_MBUTTONUP()
    ON_WM_RBUTTONUP()
    ON_WM_NCLBUTTONDOWN()
    ON_WM_NCMBUTTONDOWN()
    ON_WM_NCRBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSEWHEEL()
    ON_WM_MOUSEHWHEEL()
    ON_WM_CAPTURECHANGED()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_SIZE()
    ON_WM_SIZING()
    ON_WM_MOVE()
    ON_WM_CLOSE()
    ON_WM_SYSCOMMAND()
    ON_WM_COPYDATA()
    ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
    ON_WM_DESTROYCLIPBOARD()
    ON_WM_RENDERFORMAT()
    ON_WM_RENDERALLFORMATS()
    ON_MESSAGE(WM_DISPLAYCHANGE, OnDisplayChange)
    ON_WM_POWERBROADCAST()
END_MESSAGE_MAP()
// clang-format on

OSWindow::OSWindow() = default;

// The root window is counted and can outlive this object, so it must drop its pointer to these
// services before the object goes. MFC's main-window pointer and the application's references are
// cleared for the same reason.
OSWindow::~OSWindow() {
    if (CWinApp* mfcApp = AfxGetApp(); mfcApp && mfcApp->m_pMainWnd == this)
        mfcApp->m_pMainWnd = nullptr;
    if (auto* services = dynamic_cast<LApplicationServices*>(GetFrameworkApp()))
        services->ForgetWindow(this);
    if (rootWindow) {
        if (LFrameworkApp* app = GetFrameworkApp())
            app->RemoveRootWindow(rootWindow);
        rootWindow->ForgetServices(this);
    }
    renderContext = nullptr;
    renderer = nullptr;
    rootWindow = nullptr;
}

HCURSOR OSWindow::CurrentCursor() {
    return gCurrentCursor;
}

const WCHAR* OSWindow::PlacementSection() {
    return GetWindowClassName();
}

// Own operations

void OSWindow::ReleaseDeviceContext(HDC dc) {
    ::ReleaseDC(m_hWnd, dc);
}

HDC OSWindow::GetDeviceContext() {
    return ::GetDC(m_hWnd);
}

void OSWindow::Show(bool show) {
    CWnd::ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Can run again on a window that already has a root window: the old one is unregistered and told
// to forget these services before it is released. With a null renderer the render context stays
// null, but a root window is still created and registered.
HRESULT OSWindow::AttachRenderer(const RCPtr<LRenderer>& newRenderer) {
    LFrameworkApp* app = GetFrameworkApp();
    if (rootWindow) {
        if (app)
            app->RemoveRootWindow(rootWindow);
        rootWindow->ForgetServices(this);
        rootWindow = nullptr;
    }
    renderer = newRenderer;
    // Starts at zero because GetClientRect leaves its argument untouched when the system query
    // fails.
    RectT<LONG> client{0, 0, 0, 0};
    GetClientRect(client);
    renderContext = nullptr;
    if (renderer)
        renderer->InitRenderContextInfo(client, m_hWnd, false, renderContext);
    rootWindow = LRootWindow::Create(renderer, this);
    if (app)
        app->AddRootWindow(rootWindow);
    return S_OK;
}

HRESULT OSWindow::CreateRenderer(LONG rendererType) {
    RectT<LONG> client{0, 0, 0, 0};
    GetClientRect(client);
    // Made before the timer starts, so an exception from here leaves neither a timer nor a
    // half-attached renderer.
    RCPtr<LRenderer> created = LRenderer::Create(rendererType, client, m_hWnd);
    ::SetTimer(m_hWnd, kIdleTimer, kIdleTimerPeriod, nullptr);
    return AttachRenderer(created);
}

// IWindowOSServices

HRESULT OSWindow::SetWindowTitle(const StringT<WCHAR, char>& text) {
    if (!m_hWnd)
        return E_FAIL;
    ::SetWindowTextW(m_hWnd, text.c_str());
    // A window that is not a popup and sits directly inside an MFC frame passes its title on,
    // since the frame's caption is the one the user sees. A frame further up the parent chain is
    // left alone.
    if (!(GetStyle() & WS_POPUP))
        if (CFrameWnd* frame = GetParentFrame(); frame && ::GetParent(m_hWnd) == frame->m_hWnd)
            ::SetWindowTextW(frame->m_hWnd, text.c_str());
    return S_OK;
}

HRESULT OSWindow::InvalidateAll() {
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return S_OK;
}

HRESULT OSWindow::InvalidateRect(const RectT<LONG>& rect) {
    // Turns position and size into edges: {10, 20, 30, 40} becomes left 10, top 20, right 40,
    // bottom 60. The background is not erased here, unlike in InvalidateAll.
    const RECT area{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    ::InvalidateRect(m_hWnd, &area, FALSE);
    return S_OK;
}

// Returns S_OK even when the query fails, and rect then keeps the caller's values; callers should
// initialise it.
HRESULT OSWindow::GetClientRect(RectT<LONG>& rect) {
    RECT client{};
    if (::GetClientRect(m_hWnd, &client) && client.right >= client.left &&
        client.bottom >= client.top)
        rect = {client.left, client.top, client.right - client.left, client.bottom - client.top};
    return S_OK;
}

PointT<LONG> OSWindow::ScreenToClient(const PointT<LONG>& point) {
    POINT converted{point.x, point.y};
    ::ScreenToClient(m_hWnd, &converted);
    return {converted.x, converted.y};
}

PointT<LONG> OSWindow::ClientToScreen(const PointT<LONG>& point) {
    POINT converted{point.x, point.y};
    ::ClientToScreen(m_hWnd, &converted);
    return {converted.x, converted.y};
}

// The rectangle describes the wanted client area in screen coordinates, so the present border and
// caption sizes are added around it. With the window's left edge at 100 and its client area
// starting at 108, x = 200 becomes 192; a window 816 wide with an 800 wide client area adds 16 to
// the width.
HRESULT OSWindow::SetWindowRect(const RectT<LONG>& rect) {
    RECT window{};
    RECT client{};
    ::GetWindowRect(m_hWnd, &window);
    ::GetClientRect(m_hWnd, &client);
    POINT origin{0, 0};
    ::ClientToScreen(m_hWnd, &origin);
    const LONG x = rect.x + (window.left - origin.x);
    const LONG y = rect.y + (window.top - origin.y);
    const LONG width = rect.width + ((window.right - window.left) - (client.right - client.left));
    const LONG height = rect.height + ((window.bottom - window.top) - (client.bottom - client.top));
    ::SetWindowPos(m_hWnd, nullptr, x, y, width, height, SWP_NOZORDER);
    return S_OK;
}

LONG OSWindow::ShowWindow(LONG showCommand) {
    return CWnd::ShowWindow(showCommand) ? 1 : 0;
}

HRESULT OSWindow::RedrawNow() {
    return ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW)
               ? S_OK
               : E_FAIL;
}

HRESULT OSWindow::BringToTop() {
    if (!m_hWnd)
        return E_FAIL;
    ::BringWindowToTop(m_hWnd);
    return S_OK;
}

HRESULT OSWindow::SetTopmost(bool topmost) {
    if (!m_hWnd)
        return E_FAIL;
    ::SetWindowPos(m_hWnd, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE);
    return S_OK;
}

// In the modal case the object must survive this call, because RunModal is still on the stack and
// uses it. closedModal tells RunModal that the loop ended with a result and not through a quit
// message.
HRESULT OSWindow::Close(LONG result) {
    if (isModal) {
        EndModalLoop(result);
        closedModal = true;
        isModal = false;
        ::EndDialog(m_hWnd, result);
        return S_OK;
    }
    // OnClose sets this flag before it destroys the window, so a Close call made during that
    // destruction returns here instead of deleting the object a second time.
    if (deleting)
        return S_OK;
    DestroyWindow();
    DeleteSelf();
    return S_OK;
}

bool OSWindow::IsActive() {
    const HWND active = ::GetActiveWindow();
    if (!active)
        return false;
    if (active == m_hWnd)
        return true;
    // The main window also counts as active when the active window is its parent, as when it is
    // hosted in a frame.
    return IsMainWindow() && active == ::GetParent(m_hWnd);
}

bool OSWindow::HasFocus() {
    return m_hWnd && ::GetFocus() == m_hWnd;
}

HRESULT OSWindow::SetFocus() {
    if (!m_hWnd)
        return E_FAIL;
    CWnd::SetFocus();
    return S_OK;
}

// The class cursor is changed along with the current one, because default handling of WM_SETCURSOR
// restores the class cursor and would undo ::SetCursor at the next mouse move. Returns the cursor
// set before, so a caller can put it back.
HCURSOR OSWindow::SetCursor(HCURSOR cursor) {
    const HCURSOR previous = gCurrentCursor;
    if (cursor != gCurrentCursor) {
        ::SetClassLongPtrW(m_hWnd, GCL_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
        ::SetCursor(cursor);
        gCurrentCursor = cursor;
    }
    return previous;
}

HRESULT OSWindow::GetCursorPos(PointT<LONG>& point) {
    // During capture the stored point is returned as it stands; otherwise the live position is
    // fetched, converted to client coordinates and stored.
    if (!holdsCapture) {
        POINT screen{0, 0};
        ::GetCursorPos(&screen);
        lastMousePoint = ScreenToClient({screen.x, screen.y});
    }
    point = lastMousePoint;
    return S_OK;
}

// Left is 1, middle 2 and right 4, so left and right together give 5. A negative GetKeyState
// result means the button is down.
ULONG OSWindow::GetMouseButtons() {
    if (holdsCapture)
        return mouseButtons;
    mouseButtons = 0;
    if (::GetKeyState(VK_LBUTTON) < 0)
        mouseButtons |= 1;
    if (::GetKeyState(VK_MBUTTON) < 0)
        mouseButtons |= 2;
    if (::GetKeyState(VK_RBUTTON) < 0)
        mouseButtons |= 4;
    return mouseButtons;
}

// Creation, destruction, the modal loop

BOOL OSWindow::PreCreateWindow(CREATESTRUCTW& cs) {
    if (!CWnd::PreCreateWindow(cs))
        return FALSE;
    cs.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    const WCHAR* className = GetWindowClassName();
    // The named window class is registered by the first window that needs it, and later windows
    // find it through GetClassInfoW. A failed registration leaves by exception, not by returning
    // FALSE.
    if (className && cs.lpszClass && std::u16string_view(cs.lpszClass) == className) {
        WNDCLASSW existing{};
        if (!::GetClassInfoW(AfxGetInstanceHandle(), className, &existing)) {
            WNDCLASSW windowClass{};
            windowClass.style = kClassStyle;
            // MFC subclasses the window while it is being created, so messages still reach the
            // message map although the class names the default procedure.
            windowClass.lpfnWndProc = &::DefWindowProcW;
            windowClass.hInstance = AfxGetInstanceHandle();
            windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
            windowClass.lpszClassName = className;
            if (!::RegisterClassW(&windowClass))
                AfxThrowResourceException();
        }
    } else {
        cs.lpszClass = AfxRegisterWndClass(kClassStyle, ::LoadCursorW(nullptr, IDC_ARROW));
    }
    return TRUE;
}

BOOL OSWindow::DestroyWindow() {
    const WCHAR* section = PlacementSection();
    CWinApp* mfcApp = AfxGetApp();
    // The placement has to be read while the handle is valid and the root window is still first in
    // the application's list, hence before CWnd::DestroyWindow.
    if (m_hWnd && rootWindow && IsMainWindow() && !GetParentFrame() && section && mfcApp) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        if (::GetWindowPlacement(m_hWnd, &placement))
            mfcApp->WriteProfileBinary(section, u"WP", reinterpret_cast<LPBYTE>(&placement),
                                       sizeof(placement));
    }
    return CWnd::DestroyWindow();
}

void OSWindow::BeginModalState() {
    EnableWindow(FALSE);
}

void OSWindow::EndModalState() {
    EnableWindow(TRUE);
}

LONG OSWindow::RunModal() {
    isModal = true;
    closedModal = false;
    const HWND parent = ::GetParent(m_hWnd);
    bool parentDisabled = false;
    // Disabled only if it was enabled, and parentDisabled records that, so a parent that something
    // else had disabled, such as an outer modal window, stays disabled afterwards.
    if (parent && parent != ::GetDesktopWindow() && ::IsWindowEnabled(parent)) {
        ::EnableWindow(parent, FALSE);
        parentDisabled = true;
    }
    EnableWindow(TRUE);
    const int loopResult = RunModalLoop(MLF_SHOWONIDLE);
    // The parent is enabled before this window is destroyed; Windows would otherwise pass over a
    // disabled parent and could activate another program's window.
    if (parentDisabled)
        ::EnableWindow(parent, TRUE);
    if (!closedModal) {
        // A quit message ended the loop: it was posted again, and the window stays.
        isModal = false;
        return loopResult;
    }
    if (parent && ::GetActiveWindow() == m_hWnd)
        ::SetActiveWindow(parent);
    DestroyWindow();
    // Read before DeleteSelf, since the result is a member of the object about to go.
    const LONG result = m_nModalResult;
    DeleteSelf();
    return result;
}

// The limits apply to the client area, so the frame is subtracted, the size constrained and the
// frame added back. With a frame 16 wide, a window 516 wide offers 500; if the root window raises
// that to 640, right becomes left + 656. When ConstrainClientSize returns false the rectangle
// stays as it was.
void OSWindow::ConstrainWindowRect(RECT& windowRect) {
    if (!rootWindow)
        return;
    RECT window{};
    RECT client{};
    ::GetWindowRect(m_hWnd, &window);
    ::GetClientRect(m_hWnd, &client);
    const LONG frameWidth = (window.right - window.left) - (client.right - client.left);
    const LONG frameHeight = (window.bottom - window.top) - (client.bottom - client.top);
    PointT<LONG> size{windowRect.right - windowRect.left - frameWidth,
                      windowRect.bottom - windowRect.top - frameHeight};
    if (RCPtr<LRootWindow>(rootWindow)->ConstrainClientSize(size)) {
        windowRect.right = windowRect.left + size.x + frameWidth;
        windowRect.bottom = windowRect.top + size.y + frameHeight;
    }
}

void OSWindow::DeleteSelf() {
    deleting = true;
    delete this;
}

// False until AttachRenderer has registered the root window, and again once that root window has
// left the list.
bool OSWindow::IsMainWindow() const {
    LFrameworkApp* app = GetFrameworkApp();
    return app && rootWindow && app->GetRootWindowCount() > 0 &&
           app->GetRootWindow(0) == rootWindow;
}

void OSWindow::InvalidateRootClient() {
    if (RCPtr<LRootWindow> root = rootWindow) {
        PointT<LONG> size = root->GetClientSize();
        root->InvalidateRect({0, 0, size.x, size.y});
    }
}

// Closing, idle, hand-over, clipboard and system messages

void OSWindow::OnClose() {
    if (deleting)
        return;
    if (isModal) {
        // The modal loop still runs on this object: it ends, and RunModal destroys and deletes.
        Close(0);
        return;
    }
    // Set before DestroyWindow so that a nested Close or WM_CLOSE finds the flag and returns.
    deleting = true;
    DestroyWindow();
    Default();
    delete this;
}

void OSWindow::OnSysCommand(UINT command, LPARAM) {
    if (command != SC_CLOSE) {
        Default();
        return;
    }
    // The local reference keeps the root window alive through OnCloseCommand, even if that call
    // releases this window's own reference.
    RCPtr<LRootWindow> root = rootWindow;
    if (!root)
        return;
    // SC_CLOSE is not passed to Default, which would turn it into WM_CLOSE. The main window posts
    // an exit request instead, and other windows let their root window decide.
    if (IsMainWindow()) {
        if (const RCPtr<LNotificationCenter>& center = GetApplicationNotificationCenter())
            center->PostNamedNotification(u"NID_APP_EXIT_REQ", nullptr);
    } else {
        root->OnCloseCommand();
    }
}

bool ReadCopyDataText(const COPYDATASTRUCT& data, StringT<WCHAR, char>& text) {
    if (!data.lpData || data.cbData == 0)
        return false;
    const auto* bytes = static_cast<const BYTE*>(data.lpData);
    const auto* terminator = static_cast<const BYTE*>(std::memchr(bytes, 0, data.cbData));
    if (!terminator)
        return false;
    // Each ill-formed byte becomes U+FFFD; the rest is decoded as it stands.
    std::u16string wide(static_cast<std::size_t>(terminator - bytes), u'\0');
    // One unit per input byte is enough, as UTF-8 never decodes to more UTF-16 units than it has
    // bytes. For the bytes 41 FF 42 00 the converter writes A and stops at FF, the loop writes
    // U+FFFD and steps over one byte, and the next pass writes B, giving three units.
    WCHAR* out = wide.data();
    WCHAR* const outEnd = out + wide.size();
    const BYTE* in = bytes;
    while (in < terminator) {
        if (ConvertUTF8ToUTF16(&in, terminator, &out, outEnd, StrictConversion) == ConversionOK)
            break;
        if (in < terminator && out < outEnd) {
            *out++ = 0xFFFD;
            ++in;
        }
    }
    wide.resize(static_cast<std::size_t>(out - wide.data()));
    text = StringT<WCHAR, char>(wide.c_str());
    return true;
}

BOOL OSWindow::OnCopyData(CWnd*, COPYDATASTRUCT* data) {
    if (data && data->dwData == kCommandLineData) {
        StringT<WCHAR, char> text;
        // The text is copied out first because the block is valid only while the message is
        // handled. A disabled window, such as the parent of a running modal window, does not pass
        // the command line on.
        if (ReadCopyDataText(*data, text) && ::IsWindowEnabled(m_hWnd))
            if (LFrameworkApp* app = GetFrameworkApp())
                app->OnSecondInstanceCommandLine(text);
    }
    return static_cast<BOOL>(Default());
}

// The modal loop raises idleCount with each pass and stops when it gets 0. Counts 0 and 1 can ask
// for another pass and count 2 cannot, so there are at most three passes before the loop waits for
// a message.
LRESULT OSWindow::OnKickIdle(WPARAM, LPARAM idleCount) {
    LFrameworkApp* app = GetFrameworkApp();
    if (!app)
        return 0;
    const bool more = app->DoIdleWork(idleCount == 0);
    return more && idleCount < 2 ? 1 : 0;
}

void OSWindow::OnDestroyClipboard() {
    // Another owner took the clipboard: the application's clipboard forgets what it cached.
    if (LFrameworkApp* app = GetFrameworkApp())
        app->SetClipboardText(nullptr);
}

void OSWindow::OnRenderFormat(UINT) {}

void OSWindow::OnRenderAllFormats() {}

LRESULT OSWindow::OnDisplayChange(WPARAM, LPARAM) {
    InvalidateRootClient();
    return 1;
}

UINT OSWindow::OnPowerBroadcast(UINT event, LPARAM data) {
    UINT result = TRUE;
    // The main window alone reports the event, so the application does not hear it once per
    // window; the others answer TRUE. Every window repaints its client area regardless.
    if (IsMainWindow())
        if (LFrameworkApp* app = GetFrameworkApp())
            result = static_cast<UINT>(app->OnPowerBroadcast(event, static_cast<ULONG_PTR>(data)));
    InvalidateRootClient();
    return result;
}

} // namespace VX
