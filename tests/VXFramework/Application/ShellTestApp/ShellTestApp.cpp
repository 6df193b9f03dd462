/*
 * Plays a scripted scenario against the real application and logs what happens as lines of text.
 * SetScenario must come before RunShell, which runs the program's wWinMain with its own argv and
 * then logs the saved placement and the exit code. While the program runs, each idle pass ends in
 * Drive, which performs the current step, polls its condition and logs its report. Notifications
 * arriving in between only raise counters that the steps' conditions read. The scenario, the log
 * and the application pointer are process-wide, and that pointer is set only from the end of
 * start-up to the end of the run.
 */
#include "tests/VXFramework/Application/ShellTestApp/ShellTestApp.h"

#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/Controls/TextBox.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "platform/base/Utf16.h"
#include "platform/mfc/Wnd.h"
#include "platform/user32/Clipboard.h"
#include "platform/user32/FrameBuffer.h"
#include "platform/user32/Input.h"
#include "platform/user32/Messages.h"
#include "platform/user32/Painting.h"
#include "platform/user32/Testing.h"
#include "platform/user32/WindowStyles.h"
#include "platform/user32/Windows.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/GlobalMemory.h"
#include "platform/win32/Paths.h"

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace shelltest {

namespace {

using VX::RCPtr;

// Counted from the moment a step acts, not from the start of the scenario, and looked at only when
// an idle pass reaches Drive.
constexpr auto kStepGuard = std::chrono::seconds(30);
constexpr UINT kF5 = 0x74;
constexpr UINT kEnd = 0x23;

// The skin's colours (0xRRGGBB).
constexpr std::uint32_t kWindowColour = 0xD3D3D3;
constexpr std::uint32_t kButtonColour = 0x2040C0;
constexpr std::uint32_t kOverlayColour = 0xC03030;

// Not an owner: set at the end of RunApplicationStartup and cleared by RunShell once wWinMain has
// returned.
ShellTestApp* g_app = nullptr;
bool g_echo = false;

// Drive holds references into this object while a step's functions run, so a step must not call
// SetScenario.
Scenario& CurrentScenario() {
    static Scenario scenario;
    return scenario;
}

std::string Utf8(const Text& text) {
    return std::string(VX::StringT<char, WCHAR>(text).c_str());
}

// A key pressed and released, with Ctrl held around it when asked.
void Press(UINT virtualKey, bool ctrl = false) {
    // Ctrl goes down before the key and up after it, so both key events arrive with it held and it
    // does not stay down for later steps.
    if (ctrl)
        plat::InjectKey(VK_CONTROL, true);
    plat::InjectKey(virtualKey, true);
    plat::InjectKey(virtualKey, false);
    if (ctrl)
        plat::InjectKey(VK_CONTROL, false);
}

// The text of CF_UNICODETEXT on the system clipboard; "<none>" without one.
std::string ClipboardText() {
    // A clipboard that cannot be opened gives a text of its own, so a polling step simply finds no
    // match and tries again at the next idle pass.
    if (!OpenClipboard(nullptr))
        return "<closed>";
    std::string text = "<none>";
    // The block stays the clipboard's property: it is unlocked but not freed, and its text is
    // copied before CloseClipboard.
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
        const auto* data = static_cast<const char16_t*>(GlobalLock(block));
        text = plat::Utf16ToUtf8(std::u16string(data));
        GlobalUnlock(block);
    }
    CloseClipboard();
    return text;
}

// Null when the control is missing or is not a text box. The reference taken by Control ends here,
// so the pointer is good only while the window's control tree keeps the control.
VX::LTextBox* TextBox() {
    return dynamic_cast<VX::LTextBox*>(Control("boxText").Get());
}

RCPtr<VX::LRootWindow> MainRootWindow() {
    ShellTestApp* app = App();
    return app && app->GetRootWindowCount() > 0 ? app->GetRootWindow(0) : nullptr;
}

// The window's client area dumped as a PNG and read back: what a control's rectangle holds.
class Dump {
public:
    Dump() {
        // SHELL_PNG names a file that is kept for looking at; otherwise a temporary file is used,
        // with the process id in its name so that test processes running side by side do not
        // overwrite each other's.
        const char* kept = std::getenv("SHELL_PNG");
        path = kept ? std::string(kept)
                    : (std::filesystem::temp_directory_path() /
                       ("shell_test_app_" + std::to_string(getpid()) + ".png"))
                          .string();
        if (plat::DumpWindowPng(MainWindow(), path.c_str()))
            surface = cairo_image_surface_create_from_png(path.c_str());
        // The surface is already decoded in memory, so the file is no longer needed.
        if (!kept)
            std::filesystem::remove(path);
    }
    ~Dump() {
        if (surface)
            cairo_surface_destroy(surface);
    }
    // A copy would destroy the same surface a second time.
    Dump(const Dump&) = delete;
    Dump& operator=(const Dump&) = delete;

    // Both tests are needed: the pointer is null when the window could not be dumped, while cairo
    // reports an unreadable PNG through a non-null surface with an error status.
    bool Read() const { return surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    std::uint32_t Pixel(int x, int y) const {
        // The stride is in bytes, so the row is found on the byte pointer before it is read as
        // 32-bit pixels. The mask drops the top byte, leaving 0xRRGGBB as in the colour constants.
        // The coordinates are not checked here; CountIn clips them.
        const auto* row =
            cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
    }
    // Pixels of the rectangle that are not the window's colour, and of those the ones of `colour`.
    struct Count {
        int area = 0;
        int other = 0;
        int matching = 0;
    };
    Count CountIn(const RECT& r, std::uint32_t colour) const {
        Count count;
        const int width = cairo_image_surface_get_width(surface);
        const int height = cairo_image_surface_get_height(surface);
        // The rectangle is clipped to the image, so one that is empty or wholly outside gives an
        // area of 0.
        for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, height); ++y)
            for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, width); ++x) {
                const std::uint32_t p = Pixel(x, y);
                ++count.area;
                count.other += p != kWindowColour;
                count.matching += p == colour;
            }
        return count;
    }

private:
    std::string path;
    cairo_surface_t* surface = nullptr;
};

// The lines about what the window shows.
std::string DescribeWindow() {
    Dump dump;
    if (!dump.Read())
        return "no dump";
    std::ostringstream lines;
    // The button: its face fills it, with its text on it.
    const Dump::Count button = dump.CountIn(ClientRectOf("buttonGo"), kButtonColour);
    // More than half must be face colour, and something must be neither face nor window colour,
    // which is the text. Of 100 pixels, 60 matching and 70 other pass; 60 and 60 fail because no
    // text shows.
    lines << (button.matching * 2 > button.area && button.other > button.matching
                  ? "button drawn"
                  : "button missing")
          << "\n";
    // The label: its text on the window's colour.
    const Dump::Count label = dump.CountIn(ClientRectOf("labelName"), 0);
    // Only the count of pixels off the window's colour matters here; the colour 0 handed to
    // CountIn plays no part.
    lines << (label.other >= 20 ? "label drawn" : "label missing") << "\n";
    // The overlay where it hangs above its parent, outside the parent's rectangle.
    const RECT overlay = ClientRectOf("panelFrame/overlay");
    const RECT parent = ClientRectOf("panelFrame");
    // The strip runs from the overlay's top down to the parent's top: with tops at 40 and 60 it is
    // 20 rows high. An overlay that does not reach above its parent gives an empty strip, which
    // the area test turns into "overlay missing".
    const Dump::Count outside =
        dump.CountIn({overlay.left, overlay.top, overlay.right, parent.top}, kOverlayColour);
    lines << (outside.area > 0 && outside.matching == outside.area ? "overlay drawn"
                                                                   : "overlay missing");
    return lines.str();
}

// The main window's placement as the program saved it.
std::string SavedPlacement() {
    CWinApp* mfc = AfxGetApp();
    BYTE* data = nullptr;
    UINT bytes = 0;
    // The order matters: the profile is read only when an application object and its registry key
    // exist. A run that ended before saving anything ends up here too.
    if (!mfc || !mfc->m_pszRegistryKey ||
        !mfc->GetProfileBinary(ShellTestApp::kClassName, u"WP", &data, &bytes))
        return "placement none";
    // GetProfileBinary allocates the buffer with new[] and leaves it to the caller, so it is owned
    // before the early return below.
    std::unique_ptr<BYTE[]> owned(data);
    // The size is checked first because the copy below reads a whole WINDOWPLACEMENT.
    if (bytes != sizeof(WINDOWPLACEMENT))
        return "placement of " + std::to_string(bytes) + " bytes";
    WINDOWPLACEMENT placement{};
    std::memcpy(&placement, data, sizeof placement);
    const RECT& r = placement.rcNormalPosition;
    return "placement " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
           std::to_string(r.right) + " " + std::to_string(r.bottom);
}

// Whether a comes before b in the order of top-level windows, topmost first.
bool Above(HWND a, HWND b) {
    // The walk starts at the topmost sibling, and whichever window it meets first is the higher
    // one. It is false when neither is met.
    for (HWND w = GetWindow(a, GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == a)
            return true;
        if (w == b)
            return false;
    }
    return false;
}

// A plain window shown above the main window, for the hand-over to raise the main window over.
HWND g_cover = nullptr;

void ShowCover() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = u"ShellTestCover";
    RegisterClassW(&windowClass);
    g_cover = CreateWindowExW(0, windowClass.lpszClassName, u"cover", WS_POPUP, 0, 0, 100, 100,
                              nullptr, nullptr, nullptr, nullptr);
    // Shown without activation, so the cover does not take the activation from the main window.
    ShowWindow(g_cover, SW_SHOWNOACTIVATE);
}

} // namespace

RCPtr<ShellTestApp> ShellTestApp::Create(const RCPtr<VX::LControlFactory>& factory,
                                         const RCPtr<VX::LStringTable>& frameworkStrings,
                                         const Text& commandLine) {
    return RCPtr<ShellTestApp>(new ShellTestApp(factory, frameworkStrings, commandLine));
}

HRESULT ShellTestApp::RunApplicationStartup() {
    // Looked at before the base class's start-up runs, so the line tells of a splash that was up
    // by then.
    if (SplashWindow())
        Say("splash at start-up");
    const HRESULT result = LApplicationBase::RunApplicationStartup();
    RCPtr<VX::LNotificationDistributor> center(VX::GetApplicationNotificationCenter().Get());
    // The button's click is not registered here but in Drive, once the button can be found.
    for (const WCHAR* name : {u"NID_SHELL_KEY", u"NID_EDIT_COPY_REQ", u"NID_EDIT_PASTE_REQ"})
        RegisterForNotification(center, name, 0);
    // Set whatever the result is, so App() is null during start-up and valid from the first idle
    // pass.
    g_app = this;
    return result;
}

bool ShellTestApp::DoIdleWork(bool first) {
    // The flag covers the base class's idle work alone, so OnNotification can tell a hot key
    // delivered from there from one delivered elsewhere. Drive runs after it is cleared, so what a
    // step sets off directly does not count as idle.
    insideIdle = true;
    const bool more = LApplicationBase::DoIdleWork(first);
    insideIdle = false;
    Drive();
    // Drive does not ask for further idle passes: a waiting step is polled again when the next one
    // comes.
    return more;
}

HRESULT ShellTestApp::OnNotification(const RCPtr<VX::LNotification>& notification) {
    // The names go through GetNotificationID because comparing a WCHAR pointer with a literal
    // would compare addresses, not characters.
    const WCHAR* id = notification->GetID();
    if (id == VX::GetNotificationID(u"NID_LEFT_CLICK"))
        ++clicks;
    else if (id == VX::GetNotificationID(u"NID_SHELL_KEY"))
        ++(insideIdle ? hotKeysAtIdle : hotKeysElsewhere);
    else if (id == VX::GetNotificationID(u"NID_EDIT_COPY_REQ"))
        ++copyRequests;
    else if (id == VX::GetNotificationID(u"NID_EDIT_PASTE_REQ"))
        ++pasteRequests;
    // Counting does not consume the notification; the base class gets each one.
    return LApplicationBase::OnNotification(notification);
}

bool ShellTestApp::OnSecondInstanceCommandLine(const Text& commandLine) {
    ++secondInstances;
    // Said before the base class handles the command line, so this line precedes the "handed over"
    // step's report.
    Say("second instance " + Utf8(commandLine));
    return LApplicationBase::OnSecondInstanceCommandLine(commandLine);
}

void ShellTestApp::Drive() {
    // Tried at each idle pass until the button exists, then never again, so one click is counted
    // once.
    if (!listening) {
        if (RCPtr<VX::LControl> button = Control("buttonGo")) {
            RegisterForNotification(RCPtr<VX::LNotificationDistributor>(button.Get()),
                                    u"NID_LEFT_CLICK", 0);
            listening = true;
        }
    }
    Scenario& scenario = CurrentScenario();
    // Steps that are already done follow one another within a single pass: in "look", everything
    // after "shown" is reported in the same pass. The loop stops as soon as the application is
    // exiting.
    while (step < scenario.size() && !IsExiting()) {
        const Step& current = scenario[step];
        // A waiting step is visited on many passes but must act once. The flag is set before the
        // call, so a pass nested inside the action would not act again.
        if (!acted) {
            acted = true;
            stepStarted = std::chrono::steady_clock::now();
            if (current.act)
                current.act();
        }
        // A step without a condition is done as soon as it has acted. Otherwise the condition is
        // tested in the same pass as the action, then once per pass.
        if (current.done && !current.done()) {
            if (std::chrono::steady_clock::now() - stepStarted > kStepGuard) {
                Say("stuck " + current.name + (current.report ? ": " + current.report() : ""));
                // Moving past the last step keeps "stuck" from being said again and skips the
                // remaining steps; the exit request then ends the run instead of leaving it
                // hanging.
                step = scenario.size();
                VX::GetApplicationNotificationCenter()->PostNamedNotification(u"NID_APP_EXIT_REQ",
                                                                              nullptr);
            }
            return;
        }
        // A report replaces the step's name and may hold several lines, each logged as its own
        // entry: "picture" becomes three, and "clicked" appears as "clicks 1".
        std::istringstream lines(current.report ? current.report() : current.name);
        for (std::string line; std::getline(lines, line);)
            Say(line);
        ++step;
        // Cleared together with the advance, or the next step would wait without having acted.
        acted = false;
    }
}

ShellTestApp* App() {
    return g_app;
}

// Nothing clears the log, so it holds the lines of the whole process.
std::vector<std::string>& ShellLog() {
    static std::vector<std::string> log;
    return log;
}

void Say(const std::string& line) {
    ShellLog().push_back(line);
    if (g_echo) {
        std::printf("%s\n", line.c_str());
        // Output to a pipe is buffered in blocks; without the flush a parent waiting for a line
        // such as "shown" would not see it while the program runs.
        std::fflush(stdout);
    }
}

void SetEcho(bool echo) {
    g_echo = echo;
}

void SetScenario(Scenario scenario) {
    CurrentScenario() = std::move(scenario);
}

// Taken by value because argv points into these strings, which must stay unchanged in number and
// place until wWinMain returns.
int RunShell(std::vector<std::string> text) {
    std::vector<char*> argv;
    for (std::string& a : text)
        argv.push_back(a.data());
    // The closing null is not counted in the argument count, as in a C main.
    argv.push_back(nullptr);
    const int code = RunWinMain(static_cast<int>(text.size()), argv.data(), wWinMain);
    g_app = nullptr;
    // Read after the run, when a close has had its chance to save; the MFC application object is a
    // global and still exists.
    Say(SavedPlacement());
    Say("exit " + std::to_string(code));
    return code;
}

HWND MainWindow() {
    CWinApp* mfc = AfxGetApp();
    return mfc && mfc->m_pMainWnd ? mfc->m_pMainWnd->GetSafeHwnd() : nullptr;
}

RCPtr<VX::LControl> Control(const char* path) {
    RCPtr<VX::LRootWindow> window = MainRootWindow();
    RCPtr<VX::LControl> control = window ? window->GetRootControl() : nullptr;
    std::istringstream names(path);
    // Each name is looked up from the control found before it: "panelFrame/overlay" finds
    // panelFrame first and overlay from there. A name that is not found ends the walk with null,
    // and an empty path gives the root control.
    for (std::string name; control && std::getline(names, name, '/');)
        control = control->FindChild(Text(plat::Utf8ToUtf16(name).c_str()));
    return control;
}

RECT ClientRectOf(const char* name) {
    RCPtr<VX::LControl> control = Control(name);
    // The empty rectangle makes the checks of DescribeWindow say "missing" for a control that is
    // not there.
    if (!control)
        return {0, 0, 0, 0};
    const VX::PointT<double> at = control->GetPositionInRoot();
    const VX::RectT<double>& rect = control->GetRect();
    // The far edges are summed before truncation: x 10.6 with width 20.6 gives 10 to 31, not 10 to
    // 30.
    return {static_cast<LONG>(at.x), static_cast<LONG>(at.y), static_cast<LONG>(at.x + rect.width),
            static_cast<LONG>(at.y + rect.height)};
}

POINT ScreenCentreOf(const char* name) {
    const RECT r = ClientRectOf(name);
    POINT point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // Control rectangles are in client coordinates, while the injected mouse works with screen
    // coordinates.
    ClientToScreen(MainWindow(), &point);
    return point;
}

HWND SplashWindow() {
    HWND window = FindWindowW(u"SplashWnd", nullptr);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // Another process on the same window layer may show a splash of the same class; only one of
    // this process counts.
    return window && process == static_cast<DWORD>(getpid()) ? window : nullptr;
}

bool ShownActiveAndPainted() {
    HWND window = MainWindow();
    RCPtr<VX::LRootWindow> root = MainRootWindow();
    RECT update{};
    // The first two tests guard the rest: a root window implies that App() is set. The last two
    // require that no drawing is pending, in the framework's dirty list or as an update region, so
    // a picture taken afterwards is complete. FALSE leaves the background unerased.
    return window && root && IsWindowVisible(window) && GetActiveWindow() == window &&
           App()->GetActiveRootWindow() == root && root->GetDirtyList().IsEmpty() &&
           !GetUpdateRect(window, &update, FALSE);
}

Step WaitUntilShown() {
    return {"shown", nullptr, ShownActiveAndPainted, nullptr};
}

Step RequestExit() {
    // Without a condition the step is reported right after posting, so "exit requested" is logged
    // before the run ends.
    return {"exit requested",
            [] {
                VX::GetApplicationNotificationCenter()->PostNamedNotification(u"NID_APP_EXIT_REQ",
                                                                              nullptr);
            },
            nullptr, nullptr};
}

// Every named scenario begins by waiting for the shown window, which lets later steps use the
// controls and App() without checks.
Scenario NamedScenario(const std::string& name) {
    if (name == "look")
        return {WaitUntilShown(),
                {"style", nullptr, nullptr,
                 [] {
                     std::ostringstream line;
                     // The mask keeps the caption, system menu, sizing border and minimise and
                     // maximise box bits. A caption (c00000), system menu (080000) and minimise
                     // box (020000) add up to ca0000; a sizing border or maximise box would change
                     // the number.
                     line << "style " << std::hex
                          << (GetWindowLongPtrW(MainWindow(), GWL_STYLE) & 0x00CF0000);
                     return line.str();
                 }},
                {"picture", nullptr, nullptr, DescribeWindow},
                RequestExit()};
    if (name == "input")
        return {WaitUntilShown(),
                {"clicked",
                 [] {
                     const POINT at = ScreenCentreOf("buttonGo");
                     // The pointer must be over the button before the press.
                     plat::InjectMouseMove(at.x, at.y);
                     plat::InjectMouseButton(plat::MouseButton::Left, true);
                     plat::InjectMouseButton(plat::MouseButton::Left, false);
                 },
                 [] { return App()->clicks > 0; },
                 [] { return "clicks " + std::to_string(App()->clicks); }},
                {"tab",
                 [] {
                     // Focus is put on the text box first so that Tab has a known start; the step
                     // is done once another control has the focus.
                     Control("boxText")->SetFocus(true);
                     Press(VK_TAB);
                 },
                 [] {
                     const RCPtr<VX::LControl>& focus = MainRootWindow()->GetFocusControl();
                     return focus && focus != Control("boxText");
                 },
                 [] { return "focus " + Utf8(MainRootWindow()->GetFocusControl()->GetName()); }},
                {"hot key", [] { Press(kF5, true); },
                 [] { return App()->hotKeysAtIdle + App()->hotKeysElsewhere > 0; },
                 [] {
                     // Both counts are given, so a hot key delivered twice or by the wrong route
                     // shows in the line.
                     return "hot key at idle " + std::to_string(App()->hotKeysAtIdle) +
                            ", elsewhere " + std::to_string(App()->hotKeysElsewhere);
                 }},
                RequestExit()};
    if (name == "clipboard")
        return {WaitUntilShown(),
                {"copied",
                 [] {
                     TextBox()->SetText(u"copy me");
                     TextBox()->SetFocus(true);
                     TextBox()->SelectRange(0, -1); // all of it
                     Press('C', true);
                 },
                 [] { return App()->copyRequests > 0 && ClipboardText() == "copy me"; },
                 [] {
                     return "clipboard " + ClipboardText() + " after " +
                            std::to_string(App()->copyRequests) + " copy requests";
                 }},
                {"pasted",
                 [] {
                     // End drops the selection and puts the caret behind the text, so the paste
                     // appends: 7 characters become 14. Pasting over the selection would leave 7,
                     // and the condition of more than 7 would not be met.
                     Press(kEnd);
                     Press('V', true);
                 },
                 [] { return App()->pasteRequests > 0 && TextBox()->GetTextLength() > 7; },
                 [] { return "text box " + Utf8(TextBox()->GetText()); }},
                RequestExit()};
    // The last step's condition is never true on purpose: the close itself ends the run, so the
    // step's name is not logged.
    if (name == "move and close")
        return {WaitUntilShown(),
                {"moved",
                 [] {
                     RECT r{};
                     GetWindowRect(MainWindow(), &r);
                     // The size is kept, so only the position differs from the one at the start.
                     MoveWindow(MainWindow(), 200, 150, r.right - r.left, r.bottom - r.top, TRUE);
                 },
                 [] {
                     RECT r{};
                     GetWindowRect(MainWindow(), &r);
                     return r.left == 200 && r.top == 150;
                 },
                 nullptr},
                {"closed from the frame", [] { plat::InjectClose(MainWindow()); },
                 [] { return false; }, nullptr}};
    // The second splash is left open when the exit is requested, so the end of the run has to take
    // it down.
    if (name == "splash")
        return {WaitUntilShown(),
                {"splash closed", nullptr, [] { return SplashWindow() == nullptr; }, nullptr},
                {"splash shown again",
                 [] { static_cast<VX::MFCFrameworkAppBase*>(AfxGetApp())->ShowSplash(); },
                 [] { return SplashWindow() != nullptr; }, nullptr},
                RequestExit()};
    if (name == "where")
        return {WaitUntilShown(),
                {"where", nullptr, nullptr,
                 [] {
                     RECT r{};
                     GetWindowRect(MainWindow(), &r);
                     return "at " + std::to_string(r.left) + " " + std::to_string(r.top);
                 }},
                RequestExit()};
    // The line "covered and minimised" tells a waiting test that it may start the second instance;
    // the next step begins at once, so the command line must arrive within kStepGuard.
    if (name == "handover")
        return {WaitUntilShown(),
                {"covered and minimised",
                 [] {
                     ShowCover();
                     ShowWindow(MainWindow(), SW_MINIMIZE);
                 },
                 [] { return IsIconic(MainWindow()) && Above(g_cover, MainWindow()); }, nullptr},
                {"handed over", nullptr, [] { return App()->secondInstances > 0; },
                 [] {
                     return std::string(IsIconic(MainWindow()) ? "minimised" : "restored") +
                            (Above(MainWindow(), g_cover) ? ", above the cover"
                                                          : ", under the cover");
                 }},
                RequestExit()};
    // With an unknown or empty name Drive has nothing to do, and the program runs until something
    // else closes it.
    return {};
}

} // namespace shelltest

namespace {

// The MFC application object. With SHELL_SPLASH_FOLDER set, the splash image is that folder's
// Splash.png (the folder is drive S), as a program whose resources are files would have it.
class ShellMfcApp : public VX::MFCFrameworkApp<shelltest::ShellTestApp> {
public:
    void GetSplashImagePath(Text& path) override {
        const char* folder = std::getenv("SHELL_SPLASH_FOLDER");
        if (!folder)
            return MFCFrameworkApp::GetSplashImagePath(path);
        // The drive is mapped before the path is handed back, so the path can be resolved as soon
        // as the caller has it.
        plat::SetDriveRoot(u'S', folder);
        path = u"S:\\Splash.png";
    }
};

// MFC finds its application object through this global, which must be constructed before wWinMain
// runs, and there can be only one in a process.
ShellMfcApp theShellApp;

} // namespace
