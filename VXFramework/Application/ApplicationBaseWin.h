// The application shell on the platform: the process entry and the one MFC application object,
// MFCFrameworkApp<T>, which initialises the libraries, loads the string tables and the skin,
// refuses to run twice, creates the framework application object of class T and runs the message
// loop with its idle passes; and LApplicationBase<T>, the layer between the abstract framework
// application and the product's class T, which answers the application interface with the
// platform's services (version resource names, folders, cursors, system font, work area, clocks,
// key state, message boxes, the exit of the main window).
//
// The order of a run: wWinMain -> FrameworkWinMain: AfxWinInit, InitApplication (GDI+, splash,
// control factory, resource tables, single instance), InitInstance (common controls, debug-log
// options, OLE, registry key), Run (application object, its start-up, the main window, the
// loop, Shutdown), then GDI+ down, factory and framework strings released, AfxWinTerm. Exit
// code 1 after a normal run or an OLE failure, -1 after a hand-over to the running instance or a
// failed start-up.
//
// T supplies: static Create(factory, framework strings, wide command line) -> RCPtr<T>, static
// GetApplicationClassName() -> the window-class name, and kTypeName, the class as messages name
// it ("class LApplication"). The non-template halves (MFCFrameworkAppBase, LApplicationServices)
// hold the work; the templates only bind T. UI thread only.
#pragma once

#include "VXFramework/Application/FrameworkApp.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/WinApp.h"

#include <string>
#include <string_view>

namespace VX {

class LBrannet;
class LSplashScreen;
class OSWindow;

// The process-wide application object: set by MFCFrameworkAppBase::Run while the application
// lives, null before and after.
RCPtr<LFrameworkApp>& ApplicationPointer();

// The window-class name: the class of the main window, the name of the single-instance mutex
// (followed by "Prevent") and the profile section of the window placement. Null until start-up.
const WCHAR* GetWindowClassName();
void SetWindowClassName(const WCHAR* name);

// The string tables and the skin for a language: from the program's resources when the folder
// is "::" (the folder followed by "APP_STRINGS", "FRAMEWORK_STRINGS", then "APP_SKINS"), else
// from the files "StringTables.xml", "FrameworkStrings.xml", then "Skins.xml" of the folder. The
// skin is read only when the tables were. The first negative result, else the skin's.
HRESULT LoadResourceTables(LControlFactory& factory, const StringT<WCHAR, char>& folder,
                           LONG localeId);

// The start-up error box (no owner, MB_ICONERROR): "STARTUP_ERROR" and "STARTUP_ERROR_CAPTION"
// of the framework strings when they are loaded, else the built-in English texts.
void ShowStartupErrorBox(const RCPtr<LStringTable>& frameworkStrings);

// The debug-log options of a command line, upper-cased UTF-8: "-DEBUG_CONSOLE" opens the debug
// console; "-DEBUG_CONSOLE:<port>[:<host>]" sends the log to that port (1 to 65535) and host.
// A port text shorter than two characters or a port outside that range changes nothing.
void ApplyDebugOptions(std::string_view commandLine);
// The same options of a wide command line, as start-up scans it: UTF-8, upper-cased byte by byte.
void ScanDebugOptions(const StringT<WCHAR, char>& commandLine);

// The folder of an ID: 0 the program file's folder, 1 "::" (the program's resources), 2 and 3
// the company's and product's folders under the common and the local application data (made when
// missing), 4 the user's documents; empty when a system call fails. Another ID throws
// Exception<std::out_of_range> naming MFCFrameworkApp<typeName>::GetFolder.
StringT<WCHAR, char> GetApplicationFolder(HINSTANCE module, LONG folderId,
                                          std::string_view typeName);
// A value of the module's version resource ("CompanyName", "ProductName", "ProductVersion").
StringT<WCHAR, char> GetVersionValue(HINSTANCE module, const WCHAR* name);

// The MFC application object's work, for every T.
class MFCFrameworkAppBase : public CWinApp {
public:
    using Text = StringT<WCHAR, char>;

    ~MFCFrameworkAppBase() override;

    BOOL InitApplication() override;
    BOOL InitInstance() override;
    int Run() override;
    BOOL OnIdle(LONG count) override;
    // 1; releases nothing.
    int ExitInstance() override;

    // The splash image: the resource folder followed by "/Splash.png" when that is a file, else
    // empty.
    virtual void GetSplashImagePath(Text& path);
    // The splash of GetSplashImagePath's image, unless one is shown or the path is empty (as
    // always with the resource folder "::"); closed at 100 and deleted.
    virtual void ShowSplash();
    virtual void CloseSplash();

    Text GetFolder(LONG folderId);
    Text GetCompanyName();
    Text GetProductName();
    Text GetProductVersion();

    // The entry's share: the user-interface language, and the end of the entry (GDI+ down when it
    // started, factory and framework strings released).
    void SetUILanguage(LONG localeId) { uiLanguage = localeId; }
    LONG GetUILanguage() const { return uiLanguage; }
    void EndEntry();
    bool IsFirstInstance() const { return firstInstance; }
    const RCPtr<LControlFactory>& GetControlFactory() const { return controlFactory; }
    const RCPtr<LStringTable>& GetFrameworkStringTable() const { return frameworkStrings; }

    // "VX::MFCFrameworkApp<" type ">::" operation.
    std::string OperationName(std::string_view operation) const;

protected:
    explicit MFCFrameworkAppBase(const char* typeName);

    // T::Create and T::GetApplicationClassName.
    virtual RCPtr<LFrameworkApp> CreateApplication(const RCPtr<LControlFactory>& factory,
                                                   const RCPtr<LStringTable>& frameworkStrings,
                                                   const Text& commandLine) = 0;
    virtual const WCHAR* ApplicationClassName() = 0;

private:
    // InitApplication's steps after the base call; throws on failure.
    void StartApplication();
    // False when another instance runs and was handed this command line.
    bool CheckSingleInstance();
    // Run's steps 5 and 6 for the start-up result.
    void RunStarted(const RCPtr<LFrameworkApp>& application, HRESULT startup,
                    const Text& commandLine);

    RCPtr<LControlFactory> controlFactory;
    RCPtr<LStringTable> frameworkStrings;
    LSplashScreen* splash = nullptr;
    bool firstInstance = true;
    Gdiplus::GdiplusStartupInput gdiplusInput;
    ULONG_PTR gdiplusToken = 0;
    LONG uiLanguage = 0;

    const char* typeName;
    bool gdiplusStarted = false;
};

template <class T>
class MFCFrameworkApp : public MFCFrameworkAppBase {
public:
    MFCFrameworkApp() : MFCFrameworkAppBase(T::kTypeName) {}

protected:
    RCPtr<LFrameworkApp> CreateApplication(const RCPtr<LControlFactory>& factory,
                                           const RCPtr<LStringTable>& frameworkStrings,
                                           const Text& commandLine) override {
        return RCPtr<LFrameworkApp>(T::Create(factory, frameworkStrings, commandLine).Get());
    }
    const WCHAR* ApplicationClassName() override { return T::GetApplicationClassName(); }
};

// The entry with a locale identifier (-1: the user's default); the exit code. An exception that
// escapes Run shows the start-up error box and gives -1.
int FrameworkWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand,
                     LONG localeId);

// The application base's work, for every T.
class LApplicationServices : public LFrameworkApp {
public:
    // Whether the application may end now (asked by the exit request).
    virtual bool CanExit() = 0;
    // Icon resource 128 of the resource module.
    virtual HICON GetAppIcon();

    // The exit request: ignored while CanExit is false; else the framework's handling, WM_CLOSE
    // to the MFC main window when there is one, and the quit message.
    HRESULT OnNotification(const RCPtr<LNotification>& notification) override;
    void GetCompanyName(Text& name) override;
    void GetProductName(Text& name) override;
    void GetProductVersion(Text& version) override;
    void GetApplicationName(Text& name) override;
    // The fourteen system cursors by name; any other name gives the arrow.
    HCURSOR LoadCursorByName(const Text& name) override;
    // The MFC application object's user-interface language; the user's default without one.
    LONG GetLocaleID() override;
    HRESULT GetSystemFont(Text& faceName, float& size, LONG& style) override;
    RectT<LONG> GetWorkArea() override;
    void GetFolder(Text& path, LONG folderId) override;
    double GetTime() override;
    ULONG GetMilliseconds() override;
    HRESULT GetSystemTime(LSystemTime& time) override;
    HRESULT GetKeyState(ULONG virtualKey, bool& down, bool& toggled) override;
    // Owned by the active (else the first) root window's window while the MFC main window
    // exists; no owner otherwise.
    LONG ShowMessageBox(const Text& text, const Text& caption, ULONG type) override;
    IBrannet* DoGetSettingsLibrary() override;
    HRESULT CreateTopLevelControl(RCPtr<LControl>& control, const Text& name) override;
    LONG RunModalWindow(const RCPtr<LControl>& control, bool systemMenu) override;
    LONG CreateModelessWindow(const RCPtr<LControl>& control, bool systemMenu, bool minimizeBox,
                              bool maximizeBox) override;
    LONG ShowCursor(bool show) override;
    HRESULT SetCursorPos(LONG x, LONG y) override;
    LONG OnPowerBroadcast(ULONG event, ULONG_PTR data) override;
    // The main window: an OSWindow of the window-class name with the company name as caption,
    // framed by the main control's size limits, its renderer, then the saved placement. A skin
    // without the main control throws Exception<std::runtime_error>; E_FAIL when no window
    // could be made.
    HRESULT CreateMainWindow(LONG rendererType) override;
    // The 1 ms timer resolution, the window-class name, the framework's start-up and the
    // subscription to the exit request. E_FAIL when the framework's start-up failed.
    HRESULT RunApplicationStartup() override;
    // The MFC application object's message loop.
    void RunMessageLoop() override;
    HRESULT Shutdown() override;

    // The saved placement ("WP") of the main window, within its size limits, pulled onto the
    // desktop; a saved value of another size is ignored, a minimised window restored.
    void RestoreWindowPlacement();
    // A secondary window with the control as its root control, its caption the control's text,
    // placed at the control's position in the active (else first) root window and moved into
    // the work area: its index, or E_FAIL (no root window to place it by, no window made).
    LONG CreateRootWindow(const RCPtr<LControl>& control, bool modeless, bool systemMenu,
                          bool minimizeBox, bool maximizeBox);

    // The main window while it exists; the OS window tells its end through ForgetWindow.
    OSWindow* GetMainWindow() const { return mainWindow; }
    void ForgetWindow(const OSWindow* window);

protected:
    LApplicationServices(const RCPtr<LControlFactory>& factory,
                         const RCPtr<LStringTable>& frameworkStrings, const Text& commandLine,
                         const char* typeName);
    ~LApplicationServices() override;

    // T::GetApplicationClassName.
    virtual const WCHAR* ApplicationClassName() = 0;
    const char* GetTypeName() const { return typeName; }
    // "VX::LApplicationBase<" type ">::" operation.
    std::string OperationName(const char* operation) const;

private:
    OSWindow* mainWindow = nullptr;
    ULONG lastTick = 0;
    double elapsed = 0;
    RCPtr<LBrannet> settingsLibrary;

    const char* typeName;
};

template <class T>
class LApplicationBase : public LApplicationServices {
protected:
    LApplicationBase(const RCPtr<LControlFactory>& factory,
                     const RCPtr<LStringTable>& frameworkStrings, const Text& commandLine)
        : LApplicationServices(factory, frameworkStrings, commandLine, T::kTypeName) {}

    const WCHAR* ApplicationClassName() override { return T::GetApplicationClassName(); }
};

} // namespace VX

// The process entry: FrameworkWinMain with the user's default language.
int wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
