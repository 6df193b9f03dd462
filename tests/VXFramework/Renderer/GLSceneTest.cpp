// The OpenGL renderer as LRenderer::Create (0) makes it, with its FreeType font renderer and glyph
// processor: a small scene of fills, atlas parts, an image, geometry and text drawn in one frame,
// checked at chosen pixels and written to a PNG, then a frame with one small dirty rectangle that
// must leave the rest of the window as it was, with a swap-copy format and with an exchange one.
#include "tests/VXFramework/Renderer/GLRendererKit.h"

#include "VXFramework/Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "VXFramework/Utilities/Graphics/Bitmap.h"
#include "platform/win32/ShellFolders.h"

#include <cstddef>
#include <string>
#include <vector>

namespace VX::test {
namespace {

constexpr int kSceneWidth = 160;
constexpr int kSceneHeight = 120;
constexpr DWORD kExchange =
    PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_EXCHANGE;
const RectT<LONG> kTextPosition{10, 90, 0, 0};
// The background, a grey whose 8-bit value is exact (0.5 would fall on the rounding edge and
// come out 127 or 128 across the quad).
constexpr std::uint32_t kGrey = 0x666666;

class GLSceneTest : public ::testing::Test {
protected:
    GLSceneTest() {
        plat::SetShellFolder(CSIDL_FONTS, "");
        plat::TakeMessageBoxCalls();
    }
    ~GLSceneTest() override {
        app->SetRenderer(nullptr);
        plat::ResetPixelFormatTable();
    }

    struct Window {
        TestWindow window{kSceneWidth, kSceneHeight};
        RCPtr<LRenderer> renderer;
        RCPtr<LRenderContextInfo> context;
    };
    std::unique_ptr<Window> Make() {
        auto made = std::make_unique<Window>();
        made->renderer = LRenderer::Create(kRendererOpenGL, {0, 0, 0, 0}, made->window.Get());
        app->SetRenderer(made->renderer);
        made->renderer->InitRenderContextInfo({0, 0, kSceneWidth, kSceneHeight}, made->window.Get(),
                                              false, made->context);
        return made;
    }

    void DrawScene(const RCPtr<LRenderer>& renderer, const LColorF& background) {
        renderer->FillRect({0, 0, kSceneWidth, kSceneHeight}, background, true);
        renderer->DrawBitmap(green, {10, 10, 30, 30}, ResizeType::Center);
        renderer->DrawBitmap(blue, {50, 10, 25, 25}, ResizeType::Tile);
        renderer->DrawBitmap(LBitmap::GetBitmap(u"::LOGO_PNG"), {90, 10, 16, 12},
                             ResizeType::Stretch);
        renderer->FillPolygon(square, {1, 0, 0, 1}, {10, 60}, {1, 1}, true);
        renderer->DrawText(u"Sample Rate", font, {kTextPosition.x, kTextPosition.y}, {0, 0, 0, 1});
    }

    static std::vector<std::uint32_t> Pixels(const TestWindow& window) {
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < kSceneHeight; ++y)
            for (int x = 0; x < kSceneWidth; ++x)
                pixels.push_back(window.Pixel(x, y));
        return pixels;
    }

    RCPtr<TestFrameworkApp> app = TestFrameworkApp::Create();
    GdiplusSession gdiplus;
    ConstRCPtr<LFont> font = FindOrCreateFont(u"DejaVu Sans", 12, 0);
    PolylineT<float> square{{{0, 0}, {20, 0}, {20, 20}, {0, 20}}, 1};
    ConstRCPtr<LBitmap> atlas = LBitmap::GetBitmap(u"::ATLAS_PNG");
    ConstRCPtr<LBitmap> green{atlas->CreateSubBitmap(10, 0, 10, 10)};
    ConstRCPtr<LBitmap> blue{atlas->CreateSubBitmap(0, 10, 10, 10)};
};

TEST_F(GLSceneTest, ASceneInOneFrameAndADirtyRectangleAfterIt) {
    const struct {
        const char* name;
        bool exchange;
    } cases[] = {{"swap copy", false}, {"exchange", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.exchange)
            plat::SetPixelFormatTable({plat::RgbaPixelFormat(kExchange)},
                                      "WGL_ARB_extensions_string");
        std::unique_ptr<Window> w = Make();
        ASSERT_EQ(w->renderer->GetRendererType(), kRendererOpenGL);
        // The two atlas parts share the atlas's texture.
        ULONG uploads = LGLTexture::GetUploadCount();
        RenderFrame(w->renderer, w->context, {0, 0, kSceneWidth, kSceneHeight}, [&] {
            w->renderer->DrawBitmap(green, {0, 0, 10, 10}, ResizeType::Stretch);
            w->renderer->DrawBitmap(blue, {0, 0, 10, 10}, ResizeType::Stretch);
        });
        EXPECT_EQ(LGLTexture::GetUploadCount() - uploads, 1u);

        RenderFrame(w->renderer, w->context, {0, 0, kSceneWidth, kSceneHeight}, [&] {
            DrawScene(w->renderer, {0.4f, 0.4f, 0.4f, 1});
        });
        if (!c.exchange)
            w->window.DumpPng(TestOutputFile("GLSceneTest.png"));

        EXPECT_EQ(w->window.Pixel(20, 20), 0xFFFFFFu); // the green part centred
        EXPECT_EQ(w->window.Pixel(21, 21), 0x00FF00u);
        EXPECT_EQ(w->window.Pixel(19, 20), kGrey);
        for (int x : {50, 60, 70})
            EXPECT_EQ(w->window.Pixel(x, 30), 0xFFFFFFu) << x; // blue tiles' corners
        EXPECT_EQ(w->window.Pixel(79, 39), 0x0000FFu);         // the last tiles are not cut at 75
        EXPECT_EQ(w->window.Pixel(80, 34), kGrey);
        EXPECT_EQ(w->window.Pixel(74, 40), kGrey);
        EXPECT_EQ(w->window.Pixel(90, 10), 0x000080u); // the logo at its own size
        EXPECT_EQ(w->window.Pixel(105, 21), 0xF0DC80u);
        EXPECT_EQ(w->window.Pixel(10, 60), 0xFF0000u);
        EXPECT_EQ(w->window.Pixel(29, 79), 0xFF0000u);
        EXPECT_EQ(w->window.Pixel(30, 80), kGrey);

        // Text ink lies between the line's top and its bottom (baseline + descent), and within
        // the measured width.
        const RectT<float> measured = w->renderer->MeasureString(u"Sample Rate", font);
        int height = 0, ascent = 0, descent = 0;
        ASSERT_EQ(w->renderer->GetFontMetrics(font, &height, &ascent, &descent), S_OK);
        int inside = 0, outside = 0;
        for (int y = kTextPosition.y - 5; y < kTextPosition.y + height + 5; ++y)
            for (int x = 0; x < kSceneWidth; ++x) {
                if (y >= kSceneHeight || w->window.Pixel(x, y) == kGrey)
                    continue;
                const bool inBox = y >= kTextPosition.y && y < kTextPosition.y + height &&
                                   x >= kTextPosition.x + measured.x &&
                                   x < kTextPosition.x + measured.x + measured.width;
                (inBox ? inside : outside) += 1;
            }
        EXPECT_GT(inside, 50);
        EXPECT_EQ(outside, 0);

        // A dirty rectangle: only it changes, and nothing is uploaded again.
        const std::vector<std::uint32_t> before = Pixels(w->window);
        uploads = LGLTexture::GetUploadCount();
        RenderFrame(w->renderer, w->context, {120, 60, 20, 20}, [&] {
            DrawScene(w->renderer, {0, 0, 1, 1});
        });
        const std::vector<std::uint32_t> after = Pixels(w->window);
        int changed = 0, changedOutside = 0;
        for (int y = 0; y < kSceneHeight; ++y)
            for (int x = 0; x < kSceneWidth; ++x) {
                const size_t i = static_cast<size_t>(y) * kSceneWidth + x;
                const bool dirty = x >= 120 && x < 140 && y >= 60 && y < 80;
                if (before[i] != after[i])
                    (dirty ? changed : changedOutside) += 1;
            }
        EXPECT_EQ(changed, 400);
        EXPECT_EQ(changedOutside, 0);
        EXPECT_EQ(w->window.Pixel(130, 70), 0x0000FFu);
        EXPECT_EQ(LGLTexture::GetUploadCount() - uploads, 0u);
        EXPECT_TRUE(plat::TakeMessageBoxCalls().empty());
    }
}

// Measuring runs between frames, with no GL context current; a font evicted from the glyph
// renderer's cache there still has its sheet's texture deleted, at the next frame. The count of
// waiting names is the process's: only this renderer's share of it is checked.
TEST_F(GLSceneTest, AGlyphSheetEvictedBetweenFramesIsDeletedAtTheNextFrame) {
    std::unique_ptr<Window> w = Make();
    GLint sheet = 0;
    RenderFrame(w->renderer, w->context, {0, 0, kSceneWidth, kSceneHeight}, [&] {
        w->renderer->DrawText(u"A", font, {10, 10}, {0, 0, 0, 1});
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &sheet);
        EXPECT_TRUE(glIsTexture(static_cast<GLuint>(sheet)));
    });
    ASSERT_NE(sheet, 0);
    const std::size_t others = LGLTexture::GetDeferredCount();
    // Sixteen other fonts measured: the least recently used, the first, is evicted.
    for (int i = 0; i < 16; ++i)
        w->renderer->MeasureString(u"A", FindOrCreateFont(u"DejaVu Sans", 20.0f + i, 0));
    EXPECT_EQ(LGLTexture::GetDeferredCount() - others, 1u);
    bool kept = true;
    RenderFrame(w->renderer, w->context, {0, 0, kSceneWidth, kSceneHeight},
                [&] { kept = glIsTexture(static_cast<GLuint>(sheet)); });
    EXPECT_FALSE(kept);
    EXPECT_EQ(LGLTexture::GetDeferredCount(), others);
    // The font draws again from a new sheet.
    RenderFrame(w->renderer, w->context, {0, 0, kSceneWidth, kSceneHeight}, [&] {
        w->renderer->FillRect({0, 0, kSceneWidth, kSceneHeight}, {1, 1, 1, 1}, true);
        w->renderer->DrawText(u"A", font, {10, 10}, {0, 0, 0, 1});
    });
    int ink = 0;
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x)
            ink += w->window.Pixel(x, y) != 0xFFFFFFu;
    EXPECT_GT(ink, 10);
}

} // namespace
} // namespace VX::test
