// LApplicationServices: the application interface answered by the platform.
#include "VXFramework/Application/ApplicationBaseWin.h"

#include "VXFramework/Application/ResourceModule.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/System/Brannet.h"
#include "VXFramework/include/CursorNames.h"
#include "platform/mfc/Wnd.h"
#include "platform/user32/Cursors.h"
#include "platform/user32/Input.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Messages.h"
#include "platform/user32/SystemValues.h"
#include "platform/win32/Locale.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Time.h"

#include <cstdlib>

namespace VX {

namespace {

// Pairs a name accessor with a cursor ID. Holding the function instead of the string means a name
// is fetched only when a lookup compares it, not when the table is set up.
struct NamedCursor {
    const StringT<WCHAR, char>& (*name)();
    LPCWSTR cursor;
};

const NamedCursor kCursors[] = {
    {CursorNames::Arrow, IDC_ARROW},
    {CursorNames::IBeam, IDC_IBEAM},
    {CursorNames::Wait, IDC_WAIT},
    {CursorNames::Cross, IDC_CROSS},
    {CursorNames::UpArrow, IDC_UPARROW},
    {CursorNames::SizeAll, IDC_SIZEALL},
    {CursorNames::SizeNwse, IDC_SIZENWSE},
    {CursorNames::SizeNesw, IDC_SIZENESW},
    {CursorNames::SizeWe, IDC_SIZEWE},
    {CursorNames::SizeNs, IDC_SIZENS},
    {CursorNames::NoDrop, IDC_NO},
    {CursorNames::Hand, IDC_HAND},
    {CursorNames::AppStarting, IDC_APPSTARTING},
    {CursorNames::Help, IDC_HELP},
};

// Null both when there is no MFC application object and when that object has no main window, so
// callers need a single test.
CWnd* MfcMainWindow() {
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

} // namespace

LApplicationServices::LApplicationServices(const RCPtr<LControlFactory>& factory,
                                           const RCPtr<LStringTable>& frameworkStrings,
                                           const Text& commandLine, const char* typeName)
    : LFrameworkApp(factory, frameworkStrings, StringT<char, WCHAR>(commandLine)),
      lastTick(timeGetTime()), settingsLibrary(LBrannet::Create()), typeName(typeName) {
    // From the program's folder, never by the library search order, which an empty folder
    // would leave to a planted module of that name.
    Text folder;
    // During construction this virtual call runs this class's own GetFolder, not an override in T.
    // It reads typeName, which must therefore already be set in the initialiser list.
    GetFolder(folder, 0);
    settingsLibrary->Load(folder);
}

LApplicationServices::~LApplicationServices() {
    // Unload goes through the pointer, so it must come before the reference is dropped.
    settingsLibrary->Unload();
    settingsLibrary = nullptr;
}

HICON LApplicationServices::GetAppIcon() {
    return LoadIconW(GetResourceModule(), MAKEINTRESOURCEW(128));
}

HRESULT LApplicationServices::OnNotification(const RCPtr<LNotification>& notification) {
    if (notification->GetID() != GetNotificationID(u"NID_APP_EXIT_REQ"))
        return LFrameworkApp::OnNotification(notification);
    // A refused exit also returns S_OK, so the result does not tell the sender whether the
    // application is ending.
    if (!CanExit())
        return S_OK;
    LFrameworkApp::OnNotification(notification);
    // WM_CLOSE is posted, not sent, so this handler returns before the window starts to close. The
    // quit message is retrieved only once the posted messages are used up, so the loop still
    // dispatches WM_CLOSE first.
    if (CWnd* mainWindow = MfcMainWindow())
        PostMessageW(mainWindow->GetSafeHwnd(), WM_CLOSE, 0, 0);
    PostQuitMessage(0);
    return S_OK;
}

void LApplicationServices::GetCompanyName(Text& name) {
    name = GetVersionValue(AfxGetInstanceHandle(), u"CompanyName");
}

void LApplicationServices::GetProductName(Text& name) {
    name = GetVersionValue(AfxGetInstanceHandle(), u"ProductName");
}

void LApplicationServices::GetProductVersion(Text& version) {
    version = GetVersionValue(AfxGetInstanceHandle(), u"ProductVersion");
}

void LApplicationServices::GetApplicationName(Text& name) {
    GetProductName(name);
}

HCURSOR LApplicationServices::LoadCursorByName(const Text& name) {
    for (const NamedCursor& entry : kCursors)
        if (name == entry.name())
            return LoadCursorW(nullptr, entry.cursor);
    // A null module selects the system's predefined cursors. These are shared, so the caller must
    // not destroy the handle.
    return LoadCursorW(nullptr, IDC_ARROW);
}

LONG LApplicationServices::GetLocaleID() {
    // The cast gives null for a missing application object as well as for one of another class;
    // both fall through to the user's default.
    if (auto* app = dynamic_cast<MFCFrameworkAppBase*>(AfxGetApp()))
        return app->GetUILanguage();
    // The mask keeps the language identifier and drops the sort order above it: 0x00010407 becomes
    // 0x0407.
    return static_cast<LONG>(GetUserDefaultLCID() & 0xFFFF);
}

HRESULT LApplicationServices::GetSystemFont(Text& faceName, float& size, LONG& style) {
    LOGFONTW font{};
    if (!SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(font), &font, 0)) {
        faceName.Clear();
        size = 0;
        style = 0;
        return E_FAIL;
    }
    // Forces a terminator into the last element, so that the assignment below cannot read past the
    // array.
    font.lfFaceName[LF_FACESIZE - 1] = 0;
    faceName = font.lfFaceName;
    // Converts pixels to points at a fixed 96 per inch, whatever the sign of the height: -12 gives
    // 12 * 72 / 96 = 9. Widening to long long first keeps the absolute value and the product from
    // overflowing.
    size = static_cast<float>(std::abs(static_cast<long long>(font.lfHeight)) * 72 / 96.0);
    // Bit flags: 1 bold (weight 700 and up), 2 italic, 4 underline, 8 strike-out. A bold italic
    // font gives 3.
    style = (font.lfWeight >= 700 ? 1 : 0) | (font.lfItalic ? 2 : 0) | (font.lfUnderline ? 4 : 0) |
            (font.lfStrikeOut ? 8 : 0);
    return S_OK;
}

RectT<LONG> LApplicationServices::GetWorkArea() {
    RECT area{0, 0, 0, 0};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    // The result holds position and size, not two corners: an area from (0, 40) to (1920, 1080)
    // gives {0, 40, 1920, 1040}. If the query fails, the zeros set above give an empty rectangle.
    return {area.left, area.top, area.right - area.left, area.bottom - area.top};
}

void LApplicationServices::GetFolder(Text& path, LONG folderId) {
    path = GetApplicationFolder(AfxGetInstanceHandle(), folderId, typeName);
}

double LApplicationServices::GetTime() {
    const ULONG now = timeGetTime();
    // Adds the seconds since the previous call, or since construction for the first. The unsigned
    // subtraction survives the wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32 ms, adding
    // 0.032. Gaps between calls must stay below 2^31 ms, about 24 days, or the signed cast turns
    // negative.
    elapsed += static_cast<LONG>(now - lastTick) / 1000.0;
    lastTick = now;
    return elapsed;
}

ULONG LApplicationServices::GetMilliseconds() {
    return timeGetTime();
}

HRESULT LApplicationServices::GetSystemTime(LSystemTime& time) {
    SYSTEMTIME now{};
    ::GetSystemTime(&now);
    // Filled by position, so the order matters: the day of the week comes before the day of the
    // month. The time is UTC, not local.
    time = {now.wYear, now.wMonth,  now.wDayOfWeek, now.wDay,
            now.wHour, now.wMinute, now.wSecond,    now.wMilliseconds};
    return S_OK;
}

HRESULT LApplicationServices::GetKeyState(ULONG virtualKey, bool& down, bool& toggled) {
    // The high bit means down and the low bit toggled, so 0x8001 sets both. The leading :: reaches
    // the system function; without it the name would find this method.
    const auto state = static_cast<USHORT>(::GetKeyState(static_cast<int>(virtualKey)));
    down = (state & 0x8000) != 0;
    toggled = (state & 1) != 0;
    return S_OK;
}

LONG LApplicationServices::ShowMessageBox(const Text& text, const Text& caption, ULONG type) {
    HWND owner = nullptr;
    if (MfcMainWindow()) {
        RCPtr<LRootWindow> window = GetActiveRootWindow();
        if (!window && GetRootWindowCount() > 0)
            window = GetRootWindow(0);
        if (window && window->GetServices())
            owner = window->GetServices()->GetWindowHandle();
    }
    return MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

IBrannet* LApplicationServices::DoGetSettingsLibrary() {
    return settingsLibrary.Get();
}

HRESULT LApplicationServices::CreateTopLevelControl(RCPtr<LControl>& control, const Text& name) {
    const RCPtr<LControlFactory>& factory = GetControlFactory();
    // A missing factory and a failed creation both leave control null and end in E_FAIL.
    control = factory ? factory->CreateRootControl(name, nullptr) : nullptr;
    return control ? S_OK : E_FAIL;
}

LONG LApplicationServices::ShowCursor(bool show) {
    // Returns the system's display counter, not a flag. The cursor shows while the counter is 0 or
    // more, so each hide needs a matching show.
    return ::ShowCursor(show ? TRUE : FALSE);
}

HRESULT LApplicationServices::SetCursorPos(LONG x, LONG y) {
    return ::SetCursorPos(x, y) ? S_OK : E_FAIL;
}

LONG LApplicationServices::OnPowerBroadcast(ULONG, ULONG_PTR) {
    return TRUE;
}

HRESULT LApplicationServices::RunApplicationStartup() {
    // Paired with timeEndPeriod in Shutdown. It runs before the step that can fail, so after a
    // failed start-up the resolution stays raised until Shutdown is called.
    timeBeginPeriod(1);
    SetWindowClassName(ApplicationClassName());
    if (FAILED(LFrameworkApp::RunApplicationStartup()))
        return E_FAIL;
    // Without a notification centre the subscription is skipped and start-up still succeeds.
    if (const RCPtr<LNotificationCenter>& center = GetApplicationNotificationCenter())
        RegisterForNotification(RCPtr<LNotificationDistributor>(center.Get()), u"NID_APP_EXIT_REQ",
                                0);
    return S_OK;
}

void LApplicationServices::RunMessageLoop() {
    if (CWinApp* app = AfxGetApp())
        app->CWinApp::Run();
}

HRESULT LApplicationServices::Shutdown() {
    LFrameworkApp::Shutdown();
    timeEndPeriod(1);
    return S_OK;
}

} // namespace VX
