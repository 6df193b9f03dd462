// The close request of a window manager (WM_DELETE_WINDOW) is the system's close command.
#include "tests/platform/user32/x11/RecordingFixture.h"

namespace x11test {
namespace {

class X11CloseTest : public X11RecordingTest {};

TEST_F(X11CloseTest, DeleteWindowArrivesAsSysCommandCloseAndNeverAsClose) {
    // DefWindowProcW would turn SC_CLOSE into WM_CLOSE and destroy the window; returning 0 here
    // stops that, so a WM_CLOSE counted below can't be a consequence of the command.
    recorder.handlers[WM_SYSCOMMAND] = [](HWND, WPARAM, LPARAM) { return LRESULT(0); };
    HWND w =
        CreateWindowExW(0, RecordingClass(u"X11Close"), u"close", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                        20, 20, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    peer->RequestClose(XOf(w));
    // The request comes through the X server from the peer, so it arrives only while messages are
    // pumped.
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(w, WM_SYSCOMMAND) == 1; }));
    for (const user32test::Seen& s : recorder.seen) {
        if (s.message == WM_SYSCOMMAND) {
            // Compared whole, without masking off the low four bits that Windows reserves.
            EXPECT_EQ(s.wParam, SC_CLOSE);
        }
    }
    EXPECT_EQ(recorder.Count(w, WM_CLOSE), 0);
    EXPECT_TRUE(IsWindow(w));
}

} // namespace
} // namespace x11test
