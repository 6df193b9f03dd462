// spine_app: the application shell's whole run in a process of its own, MFCFrameworkApp<SpineApp>
// with the program's own tables, skin and version block. It writes what happens, one line each,
// to its standard output; SpineTest reads the lines and the exit code.
//
// Environment:
//   SPINE_FAULTS   fault sites armed for every call, "site" or "site=argument", separated by ","
//   SPINE_STARTUP  what the application's start-up answers after the base's: a code in hexadecimal
//                  (default 0x8000A000, a start-up without a window), or "base" for the base's
//   SPINE_MOVE     "x,y": where the main window moves when the loop starts (a run with a window)
//   SPINE_MAIN     the main control's name (default "mainControl"; the skin also holds "unmade",
//                  of a class nobody registered)
// Lines: "startup", "debug <host> <port> <console|no console>", "window "<title>" <shown|hidden>
// at <x>,<y> <width>x<height> client <root control>" (a run with a window, when the loop starts),
// "idle <first>", "exit request", "shutdown", "main window <open|gone>" (once one was made),
// "idle after exit <none|called>" (when exiting), "released gdi+ <up|down>", "box
// <caption>|<text>", "entry returned gdi+ <up|down>", "exit <code>".
#include "VXFramework/Application/ApplicationBaseWin.h"
#include "VXFramework/Application/OSWindow.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/Utilities/Debug/DebugStream.h"
#include "platform/base/UserFaults.h"
#include "platform/base/Utf16.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Messages.h"
#include "platform/user32/WindowStyles.h"
#include "platform/user32/Windows.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Sync.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

using Text = VX::StringT<WCHAR, char>;

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool GdiplusUp() {
    Gdiplus::Bitmap probe(1, 1);
    return probe.GetLastStatus() == Gdiplus::Ok;
}

class SpineApp : public VX::LApplicationBase<SpineApp> {
public:
    static constexpr const char* kTypeName = "class SpineApp";
    static VX::RCPtr<SpineApp> Create(const VX::RCPtr<VX::LControlFactory>& factory,
                                      const VX::RCPtr<VX::LStringTable>& frameworkStrings,
                                      const Text& commandLine) {
        return VX::RCPtr<SpineApp>(new SpineApp(factory, frameworkStrings, commandLine));
    }
    static const WCHAR* GetApplicationClassName() { return u"{5B1E0C53-SPINE}_SpineTest"; }

    bool CanExit() override { return true; }
    void GetSettingsVersion(Text& version) override { version = u"1_0_0"; }
    void GetMainControlName(Text& name) override {
        const char* main = std::getenv("SPINE_MAIN");
        name = main ? Text(main) : Text(u"mainControl");
    }
    LONG OpenSettingsFile(LONG) override { return 0; }
    LONG GetRendererType() override { return 1; }

    HRESULT RunApplicationStartup() override {
        Say("startup");
        const DebugOutputSettings& debug = GetDebugOutputSettings();
        Say("debug " + (debug.host.empty() ? std::string("-") : debug.host) + " " +
            std::to_string(debug.port) + " " +
            (debug.currentStream == &std::cerr ? "console" : "no console"));
        const HRESULT base = LApplicationBase::RunApplicationStartup();
        const char* answer = std::getenv("SPINE_STARTUP");
        if (answer && std::string(answer) == "base")
            return base;
        return answer ? static_cast<HRESULT>(std::stoul(answer, nullptr, 16))
                      : static_cast<HRESULT>(0x8000A000);
    }

    HRESULT CreateMainWindow(LONG rendererType) override {
        const HRESULT result = LApplicationBase::CreateMainWindow(rendererType);
        hadWindow = GetMainWindow() != nullptr;
        return result;
    }

    // The main window as Run left it before the loop.
    void OnRunStarting() override {
        LApplicationBase::OnRunStarting();
        VX::OSWindow* window = GetMainWindow();
        if (!window)
            return;
        if (const char* move = std::getenv("SPINE_MOVE")) {
            int x = 0;
            int y = 0;
            if (std::sscanf(move, "%d,%d", &x, &y) == 2)
                SetWindowPos(window->m_hWnd, nullptr, x, y, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return;
        }
        WCHAR caption[64] = {};
        GetWindowTextW(window->m_hWnd, caption, 64);
        RECT rect{};
        GetWindowRect(window->m_hWnd, &rect);
        const VX::RCPtr<VX::LRootWindow>& root = GetRootWindow(0);
        const VX::RCPtr<VX::LControl>& control = root->GetRootControl();
        Say("window \"" + plat::Utf16ToUtf8(caption) + "\"" +
            (IsWindowVisible(window->m_hWnd) ? " shown" : " hidden") + " at " +
            std::to_string(rect.left) + "," + std::to_string(rect.top) + " " +
            std::to_string(rect.right - rect.left) + "x" + std::to_string(rect.bottom - rect.top) +
            " client " + (control ? control->GetName().ToNarrow().c_str() : "none"));
    }

    // Three passes of the first idle period, then the exit request and a message that starts
    // the next period, whose first pass delivers the request.
    bool DoIdleWork(bool first) override {
        Say(std::string("idle ") + (first ? "1" : "0"));
        ++passes;
        const bool more = LApplicationBase::DoIdleWork(first);
        if (passes == 3) {
            VX::GetApplicationNotificationCenter()->PostNamedNotification(u"NID_APP_EXIT_REQ",
                                                                          nullptr);
            PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
        }
        return passes < 3 || more;
    }

    HRESULT OnNotification(const VX::RCPtr<VX::LNotification>& notification) override {
        if (notification->GetID() == VX::GetNotificationID(u"NID_APP_EXIT_REQ"))
            Say("exit request");
        return LApplicationBase::OnNotification(notification);
    }

    HRESULT Shutdown() override {
        Say("shutdown");
        if (hadWindow)
            Say(std::string("main window ") + (GetMainWindow() ? "open" : "gone"));
        if (IsExiting()) {
            const int before = passes;
            AfxGetApp()->OnIdle(0);
            Say(std::string("idle after exit ") + (passes == before ? "none" : "called"));
        }
        return LApplicationBase::Shutdown();
    }

protected:
    ~SpineApp() override { Say(std::string("released gdi+ ") + (GdiplusUp() ? "up" : "down")); }

private:
    using LApplicationBase::LApplicationBase;
    int passes = 0;
    bool hadWindow = false;
};

VX::MFCFrameworkApp<SpineApp> theApp;

void ArmFaults() {
    const char* faults = std::getenv("SPINE_FAULTS");
    if (!faults)
        return;
    std::string list(faults);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = list.substr(start, end - start);
        const size_t equals = item.find('=');
        if (!item.empty()) {
            const std::string site = item.substr(0, equals);
            const std::u16string argument =
                equals == std::string::npos ? u"" : plat::Utf8ToUtf16(item.substr(equals + 1));
            plat::SetUserFault(site, argument, plat::FaultPlan::Always());
        }
        start = end + 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    plat::SetMessageBoxHandler([](const plat::MessageBoxCall& call) {
        Say("box " + plat::Utf16ToUtf8(call.caption) + "|" + plat::Utf16ToUtf8(call.text));
        return IDOK;
    });
    ArmFaults();
    const int code = RunWinMain(argc, argv, wWinMain);
    Say(std::string("entry returned gdi+ ") + (GdiplusUp() ? "up" : "down"));
    Say("exit " + std::to_string(code));
    return code;
}
