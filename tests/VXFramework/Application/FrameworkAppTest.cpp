// The application object on the application base: the exit request, the root-window list, the
// saved skin at start-up, the busy cursor and status text, the idle work over root windows that
// close themselves, the framework's class registrations and the platform-answered services
// (clock, system font, cursors, message-box owner).
#include "VXFramework/Application/ApplicationBaseWin.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/Panel.h"
#include "VXFramework/Controls/StatusBar.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/Notification/NotificationDistributor.h"
#include "VXFramework/Renderer/Renderer.h"
#include "VXFramework/System/Brannet.h"
#include "VXFramework/System/ClipBoard.h"
#include "VXFramework/Utilities/Storage/WrapperStringable.h"
#include "VXFramework/include/CursorNames.h"
#include "platform/base/UserFaults.h"
#include "platform/base/VirtualClock.h"
#include "platform/mfc/Wnd.h"
#include "platform/user32/Clipboard.h"
#include "platform/user32/Cursors.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Messages.h"
#include "platform/user32/Testing.h"
#include "platform/win32/GlobalMemory.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Paths.h"
#include "tests/support/HeadlessWindowServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace VX::test {

namespace {

using Text = StringT<WCHAR, char>;

// Application under test. It answers the framework's questions from public fields that a test
// sets, and records skin and cursor requests before passing them to LApplicationServices, so the
// framework's own behaviour still runs. Fields that start-up reads, such as savedSkin and
// useSettings, must be set before RunApplicationStartup.
class ShellTestApp : public LApplicationBase<ShellTestApp> {
public:
    static constexpr const char* kTypeName = "class ShellTestApp";
    static RCPtr<ShellTestApp> Create(const RCPtr<LControlFactory>& factory,
                                      const RCPtr<LStringTable>& frameworkStrings,
                                      const Text& commandLine) {
        return RCPtr<ShellTestApp>(new ShellTestApp(factory, frameworkStrings, commandLine));
    }
    static const WCHAR* GetApplicationClassName() { return u"ShellTestApp_Window"; }

    bool CanExit() override { return canExit; }
    void GetSettingsVersion(Text& version) override { version = u"1_0_0"; }
    void GetMainControlName(Text& name) override { name = u"mainControl"; }
    // The user settings file C:\UserSettings.ini when useSettings is set.
    LONG OpenSettingsFile(LONG fileId) override {
        // Returning 0 stands for no settings file. Only id 1 is served, and only with useSettings
        // on, so the other tests touch no disk.
        if (!useSettings || fileId != 1)
            return 0;
        // The file is opened on the first request and its handle kept in userSettings, so later
        // calls return the same nonzero handle without opening it again.
        if (userSettings == 0)
            DoGetSettingsLibrary()->OpenIniFile(u"C:\\UserSettings.ini", Settings::kVersion,
                                                u"Shell", userSettings);
        return userSettings;
    }
    LONG GetRendererType() override { return 1; }
    LONG GetSavedSkinIndex() override {
        // With useSettings the framework's own lookup runs. Otherwise savedSkin is handed over
        // exactly as the test set it, even when out of range, so that start-up has to bring it
        // into range.
        return useSettings ? LApplicationServices::GetSavedSkinIndex() : savedSkin;
    }
    HRESULT SetSkin(LONG index) override {
        // The index is recorded before the call is passed on, so a request shows up in the list
        // even if the base refuses it.
        skinsSet.push_back(index);
        return LApplicationServices::SetSkin(index);
    }
    // The text buffer of every cursor name asked for.
    HCURSOR LoadCursorByName(const Text& name) override {
        // The buffer's address is kept, not a copy of its characters, because the tests check that
        // the shared name object itself arrived and not merely an equal text.
        cursorNames.push_back(name.c_str());
        return LApplicationServices::LoadCursorByName(name);
    }
    // Keys held, for the pointer buttons without an active window.
    HRESULT GetKeyState(ULONG virtualKey, bool& down, bool& toggled) override {
        // A key is down when it appears in keysDown. With {1, 4}, key 4 gives true and key 2 gives
        // false; an empty list means nothing is held.
        down = false;
        for (ULONG key : keysDown)
            down = down || key == virtualKey;
        toggled = false;
        return S_OK;
    }

    bool canExit = true;
    bool useSettings = false;
    // 0 means not opened yet; OpenSettingsFile fills it on demand.
    LONG userSettings = 0;
    // Used while useSettings is false; otherwise the index comes from the settings file.
    LONG savedSkin = 0;
    std::vector<LONG> skinsSet;
    std::vector<ULONG> keysDown;
    std::vector<const WCHAR*> cursorNames;

private:
    using LApplicationBase::LApplicationBase;
};

// Window services that log their closes, with a window handle of their own.
class LoggingServices final : public HeadlessWindowServices {
public:
    // The log is held by reference and shared by all the windows of a test, which is what lets the
    // test see the order of closes across windows. It must outlive these services.
    LoggingServices(std::vector<std::string>& log, std::string name, HWND handle = nullptr)
        : log(log), name(std::move(name)), handle(handle) {}
    HRESULT Close(LONG result) override {
        log.push_back("close " + name);
        return HeadlessWindowServices::Close(result);
    }
    HWND GetWindowHandle() override { return handle; }

    std::vector<std::string>& log;
    std::string name;
    HWND handle;
};

// Builds a skin document for the application "App" with skins named S0, S1 and so on. Each has a
// "mainControl" of class Framework.Panel, the name GetMainControlName returns, so every skin holds
// the control the application looks for. For 2 the list holds S0 and S1.
std::string SkinsDocument(int skins) {
    std::string text = R"(<?xml version="1.0" encoding="utf-8"?><Skins><Application Name="App">)";
    text += "<Skins>";
    for (int i = 0; i < skins; ++i)
        text +=
            "<Skin Name=\"S" + std::to_string(i) +
            R"(" FontName="DejaVu Sans" FontSize="10"><SubControl Name="mainControl" Class="Framework.Panel"><Skin Name="P"/></SubControl></Skin>)";
    text += "</Skins></Application></Skins>";
    return text;
}

// Makes a factory for "App", the same name the document's Application element carries. With 0
// skins nothing is parsed at all, which gives the start-up tests a factory without any skin.
RCPtr<LControlFactory> FactoryWithSkins(int skins) {
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"App");
    if (skins > 0) {
        const std::string document = SkinsDocument(skins);
        factory->PrepareSkinParse();
        // EXPECT is used because this function returns a value; the ASSERT macros return without
        // one and would not compile here.
        EXPECT_EQ(factory->ParseXML(reinterpret_cast<const BYTE*>(document.data()),
                                    static_cast<ULONG>(document.size())),
                  S_OK);
    }
    return factory;
}

class FrameworkAppTest : public ::testing::Test {
protected:
    // Clears what outlives a single test: the notification centers, with their subscribers and
    // pending posts, and the recorded message boxes. Without the second, a test that expects
    // exactly one box could count one from an earlier test.
    void SetUp() override {
        LNotificationCenterManager::Restart();
        plat::TakeMessageBoxCalls();
    }

    // The application is returned before start-up, so a test can still set its fields. Tests that
    // need a skin or the registered classes call RunApplicationStartup themselves.
    RCPtr<ShellTestApp> MakeApp(int skins = 1) {
        return ShellTestApp::Create(FactoryWithSkins(skins), LStringTable::Create({}), u"app");
    }

    // A root window on logging services, registered with the application.
    RCPtr<LRootWindow> AddWindow(ShellTestApp& app, const std::string& name, bool active = false,
                                 HWND handle = nullptr) {
        // The fixture owns the services and the root window gets a plain pointer. Holding them
        // through unique_ptr keeps that pointer valid while the vector grows. Services are stored
        // in the order of the AddWindow calls, so services[1] belongs to the second window added.
        services.push_back(std::make_unique<LoggingServices>(log, name, handle));
        services.back()->active = active;
        RCPtr<LRootWindow> window = LRootWindow::Create(nullptr, services.back().get());
        app.AddRootWindow(window);
        return window;
    }

    // This only queues the request. It takes effect when DoIdleWork delivers it, so each test must
    // run an idle pass before checking the result.
    static void PostExitRequest() {
        GetApplicationNotificationCenter()->PostNamedNotification(u"NID_APP_EXIT_REQ", nullptr);
    }

    // Declared before services so that it is destroyed after them, since each service holds a
    // reference to it.
    std::vector<std::string> log;
    std::vector<std::unique_ptr<LoggingServices>> services;
};

// Root window 0 counts as the main window here. Windows 2 and 1 are closed directly through their
// services, while the main one is reached by a WM_CLOSE to the MFC main window, so "close 0" does
// not appear in the log.
TEST_F(FrameworkAppTest, AnExitRequestClosesTheSecondaryWindowsFromTheLastThenTheMainWindow) {
    CWinApp mfcApp;
    CWnd mainWindow;
    ASSERT_TRUE(
        mainWindow.CreateEx(0, AfxRegisterWndClass(0), u"main", 0, 0, 0, 10, 10, nullptr, nullptr));
    mfcApp.m_pMainWnd = &mainWindow;
    // Drains the messages left by creating the window, so that the PeekMessageW checks below see
    // only what the exit request posts.
    plat::PumpUntilIdle();

    RCPtr<ShellTestApp> app = MakeApp();
    ASSERT_EQ(app->RunApplicationStartup(), S_OK);
    AddWindow(*app, "0");
    AddWindow(*app, "1");
    AddWindow(*app, "2");

    // Refused while the application cannot exit.
    app->canExit = false;
    // The refused request must leave no trace: no window closed, no exiting state and nothing in
    // the message queue.
    PostExitRequest();
    app->DoIdleWork(true);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(app->IsExiting());
    MSG message{};
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));

    app->canExit = true;
    PostExitRequest();
    app->DoIdleWork(true);
    // The second pass checks that the exit is not carried out twice; the log must still hold one
    // close per window.
    app->DoIdleWork(false);
    EXPECT_EQ(log, (std::vector<std::string>{"close 2", "close 1"}));
    EXPECT_TRUE(app->IsExiting());
    // The order matters: the main window gets its WM_CLOSE before WM_QUIT can end a message loop.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_CLOSE);
    EXPECT_EQ(message.hwnd, mainWindow.GetSafeHwnd());
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    app->Shutdown();
    // mfcApp is declared before mainWindow and so outlives it. Clearing the pointer keeps it from
    // referring to a destroyed window.
    mfcApp.m_pMainWnd = nullptr;
}

TEST_F(FrameworkAppTest, TheRootWindowListAndTheActiveWindowAndTheButtonsWithoutOne) {
    RCPtr<ShellTestApp> app = MakeApp();
    RCPtr<LRootWindow> first = AddWindow(*app, "0", true);
    RCPtr<LRootWindow> second = AddWindow(*app, "1", true);
    // Adding a window that is already listed gives back its existing index, 1 and then 0, and the
    // count stays at 2.
    EXPECT_EQ(app->AddRootWindow(second), 1);
    EXPECT_EQ(app->AddRootWindow(first), 0);
    EXPECT_EQ(app->GetRootWindowCount(), 2u);
    // Searched from the last.
    EXPECT_EQ(app->GetActiveRootWindow(), second);
    // With both windows active the last one wins. Switching off services[1] uncovers the first,
    // and switching off both leaves no active window.
    services[1]->active = false;
    EXPECT_EQ(app->GetActiveRootWindow(), first);
    services[0]->active = false;
    EXPECT_FALSE(app->GetActiveRootWindow());

    // Without an active window the buttons are put together from key states. Virtual key 4 is
    // VK_MBUTTON and yields bit 2; with VK_LBUTTON and VK_RBUTTON held as well, all three bits are
    // set, giving 7.
    app->keysDown = {4};
    EXPECT_EQ(app->GetMouseButtons(), 2u);
    app->keysDown = {1, 2, 4};
    EXPECT_EQ(app->GetMouseButtons(), 7u);
    services[0]->active = true;
    services[0]->buttons = 4;
    // Keys 1, 2 and 4 are still held here, yet the result is 4 and not 7: once a window is active
    // its own button state is used instead of the keys.
    EXPECT_EQ(app->GetMouseButtons(), 4u);

    EXPECT_EQ(app->RemoveRootWindow(first), 0);
    // A second removal finds nothing and reports a negative value. The remaining window has moved
    // down to index 0.
    EXPECT_LT(app->RemoveRootWindow(first), 0);
    EXPECT_EQ(app->GetRootWindow(0), second);
}

// The saved index is limited to the range 0 to skins - 1. With 3 skins a saved 5 becomes 2, and
// with 1 skin a saved -4 becomes 0. With no skins the result is -1 whatever was saved.
TEST_F(FrameworkAppTest, StartUpSetsTheSavedSkinWithinTheSkinsThere) {
    struct Case {
        int skins;
        LONG saved;
        LONG expected;
    };
    for (const Case& c : {Case{1, 3, 0}, Case{0, 0, -1}, Case{1, -4, 0}, Case{3, 2, 2},
                          Case{3, 5, 2}, Case{0, -4, -1}}) {
        RCPtr<ShellTestApp> app = MakeApp(c.skins);
        app->savedSkin = c.saved;
        EXPECT_EQ(app->RunApplicationStartup(), S_OK);
        // Comparing the whole list also proves that SetSkin is called exactly once. That holds
        // without skins too, where it is called with -1 and start-up still succeeds with a default
        // font.
        EXPECT_EQ(app->skinsSet, std::vector<LONG>{c.expected})
            << c.skins << " skins, saved " << c.saved;
        EXPECT_EQ(app->GetControlFactory()->GetSkinIndex(), c.expected);
        EXPECT_TRUE(app->GetDefaultFont());
        app->Shutdown();
    }
}

TEST_F(FrameworkAppTest, TheSkinIndexIsReadFromAndWrittenToTheUserSettings) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // settings file.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("vx_skin_settings_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // Maps drive C to the temporary directory, so C:\UserSettings.ini is created there. This must
    // come before the first start.
    plat::SetDriveRoot(u'C', root.string());
    // Each call builds a new application, so the settings file is the only thing that carries the
    // skin index from one block to the next.
    auto start = [&](int skins) {
        RCPtr<ShellTestApp> app = MakeApp(skins);
        app->useSettings = true;
        EXPECT_EQ(app->RunApplicationStartup(), S_OK);
        return app;
    };
    {
        RCPtr<ShellTestApp> app = start(3);
        EXPECT_EQ(app->skinsSet, std::vector<LONG>{0}); // no file yet: the default
        // Setting the skin also saves its index, which the next block finds at start-up.
        EXPECT_EQ(app->SetSkin(2), S_OK);
        app->Shutdown();
    }
    {
        RCPtr<ShellTestApp> app = start(3);
        EXPECT_EQ(app->skinsSet, std::vector<LONG>{2});
        LONG value = 0;
        // Writes the value past SetSkin, as a hand edit would, and reads it back with a default of
        // 0 to show that -4 really is stored and not corrected on the way.
        app->GetSettingsLibrary()->SetIniValueInt(app->OpenSettingsFile(1),
                                                  Settings::kCurrentSkinIndexKey, -4);
        EXPECT_EQ(app->GetSettingsLibrary()->GetIniValueInt(
                      app->OpenSettingsFile(1), Settings::kCurrentSkinIndexKey, 0, value),
                  S_OK);
        EXPECT_EQ(value, -4);
        app->Shutdown();
    }
    {
        // A user-edited index below 0 starts the first skin, which is saved again.
        RCPtr<ShellTestApp> app = start(3);
        EXPECT_EQ(app->skinsSet, std::vector<LONG>{0});
        LONG value = -1;
        // The default of 7 and the starting value of -1 both differ from 0, so a result of 0 can
        // come only from the file: start-up has written the corrected index back.
        app->GetSettingsLibrary()->GetIniValueInt(app->OpenSettingsFile(1),
                                                  Settings::kCurrentSkinIndexKey, 7, value);
        EXPECT_EQ(value, 0);
        app->Shutdown();
    }
    // The drive mapping is process-wide, so it is taken back before the directory behind it is
    // deleted.
    plat::SetDriveRoot(u'C', "");
    std::filesystem::remove_all(root);
}

TEST_F(FrameworkAppTest, TheBusyCursorWithoutAStatusBar) {
    RCPtr<ShellTestApp> app = MakeApp();
    EXPECT_EQ(app->SetStatusText(u"x", true), E_FAIL); // no root window
    AddWindow(*app, "0", true);
    // A root window alone is not enough: text has nowhere to go without a status bar, and
    // resetting it fails in the same way. The busy cursor below must work regardless.
    EXPECT_EQ(app->SetStatusText(u"x", true), E_FAIL); // no status bar
    EXPECT_EQ(app->ResetStatusText(false), E_FAIL);
    LoggingServices& window = *services[0];
    const HCURSOR before = window.currentCursor;
    {
        // The inner block sets the lifetime of the busy cursor: the wait cursor shows while the
        // object exists and is replaced when it is destroyed.
        CAutoBusyCursor busy(u"Loading Skin...");
        EXPECT_EQ(window.currentCursor, LoadCursorW(nullptr, IDC_WAIT));
    }
    // The earlier cursor comes back, or the arrow if the window had none. That makes at least two
    // changes in window.cursors, with the wait cursor first.
    EXPECT_EQ(window.currentCursor, before ? before : LoadCursorW(nullptr, IDC_ARROW));
    ASSERT_GE(window.cursors.size(), 2u);
    EXPECT_EQ(window.cursors.front(), LoadCursorW(nullptr, IDC_WAIT));
}

// The busy cursor and a root window's default cursor are asked for by the shared names: an
// application that knows cursor names by their text's identity recognises them.
TEST_F(FrameworkAppTest, TheFrameworksSystemCursorsReachTheApplicationAsTheSharedNames) {
    RCPtr<ShellTestApp> app = MakeApp();
    RCPtr<LRootWindow> window = AddWindow(*app, "0", true);
    {
        CAutoBusyCursor busy(u"Loading Skin...");
        ASSERT_EQ(app->cursorNames.size(), 1u);
        EXPECT_EQ(app->cursorNames[0], CursorNames::Wait().c_str());
    }
    // Ending the busy cursor may have asked for further names, so the list is emptied to count
    // just the request made by SetCursor below.
    app->cursorNames.clear();
    // A null cursor makes the window fall back to its default, which it asks the application for
    // by the shared arrow name.
    window->SetCursor(nullptr);
    ASSERT_EQ(app->cursorNames.size(), 1u);
    EXPECT_EQ(app->cursorNames[0], CursorNames::Arrow().c_str());
}

TEST_F(FrameworkAppTest, TheStatusTextGoesToARegisteredStatusBar) {
    RCPtr<ShellTestApp> app = MakeApp();
    AddWindow(*app, "0", true);
    RCPtr<LStatusBar> bar(new LStatusBar(nullptr, u"status"));
    SetStatusBar(bar);
    EXPECT_EQ(app->GetStatusBar(), bar);
    EXPECT_EQ(app->SetStatusText(u"Loading", true), S_OK);
    // Takes the bar away again, which makes the status text fail as before and leaves no bar
    // registered for later tests.
    SetStatusBar(nullptr);
    EXPECT_EQ(app->SetStatusText(u"Loading", true), E_FAIL);
}

// A root window's NID_IDLE subscriber that runs a job on its first delivery.
class IdleJob : public LNotificationClient {
public:
    explicit IdleJob(std::function<void()> job) : job(std::move(job)) {}
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>&,
                                const RCPtr<LNotification>& notification) override {
        // The name is noted before the job runs, so deliveries that happen inside the job are
        // listed after the one that started it.
        names.push_back(GetNotificationName(notification->GetID()).ToNarrow().c_str());
        if (job) {
            // The job is moved out and the member cleared before the call, so a delivery nested
            // inside the job does not start it again. The explicit null is needed because a
            // moved-from std::function may still hold something.
            auto run = std::move(job);
            job = nullptr;
            run();
        }
        return S_OK;
    }
    std::function<void()> job;
    std::vector<std::string> names;
};

TEST_F(FrameworkAppTest, IdleWorkVisitsEveryWindowAndSurvivesWindowsThatCloseThemselves) {
    RCPtr<ShellTestApp> app = MakeApp();
    std::vector<RCPtr<LRootWindow>> windows;
    for (const char* name : {"0", "1", "2", "3"})
        windows.push_back(AddWindow(*app, name));
    std::vector<RCPtr<IdleJob>> jobs;
    // Subscriber i listens to window i alone, so jobs[i]->names tells how often that window's idle
    // work ran.
    for (size_t i = 0; i < windows.size(); ++i) {
        jobs.push_back(RCPtr<IdleJob>(new IdleJob(nullptr)));
        jobs.back()->RegisterForNotification(RCPtr<LNotificationDistributor>(windows[i].Get()),
                                             u"PING", 0);
        windows[i]->PostNamedNotification(u"PING", nullptr);
    }
    // Work is pending in a center too: every window is still visited.
    GetApplicationNotificationCenter()->PostNamedNotification(u"SOMETHING", nullptr);
    app->DoIdleWork(false);
    for (const RCPtr<IdleJob>& job : jobs)
        EXPECT_EQ(job->names, std::vector<std::string>{"PING"});

    // Window 3 closes itself and window 1 from its idle work: both leave the list, and their
    // last references go, while the walk goes on.
    jobs[3]->job = [&] {
        app->RemoveRootWindow(windows[3]);
        app->RemoveRootWindow(windows[1]);
        // The list entries are gone by now, so dropping the window's own references and then the
        // test's pointers lets go of both windows while window 3 is still delivering.
        windows[3]->ReleaseReferences();
        windows[1]->ReleaseReferences();
        windows[3] = nullptr;
        windows[1] = nullptr;
    };
    for (const RCPtr<LRootWindow>& window : windows)
        if (window)
            window->PostNamedNotification(u"PING", nullptr);
    // Window 3 gets a second notification behind the one that runs the job, so it closes with work
    // still waiting. The test's pointers are still set here because the job has not run yet.
    windows[3]->PostNamedNotification(u"PING", nullptr);
    windows[1]->PostNamedNotification(u"PING", nullptr);
    app->DoIdleWork(false);
    EXPECT_EQ(app->GetRootWindowCount(), 2u);
    // One PING from each pass makes 2. Removing windows 1 and 3 moves window 2 from index 2 to
    // index 1 during the walk, and it must be neither skipped nor visited twice.
    EXPECT_EQ(jobs[0]->names.size(), 2u);
    EXPECT_EQ(jobs[2]->names.size(), 2u);
}

TEST_F(FrameworkAppTest, TheBusyCursorsIdlePassInsideADeliveryDeliversNothingTwice) {
    RCPtr<ShellTestApp> app = MakeApp();
    AddWindow(*app, "0", true);
    // The busy cursor is made while "A" is being delivered and "B" still waits. An idle pass
    // started from inside must not deliver "A" again, nor let "B" arrive twice.
    RCPtr<IdleJob> job(new IdleJob([] { CAutoBusyCursor busy(u"Loading Skin..."); }));
    const RCPtr<LNotificationCenter>& center = GetApplicationNotificationCenter();
    job->RegisterForNotification(RCPtr<LNotificationDistributor>(center.Get()), u"A", 0);
    job->RegisterForNotification(RCPtr<LNotificationDistributor>(center.Get()), u"B", 0);
    center->PostNamedNotification(u"A", nullptr);
    center->PostNamedNotification(u"B", nullptr);
    app->DoIdleWork(true);
    EXPECT_EQ(job->names, (std::vector<std::string>{"A", "B"}));
}

TEST_F(FrameworkAppTest, TheFrameworkClassesAreRegisteredInTheirOrderAndAFailureEndsStartUp) {
    // The order of this list is part of the test: the failure loop below relies on entry i being
    // registered before entry i + 1. A new framework class must be added here at its place in the
    // registration order, and the count adjusted.
    const std::vector<std::u16string> names = {u"Framework.Button",
                                               u"Framework.OverlayButton",
                                               u"Framework.ListBox",
                                               u"Framework.listboxNoScroll",
                                               u"Framework.ListBoxItem",
                                               u"Framework.CheckedListBox",
                                               u"Framework.CheckedListBoxItem",
                                               u"Framework.ListBoxWithIcons",
                                               u"Framework.listbox2ColumnSortable",
                                               u"Framework.ScrollBar",
                                               u"Framework.ScrollChannel",
                                               u"Framework.ComboBox",
                                               u"Framework.ComboTextBox",
                                               u"Framework.CheckedComboBox",
                                               u"Framework.ComboBoxWithIcons",
                                               u"Framework.ComboSlider",
                                               u"Framework.ComboSlider.DropDownPanel",
                                               u"Framework.Slider",
                                               u"Framework.Knob",
                                               u"Framework.TabControl",
                                               u"Framework.Label",
                                               u"Framework.TextBox",
                                               u"Framework.NumericUpDown",
                                               u"Framework.Panel",
                                               u"Framework.ToolTip",
                                               u"Framework.PopupMenu",
                                               u"Framework.MenuItem",
                                               u"Framework.ComboMenu",
                                               u"Framework.MainMenu",
                                               u"Framework.FileDropper",
                                               u"Framework.StatusBar",
                                               u"Framework.SplitterH",
                                               u"Framework.SplitterV",
                                               u"Framework.LevelMeter",
                                               u"Framework.ProgressBar"};
    ASSERT_EQ(names.size(), 35u);
    // The factory may report an unknown name by throwing or by leaving the function null; both
    // count as not registered.
    auto registered = [](const LControlFactory& factory, const std::u16string& name) {
        ControlCreateFunction function = nullptr;
        try {
            factory.GetControlCreateFunction(name.c_str(), function);
        } catch (const std::exception&) {
            return false;
        }
        return function != nullptr;
    };
    {
        RCPtr<ShellTestApp> app = MakeApp();
        EXPECT_EQ(app->RunApplicationStartup(), S_OK);
        for (const std::u16string& name : names)
            EXPECT_TRUE(registered(*app->GetControlFactory(), name));
        app->Shutdown();
    }
    // The registration of entry k fails: the ones before it are there, none after it, and
    // start-up gives E_FAIL without setting a skin.
    for (size_t k = 0; k < names.size(); ++k) {
        // Each round needs a new application, because a failed start-up leaves its factory partly
        // filled. The fault ends with the round, so it affects only the class named by k.
        RCPtr<ShellTestApp> app = MakeApp();
        plat::ScopedUserFault fault("LControlFactory::Register", names[k],
                                    plat::FaultPlan::Always());
        EXPECT_EQ(app->RunApplicationStartup(), E_FAIL);
        // With k = 2, Framework.Button and Framework.OverlayButton are registered, while
        // Framework.ListBox and all after it are not. With k = 0 nothing is registered.
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(registered(*app->GetControlFactory(), names[i]), i < k)
                << "failing " << k << ", entry " << i;
        EXPECT_TRUE(app->skinsSet.empty());
        app->Shutdown();
    }
}

// The clipboard service: made with the application, subscribed by start-up, the application's
// clipboard text going through it to the system clipboard, dropped at shutdown.
TEST_F(FrameworkAppTest, TheClipboardServiceLivesFromConstructionToShutdown) {
    RCPtr<ShellTestApp> app = MakeApp();
    // This is a reference of the test's own, so the service can still be examined whatever the
    // application does with its reference.
    const RCPtr<LClipboard> clipboard = app->GetClipboard();
    ASSERT_TRUE(clipboard);
    // The service exists from construction but is initialised only by start-up.
    EXPECT_FALSE(clipboard->IsInitialized());
    EXPECT_EQ(app->RunApplicationStartup(), S_OK);
    EXPECT_TRUE(clipboard->IsInitialized());

    EXPECT_EQ(app->SetClipboardText(RCPtr<LRefCountedObject>(
                  LWrapperStringable<>::Create(StringT<WCHAR, char>(u"out")).Get())),
              S_OK);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE block = GetClipboardData(CF_TEXT);
    ASSERT_NE(block, nullptr);
    // The wide text arrives as CF_TEXT with its terminator, so the block is 4 bytes for "out". The
    // explicit length 4 keeps the zero byte in the expected string.
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(block)), GlobalSize(block)),
              std::string("out\0", 4));
    GlobalUnlock(block);
    CloseClipboard();
    // Another program's text must replace the "out" the application put there; reading gives "in"
    // without the terminator.
    plat::ExternalClipboardWrite(CF_TEXT, std::string("in\0", 3));
    auto* text = dynamic_cast<LWrapperStringable<>*>(app->GetClipboardText().Get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetValue(), u"in");
    // Another owner took the clipboard (the OS window's WM_DESTROYCLIPBOARD): the cached
    // content goes, the system clipboard stays.
    EXPECT_EQ(clipboard->SetText(nullptr), S_OK);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));

    app->Shutdown();
    // After shutdown the service is gone: reads give null, writing fails, and the same application
    // cannot be started a second time.
    EXPECT_EQ(app->GetClipboard(), nullptr);
    EXPECT_EQ(app->GetClipboardText(), nullptr);
    EXPECT_EQ(app->SetClipboardText(nullptr), E_FAIL);
    EXPECT_EQ(app->RunApplicationStartup(), E_FAIL);
}

TEST_F(FrameworkAppTest, TheClockCountsSecondsAcrossTheMillisecondWrap) {
    plat::VirtualClock& clock = plat::VirtualClock::Process();
    // In stepped mode time moves only through Advance, which makes exact comparisons possible. The
    // clock is shared by the process, so real time is restored at the end.
    clock.SetMode(plat::VirtualClock::Mode::Stepped);
    {
        RCPtr<ShellTestApp> app = MakeApp();
        const double start = app->GetTime();
        // The clock counts in units of 100 ns, 10,000 to the millisecond, so 1500 * 10,000
        // advances it by 1.5 s.
        clock.Advance(1500 * 10'000LL);
        EXPECT_DOUBLE_EQ(app->GetTime() - start, 1.5);
        // Up to 1 ms before the 32-bit millisecond counter wraps, then 1.5 s across it.
        const ULONG now = app->GetMilliseconds();
        // Moves the counter exactly to its highest value. The ull suffix makes the calculation 64
        // bits wide; the product can reach about 4.3e13, far beyond 32 bits.
        clock.Advance((0xFFFFFFFFull - now) * 10'000LL);
        const double before = app->GetTime();
        EXPECT_EQ(app->GetMilliseconds(), 0xFFFFFFFFu);
        clock.Advance(1500 * 10'000LL);
        // 1500 ms past 0xFFFFFFFF the 32-bit counter stands at 1499, while GetTime must still have
        // grown by 1.5 s.
        EXPECT_LT(app->GetMilliseconds(), 1500u);
        EXPECT_DOUBLE_EQ(app->GetTime() - before, 1.5);
    }
    clock.SetMode(plat::VirtualClock::Mode::RealTime);
}

TEST_F(FrameworkAppTest, TheSystemFontInPointsAndStyleBits) {
    RCPtr<ShellTestApp> app = MakeApp();
    struct Case {
        LONG height;
        LONG weight;
        BYTE italic, underline, strikeOut;
        float size;
        LONG style;
    };
    // The size is the height without its sign times 72/96: 12 gives 9, 16 gives 12 and 13 gives
    // 9.75. The style adds 1 for bold, 2 for italic, 4 for underline and 8 for strike-out. Weight
    // 699 is not yet bold and 700 is, so the third case gives 2 + 4 + 8 = 14 and the last 1 + 2 +
    // 8 = 11.
    for (const Case& c : {Case{-12, 400, 0, 0, 0, 9.0f, 0}, Case{-12, 700, 0, 0, 0, 9.0f, 1},
                          Case{16, 699, 1, 1, 1, 12.0f, 14}, Case{-13, 900, 1, 0, 1, 9.75f, 11}}) {
        LOGFONTW font{};
        font.lfHeight = c.height;
        font.lfWeight = c.weight;
        font.lfItalic = c.italic;
        font.lfUnderline = c.underline;
        font.lfStrikeOut = c.strikeOut;
        std::u16string face = u"DejaVu Serif";
        // The copy brings no terminator; the zero-initialised LOGFONTW supplies it.
        std::copy(face.begin(), face.end(), font.lfFaceName);
        plat::SetIconTitleFont(font);
        Text name;
        float size = 0;
        // Starts at -1 so that an expected style of 0 has to be written by the call.
        LONG style = -1;
        EXPECT_EQ(app->GetSystemFont(name, size, style), S_OK);
        EXPECT_EQ(name, u"DejaVu Serif");
        EXPECT_FLOAT_EQ(size, c.size) << c.height;
        EXPECT_EQ(style, c.style) << c.weight;
    }
    plat::ResetDisplay();
}

TEST_F(FrameworkAppTest, CursorNamesGiveTheSystemCursorsAndAnythingElseTheArrow) {
    RCPtr<ShellTestApp> app = MakeApp();
    const std::pair<const char16_t*, LPCWSTR> table[] = {
        {u"UI_CURSOR_ARROW", IDC_ARROW},
        {u"UI_CURSOR_IBEAM", IDC_IBEAM},
        {u"UI_CURSOR_WAIT", IDC_WAIT},
        {u"UI_CURSOR_CROSS", IDC_CROSS},
        {u"UI_CURSOR_UP_ARROW", IDC_UPARROW},
        {u"UI_CURSOR_SIZE_ALL", IDC_SIZEALL},
        {u"UI_CURSOR_SIZE_NWSE", IDC_SIZENWSE},
        {u"UI_CURSOR_SIZE_NESW", IDC_SIZENESW},
        {u"UI_CURSOR_SIZE_WE", IDC_SIZEWE},
        {u"UI_CURSOR_SIZE_NS", IDC_SIZENS},
        {u"UI_CURSOR_NO_DROP", IDC_NO},
        {u"UI_CURSOR_HAND", IDC_HAND},
        {u"UI_CURSOR_APP_STARTING", IDC_APPSTARTING},
        {u"UI_CURSOR_HELP", IDC_HELP},
        {u"UI_CURSOR_DROP_MOVE", IDC_ARROW},
        {u"ui_cursor_wait", IDC_ARROW},
        {u"", IDC_ARROW}};
    // Names must match exactly, including case: "ui_cursor_wait" gives the arrow, as do the empty
    // name and UI_CURSOR_DROP_MOVE.
    for (const auto& [name, cursor] : table) {
        EXPECT_EQ(app->LoadCursorByName(name), LoadCursorW(nullptr, cursor))
            << Text(name).ToNarrow().c_str();
    }
    // Guards the table above, which would prove little if the platform returned the same handle
    // for different cursors.
    EXPECT_NE(LoadCursorW(nullptr, IDC_WAIT), LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(FrameworkAppTest, AMessageBoxIsOwnedByTheActiveWindowOnlyWhileTheMainWindowExists) {
    CWinApp mfcApp;
    RCPtr<ShellTestApp> app = MakeApp();
    // Made-up handle values that tell the two windows apart when the recorded owner is compared.
    const HWND firstHandle = reinterpret_cast<HWND>(0x1000);
    const HWND secondHandle = reinterpret_cast<HWND>(0x2000);
    AddWindow(*app, "0", false, firstHandle);
    AddWindow(*app, "1", true, secondHandle);
    auto ownerOfABox = [&] {
        app->ShowMessageBox(u"text", u"caption", MB_ICONERROR);
        // Taking the calls also empties the record, so every use of this helper sees just its own
        // box.
        std::vector<plat::MessageBoxCall> calls = plat::TakeMessageBoxCalls();
        EXPECT_EQ(calls.size(), 1u);
        // EXPECT does not stop the test, so an empty list has to be handled before calls[0] is
        // read.
        return calls.empty() ? HWND(nullptr) : calls[0].owner;
    };
    EXPECT_EQ(ownerOfABox(), nullptr); // no MFC main window
    CWnd mainWindow;
    // The window object is enough here; no OS window is created for it. From now on the active
    // root window becomes the owner.
    mfcApp.m_pMainWnd = &mainWindow;
    EXPECT_EQ(ownerOfABox(), secondHandle);
    services[1]->active = false;
    // With a main window but no active root window, the owner is the first root window in the
    // list.
    EXPECT_EQ(ownerOfABox(), firstHandle);
    mfcApp.m_pMainWnd = nullptr;
}

} // namespace

} // namespace VX::test
