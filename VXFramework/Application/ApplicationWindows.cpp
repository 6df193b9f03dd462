// LApplicationServices' windows: the main window with its saved placement, and the secondary
// root windows, modal or modeless, each an OSWindow around a control of the skin.
#include "VXFramework/Application/ApplicationBaseWin.h"

#include "VXFramework/Application/OSWindow.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/ObjectBase/Exception.h"
#include "platform/mfc/WinApp.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Messages.h"
#include "platform/user32/WindowStyles.h"
#include "platform/user32/Windows.h"

#include <string>

namespace VX {

namespace {

constexpr const char* kSource = "Application\\ApplicationBaseWin";
constexpr const WCHAR* kSecondaryClass = u"VXFrameworkWindow";

// All three parts must match exactly; two limits with the same size but a different named part are
// different limits.
bool SameLimit(const LSizeLimitSpec& a, const LSizeLimitSpec& b) {
    return a.named == b.named && a.abs == b.abs && a.rel == b.rel;
}

// A fixed-size frame: limits that pin both sides to one size, or four limits that all refer to
// named controls.
bool IsFixedSize(const LLayoutDescriptor& layout) {
    // Without minZero a layout that sets no limits at all would pass as fixed, because its zero
    // minimum equals its zero maximum. A minimum and maximum of 400 x 300 are fixed; 0 x 0 for
    // both stays resizable. One non-zero side is enough to clear minZero.
    const bool minZero = layout.xMinSize.abs == 0 && layout.xMinSize.rel == 0 &&
                         layout.yMinSize.abs == 0 && layout.yMinSize.rel == 0;
    const bool minEqualsMax =
        SameLimit(layout.xMinSize, layout.xMaxSize) && SameLimit(layout.yMinSize, layout.yMaxSize);
    // Four named limits count as fixed without being compared with each other, so this also holds
    // when their numbers are zero or differ.
    const bool allNamed = layout.xMinSize.named && layout.yMinSize.named && layout.xMaxSize.named &&
                          layout.yMaxSize.named;
    return (!minZero && minEqualsMax) || allNamed;
}

DWORD MainWindowStyle(const LLayoutDescriptor& layout) {
    if (IsFixedSize(layout))
        return WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // A maximum of 0 that names no control means no limit. Both axes must be unlimited: a maximum
    // of 0 x 800 leaves the frame sizable but drops the maximize box.
    const bool unbounded = layout.xMaxSize.abs == 0 && layout.yMaxSize.abs == 0 &&
                           !layout.xMaxSize.named && !layout.yMaxSize.named;
    return WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
           (unbounded ? WS_MAXIMIZEBOX : 0);
}

DWORD SecondaryWindowStyle(bool resizable, bool systemMenu, bool minimizeBox, bool maximizeBox) {
    DWORD style = WS_POPUP | WS_CAPTION;
    // Windows shows minimize and maximize boxes only together with WS_SYSMENU, so asking for
    // either box brings the system menu even when systemMenu is false.
    if (systemMenu || minimizeBox || maximizeBox)
        style |=
            WS_SYSMENU | (maximizeBox ? WS_MAXIMIZEBOX : 0) | (minimizeBox ? WS_MINIMIZEBOX : 0);
    if (resizable)
        style |= WS_THICKFRAME;
    return style;
}

void SetIcons(HWND window, HICON icon) {
    // WM_SETICON does not hand over ownership of the icon: the handle has to stay valid as long as
    // the window uses it.
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

// Moves the rectangle (its size kept) into the area, edge by edge: left, top, right, bottom; a
// rectangle larger than the area ends at its right and bottom edges.
void MoveInto(RECT& rect, const RectT<LONG>& area) {
    // Opposite edges move by the same amount, which is what keeps the size.
    const auto shift = [&rect](LONG dx, LONG dy) {
        rect.left += dx;
        rect.right += dx;
        rect.top += dy;
        rect.bottom += dy;
    };
    if (rect.left < area.x)
        shift(area.x - rect.left, 0);
    if (rect.top < area.y)
        shift(0, area.y - rect.top);
    // The right and bottom checks see the edges as the left and top checks left them. In an area
    // from 0 to 1000, a span of 900 to 1200 shifts by -200 to 700 to 1000; a span of 0 to 1400
    // ends as -400 to 1000.
    if (rect.right > area.x + area.width)
        shift(area.x + area.width - rect.right, 0);
    if (rect.bottom > area.y + area.height)
        shift(0, area.y + area.height - rect.bottom);
}

// One axis of a restored placement: a negative start moves to 0; an end beyond the desktop's
// moves to it, or to the size itself when the desktop is smaller.
void PullOntoDesktop(LONG& start, LONG& end, LONG desktopEnd, LONG desktopSize) {
    // The size is taken before either end changes, since both branches rebuild one end from the
    // other with it.
    const LONG size = end - start;
    if (start < 0) {
        start = 0;
        end = size;
    }
    // With a desktop of 1920, a span of 1500 to 2300 becomes 1120 to 1920. A span of 1200 on a
    // desktop of 1024 gets its end at 1200 and so starts at 0, which keeps the caption's left part
    // reachable.
    if (end > desktopEnd) {
        end = desktopSize < size ? size : desktopEnd;
        start = end - size;
    }
}

} // namespace

std::string LApplicationServices::OperationName(const char* operation) const {
    return "VX::LApplicationBase<" + std::string(typeName) + ">::" + operation;
}

// Takes the style and first position from the layout of the main control's descriptor. A missing
// factory, descriptor or layout throws; a window that cannot be created gives E_FAIL; otherwise
// the renderer's result is returned, and the window stays in place even if that is a failure.
HRESULT LApplicationServices::CreateMainWindow(LONG rendererType) {
    Text caption;
    GetCompanyName(caption);
    Text controlName;
    GetMainControlName(controlName);
    const RCPtr<LControlFactory>& factory = GetControlFactory();
    RCPtr<LControlDescriptor> descriptor =
        factory ? factory->FindTopLevelDescriptor(controlName) : nullptr;
    if (!descriptor || !descriptor->layout)
        ThrowException<std::runtime_error>({OperationName("CreateMainWindow"), kSource, 1234},
                                           "Null Pointer : Invalid Control Name");
    const LLayoutDescriptor& layout = *descriptor->layout;

    auto* window = new OSWindow;
    // Set before CreateEx, because Windows sends the first messages while the window is still
    // being created and their handlers may look for the main window.
    mainWindow = window;
    if (!window->CreateEx(0, GetWindowClassName(), caption.c_str(), MainWindowStyle(layout),
                          static_cast<int>(layout.xPosition.abs),
                          static_cast<int>(layout.yPosition.abs),
                          static_cast<int>(layout.xSize.abs), static_cast<int>(layout.ySize.abs),
                          nullptr, nullptr, nullptr)) {
        // Clearing the pointer together with the delete keeps RestoreWindowPlacement and
        // ForgetWindow from meeting a dead window.
        delete window;
        mainWindow = nullptr;
        return E_FAIL;
    }
    SetIcons(window->m_hWnd, GetAppIcon());
    if (CWinApp* app = AfxGetApp())
        app->m_pMainWnd = window;
    // The result is held back so that the placement is restored whether or not the renderer could
    // be created.
    const HRESULT result = window->CreateRenderer(rendererType);
    RestoreWindowPlacement();
    return result;
}

void LApplicationServices::RestoreWindowPlacement() {
    if (!mainWindow || !mainWindow->m_hWnd)
        return;
    const HWND window = mainWindow->m_hWnd;
    CWinApp* app = AfxGetApp();
    const WCHAR* section = GetWindowClassName();
    LPBYTE saved = nullptr;
    UINT bytes = 0;
    // The size test comes after the read that fills in bytes, and it keeps a value of another
    // length from being read as a WINDOWPLACEMENT.
    if (app && section && app->GetProfileBinary(section, u"WP", &saved, &bytes) &&
        bytes == sizeof(WINDOWPLACEMENT))
        SetWindowPlacement(window, reinterpret_cast<const WINDOWPLACEMENT*>(saved));
    // GetProfileBinary allocates the buffer and leaves it to the caller. This runs also when the
    // size did not match; deleting null does nothing.
    delete[] saved;
    // A placement saved while minimized would start the program as an icon. Restoring comes before
    // GetWindowRect, since a minimized window does not report its normal rectangle.
    if (IsIconic(window))
        ::ShowWindow(window, SW_RESTORE);

    RECT rect{};
    ::GetWindowRect(window, &rect);
    RECT desktop{};
    ::GetClientRect(GetDesktopWindow(), &desktop);
    const LONG desktopWidth = desktop.right - desktop.left;
    const LONG desktopHeight = desktop.bottom - desktop.top;
    // Only the far edge is cut here, so the start stays where it was saved: 1500 to 3600 on a
    // desktop 1920 wide becomes 1500 to 3420, and PullOntoDesktop then moves it to 0 to 1920.
    if (rect.right - rect.left > desktopWidth)
        rect.right = rect.left + desktopWidth;
    if (rect.bottom - rect.top > desktopHeight)
        rect.bottom = rect.top + desktopHeight;
    // Runs before the two pulls, so that they position whatever size the limits leave.
    mainWindow->ConstrainWindowRect(rect);
    PullOntoDesktop(rect.left, rect.right, desktop.right, desktopWidth);
    PullOntoDesktop(rect.top, rect.bottom, desktop.bottom, desktopHeight);
    ::MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

// Answers the index of the new root window, or E_FAIL, which is negative as a LONG; callers tell
// the two apart by the sign.
LONG LApplicationServices::CreateRootWindow(const RCPtr<LControl>& control, bool modeless,
                                            bool systemMenu, bool minimizeBox, bool maximizeBox) {
    if (!control)
        return E_FAIL;
    // Stays false for a modal window, whose descriptor is not looked at.
    bool resizable = false;
    if (modeless) {
        RCPtr<LControlDescriptor> descriptor = control->GetDescriptor();
        if (!descriptor && GetControlFactory())
            descriptor = GetControlFactory()->FindTopLevelDescriptor(control->GetName());
        if (!descriptor || !descriptor->layout)
            ThrowException<std::runtime_error>({OperationName("CreateRootWindow"), kSource, 943},
                                               "Null Pointer : Control descriptor is null");
        resizable = !IsFixedSize(*descriptor->layout);
    }
    // The new window shares the host's renderer and takes its position from it, so without an
    // existing root window there is nothing to build on.
    RCPtr<LRootWindow> host = GetActiveRootWindow();
    if (!host && GetRootWindowCount() > 0)
        host = GetRootWindow(0);
    if (!host)
        return E_FAIL;
    IWindowOSServices* hostServices = host->GetServices();

    const RectT<double>& area = control->GetRect();
    PointT<LONG> position{static_cast<LONG>(area.x), static_cast<LONG>(area.y)};
    if (hostServices)
        position = hostServices->ClientToScreen(position);
    const LONG width = static_cast<LONG>(area.width);
    const LONG height = static_cast<LONG>(area.height);
    // Only a modal window gets an owner; Windows keeps an owned window above its owner.
    const HWND owner = !modeless && hostServices ? hostServices->GetWindowHandle() : nullptr;

    auto* window = new OSWindow;
    if (!window->CreateEx(modeless ? 0 : WS_EX_DLGMODALFRAME, kSecondaryClass,
                          control->GetText().c_str(),
                          SecondaryWindowStyle(resizable, systemMenu, minimizeBox, maximizeBox),
                          position.x, position.y, width, height, owner, nullptr, nullptr)) {
        delete window;
        return E_FAIL;
    }
    RECT rect{position.x, position.y, position.x + width, position.y + height};
    // The control's size is meant for the client area, so the rectangle is grown by caption and
    // borders first, and MoveInto then fits the whole frame into the work area.
    window->CalcWindowRect(&rect);
    MoveInto(rect, GetWorkArea());
    ::MoveWindow(window->m_hWnd, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, TRUE);
    SetIcons(window->m_hWnd, GetAppIcon());

    // Success is judged by the list alone: attaching must add exactly one root window. New windows
    // are appended, so with 2 windows before, the new index is 2.
    const ULONG before = GetRootWindowCount();
    window->AttachRenderer(host->GetRenderer());
    if (GetRootWindowCount() != before + 1) {
        window->Close(0);
        return E_FAIL;
    }
    RCPtr<LRootWindow>(window->GetRootWindow())->SetRootControl(control);
    return static_cast<LONG>(before);
}

LONG LApplicationServices::RunModalWindow(const RCPtr<LControl>& control, bool systemMenu) {
    const LONG index = CreateRootWindow(control, false, systemMenu, false, false);
    if (index < 0)
        return E_FAIL;
    // The index is used at once, since removing a window earlier in the list would shift it.
    IWindowOSServices* services = GetRootWindow(static_cast<ULONG>(index))->GetServices();
    return services ? services->RunModal() : E_FAIL;
}

LONG LApplicationServices::CreateModelessWindow(const RCPtr<LControl>& control, bool systemMenu,
                                                bool minimizeBox, bool maximizeBox) {
    return CreateRootWindow(control, true, systemMenu, minimizeBox, maximizeBox);
}

// Secondary windows and null pass through unchanged; nothing is deleted here. Once the main window
// is forgotten, RestoreWindowPlacement returns at its first test.
void LApplicationServices::ForgetWindow(const OSWindow* window) {
    if (window && window == mainWindow)
        mainWindow = nullptr;
}

} // namespace VX
