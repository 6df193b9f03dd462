/*
 * Keeps the process-wide application pointer, the status bar slot and the ordered list of root
 * windows, and runs the application's life around them. Run wraps the message loop in idle passes;
 * each pass delivers pending notifications and then serves the windows from last to first. Index 0
 * is special: the exit request skips it, and the renderer is taken from it. Calls into windows can
 * change the list, so loops that do idle work or re-skin walk a snapshot. The busy cursor runs an
 * idle pass itself, which makes SetSkin re-entrant with respect to notifications and window
 * closing.
 */
#include "VXFramework/Application/FrameworkApp.h"

#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/StatusBar.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Renderer/FontRenderer/Font.h"
#include "VXFramework/Renderer/Renderer.h"
#include "VXFramework/System/Brannet.h"
#include "VXFramework/System/ClipBoard.h"
#include "VXFramework/System/HotKeys.h"
#include "VXFramework/include/CursorNames.h"
#include "platform/user32/Input.h"
#include "platform/win32/MessageBox.h"

#include <vector>

namespace VX {

namespace {

// Not owned. The constructor stores the object here and the destructor clears it only if it still
// points to that object.
LFrameworkApp* g_frameworkApp = nullptr;

// A function-local static is built on first use, so the slot works whatever the order of static
// initialization. SetStatusBar and GetStatusBar both go through this reference.
RCPtr<LStatusBar>& StatusBarSlot() {
    static RCPtr<LStatusBar> statusBar;
    return statusBar;
}

constexpr const char* kSource = "Application\\FrameworkApp";

// The root windows as they are now: a window's idle work may close and unregister windows.
std::vector<RCPtr<LRootWindow>> Snapshot(const LFrameworkApp& app) {
    std::vector<RCPtr<LRootWindow>> windows;
    windows.reserve(app.GetRootWindowCount());
    // The copies hold references, so a window that is closed and removed during the walk stays
    // alive until the snapshot goes.
    for (ULONG i = 0; i < app.GetRootWindowCount(); ++i)
        windows.push_back(app.GetRootWindow(i));
    return windows;
}

} // namespace

// GetActiveRootWindow answers by reference and needs a null that outlives the call; a temporary
// would dangle.
const RCPtr<LRootWindow>& NullRootWindow() {
    static const RCPtr<LRootWindow> null;
    return null;
}

void SetStatusBar(const RCPtr<LStatusBar>& statusBar) {
    StatusBarSlot() = statusBar;
}

LFrameworkApp::LFrameworkApp() : LFrameworkApp(nullptr, nullptr, {}) {}

LFrameworkApp::LFrameworkApp(const RCPtr<LControlFactory>& factory,
                             const RCPtr<LStringTable>& frameworkStrings,
                             const StringT<char, WCHAR>& commandLine)
    : controlFactory(factory), commandLine(commandLine), frameworkStrings(frameworkStrings) {
    // Published first, so that services created below can already find the application. The
    // derived class is not constructed yet, so its overrides cannot be reached through this
    // pointer until the constructor is done.
    g_frameworkApp = this;
    const RCPtr<LNotificationCenter>& center = GetApplicationNotificationCenter();
    hotKeyManager = LGlobalHotKeyManager::Create(center ? center->GetPostingReceiver() : nullptr);
    clipboard = LClipboard::Create();
    if (controlFactory)
        applicationStrings = controlFactory->GetApplicationStringTable();
}

LFrameworkApp::~LFrameworkApp() {
    // Comes first, so that no distributor delivers to an object that is being taken apart.
    UnregisterAll();
    LNotificationCenterManager::GetInstance() = nullptr;
    SetNotificationPooling(false);
    if (g_frameworkApp == this)
        g_frameworkApp = nullptr;
    // From here on GetFrameworkApp no longer answers this object, so destructors triggered by
    // these releases must cope with a null application; ApplicationMilliseconds, for instance,
    // gives 0.
    clipboard = nullptr;
    hotKeyManager = nullptr;
    defaultFont = nullptr;
    applicationStrings = nullptr;
    frameworkStrings = nullptr;
    rootWindows.RemoveItems(0, rootWindows.GetCount());
    commandLine = {};
    controlFactory = nullptr;
}

HRESULT LFrameworkApp::ReceiveNotification(const RCPtr<LNotificationDistributor>&,
                                           const RCPtr<LNotification>& notification) {
    return notification ? OnNotification(notification) : S_OK;
}

HRESULT LFrameworkApp::OnNotification(const RCPtr<LNotification>& notification) {
    if (notification->GetID() != GetNotificationID(u"NID_APP_EXIT_REQ"))
        return S_OK;
    exiting = true;
    // Counts down to 1 and leaves out the first window: with 3 windows it asks 2, then 1. Going
    // down keeps the remaining indexes right should a window leave the list. With an empty list
    // the test 0 > 1 ends the loop at once.
    for (ULONG i = rootWindows.GetCount(); i-- > 1;)
        if (const RCPtr<LRootWindow>& window = rootWindows.GetAt(i))
            window->RequestClose(0);
    return S_OK;
}

bool LFrameworkApp::OnStartupCommandLine(const Text&) {
    return false;
}

bool LFrameworkApp::OnCommandLine(const Text&) {
    return false;
}

bool LFrameworkApp::OnSecondInstanceCommandLine(const Text&) {
    return false;
}

LONG LFrameworkApp::Run() {
    // The temporary RCPtr holds the window through the relayout, even if the list drops it
    // meanwhile.
    if (rootWindows.GetCount() > 0 && rootWindows.GetAt(0))
        RCPtr<LRootWindow>(rootWindows.GetAt(0))->InvalidateAndRelayout();
    OnRunStarting();
    DoIdleWork(true);
    // An exception ends the loop for good: the user sees a message, an exit request is posted, and
    // the idle pass at the end is the last one to dispatch pending notifications here.
    try {
        RunMessageLoop();
    } catch (...) {
        Text text;
        Text caption;
        if (frameworkStrings) {
            frameworkStrings->GetString(u"STARTUP_ERROR", text);
            frameworkStrings->GetString(u"STARTUP_ERROR_CAPTION", caption);
        }
        ShowMessageBox(text, caption, MB_ICONERROR);
        if (const RCPtr<LNotificationCenter>& center = GetApplicationNotificationCenter())
            center->PostNamedNotification(u"NID_APP_EXIT_REQ", nullptr);
    }
    return DoIdleWork(true) ? 1 : 0;
}

bool LFrameworkApp::IsExiting() {
    return exiting;
}

RCPtr<LStatusBar> LFrameworkApp::GetStatusBar() {
    return StatusBarSlot();
}

RCPtr<LRenderer> LFrameworkApp::GetRenderer() {
    if (rootWindows.GetCount() == 0 || !rootWindows.GetAt(0))
        return nullptr;
    return rootWindows.GetAt(0)->GetRenderer();
}

LONG LFrameworkApp::AddRootWindow(const RCPtr<LRootWindow>& window) {
    // Adding a window twice is harmless: the second call answers the first index and the list
    // keeps one entry.
    LONG index = IndexOfRootWindow(window.Get());
    if (index >= 0)
        return index;
    rootWindows.AppendItem(window);
    return static_cast<LONG>(rootWindows.GetCount()) - 1;
}

LONG LFrameworkApp::RemoveRootWindow(const RCPtr<LRootWindow>& window) {
    LONG index = IndexOfRootWindow(window.Get());
    // The windows behind the removed one move down by one, so indexes handed out earlier no longer
    // fit them.
    if (index >= 0)
        rootWindows.RemoveItems(static_cast<ULONG>(index), 1);
    return index;
}

IBrannet* LFrameworkApp::GetSettingsLibrary() {
    return DoGetSettingsLibrary();
}

LONG LFrameworkApp::IndexOfRootWindow(const LRootWindow* window) const {
    // The index is unsigned, so the test reads it before the decrement: a count of 3 visits 2, 1,
    // 0, and a count of 0 visits nothing.
    for (ULONG i = rootWindows.GetCount(); i-- > 0;)
        if (rootWindows.GetAt(i).Get() == window)
            return static_cast<LONG>(i);
    return -1;
}

// The reference points into the list itself. Copy it into an RCPtr before calling anything that
// may add or remove windows, as CAutoBusyCursor does.
const RCPtr<LRootWindow>& LFrameworkApp::GetActiveRootWindow() const {
    for (ULONG i = rootWindows.GetCount(); i-- > 0;) {
        const RCPtr<LRootWindow>& window = rootWindows.GetAt(i);
        if (window && window->GetServices() && window->GetServices()->IsActive())
            return window;
    }
    return NullRootWindow();
}

void LFrameworkApp::GetCursorPos(PointT<LONG>& point) {
    if (const RCPtr<LRootWindow>& active = GetActiveRootWindow()) {
        // GetServices needs no test here, because a window without services is never reported as
        // active.
        point = active->GetServices()->ClientToScreen(active->GetCursorPos());
        return;
    }
    POINT system{0, 0};
    ::GetCursorPos(&system);
    point = {system.x, system.y};
}

ULONG LFrameworkApp::GetMouseButtons() {
    if (const RCPtr<LRootWindow>& active = GetActiveRootWindow())
        return active->GetMouseButtons();
    // Key codes and result bits are ordered differently: the right button is key 2 but bit 4, the
    // middle one key 4 but bit 2. Left and right together give 1 | 4 = 5. A key state that cannot
    // be read counts as not pressed.
    static constexpr struct {
        ULONG virtualKey;
        ULONG bit;
    } kButtons[] = {{1, 1}, {4, 2}, {2, 4}};
    ULONG buttons = 0;
    for (const auto& button : kButtons) {
        bool down = false;
        bool toggled = false;
        if (SUCCEEDED(GetKeyState(button.virtualKey, down, toggled)) && down)
            buttons |= button.bit;
    }
    return buttons;
}

bool LFrameworkApp::DoIdleWork(bool first) {
    bool more = false;
    if (const RCPtr<LNotificationCenterManager>& manager =
            LNotificationCenterManager::GetInstance())
        more = RCPtr<LNotificationCenterManager>(manager)->DispatchPendingNotifications(first);
    // Taken after the dispatch, so windows opened or closed by a notification are already
    // accounted for. Each window gets its turn even when an earlier one has reported more work.
    const std::vector<RCPtr<LRootWindow>> windows = Snapshot(*this);
    for (auto window = windows.rbegin(); window != windows.rend(); ++window)
        if (*window && (*window)->DoIdleWork(first))
            more = true;
    return more;
}

void LFrameworkApp::OnRunStarting() {}

HRESULT LFrameworkApp::Shutdown() {
    // Windows, fonts and string tables stay until the destructor. Code that runs after this must
    // expect these three to be null, as the clipboard methods below do.
    controlFactory = nullptr;
    hotKeyManager = nullptr;
    clipboard = nullptr;
    return S_OK;
}

HRESULT LFrameworkApp::SetStatusText(const Text& text, bool direct) {
    RCPtr<LStatusBar> statusBar = GetStatusBar();
    if (rootWindows.GetCount() == 0 || !statusBar)
        return E_FAIL;
    return direct ? statusBar->SetText(text.c_str()) : statusBar->PostText(text.c_str());
}

HRESULT LFrameworkApp::ResetStatusText(bool direct) {
    RCPtr<LStatusBar> statusBar = GetStatusBar();
    if (rootWindows.GetCount() == 0 || !statusBar)
        return E_FAIL;
    const Text label = statusBar->GetLabelText();
    return direct ? statusBar->SetText(label.c_str()) : statusBar->PostText(label.c_str());
}

RCPtr<LRefCountedObject> LFrameworkApp::GetClipboardText() {
    return clipboard ? clipboard->GetText() : nullptr;
}

HRESULT LFrameworkApp::SetClipboardText(const RCPtr<LRefCountedObject>& content) {
    return clipboard ? clipboard->SetText(content) : E_FAIL;
}

LONG LFrameworkApp::GetSavedSkinIndex() {
    // The default stands when the settings library is missing or the file does not open.
    LONG index = Settings::kDefaultSkinIndex;
    IBrannet* settings = GetSettingsLibrary();
    if (const LONG file = OpenSettingsFile(1); file != 0 && settings)
        settings->GetIniValueInt(file, Settings::kCurrentSkinIndexKey, index, index);
    return index;
}

HRESULT LFrameworkApp::SetSkin(LONG index) {
    Text face;
    float size = 0;
    LONG style = 0;
    // Throws before anything has changed. The values read here are the starting point that
    // GetSkinFont may replace, and they remain in use without a factory.
    ThrowIfFailed(GetSystemFont(face, size, style), {"VX::LFrameworkApp::SetSkin", kSource, 225});
    if (controlFactory) {
        controlFactory->SetSkinIndex(index);
        controlFactory->GetSkinFont(face, size, style);
    }
    // Set before the windows are re-skinned, because control fonts without a parent's font build
    // on it.
    defaultFont = FindOrCreateFont(face, size, style);
    for (const RCPtr<LRootWindow>& window : Snapshot(*this)) {
        if (!window)
            continue;
        // Lives for one window's turn. Its constructor runs an idle pass, which may close windows;
        // hence the snapshot.
        CAutoBusyCursor busy(u"Loading Skin...");
        IWindowOSServices* services = window->GetServices();
        // An active window is told it lost the focus before its controls are re-skinned and that
        // it has it again afterwards, so the two calls must stay paired.
        const bool parked = services && services->IsActive();
        if (parked)
            window->OnWindowUnfocused();
        if (controlFactory)
            controlFactory->ReapplySkin(window->GetRootControl());
        const PointT<LONG> client = window->GetClientSize();
        window->InvalidateRect({0, 0, client.x, client.y});
        if (parked)
            window->OnWindowFocused();
    }
    IBrannet* settings = GetSettingsLibrary();
    // The index is stored as given, without a range check; RunApplicationStartup corrects it when
    // reading. A file that does not open leaves the result at S_OK.
    if (const LONG file = OpenSettingsFile(1); file != 0 && settings)
        settings->SetIniValueInt(file, Settings::kCurrentSkinIndexKey, index);
    return S_OK;
}

void LFrameworkApp::SetDefaultFont(const ConstRCPtr<LFont>& font) {
    defaultFont = font;
}

LFrameworkApp* GetFrameworkApp() {
    return g_frameworkApp;
}

CAutoBusyCursor::CAutoBusyCursor(const StringT<WCHAR, char>& text) {
    LFrameworkApp* app = GetFrameworkApp();
    if (!app)
        return;
    window = app->GetActiveRootWindow();
    if (!window && app->GetRootWindowCount() > 0)
        window = app->GetRootWindow(0);
    if (window)
        previousCursor = window->SetCursor(app->LoadCursorByName(CursorNames::Wait()));
    app->SetStatusText(text, true);
    // Gives the cursor, text and repaint a chance to show before the caller blocks the thread. It
    // also dispatches notifications, so a caller must be ready for their effects.
    app->DoIdleWork(true);
}

CAutoBusyCursor::~CAutoBusyCursor() {
    LFrameworkApp* app = GetFrameworkApp();
    // The window is held by reference, so it can still be addressed here. The text returns to the
    // bar's label, not to what was shown before: when two of these are nested, the end of the
    // inner one already removes the outer one's text.
    if (window)
        window->SetCursor(previousCursor);
    if (app)
        app->ResetStatusText(true);
}

} // namespace VX
