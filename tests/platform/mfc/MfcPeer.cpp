// mfc_peer: a small program of the application layer for the tests that need a second process.
// It reads commands from standard input, one a line, and answers each on standard output:
//   window <class> hidden|shown|minimized  makes its window of that class    -> window <handle>
//   mutex <name>         creates the named mutex, initially owned, and releases it
//                                                                            -> mutex <last error>
//   state                what its window looks like here
//                        -> state visible=<0|1> iconic=<0|1> foreground=<0|1> top=<0|1>
//   activate             makes its window the foreground window              -> activated
//   find <class>         FindWindowW of the class -> found <owner's process ID>, or found none
//   hang                 its message loop stops until "unhang" comes         -> hung, then unhung
//   forge / unforge      the bridge reads every peer as another user or not  -> forged / unforged
// and reports what reaches its window: "copydata <id> <hex bytes> terminated=<byte after the
// data is 0> sender=<a sender window came>", "posted <wParam> <lParam>". WM_APP + 1 answers its
// wParam plus one. Copy data with identifier 99 first sends WM_APP + 1 with 41 to the sender's
// window and answers what that returned. The end of its input ends it.
#include "platform/mfc/Mfc.h"
#include "platform/user32/User32.h"
#include "platform/user32/bridge/Bridge.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/Mutexes.h"
#include "platform/win32/Sync.h"

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr UINT kCommand = WM_APP;    // a thread message; lParam: the command line, owned
constexpr UINT kPing = WM_APP + 1;   // answers wParam + 1
constexpr UINT kPosted = WM_APP + 2; // reported

std::mutex gOut;
std::mutex gHangLock;
std::condition_variable gHangChanged;
bool gHung = false;

void Say(const std::string& line) {
    std::lock_guard guard(gOut);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

class PeerWnd : public CWnd {
public:
    afx_msg BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data) {
        const auto* bytes = static_cast<const unsigned char*>(data->lpData);
        std::string hex;
        for (DWORD i = 0; i < data->cbData; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", bytes[i]);
            hex += two;
        }
        Say("copydata " + std::to_string(data->dwData) + " " + hex + " terminated=" +
            (bytes[data->cbData] == 0 ? "1" : "0") + " sender=" + (sender ? "1" : "0"));
        if (data->dwData == 99 && sender)
            return static_cast<BOOL>(::SendMessageW(sender->m_hWnd, kPing, 41, 0));
        return data->dwData == 1125 ? TRUE : FALSE;
    }
    afx_msg LRESULT OnPing(WPARAM wParam, LPARAM) { return static_cast<LRESULT>(wParam + 1); }
    afx_msg LRESULT OnPosted(WPARAM wParam, LPARAM lParam) {
        Say("posted " + std::to_string(wParam) + " " + std::to_string(lParam));
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PeerWnd, CWnd)
ON_WM_COPYDATA()
ON_MESSAGE(kPing, OnPing)
ON_MESSAGE(kPosted, OnPosted)
END_MESSAGE_MAP()

class PeerApp : public CWinApp {
public:
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->hwnd || msg->message != kCommand)
            return FALSE;
        std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(msg->lParam));
        Execute(*line);
        return TRUE;
    }

    std::unique_ptr<PeerWnd> window;

private:
    void Execute(const std::string& line) {
        std::istringstream words(line);
        std::string command, name, how;
        words >> command >> name >> how;
        if (command == "window") {
            const std::u16string className = Wide(name);
            WNDCLASSW wc{};
            wc.lpfnWndProc = &DefWindowProcW;
            wc.hInstance = m_hInstance;
            wc.lpszClassName = className.c_str();
            RegisterClassW(&wc);
            window = std::make_unique<PeerWnd>();
            window->CreateEx(0, className.c_str(), u"peer", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200,
                             nullptr, nullptr);
            if (how != "hidden")
                window->ShowWindow(SW_SHOW);
            if (how == "minimized")
                window->ShowWindow(SW_MINIMIZE);
            char handle[32];
            std::snprintf(handle, sizeof handle, "%p", static_cast<void*>(window->m_hWnd));
            Say(std::string("window ") + handle);
        } else if (command == "mutex") {
            HANDLE mutex = CreateMutexW(nullptr, TRUE, Wide(name).c_str());
            const DWORD error = GetLastError();
            ReleaseMutex(mutex);
            Say("mutex " + std::to_string(error));
        } else if (command == "state") {
            const HWND w = window ? window->m_hWnd : nullptr;
            Say(std::string("state visible=") + (IsWindowVisible(w) ? "1" : "0") +
                " iconic=" + (IsIconic(w) ? "1" : "0") +
                " foreground=" + (w && GetForegroundWindow() == w ? "1" : "0") +
                " top=" + (w && GetWindow(w, GW_HWNDFIRST) == w ? "1" : "0"));
        } else if (command == "find") {
            DWORD process = 0;
            const HWND found = FindWindowW(Wide(name).c_str(), nullptr);
            if (found)
                GetWindowThreadProcessId(found, &process);
            Say("found " + (found ? std::to_string(process) : std::string("none")));
        } else if (command == "activate") {
            SetForegroundWindow(window->m_hWnd);
            Say("activated");
        } else if (command == "hang") {
            Say("hung");
            std::unique_lock lock(gHangLock);
            gHung = true;
            gHangChanged.wait(lock, [] { return !gHung; });
        } else if (command == "forge") {
            plat::ForgeBridgePeerUser(static_cast<std::uint32_t>(getuid()) + 1);
            Say("forged");
        } else if (command == "unforge") {
            plat::ForgeBridgePeerUser(std::nullopt);
            Say("unforged");
        } else {
            Say("unknown " + line);
        }
    }
};

PeerApp theApp;

void Unhang() {
    std::lock_guard lock(gHangLock);
    gHung = false;
    gHangChanged.notify_all();
}

void ReadCommands(DWORD loopThread) {
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "unhang") {
            Say("unhung");
            Unhang();
        } else {
            PostThreadMessageW(loopThread, kCommand, 0,
                               reinterpret_cast<LPARAM>(new std::string(line)));
        }
    }
    Unhang();
    PostThreadMessageW(loopThread, WM_QUIT, 0, 0);
}

int PeerMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand) {
    if (!AfxWinInit(instance, previous, commandLine, showCommand))
        return 2;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue, for the reader's posts
    std::thread(ReadCommands, GetCurrentThreadId()).detach();
    Say("ready " + std::to_string(getpid()));
    const int code = theApp.Run();
    theApp.window.reset();
    AfxWinTerm();
    return code;
}

} // namespace

int main(int argc, char** argv) {
    return RunWinMain(argc, argv, PeerMain);
}
