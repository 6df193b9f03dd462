// controlPanel: raises the control panel's main window, or starts the control panel.
#include "asio/common/asio/InterfaceRegistry.h"
#include "asio/common/asio/LumenoDriver.h"
#include "platform/user32/Windows.h"
#include "platform/win32/Shell.h"

namespace {

// FindWindowA matches this against window class names, so with any other string a running panel is
// not found and the program is started instead.
constexpr char kControlPanelClass[] = "{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}_ControlPanel";

} // namespace

ASIOError LumenoDriver::controlPanel() {
    if (HWND window = FindWindowA(kControlPanelClass, nullptr)) {
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        return ASE_OK;
    }
    // Without a path nothing is started, and the host still gets ASE_OK.
    if (const char* program = GetControlPanelAppPath())
        ShellExecuteA(nullptr, "open", program, nullptr, nullptr, SW_SHOWNORMAL);
    return ASE_OK;
}
