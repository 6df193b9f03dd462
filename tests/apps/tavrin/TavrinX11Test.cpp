// The Tavrin program on the X11 backend under the test's own X server: its window is shown, the
// server's picture of it shows the screens, and the user's own input (XTest) drives it: a click
// on the plus button, then the window manager's close.
#include "platform/user32/x11/X11.h"
#include "tests/apps/tavrin/EndToEnd.h"
#include "tests/support/XvfbFixture.h"

#include <X11/Xlib.h>

namespace {

using tavrintest::Scenario;

constexpr char kBuffer[] = "viewDevice/panelDriverStandardProperties/panelBufferSize/";

class TavrinX11Test : public x11test::XvfbFixture, public tavrintest::ProgramRig {
protected:
    using ProgramRig::Run;
    void SetUp() override {
        if (!Prepare())
            GTEST_SKIP() << "one scenario a process: ctest runs each test alone";
        XvfbFixture::SetUp();
        options.offscreen = false;
    }
    void TearDown() override {
        XvfbFixture::TearDown();
        CleanUp(HasFailure());
    }

    // Where the centre of the control lies on the screen.
    static POINT ScreenCentre(Tavrin::Session& session, const std::string& path) {
        const RECT rect = RectInWindow(session, path);
        POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        ClientToScreen(session.MainWindow(), &centre);
        return centre;
    }
};

TEST_F(TavrinX11Test, TheWindowShowsTheDeviceTakesAClickAndClosesLikeAnyWindow) {
    const std::string screenshot = File("screen.png");
    Scenario scenario;
    scenario.Then(
        "the window shown with the device",
        [this](Tavrin::Session& s) { return s.ShowsDevice() && Viewable(s.MainWindow()); },
        [&](Tavrin::Session& s) {
            labelRect = RectInWindow(s, "viewDevice/labelAttachedState");
            EXPECT_TRUE(plat::ScreenshotWindowPng(s.MainWindow(), screenshot.c_str()));
            const POINT plus = ScreenCentre(s, std::string(kBuffer) + "buttonInc");
            peer->Click(plus.x, plus.y);
        });
    scenario.Then(
        "544 shown and set",
        [](Tavrin::Session& s) {
            return s.BufferSizeShown() == "544" && s.device.BufferSize() == 544u;
        },
        [this](Tavrin::Session& s) { peer->RequestClose(XOf(s.MainWindow())); });
    const Tavrin::RunResult result = Run(scenario);
    EXPECT_TRUE(scenario.Done()) << "never reached: " << scenario.Pending();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(Line(result, "backend"), "x11");
    EXPECT_EQ(Line(result, "buffer size"), "544 (device 544)");
    EXPECT_EQ(Line(result, "exit code"), "1");
    EXPECT_NE(Line(result, "first frame ms"), "none");
    EXPECT_EQ(BufferSizeSets(), 1u) << Log();
    // What the server showed: the attached label's place holds its text.
    EXPECT_GT(ColoursIn(screenshot, labelRect), 1u);
}

} // namespace
