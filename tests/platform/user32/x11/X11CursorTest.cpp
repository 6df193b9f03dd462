// Cursors on the server: the system cursors as the X cursor font's shapes, a module cursor as a
// two-colour pixmap cursor with its hot spot, the blank cursor while ShowCursor's count is
// negative, each defined on the window under the pointer. What the server shows is read with
// XFixes and compared with what the peer shows for the same font shape.
#include "tests/platform/user32/x11/RecordingFixture.h"

#include "platform/win32/Modules.h"

#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <cairo.h>
#include <map>

namespace x11test {
namespace {

struct CursorImage {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<std::uint32_t> pixels; // ARGB
    bool operator==(const CursorImage&) const = default;
};

class X11CursorTest : public X11RecordingTest {
public:
    void SetUp() override {
        X11RecordingTest::SetUp();
        int event = 0, error = 0;
        ASSERT_TRUE(XFixesQueryExtension(peer->display(), &event, &error));
    }

    // The cursor the server shows now.
    CursorImage Shown() const {
        XSync(plat::X11Display(), False);
        CursorImage c;
        if (XFixesCursorImage* image = XFixesGetCursorImage(peer->display())) {
            c = {image->width, image->height, image->xhot, image->yhot, {}};
            for (int i = 0; i < image->width * image->height; ++i)
                c.pixels.push_back(static_cast<std::uint32_t>(image->pixels[i]));
            XFree(image);
        }
        return c;
    }
    // What the server shows for a font cursor shape on a window of the peer's (the pointer is
    // left there).
    CursorImage FontShape(unsigned shape) {
        auto it = shapes_.find(shape);
        if (it != shapes_.end())
            return it->second;
        Display* d = peer->display();
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 900, 700, 40, 40, 0, 0, 0);
        const Cursor cursor = XCreateFontCursor(d, shape);
        XDefineCursor(d, w, cursor);
        XMapRaised(d, w);
        XWarpPointer(d, None, w, 0, 0, 0, 0, 20, 20);
        XSync(d, False);
        CursorImage c = Shown();
        XDestroyWindow(d, w);
        XFreeCursor(d, cursor);
        XSync(d, False);
        return shapes_[shape] = c;
    }
    // A shown window with the pointer over it, once the window layer has seen the pointer come.
    HWND UnderThePointer(int x) {
        HWND w = CreateWindowExW(0, RecordingClass(u"X11Cursor"), u"cursor", WS_POPUP, x, 100, 150,
                                 100, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        ShowWindow(w, SW_SHOW);
        EXPECT_TRUE(PumpUntil([&] { return Viewable(w); }));
        PointerInto(w, x);
        return w;
    }
    // Moves the pointer over the window at x and takes every message that brought: whatever
    // the window's procedure does with the cursor is done before the test sets its own.
    void PointerInto(HWND w, int x) {
        // Two moves inside: at least one is a motion, wherever the pointer was.
        const size_t before = recorder.Messages(w, {WM_MOUSEMOVE}).size();
        peer->Move(x + 70, 145);
        peer->Move(x + 75, 150);
        EXPECT_TRUE(
            PumpUntil([&] { return recorder.Messages(w, {WM_MOUSEMOVE}).size() > before; }));
        plat::PumpUntilIdle();
    }

private:
    std::map<unsigned, CursorImage> shapes_;
};

TEST_F(X11CursorTest, SystemCursorsAreTheFontShapesOnTheWindowUnderThePointer) {
    struct Case {
        LPCWSTR id;
        unsigned shape;
    };
    const Case cases[] = {
        {IDC_ARROW, XC_left_ptr},
        {IDC_IBEAM, XC_xterm},
        {IDC_WAIT, XC_watch},
        {IDC_CROSS, XC_crosshair},
        {IDC_UPARROW, XC_sb_up_arrow},
        {IDC_SIZENWSE, XC_bottom_right_corner},
        {IDC_SIZENESW, XC_bottom_left_corner},
        {IDC_SIZEWE, XC_sb_h_double_arrow},
        {IDC_SIZENS, XC_sb_v_double_arrow},
        {IDC_SIZEALL, XC_fleur},
        {IDC_NO, XC_X_cursor},
        {IDC_HAND, XC_hand2},
        {IDC_APPSTARTING, XC_watch},
        {IDC_HELP, XC_question_arrow},
    };
    for (int x : {100, 400}) {
        HWND w = UnderThePointer(x);
        for (const Case& c : cases) {
            const CursorImage expected = FontShape(c.shape);
            PointerInto(w, x);
            SetCursor(LoadCursorW(nullptr, c.id));
            SCOPED_TRACE(::testing::Message() << "cursor " << reinterpret_cast<ULONG_PTR>(c.id)
                                              << " with the pointer at " << x);
            EXPECT_EQ(Shown(), expected);
        }
    }
    // Two shapes that differ are told apart, so the comparison means something.
    EXPECT_NE(FontShape(XC_xterm), FontShape(XC_left_ptr));
}

TEST_F(X11CursorTest, AModuleCursorIsItsImageInTwoColoursWithItsHotSpot) {
    UnderThePointer(100);
    HCURSOR cursor = LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(103));
    ASSERT_NE(cursor, nullptr);
    SetCursor(cursor);
    const CursorImage shown = Shown();
    ASSERT_EQ(shown.width, 16);
    ASSERT_EQ(shown.height, 16);
    EXPECT_EQ(shown.xhot, 8);
    EXPECT_EQ(shown.yhot, 2);
    cairo_surface_t* png = cairo_image_surface_create_from_png(VX_CURSOR_PNG);
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(png));
    const int stride = cairo_image_surface_get_stride(png) / 4;
    int black = 0, white = 0, transparent = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::uint32_t p = pixels[y * stride + x];
            const std::uint32_t s = shown.pixels[static_cast<size_t>(y) * 16 + x];
            if ((p >> 24) < 0x80) {
                EXPECT_EQ(s >> 24, 0u) << "transparent at " << x << ", " << y;
                ++transparent;
                continue;
            }
            const bool dark =
                (((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10 < 0x80;
            EXPECT_EQ(s, dark ? 0xFF000000u : 0xFFFFFFFFu)
                << std::hex << p << " at " << std::dec << x << ", " << y;
            (dark ? black : white) += 1;
        }
    cairo_surface_destroy(png);
    // The image has all three kinds: half-transparent and clear pixels, white, black.
    EXPECT_GT(black, 0);
    EXPECT_GT(white, 0);
    EXPECT_GT(transparent, 0);
}

TEST_F(X11CursorTest, TheCursorIsBlankWhileTheShowCountIsNegative) {
    const CursorImage beam = FontShape(XC_xterm); // the peer's window takes the pointer
    UnderThePointer(100);
    SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
    ASSERT_EQ(Shown(), beam);
    EXPECT_EQ(ShowCursor(FALSE), -1);
    const CursorImage blank = Shown();
    ASSERT_FALSE(blank.pixels.empty());
    for (std::uint32_t p : blank.pixels)
        ASSERT_EQ(p >> 24, 0u) << "a visible pixel in the blank cursor";
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(Shown(), beam);
}

} // namespace
} // namespace x11test
