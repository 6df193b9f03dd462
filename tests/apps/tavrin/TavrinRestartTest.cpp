// What the program keeps between runs: the main window's placement ("WP", in the registry, which
// here is a file of the test's own) and the skin index ("CurrentSkinIndex", in the user settings).
// The first run is the test's own, which moves the window; the second is the Tavrin program in a
// process of its own over the same folders, whose window closes where the first one left it.
//
// One skin ships, so a saved index above 0 is only kept by a program that has a second skin: the
// skin test adds the screen tests' skin with the rate buttons as the second one in both runs. Its
// first run chooses it; the restarted program is this test program again, in a process of its
// own over the same user data, which must come up with that skin.
#include "VXFramework/Application/ApplicationBaseWin.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/System/Brannet.h"
#include "platform/base/RegistryProcess.h"
#include "platform/base/RegistryText.h"
#include "platform/base/Utf16.h"
#include "platform/user32/User32.h"
#include "platform/win32/ShellFolders.h"
#include "tests/apps/tavrin/EndToEnd.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using tavrintest::Scenario;

// The saved placement's normal rectangle in the registry file; none without a "WP" of 44 bytes.
std::optional<RECT> SavedPlace(const std::string& file) {
    plat::RegistryStore store;
    plat::RegistryTextError error;
    if (!plat::LoadRegistryFile(file, store, error))
        return std::nullopt;
    for (const plat::RegistryKeyDump& key : store.Dump())
        for (const plat::RegistryValue& value : key.values)
            if (value.name == u"WP" && value.data.size() == sizeof(WINDOWPLACEMENT)) {
                WINDOWPLACEMENT placement{};
                std::memcpy(&placement, value.data.data(), sizeof placement);
                return placement.rcNormalPosition;
            }
    return std::nullopt;
}

// "CurrentSkinIndex" of the user settings; none when the file or the value is missing.
std::optional<LONG> SavedSkinIndex() {
    WCHAR local[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, local) != S_OK)
        return std::nullopt;
    const std::u16string path =
        std::u16string(local) +
        u"\\Harlex\\{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}\\UserSettings.ini";
    VX::RCPtr<VX::LBrannet> settings = VX::LBrannet::Create();
    if (settings->Load(VX::IBrannet::Text()) < 0)
        return std::nullopt;
    LONG handle = 0;
    settings->OpenIniFile(VX::IBrannet::Text(path.c_str()), VX::IBrannet::Text(u"1_0_0"),
                          VX::IBrannet::Text(u"Tavrin Control Panel"), handle);
    LONG index = -100;
    if (handle != 0) {
        settings->GetIniValueInt(handle, VX::IBrannet::Text(u"CurrentSkinIndex"), -100, index);
        settings->CloseIniFile(handle, 0);
    }
    settings->Unload();
    return index == -100 ? std::nullopt : std::optional<LONG>(index);
}

constexpr char kRatePanel[] = "viewDevice/panelDriverStandardProperties/panelSampleRate";

// The restarted program of the skin test finds the first run's user data and where to write its
// picture in these.
constexpr char kFirstRunData[] = "TAVRIN_RESTART_DATA";
constexpr char kSecondRunPng[] = "TAVRIN_RESTART_PNG";

// A program in a process of its own with this process's environment; its exit code.
int RunProcess(const char* program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ) != 0)
        return -1000;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : -1000;
}

class TavrinRestartTest : public tavrintest::TavrinEndToEndTest {};

TEST_F(TavrinRestartTest, TheWindowsPlaceAndTheSkinIndexSurviveARestart) {
    const std::string registry = File("Registry.txt");
    setenv("VX_REGISTRY_FILE", registry.c_str(), 1);
    unsetenv("DISPLAY");
    ASSERT_EQ(plat::ProcessRegistryFile(), registry);

    Scenario scenario;
    scenario.Then(
        "the device shown", [](Tavrin::Session& s) { return s.ShowsDevice(); },
        [](Tavrin::Session& s) {
            ASSERT_TRUE(
                SetWindowPos(s.MainWindow(), nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
        });
    const Tavrin::RunResult first = Run(scenario);
    ASSERT_TRUE(scenario.Done()) << "never reached: " << scenario.Pending();
    ASSERT_EQ(first.exitCode, 1);
    ASSERT_TRUE(plat::FlushProcessRegistry());
    const std::optional<RECT> moved = SavedPlace(registry);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->left, 200);
    EXPECT_EQ(moved->top, 150);
    EXPECT_EQ(SavedSkinIndex(), 0);

    // The second run restores the place, and its own close writes it again: a window restored
    // elsewhere would leave another place behind.
    EXPECT_EQ(
        RunProcess(TAVRIN_PROGRAM, {"--offscreen", "--seconds", "60", "--png", File("second.png")}),
        1);
    const std::optional<RECT> again = SavedPlace(registry);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->left, 200);
    EXPECT_EQ(again->top, 150);
    // The frame around the main control's 295 x 185.
    EXPECT_EQ(again->right - again->left, 297);
    EXPECT_EQ(again->bottom - again->top, 207);
    EXPECT_EQ(SavedSkinIndex(), 0);
}

TEST_F(TavrinRestartTest, TheChosenSkinSurvivesARestart) {
    unsetenv("DISPLAY");
    rateButtonsSkin = true;
    Scenario scenario;
    scenario.Then(
        "the device shown", [](Tavrin::Session& s) { return s.ShowsDevice(); },
        [](Tavrin::Session&) {
            const VX::RCPtr<VX::LFrameworkApp> app = VX::ApplicationPointer();
            EXPECT_EQ(app->GetControlFactory()->GetSkinIndex(), 0);
            ASSERT_EQ(app->SetSkin(1), S_OK);
        });
    scenario.Then("the second skin applied", [](Tavrin::Session& s) {
        const VX::RCPtr<VX::LControl> panel = s.Find(kRatePanel);
        return panel && panel->IsVisible(true);
    });
    const Tavrin::RunResult first = Run(scenario);
    ASSERT_TRUE(scenario.Done()) << "never reached: " << scenario.Pending();
    ASSERT_EQ(first.exitCode, 1);
    ASSERT_EQ(SavedSkinIndex(), 1);

    const std::string png = File("second.png");
    setenv(kFirstRunData, std::getenv("XDG_DATA_HOME"), 1);
    setenv(kSecondRunPng, png.c_str(), 1);
    EXPECT_EQ(RunProcess("/proc/self/exe", {"--gtest_also_run_disabled_tests",
                                            "--gtest_filter=TavrinRestartTest.DISABLED_"
                                            "TheRestartedProgramComesUpWithTheSavedSkin"}),
              0);
    // The second run wrote its picture, so it ran; its start wrote the index it chose again.
    EXPECT_TRUE(IsPng(png, 295, 185));
    EXPECT_EQ(SavedSkinIndex(), 1);
}

// The second run of the test above (disabled: that test runs it, with its folders).
TEST_F(TavrinRestartTest, DISABLED_TheRestartedProgramComesUpWithTheSavedSkin) {
    const char* data = std::getenv(kFirstRunData);
    const char* png = std::getenv(kSecondRunPng);
    if (!data || !png)
        GTEST_SKIP() << "TheChosenSkinSurvivesARestart runs this with its folders";
    setenv("XDG_DATA_HOME", data, 1);
    rateButtonsSkin = true;
    options.png = png;
    Scenario scenario;
    scenario.Then(
        "the device shown", [](Tavrin::Session& s) { return s.ShowsDevice(); },
        [](Tavrin::Session& s) {
            EXPECT_EQ(VX::ApplicationPointer()->GetControlFactory()->GetSkinIndex(), 1);
            for (const char* name : {"button44100", "button48000"}) {
                const VX::RCPtr<VX::LControl> button = s.Find(kRatePanel + std::string("/") + name);
                ASSERT_TRUE(button) << name;
                EXPECT_TRUE(button->IsVisible(true)) << name;
            }
        });
    const Tavrin::RunResult second = Run(scenario);
    EXPECT_TRUE(scenario.Done()) << "never reached: " << scenario.Pending();
    EXPECT_EQ(second.exitCode, 1);
}

} // namespace
