// What the OpenGL renderer's tests share: the test application (clock, English framework texts),
// an offscreen window, a renderer without a font renderer and the window's render context,
// frames clipped to a rectangle, and the back buffer read inside a frame. The pixel-format table,
// fault plans and recorded message boxes are reset around each test.
#pragma once

#include "tests/support/RenderKit.h"
#include "tests/support/TestFrameworkApp.h"

#include "VXFramework/Renderer/OpenGL/GLRenderer.h"
#include "platform/base/UserFaults.h"
#include "platform/wgl/Testing.h"
#include "platform/win32/MessageBox.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdint>
#include <functional>

namespace VX::test {

// One frame of the context clipped to the rectangle (window coordinates), as a window repaints a
// dirty rectangle.
inline void RenderFrame(const RCPtr<LRenderer>& renderer, const RCPtr<LRenderContextInfo>& context,
                        const RectT<double>& clip, const std::function<void()>& draw) {
    renderer->RenderStart(context);
    const RectT<LONG>& viewport = context->GetViewport();
    renderer->PushClipRect(
        {0, 0, static_cast<double>(viewport.width), static_cast<double>(viewport.height)}, clip,
        nullptr, false);
    draw();
    renderer->PopState();
    renderer->RenderFinish(context);
}

class GLRendererKit : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    GLRendererKit() { plat::TakeMessageBoxCalls(); }
    ~GLRendererKit() override {
        context = nullptr;
        renderer = nullptr;
        plat::ClearUserFaults();
        plat::ResetPixelFormatTable();
        plat::TakeMessageBoxCalls();
    }

    // The renderer for the window and the window's render context.
    void MakeRenderer() {
        renderer = RCPtr<LGLRenderer>(new LGLRenderer(nullptr, window.Get()));
        ASSERT_EQ(
            renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, window.Get(), false, context),
            S_OK);
    }

    void Frame(const RectT<double>& clip, const std::function<void()>& draw) {
        RenderFrame(renderer, context, clip, draw);
    }
    void WholeFrame(const std::function<void()>& draw) { Frame({0, 0, kWidth, kHeight}, draw); }

    // Inside a frame: the back buffer's pixel at x, y (y down) as 0xAARRGGBB.
    static std::uint32_t BackPixel(int x, int y, int height = kHeight) {
        std::uint32_t pixel = 0;
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(x, height - 1 - y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
        return pixel;
    }

    RCPtr<TestFrameworkApp> app = TestFrameworkApp::Create();
    GdiplusSession gdiplus;
    TestWindow window{kWidth, kHeight};
    RCPtr<LGLRenderer> renderer;
    RCPtr<LRenderContextInfo> context;
};

} // namespace VX::test
