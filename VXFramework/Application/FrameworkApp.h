// LFrameworkApp: the framework's application object, the one object through which windows,
// controls and services reach the application. Exactly one exists per process; its constructor
// makes it the process-wide application (GetFrameworkApp) and its destructor clears that. It
// keeps the control factory, the framework's and the application's string tables, the command
// line, the default font of the controls and the list of root windows (the first is the main
// window's). It is abstract: the application base supplies the operating-system services
// (clocks, system font, work area, cursors, key state). UI thread only.
#pragma once

#include "VXFramework/Notification/NotificationClient.h"
#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Geometry/RectT.h"
#include "VXFramework/Utilities/Storage/RCPtrArray.h"
#include "VXFramework/Utilities/Storage/StringT.h"
#include "VXFramework/Utilities/Storage/StringTable.h"
#include "platform/user32/UserTypes.h"

namespace VX {

class LGlobalHotKeyManager;
class LRenderer;
class LRootWindow;
class LControlFactory;
class LFont;

class LFrameworkApp : public LNotificationClient {
public:
    // The operating-system cursor of a cursor name ("UI_CURSOR_ARROW", ...).
    virtual HCURSOR LoadCursorByName(const StringT<WCHAR, char>& name) = 0;
    // The system's icon-title font: face name, size in points and style bits (1 bold, 2 italic,
    // 4 underline, 8 strike-out).
    virtual HRESULT GetSystemFont(StringT<WCHAR, char>& faceName, float& size, LONG& style) = 0;
    // The desktop work area (x, y, width, height).
    virtual RectT<LONG> GetWorkArea() = 0;
    // The renderer of the first root window; null when there is none.
    virtual RCPtr<LRenderer> GetRenderer();
    // Seconds since start: the sum of the millisecond clock's steps, divided by 1000.
    virtual double GetTime() = 0;
    // The 32-bit millisecond clock (it wraps); the renderers time their cache purges with it.
    virtual ULONG GetMilliseconds() = 0;
    // Whether a virtual key is down and toggled; 0.
    virtual HRESULT GetKeyState(ULONG virtualKey, bool& down, bool& toggled) = 0;
    // The index of the window, appended when it is not in the list yet.
    virtual LONG AddRootWindow(const RCPtr<LRootWindow>& window);
    // The index the window had, or the negative search result when it was not in the list.
    virtual LONG RemoveRootWindow(const RCPtr<LRootWindow>& window);
    // The pointer in screen coordinates: the active root window's, else the system's.
    virtual void GetCursorPos(PointT<LONG>& point);
    // 1 left, 2 middle, 4 right: the active root window's, else from the key state.
    virtual ULONG GetMouseButtons();
    // The status bar's text, at once (direct) or posted; back to the bar's own text. E_FAIL
    // while no status bar is registered, which is always the case here: the status bar comes
    // with the application shell.
    virtual HRESULT SetStatusText(const StringT<WCHAR, char>& text, bool direct);
    virtual HRESULT ResetStatusText(bool direct);
    // The clipboard's content (text as an LWrapperStringable of the text) or null, and its
    // replacement (0, or E_FAIL). Here, without the clipboard service of the application shell,
    // there is none: null, and E_FAIL.
    virtual RCPtr<LRefCountedObject> GetClipboardText();
    virtual HRESULT SetClipboardText(const RCPtr<LRefCountedObject>& content);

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

protected:
    // The application string table is taken from the factory.
    LFrameworkApp();
    LFrameworkApp(const RCPtr<LControlFactory>& factory,
                  const RCPtr<LStringTable>& frameworkStrings,
                  const StringT<char, WCHAR>& commandLine);
    ~LFrameworkApp() override;

private:
    RCPtr<LControlFactory> controlFactory;
    StringT<char, WCHAR> commandLine;
    RCPtrArray<LRootWindow, 1, 0> rootWindows;
    RCPtr<LStringTable> frameworkStrings;
    RCPtr<LStringTable> applicationStrings;
    ConstRCPtr<LFont> defaultFont;
    RCPtr<LGlobalHotKeyManager> hotKeyManager;
};

// The process's application object, or null.
LFrameworkApp* GetFrameworkApp();

// The application's millisecond clock (GetMilliseconds); 0 without an application.
inline ULONG ApplicationMilliseconds() {
    LFrameworkApp* app = GetFrameworkApp();
    return app ? app->GetMilliseconds() : 0;
}

} // namespace VX
