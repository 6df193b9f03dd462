#include "apps/tavrin/TavrinLauncher.h"

#include "UI/Application.h"
#include "VXFramework/Application/ApplicationBaseWin.h"
#include "VXFramework/Application/OSWindow.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "apps/tavrin/ProcessClock.h"
#include "apps/tavrin/ProgramSeed.h"
#include "platform/base/Utf16.h"
#include "platform/nt/Sim.h"
#include "platform/user32/FrameBuffer.h"
#include "platform/user32/Testing.h"
#include "platform/user32/Timers.h"
#include "platform/user32/User32.h"
#include "platform/user32/offscreen/OffscreenBackend.h"
#include "platform/user32/x11/X11.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/MessageBox.h"
#include "sim/machine/Machine.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <thread>
#include <unistd.h>

namespace Tavrin {

namespace {

using WideText = VX::StringT<WCHAR, char>;

constexpr UINT kTickMs = 20;
constexpr char kDeviceView[] = "viewDevice/";
constexpr char kProperties[] = "viewDevice/panelDriverStandardProperties/";
constexpr char kBufferPanel[] = "viewDevice/panelDriverStandardProperties/panelBufferSize/";

// When the first frame was presented, and the first frame whose screens showed the device, in
// milliseconds since the program started; negative before it.
std::atomic<double> firstFrameMs{-1};
std::atomic<double> deviceShownMs{-1};
// The session whose screens a presented frame showed, on the UI thread; null outside a run.
Session* presentingSession = nullptr;
std::thread::id uiThread;

void NoteOnce(std::atomic<double>& at) {
    double none = -1;
    at.compare_exchange_strong(none, MillisecondsSinceProgramStart());
}

// A frame was presented: the first one, and the first that showed the device. A frame is painted
// and presented on the UI thread from the controls' texts as they are at that moment.
void NoteFrame() {
    NoteOnce(firstFrameMs);
    if (deviceShownMs.load() < 0 && presentingSession && std::this_thread::get_id() == uiThread &&
        presentingSession->MainWindow() && presentingSession->ShowsDevice())
        NoteOnce(deviceShownMs);
}

// The offscreen backend, noting the frames it presents.
class FrameNotingBackend : public plat::OffscreenBackend {
public:
    void Present(HWND window, const plat::FrameBuffer& buffer, const RECT* rects,
                 UINT count) override {
        if (count > 0)
            NoteFrame();
        OffscreenBackend::Present(window, buffer, rects, count);
    }
};

// "offscreen" or "x11": X11 when DISPLAY names a display it can open, unless asked otherwise.
std::string ChooseBackend(const LauncherOptions& options) {
    const char* display = std::getenv("DISPLAY");
    if (!options.offscreen && display && *display) {
        // A process that has chosen X11 already (a test under its own server) keeps it.
        if (plat::X11Display() || plat::UseX11Backend())
            return "x11";
        std::cerr << "Tavrin: the display " << display << " did not open; running offscreen\n";
    }
    plat::SetWindowBackend(std::make_shared<FrameNotingBackend>());
    return "offscreen";
}

std::string Utf8(const WideText& text) {
    return plat::Utf16ToUtf8(std::u16string_view(text.c_str()));
}

std::string WindowText(HWND window, int (*get)(HWND, LPWSTR, int)) {
    WCHAR buffer[512] = {};
    const int length = get(window, buffer, 512);
    return plat::Utf16ToUtf8(std::u16string_view(buffer, length > 0 ? length : 0));
}

// A device answer as text; "none" when the device did not answer.
std::string Answer(const std::optional<ULONG>& value) {
    return value ? std::to_string(*value) : std::string("none");
}

// What the launcher last read of the screens while the main window existed.
struct ScreenReading {
    bool window = false;
    std::string windowClass, caption, size, renderer;
    std::string product, attached, streaming, version, clockSource, clockStatus, bufferSize,
        sampleRate, inputLatency, outputLatency, roundTripLatency;
};

// A control's text, or what stands for a missing control.
std::string Shown(const Session& session, const std::string& path) {
    return session.Find(path) ? session.Text(path) : std::string("(missing)");
}

std::string ClockStatusShown(const Session& session) {
    const VX::RCPtr<VX::LControl> absent =
        session.Find(std::string(kProperties) + "labelClockExternalAbsent");
    const VX::RCPtr<VX::LControl> mismatch =
        session.Find(std::string(kProperties) + "labelClockRateMismatch");
    if (!absent && !mismatch)
        return "(missing)";
    if (absent && absent->IsVisible(false))
        return "external clock absent";
    if (mismatch && mismatch->IsVisible(false))
        return "rate mismatch";
    return "normal";
}

ScreenReading ReadScreens(const Session& session) {
    ScreenReading reading;
    const HWND window = session.MainWindow();
    if (!window)
        return reading;
    reading.window = true;
    reading.windowClass = WindowText(window, GetClassNameW);
    reading.caption = WindowText(window, GetWindowTextW);
    RECT frame{};
    GetWindowRect(window, &frame);
    reading.size =
        std::to_string(frame.right - frame.left) + " x " + std::to_string(frame.bottom - frame.top);
    if (VX::RCPtr<VX::LFrameworkApp> app = VX::ApplicationPointer())
        reading.renderer = std::to_string(app->GetRendererType());
    const std::string view = kDeviceView;
    const std::string properties = kProperties;
    reading.product = Shown(session, view + "labelProductName");
    reading.attached = session.Find(view + "labelAttachedState")
                           ? session.Text(view + "labelAttachedState")
                           : Shown(session, view + "buttonHardwareAttachedState");
    reading.streaming = session.Find(view + "labelStreamingStatus")
                            ? session.Text(view + "labelStreamingStatus")
                            : Shown(session, view + "buttonStreamingStatus");
    reading.version = Shown(session, view + "labelVersionNumber");
    reading.clockSource = Shown(session, properties + "comboBoxClockSource");
    reading.clockStatus = ClockStatusShown(session);
    reading.bufferSize = session.Find(std::string(kBufferPanel) + "labelValue") ||
                                 session.Find(std::string(kBufferPanel) + "comboBoxBuffer")
                             ? session.BufferSizeShown()
                             : std::string("(missing)");
    reading.sampleRate = Shown(session, properties + "panelSampleRate/comboBoxSampleRate");
    reading.inputLatency = Shown(session, properties + "labelInputLatency");
    reading.outputLatency = Shown(session, properties + "labelOutputLatency");
    reading.roundTripLatency = Shown(session, properties + "labelRoundTripLatency");
    return reading;
}

// Writes the window as a PNG at `path`. The line's value: the path, or "not written: <path>:
// <reason>". The file is opened here first, for the system's reason where it cannot be (the PNG
// writer tells only that it failed).
std::string WritePng(HWND window, const std::string& path) {
    const std::string notWritten = "not written: " + path + ": ";
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0)
        return notWritten + std::strerror(errno);
    close(file);
    if (!window) {
        unlink(path.c_str());
        return notWritten + "the main window was gone";
    }
    if (!plat::DumpWindowPng(window, path.c_str())) {
        unlink(path.c_str());
        return notWritten + "the window's picture could not be encoded";
    }
    return path;
}

// The watch on the UI thread's timer.
struct Watch {
    Watch(Session& session, const LauncherOptions& options, const RunHooks& hooks, bool offscreen)
        : session(session), options(options), hooks(hooks), offscreen(offscreen),
          deadline(std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<long long>(options.seconds * 1000))),
          png("not written: " + options.png + ": the window was on the display") {}

    Session& session;
    const LauncherOptions& options;
    const RunHooks& hooks;
    bool offscreen;
    std::chrono::steady_clock::time_point deadline;
    bool scenarioDone = !hooks.tick;
    bool ending = false;
    ScreenReading reading;
    std::string png;
    // Rectangles the X11 backend had presented at the last tick.
    std::uint64_t presented = 0;

    void Tick() {
        if (!session.MainWindow())
            return;
        if (!offscreen && plat::X11PresentedRectangles() > presented) {
            presented = plat::X11PresentedRectangles();
            NoteFrame();
        }
        if (!scenarioDone)
            scenarioDone = hooks.tick(session);
        reading = ReadScreens(session);
        if (!offscreen || ending)
            return;
        const bool ready = scenarioDone && deviceShownMs.load() >= 0 && session.ShowsDevice();
        if (ready || std::chrono::steady_clock::now() >= deadline)
            End();
    }

    void End() {
        ending = true;
        png = WritePng(session.MainWindow(), options.png);
        session.RequestExit();
    }
};

Watch* activeWatch = nullptr;

// The machine's boot on a thread of its own, beside the program's start: GDI+, the string tables
// and the skin need no machine. The program's application object waits for it at the end of
// InitInstance, the last step before its start-up looks for the device; the hook that follows
// the boot runs there, on the program's thread.
class MachineBoot {
public:
    MachineBoot(MachineSim::Machine& machine, const RunHooks& hooks)
        : machine(machine), hooks(hooks),
          thread([this] { booted = this->machine.Boot() && RecordPluggedDevice(this->machine); }) {}
    ~MachineBoot() { Wait(); }
    MachineBoot(const MachineBoot&) = delete;
    MachineBoot& operator=(const MachineBoot&) = delete;

    // Whether the machine runs with its device recorded; the first call waits for the boot and
    // then runs the hook.
    bool Wait() {
        if (thread.joinable()) {
            thread.join();
            if (booted && hooks.booted)
                hooks.booted(machine);
        }
        return booted;
    }

private:
    MachineSim::Machine& machine;
    const RunHooks& hooks;
    bool booted = false;
    std::thread thread;
};

MachineBoot* activeBoot = nullptr;

// The program's one application object: LApplication's, offering the run's control factory to
// its hook once the program's skins are loaded; its InitInstance waits for the machine's boot and
// fails when the machine did not boot.
class TavrinApp : public VX::MFCFrameworkApp<LApplication> {
public:
    BOOL InitInstance() override {
        if (!MFCFrameworkApp::InitInstance())
            return FALSE;
        return !activeBoot || activeBoot->Wait() ? TRUE : FALSE;
    }

protected:
    VX::RCPtr<VX::LFrameworkApp>
    CreateApplication(const VX::RCPtr<VX::LControlFactory>& factory,
                      const VX::RCPtr<VX::LStringTable>& frameworkStrings,
                      const Text& commandLine) override {
        if (activeWatch && activeWatch->hooks.skinsLoaded && factory)
            activeWatch->hooks.skinsLoaded(*factory);
        return MFCFrameworkApp::CreateApplication(factory, frameworkStrings, commandLine);
    }
};

TavrinApp theApp;

void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD) {
    if (activeWatch)
        activeWatch->Tick();
}

std::vector<Line> MakeLines(const std::string& backend, const ScreenReading& shown,
                            DeviceAnswers& device, const std::string& png, int exitCode) {
    const std::string none = shown.window ? "" : "(no window)";
    auto screen = [&](const std::string& value) { return shown.window ? value : none; };
    auto milliseconds = [](double ms) {
        char text[32] = "none";
        if (ms >= 0)
            std::snprintf(text, sizeof text, "%.1f", ms);
        return std::string(text);
    };
    return {
        {"backend", backend},
        {"window class", screen(shown.windowClass)},
        {"window caption", screen(shown.caption)},
        {"window size", screen(shown.size)},
        {"renderer type", screen(shown.renderer)},
        {"product label", screen(shown.product)},
        {"attached", screen(shown.attached)},
        {"streaming", screen(shown.streaming)},
        {"version", screen(shown.version)},
        {"clock source", screen(shown.clockSource)},
        {"clock status",
         screen(shown.clockStatus) + " (device " + Answer(device.SyncState()) + ")"},
        {"buffer size", screen(shown.bufferSize) + " (device " + Answer(device.BufferSize()) + ")"},
        {"sample rate", screen(shown.sampleRate) + " (device " + Answer(device.SampleRate()) + ")"},
        {"input latency", screen(shown.inputLatency)},
        {"output latency", screen(shown.outputLatency)},
        {"round-trip latency", screen(shown.roundTripLatency)},
        {"png", png},
        {"first frame ms", milliseconds(firstFrameMs.load())},
        {"device shown ms", milliseconds(deviceShownMs.load())},
        {"exit code", std::to_string(exitCode)},
    };
}

} // namespace

HWND Session::MainWindow() const {
    VX::RCPtr<VX::LFrameworkApp> app = VX::ApplicationPointer();
    auto* services = dynamic_cast<VX::LApplicationServices*>(app.Get());
    VX::OSWindow* window = services ? services->GetMainWindow() : nullptr;
    return window ? window->GetSafeHwnd() : nullptr;
}

VX::RCPtr<VX::LControl> Session::Find(const std::string& path) const {
    VX::RCPtr<VX::LFrameworkApp> app = VX::ApplicationPointer();
    if (!app || app->GetRootWindowCount() == 0)
        return nullptr;
    VX::RCPtr<VX::LControl> control = app->GetRootWindow(0)->GetRootControl();
    for (size_t start = 0; control && start < path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        control = control->FindChild(
            WideText(plat::Utf8ToUtf16(path.substr(start, end - start)).c_str()));
        start = end + 1;
    }
    return control;
}

std::string Session::Text(const std::string& path) const {
    const VX::RCPtr<VX::LControl> control = Find(path);
    return control ? Utf8(control->GetText()) : std::string();
}

std::string Session::AppString(const char16_t* id) const {
    VX::RCPtr<VX::LFrameworkApp> app = VX::ApplicationPointer();
    WideText text;
    if (app && app->GetApplicationStringTable() &&
        app->GetApplicationStringTable()->GetString(WideText(id), text))
        return Utf8(text);
    return {};
}

bool Session::Click(const std::string& path) const {
    return Click(Find(path));
}

bool Session::Click(const VX::RCPtr<VX::LControl>& control) const {
    const HWND window = MainWindow();
    if (!control || !window)
        return false;
    const VX::PointT<double> position = control->GetPositionInRoot();
    const VX::RectT<double>& rect = control->GetRect();
    POINT point{static_cast<LONG>(position.x + rect.width / 2),
                static_cast<LONG>(position.y + rect.height / 2)};
    ClientToScreen(window, &point);
    plat::InjectMouseMove(point.x, point.y);
    plat::InjectMouseButton(plat::MouseButton::Left, true);
    plat::InjectMouseButton(plat::MouseButton::Left, false);
    return true;
}

std::string Session::BufferSizeShown() const {
    const VX::RCPtr<VX::LControl> combo = Find(std::string(kBufferPanel) + "comboBoxBuffer");
    if (combo && combo->IsVisible(false))
        return Utf8(combo->GetText());
    return Text(std::string(kBufferPanel) + "labelValue");
}

bool Session::ShowsDevice() const {
    const std::string attached = AppString(u"ATTACHED_STATE_ATTACHED");
    if (attached.empty() || Text(std::string(kDeviceView) + "labelAttachedState") != attached)
        return false;
    const std::optional<ULONG> size = device.BufferSize();
    return size && BufferSizeShown() == std::to_string(*size);
}

void Session::RequestExit() const {
    if (const VX::RCPtr<VX::LNotificationCenter>& center = VX::GetApplicationNotificationCenter())
        center->PostNamedNotification(u"NID_APP_EXIT_REQ", nullptr);
}

RunResult Run(const LauncherOptions& options, const std::vector<std::string>& program,
              const RunHooks& hooks) {
    RunResult result;
    const std::string backend = ChooseBackend(options);
    MachineSim::MachineOptions machineOptions = ProgramMachineOptions();
    if (hooks.machineOptions)
        hooks.machineOptions(machineOptions);
    MachineSim::Machine machine(std::move(machineOptions));
    MachineBoot boot(machine, hooks);
    DeviceAnswers device(machine);
    Session session(machine, device);
    Watch watch(session, options, hooks, backend == "offscreen");
    activeWatch = &watch;
    activeBoot = &boot;
    presentingSession = &session;
    uiThread = std::this_thread::get_id();
    const UINT_PTR timer = SetTimer(nullptr, 0, kTickMs, OnTick);

    std::vector<char*> argv;
    for (const std::string& argument : program)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    result.exitCode = RunWinMain(static_cast<int>(program.size()), argv.data(), wWinMain);

    KillTimer(nullptr, timer);
    activeWatch = nullptr;
    activeBoot = nullptr;
    presentingSession = nullptr;
    if (!boot.Wait()) {
        std::cerr << "Tavrin: the simulated machine did not boot\n";
        result.exitCode = 1;
        result.poolReport = machine.Shutdown();
        return result;
    }
    result.lines = MakeLines(backend, watch.reading, device, watch.png, result.exitCode);
    device.Close();
    if (hooks.ended)
        hooks.ended(machine);
    result.poolReport = machine.Shutdown();
    return result;
}

void PrintLines(const std::vector<Line>& lines, std::ostream& out) {
    for (const Line& line : lines)
        out << line.key << ": " << line.value << "\n";
    out.flush();
}

int Main(int argc, char** argv) {
    const LauncherArguments arguments = ParseLauncherArguments(argc, argv);
    if (arguments.help) {
        std::cout << LauncherUsage();
        return 0;
    }
    if (!arguments.error.empty()) {
        std::cerr << "Tavrin: " << arguments.error << "\n" << LauncherUsage();
        return 2;
    }
    // Without a display nobody sees a message box: say what it said (the X11 backend shows
    // boxes as windows in place of this).
    plat::SetMessageBoxHandler([](const plat::MessageBoxCall& call) {
        std::cerr << "Tavrin: message box \"" << plat::Utf16ToUtf8(call.caption)
                  << "\": " << plat::Utf16ToUtf8(call.text) << "\n";
        return plat::DefaultMessageBoxAnswer(call.type);
    });
    const RunResult result = Run(arguments.options, arguments.program);
    PrintLines(result.lines, std::cout);
    if (!result.poolReport.empty())
        std::cerr << "Tavrin: the kernel's pool was not released: " << result.poolReport << "\n";
    return result.exitCode;
}

} // namespace Tavrin
