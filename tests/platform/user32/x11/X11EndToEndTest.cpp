// A whole program on the private X server (x11_demo_app): its button clicked through XTest shows
// its pressed colour in the program's own screenshot, a second instance hands over through the
// window bridge and leaves the first on top, and the window manager's close request ends it with
// the code of its message loop.
#include "tests/platform/user32/x11/RecordingFixture.h"
#include "tests/support/ChildProcess.h"

#include <cairo.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace x11test {
namespace {

constexpr int kLoopCode = 7;
constexpr int kHandedOver = 3;
constexpr POINT kWindowAt{100, 100};
constexpr POINT kButtonCentre{100, 90};
constexpr std::uint32_t kButtonUp = 0x3060C0, kButtonDown = 0xC03030;

// A running x11_demo_app with its standard output read line by line.
class DemoApp : public testsupport::ChildProcess {
public:
    DemoApp(const std::string& className, const std::string& screenshot)
        : ChildProcess(VX_X11_DEMO_APP, {className, screenshot}) {}
    // The next line it says; empty when its output ends or nothing comes within the guard.
    std::string Line() { return ChildProcess::Line().value_or(""); }
};

// The pixel of a PNG at x, y as 0xRRGGBB; 0xFFFFFFFF when the file cannot be read.
std::uint32_t PngPixel(const std::string& path, int x, int y) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    std::uint32_t p = 0xFFFFFFFF;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && x < cairo_image_surface_get_width(s) &&
        y < cairo_image_surface_get_height(s)) {
        cairo_surface_flush(s);
        const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
        p = reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
    }
    cairo_surface_destroy(s);
    return p;
}

// The number of dark pixels (all channels below 0x80) of a PNG's rectangle.
int DarkPixels(const std::string& path, RECT r) {
    int dark = 0;
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) {
            const std::uint32_t p = PngPixel(path, x, y);
            dark += p != 0xFFFFFFFF && ((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 &&
                    (p & 0xFF) < 0x80;
        }
    return dark;
}

class X11EndToEndTest : public XvfbFixture {
public:
    // Waits until `done` holds on the server, looking again at each event the peer gets (it
    // watches the window's structure) and at least once a second.
    bool WaitForServer(Window watched, const std::function<bool()>& done) {
        Display* d = peer->display();
        XSelectInput(d, watched, StructureNotifyMask);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 1000);
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
            }
        }
        return true;
    }
};

TEST_F(X11EndToEndTest, ClickHandOverAndClose) {
    const std::string className = "VxDemo." + std::to_string(getpid());
    const std::string screenshot =
        (std::filesystem::temp_directory_path() / (className + ".png")).string();
    DemoApp first(className, screenshot);
    const std::string ready = first.Line();
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
    const auto window = static_cast<Window>(std::stoul(ready.substr(6)));
    ASSERT_TRUE(peer->Exists(window));
    ASSERT_TRUE(WaitForServer(window, [&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(peer->display(), window, &a) && a.map_state == IsViewable;
    }));

    // The button pressed through XTest: the program's screenshot shows its pressed colour and
    // the caption's text; released, the server shows it up again.
    peer->Move(kWindowAt.x + kButtonCentre.x, kWindowAt.y + kButtonCentre.y);
    peer->Button(Button1, true);
    EXPECT_EQ(first.Line(), "pressed");
    EXPECT_EQ(PngPixel(screenshot, kButtonCentre.x, kButtonCentre.y), kButtonDown);
    EXPECT_EQ(PngPixel(screenshot, 5, 5), 0xFFFFFFu);
    EXPECT_GT(DarkPixels(screenshot, RECT{40, 20, 110, 45}), 20) << "no text drawn";
    peer->Button(Button1, false);
    EXPECT_EQ(first.Line(), "released");
    EXPECT_EQ(peer->Pixel(window, kButtonCentre.x, kButtonCentre.y), kButtonUp);
    std::filesystem::remove(screenshot);

    // Another client's window covers it; a second instance hands over and the first comes back
    // on top.
    Display* d = peer->display();
    const Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 50, 50, 400, 300, 0, 0, 0);
    XMapRaised(d, cover);
    XSync(d, False);
    ASSERT_EQ(peer->Stacking().back(), cover);
    {
        DemoApp second(className, screenshot);
        EXPECT_EQ(second.Line(), "handed over");
        EXPECT_EQ(second.ExitCode(), kHandedOver);
    }
    EXPECT_EQ(first.Line(), "handed second instance");
    EXPECT_TRUE(WaitForServer(window, [&] { return peer->Stacking().back() == window; }))
        << "the first instance's window is not on top";

    // The window manager's close request ends it with its loop's code.
    peer->RequestClose(window);
    EXPECT_EQ(first.ExitCode(), kLoopCode);
    EXPECT_TRUE(WaitForServer(window, [&] { return !peer->Exists(window); }));
    XDestroyWindow(d, cover);
    XSync(d, False);
}

} // namespace
} // namespace x11test
