// The OpenGL renderer on a real X window of the private server, with every pixel format marked
// as exchanging, so that each frame reaches the window through the renderer's copy of the back
// buffer to the front: what the window shows must be the back buffer, not a blend of it with
// what the front buffer held, and no pixel of it may be dropped.
// gtest before Xlib, whose macros (None) would break its declarations.
#include <gtest/gtest.h>

#include "VXFramework/Renderer/OpenGL/GLRenderer.h"
#include "platform/user32/x11/X11.h"
#include "platform/wgl/Testing.h"
#include "tests/support/XvfbFixture.h"

#include <GL/gl.h>

#include <cstdint>
#include <string>

namespace x11test {
namespace {

using VX::LColorF;
using VX::LGLRenderer;
using VX::LRenderContextInfo;
using VX::RCPtr;

constexpr int kWidth = 64, kHeight = 48;

class GLX11Test : public XvfbFixture {
public:
    void SetUp() override {
        XvfbFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Every format of the server's table swaps by exchange: no copying swap to be had.
        for (int format = 1; plat::MarkPixelFormatExchanging(format); ++format) {
        }
        WNDCLASSW wc{};
        if (!GetClassInfoW(nullptr, kClass, &wc)) {
            wc.style = CS_OWNDC;
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = kClass;
            RegisterClassW(&wc);
        }
        window = CreateWindowExW(0, kClass, u"gl", WS_POPUP, 20, 30, kWidth, kHeight, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        ASSERT_TRUE(PumpUntil([&] { return Viewable(window); }));
        plat::PumpUntilIdle();
    }
    void TearDown() override {
        context = nullptr;
        renderer = nullptr;
        plat::ResetPixelFormatTable();
        XvfbFixture::TearDown();
    }

    // One frame over the whole window.
    template <class Draw>
    void Frame(const Draw& draw) {
        renderer->RenderStart(context);
        renderer->PushClipRect({0, 0, kWidth, kHeight}, {0, 0, kWidth, kHeight}, nullptr, false);
        draw();
        renderer->PopState();
        renderer->RenderFinish(context);
    }
    // Inside a frame: the back buffer's pixel (y down) as 0xRRGGBB.
    static std::uint32_t BackPixel(int x, int y) {
        std::uint32_t pixel = 0;
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
        return pixel & 0xFFFFFF;
    }
    unsigned long Shown(int x, int y) const {
        XSync(plat::X11Display(), False);
        return peer->Pixel(XOf(window), x, y);
    }

    static constexpr const char16_t* kClass = u"GLX11Test";
    HWND window = nullptr;
    RCPtr<LGLRenderer> renderer;
    RCPtr<LRenderContextInfo> context;
};

TEST_F(GLX11Test, TheCopyToTheFrontShowsTheBackBufferAsItIs) {
    renderer = RCPtr<LGLRenderer>(new LGLRenderer(nullptr, window));
    ASSERT_TRUE(renderer->IsDoubleBuffered());
    ASSERT_FALSE(renderer->SwapsCopies());
    ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, window, false, context),
              S_OK);

    Frame([&] { renderer->FillRect({0, 0, kWidth, kHeight}, {1, 1, 1, 1}, true); });
    ASSERT_EQ(Shown(30, 30), 0xFFFFFFu);

    // Half-transparent black over white (the back buffer's alpha is then below 1), and a cleared
    // square (transparent black, alpha 0), over a front buffer still white.
    const struct {
        int x, y;
    } points[] = {{5, 5}, {40, 10}, {10, 40}, {60, 40}, {25, 25}, {32, 32}};
    std::uint32_t back[std::size(points)] = {};
    Frame([&] {
        renderer->FillRect({0, 0, kWidth, kHeight}, {1, 1, 1, 1}, true);
        renderer->FillRect({0, 0, kWidth, kHeight / 2}, {0, 0, 0, 0.5f}, true);
        renderer->FillRect({20, 20, 16, 16}, {1, 0, 0, 1}, false);
        for (size_t i = 0; i < std::size(points); ++i)
            back[i] = BackPixel(points[i].x, points[i].y);
    });
    EXPECT_NE(back[0], 0xFFFFFFu);
    EXPECT_EQ(back[4], 0u);
    for (size_t i = 0; i < std::size(points); ++i)
        EXPECT_EQ(Shown(points[i].x, points[i].y), back[i])
            << points[i].x << "," << points[i].y << " back " << std::hex << back[i];
}

} // namespace
} // namespace x11test
