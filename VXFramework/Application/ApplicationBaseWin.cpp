/*
 * Takes the process from wWinMain to its exit code. FrameworkWinMain runs the stages in a fixed
 * order: InitApplication loads the resources and looks for a running instance, InitInstance
 * prepares the platform libraries, Run owns the application object and its message loop, and
 * EndEntry releases what start-up acquired. The window class name and the application pointer are
 * process-wide state: the first must be set before the instance check, the second is filled only
 * while Run is active. The free functions resolve folders, load the string tables and skins, and
 * read the debug options.
 */
#include "VXFramework/Application/ApplicationBaseWin.h"

#include "VXFramework/Application/OSWindow.h"
#include "VXFramework/Application/ResourceModule.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/Application/Splash.h"
#include "VXFramework/Application/Version.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Utilities/Debug/DebugStream.h"
#include "VXFramework/Utilities/Storage/VXFile.h"
#include "platform/base/Status.h"
#include "platform/mfc/Wnd.h"
#include "platform/user32/CommonControls.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Windows.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/Files.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Locale.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Mutexes.h"
#include "platform/win32/ShellFolders.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace VX {

namespace {

using Text = StringT<WCHAR, char>;

constexpr const char* kSource = "Application\\ApplicationBaseWin";

// The codes of a start-up that ends without a window: the loop runs until a quit message.
constexpr HRESULT kWindowlessStartups[] = {
    static_cast<HRESULT>(0x8000A000), static_cast<HRESULT>(0x8000A001),
    static_cast<HRESULT>(0x8000A002), static_cast<HRESULT>(0x8000A003),
    static_cast<HRESULT>(0x8000A010), static_cast<HRESULT>(0x8000A020)};

// These codes have the top bit set, so FAILED is true for them as well; RunStarted has to ask here
// before it treats a failed start-up as an error.
bool IsWindowlessStartup(HRESULT result) {
    for (HRESULT code : kWindowlessStartups)
        if (code == result)
            return true;
    return false;
}

// Only the pointer is kept, so the string given to SetWindowClassName must outlive every later
// use. Null until StartApplication sets it.
const WCHAR* g_windowClassName = nullptr;

// The command line as UTF-8.
std::string CommandLineUtf8() {
    const StringT<char, WCHAR> line{Text(GetCommandLineW())};
    return std::string(line.c_str());
}

// A folder of the shell, then the company's and the product's folders below it, made when
// missing; empty when the shell has no such folder.
Text ApplicationDataFolder(HINSTANCE module, int folder) {
    WCHAR base[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, folder | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                base)))
        return {};
    // Built and created one level at a time, so the parent exists before the product's folder is
    // made. With a base of "C:\ProgramData", company "A" and product "B", the result is
    // "C:\ProgramData\A\B". The names come from the version resource and may hold characters a
    // folder name cannot, hence MakeValidFileName.
    Text path =
        Text(base) + Text(u"\\") + MakeValidFileName(GetVersionValue(module, u"CompanyName"));
    EnsureFolderExists(path);
    path = path + Text(u"\\") + MakeValidFileName(GetVersionValue(module, u"ProductName"));
    EnsureFolderExists(path);
    return path;
}

} // namespace

// Returned by reference so that Run can fill and clear it. Run clears it on both ways out, so the
// static does not keep the application alive until the process's static objects are destroyed.
RCPtr<LFrameworkApp>& ApplicationPointer() {
    static RCPtr<LFrameworkApp> application;
    return application;
}

const WCHAR* GetWindowClassName() {
    return g_windowClassName;
}

void SetWindowClassName(const WCHAR* name) {
    g_windowClassName = name;
}

// The folder "::" selects named resources, giving names such as "::APP_SKINS"; any other folder
// selects XML files, so "C:\App" leads to "C:\App\Skins.xml". The skins are loaded only after the
// string tables succeeded, and the first failure is the result.
HRESULT LoadResourceTables(LControlFactory& factory, const Text& folder, LONG localeId) {
    HRESULT result;
    if (folder == Text(u"::")) {
        factory.SetResourceFolder(folder);
        result = factory.LoadStringTables(folder + Text(u"FRAMEWORK_STRINGS"),
                                          folder + Text(u"APP_STRINGS"), localeId);
        if (SUCCEEDED(result))
            result = factory.LoadSkins(folder + Text(u"APP_SKINS"));
    } else {
        const Text prefix = folder + Text(u"\\");
        factory.SetResourceFolder(prefix);
        result = factory.LoadStringTables(prefix + Text(u"FrameworkStrings.xml"),
                                          prefix + Text(u"StringTables.xml"), localeId);
        if (SUCCEEDED(result))
            result = factory.LoadSkins(prefix + Text(u"Skins.xml"));
    }
    return result;
}

void ShowStartupErrorBox(const RCPtr<LStringTable>& frameworkStrings) {
    // These English texts serve a failure that comes before the string tables are loaded, when the
    // table passed in is still null.
    Text text(u"The application encountered problems during startup and will now close.");
    Text caption(u"Error");
    if (frameworkStrings) {
        frameworkStrings->GetString(u"STARTUP_ERROR", text);
        frameworkStrings->GetString(u"STARTUP_ERROR_CAPTION", caption);
    }
    MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR);
}

// Expects an upper-case line, as ScanDebugOptions makes it. The bare option opens a console; with
// a port and an optional host it sets a debug target instead. In "-DEBUG_CONSOLE:5000:HOST1" the
// port starts at m = 15, the colon at w = 19 ends it, and the host is the rest up to the next
// space or the end of the line.
void ApplyDebugOptions(std::string_view line) {
    constexpr std::string_view kOption = "-DEBUG_CONSOLE";
    if (line.find(kOption) == std::string_view::npos)
        return;
    const size_t p = line.find("-DEBUG_CONSOLE:");
    if (p == std::string_view::npos) {
        CreateDebugConsole();
        return;
    }
    const size_t m = p + kOption.size() + 1;
    size_t end = line.find(' ', m);
    if (end == std::string_view::npos)
        end = line.size();
    // This colon may lie beyond the option. In "-DEBUG_CONSOLE:5000 C:\X" end is 19 but w is 21,
    // so the port text is "5000 C"; the digit loop stops at the space, and as w + 1 is not below
    // end, the host stays empty.
    const size_t colon = line.find(':', m);
    const size_t w = colon != std::string_view::npos ? colon : end;
    if (w <= m + 1)
        return;
    // The port's digits as atoi reads them, without overflow: a sign, then digits.
    const std::string_view text = line.substr(m, w - m);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long port = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && port <= 65535; ++i)
        port = port * 10 + (text[i] - '0');
    // The loop stops at the first value above 65535, so "99999999" arrives here as 99999 and is
    // refused.
    if (negative || port < 1 || port > 65535)
        return;
    const std::string host = w + 1 < end ? std::string(line.substr(w + 1, end - w - 1)) : "";
    SetDebugTarget(host.empty() ? nullptr : host.c_str(), static_cast<int>(port));
}

void ScanDebugOptions(const Text& commandLine) {
    std::string line(StringT<char, WCHAR>(commandLine).c_str());
    // Only ASCII letters change; the bytes of a multi-byte UTF-8 character lie outside a to z and
    // pass through untouched. The host name therefore reaches ApplyDebugOptions in upper case as
    // well.
    for (char& c : line)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    ApplyDebugOptions(line);
}

Text GetApplicationFolder(HINSTANCE module, LONG folderId, std::string_view typeName) {
    switch (folderId) {
    case 0: {
        WCHAR path[520] = {};
        const DWORD length = GetModuleFileNameW(module, path, 520);
        // GetModuleFileNameW answers 0 on failure and the buffer's size when the path was cut off;
        // a truncated path would name the wrong folder, so both give an empty text.
        if (length == 0 || length >= 520)
            return {};
        Text file(path);
        // The later of the two separators ends the folder, which is given without it:
        // "C:\App\Tool.exe" is cut at 6 and yields "C:\App".
        const LONG cut = std::max(file.ReverseFind(u'\\'), file.ReverseFind(u'/'));
        return cut >= 0 ? file.Left(static_cast<ULONG>(cut)) : Text();
    }
    case 1:
        return u"::";
    // Folder 2 is shared by all users of the machine and folder 3 belongs to the current one; both
    // get the company's and product's subfolders.
    case 2:
        return ApplicationDataFolder(module, CSIDL_COMMON_APPDATA);
    case 3:
        return ApplicationDataFolder(module, CSIDL_LOCAL_APPDATA);
    // The user's documents folder is given as it is, without subfolders for company and product.
    case 4: {
        WCHAR path[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr,
                                    SHGFP_TYPE_CURRENT, path)))
            return {};
        return path;
    }
    default: {
        const std::string operation =
            "VX::MFCFrameworkApp<" + std::string(typeName) + ">::GetFolder";
        ThrowException<std::out_of_range>({operation, kSource, 570}, "Unknown Path ID.");
    }
    }
}

Text GetVersionValue(HINSTANCE module, const WCHAR* name) {
    return Version(module).GetValue(name);
}

// MFCFrameworkAppBase

MFCFrameworkAppBase::MFCFrameworkAppBase(const char* typeName) : typeName(typeName) {}

MFCFrameworkAppBase::~MFCFrameworkAppBase() = default;

std::string MFCFrameworkAppBase::OperationName(std::string_view operation) const {
    return "VX::MFCFrameworkApp<" + std::string(typeName) + ">::" + std::string(operation);
}

// FrameworkWinMain calls this outside its try block, so every exception has to end here. FALSE
// stands both for a failed start and for a start handed to the running instance; only the failure
// shows the error box.
BOOL MFCFrameworkAppBase::InitApplication() {
    CWinApp::InitApplication();
    try {
        StartApplication();
        if (CheckSingleInstance())
            return TRUE;
        // The running instance has the command line; this process ends here.
        CloseSplash();
        return FALSE;
    } catch (...) {
        CloseSplash();
        ShowStartupErrorBox(frameworkStrings);
        return FALSE;
    }
}

// Later steps build on earlier ones: the tables are loaded through the factory, the framework
// strings exist only after that load, and the class name must be set before CheckSingleInstance
// derives the mutex name from it. A failed GDI+ start does not stop the program; it is only
// remembered, so that EndEntry shuts down nothing that never started.
void MFCFrameworkAppBase::StartApplication() {
    gdiplusStarted = Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr) == Gdiplus::Ok;
    ShowSplash();
    controlFactory = LControlFactory::Create(GetProductName());
    SetResourceModule(m_hInstance);
    ThrowIfFailed(LoadResourceTables(*controlFactory, GetFolder(1), uiLanguage),
                  {OperationName("InitApplication"), kSource, 161});
    frameworkStrings = controlFactory->GetFrameworkStringTable();
    SetWindowClassName(ApplicationClassName());
}

bool MFCFrameworkAppBase::CheckSingleInstance() {
    const Text mutexName = Text(GetWindowClassName()) + Text(u"Prevent");
    HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName.c_str());
    // Must directly follow CreateMutexW, which succeeds for an existing name too and tells the
    // difference only through the last error; another system call in between could overwrite it.
    firstInstance = GetLastError() != ERROR_ALREADY_EXISTS;
    // Only the ownership is given up. The handle stays open, and that keeps the name in existence
    // for later instances to find until this process ends.
    if (mutex)
        ReleaseMutex(mutex);
    if (firstInstance)
        return true;
    HWND found = FindWindowW(GetWindowClassName(), nullptr);
    // The mutex exists but no window does, for instance while the other instance is still
    // starting; there is nobody to pass the command line to, so this one carries on.
    if (!found)
        return true;
    // GetLastActivePopup answers the window itself when it has no popup. An open dialog is raised
    // after its main window, since otherwise the main window would end up above it.
    HWND popup = GetLastActivePopup(found);
    BringWindowToTop(found);
    if (IsIconic(found))
        ShowWindow(found, SW_RESTORE);
    if (popup != found)
        BringWindowToTop(popup);
    std::string line = CommandLineUtf8();
    if (!line.empty()) {
        // The size includes the terminating zero, so 10 characters are sent as 11 bytes.
        // SendMessageW returns only after the receiver has handled the message, which keeps this
        // local buffer valid for as long as it is read.
        COPYDATASTRUCT data{1125, static_cast<DWORD>(line.size() + 1), line.data()};
        SendMessageW(found, WM_COPYDATA, 1125, reinterpret_cast<LPARAM>(&data));
    }
    return false;
}

BOOL MFCFrameworkAppBase::InitInstance() {
    InitCommonControls();
    ScanDebugOptions(GetCommandLineW());
    if (!AfxOleInit()) {
        ShowStartupErrorBox(frameworkStrings);
        return FALSE;
    }
    // From here on MFC's profile functions use the registry below the company's name instead of an
    // INI file.
    SetRegistryKey(GetCompanyName().c_str());
    return TRUE;
}

int MFCFrameworkAppBase::Run() {
    const Text commandLine(GetCommandLineW());
    RCPtr<LFrameworkApp> application =
        CreateApplication(controlFactory, frameworkStrings, commandLine);
    // Set before the start-up calls, because OnIdle, and with it the application's idle work,
    // reaches the object only through this pointer.
    ApplicationPointer() = application;
    try {
        application->OnStartupCommandLine(Text(application->GetCommandLine()));
        // Returns only when the message loop has ended, so the shutdown below follows the whole
        // life of the application's windows.
        RunStarted(application, application->RunApplicationStartup(), commandLine);
    } catch (...) {
        // A main window made before the failure goes first: it must not outlive the
        // application object whose root window it holds.
        if (auto* mainWindow = dynamic_cast<OSWindow*>(m_pMainWnd))
            mainWindow->Close(0);
        application->Shutdown();
        ApplicationPointer() = nullptr;
        delete std::exchange(splash, nullptr);
        // Goes on to FrameworkWinMain, which shows the error box; the application object and the
        // splash are already cleaned up by then.
        throw;
    }
    application->Shutdown();
    ApplicationPointer() = nullptr;
    application = nullptr;
    // A splash shown again while the application ran.
    delete std::exchange(splash, nullptr);
    return 1;
}

void MFCFrameworkAppBase::RunStarted(const RCPtr<LFrameworkApp>& application, HRESULT startup,
                                     const Text& commandLine) {
    if (FAILED(startup)) {
        // A windowless start-up still needs messages handled, so the plain MFC loop runs until a
        // quit message; any other failure code becomes an exception.
        if (!IsWindowlessStartup(startup))
            ThrowFailedResult(startup, {OperationName("Run"), kSource, 368});
        CloseSplash();
        CWinApp::Run();
        return;
    }
    application->OnCommandLine(commandLine);
    ThrowIfFailed(application->CreateMainWindow(application->GetRendererType()),
                  {OperationName("Run"), kSource, 349});
    Text mainControl;
    application->GetMainControlName(mainControl);
    // Without a root window the pointer is null, and the check below turns that into E_FAIL
    // instead of calling through it.
    RCPtr<LRootWindow> window =
        application->GetRootWindowCount() > 0 ? application->GetRootWindow(0) : nullptr;
    ThrowIfFailed(window ? window->CreateRootControl(mainControl) : E_FAIL,
                  {OperationName("Run"), kSource, 350});
    // The placement was restored before the main control existed, so its size limits did not
    // apply yet: a fixed-size control would lose part of its area to the window's frame.
    if (auto* services = dynamic_cast<LApplicationServices*>(application.Get()))
        services->RestoreWindowPlacement();
    // Shown only now, with the root control made and the placement restored, so the window does
    // not appear empty or jump. UpdateWindow paints it at once, before the splash goes away.
    if (m_pMainWnd) {
        m_pMainWnd->ShowWindow(SW_SHOW);
        m_pMainWnd->UpdateWindow();
    }
    CloseSplash();
    application->Run();
}

BOOL MFCFrameworkAppBase::OnIdle(LONG count) {
    const RCPtr<LFrameworkApp>& application = ApplicationPointer();
    if (!application || application->IsExiting())
        return FALSE;
    // The temporary holds a reference of its own, since the one above refers to the global
    // pointer, which may be cleared while the idle work runs.
    const bool more = RCPtr<LFrameworkApp>(application)->DoIdleWork(count == 0);
    // MFC calls again with a higher count while the answer is TRUE. Counts 0 and 1 may ask for
    // more and count 2 may not, so at most three rounds run before the loop waits for the next
    // message.
    return more && count < 2 ? TRUE : FALSE;
}

int MFCFrameworkAppBase::ExitInstance() {
    return 1;
}

void MFCFrameworkAppBase::GetSplashImagePath(Text& path) {
    path = GetFolder(1) + Text(u"/Splash.png");
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A missing file or a folder of that name empties the path, which ShowSplash takes as no
    // splash wanted.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        path.Clear();
}

void MFCFrameworkAppBase::ShowSplash() {
    Text path;
    GetSplashImagePath(path);
    // A splash already on screen is kept; replacing the raw pointer would lose the only owner of
    // the first one.
    if (path.IsEmpty() || splash)
        return;
    splash = LSplashScreen::Show(path).release();
}

void MFCFrameworkAppBase::CloseSplash() {
    // The member is cleared as ownership moves out, so neither a second call nor the delete in Run
    // meets the same splash again.
    std::unique_ptr<LSplashScreen> owned(std::exchange(splash, nullptr));
    LSplashScreen::Close(owned);
}

MFCFrameworkAppBase::Text MFCFrameworkAppBase::GetFolder(LONG folderId) {
    return GetApplicationFolder(m_hInstance, folderId, typeName);
}

MFCFrameworkAppBase::Text MFCFrameworkAppBase::GetCompanyName() {
    return GetVersionValue(m_hInstance, u"CompanyName");
}

MFCFrameworkAppBase::Text MFCFrameworkAppBase::GetProductName() {
    return GetVersionValue(m_hInstance, u"ProductName");
}

MFCFrameworkAppBase::Text MFCFrameworkAppBase::GetProductVersion() {
    return GetVersionValue(m_hInstance, u"ProductVersion");
}

void MFCFrameworkAppBase::EndEntry() {
    if (gdiplusStarted)
        Gdiplus::GdiplusShutdown(gdiplusToken);
    // Resetting the flag keeps a repeated call from shutting GDI+ down twice.
    gdiplusStarted = false;
    gdiplusToken = 0;
    controlFactory = nullptr;
    frameworkStrings = nullptr;
}

// The exit code stays -1 when there is no application object, when AfxWinInit or InitApplication
// fails, or when Run throws. A refused InitInstance gives ExitInstance's value instead, and a
// normal end gives Run's.
int FrameworkWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand,
                     LONG localeId) {
    auto* application = dynamic_cast<MFCFrameworkAppBase*>(AfxGetApp());
    if (!application)
        return -1;
    int exitCode = -1;
    if (AfxWinInit(instance, previous, commandLine, showCommand)) {
        // The low 16 bits of a locale ID are its language ID: 0x00010407 becomes 0x0407, without
        // the sort order in the upper half.
        if (localeId == -1)
            localeId = static_cast<LONG>(GetUserDefaultLCID() & 0xFFFF);
        // Must precede InitApplication, which loads the string tables in this language.
        application->SetUILanguage(localeId);
        if (application->InitApplication()) {
            if (application->InitInstance()) {
                try {
                    exitCode = application->Run();
                } catch (...) {
                    ShowStartupErrorBox(application->GetFrameworkStringTable());
                    exitCode = -1;
                }
            } else {
                // Run was never entered, so its clean-up does not apply; the splash and a main
                // window that may already exist are removed here.
                application->CloseSplash();
                if (application->m_pMainWnd)
                    application->m_pMainWnd->DestroyWindow();
                exitCode = application->ExitInstance();
            }
        }
        // Runs after a failed InitApplication as well, because GDI+ and the factory may have been
        // set up before the failure.
        application->EndEntry();
    }
    AfxWinTerm();
    return exitCode;
}

} // namespace VX

int wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand) {
    return VX::FrameworkWinMain(instance, previous, commandLine, showCommand, -1);
}
