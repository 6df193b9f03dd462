// LGLTexture on a Mesa context: power-of-two sizes, texture coordinates, the alpha mask, the
// filter and wrap flags, rescaling, and the pixels that reach the texture.
#include "tests/VXFramework/Renderer/GLContext.h"

#include "VXFramework/Renderer/OpenGL/GLTexture.h"
#include "platform/gdiplus/Gdiplus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace VX::test {
namespace {

// Feeds textures through their two entry points, SetBitmap with a whole LBitmap and Upload with an
// LGLTextureImage describing a pixel array, then checks what GL holds and what a draw puts on
// screen. PatternBitmap stores the values that PatternPixel predicts, so a test can work out any
// expected pixel from its coordinates. ReadTexture fetches the texels back as bytes and Word joins
// four of them for comparison. The size tests are plain TESTs and run without this fixture's GL
// context.
class GLTextureTest : public ::testing::Test {
protected:
    // Declared before the context, so it is constructed first and destroyed last. Both members
    // outlive the textures and bitmaps local to a test body.
    GdiplusSession gdiplus;
    GLContext gl{160, 64};

    // The bound texture's level 0 as width x height words of the given format (GL_BGRA) or
    // bytes (GL_ALPHA).
    static std::vector<std::uint8_t> ReadTexture(const LGLTexture& texture, GLenum format,
                                                 int bytesPerPixel) {
        // The texture stays bound on return. The size is then asked of GL, not of the object under
        // test, so the buffer fits the level really allocated.
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture.GetName()));
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        std::vector<std::uint8_t> texels(static_cast<size_t>(width) * height * bytesPerPixel);
        // Rows must be packed tightly: with GL's default alignment of 4, one-byte GL_ALPHA rows of
        // a width not divisible by 4 would be padded and overrun the vector.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    }
    static std::uint32_t Word(const std::vector<std::uint8_t>& texels, size_t index) {
        // The lowest byte comes first, so the GL_BGRA bytes 99 66 33 FF give 0xFF336699 whatever
        // the host's byte order.
        return static_cast<std::uint32_t>(texels[4 * index]) |
               static_cast<std::uint32_t>(texels[4 * index + 1]) << 8 |
               static_cast<std::uint32_t>(texels[4 * index + 2]) << 16 |
               static_cast<std::uint32_t>(texels[4 * index + 3]) << 24;
    }
    // An opaque bitmap whose every pixel differs from its neighbours.
    static std::uint32_t PatternPixel(int x, int y) {
        // Red and green are not masked, so x must stay below 128 and y below 32 or they would
        // carry into the next channel. At (99, 29) red is 198, green 232 and blue 384 & 0xFF =
        // 128, giving 0xFFC6E880.
        return 0xFF000000u | static_cast<std::uint32_t>(x * 2) << 16 |
               static_cast<std::uint32_t>(y * 8) << 8 |
               static_cast<std::uint32_t>((x + y) * 3 & 0xFF);
    }
    static RCPtr<LBitmap> PatternBitmap(LONG width, LONG height) {
        RCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap({width, height}, {0, 0, 0, 1});
        LBitmapData data(ConstRCPtr<LBitmap>(bitmap),
                         Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite);
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x)
                *data.GetPixelAddress(static_cast<ULONG>(x), static_cast<ULONG>(y)) =
                    static_cast<LONG>(PatternPixel(x, y));
        return bitmap;
    }
};

TEST(GLTextureSizeTest, NextPowerOfTwoStopsAtTheLargestTexture) {
    // Zero and negative sizes give 1, and exact powers stay as they are. Above 16384 the result is
    // smaller than the input, so such an image cannot fit unscaled.
    const struct {
        LONG n, expected;
    } cases[] = {{-3, 1},    {0, 1},     {1, 1},         {2, 2},         {100, 128},
                 {128, 128}, {129, 256}, {16384, 16384}, {16385, 16384}, {20000, 16384}};
    for (const auto& c : cases)
        EXPECT_EQ(LGLTexture::NextPowerOfTwo(c.n), c.expected) << c.n;
}

TEST(GLTextureSizeTest, ATextureNeverMadeIsDestroyedWithoutAContext) {
    // The name -1 marks a texture that GL has not created yet. The destructor runs at the end of
    // this body, where no fixture has made a context.
    RCPtr<LGLTexture> texture(new LGLTexture);
    EXPECT_EQ(texture->GetName(), -1);
}

TEST_F(GLTextureTest, ABitmapGoesIntoAPowerOfTwoTextureUnscaledAndDrawsWithItsOwnCoordinates) {
    RCPtr<LBitmap> bitmap = PatternBitmap(100, 30);
    RCPtr<LGLTexture> texture(new LGLTexture);
    texture->SetBitmap(ConstRCPtr<LBitmap>(bitmap));
    ASSERT_NE(texture->GetName(), -1);
    EXPECT_EQ(texture->GetTextureWidth(), 128.0f);
    EXPECT_EQ(texture->GetTextureHeight(), 32.0f);
    EXPECT_EQ(texture->GetImageWidth(), 100.0f);
    EXPECT_EQ(texture->GetImageHeight(), 30.0f);
    EXPECT_EQ(texture->GetLogicalWidth(), 100.0f);

    // The uploaded texels are the bitmap's pixels, row for row from the top.
    const std::vector<std::uint8_t> texels = ReadTexture(*texture, GL_BGRA, 4);
    // The stride is the texture's 128 texels, not the bitmap's 100, so row 1 starts at index 128.
    // The padding, columns 100 to 127 and rows 30 and 31, is not compared.
    int wrong = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x)
            wrong += Word(texels, static_cast<size_t>(y) * 128 + x) != PatternPixel(x, y);
    EXPECT_EQ(wrong, 0);

    // Drawn 1:1, the whole source (0, 0)-(100, 30) is texture coordinates (0, 0)-(100/128,
    // 30/32): every pixel lands where it was, none is stretched.
    glColor4f(1, 1, 1, 1);
    texture->Draw({0, 0, 100, 30}, {20, 10, 120, 40});
    // The count carries on from the texel check, so a mismatch there fails the second expectation
    // too.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x)
            wrong += gl.Pixel(20 + x, 10 + y) != PatternPixel(x, y);
    EXPECT_EQ(wrong, 0);
    // The target covers x 20 to 119 and y 10 to 39. These three points lie just left of it, right
    // of it and below it, and must keep the background's 0.
    EXPECT_EQ(gl.Pixel(19, 10), 0u);
    EXPECT_EQ(gl.Pixel(120, 39), 0u);
    EXPECT_EQ(gl.Pixel(20, 40), 0u);
}

TEST_F(GLTextureTest, AnAlphaMaskMakesDarkPixelsOpaqueAndLightOnesTransparent) {
    // Pixels are 0xAARRGGBB. A source alpha of 0 gives 0 even for black, while any other alpha
    // counts in full: 0x01000000 still gives 255.
    const std::uint32_t pixels[] = {0xFFFFFFFF, 0xFF000000, 0x00000000, 0xFFFF0000,
                                    0xFF00FF00, 0xFF0000FF, 0x00FFFFFF, 0x01000000};
    const std::uint8_t expected[] = {0,   255, 0, 179,  // 255 - trunc(76.5)
                                     105, 227, 0, 255}; // - trunc(150.45), - trunc(28.05)
    LGLTextureImage image;
    image.SetExternal(pixels, 16, 4, 4, 2, GL_BGRA, GL_UNSIGNED_BYTE);
    RCPtr<LGLTexture> texture(new LGLTexture);
    // GL's own conversion to GL_ALPHA8 would keep the source alpha, making opaque white 255
    // instead of the expected 0, so the mask has to be computed from the colours before GL gets
    // it. At 4 x 2 no scaling mixes neighbouring pixels.
    texture->Upload(std::move(image), GL_ALPHA8, LGLTexture::kNearest, 1.0f);
    EXPECT_EQ(texture->GetTextureWidth(), 4.0f);
    EXPECT_EQ(texture->GetTextureHeight(), 2.0f);
    const std::vector<std::uint8_t> alpha = ReadTexture(*texture, GL_ALPHA, 1);
    ASSERT_EQ(alpha.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(alpha[i], expected[i]) << "pixel " << i << " " << std::hex << pixels[i];
}

TEST_F(GLTextureTest, FlagsChooseFilteringAndWrapping) {
    // Bit 1 turns both filters to nearest, bit 2 changes only the wrapping and bit 4 only the
    // minifying filter, since GL has no mipmapped magnification. The value 5 combines bits 1 and
    // 4.
    const struct {
        int flags;
        GLint minFilter, magFilter, wrap;
    } cases[] = {
        {0, GL_LINEAR, GL_LINEAR, GL_CLAMP},
        {1, GL_NEAREST, GL_NEAREST, GL_CLAMP},
        {2, GL_LINEAR, GL_LINEAR, GL_REPEAT},
        {4, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP},
        {5, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_CLAMP},
    };
    const std::vector<std::uint32_t> pixels(8 * 8, 0xFF336699);
    for (const auto& c : cases) {
        // Made anew for each case because Upload is handed the image by std::move.
        LGLTextureImage image;
        image.SetExternal(pixels.data(), 32, 4, 8, 8, GL_BGRA, GL_UNSIGNED_BYTE);
        RCPtr<LGLTexture> texture(new LGLTexture);
        texture->Upload(std::move(image), GL_RGBA8, c.flags, 1.0f);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture->GetName()));
        GLint minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        EXPECT_EQ(minFilter, c.minFilter) << c.flags;
        EXPECT_EQ(magFilter, c.magFilter) << c.flags;
        EXPECT_EQ(wrapS, c.wrap) << c.flags;
        EXPECT_EQ(wrapT, c.wrap) << c.flags;
    }
}

// Repeat wrapping, and an image wider than the largest texture, scale the image to fill the
// whole texture: no texel is left undefined (a uniform image stays uniform).
TEST_F(GLTextureTest, RepeatAndOversizedImagesAreScaledToTheWholeTexture) {
    // Unscaled, 100 x 30 would leave 28 padding columns and 2 padding rows in a 128 x 32 texture,
    // and repeating would show them. The 20000 width is cut to 16384 while the height of 2 is
    // already a power of two.
    const struct {
        const char* what;
        LONG width, height;
        int flags;
        float textureWidth, textureHeight;
    } cases[] = {
        {"repeat 100 x 30", 100, 30, LGLTexture::kRepeat, 128, 32},
        {"20000 x 2", 20000, 2, 0, 16384, 2},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint32_t> pixels(static_cast<size_t>(c.width) * c.height,
                                                0xFF336699);
        LGLTextureImage image;
        image.SetExternal(pixels.data(), c.width * 4, 4, c.width, c.height, GL_BGRA,
                          GL_UNSIGNED_BYTE);
        RCPtr<LGLTexture> texture(new LGLTexture);
        texture->Upload(std::move(image), GL_RGBA8, c.flags, 1.0f);
        EXPECT_EQ(texture->GetTextureWidth(), c.textureWidth) << c.what;
        EXPECT_EQ(texture->GetTextureHeight(), c.textureHeight) << c.what;
        EXPECT_EQ(texture->GetImageWidth(), c.textureWidth) << c.what;
        EXPECT_EQ(texture->GetImageHeight(), c.textureHeight) << c.what;
        // The logical width keeps the caller's size, 100 or 20000, although the stored image now
        // has the texture's size.
        EXPECT_EQ(texture->GetLogicalWidth(), static_cast<float>(c.width)) << c.what;
        const std::vector<std::uint8_t> texels = ReadTexture(*texture, GL_BGRA, 4);
        // Stops the test before indexing if the level has another size. The float products, 16384
        // and 131072, are exact.
        ASSERT_EQ(texels.size(), static_cast<size_t>(c.textureWidth * c.textureHeight * 4))
            << c.what;
        int wrong = 0;
        // Averaging equal colours gives the same colour, so the check does not depend on the
        // scaling filter, and the whole texture is compared, with no padding left out.
        for (size_t i = 0; i < texels.size() / 4; ++i)
            wrong += Word(texels, i) != 0xFF336699u;
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

} // namespace
} // namespace VX::test
