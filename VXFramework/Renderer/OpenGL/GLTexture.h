// LGLTexture: a 2-D GL texture made from a block of pixels (a bitmap's pixels, or a glyph sheet as
// an alpha mask) and drawn as textured quads. The texture is allocated at powers of two (at most
// 16384 a side) and the image is put into its top-left corner with a sub-image, so any image size
// uploads without scaling; the image is scaled to the texture only for repeat wrapping, when the
// implementation cannot hold the texture size, or when the image is larger than the largest
// texture. Texture coordinates are the source's pixel coordinates (in the logical image, whatever
// the upload made of it) scaled to the uploaded image and divided by the texture size, v = 0 at
// the image's top row. GL errors are drained at each step and never reported; a texture whose
// allocation failed draws nothing. UI thread only, with a GL context current, except that a
// texture whose name was never generated makes no GL call at all (measuring needs no context),
// and that a texture destroyed while its own context is not current (a glyph sheet evicted while
// measuring between frames) leaves its name to be deleted the next time that context is
// (DeleteDeferred, at the renderer's every wglMakeCurrent).
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Graphics/Bitmap.h"

#include "platform/wgl/Contexts.h"

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

namespace VX {

// Drains the GL error queue (glGetError until it answers 0).
void DrainGLErrors();

// A block of pixels as GL reads it: owned or external, moved, never copied.
class LGLTextureImage {
public:
    LGLTextureImage() = default;
    LGLTextureImage(LGLTextureImage&& other) noexcept { Take(other); }
    LGLTextureImage& operator=(LGLTextureImage&& other) noexcept;
    LGLTextureImage(const LGLTextureImage&) = delete;
    LGLTextureImage& operator=(const LGLTextureImage&) = delete;
    ~LGLTextureImage() { Clear(); }

    // Frees owned pixels; every field 0.
    void Clear();
    // Pixels owned by someone else; pixels is the first byte of the top row.
    void SetExternal(const void* pixels, LONG stride, LONG bytesPerPixel, LONG width, LONG height,
                     GLenum format, GLenum type);
    // A new owned, zeroed block whose rows are bytesPerPixel x width rounded up to 4 bytes.
    void Allocate(LONG bytesPerPixel, LONG width, LONG height, GLenum format, GLenum type);

    GLenum format = 0;
    GLenum type = 0;
    bool ownsPixels = false;
    std::uint8_t* pixels = nullptr;
    LONG width = 0;
    LONG height = 0;
    LONG stride = 0;
    LONG bytesPerPixel = 0;

private:
    void Take(LGLTextureImage& other);
};

class LGLTexture : public LRefCountedObject {
public:
    // Flags of Upload.
    static constexpr int kNearest = 1; // else linear filtering
    static constexpr int kRepeat = 2;  // else clamped
    static constexpr int kMipmaps = 4;
    static constexpr LONG kLargestSize = 16384;

    // An area in pixels, edges as floats.
    struct Edges {
        float left, top, right, bottom;
    };

    LGLTexture() = default;
    ~LGLTexture() override;
    LGLTexture(const LGLTexture&) = delete;
    LGLTexture& operator=(const LGLTexture&) = delete;

    // Uploads all of the bitmap's owner image (a sub-bitmap shares its owner's texture and draws
    // its own rectangle of it) and keeps the bitmap; a null bitmap uploads nothing.
    void SetBitmap(const ConstRCPtr<LBitmap>& bitmap);
    // Makes the texture from the image. internalFormat GL_ALPHA8 or GL_ALPHA4 turns 32-bit pixels
    // into an alpha mask (dark opaque, light transparent, 0 transparent); flags are the k* bits;
    // the logical size is the image size divided by scale.
    void Upload(LGLTextureImage&& image, GLenum internalFormat, int flags, float scale);
    // One quad of the source area (pixels of the logical image) onto the destination, modulated
    // by the current colour.
    void Draw(const Edges& source, const Edges& destination) const;

    // Deletes the names of textures destroyed while the current context was not, that belong to
    // the current context. Nothing without a current context.
    static void DeleteDeferred();
    // Drops the names left for a context that is deleted (its textures went with it).
    static void ForgetDeferred(HGLRC context);
    // Names still waiting for their context (for tests).
    static std::size_t GetDeferredCount();

    // The smallest power of two not below n, at most kLargestSize; 1 for n <= 1.
    static LONG NextPowerOfTwo(LONG n);
    // Uploads made in the process so far (for tests and benchmarks).
    static ULONG GetUploadCount();

    LONG GetName() const { return m_name; }
    float GetTextureWidth() const { return m_textureWidth; }
    float GetTextureHeight() const { return m_textureHeight; }
    float GetImageWidth() const { return m_imageWidth; }
    float GetImageHeight() const { return m_imageHeight; }
    float GetLogicalWidth() const { return m_logicalWidth; }
    float GetLogicalHeight() const { return m_logicalHeight; }
    const ConstRCPtr<LBitmap>& GetBitmap() const { return m_bitmap; }

private:
    GLenum m_target = GL_TEXTURE_2D;
    LONG m_name = -1;
    float m_textureWidth = 0;
    float m_textureHeight = 0;
    float m_imageWidth = 0;
    float m_imageHeight = 0;
    float m_logicalWidth = 0;
    float m_logicalHeight = 0;
    ConstRCPtr<LBitmap> m_bitmap;
    HGLRC m_context = nullptr; // current when the name was generated
};

} // namespace VX
