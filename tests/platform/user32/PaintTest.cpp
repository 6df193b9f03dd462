// Update regions and WM_PAINT, and what the DCs draw into the frame buffers.
#include "tests/platform/user32/WindowFixture.h"

#include <cairo.h>
#include <cstdio>
#include <string>

namespace user32test {
namespace {

// Checks how invalid areas gather into update regions, when WM_PAINT follows, and which pixels end
// up in a top-level window's buffer. Tests start from a visible window that has already painted
// once, so what they then record comes from their own calls. A WM_PAINT handler in the shared
// recorder stores the rectangle of each paint, and its BeginPaint and EndPaint pair empties the
// update region so that pumping can come to an end. Pixel checks read the locked frame buffer or a
// PNG dump instead of messages.
class PaintTest : public WindowFixture {
protected:
    HWND Shown(DWORD style = WS_OVERLAPPEDWINDOW) {
        HWND w = Make(Class(u"PaintTest"), style, {50, 50, 350, 250});
        ShowWindow(w, SW_SHOW);
        Pump();
        // The first paint ran through the default procedure in the Pump above. The handler goes in
        // only now, so painted starts out empty for the test.
        recorder.seen.clear();
        recorder.handlers[WM_PAINT] = [this](HWND w, WPARAM, LPARAM) {
            PAINTSTRUCT ps;
            BeginPaint(w, &ps);
            painted.push_back(ps.rcPaint);
            EndPaint(w, &ps);
            return LRESULT(0);
        };
        return w;
    }
    std::uint32_t Pixel(HWND top, int x, int y) {
        plat::FrameBuffer fb;
        EXPECT_TRUE(plat::LockFrameBuffer(top, &fb));
        // The stride is in bytes and a pixel takes four, hence the division. The mask on return
        // drops the top byte, which leaves 0xRRGGBB.
        std::uint32_t p = fb.pixels[y * (fb.stride / 4) + x];
        plat::UnlockFrameBuffer(top, nullptr, 0);
        return p & 0xFFFFFF;
    }
    std::vector<RECT> painted;
};

TEST_F(PaintTest, TwoInvalidRectanglesGiveOnePaintWithTheirBounds) {
    HWND w = Shown();
    RECT a{10, 10, 20, 20}, b{50, 5, 60, 40};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, FALSE);
    RECT bounds;
    ASSERT_TRUE(GetUpdateRect(w, &bounds, FALSE));
    // The smallest rectangle around both: left 10 and top 5 are the minima, right 60 and bottom 40
    // the maxima.
    EXPECT_TRUE(EqualRect(&bounds, std::data({RECT{10, 5, 60, 40}})));
    Pump();
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_TRUE(EqualRect(&painted[0], &bounds));
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
}

TEST_F(PaintTest, ValidateRectEndsThePaint) {
    HWND w = Shown();
    RECT a{0, 0, 30, 30};
    InvalidateRect(w, &a, FALSE);
    // This covers the full width of the invalid area, so rows 10 to 30 remain as one plain
    // rectangle.
    RECT part{0, 0, 30, 10};
    ValidateRect(w, &part);
    RECT bounds;
    ASSERT_TRUE(GetUpdateRect(w, &bounds, FALSE));
    EXPECT_TRUE(EqualRect(&bounds, std::data({RECT{0, 10, 30, 30}})));
    ValidateRect(w, nullptr);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    Pump();
    EXPECT_TRUE(painted.empty());
}

TEST_F(PaintTest, RedrawWithUpdateNowPaintsBeforeReturning) {
    HWND w = Shown();
    ASSERT_TRUE(RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW));
    // Nothing has pumped since Shown, so this paint can only have come from inside RedrawWindow.
    ASSERT_EQ(painted.size(), 1u);
    RECT client;
    GetClientRect(w, &client);
    EXPECT_TRUE(EqualRect(&painted[0], &client));
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

TEST_F(PaintTest, AHiddenWindowGetsNoPaint) {
    HWND w = Shown();
    ShowWindow(w, SW_HIDE);
    Pump();
    InvalidateRect(w, nullptr, FALSE);
    // Hiding holds back the paint, not the update region. The region waits, and showing the window
    // again gives exactly one paint.
    EXPECT_TRUE(GetUpdateRect(w, nullptr, FALSE));
    Pump();
    EXPECT_TRUE(painted.empty());
    ShowWindow(w, SW_SHOW);
    Pump();
    EXPECT_EQ(painted.size(), 1u);
}

TEST_F(PaintTest, ChildrenPaintIntoTheTopLevelBufferClippedByTheParent) {
    // Class registers a name once per process and ignores later styles and brushes, so each colour
    // needs a class name of its own.
    LPCWSTR red = Class(u"PaintRed", 0, CreateSolidBrush(RGB(255, 0, 0)));
    LPCWSTR blue = Class(u"PaintBlue", 0, CreateSolidBrush(RGB(0, 0, 255)));
    HWND top = Make(red, WS_POPUP | WS_CLIPCHILDREN, {0, 0, 100, 80});
    HWND child = Make(blue, WS_CHILD | WS_VISIBLE, {20, 20, 60, 40}, top);
    ShowWindow(top, SW_SHOW);
    Pump();
    // A COLORREF keeps red in its low byte while a buffer pixel keeps it in the high one, so
    // RGB(255, 0, 0) reads back as 0xFF0000.
    EXPECT_EQ(Pixel(top, 5, 5), 0xFF0000u);
    EXPECT_EQ(Pixel(top, 25, 25), 0x0000FFu);
    // The parent repaints all of itself without covering the child.
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    EXPECT_EQ(Pixel(top, 25, 25), 0x0000FFu);
    EXPECT_GT(plat::PresentedRectangles(), 0u);

    const std::string path = ::testing::TempDir() + "paint_test_dump.png";
    ASSERT_TRUE(plat::DumpWindowPng(child, path.c_str()));
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    // The dump of a child holds the child alone: 60 - 20 = 40 wide and 40 - 20 = 20 high.
    EXPECT_EQ(cairo_image_surface_get_width(png), 40);
    EXPECT_EQ(cairo_image_surface_get_height(png), 20);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(png));
    EXPECT_EQ(data[0] & 0xFFFFFF, 0x0000FFu);
    cairo_surface_destroy(png);
    std::remove(path.c_str());
}

TEST_F(PaintTest, AResizeKeepsWhatFitsAndRepaintsWhatItUncovered) {
    HWND w = Shown(WS_POPUP);
    RECT client;
    GetClientRect(w, &client);
    painted.clear();
    SetWindowPos(w, nullptr, 0, 0, 340, 220, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    ASSERT_EQ(painted.size(), 1u);
    // Growing from 300 by 200 to 340 by 220 uncovers a strip on the right and one at the bottom.
    // The bounds of the two together are the whole client area.
    EXPECT_TRUE(EqualRect(&painted[0], std::data({RECT{0, 0, 340, 220}})));
    plat::FrameBuffer fb;
    ASSERT_TRUE(plat::LockFrameBuffer(w, &fb));
    EXPECT_EQ(fb.width, 340);
    EXPECT_EQ(fb.height, 220);
    plat::UnlockFrameBuffer(w, nullptr, 0);
}

TEST_F(PaintTest, DcsKnowTheirWindowAndTheScreenResolution) {
    HWND w = Shown();
    HDC dc = GetDC(w);
    EXPECT_EQ(WindowFromDC(dc), w);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(ReleaseDC(w, dc), 1);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_EQ(WindowFromDC(screen), nullptr);
    ReleaseDC(nullptr, screen);
    HWND own = Make(Class(u"PaintOwnDc", CS_OWNDC), WS_POPUP, {0, 0, 10, 10});
    HDC first = GetDC(own);
    EXPECT_EQ(ReleaseDC(own, first), 1);
    // With CS_OWNDC the window keeps its DC over a release, so the same handle comes back.
    EXPECT_EQ(GetDC(own), first);
}

} // namespace
} // namespace user32test
