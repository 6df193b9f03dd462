// LGLRenderContextInfo: the largest viewport read from GL when a context is current, and the
// buffer swap that presents a window context (never an offscreen one).
#include "tests/VXFramework/Renderer/GLContext.h"

#include "VXFramework/Renderer/OpenGL/GLRenderContextInfo.h"

#include <gtest/gtest.h>

namespace VX::test {
namespace {

TEST(GLRenderContextInfoTest, TheLargestViewportComesFromTheCurrentContext) {
    // Both start at -1, so the zeros expected without a current context show that
    // GetMaxViewportSize writes its outputs rather than leaving them alone.
    int width = -1, height = -1;
    {
        TestWindow window(8, 8);
        RCPtr<LGLRenderContextInfo> none(
            new LGLRenderContextInfo({0, 0, 8, 8}, window.Get(), false));
        none->GetMaxViewportSize(&width, &height);
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
    }
    // From here a context is current, so the size must match what glGetIntegerv answers; ASSERT_GT
    // rules out a query that left the zeros in place.
    GLContext gl(8, 8);
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    ASSERT_GT(dims[0], 0);
    RCPtr<LGLRenderContextInfo> context(new LGLRenderContextInfo({0, 0, 8, 8}, gl.Window(), false));
    context->GetMaxViewportSize(&width, &height);
    EXPECT_EQ(width, dims[0]);
    EXPECT_EQ(height, dims[1]);
    EXPECT_EQ(context->GetWindowDC(), GetDC(gl.Window()));
}

TEST(GLRenderContextInfoTest, AWindowContextSwapsIntoTheWindowAndAnOffscreenOneDoesNot) {
    GLContext gl(8, 8);
    const std::uint32_t before = gl.WindowPixel(3, 3);
    // The window must not be blue already, or the swap below would prove nothing.
    ASSERT_NE(before, 0x0000FFu);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    // The offscreen context goes first, while the blue clear is still only in the back buffer: if
    // it swapped, the window pixel would turn blue here and not at the second SwapBuffers.
    RCPtr<LGLRenderContextInfo> offscreen(
        new LGLRenderContextInfo({0, 0, 8, 8}, gl.Window(), true));
    offscreen->SwapBuffers();
    EXPECT_EQ(gl.WindowPixel(3, 3), before);

    RCPtr<LGLRenderContextInfo> window(new LGLRenderContextInfo({0, 0, 8, 8}, gl.Window(), false));
    window->SwapBuffers();
    EXPECT_EQ(gl.WindowPixel(3, 3), 0x0000FFu);
    EXPECT_EQ(gl.WindowPixel(7, 7), 0x0000FFu);
}

} // namespace
} // namespace VX::test
