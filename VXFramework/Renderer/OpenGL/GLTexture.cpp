/*
 * Turns blocks of pixels into GL textures and draws parts of them as quads. An upload takes over
 * the image, makes or reuses a texture name, finds a size that a proxy accepts, reserves the
 * storage, and then scales or converts the image before copying it in. The sizes it leaves in the
 * fields are what Draw turns into texture coordinates. A texture destroyed while its context is
 * not current leaves its name in a list shared by all textures. That list and the upload counter
 * have no lock.
 */
#include "VXFramework/Renderer/OpenGL/GLTexture.h"

#include "platform/wgl/Wgl.h"

#include <GL/glu.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace VX {

void DrainGLErrors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

namespace {

ULONG g_uploads = 0;

// Names of textures destroyed while their context was not current, deleted the next time it is.
struct DeferredName {
    HGLRC context;
    GLuint name;
};
std::vector<DeferredName> g_deferred;

void DeleteName(GLuint name) {
    // Names are looked up in the current context, so callers first check that it is the one the
    // name came from.
    if (glIsTexture(name))
        glDeleteTextures(1, &name);
}

LONG RowBytes(LONG bytesPerPixel, LONG width) {
    // Adding 3 and clearing the two low bits rounds up to a multiple of 4: 5 pixels of 3 bytes
    // make 15, then 18, then 16.
    return static_cast<LONG>((static_cast<LONGLONG>(bytesPerPixel) * width + 3) & ~3ll);
}

// Row length and alignment that make GL step from row to row by the image's stride.
void SetUnpackLayout(const LGLTextureImage& image) {
    if (image.bytesPerPixel <= 0)
        return;
    const LONG rowLength = image.stride / image.bytesPerPixel;
    const LONG remainder = image.stride - image.bytesPerPixel * rowLength;
    // A stride that is no whole number of pixels needs an alignment to fill the gap: 5 pixels of 3
    // bytes with a stride of 16 give row length 5 and remainder 1, so alignment 2, which rounds
    // GL's 15 bytes up to 16. With no remainder, alignment 1 adds nothing.
    LONG alignment = 1;
    if (remainder != 0)
        while (alignment <= remainder)
            alignment *= 2;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// The image scaled to width x height in a new owned block.
void Rescale(LGLTextureImage& image, LONG width, LONG height) {
    LGLTextureImage scaled;
    scaled.Allocate(image.bytesPerPixel, width, height, image.format, image.type);
    // Without memory the image keeps its old pixels and size.
    if (!scaled.pixels)
        return;
    // Allocate pads rows to 4 bytes; these settings make GLU write the result with that same
    // stride.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    SetUnpackLayout(image);
    gluScaleImage(image.format, image.width, image.height, image.type, image.pixels, width, height,
                  scaled.type, scaled.pixels);
    DrainGLErrors();
    image = std::move(scaled);
}

// 32-bit 0xAARRGGBB pixels to one alpha byte each: 0 stays transparent, else the darker the
// more opaque (255 - trunc(0.3 R + 0.59 G + 0.11 B), computed exactly in integers).
void ToAlphaMask(LGLTextureImage& image) {
    if (image.bytesPerPixel != 4)
        return; // already one byte a pixel
    LGLTextureImage mask;
    mask.Allocate(1, image.width, image.height, GL_ALPHA, GL_UNSIGNED_BYTE);
    if (!mask.pixels)
        return;
    for (LONG y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels + static_cast<std::ptrdiff_t>(y) * image.stride;
        std::uint8_t* out = mask.pixels + static_cast<std::ptrdiff_t>(y) * mask.stride;
        for (LONG x = 0; x < image.width; ++x) {
            std::uint32_t p;
            std::memcpy(&p, row + 4 * static_cast<std::ptrdiff_t>(x), 4);
            // Allocate zeroed the mask, so a skipped pixel is already transparent.
            if (p == 0)
                continue;
            const std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // Pure red 0xFFFF0000 gives 300 * 255 / 1000 = 76 and so 179; white gives 0 and opaque
            // black 255. The source's alpha byte plays no part here.
            out[x] = static_cast<std::uint8_t>(255 - (300 * r + 590 * g + 110 * b) / 1000);
        }
    }
    image = std::move(mask);
}

} // namespace

LGLTextureImage& LGLTextureImage::operator=(LGLTextureImage&& other) noexcept {
    if (this != &other) {
        // Take overwrites the pointer without freeing it, so an owned block must go first.
        Clear();
        Take(other);
    }
    return *this;
}

void LGLTextureImage::Take(LGLTextureImage& other) {
    format = other.format;
    type = other.type;
    ownsPixels = other.ownsPixels;
    pixels = other.pixels;
    width = other.width;
    height = other.height;
    stride = other.stride;
    bytesPerPixel = other.bytesPerPixel;
    // Ownership is dropped before Clear, which would otherwise free the block that this image has
    // just taken.
    other.ownsPixels = false;
    other.Clear();
}

void LGLTextureImage::Clear() {
    if (ownsPixels)
        std::free(pixels);
    format = type = 0;
    ownsPixels = false;
    pixels = nullptr;
    width = height = stride = bytesPerPixel = 0;
}

void LGLTextureImage::SetExternal(const void* externalPixels, LONG rowStride, LONG pixelBytes,
                                  LONG w, LONG h, GLenum pixelFormat, GLenum pixelType) {
    Clear();
    // The one field serves borrowed and owned pixels, hence the cast; the code here writes only to
    // blocks from Allocate. Borrowed pixels must outlive their use by the image.
    pixels = static_cast<std::uint8_t*>(const_cast<void*>(externalPixels));
    stride = rowStride;
    bytesPerPixel = pixelBytes;
    width = w;
    height = h;
    format = pixelFormat;
    type = pixelType;
}

void LGLTextureImage::Allocate(LONG pixelBytes, LONG w, LONG h, GLenum pixelFormat,
                               GLenum pixelType) {
    Clear();
    // A size of 0 or less, like a failed allocation, leaves the image cleared; callers test pixels
    // for null.
    if (w <= 0 || h <= 0 || pixelBytes <= 0)
        return;
    const LONG rowStride = RowBytes(pixelBytes, w);
    void* block = std::calloc(static_cast<size_t>(rowStride), static_cast<size_t>(h));
    if (!block)
        return;
    SetExternal(block, rowStride, pixelBytes, w, h, pixelFormat, pixelType);
    // Set after SetExternal, whose Clear resets the flag.
    ownsPixels = true;
}

LGLTexture::~LGLTexture() {
    if (m_name == -1 || !m_context) // no context made the name
        return;
    // In another context the same number may name a different texture, so the deletion has to
    // wait.
    if (wglGetCurrentContext() == m_context)
        DeleteName(static_cast<GLuint>(m_name));
    else
        g_deferred.push_back({m_context, static_cast<GLuint>(m_name)});
    m_name = -1;
}

void LGLTexture::DeleteDeferred() {
    HGLRC current = wglGetCurrentContext();
    if (!current)
        return;
    // The predicate runs once for each entry, so deleting the name inside it and dropping the
    // entry happen in one pass.
    std::erase_if(g_deferred, [current](const DeferredName& deferred) {
        if (deferred.context != current)
            return false;
        DeleteName(deferred.name);
        return true;
    });
}

void LGLTexture::ForgetDeferred(HGLRC context) {
    // Were the entries kept, a new context that got the same handle value would lose its own
    // textures of those numbers.
    std::erase_if(g_deferred,
                  [context](const DeferredName& deferred) { return deferred.context == context; });
}

std::size_t LGLTexture::GetDeferredCount() {
    return g_deferred.size();
}

LONG LGLTexture::NextPowerOfTwo(LONG n) {
    LONG size = 1;
    // The limit also keeps the doubling from overflowing: 300 gives 512, and 20000 stops at 16384.
    while (size < n && size < kLargestSize)
        size *= 2;
    return size;
}

ULONG LGLTexture::GetUploadCount() {
    return g_uploads;
}

void LGLTexture::SetBitmap(const ConstRCPtr<LBitmap>& bitmap) {
    m_bitmap = bitmap;
    if (!bitmap)
        return;
    // Held until Upload returns, because the image only borrows these pixels.
    RCPtr<LBitmapData> data = bitmap->GetBitmapData();
    LGLTextureImage image;
    image.SetExternal(data->GetPixelAddress(0, 0), static_cast<LONG>(data->GetStride()), 4,
                      static_cast<LONG>(data->GetWidth()), static_cast<LONG>(data->GetHeight()),
                      GL_BGRA, GL_UNSIGNED_BYTE);
    Upload(std::move(image), GL_RGBA8, 0, 1.0f);
}

void LGLTexture::Upload(LGLTextureImage&& source, GLenum internalFormat, int flags, float scale) {
    // The local image frees any owned pixels on return and leaves the caller's image empty.
    LGLTextureImage image(std::move(source));
    ++g_uploads;

    // A name that GL still knows is reused, so a repeated upload replaces the contents under the
    // same name.
    if (m_name == -1 || !glIsTexture(static_cast<GLuint>(m_name))) {
        GLuint name = 0;
        glGenTextures(1, &name);
        m_name = static_cast<LONG>(name);
        m_context = wglGetCurrentContext();
    }
    glBindTexture(m_target, static_cast<GLuint>(m_name));

    // Proxy and storage are described in the layout the pixels will have after ToAlphaMask, which
    // has not run yet.
    const bool alphaOnly = internalFormat == GL_ALPHA8 || internalFormat == GL_ALPHA4;
    const GLenum format = alphaOnly ? GL_ALPHA : image.format;
    const GLenum type = alphaOnly ? GL_UNSIGNED_BYTE : image.type;

    m_imageWidth = static_cast<float>(image.width);
    m_imageHeight = static_cast<float>(image.height);
    // Taken before any scaling, so Draw can accept coordinates of the original: 200 pixels at
    // scale 2 are 100 logical ones. The scale must not be 0.
    m_logicalWidth = m_imageWidth / scale;
    m_logicalHeight = m_imageHeight / scale;
    LONG textureWidth = NextPowerOfTwo(image.width);
    LONG textureHeight = NextPowerOfTwo(image.height);

    const bool nearest = (flags & kNearest) != 0;
    const bool mipmaps = (flags & kMipmaps) != 0;
    const GLint minFilter = nearest ? (mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST)
                                    : (mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    const GLint wrap = (flags & kRepeat) ? GL_REPEAT : GL_CLAMP;
    glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(m_target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(m_target, GL_TEXTURE_WRAP_T, wrap);
    DrainGLErrors();

    // Halve the size until the implementation holds it. A proxy that cannot be made reports
    // either an error or a size of 0; both halve.
    glEnable(GL_PROXY_TEXTURE_2D);
    DrainGLErrors();
    int factor = 1;
    // Both sides halve together, which keeps their ratio: where 8192 is the limit, 16384 x 4096
    // becomes 8192 x 2048 with factor 2. The search ends when either side reaches 1.
    while (textureWidth > 1 && textureHeight > 1) {
        glTexImage2D(GL_PROXY_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), textureWidth,
                     textureHeight, 0, format, type, nullptr);
        DrainGLErrors();
        // Starting at 0 makes a failed query count as a refusal.
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        if (width == textureWidth && height == textureHeight)
            break;
        textureWidth /= 2;
        textureHeight /= 2;
        factor *= 2;
    }
    DrainGLErrors();

    m_textureWidth = static_cast<float>(textureWidth);
    m_textureHeight = static_cast<float>(textureHeight);
    glTexImage2D(m_target, 0, static_cast<GLint>(internalFormat), textureWidth, textureHeight, 0,
                 format, type, nullptr);
    DrainGLErrors();

    // An image larger than the texture is scaled down too, or it would not upload at all.
    const bool rescale = (flags & kRepeat) || factor > 1 || image.width > textureWidth ||
                         image.height > textureHeight;
    if (rescale && (image.width != textureWidth || image.height != textureHeight) &&
        image.width > 0 && image.height > 0) {
        Rescale(image, textureWidth, textureHeight);
        // Read from the image and not from the texture size, since a failed Rescale leaves the
        // image as it was.
        m_imageWidth = static_cast<float>(image.width);
        m_imageHeight = static_cast<float>(image.height);
    }
    // Runs after the scaling, so the mask is computed from scaled colours.
    if (alphaOnly)
        ToAlphaMask(image);

    if (image.pixels && image.width > 0 && image.height > 0) {
        // Scaling and masking may have changed the stride, so the layout is set from the final
        // image.
        SetUnpackLayout(image);
        if (mipmaps)
            gluBuild2DMipmaps(m_target, static_cast<GLint>(internalFormat), image.width,
                              image.height, image.format, image.type, image.pixels);
        else
            glTexSubImage2D(m_target, 0, 0, 0, image.width, image.height, image.format, image.type,
                            image.pixels);
    }
    DrainGLErrors();
}

void LGLTexture::Draw(const Edges& s, const Edges& d) const {
    // Also keeps the divisions below from dividing by 0 before the first upload.
    if (m_name == -1 || m_textureWidth <= 0 || m_textureHeight <= 0)
        return;
    glEnable(m_target);
    glBindTexture(m_target, static_cast<GLuint>(m_name));
    // The source is in the logical image's pixels; an image scaled into the texture has
    // imageWidth / logicalWidth uploaded pixels for each of them.
    const float u =
        m_logicalWidth > 0 ? m_imageWidth / m_logicalWidth / m_textureWidth : 1 / m_textureWidth;
    const float v = m_logicalHeight > 0 ? m_imageHeight / m_logicalHeight / m_textureHeight
                                        : 1 / m_textureHeight;
    // With a logical width of 150, 300 uploaded pixels and a 512 texture, u is 2 / 512, so a
    // source edge at 150 lands on 300 / 512, the image's right edge.
    const float left = s.left * u, top = s.top * v;
    const float right = s.right * u, bottom = s.bottom * v;
    glBegin(GL_QUADS);
    glTexCoord2f(left, top);
    glVertex2f(d.left, d.top);
    glTexCoord2f(left, bottom);
    glVertex2f(d.left, d.bottom);
    glTexCoord2f(right, bottom);
    glVertex2f(d.right, d.bottom);
    glTexCoord2f(right, top);
    glVertex2f(d.right, d.top);
    glEnd();
    // Left enabled, texturing would also affect untextured shapes drawn next.
    glDisable(m_target);
}

} // namespace VX
