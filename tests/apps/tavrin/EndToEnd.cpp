/*
 * Runs the control panel program inside a test process and collects what a test checks afterwards.
 * Prepare gives the process folders and environment of its own, Run stores the asked-for settings
 * and passes hooks to Tavrin::Run, and the hooks boot the machine, tick the Scenario and tear
 * down. Log lines arrive through NotingSink into file-wide state, because the sink is a plain
 * function; the ended hook copies them into the rig, where Sets and Log read them. The static
 * helpers read result lines, pictures and control positions for the assertions.
 */
#include "tests/apps/tavrin/EndToEnd.h"

#include "VXFramework/Application/ApplicationBaseWin.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/System/Brannet.h"
#include "outside/Pellicor/PellicorSim.h"
#include "platform/base/Utf16.h"
#include "platform/gdiplus/Internal.h"
#include "platform/ks/KsObjects.h"
#include "platform/nt/DeviceObject.h"
#include "platform/win32/Files.h"
#include "platform/win32/Modules.h"
#include "platform/win32/ShellFolders.h"
#include "sim/machine/Machine.h"
#include "tests/UI/TestSkin.h"
#include "tests/support/CallLog.h"

#include <cairo.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <unistd.h>

namespace tavrintest {

namespace {

// The guard of a run: a scenario that never completes ends here, not in a hang.
constexpr double kGuardSeconds = 60;

// The program is the process's one: a second run in one process is not a scenario of its own.
bool ranInThisProcess = false;

// The client library's log, collected while the program runs.
testsupport::CallLog runLog;

// Its disconnects and its release, noted with whether GDI+ still ran (the program's shutdown
// order); the library logs from more than one thread.
std::mutex notesLock;
std::vector<ProgramRig::ShutdownNote> shutdownNotes;
// The device object on which the control filter's handles are opened, from the boot to the
// program's end, held by a reference of its own (a re-plugged device leaves it deleted, but
// readable).
std::atomic<PDEVICE_OBJECT> controlDevice{nullptr};

// Gives -1 without a device, which keeps "no device" apart from a device with 0 open files.
LONG ControlFilesOpen() {
    const PDEVICE_OBJECT device = controlDevice.load();
    return device ? device->OpenFiles.load() : -1;
}

// The context is the CallLog given to SetLogSink. Every line is forwarded to it;
// "XCTL_ReleaseAll() -> 0" is noted as well, while a line starting "XCTL_SetParamValue(" is not.
void NotingSink(void* context, const char* line) {
    testsupport::CallLog::Sink(context, line);
    const std::string text(line);
    if (text.rfind("XCTL_DisconnectDevice(", 0) == 0 || text.rfind("XCTL_ReleaseAll(", 0) == 0) {
        std::lock_guard lock(notesLock);
        // GDI+ and the file count are sampled while the line is being logged, so a note describes
        // that moment and not the end of the run.
        shutdownNotes.push_back({text, Gdiplus::detail::Started(), ControlFilesOpen()});
    }
}

// Writes a value into one of the program's settings files ("AppSettings.ini" in the common
// application data, "UserSettings.ini" in the user's), where the program will read it.
void StoreSetting(int shellFolder, const char16_t* file, const char16_t* key, LONG value) {
    WCHAR base[MAX_PATH] = {};
    // A failed ASSERT returns from this function alone: Run still starts the program, with the
    // test already marked as failed.
    ASSERT_EQ(SHGetFolderPathW(nullptr, shellFolder | CSIDL_FLAG_CREATE, nullptr, 0, base), S_OK);
    std::u16string folder = std::u16string(base) + u"\\Harlex";
    // CreateDirectoryW makes one level at a time, so the parent comes first. The results go
    // unchecked because a folder that exists already will do.
    CreateDirectoryW(reinterpret_cast<LPCWSTR>(folder.c_str()), nullptr);
    folder += u"\\{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";
    CreateDirectoryW(reinterpret_cast<LPCWSTR>(folder.c_str()), nullptr);
    VX::RCPtr<VX::LBrannet> settings = VX::LBrannet::Create();
    ASSERT_EQ(settings->Load(VX::IBrannet::Text()), S_OK);
    LONG handle = 0;
    settings->OpenIniFile(VX::IBrannet::Text((folder + u"\\" + file).c_str()),
                          VX::IBrannet::Text(u"1_0_0"), VX::IBrannet::Text(u"Tavrin Control Panel"),
                          handle);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(settings->SetIniValueInt(handle, VX::IBrannet::Text(key), value), S_OK);
    EXPECT_EQ(settings->WriteIniFile(handle), S_OK);
    settings->CloseIniFile(handle, 0);
    settings->Unload();
}

// The rate-button skin after the program's own: its second skin.
void AddRateButtonsSkin(VX::LControlFactory& factory) {
    const std::string document = ui::test::RateButtonsSkinDocument();
    factory.PrepareSkinParse();
    EXPECT_EQ(factory.ParseXML(reinterpret_cast<const BYTE*>(document.data()),
                               static_cast<ULONG>(document.size())),
              S_OK)
        << factory.GetLastErrorText().ToNarrow().c_str();
    // The program's own skin has index 0 and this one index 1, the value a test puts in skinIndex
    // to start with it.
    EXPECT_EQ(factory.GetSkinCount(), 2);
}

} // namespace

// Returns the scenario so that calls can be chained. Add the steps before the run: Tick holds a
// reference into the vector while an action runs, and growing the vector there would invalidate
// it.
Scenario& Scenario::Then(std::string name, Condition until, Action act) {
    steps.push_back(Step{std::move(name), std::move(until), std::move(act)});
    return *this;
}

// Several steps can run in one tick: if the next condition holds right after an action, its step
// follows at once. A scenario without steps is done at the first tick.
bool Scenario::Tick(Tavrin::Session& session) {
    while (!Done() && steps[next].until(session)) {
        // The index moves on before the action runs, so a step acts once, and Pending called from
        // an action names the following step.
        const Step& step = steps[next++];
        if (step.act)
            step.act(session);
    }
    return Done();
}

bool ProgramRig::Prepare() {
    if (ranInThisProcess)
        return false;
    ranInThisProcess = true;
    // The process ID keeps tests running side by side apart; remove_all clears what an earlier
    // process with the same ID may have left.
    folder = std::filesystem::temp_directory_path() / ("tavrin-e2e-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "run");
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    setenv("VX_REGISTRY_FILE", "", 1);
    setenv("VX_SHELL_EXECUTE", "record", 1);
    // The program is Tavrin, whatever the test's file is called (its MFC profile is named so).
    plat::SetExecutablePath(u"C:\\Tavrin.exe");
    options.offscreen = true;
    options.png = (folder / "tavrin.png").string();
    options.seconds = kGuardSeconds;
    return true;
}

void ProgramRig::CleanUp(bool failed) {
    // The folder is still empty when Prepare refused the run, so a skipped test removes nothing.
    if (!folder.empty() && !failed)
        std::filesystem::remove_all(folder);
}

// The hooks capture this function's locals by reference, so they are valid only until Tavrin::Run
// returns. Settings must be stored before that call, for the program to find them at its start.
Tavrin::RunResult ProgramRig::Run(Scenario& scenario) {
    Tavrin::RunHooks hooks;
    HMODULE library = nullptr;
    // With -1 nothing is asked for, 0 goes into the settings file, and 1 becomes a command-line
    // argument without touching the file.
    if (rendererType == 1)
        program.push_back("-renderer_gdi");
    else if (rendererType >= 0)
        StoreSetting(CSIDL_COMMON_APPDATA, u"AppSettings.ini", u"RendererType", rendererType);
    if (skinIndex >= 0)
        StoreSetting(CSIDL_LOCAL_APPDATA, u"UserSettings.ini", u"CurrentSkinIndex", skinIndex);
    if (rateButtonsSkin)
        hooks.skinsLoaded = AddRateButtonsSkin;
    hooks.machineOptions = machineOptions;
    hooks.booted = [&](MachineSim::Machine& machine) {
        PDEVICE_OBJECT device =
            machine.KsDevice() ? machine.KsDevice()->FunctionalDeviceObject : nullptr;
        // The reference is taken before the pointer is published, so ControlFilesOpen never sees a
        // device this rig does not hold.
        if (device)
            device->AddRef();
        controlDevice = device;
        // The machine boots beside the program's first steps; its start-up waits for it.
        EXPECT_FALSE(VX::ApplicationPointer()) << "the program's start-up began before the boot";
        // This reference is the test's own and keeps the library loaded until the ended hook frees
        // it, even after the program has let go.
        library = LoadLibraryW(u"PellicorDevice.dll");
        pellicor::PellicorLibraryControl control(library);
        ASSERT_TRUE(control.IsBound());
        control.SetLogSink(&NotingSink, &runLog);
        if (missingDriverInterface)
            control.SetRemoteDefault(-7, nullptr, 0);
    };
    // The guard ends a stalled scenario with the display too, where the launcher does not.
    const auto guard = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<long long>(kGuardSeconds * 1000));
    // Makes the failure and the exit request happen once; a tick that still comes later goes to
    // the scenario again.
    bool guarded = false;
    hooks.tick = [&](Tavrin::Session& session) {
        if (!guarded && std::chrono::steady_clock::now() >= guard) {
            guarded = true;
            std::string sofar;
            for (const std::string& line : runLog.Lines())
                sofar += line + "\n";
            ADD_FAILURE() << "the scenario stalled at: " << scenario.Pending()
                          << "\nthe client library's log so far:\n"
                          << sofar;
            session.RequestExit();
            return true;
        }
        return scenario.Tick(session);
    };
    hooks.ended = [&](MachineSim::Machine&) {
        stream.Close();
        // Counted before the exchange below, which clears the pointer and would turn the result
        // into -1.
        controlFilesOpenAtEnd = ControlFilesOpen();
        if (PDEVICE_OBJECT device = controlDevice.exchange(nullptr))
            device->Release();
        // Copied before the control is reset, so nothing logged from here on counts in Sets or
        // Log.
        log = runLog.Lines();
        pellicor::PellicorLibraryControl control(library);
        if (control.IsBound()) {
            control.Reset();
            control.SetLogSink(nullptr, nullptr);
        }
        if (library)
            FreeLibrary(library);
        // GetModuleHandleW adds no reference of its own: null means that no holder is left. A
        // library that never loaded gives false.
        libraryUnloaded = library && !GetModuleHandleW(u"PellicorDevice.dll");
    };
    return Tavrin::Run(options, program, hooks);
}

std::vector<std::string> ProgramRig::LogSoFar() {
    return runLog.Lines();
}

LONG ProgramRig::ControlFilesOpenNow() {
    return ControlFilesOpen();
}

std::vector<ProgramRig::ShutdownNote> ProgramRig::ShutdownNotes() const {
    std::lock_guard lock(notesLock);
    return shutdownNotes;
}

// The first line with the key wins.
std::string ProgramRig::Line(const Tavrin::RunResult& result, const std::string& key) {
    for (const Tavrin::Line& line : result.lines)
        if (line.key == key)
            return line.value;
    return "(no line)";
}

// Cairo returns a surface in an error state, not null, for an unreadable file, so the status is
// checked first and the surface is destroyed either way.
bool ProgramRig::IsPng(const std::string& path, int width, int height) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    const bool ok = cairo_surface_status(image) == CAIRO_STATUS_SUCCESS &&
                    cairo_image_surface_get_width(image) == width &&
                    cairo_image_surface_get_height(image) == height;
    cairo_surface_destroy(image);
    return ok;
}

// Gives 0 for an unreadable picture or a rectangle outside it, including the empty one
// RectInWindow returns for a missing control; a check for more than one colour then fails.
std::size_t ProgramRig::ColoursIn(const std::string& path, const RECT& rect) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    std::set<std::uint32_t> colours;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(image);
        const int width = cairo_image_surface_get_width(image);
        const int height = cairo_image_surface_get_height(image);
        const int stride = cairo_image_surface_get_stride(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        // The rectangle is clipped to the picture, right and bottom exclusive: left -5 and right
        // 10 read columns 0 to 9.
        for (LONG y = std::max(0, static_cast<int>(rect.top));
             y < std::min(height, static_cast<int>(rect.bottom)); ++y)
            for (LONG x = std::max(0, static_cast<int>(rect.left));
                 x < std::min(width, static_cast<int>(rect.right)); ++x)
                colours.insert(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4));
    }
    cairo_surface_destroy(image);
    return colours.size();
}

RECT ProgramRig::RectInWindow(Tavrin::Session& session, const std::string& path) {
    const VX::RCPtr<VX::LControl> control = session.Find(path);
    if (!control)
        return RECT{};
    const VX::PointT<double> at = control->GetPositionInRoot();
    const VX::RectT<double>& rect = control->GetRect();
    // Edges are summed first and truncated after: x 10.6 with width 20.5 gives left 10 and right
    // 31.
    return RECT{static_cast<LONG>(at.x), static_cast<LONG>(at.y),
                static_cast<LONG>(at.x + rect.width), static_cast<LONG>(at.y + rect.height)};
}

// The separators on both sides keep ID 4 from matching 44. Refused requests count too, as the
// result is not looked at. Before the run has ended the count is 0.
std::size_t ProgramRig::Sets(std::int32_t id) const {
    const std::string named = ", " + std::to_string(id) + ", ";
    std::size_t sets = 0;
    for (const std::string& line : log)
        sets += line.rfind("XCTL_SetParamValue(", 0) == 0 && line.find(named) != std::string::npos;
    return sets;
}

std::string ProgramRig::Log() const {
    std::string text;
    for (const std::string& line : log)
        text += line + "\n";
    return text;
}

} // namespace tavrintest
