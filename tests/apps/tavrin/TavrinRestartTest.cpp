// What the program keeps between runs: the main window's placement ("WP", in the registry, which
// here is a file of the test's own) and the skin index ("CurrentSkinIndex", in the user settings).
// The first run is the test's own, which moves the window; the second is the Tavrin program in a
// process of its own over the same folders, whose window closes where the first one left it.
#include "VXFramework/System/Brannet.h"
#include "platform/base/RegistryProcess.h"
#include "platform/base/RegistryText.h"
#include "platform/base/Utf16.h"
#include "platform/user32/User32.h"
#include "platform/win32/ShellFolders.h"
#include "tests/apps/tavrin/EndToEnd.h"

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

// The program in a process of its own with this process's environment; its exit code.
int RunProgramProcess(const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(TAVRIN_PROGRAM)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, TAVRIN_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0)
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
    EXPECT_EQ(RunProgramProcess({"--offscreen", "--seconds", "60", "--png", File("second.png")}),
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

} // namespace
