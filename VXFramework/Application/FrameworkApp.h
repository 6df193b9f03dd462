// LFrameworkApp: the framework's application object, the one object through which windows,
// controls and services reach the application. Exactly one exists per process; its constructor
// makes it the process-wide application (GetFrameworkApp) and its destructor clears that. It
// keeps the control factory, the framework's and the application's string tables, the command
// line, the default font of the controls, the global hot keys and the list of root windows (the
// first is the main window's) and the clipboard service. It registers the framework's control
// classes at start-up, switches skins, does the idle work of the message loop (posted
// notifications, then each root window's own) and answers the exit request.
//
// It is abstract: the application base supplies the operating-system services (names, folders,
// clocks, system font, work area, cursors, key state, message boxes, settings, windows) and the
// product's class the rest. The application interface is the virtual operations below, in their
// fixed order; ReceiveNotification, the notification client's, hands every notification to
// OnNotification. UI thread only.
#pragma once

#include "VXFramework/Notification/NotificationClient.h"
#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Geometry/RectT.h"
#include "VXFramework/Utilities/Storage/RCPtrArray.h"
#include "VXFramework/Utilities/Storage/StringT.h"
#include "VXFramework/Utilities/Storage/StringTable.h"
#include "platform/user32/UserTypes.h"

namespace VX {

class IBrannet;
class LClipboard;
class LControl;
class LControlFactory;
class LFont;
class LGlobalHotKeyManager;
class LRenderer;
class LRootWindow;
class LStatusBar;

// The system time, each member widened to 32 bits.
struct LSystemTime {
    LONG year;
    LONG month;
    LONG dayOfWeek;
    LONG day;
    LONG hour;
    LONG minute;
    LONG second;
    LONG milliseconds;
};

class LFrameworkApp : public LNotificationClient {
public:
    using Text = StringT<WCHAR, char>;

    // The application interface.
    // The exit request ("NID_APP_EXIT_REQ"): exiting is set and every root window but the first
    // gets a deferred close, from the last down. Other notifications change nothing. 0.
    virtual HRESULT OnNotification(const RCPtr<LNotification>& notification);
    // Command lines: at start-up, after start-up and from a second instance. false here.
    virtual bool OnStartupCommandLine(const Text& commandLine);
    virtual bool OnCommandLine(const Text& commandLine);
    virtual bool OnSecondInstanceCommandLine(const Text& commandLine);
    // One layout and idle pass, the message loop, a last idle pass: that pass's answer.
    virtual LONG Run();
    virtual bool IsExiting();
    virtual void GetCompanyName(Text& name) = 0;
    virtual void GetProductName(Text& name) = 0;
    virtual void GetProductVersion(Text& version) = 0;
    virtual void GetSettingsVersion(Text& version) = 0;
    virtual void GetApplicationName(Text& name) = 0;
    virtual void GetMainControlName(Text& name) = 0;
    // The operating-system cursor of a cursor name ("UI_CURSOR_ARROW", ...).
    virtual HCURSOR LoadCursorByName(const Text& name) = 0;
    // The process-wide status bar (SetStatusBar); null while none is registered.
    virtual RCPtr<LStatusBar> GetStatusBar();
    virtual LONG GetLocaleID() = 0;
    // The system's icon-title font: face name, size in points and style bits (1 bold, 2 italic,
    // 4 underline, 8 strike-out).
    virtual HRESULT GetSystemFont(Text& faceName, float& size, LONG& style) = 0;
    // The desktop work area (x, y, width, height).
    virtual RectT<LONG> GetWorkArea() = 0;
    // 0 program folder, 1 resources ("::"), 2 common and 3 local application data, 4 documents.
    virtual void GetFolder(Text& path, LONG folderId) = 0;
    // The renderer of the first root window; null when there is none.
    virtual RCPtr<LRenderer> GetRenderer();
    // The user settings' "CurrentSkinIndex"; 0 when the file cannot be opened.
    virtual LONG GetSavedSkinIndex();
    // Makes the skin current: default font, every root window's controls re-skinned and
    // repainted, the index saved. 0; throws when the system font cannot be read.
    virtual HRESULT SetSkin(LONG index);
    // Seconds since start: the sum of the millisecond clock's steps, divided by 1000.
    virtual double GetTime() = 0;
    // The 32-bit millisecond clock (it wraps); the renderers time their cache purges with it.
    virtual ULONG GetMilliseconds() = 0;
    virtual HRESULT GetSystemTime(LSystemTime& time) = 0;
    // Whether a virtual key is down and toggled; 0.
    virtual HRESULT GetKeyState(ULONG virtualKey, bool& down, bool& toggled) = 0;
    // The button the user chose.
    virtual LONG ShowMessageBox(const Text& text, const Text& caption, ULONG type) = 0;
    // The index of the window, appended when it is not in the list yet.
    virtual LONG AddRootWindow(const RCPtr<LRootWindow>& window);
    // The index the window had, or the negative search result when it was not in the list.
    virtual LONG RemoveRootWindow(const RCPtr<LRootWindow>& window);
    // DoGetSettingsLibrary's.
    virtual IBrannet* GetSettingsLibrary();
    virtual IBrannet* DoGetSettingsLibrary() = 0;
    // The handle of settings file 0 (application) or 1 (user); 0 when it cannot be opened.
    virtual LONG OpenSettingsFile(LONG fileId) = 0;
    virtual HRESULT CreateTopLevelControl(RCPtr<LControl>& control, const Text& name) = 0;
    // Secondary windows: the modal loop's result, or the new root window's index; E_FAIL.
    virtual LONG RunModalWindow(const RCPtr<LControl>& control, bool systemMenu) = 0;
    virtual LONG CreateModelessWindow(const RCPtr<LControl>& control, bool systemMenu,
                                      bool minimizeBox, bool maximizeBox) = 0;
    // The cursor's display count.
    virtual LONG ShowCursor(bool show) = 0;
    virtual HRESULT SetCursorPos(LONG x, LONG y) = 0;
    // The pointer in screen coordinates: the active root window's, else the system's.
    virtual void GetCursorPos(PointT<LONG>& point);
    // 1 left, 2 middle, 4 right: the active root window's, else from the key state.
    virtual ULONG GetMouseButtons();
    // Delivers what the notification centers hold, then every root window's idle work; true
    // while work is left.
    virtual bool DoIdleWork(bool first);
    virtual LONG GetRendererType() = 0;
    virtual LONG OnPowerBroadcast(ULONG event, ULONG_PTR data) = 0;
    virtual HRESULT CreateMainWindow(LONG rendererType) = 0;
    // Notification pooling, the framework's control classes, the application's hot keys, the
    // clipboard's edit requests, the saved skin; 0, or E_FAIL when anything threw.
    virtual HRESULT RunApplicationStartup();
    virtual void OnRunStarting();
    virtual void RunMessageLoop() = 0;
    // Drops the control factory, the hot keys and the clipboard. 0.
    virtual HRESULT Shutdown();

    // The status bar's text, at once (direct) or posted; back to the bar's own text. E_FAIL when
    // there is no root window or no status bar, else the bar's result.
    virtual HRESULT SetStatusText(const Text& text, bool direct);
    virtual HRESULT ResetStatusText(bool direct);
    // The clipboard service's content (text as an LWrapperStringable of the text) or null, and
    // its replacement (LClipboard::SetText's result). After Shutdown: null, and E_FAIL.
    virtual RCPtr<LRefCountedObject> GetClipboardText();
    virtual HRESULT SetClipboardText(const RCPtr<LRefCountedObject>& content);

    // Hands every notification to OnNotification.
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification) override;

    // The index of the window searching from the end; -1 when absent.
    LONG IndexOfRootWindow(const LRootWindow* window) const;
    ULONG GetRootWindowCount() const { return rootWindows.GetCount(); }
    const RCPtr<LRootWindow>& GetRootWindow(ULONG index) const { return rootWindows.GetAt(index); }
    // The last root window whose window reports itself active, else the null root window.
    const RCPtr<LRootWindow>& GetActiveRootWindow() const;

    const RCPtr<LControlFactory>& GetControlFactory() const { return controlFactory; }
    const StringT<char, WCHAR>& GetCommandLine() const { return commandLine; }
    // The framework's string table (ID "Framework"): the texts of the shell's and the renderers'
    // messages; null when none was loaded.
    RCPtr<LStringTable> GetFrameworkStringTable() const { return frameworkStrings; }
    const RCPtr<LStringTable>& GetApplicationStringTable() const { return applicationStrings; }
    // The base of every control font that inherits nothing from a parent.
    const ConstRCPtr<LFont>& GetDefaultFont() const { return defaultFont; }
    void SetDefaultFont(const ConstRCPtr<LFont>& font);
    // The application's hot keys; their commands are posted to the "application" center.
    const RCPtr<LGlobalHotKeyManager>& GetHotKeyManager() const { return hotKeyManager; }
    // The clipboard service; null after Shutdown.
    const RCPtr<LClipboard>& GetClipboard() const { return clipboard; }

protected:
    // The application string table is taken from the factory.
    LFrameworkApp();
    LFrameworkApp(const RCPtr<LControlFactory>& factory,
                  const RCPtr<LStringTable>& frameworkStrings,
                  const StringT<char, WCHAR>& commandLine);
    // Leaves every distributor, releases the notification-center manager, switches notification
    // pooling off and stops being the process's application before it lets go of its fields.
    ~LFrameworkApp() override;

private:
    RCPtr<LControlFactory> controlFactory;
    StringT<char, WCHAR> commandLine;
    RCPtrArray<LRootWindow, 1, 0> rootWindows;
    RCPtr<LStringTable> frameworkStrings;
    RCPtr<LStringTable> applicationStrings;
    bool exiting = false;
    ConstRCPtr<LFont> defaultFont;
    RCPtr<LGlobalHotKeyManager> hotKeyManager;
    RCPtr<LClipboard> clipboard;
};

// The process's application object, or null.
LFrameworkApp* GetFrameworkApp();

// The status bar that GetStatusBar answers: none until an application registers one (a null
// pointer unregisters it). Released at the end of the process.
void SetStatusBar(const RCPtr<LStatusBar>& statusBar);

// The answer where there is no root window: always null.
const RCPtr<LRootWindow>& NullRootWindow();

// The application's millisecond clock (GetMilliseconds); 0 without an application.
inline ULONG ApplicationMilliseconds() {
    LFrameworkApp* app = GetFrameworkApp();
    return app ? app->GetMilliseconds() : 0;
}

// The wait cursor on the active root window (else the first) and a status text while it lives;
// the window repaints once as it opens.
class CAutoBusyCursor {
public:
    explicit CAutoBusyCursor(const StringT<WCHAR, char>& text);
    ~CAutoBusyCursor();
    CAutoBusyCursor(const CAutoBusyCursor&) = delete;
    CAutoBusyCursor& operator=(const CAutoBusyCursor&) = delete;

private:
    HCURSOR previousCursor = nullptr;
    RCPtr<LRootWindow> window;
};

} // namespace VX
