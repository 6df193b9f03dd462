// CWinApp: the program's one application object, its thread object for the thread that made it,
// and the process-wide services around it: the entry steps AfxWinInit and AfxWinTerm, OLE start,
// and the profile (settings kept in the registry).
//
// The entry sequence is the program's own (its wWinMain): AfxWinInit, InitApplication,
// InitInstance, Run, ExitInstance, AfxWinTerm. Run is the thread's idle loop (CWinThread), with
// no special case for a missing main window.
//
// Profile values live under HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>
// once SetRegistryKey has named the key; the profile name is the application name, which is the
// program file's base name unless the object was given one. Without a registry key there is no
// profile: reads find nothing and writes fail.
#pragma once

#include "platform/mfc/WinThread.h"

#include <string>

class CWinApp : public CWinThread {
public:
    // One object per process (a second throws std::logic_error while the first lives).
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;

    HINSTANCE m_hInstance = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = 0;
    LPCWSTR m_pszAppName = nullptr;
    LPCWSTR m_pszExeName = nullptr;
    LPCWSTR m_pszRegistryKey = nullptr;
    LPCWSTR m_pszProfileName = nullptr;

    virtual BOOL InitApplication();
    BOOL InitInstance() override;
    int Run() override;
    BOOL OnIdle(LONG count) override;
    int ExitInstance() override;

    void SetRegistryKey(LPCWSTR registryKey);
    // A copy of the REG_BINARY value that the caller frees with delete[]; FALSE, with null and 0,
    // when there is none.
    BOOL GetProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE* data, UINT* bytes);
    BOOL WriteProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE data, UINT bytes);

private:
    friend BOOL AfxWinInit(HINSTANCE, HINSTANCE, LPWSTR, int);
    std::u16string appName_;
    std::u16string exeName_;
    std::u16string registryKey_;
    std::u16string profileName_;
};

CWinApp* AfxGetApp();
// The application's module (the program's before AfxWinInit).
HINSTANCE AfxGetInstanceHandle();

// Fills the application object from the entry's arguments (module, command line, show command;
// the program file's base name as executable and default application name) and makes it the
// calling thread's object. Fault site "AfxWinInit". FALSE without an application object.
BOOL AfxWinInit(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
// Unregisters the window classes that AfxRegisterWndClass made (those without windows) and frees
// the thread's temporary window objects.
void AfxWinTerm();

// OLE: no OLE service is used here, so it starts nothing; it counts its calls (plat::OleInitCalls)
// and fails by fault site "AfxOleInit".
BOOL AfxOleInit();

namespace plat {

int OleInitCalls();

} // namespace plat
