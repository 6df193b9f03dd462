// The repaint benchmark's scene of looks (bench/render_repaint/SyntheticScene.h) drawn by the
// OpenGL renderer of LRenderer::Create (0) in one frame and by the GDI+ renderer beside it: flat
// fills equal at chosen pixels, the whole images close (texture filtering and text rasterising
// differ), both written to PNGs; then a dirty-rectangle frame of the same scene leaves the OpenGL
// window exactly as it was, with a swap-copy and with an exchange format.
#include "bench/render_repaint/SyntheticScene.h"
#include "tests/support/RenderKit.h"
#include "tests/support/TestFrameworkApp.h"

#include "platform/user32/FrameBuffer.h"
#include "platform/wgl/Testing.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/ShellFolders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace VX::test {
namespace {

constexpr int kWidth = bench::SyntheticScene::kWidth;
constexpr int kHeight = bench::SyntheticScene::kHeight;
const std::vector<RECT> kWholeWindow{{0, 0, kWidth, kHeight}};

// The window's pixels as 0xRRGGBB, row by row.
std::vector<std::uint32_t> Snapshot(HWND window) {
    std::vector<std::uint32_t> pixels;
    plat::FrameBuffer buffer;
    if (!plat::LockFrameBuffer(window, &buffer))
        return pixels;
    for (int y = 0; y < buffer.height && buffer.pixels; ++y)
        for (int x = 0; x < buffer.width; ++x)
            pixels.push_back(buffer.pixels[y * (buffer.stride / 4) + x] & 0xFFFFFF);
    plat::UnlockFrameBuffer(window, nullptr, 0);
    return pixels;
}

int LargestChannelDifference(std::uint32_t a, std::uint32_t b) {
    int largest = 0;
    for (int shift : {0, 8, 16})
        largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                             static_cast<int>((b >> shift) & 0xFF)));
    return largest;
}

class GLLookSceneTest : public ::testing::Test {
protected:
    GLLookSceneTest() {
        plat::SetShellFolder(CSIDL_FONTS, "");
        plat::TakeMessageBoxCalls();
    }
    ~GLLookSceneTest() override {
        app->SetRenderer(nullptr);
        plat::ResetPixelFormatTable();
    }

    // A window with a renderer of the type, the application's renderer while it lives.
    struct Painted {
        Painted(int type, RCPtr<TestFrameworkApp>& app) {
            renderer = LRenderer::Create(type, {0, 0, kWidth, kHeight}, window.Get());
            app->SetRenderer(renderer);
            renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, window.Get(), false, context);
        }
        TestWindow window{kWidth, kHeight};
        RCPtr<LRenderer> renderer;
        RCPtr<LRenderContextInfo> context;
    };

    // The scene, made while the renderer answers the fonts' metrics.
    std::vector<std::uint32_t> Paint(Painted& painted) {
        scene = std::make_unique<bench::SyntheticScene>(FindOrCreateFont(u"Arial", 9, 0));
        bench::RenderFrame(painted.renderer, painted.context, *scene, kWholeWindow);
        return Snapshot(painted.window.Get());
    }

    GdiplusSession gdiplus;
    RCPtr<TestFrameworkApp> app = TestFrameworkApp::Create();
    std::unique_ptr<bench::SyntheticScene> scene;
};

TEST_F(GLLookSceneTest, TheSceneThroughBothRenderers) {
    ASSERT_TRUE(LBitmap::GetBitmap(u"::SceneAtlas.png"));
    Painted gdi(kRendererGdiPlus, app);
    const std::vector<std::uint32_t> gdiPixels = Paint(gdi);
    gdi.window.DumpPng(TestOutputFile("GLLookSceneTest-gdiplus.png"));
    Painted gl(kRendererOpenGL, app);
    const std::vector<std::uint32_t> glPixels = Paint(gl);
    gl.window.DumpPng(TestOutputFile("GLLookSceneTest-opengl.png"));
    ASSERT_EQ(glPixels.size(), static_cast<size_t>(kWidth * kHeight));
    ASSERT_EQ(gdiPixels.size(), glPixels.size());

    // Client areas of looks, away from their parts and labels: flat fills of a node's own
    // colour (0x101010 times 2 to 13) in both.
    const struct {
        int x, y;
    } flat[] = {{300, 200}, {500, 200}, {700, 250}, {100, 200}, {100, 520}, {150, 360}};
    for (const auto& f : flat) {
        const std::uint32_t colour = glPixels[f.y * kWidth + f.x];
        EXPECT_EQ(gdiPixels[f.y * kWidth + f.x], colour) << f.x << "," << f.y;
        EXPECT_TRUE(colour % 0x101010 == 0 && colour >= 0x202020 && colour <= 0xD0D0D0)
            << std::hex << colour << " at " << std::dec << f.x << "," << f.y;
    }

    // Inside a part stretched as a background, away from its edges, too.
    EXPECT_EQ(glPixels[450 * kWidth + 300], gdiPixels[450 * kWidth + 300]);

    // Elsewhere the two differ where texture filtering (the OpenGL renderer filters scaled parts
    // linearly), text rasterising and the fonts' metrics (the FreeType baseline lies up to two
    // pixels below the GDI+ one) do: at the time of writing 7.4% of the pixels differ, 1.9% by
    // more than 48 in a channel; the tolerance is 3%.
    int far = 0, different = 0;
    for (size_t i = 0; i < glPixels.size(); ++i) {
        const int difference = LargestChannelDifference(glPixels[i], gdiPixels[i]);
        different += difference > 0;
        far += difference > 48;
    }
    EXPECT_LT(far, kWidth * kHeight * 3 / 100)
        << far << " of " << different << " different pixels differ by more than 48";
    EXPECT_TRUE(plat::TakeMessageBoxCalls().empty());
}

TEST_F(GLLookSceneTest, ADirtyRectangleFrameLeavesTheWindowAsItWas) {
    const struct {
        const char* name;
        DWORD flags;
    } cases[] = {
        {"swap copy", PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_COPY},
        {"exchange",
         PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_EXCHANGE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::SetPixelFormatTable({plat::RgbaPixelFormat(c.flags)}, "WGL_ARB_extensions_string");
        Painted gl(kRendererOpenGL, app);
        const std::vector<std::uint32_t> first = Paint(gl);
        bench::RenderFrame(gl.renderer, gl.context, *scene,
                           {{110, 130, 150, 150}, {520, 300, 560, 320}});
        EXPECT_TRUE(Snapshot(gl.window.Get()) == first);
    }
}

} // namespace
} // namespace VX::test
