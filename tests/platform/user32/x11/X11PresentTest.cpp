// Frame buffers on the server: what GDI+ draws reads back exactly from the X window, only the
// rectangles unlocked as changed are put, and a window the server lost the contents of is
// repainted through WM_PAINT.
#include "platform/gdiplus/Gdiplus.h"
#include "tests/platform/user32/x11/RecordingFixture.h"

#include <iomanip>

namespace x11test {
namespace {

using namespace Gdiplus;

class X11PresentTest : public X11RecordingTest {
public:
    static constexpr int kWidth = 240, kHeight = 160;

    void SetUp() override {
        X11RecordingTest::SetUp();
        GdiplusStartupInput input;
        ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
        window = CreateWindowExW(0, RecordingClass(u"X11Present"), u"present", WS_POPUP, 30, 40,
                                 kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        ASSERT_TRUE(PumpUntil([&] { return Viewable(window); }));
        plat::PumpUntilIdle();
    }
    void TearDown() override {
        X11RecordingTest::TearDown();
        GdiplusShutdown(token_);
    }
    static void Fill(HWND w, ARGB color, int x, int y, int width, int height) {
        Graphics g(w);
        SolidBrush brush{Color(color)};
        EXPECT_EQ(g.FillRectangle(&brush, x, y, width, height), Ok);
    }
    // The server's pixel, once it has done everything the program asked of it.
    unsigned long Shown(int x, int y) const {
        XSync(plat::X11Display(), False);
        return peer->Pixel(XOf(window), x, y);
    }

    HWND window = nullptr;

private:
    ULONG_PTR token_ = 0;
};

TEST_F(X11PresentTest, FillsOfKnownColoursReadBackExactly) {
    struct Band {
        ARGB color;
        int x;
    };
    const Band bands[] = {{0xFFFF0000, 0},   {0xFF00FF00, 40},  {0xFF0000FF, 80},
                          {0xFF123456, 120}, {0xFFFEDCBA, 160}, {0xFF010203, 200}};
    for (const Band& b : bands)
        Fill(window, b.color, b.x, 0, 40, kHeight);
    for (const Band& b : bands)
        for (int x : {b.x, b.x + 39})
            for (int y : {0, kHeight / 2, kHeight - 1})
                EXPECT_EQ(Shown(x, y), b.color & 0xFFFFFF)
                    << std::hex << "at " << std::dec << x << ", " << y;
}

TEST_F(X11PresentTest, OnlyTheChangedRectanglesArePut) {
    Fill(window, 0xFF000000, 0, 0, kWidth, kHeight);
    const std::uint64_t before = plat::X11PresentedRectangles();
    {
        Graphics g(window);
        SolidBrush white{Color(0xFFFFFFFF)};
        g.FillRectangle(&white, 10, 10, 5, 5);
        g.FillRectangle(&white, 100, 50, 20, 10);
        g.Flush(FlushIntentionSync);
    }
    EXPECT_EQ(plat::X11PresentedRectangles(), before + 2);
    EXPECT_EQ(Shown(14, 14), 0xFFFFFFu);
    EXPECT_EQ(Shown(119, 59), 0xFFFFFFu);

    // The whole buffer changes, one rectangle is said to: the rest stays as the server had it.
    plat::FrameBuffer fb;
    ASSERT_TRUE(plat::LockFrameBuffer(window, &fb));
    for (int y = 0; y < fb.height; ++y)
        for (int x = 0; x < fb.width; ++x)
            fb.pixels[y * (fb.stride / 4) + x] = 0xFF00FF00;
    const RECT changed{200, 100, 210, 120};
    plat::UnlockFrameBuffer(window, &changed, 1);
    EXPECT_EQ(plat::X11PresentedRectangles(), before + 3);
    EXPECT_EQ(Shown(200, 100), 0x00FF00u);
    EXPECT_EQ(Shown(209, 119), 0x00FF00u);
    EXPECT_EQ(Shown(199, 100), 0x000000u);
    EXPECT_EQ(Shown(14, 14), 0xFFFFFFu);
}

TEST_F(X11PresentTest, AnUnmapAndMapRepaintThroughPaint) {
    recorder.handlers[WM_PAINT] = [](HWND w, WPARAM, LPARAM) {
        PAINTSTRUCT ps;
        BeginPaint(w, &ps);
        Fill(w, 0xFF3366CC, 0, 0, kWidth, kHeight);
        EndPaint(w, &ps);
        return LRESULT(0);
    };
    Fill(window, 0xFF000000, 0, 0, kWidth, kHeight);
    plat::PumpUntilIdle();
    const int painted = recorder.Count(window, WM_PAINT);
    // Another client unmaps and maps the window: the server has lost what it showed.
    XUnmapWindow(peer->display(), XOf(window));
    XMapWindow(peer->display(), XOf(window));
    XSync(peer->display(), False);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(window, WM_PAINT) > painted; }));
    plat::PumpUntilIdle();
    EXPECT_EQ(Shown(0, 0), 0x3366CCu);
    EXPECT_EQ(Shown(kWidth - 1, kHeight - 1), 0x3366CCu);
}

} // namespace
} // namespace x11test
