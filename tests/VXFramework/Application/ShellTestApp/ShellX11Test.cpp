// The shell end to end on the process's private X server: the test program's window maps with
// its class, the server's own picture of it shows the label, a click through XTest reaches the
// button, and the window manager's close request ends the program with exit code 1.
// GoogleTest before the X11 headers, whose macros (None) clash with its names.
#include <gtest/gtest.h>

#include "tests/VXFramework/Application/ShellTestApp/ShellTestApp.h"
#include "tests/support/XvfbFixture.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace shelltest {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class ShellX11Test : public x11test::XvfbFixture {
protected:
    void SetUp() override {
        // Windows and named mutexes of this process alone, made before the first of them.
        std::string name = (fs::temp_directory_path() / "vx_shell_x11_XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        runtime = name;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("VX_REGISTRY_FILE", "", 1);
        XvfbFixture::SetUp();
    }
    void TearDown() override {
        XvfbFixture::TearDown();
        fs::remove_all(runtime);
    }

    Window MainX() const { return XOf(MainWindow()); }

    // The dark pixels (every channel below 0x80) of the left 80 pixels of a control's rectangle,
    // where a left-aligned text starts, as the server has them.
    int DarkPixels(const char* control) const {
        const RECT r = ClientRectOf(control);
        int dark = 0;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < std::min<LONG>(r.right, r.left + 80); ++x) {
                const unsigned long p = peer->Pixel(MainX(), x, y);
                dark += ((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80;
            }
        return dark;
    }

    std::string runtime;
};

TEST_F(ShellX11Test, TheWindowMapsShowsTheLabelTakesAClickAndClosesOnTheWindowManagersRequest) {
    SetScenario({
        WaitUntilShown(),
        {"mapped", nullptr,
         [&] {
             XWindowAttributes attributes{};
             return MainX() != 0 && XGetWindowAttributes(peer->display(), MainX(), &attributes) &&
                    attributes.map_state == IsViewable;
         },
         [&] {
             // WM_CLASS: the program's name, then the window class, each ending in a zero.
             const std::string hint = peer->Bytes(MainX(), "WM_CLASS").value_or("");
             const size_t second = hint.find('\0') + 1;
             return "class " + hint.substr(second, hint.find('\0', second) - second);
         }},
        {"label on the screen", nullptr, [&] { return DarkPixels("labelName") >= 20; }, nullptr},
        {"clicked through XTest",
         [&] {
             const POINT at = ScreenCentreOf("buttonGo");
             peer->Click(at.x, at.y);
         },
         [] { return App()->clicks > 0; }, nullptr},
        {"close requested", [&] { peer->RequestClose(MainX()); }, [] { return false; }, nullptr},
    });
    const int exitCode = RunShell({"shell_test_app"});
    Lines rest;
    for (const std::string& line : ShellLog())
        if (line.rfind("placement", 0) != 0)
            rest.push_back(line);
    EXPECT_EQ(rest, (Lines{"shown", "class {6E0C7A14-SHELL}_ShellTestApp", "label on the screen",
                           "clicked through XTest", "exit 1"}));
    EXPECT_EQ(exitCode, 1);
}

} // namespace
} // namespace shelltest
