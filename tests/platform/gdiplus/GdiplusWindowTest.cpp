// Graphics on windows: drawing into the window layer's frame buffer, clipped as the window's DC
// is, and presenting exactly the rectangles drawn.
#include "tests/platform/gdiplus/GdiplusFixture.h"
#include "tests/platform/user32/WindowFixture.h"

namespace gdiplustest {
namespace {

// Draws through Graphics objects made from window handles and reads the outcome back from the
// frame buffer of the top-level window. A child's drawing is checked there too, so its pixels are
// addressed in the parent's client coordinates. The fixture derives from the window fixture and
// therefore starts and stops GDI+ itself. Besides colours, the tests check the count of presented
// rectangles, the dpi a Graphics reports, and the statuses once a window is destroyed.
class GdiplusWindowTest : public user32test::WindowFixture {
protected:
    GdiplusWindowTest() {
        GdiplusStartupInput input;
        EXPECT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
    }
    ~GdiplusWindowTest() override { GdiplusShutdown(token_); }

    // The window's client pixel x, y in its top-level frame buffer, without the unused top byte.
    std::uint32_t Pixel(HWND top, int x, int y) {
        plat::FrameBuffer fb;
        EXPECT_TRUE(plat::LockFrameBuffer(top, &fb));
        // The stride is in bytes and a pixel takes four, hence the division: with a stride of
        // 1184, pixel 2, 1 is element 296 + 2 = 298.
        const std::uint32_t p = fb.pixels[y * (fb.stride / 4) + x];
        plat::UnlockFrameBuffer(top, nullptr, 0);
        return p & 0xFFFFFF;
    }
    // A client rectangle starts at 0, 0, so right and bottom are the width and height.
    SIZE ClientSize(HWND w) {
        RECT r;
        GetClientRect(w, &r);
        return SIZE{r.right, r.bottom};
    }

private:
    ULONG_PTR token_ = 0;
};

TEST_F(GdiplusWindowTest, DrawsIntoTheFrameBufferClippedToTheClientAreaAndAroundAVisibleChild) {
    HWND top =
        Make(Class(u"GdiplusTop"), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, {40, 40, 240, 160});
    HWND child = Make(Class(u"GdiplusChild"), WS_CHILD | WS_VISIBLE, {30, 20, 70, 50}, top);
    // This child is never shown, so the parent's fill must cover its area like the rest of the
    // client area.
    HWND hidden = Make(Class(u"GdiplusChild"), WS_CHILD, {100, 20, 120, 40}, top);
    ShowWindow(top, SW_SHOW);
    Pump();
    const SIZE size = ClientSize(top);
    {
        Graphics g(top);
        ASSERT_EQ(g.GetLastStatus(), Ok);
        EXPECT_EQ(g.GetDpiX(), 96);
        SolidBrush red(Color(0xFFFF0000));
        // Far larger than the window on every side, so only the clip decides which pixels turn
        // red.
        ASSERT_EQ(g.FillRectangle(&red, -50, -50, 1000, 1000), Ok);
    }
    for (int y = 0; y < size.cy; ++y)
        for (int x = 0; x < size.cx; ++x) {
            const bool inChild = x >= 30 && x < 70 && y >= 20 && y < 50;
            // Reports both kinds of error: red inside the visible child, and anything but red
            // outside it.
            if ((Pixel(top, x, y) == 0xFF0000) == inChild)
                ADD_FAILURE() << "pixel " << x << ", " << y << " " << std::hex << Pixel(top, x, y);
        }
    {
        Graphics g(child);
        SolidBrush blue(Color(0xFF0000FF));
        // The origin is the child's corner at 30, 20 of the parent, so the fill starts at 35, 25
        // there and the clip ends it before 70, 50.
        g.TranslateTransform(5, 5);
        ASSERT_EQ(g.FillRectangle(&blue, 0, 0, 1000, 1000), Ok);
    }
    EXPECT_EQ(Pixel(top, 34, 24), 0x000000u); // the child's, left by the translation
    EXPECT_EQ(Pixel(top, 35, 25), 0x0000FFu);
    EXPECT_EQ(Pixel(top, 69, 49), 0x0000FFu);
    EXPECT_EQ(Pixel(top, 70, 49), 0xFF0000u); // the child's edge
    EXPECT_EQ(Pixel(top, 69, 50), 0xFF0000u);
    (void)hidden;

    plat::SetScreenDpi(120);
    // Made after the dpi change, so it must report the new value; the bitmap below takes its
    // resolution from this Graphics.
    Graphics scaled(top);
    EXPECT_EQ(scaled.GetDpiX(), 120);
    Bitmap compatible(10, 10, &scaled);
    EXPECT_EQ(compatible.GetPixelFormat(), PixelFormat32bppPARGB);
    EXPECT_EQ(compatible.GetHorizontalResolution(), 120);
}

TEST_F(GdiplusWindowTest, ThreeDrawImageCallsPresentExactlyThreeRectangles) {
    HWND top = Make(Class(u"GdiplusTop"), WS_POPUP, {0, 0, 295, 185});
    ShowWindow(top, SW_SHOW);
    Pump();
    Bitmap image(20, 10, PixelFormat32bppARGB);
    GdiplusFixture::FillWith(image, 0xFF00FF00);
    // The counter keeps running, so the checks compare with its value before the drawing.
    const std::uint64_t before = plat::PresentedRectangles();
    {
        Graphics g(top);
        EXPECT_EQ(g.DrawImage(&image, 0, 0, 0, 0, 20, 10, UnitPixel), Ok);
        // Takes source columns 5 to 14 and fills 100 to 109, which is why pixel 110, 59 must still
        // be black below.
        EXPECT_EQ(g.DrawImage(&image, 100, 50, 5, 0, 10, 10, UnitPixel), Ok);
        // Only 15 x 5 pixels fit, as 280 + 20 passes 295 and 180 + 10 passes 185. The cut image
        // still counts as one rectangle.
        EXPECT_EQ(g.DrawImage(&image, 280, 180, 0, 0, 20, 10, UnitPixel), Ok); // cut at the edge
        EXPECT_EQ(plat::PresentedRectangles(), before); // nothing until the flush
        g.Flush(FlushIntentionSync);
        EXPECT_EQ(plat::PresentedRectangles(), before + 3);
        // Nothing was drawn since the last flush, so neither this one nor the destructor may
        // present again.
        g.Flush();
    }
    EXPECT_EQ(plat::PresentedRectangles(), before + 3); // nothing new at the end
    EXPECT_EQ(Pixel(top, 19, 9), 0x00FF00u);
    EXPECT_EQ(Pixel(top, 109, 59), 0x00FF00u);
    EXPECT_EQ(Pixel(top, 110, 59), 0x000000u);
    EXPECT_EQ(Pixel(top, 294, 184), 0x00FF00u);
}

TEST_F(GdiplusWindowTest, AGraphicsOfAWindowThatIsGoneFailsQuietly) {
    HWND top = Make(Class(u"GdiplusTop"), WS_POPUP, {0, 0, 50, 50});
    Graphics g(top);
    ASSERT_EQ(g.GetLastStatus(), Ok);
    DestroyWindow(top);
    SolidBrush red(Color(0xFFFF0000));
    // A Graphics that outlives its window reports Win32Error when it draws, whereas making a new
    // one for the dead handle gives InvalidParameter.
    EXPECT_EQ(g.FillRectangle(&red, 0, 0, 10, 10), Win32Error);
    Graphics none(top);
    EXPECT_EQ(none.GetLastStatus(), InvalidParameter);
}

} // namespace
} // namespace gdiplustest
