// The control panel's application class: the renderer option of the command line and the
// renderer type a start uses, the two settings files and the data folders they lie in, the
// product's cursors, the window-class name, and the engine that start-up makes and destruction
// releases.
#include "UI/Application.h"

#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleEngine.h"
#include "UI/Common/BufferSizePanel.h"
#include "UI/Common/DriverStandardPropertiesPanel.h"
#include "UI/Common/MainControl.h"
#include "UI/Common/SampleRatePanel.h"
#include "UI/DeviceView.h"
#include "VXFramework/Application/ResourceModule.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/System/Brannet.h"
#include "VXFramework/include/CursorNames.h"
#include "platform/base/UserFaults.h"
#include "platform/user32/Cursors.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Paths.h"
#include "platform/win32/ShellFolders.h"
#include "tests/UI/ScreenFixture.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

// The program's MFC application object binds this class (Create, GetApplicationClassName,
// kTypeName).
template class VX::MFCFrameworkApp<LApplication>;

namespace ui::test {
namespace {

using Text = VX::StringT<WCHAR, char>;
using VX::RCPtr;
namespace Settings = VX::Settings;

// The data folders below "Harlex" and the front of the window-class name are both compared with
// this one string, so a change to either in the program shows up in more than one test.
constexpr const char16_t* kGuid = u"{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";

// The default command line carries no renderer option, so a test that names none leaves the stored
// renderer type as it finds it.
ScreenFixture::Options WithoutDevice(std::u16string commandLine = u"Tavrin.exe") {
    ScreenFixture::Options options;
    options.device = false;
    options.commandLine = std::move(commandLine);
    return options;
}

// The stored "RendererType"; nullopt when the application settings hold none.
std::optional<LONG> StoredRendererType(LApplication& app) {
    // -100 is both the starting value and the default handed to the read, so a missing key comes
    // out as nullopt. A stored -100 could not be told from a missing key; the tests here store no
    // such number.
    LONG value = -100;
    app.GetSettingsLibrary()->GetIniValueInt(app.OpenSettingsFile(0), Settings::kRendererTypeKey,
                                             -100, value);
    return value == -100 ? std::nullopt : std::optional<LONG>(value);
}

// A failed ASSERT_EQ in this helper returns from the helper alone: it marks the test as failed,
// but the caller goes on with its next line.
void StoreRendererType(LApplication& app, LONG type) {
    ASSERT_EQ(app.GetSettingsLibrary()->SetIniValueInt(app.OpenSettingsFile(0),
                                                       Settings::kRendererTypeKey, type),
              S_OK);
}

// The option is found wherever it stands, written either way, in any case, and only whole: it
// ends at the next "-", "/" or blank.
TEST(ApplicationTest, TheRendererOptionWritesRendererTypeOne) {
    // The expected 0 is the value stored before the call, not one the call writes. In
    // "-renderer_gdi-x" the second "-" ends the option, which is then whole and gives 1;
    // "/renderer_gdix" runs on to the "x" and gives 0; "-renderer gdi" is cut at the blank and
    // leaves just "renderer", so 0 again.
    const struct {
        const char16_t* commandLine;
        LONG stored;
    } cases[] = {
        {u"Tavrin.exe /RENDERER_GDI", 1},
        {u"Tavrin.exe -renderer_gdi-x", 1},
        {u"Tavrin.exe /renderer_gdix", 0},
        {u"Tavrin.exe renderer_gdi", 0},
        {u"Tavrin.exe -renderer_gd", 0},
        {u"Tavrin.exe -a/Renderer_Gdi -b", 1},
        {u"Tavrin.exe --renderer_gdi", 1},
        {u"Tavrin.exe -renderer_gdi/", 1},
        {u"Tavrin.exe -renderer gdi", 0},
        {u"\"C:\\Program Files\\Tavrin.exe\"", 0},
        {u"", 0},
    };
    ScreenFixture screens(WithoutDevice());
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.commandLine).ToNarrow().c_str());
        // One application serves the whole table, so the setting goes back to 0 before each line.
        // Otherwise a 1 left by an earlier line would hide an option that was not found.
        StoreRendererType(*screens.app, 0);
        // The result is false with the option and without it, so it does not say whether the
        // option was found; the stored value does.
        EXPECT_FALSE(screens.app->OnStartupCommandLine(c.commandLine));
        EXPECT_EQ(StoredRendererType(*screens.app), c.stored);
    }
}

// A start of the program as far as its renderer: a fresh process whose application reads the
// command line, then the renderer type; the process ends with that type as its exit code.
void StartAndExitWithRendererType(const char16_t* commandLine, const char16_t* stored) {
    ScreenFixture screens(WithoutDevice(commandLine));
    // A null leaves the key unwritten, which is how the default gets tested. The setting goes in
    // as text and not through StoreRendererType, so that entries which are no number, such as
    // "gdi", can be stored too.
    if (stored)
        screens.app->GetSettingsLibrary()->SetIniValueStr(screens.app->OpenSettingsFile(0),
                                                          Settings::kRendererTypeKey, stored);
    // The command line has to come before the first GetRendererType. With "0" stored and the
    // option given, this call turns the setting into 1 and the next line reads 1; the other way
    // round the type would be fixed at 0 before the option was seen.
    screens.app->OnStartupCommandLine(Text(screens.app->GetCommandLine()));
    const LONG type = screens.app->GetRendererType();
    // Read once a run: the setting changing later leaves the type as it is.
    StoreRendererType(*screens.app, 2);
    // _Exit ends the process here without running destructors, so the fixture is not torn down and
    // nothing can replace the exit code. 100 lies outside the expected types 0 to 2, so a type
    // that followed the later change to the setting fails the exit-code check.
    std::_Exit(screens.app->GetRendererType() == type ? static_cast<int>(type) : 100);
}

TEST(ApplicationTest, ARunUsesTheStoredRendererTypeOrOneAndTheOptionWinsOverTheSetting) {
    // The type is read once a run, so the cases cannot share a process. In the "threadsafe" style
    // the test program is started anew for each EXPECT_EXIT, and the child does not inherit a type
    // read by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // "4294967296" is 2 to the power of 32, whose low 32 bits are 0. Cut down to 32 bits it would
    // pass for the known type 0, so the expected 1 shows that the number is not shortened on the
    // way.
    const struct {
        const char16_t* stored;
        const char16_t* commandLine;
        int type;
    } cases[] = {
        {nullptr, u"Tavrin.exe", 1},
        {u"0", u"Tavrin.exe", 0},
        {u"0", u"Tavrin.exe -renderer_gdi", 1},
        {u"2", u"Tavrin.exe", 2},
        // An edited file: a type the renderer factory does not know counts as the default.
        {u"7", u"Tavrin.exe", 1},
        {u"-1", u"Tavrin.exe", 1},
        {u"3", u"Tavrin.exe", 1},
        {u"gdi", u"Tavrin.exe", 1},
        {u"4294967296", u"Tavrin.exe", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? Text(c.stored).ToNarrow().c_str() : "none");
        // The empty pattern matches whatever the child writes to its error output, so the exit
        // code alone decides the case.
        EXPECT_EXIT(StartAndExitWithRendererType(c.commandLine, c.stored),
                    ::testing::ExitedWithCode(c.type), "");
    }
}

TEST(ApplicationTest, TwoSettingsFilesInTheirDataFoldersOpenedOnceEach) {
    ScreenFixture screens(WithoutDevice());
    LApplication& app = *screens.app;
    // Indexes other than 0 and 1 give the handle 0. The check for the company's folder comes right
    // after these two calls, before a valid index is opened, because opening a valid one makes the
    // folder.
    EXPECT_EQ(app.OpenSettingsFile(5), 0);
    EXPECT_EQ(app.OpenSettingsFile(-1), 0);
    EXPECT_FALSE(std::filesystem::exists(screens.Root() / "ProgramData" / "Harlex"));

    const LONG appSettings = app.OpenSettingsFile(0);
    const LONG userSettings = app.OpenSettingsFile(1);
    EXPECT_NE(appSettings, 0);
    EXPECT_NE(userSettings, 0);
    EXPECT_NE(appSettings, userSettings);
    // A repeated index has to give back the handle of the first call and not a second one for the
    // same file.
    EXPECT_EQ(app.OpenSettingsFile(0), appSettings);
    EXPECT_EQ(app.OpenSettingsFile(1), userSettings);

    // Something is written to both files before they are looked for on disk: the renderer type
    // goes to file 0 and the skin index to file 1.
    EXPECT_TRUE(app.SetRendererType(0));
    EXPECT_EQ(
        app.GetSettingsLibrary()->SetIniValueInt(userSettings, Settings::kCurrentSkinIndexKey, 3),
        S_OK);
    Text common, local;
    app.GetFolder(common, 2);
    app.GetFolder(local, 3);
    // Gives the host's path of a file in one of the Windows folders. The result is empty both when
    // the path cannot be mapped and when the file is not there, so one check for an empty string
    // covers both.
    const auto hostFile = [](const Text& folder, const char16_t* name) {
        const Text path = folder + Text(u"\\") + Text(name);
        plat::HostPath host;
        return plat::MapWindowsPath(path.c_str(), host) == ERROR_SUCCESS && host.exists
                   ? host.path
                   : std::string();
    };
    const std::string appFile = hostFile(common, u"AppSettings.ini");
    const std::string userFile = hostFile(local, u"UserSettings.ini");
    ASSERT_FALSE(appFile.empty());
    ASSERT_FALSE(userFile.empty());
    // The file found has to lie directly in the folder named by the GUID, not in one further down
    // or in the company's folder itself.
    EXPECT_EQ(std::filesystem::path(appFile).parent_path().filename(),
              Text(kGuid).ToNarrow().c_str());
}

TEST(ApplicationTest, DataFoldersAreTheCompanysThenTheCommonGuidsMadeWhenMissing) {
    ScreenFixture screens(WithoutDevice());
    LApplication& app = *screens.app;
    // Folder id 2 goes with the data folder common to the machine's users, id 3 with the user's
    // local one. OpenSettingsFile(0) depends on the first and OpenSettingsFile(1) on the second.
    for (const auto& [id, csidl] :
         {std::pair{2, CSIDL_COMMON_APPDATA}, std::pair{3, CSIDL_LOCAL_APPDATA}}) {
        WCHAR base[MAX_PATH] = {};
        // The expected path is built from the system's own answer rather than from a fixed string.
        // CSIDL_FLAG_CREATE makes the base folder if it is missing, so the call does not fail in a
        // fresh fixture.
        ASSERT_EQ(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, base), S_OK);
        Text folder;
        app.GetFolder(folder, id);
        EXPECT_EQ(folder, Text(base) + Text(u"\\Harlex\\") + Text(kGuid));
        // The test has opened no settings file up to here, so a folder found on disk shows that
        // GetFolder makes it without waiting for a file to be opened.
        plat::HostPath host;
        EXPECT_EQ(plat::MapWindowsPath(folder.c_str(), host), ERROR_SUCCESS);
        EXPECT_TRUE(host.exists) << id;
    }
    Text folder;
    app.GetFolder(folder, 1);
    EXPECT_EQ(folder, u"::");
    app.GetFolder(folder, 0);
    EXPECT_FALSE(folder.IsEmpty());
    // An unknown folder id throws, unlike an unknown settings index, which gives 0. The empty text
    // is kept for a known folder that the system cannot supply.
    EXPECT_THROW(app.GetFolder(folder, 7), std::out_of_range);
}

// Without the system's folder there is no data folder, and no settings file is opened in its
// place (the path would have been "\AppSettings.ini", at the root of the drive).
TEST(ApplicationTest, WithoutTheSystemFolderNoSettingsFileIsOpened) {
    ScreenFixture screens(WithoutDevice());
    LApplication& app = *screens.app;
    {
        // The fault ends with this block. The calls below the block then run with the folder back
        // and show that the failure was not remembered.
        plat::ScopedUserFault fault("SHGetFolderPathW", u"CSIDL_COMMON_APPDATA",
                                    plat::FaultPlan::Always());
        // The text starts out filled, so an empty result shows that GetFolder clears it on failure
        // instead of leaving the old content.
        Text folder = u"x";
        app.GetFolder(folder, 2);
        EXPECT_TRUE(folder.IsEmpty());
        EXPECT_EQ(app.OpenSettingsFile(0), 0);
        EXPECT_FALSE(app.SetRendererType(0));
        // With no file to read, the type is the same 1 that a start without a stored setting
        // gives.
        EXPECT_EQ(app.GetRendererType(), 1);
    }
    EXPECT_FALSE(std::filesystem::exists(screens.Root() / "AppSettings.ini"));
    // The folder back, the next call opens the file.
    EXPECT_NE(app.OpenSettingsFile(0), 0);
    {
        // Now the user's local folder fails on its own, so it is file 1 that cannot be opened, and
        // the saved skin index falls back to 0.
        plat::ScopedUserFault fault("SHGetFolderPathW", u"CSIDL_LOCAL_APPDATA",
                                    plat::FaultPlan::Always());
        EXPECT_EQ(app.OpenSettingsFile(1), 0);
        EXPECT_EQ(app.GetSavedSkinIndex(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(screens.Root() / "UserSettings.ini"));
}

// The product's cursors are known by the shared names only; a name spelled out elsewhere is
// the application base's, which knows no such cursor and gives the arrow.
TEST(ApplicationTest, TheProductsCursorsAreKnownByTheSharedNamesOnly) {
    using namespace VX::CursorNames;
    ScreenFixture screens(WithoutDevice());
    const HMODULE module = GetModuleHandleW(nullptr);
    const HCURSOR move = LoadCursorW(module, MAKEINTRESOURCEW(102));
    const HCURSOR copy = LoadCursorW(module, MAKEINTRESOURCEW(103));
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    // Both handles must be real before the table is used: a null one would make its lines pass for
    // a name that has no cursor, which is what SplitV() and others expect.
    ASSERT_NE(move, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(move, copy);
    // A copy of the shared text has to find the same cursor as the shared text itself.
    const Text sharedCopy = DropMove();
    // Null and the arrow are two different answers. The names from SplitV() to MagMinus() give
    // null, while a text that is not known at all falls through to the arrow.
    const struct {
        Text name;
        HCURSOR cursor;
    } cases[] = {
        {DropMove(), move},
        {DropCopy(), copy},
        {sharedCopy, move},
        {SplitV(), nullptr},
        {SplitH(), nullptr},
        {Rotate(), nullptr},
        {Mag(), nullptr},
        {MagPlus(), nullptr},
        {MagMinus(), nullptr},
        {Arrow(), arrow},
        {Hand(), LoadCursorW(nullptr, IDC_HAND)},
        {Text(u"UI_CURSOR_HAND"), LoadCursorW(nullptr, IDC_HAND)},
        {Text(u"UI_CURSOR_DROP_MOVE"), arrow},
        {Text(u"UI_CURSOR_SPLIT_V"), arrow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(screens.app->LoadCursorByName(c.name), c.cursor) << c.name.ToNarrow().c_str();
}

// A control dragged over a control that takes it shows the program's drop cursor: the framework
// asks for it by the shared name.
TEST(ApplicationTest, ADragOverATargetShowsTheProgramsDropCursor) {
    ScreenFixture screens(WithoutDevice());
    ASSERT_EQ(screens.Start(), S_OK);
    // The skin below names this class, so it has to be registered before Show builds the controls
    // from that skin.
    screens.factory->RegisterControlCreateFunction(u"Test.DropZone",
                                                   VX::ControlCreator<VX::test::DropZone>);
    screens.UseSkin(VX::test::SkinDocument(R"(
<SubControl Name="root" Class="Framework.Panel" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="dragged" Class="Framework.Panel" XPositionAbs="10" YPositionAbs="10"
              XSizeAbs="20" YSizeAbs="20"><Skin Name="dragged" LookList="Narrow"/></SubControl>
  <SubControl Name="zone" Class="Test.DropZone" XPositionAbs="200" YPositionAbs="100"
              XSizeAbs="100" YSizeAbs="100"><Skin Name="zone" LookList="Narrow"/></SubControl>
</SubControl>)"));
    ASSERT_TRUE(screens.Show(u"root"));
    RCPtr<VX::LControl> dragged = screens.Find("dragged");
    ASSERT_TRUE(dragged);
    // The press at (15, 15) falls inside "dragged", which covers 10 to 30 both ways. The move to
    // (250, 150) ends inside "zone", which covers 200 to 300 across and 100 to 200 down.
    screens.Press({15, 15});
    dragged->SetDragMode(1, 3);
    screens.Move({250, 150});
    // The cursor is read with the button still down, while the drag is over its target; the
    // release comes after the check. Resource 102 is the cursor that DropMove() gives in the test
    // above.
    EXPECT_EQ(screens.services.currentCursor,
              LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(102)));
    screens.Release({250, 150});
}

TEST(ApplicationTest, NamesOfTheProgram) {
    // No application exists yet at this point, so the name must be available without one. The
    // second comparison is between addresses, not letters: repeated calls have to return the same
    // lasting string.
    const WCHAR* className = LApplication::GetApplicationClassName();
    EXPECT_EQ(Text(className), Text(kGuid) + Text(u"_ControlPanel"));
    EXPECT_EQ(LApplication::GetApplicationClassName(), className);
    ScreenFixture screens(WithoutDevice());
    // One text takes the answers in turn, so a getter that added to the text instead of replacing
    // it would fail its check.
    Text text;
    screens.app->GetMainControlName(text);
    EXPECT_EQ(text, u"mainControl");
    screens.app->GetSettingsVersion(text);
    EXPECT_EQ(text, u"1_0_0");
    screens.app->GetProductName(text);
    EXPECT_EQ(text, u"Tavrin Control Panel");
    screens.app->GetCompanyName(text);
    EXPECT_EQ(text, u"Harlex");
    screens.app->GetProductVersion(text);
    EXPECT_EQ(text, u"7.0.0.3503");
}

// Start-up connects the device through the engine that the screens reach; releasing the
// application disconnects it and lets the library go.
TEST(ApplicationTest, StartUpMakesTheEngineAndReleasingTheApplicationEndsIt) {
    auto screens = std::make_unique<ScreenFixture>();
    // Making the fixture makes the application but not the engine; the engine appears with Start.
    EXPECT_FALSE(LApplication::GetRootModuleEngine());
    ASSERT_EQ(screens->Start(), S_OK);
    RCPtr<LRootModuleEngine> engine = LApplication::GetRootModuleEngine();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->GetFirstParamID(), 0);
    EXPECT_EQ(screens->sim.log.Count("XCTL_ConnectDevice(dev-1) -> 0"), 1u);
    EXPECT_EQ(screens->sim.log.Count("XCTL_ReleaseAll"), 0u);
    // The test gives up its own reference first, because one still held here could keep the engine
    // alive beyond the application.
    engine = nullptr;

    // Shutdown runs while the application is still reachable, then the global pointer is cleared,
    // then the fixture's reference. The release is counted after the last of these; before the
    // shutdown the count was still 0.
    screens->app->Shutdown();
    VX::ApplicationPointer() = nullptr;
    EXPECT_FALSE(LApplication::GetRootModuleEngine());
    screens->app = nullptr;
    EXPECT_EQ(screens->sim.log.Count("XCTL_ReleaseAll"), 1u);
}

// The screen classes are the factory's once start-up has run.
TEST(ApplicationTest, StartUpRegistersTheScreenClasses) {
    ScreenFixture screens(WithoutDevice());
    ASSERT_EQ(screens.Start(), S_OK);
    const struct {
        const char* className;
        std::function<bool(VX::LControl*)> isOfClass;
    } cases[] = {
        {"ControlPanel.MainControl",
         [](VX::LControl* c) { return dynamic_cast<VX::LMainControl*>(c) != nullptr; }},
        {"ControlPanel.Panel.DriverStandardProperties",
         [](VX::LControl* c) {
             return dynamic_cast<VX::LDriverStandardPropertiesPanel*>(c) != nullptr;
         }},
        {"ControlPanel.View.Device",
         [](VX::LControl* c) { return dynamic_cast<VX::LDeviceView*>(c) != nullptr; }},
        {"ControlPanel.Panel.SampleRate",
         [](VX::LControl* c) { return dynamic_cast<VX::LSampleRatePanel*>(c) != nullptr; }},
        {"ControlPanel.Panel.BufferSize",
         [](VX::LControl* c) { return dynamic_cast<VX::LBufferSizePanel*>(c) != nullptr; }},
    };
    // The controls are named after their classes, so the loop below can ask the factory for a
    // control by class name.
    std::string controls;
    for (const auto& c : cases)
        controls +=
            "<SubControl Name=\"" + std::string(c.className) + "\" Class=\"" + c.className + "\"/>";
    screens.UseSkin(R"(<?xml version="1.0" encoding="utf-8"?><Skins><Application Name="RB27_Tav">)"
                    R"(<Skins><Skin Name="Classes" FontName="DejaVu Sans" FontSize="10">)" +
                    controls + "</Skin></Skins></Application></Skins>");
    for (const auto& c : cases) {
        RCPtr<VX::LControl> control =
            screens.factory->CreateRootControl(Text(c.className), nullptr);
        ASSERT_TRUE(control) << c.className;
        // A control that was made is not proof enough: the cast catches a class name registered
        // with the creator of another class.
        EXPECT_TRUE(c.isOfClass(control.Get())) << c.className;
        control->Close();
    }
}

// The texts the screens read from the application-wide table, as the program ships them.
TEST(ApplicationTest, TheShippedTablesHoldTheScreensTexts) {
    ScreenFixture screens(WithoutDevice());
    // The table is read without a call to Start, so the texts have to be there as soon as the
    // application exists.
    const RCPtr<VX::LStringTable>& table = screens.app->GetApplicationStringTable();
    ASSERT_TRUE(table);
    const std::pair<const char16_t*, const char*> texts[] = {
        {u"ATTACHED_STATE_ATTACHED", "Hardware Connected"},
        {u"ATTACHED_STATE_NOT_ATTACHED", "Hardware Not Connected"},
        {u"STREAMING_STATUS_STREAMING", "Streaming"},
        {u"STREAMING_STATUS_NOT_STREAMING", "Not Streaming"},
        {u"URL_SUPPORT", "https://www.example.com/support"},
        {u"HARDWARE_CONFIG_ERROR_TITLE", "Error"},
        {u"HARDWARE_CONFIG_ERROR_MESSAGE",
         "This control panel must exit because the Driver Interface process was not found. If "
         "this error persists, you may need to reinstall the driver package."},
        {u"CLOCK_SOURCE_INTERNAL", "Internal"},
        {u"CLOCK_SOURCE_SPDIF", "S/PDIF Coax"},
        {u"CLOCK_SOURCE_WORDCLOCK", "Word Clock"},
        {u"CLOCK_SOURCE_ADAT", "ADAT"},
        {u"CLOCK_SOURCE_AES", "AES"},
        {u"SAMPLE_RATE_NOT_SUPPORTED_TITLE", "Tavrin Control Panel Error"},
        {u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_1", "The Sample Rate"},
        {u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2",
         "is not supported by this control panel, but the driver reports that it is available.  "
         "Please download and install the latest driver package for your device."},
    };
    for (const auto& [id, english] : texts) {
        Text text;
        EXPECT_TRUE(table->GetString(id, text)) << Text(id).ToNarrow().c_str();
        // The comparison is exact, down to the two blanks after "available." in the last message.
        EXPECT_STREQ(text.ToNarrow().c_str(), english);
    }
}

// The program's main window content: the shipped skin's main control with the device's state,
// which lets the application exit.
TEST(ApplicationTest, TheShippedMainControlShowsTheDeviceAndLetsTheApplicationExit) {
    ScreenFixture screens;
    EXPECT_TRUE(screens.app->CanExit()); // no window yet
    ASSERT_EQ(screens.Start(), S_OK);
    RCPtr<VX::LControl> root = screens.Show();
    ASSERT_TRUE(dynamic_cast<VX::LMainControl*>(root.Get()));
    RCPtr<VX::LControl> attached = screens.Find("viewDevice/labelAttachedState");
    ASSERT_TRUE(attached);
    // The label need not be right on the first pass, so the program idles until the text arrives.
    // A label that does not change fails here and its text is printed.
    EXPECT_TRUE(screens.IdleUntil([&] { return attached->GetText() == u"Hardware Connected"; }))
        << attached->GetText().ToNarrow().c_str();
    EXPECT_TRUE(screens.app->CanExit());
    // The request is posted, not handled on the spot, so the program has to idle once before
    // IsExiting can be expected to be true.
    VX::GetApplicationNotificationCenter()->PostNamedNotification(u"NID_APP_EXIT_REQ", nullptr);
    screens.Idle();
    EXPECT_TRUE(screens.app->IsExiting());
}

// Without the client library the program still starts; the screens report the missing device.
TEST(ApplicationTest, StartUpSucceedsWithoutTheClientLibrary) {
    ScreenFixture screens(WithoutDevice());
    screens.sim.Release();
    // The library is marked absent before Start, which is when the device gets connected. The mark
    // is taken back at the end so that tests run later find the library again.
    plat::SetModuleAbsent(u"Pellicor.dll", true);
    EXPECT_EQ(screens.Start(), S_OK);
    // The engine is made even so; what is missing is the device, which the label reports below.
    EXPECT_TRUE(LApplication::GetRootModuleEngine());
    ASSERT_TRUE(screens.Show());
    screens.Idle();
    RCPtr<VX::LControl> attached = screens.Find("viewDevice/labelAttachedState");
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->GetText(), u"Hardware Not Connected");
    plat::SetModuleAbsent(u"Pellicor.dll", false);
}

} // namespace
} // namespace ui::test
