/*
 * Keeps the process's one application object in an atomic pointer and fills it from the entry
 * arguments. The constructor claims the pointer and the destructor gives it up; the free functions
 * reach the object through AfxGetApp. AfxWinInit therefore needs a constructed object first. The
 * loop methods hand over to CWinThread, so message handling has a single implementation.
 */
#include "platform/mfc/WinApp.h"

#include "platform/base/UserFaults.h"
#include "platform/base/Utf16.h"
#include "platform/mfc/Internal.h"
#include "platform/win32/Modules.h"

#include <atomic>
#include <stdexcept>

namespace {

std::atomic<CWinApp*> gApp{nullptr};
std::atomic<int> gOleInitCalls{0};

plat::UserFaultSite winInitSite("AfxWinInit");
plat::UserFaultSite oleInitSite("AfxOleInit");

// The program file's base name without its extension.
std::u16string ModuleBaseName(HINSTANCE instance) {
    // The zeroed buffer reads as an empty name if the call writes nothing.
    WCHAR path[MAX_PATH + 1] = {};
    GetModuleFileNameW(instance, path, MAX_PATH + 1);
    std::u16string_view name = plat::View(path);
    const size_t slash = name.find_last_of(u"\\/");
    if (slash != std::u16string_view::npos)
        name.remove_prefix(slash + 1);
    // Only the last extension goes: "C:\bin\tool.v2.exe" becomes "tool.v2.exe", then "tool.v2". A
    // name whose only dot comes first is kept whole.
    const size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string_view::npos && dot > 0)
        name.remove_suffix(name.size() - dot);
    return std::u16string(name);
}

} // namespace

CWinApp::CWinApp(LPCWSTR appName) {
    CWinApp* expected = nullptr;
    // Test and claim are one atomic step, so two threads cannot both register an object.
    if (!gApp.compare_exchange_strong(expected, this))
        throw std::logic_error("a second application object while the first lives");
    if (appName) {
        appName_ = appName;
        m_pszAppName = appName_.c_str();
    }
    AttachToCurrentThread();
}

CWinApp::~CWinApp() {
    CWinApp* expected = this;
    gApp.compare_exchange_strong(expected, nullptr);
}

BOOL CWinApp::InitApplication() {
    return TRUE;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::Run() {
    return CWinThread::Run();
}

BOOL CWinApp::OnIdle(LONG count) {
    return CWinThread::OnIdle(count);
}

int CWinApp::ExitInstance() {
    return CWinThread::ExitInstance();
}

CWinApp* AfxGetApp() {
    return gApp.load();
}

HINSTANCE AfxGetInstanceHandle() {
    CWinApp* app = AfxGetApp();
    // Until AfxWinInit has stored a module, this falls back to the one the process was started
    // from.
    return app && app->m_hInstance ? app->m_hInstance : GetModuleHandleW(nullptr);
}

BOOL AfxWinInit(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand) {
    CWinApp* app = AfxGetApp();
    if (!app || winInitSite.Fails())
        return FALSE;
    app->m_hInstance = instance;
    app->m_lpCmdLine = commandLine;
    app->m_nCmdShow = showCommand;
    app->exeName_ = ModuleBaseName(instance);
    app->m_pszExeName = app->exeName_.c_str();
    // A name given to the constructor wins over the file name. The pointers refer to the object's
    // own strings, not to temporaries.
    if (!app->m_pszAppName) {
        app->appName_ = app->exeName_;
        app->m_pszAppName = app->appName_.c_str();
    }
    // The entry thread may differ from the one that constructed the object, so it is attached
    // again here.
    app->AttachToCurrentThread();
    return TRUE;
}

void AfxWinTerm() {
    mfc::UnregisterFrameworkClasses();
    mfc::DeleteTemporaryWindows();
}

BOOL AfxOleInit() {
    // Counted before the fault test, so failed calls are included.
    ++gOleInitCalls;
    return oleInitSite.Fails() ? FALSE : TRUE;
}

int plat::OleInitCalls() {
    return gOleInitCalls.load();
}
