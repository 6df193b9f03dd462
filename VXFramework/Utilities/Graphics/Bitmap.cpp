/*
 * Loads, shares, cuts, fills and tints GDI+ bitmaps and locks their pixels for direct access.
 * GetBitmap looks in the cache first and otherwise constructs a bitmap from a resource or a file;
 * TakeNative then takes over the native image or leaves the bitmap without one. Sub-bitmaps have
 * no native image: they carry a rectangle in the coordinates of the top owner and reach its pixels
 * through m_parent. Tinted copies are cloned first and then changed through LBitmapData, whose
 * lock lasts as long as the object does.
 */
#include "VXFramework/Utilities/Graphics/Bitmap.h"

#include "VXFramework/Application/ResourceModule.h"
#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Utilities/Storage/VXFile.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win32/GlobalStream.h"
#include "platform/win32/Resources.h"

#include <cstring>
#include <map>

namespace VX {

namespace {

constexpr const char* kSource = "Utilities\\Graphics\\Bitmap";

using BitmapCache = std::map<StringT<WCHAR, char>, ConstRCPtr<LBitmap>>;

// Never destroyed: a bitmap released during the program's exit still finds its cache.
BitmapCache& Cache() {
    static BitmapCache* cache = new BitmapCache();
    return *cache;
}

// A native bitmap whose construction failed is deleted; the one that worked is returned.
Gdiplus::Bitmap* Checked(Gdiplus::Bitmap* bitmap) {
    // GDI+ hands back an object even when decoding or allocation failed, so its status has to be
    // asked; null passes through unchanged.
    if (bitmap && bitmap->GetLastStatus() != Gdiplus::Ok) {
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

// Decodes a GDIPLUS resource through a stream on a movable global block that holds a copy of
// its bytes. The block is freed on every failure before the stream owns it.
Gdiplus::Bitmap* LoadResourceBitmap(const StringT<WCHAR, char>& name) {
    // Mid(2) drops the two colons, and dots and spaces become underscores: "::Arrow up.png" looks
    // for ARROW_UP_PNG.
    StringT<WCHAR, char> resource = name.Mid(2).ToUpper();
    resource.ReplaceChars(u". ", u'_');
    HMODULE module = GetResourceModule();
    HRSRC found = FindResourceW(module, resource.c_str(), u"GDIPLUS");
    if (!found)
        return nullptr;
    DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = size ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return nullptr;
    // CreateStreamOnHGlobal needs a movable block that it can own, which the module's resource
    // memory is not, hence the copy.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block)
        return nullptr;
    void* copy = GlobalLock(block);
    if (!copy) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(copy, bytes, size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    // TRUE hands the block to the stream, which frees it with its last reference; after a failure
    // the block is still ours to free.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        GlobalFree(block);
        return nullptr;
    }
    Gdiplus::Bitmap* bitmap = Gdiplus::Bitmap::FromStream(stream, FALSE);
    // Gives up our own reference only: GDI+ holds one of its own while the bitmap needs the
    // stream. A failed decode is caught afterwards by Checked.
    stream->Release();
    return bitmap;
}

[[noreturn]] void ThrowAt(const char* operation, int line) {
    ThrowException<std::runtime_error>({operation, kSource, line});
}

} // namespace

// The values are stored unchecked; the fill and tint methods decide later, from colorType and the
// two colours, whether this is a real gradient.
RCPtr<LColorizer> LColorizer::Create(const StringT<WCHAR, char>& name, LONG colorType,
                                     const LColorF& color, const LColorF& endColor, float startX,
                                     float startY, float endX, float endY) {
    RCPtr<LColorizer> colorizer(new LColorizer());
    colorizer->name = name;
    colorizer->colorType = colorType;
    colorizer->color = color;
    colorizer->endColor = endColor;
    colorizer->startX = startX;
    colorizer->startY = startY;
    colorizer->endX = endX;
    colorizer->endY = endY;
    return colorizer;
}

LBitmap::LBitmap(const StringT<WCHAR, char>& name, const StringT<WCHAR, char>& key)
    : m_name(name), m_cacheKey(key) {
    if (name.GetLength() >= 2 && name.c_str()[0] == u':' && name.c_str()[1] == u':')
        TakeNative(LoadResourceBitmap(name));
    else
        TakeNative(Gdiplus::Bitmap::FromFile(name.c_str(), FALSE));
}

LBitmap::LBitmap(Gdiplus::Bitmap* native) {
    TakeNative(native);
}

// m_native stays null, so the destructor has nothing to delete and GetGdiplusBitmap goes on to the
// parent.
LBitmap::LBitmap(const RectT<LONG>& rect, const ConstRCPtr<LBitmap>& parent)
    : m_rect(rect), m_parent(parent) {}

LBitmap::~LBitmap() {
    delete m_native;
}

// Takes ownership. When Checked answers null, the rectangle keeps its initial 0 by 0.
void LBitmap::TakeNative(Gdiplus::Bitmap* native) {
    m_native = Checked(native);
    if (m_native)
        m_rect = {0, 0, static_cast<LONG>(m_native->GetWidth()),
                  static_cast<LONG>(m_native->GetHeight())};
}

ConstRCPtr<LBitmap> LBitmap::GetBitmap(const StringT<WCHAR, char>& name) {
    bool resource = name.GetLength() >= 2 && name.c_str()[0] == u':' && name.c_str()[1] == u':';
    // The key ignores case, and a file name goes through GetLongFilePath first. The bitmap stores
    // the same key, because ReleaseReferences must find its entry again.
    StringT<WCHAR, char> key = resource ? name.ToUpper() : GetLongFilePath(name).ToUpper();
    BitmapCache& cache = Cache();
    if (auto found = cache.find(key); found != cache.end())
        return found->second;
    RCPtr<LBitmap> bitmap(new LBitmap(name, key));
    if (!bitmap->m_native)
        return nullptr;
    // A failed load never gets here, so the next call tries again. AddInternalReferences is
    // balanced by RemoveInternalReferences in ReleaseReferences, where the entry is erased.
    cache.emplace(key, bitmap);
    bitmap->AddInternalReferences();
    return bitmap;
}

int LBitmap::GetCachedCount() {
    return static_cast<int>(Cache().size());
}

// The caller must hold a reference of its own, since members are still used after the cache has
// dropped its one.
HRESULT LBitmap::ReleaseReferences() {
    if (!m_name.IsEmpty()) {
        BitmapCache& cache = Cache();
        if (auto found = cache.find(m_cacheKey);
            found != cache.end() && found->second.Get() == this) {
            // Cleared before the erase, so that a further call, even one made while the entry is
            // dropped, skips the lookup. The pointer comparison above keeps a bitmap from removing
            // another one stored under the same key.
            m_name.Clear();
            cache.erase(found);
            RemoveInternalReferences();
        }
    }
    return GetInternalReferenceCount() == 0 && GetReferenceCount() == 1 ? S_OK : E_FAIL;
}

Gdiplus::Bitmap* LBitmap::GetGdiplusBitmap() const {
    for (const LBitmap* bitmap = this; bitmap; bitmap = bitmap->m_parent.Get())
        if (bitmap->m_native)
            return bitmap->m_native;
    return nullptr;
}

ULONG_PTR LBitmap::GetHandle(const ConstRCPtr<LBitmap>& bitmap) {
    if (!bitmap)
        return 0;
    // One step up is enough, because CreateSubBitmap attaches each new part to the top owner and
    // not to another sub-bitmap.
    const LBitmap* owner = bitmap->m_parent ? bitmap->m_parent.Get() : bitmap.Get();
    return reinterpret_cast<ULONG_PTR>(owner);
}

RCPtr<LBitmap> LBitmap::CreateSubBitmap(LONG x, LONG y, LONG width, LONG height) const {
    if (width <= 0 || height <= 0) {
        x = 0;
        y = 0;
        width = m_rect.width;
        height = m_rect.height;
    }
    // x and y count from this bitmap's corner, the stored rectangle from the owner's: a part at 5,
    // 5 of a sub-bitmap at 10, 20 is stored at 15, 25. The sums are formed in 64 bits to avoid
    // signed overflow.
    RectT<LONG> rect{static_cast<LONG>(static_cast<LONGLONG>(x) + m_rect.x),
                     static_cast<LONG>(static_cast<LONGLONG>(y) + m_rect.y), width, height};
    ConstRCPtr<LBitmap> owner = m_parent ? m_parent : ConstRCPtr<LBitmap>(this);
    return RCPtr<LBitmap>(new LBitmap(rect, owner));
}

RCPtr<LBitmap> LBitmap::CloneArea() const {
    Gdiplus::Bitmap* owner = GetGdiplusBitmap();
    Gdiplus::Bitmap* clone = owner ? owner->Clone(m_rect.x, m_rect.y, m_rect.width, m_rect.height,
                                                  owner->GetPixelFormat())
                                   : nullptr;
    RCPtr<LBitmap> bitmap(new LBitmap(clone));
    // Set even when the clone failed, so the result still reports the source's size although it
    // has no native image.
    bitmap->m_rect = {0, 0, m_rect.width, m_rect.height};
    return bitmap;
}

RCPtr<LBitmapData> LBitmap::GetBitmapData() const {
    // The data covers the whole owner, so a user of a sub-bitmap must add the x and y of GetRect
    // to the coordinates.
    if (m_parent)
        return m_parent->GetBitmapData();
    return RCPtr<LBitmapData>(
        new LBitmapData(ConstRCPtr<LBitmap>(this), Gdiplus::ImageLockModeRead));
}

LColorF LBitmap::GetPixelColor(LONG x, LONG y) const {
    Gdiplus::Bitmap* owner = GetGdiplusBitmap();
    Gdiplus::Color pixel;
    if (!owner || owner->GetPixel(static_cast<INT>(static_cast<LONGLONG>(x) + m_rect.x),
                                  static_cast<INT>(static_cast<LONGLONG>(y) + m_rect.y),
                                  &pixel) != Gdiplus::Ok)
        return {0, 0, 0, 0};
    return {pixel.GetR() / 255.0f, pixel.GetG() / 255.0f, pixel.GetB() / 255.0f,
            pixel.GetA() / 255.0f};
}

RCPtr<LBitmap> LBitmap::CreateFilledBitmap(const PointT<LONG>& size, const LColorF& color) {
    if (size.x <= 0 || size.y <= 0)
        ThrowAt("VX::LBitmap::CreateFilledBitmap", 319);
    RCPtr<LBitmap> bitmap(
        new LBitmap(new Gdiplus::Bitmap(size.x, size.y, Gdiplus::PixelFormat32bppARGB)));
    if (!bitmap->m_native)
        return bitmap;
    Gdiplus::BitmapData data;
    Gdiplus::Rect all(0, 0, size.x, size.y);
    if (bitmap->m_native->LockBits(&all, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB,
                                   &data) != Gdiplus::Ok)
        return bitmap;
    const DWORD argb = color.ToARGB();
    for (UINT row = 0; row < data.Height; ++row) {
        // Rows are found through Stride, the distance in bytes that GDI+ reports, and not through
        // the width.
        auto* pixels = reinterpret_cast<DWORD*>(static_cast<BYTE*>(data.Scan0) +
                                                static_cast<size_t>(row) * data.Stride);
        for (UINT column = 0; column < data.Width; ++column)
            pixels[column] = argb;
    }
    bitmap->m_native->UnlockBits(&data);
    return bitmap;
}

RCPtr<LBitmap> LBitmap::CreateGradientFilledBitmap(const PointT<LONG>&,
                                                   const ConstRCPtr<LColorizer>&, bool) {
    ThrowException<std::domain_error>({"VX::LBitmap::CreateGradientFilledBitmap", kSource, 354});
}

RCPtr<LBitmap> LBitmap::CreateColorizedBitmap(const ConstRCPtr<LColorizer>& colorizer,
                                              float alphaFactor, const PointT<LONG>& size) {
    if (size.x <= 0 || size.y <= 0 || !colorizer)
        ThrowAt("VX::LBitmap::CreateColorizedBitmap", 290);
    // A gradient type whose two colours are equal would look like a solid fill and is treated as
    // one, which avoids the exception.
    if (colorizer->colorType != LColorizer::kSolidFill &&
        !(colorizer->endColor == colorizer->color))
        return CreateGradientFilledBitmap(size, colorizer,
                                          colorizer->colorType == LColorizer::kRadialGradient);
    // Changed on a copy, since the colorizer may be shared: alpha 0.5 with a factor of 0.5 gives
    // 0.25, which ToARGB stores as 64.
    LColorF color = colorizer->color;
    color.alpha *= alphaFactor;
    return CreateFilledBitmap(size, color);
}

void LBitmap::ApplyColorizer(const RCPtr<LBitmap>& bitmap, const ConstRCPtr<LColorizer>& colorizer,
                             float alphaFactor) {
    if (!bitmap || !colorizer)
        ThrowAt("VX::LBitmap::ApplyColorizer", 366);
    if (colorizer->colorType != LColorizer::kSolidFill &&
        !(colorizer->endColor == colorizer->color)) {
        // Called for its exception: a positive size ends in the domain_error of
        // CreateGradientFilledBitmap, an empty one in the runtime_error of the size test. No pixel
        // has been touched by then.
        CreateColorizedBitmap(colorizer, alphaFactor,
                              {bitmap->m_rect.width, bitmap->m_rect.height});
        return;
    }
    // c is the weight of the tint: with c 0.5 and a channel of 1, a byte of 51 (0.2) becomes 0.1 +
    // 0.5 = 0.6, stored as 153. The channels are listed in the order of the bytes in memory.
    const float c = colorizer->color.alpha * alphaFactor;
    const float channel[3] = {colorizer->color.blue, colorizer->color.green, colorizer->color.red};
    // Locked for reading too, because each new byte depends on the old one. A refused lock has
    // height 0 and skips the loop; the destructor unlocks at the end of the scope.
    LBitmapData data(bitmap, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite);
    for (ULONG y = 0; y < data.GetHeight(); ++y) {
        auto* pixel = reinterpret_cast<BYTE*>(data.GetPixelAddress(0, y));
        for (ULONG x = 0; x < data.GetWidth(); ++x, pixel += 4)
            for (int i = 0; i < 3; ++i) // blue, green, red; alpha (byte 3) stays
                pixel[i] = static_cast<BYTE>(
                    static_cast<int>((pixel[i] / 255.0f * (1 - c) + channel[i] * c) * 255 + 0.5f));
    }
}

void LBitmap::ApplyColorizer(const RCPtr<LBitmap>&, const ConstRCPtr<LColorizer>&, float,
                             const ConstRCPtr<LBitmap>&) {
    ThrowException<std::domain_error>({"VX::LBitmap::ApplyColorizer", kSource, 432});
}

RCPtr<LBitmap> LBitmap::CreateColorizedCopy(const ConstRCPtr<LColorizer>& colorizer,
                                            float alphaFactor, const PointT<LONG>& size,
                                            const ConstRCPtr<LBitmap>& image,
                                            const ConstRCPtr<LBitmap>& mask) {
    if (image && mask) {
        // The mask overload throws without reading its arguments, so an empty bitmap pointer will
        // do.
        ApplyColorizer(RCPtr<LBitmap>(), colorizer, alphaFactor, mask);
        return nullptr;
    }
    if (mask || image) {
        // The clone keeps its source's size, so the size parameter counts only when there is
        // neither mask nor image.
        RCPtr<LBitmap> copy = (mask ? mask : image)->CloneArea();
        ApplyColorizer(copy, colorizer, alphaFactor);
        return copy;
    }
    return CreateColorizedBitmap(colorizer, alphaFactor, size);
}

LBitmapData::LBitmapData(const ConstRCPtr<LBitmap>& bitmap, UINT lockMode,
                         const ConstRCPtr<LPixelBuffer<LONG>>& pixelBuffer)
    : m_bitmap(bitmap) {
    // Thrown before anything is locked, since the destructor does not run for an object whose
    // constructor throws.
    if (pixelBuffer)
        ThrowException<std::domain_error>({"VX::LBitmapData::LBitmapData", kSource, 477});
    Gdiplus::Bitmap* owner = bitmap ? bitmap->GetGdiplusBitmap() : nullptr;
    if (!owner)
        return;
    const RectT<LONG>& r = bitmap->GetRect();
    Gdiplus::Rect rect(r.x, r.y, r.width, r.height);
    // m_locked is set only on success, so the destructor unlocks just what was locked; m_bitmap
    // keeps the owner behind this raw pointer alive until then.
    if (owner->LockBits(&rect, lockMode, Gdiplus::PixelFormat32bppARGB, &m_lock) == Gdiplus::Ok)
        m_locked = owner;
    else
        m_lock = {};
}

LBitmapData::~LBitmapData() {
    if (m_locked)
        m_locked->UnlockBits(&m_lock);
}

LONG* LBitmapData::GetPixelAddress(ULONG x, ULONG y) {
    if (x >= m_lock.Width || y >= m_lock.Height)
        return nullptr;
    // With a stride of 40, pixel 3, 2 lies 2 * 40 + 3 * 4 = 92 bytes after Scan0.
    return reinterpret_cast<LONG*>(static_cast<BYTE*>(m_lock.Scan0) +
                                   static_cast<size_t>(y) * static_cast<ULONG>(m_lock.Stride) +
                                   static_cast<size_t>(x) * 4);
}

const LONG* LBitmapData::GetPixelAddress(ULONG x, ULONG y) const {
    // The other overload changes no member, so casting const away lets both share one range test.
    return const_cast<LBitmapData*>(this)->GetPixelAddress(x, y);
}

} // namespace VX
