// LBitmap: the framework's bitmap, a GDI+ bitmap loaded from the program's GDIPLUS resources
// ("::Name.png" names the resource NAME_PNG) or from a file, shared through one process-wide
// cache keyed by the upper-cased name. A cached bitmap lives exactly as long as someone outside
// the cache holds it; the next GetBitmap of its name loads it again.
//
// An owner holds its GDI+ bitmap and shows all of it; a sub-bitmap shows a rectangle of its
// owner's pixels (never clipped to the owner: users check) and keeps the owner alive. A clone
// or a tint that GDI+ refuses leaves a bitmap without native image, which draws nothing; a lock
// that GDI+ refuses gives an LBitmapData of 0 by 0 pixels, whose users find no pixel to touch.
// Bitmaps do not change after construction, except by the in-place tint of ApplyColorizer,
// which is only used on fresh copies. UI thread only; the cache is not locked.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Geometry/RectT.h"
#include "VXFramework/Utilities/Graphics/Color.h"
#include "VXFramework/Utilities/Graphics/Colorizer.h"
#include "VXFramework/Utilities/Storage/PixelBuffer.h"
#include "VXFramework/Utilities/Storage/StringT.h"
#include "platform/gdiplus/GdiplusTypes.h"

namespace Gdiplus {
class Bitmap;
}

namespace VX {

class LBitmapData;

class LBitmap : public virtual LRefCountedObject {
public:
    // The shared bitmap of the name, loaded when not cached; null when it cannot be loaded
    // (nothing is cached then).
    static ConstRCPtr<LBitmap> GetBitmap(const StringT<WCHAR, char>& name);

    // A filled owner of size.x by size.y in 32-bit ARGB; throws for a size of 0 or less.
    static RCPtr<LBitmap> CreateFilledBitmap(const PointT<LONG>& size, const LColorF& color);
    // Gradient fills are not supported: always throws.
    static RCPtr<LBitmap> CreateGradientFilledBitmap(const PointT<LONG>& size,
                                                     const ConstRCPtr<LColorizer>& colorizer,
                                                     bool radial);
    // A gradient (its error) for a real gradient, else a bitmap filled with the colour whose
    // alpha is multiplied by the factor; throws for a size of 0 or less or no colorizer.
    static RCPtr<LBitmap> CreateColorizedBitmap(const ConstRCPtr<LColorizer>& colorizer,
                                                float alphaFactor, const PointT<LONG>& size);
    // Tints the bitmap's pixels in place: red, green and blue move toward the colorizer's colour
    // by its alpha times the factor; alpha stays. Throws for a null bitmap or colorizer.
    static void ApplyColorizer(const RCPtr<LBitmap>& bitmap,
                               const ConstRCPtr<LColorizer>& colorizer, float alphaFactor);
    // Tinting through a mask is not supported: always throws.
    static void ApplyColorizer(const RCPtr<LBitmap>& bitmap,
                               const ConstRCPtr<LColorizer>& colorizer, float alphaFactor,
                               const ConstRCPtr<LBitmap>& mask);
    // The bitmap of a colorized visual part: a tinted copy of the mask or of the image, or a
    // colorized fill of the size; the sources are never changed.
    static RCPtr<LBitmap> CreateColorizedCopy(const ConstRCPtr<LColorizer>& colorizer,
                                              float alphaFactor, const PointT<LONG>& size,
                                              const ConstRCPtr<LBitmap>& image,
                                              const ConstRCPtr<LBitmap>& mask);

    // An uncached bitmap showing that part of this one (all of it for a width or height of 0
    // or less), in the owner's pixels, sharing them.
    RCPtr<LBitmap> CreateSubBitmap(LONG x, LONG y, LONG width, LONG height) const;
    // An uncached owner holding a copy of this bitmap's rectangle.
    RCPtr<LBitmap> CloneArea() const;
    // Read access to the owner's pixels (a sub-bitmap answers for its owner), 32-bit ARGB.
    RCPtr<LBitmapData> GetBitmapData() const;
    // The colour of the pixel at x, y of this bitmap's rectangle; all zero when GDI+ fails.
    LColorF GetPixelColor(LONG x, LONG y) const;
    // The native bitmap of the first bitmap on the parent chain that has one; null when none.
    Gdiplus::Bitmap* GetGdiplusBitmap() const;

    // The part of the owner's pixels shown: x, y, width, height.
    const RectT<LONG>& GetRect() const { return m_rect; }
    LONG GetWidth() const { return m_rect.width; }
    LONG GetHeight() const { return m_rect.height; }
    const StringT<WCHAR, char>& GetName() const { return m_name; }
    const ConstRCPtr<LBitmap>& GetParent() const { return m_parent; }
    // The key of the bitmap's pixels in texture caches: the address of the owner bitmap, shared
    // by all its sub-bitmaps (a texture holds the whole owner image); 0 for a null bitmap.
    static ULONG_PTR GetHandle(const ConstRCPtr<LBitmap>& bitmap);

    // Leaves the cache: 0 when no internal reference and exactly one reference remain.
    HRESULT ReleaseReferences() override;

    // Bitmaps in the cache now.
    static int GetCachedCount();

protected:
    ~LBitmap() override;

private:
    // Loads the name: "::" names a GDIPLUS resource of the resource module, else a file.
    LBitmap(const StringT<WCHAR, char>& name, const StringT<WCHAR, char>& key);
    // An owner of the native bitmap (taken; null or failed: no native image).
    explicit LBitmap(Gdiplus::Bitmap* native);
    // A sub-bitmap.
    LBitmap(const RectT<LONG>& rect, const ConstRCPtr<LBitmap>& parent);

    void TakeNative(Gdiplus::Bitmap* native);

    RectT<LONG> m_rect{0, 0, 0, 0};
    ConstRCPtr<LBitmap> m_parent;
    StringT<WCHAR, char> m_name;
    StringT<WCHAR, char> m_cacheKey;
    Gdiplus::Bitmap* m_native = nullptr;
};

// Locked pixels of an owner bitmap, 4 bytes a pixel (0xAARRGGBB words). A lock that GDI+ refused
// is 0 by 0: GetPixelAddress then (and for any pixel outside the lock) answers null.
class LBitmapData : public IPixelBuffer<LONG>, public virtual LRefCountedObject {
public:
    // Locks the bitmap's rectangle of its owner with the lock mode (Gdiplus::ImageLockMode bits)
    // in 32-bit ARGB; a non-null pixel buffer throws.
    LBitmapData(const ConstRCPtr<LBitmap>& bitmap, UINT lockMode,
                const ConstRCPtr<LPixelBuffer<LONG>>& pixelBuffer = nullptr);
    ~LBitmapData() override;

    ULONG GetWidth() const override { return m_lock.Width; }
    ULONG GetHeight() const override { return m_lock.Height; }
    ULONG GetStride() const override { return static_cast<ULONG>(m_lock.Stride); }
    const LONG* GetPixelAddress(ULONG x, ULONG y) const override;
    LONG* GetPixelAddress(ULONG x, ULONG y) override;

private:
    ConstRCPtr<LBitmap> m_bitmap;
    Gdiplus::BitmapData m_lock{}; // all zero when nothing is locked
    Gdiplus::Bitmap* m_locked = nullptr;
};

} // namespace VX
