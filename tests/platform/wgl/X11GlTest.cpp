// WGL on real windows: the pixel-format table made from the server's GLX configurations, a swap
// that shows in the X window, and a format marked as exchanging whose frame reaches the window
// through a copy of the back buffer to the front, without a swap.
#include "platform/wgl/GlDrawable.h"
#include "platform/wgl/Testing.h"
#include "platform/wgl/Wgl.h"
#include "platform/win32/LastError.h"
#include "tests/platform/user32/x11/RecordingFixture.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include <iomanip>
#include <sstream>
#include <string>

namespace x11test {
namespace {

class X11GlTest : public X11RecordingTest {
public:
    static constexpr int kWidth = 96, kHeight = 64;

    void SetUp() override {
        X11RecordingTest::SetUp();
        plat::ResetPixelFormatTable();
    }
    void TearDown() override {
        wglMakeCurrent(nullptr, nullptr);
        for (HGLRC c : contexts_)
            wglDeleteContext(c);
        for (HDC dc : dcs_)
            ReleaseDC(WindowFromDC(dc), dc);
        plat::ResetPixelFormatTable();
        X11RecordingTest::TearDown();
    }

    // A shown window the server has mapped, with nothing the layer still has to paint.
    HWND MappedWindow() {
        HWND w = CreateWindowExW(0, RecordingClass(u"X11Gl"), u"gl", WS_POPUP, 20, 30, kWidth,
                                 kHeight, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        ShowWindow(w, SW_SHOW);
        EXPECT_TRUE(PumpUntil([&] { return Viewable(w); }));
        plat::PumpUntilIdle();
        return w;
    }
    HDC Dc(HWND w) {
        HDC dc = GetDC(w);
        dcs_.push_back(dc);
        return dc;
    }
    HGLRC Context(HDC dc, int format) {
        EXPECT_TRUE(SetPixelFormat(dc, format, nullptr));
        HGLRC c = wglCreateContext(dc);
        EXPECT_NE(c, nullptr) << GetLastError();
        contexts_.push_back(c);
        return c;
    }
    // What the server shows at a client point of the window, once it has done what GL asked.
    unsigned long Shown(HWND w, int x, int y) const {
        glFinish();
        XSync(plat::X11Display(), False);
        return peer->Pixel(XOf(w), x, y);
    }
    static std::uint32_t Back(int x, int y) {
        std::uint32_t p = 0;
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &p);
        return p;
    }
    // A frame: the whole buffer in `fill`, and a 10 x 10 square in `corner` at the window's top
    // left (GL's rows count from the bottom).
    static void DrawFrame(float fill[3], float corner[3]) {
        glDrawBuffer(GL_BACK);
        glClearColor(fill[0], fill[1], fill[2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, kHeight - 10, 10, 10);
        glClearColor(corner[0], corner[1], corner[2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    // The renderer's copy of the back buffer to the front, for formats whose swap does not copy.
    static void CopyBackToFront() {
        glReadBuffer(GL_BACK);
        glDrawBuffer(GL_FRONT);
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, kWidth, 0, kHeight, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glRasterPos4f(0, 0, 0, 1);
        glCopyPixels(0, 0, kWidth, kHeight, GL_COLOR);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glDrawBuffer(GL_BACK);
        glFlush();
    }

private:
    std::vector<HGLRC> contexts_;
    std::vector<HDC> dcs_;
};

// The double-buffered RGBA 8-8-8-8 window configurations of the windows' visual, read here
// straight from GLX, with the swap method each reports.
struct Config {
    int swap = 0;
    int depth = 0;
    int stencil = 0;
};
std::vector<Config> VisualConfigs(Display* d, unsigned long visual, bool* swapMethod) {
    const int screen = DefaultScreen(d);
    std::istringstream extensions(glXQueryExtensionsString(d, screen));
    *swapMethod = false;
    for (std::string name; extensions >> name;)
        *swapMethod |= name == "GLX_OML_swap_method";
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(d, screen, &count);
    std::vector<Config> found;
    for (int i = 0; i < count; ++i) {
        auto get = [&](int attribute) {
            int v = 0;
            glXGetFBConfigAttrib(d, configs[i], attribute, &v);
            return v;
        };
        if (static_cast<unsigned long>(get(GLX_VISUAL_ID)) != visual ||
            !(get(GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) || !(get(GLX_RENDER_TYPE) & GLX_RGBA_BIT) ||
            !get(GLX_DOUBLEBUFFER) || get(GLX_RED_SIZE) != 8 || get(GLX_ALPHA_SIZE) != 8)
            continue;
        found.push_back({*swapMethod ? get(GLX_SWAP_METHOD_OML) : 0, get(GLX_DEPTH_SIZE),
                         get(GLX_STENCIL_SIZE)});
    }
    XFree(configs);
    return found;
}

TEST_F(X11GlTest, TheTableIsTheVisualsGlxConfigurations) {
    HWND w = MappedWindow();
    HDC dc = Dc(w);
    bool swapMethod = false;
    const std::vector<Config> configs =
        VisualConfigs(peer->display(), plat::X11VisualId(), &swapMethod);
    ASSERT_FALSE(configs.empty()) << "the server's GLX has no configuration for the visual";
    // Mesa's software GLX reports the swap method; the backend chose a visual that copies.
    ASSERT_TRUE(swapMethod);
    ASSERT_EQ(configs[0].swap, GLX_SWAP_COPY_OML);

    ASSERT_EQ(DescribePixelFormat(dc, 1, 0, nullptr), static_cast<int>(configs.size()));
    for (size_t i = 0; i < configs.size(); ++i) {
        PIXELFORMATDESCRIPTOR f{};
        ASSERT_GT(DescribePixelFormat(dc, static_cast<int>(i + 1), sizeof f, &f), 0);
        SCOPED_TRACE(i + 1);
        const DWORD base = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        const DWORD swap = configs[i].swap == GLX_SWAP_COPY_OML       ? PFD_SWAP_COPY
                           : configs[i].swap == GLX_SWAP_EXCHANGE_OML ? PFD_SWAP_EXCHANGE
                                                                      : 0;
        EXPECT_EQ(f.dwFlags, base | swap) << std::hex << f.dwFlags;
        EXPECT_EQ(f.iPixelType, PFD_TYPE_RGBA);
        EXPECT_EQ(f.cColorBits, 32);
        EXPECT_EQ(f.cAlphaBits, 8);
        EXPECT_EQ(f.cDepthBits, configs[i].depth);
        EXPECT_EQ(f.cStencilBits, configs[i].stencil);
    }
    // What the renderer asks for first is format 1 itself: a copying swap, no ARB path.
    PIXELFORMATDESCRIPTOR wanted{};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY | PFD_DOUBLEBUFFER;
    wanted.cColorBits = 32;
    EXPECT_EQ(ChoosePixelFormat(dc, &wanted), 1);
}

TEST_F(X11GlTest, AClearWithASwapShowsInTheWindowAndTheCopyingSwapKeepsTheBackBuffer) {
    HWND w = MappedWindow();
    HDC dc = Dc(w);
    HGLRC context = Context(dc, 1);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    float red[3] = {1, 0, 0}, blue[3] = {0, 0, 1};
    DrawFrame(red, blue);
    ASSERT_TRUE(wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE));
    EXPECT_EQ(Shown(w, kWidth / 2, kHeight / 2), 0xFF0000u);
    EXPECT_EQ(Shown(w, kWidth - 1, kHeight - 1), 0xFF0000u);
    EXPECT_EQ(Shown(w, 2, 2), 0x0000FFu) << "GL's top row is the window's top row";
    EXPECT_EQ(Shown(w, 2, 12), 0xFF0000u);
    EXPECT_EQ(Back(kWidth / 2, kHeight / 2), 0xFFFF0000u);

    // A swap needs the window's context current on this thread.
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    SetLastError(0);
    EXPECT_FALSE(wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(X11GlTest, AnExchangingFormatShowsAFrameCopiedToTheFrontWithoutASwap) {
    ASSERT_TRUE(plat::MarkPixelFormatExchanging(1));
    HWND w = MappedWindow();
    HDC dc = Dc(w);
    PIXELFORMATDESCRIPTOR f{};
    ASSERT_GT(DescribePixelFormat(dc, 1, sizeof f, &f), 0);
    EXPECT_EQ(f.dwFlags & (PFD_SWAP_COPY | PFD_SWAP_EXCHANGE), PFD_SWAP_EXCHANGE);
    HGLRC context = Context(dc, 1);

    // A swap of this format leaves the back buffer undefined.
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    float red[3] = {1, 0, 0}, green[3] = {0, 1, 0}, blue[3] = {0, 0, 1};
    DrawFrame(red, red);
    ASSERT_TRUE(wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE));
    EXPECT_EQ(Shown(w, 40, 40), 0xFF0000u);
    EXPECT_EQ(Back(40, 40), plat::kGlUndefinedColour);

    // A frame drawn into the back buffer and released without a swap stays unseen: the release
    // only flushes.
    DrawFrame(green, blue);
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(Shown(w, 40, 40), 0xFF0000u);

    // The renderer's frame: drawn into the back buffer, copied to the front, released.
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    DrawFrame(green, blue);
    CopyBackToFront();
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(Shown(w, 40, 40), 0x00FF00u);
    EXPECT_EQ(Shown(w, 2, 2), 0x0000FFu);
    EXPECT_EQ(Shown(w, kWidth - 1, 0), 0x00FF00u);
}

TEST_F(X11GlTest, AContextMadeOnAHiddenProbeWindowDrawsInAnotherWindow) {
    HWND w = MappedWindow();
    HWND probe = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_BORDER | WS_SYSMENU, 0, 0, 1, 1,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(probe, nullptr);
    HDC probeDc = GetDC(probe);
    HGLRC context = Context(probeDc, 1);
    ASSERT_TRUE(wglMakeCurrent(probeDc, context));
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    EXPECT_GT(dims[0], 0);

    HDC dc = Dc(w);
    ASSERT_TRUE(SetPixelFormat(dc, 1, nullptr));
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    float yellow[3] = {1, 1, 0};
    DrawFrame(yellow, yellow);
    ASSERT_TRUE(wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE));
    EXPECT_EQ(Shown(w, 30, 30), 0xFFFF00u);

    // GL draws to whole X windows: a child window cannot take the context.
    HWND child = CreateWindowExW(0, RecordingClass(u"X11Gl"), u"", WS_CHILD | WS_VISIBLE, 10, 10,
                                 20, 20, w, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    HDC childDc = Dc(child);
    ASSERT_TRUE(SetPixelFormat(childDc, 1, nullptr));
    SetLastError(0);
    EXPECT_FALSE(wglMakeCurrent(childDc, context));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ReleaseDC(probe, probeDc);
    DestroyWindow(probe);
}

} // namespace
} // namespace x11test
