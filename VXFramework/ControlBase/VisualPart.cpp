/*
 * Draws one piece of a look and answers which colour it shows at a point. The constructor settles
 * which of two forms the part has, an image or a plain colour fill, and both Draw and
 * GetColorAtPoint test for the image first. The colour lookup for a drawn size maps its point back
 * to natural coordinates according to the resize type, then leaves the bounds check and the pixel
 * read to the integer overload. SetDescriptor and ReleaseReferences form a pair that opens and
 * breaks the reference cycle with the caching descriptor.
 */
#include "VXFramework/ControlBase/VisualPart.h"

#include "VXFramework/ControlBase/VisualPartDescriptor.h"
#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Renderer/Renderer.h"

#include <algorithm>
#include <cmath>

namespace VX {

namespace {

constexpr const char* kSource = "ControlBase\\VisualPart";
constexpr DWORD kTransparentWhite = 0x00FFFFFF;
constexpr float kSameSize = 1.1920929e-6f;
constexpr float kFloorTolerance = 1.1920929e-7f; // 2^-23

// The floor of a value, a value within a relative 2^-23 below a whole number counting as that
// number.
float FloorWithTolerance(float v) {
    // For example 2.9999998 gives 3, while 2.9 still gives 2. This absorbs the rounding error of a
    // scaled coordinate that should have landed on a whole pixel.
    return std::floor(v + std::fabs(v) * kFloorTolerance);
}

// Any alpha above zero counts, so a barely visible pixel is a hit too.
bool Opaque(DWORD argb) {
    return (argb >> 24) != 0;
}

} // namespace

RCPtr<LVisualPart> LVisualPart::CreateFromDescriptor(
    const StringT<WCHAR, char>& name, const ConstRCPtr<LBitmap>& bitmap, LONG resizeType,
    const ConstRCPtr<LColorizer>& colorizer, float alphaModifier, const ConstRCPtr<LBitmap>& mask) {
    if (!bitmap)
        return nullptr;
    return RCPtr<LVisualPart>(new LVisualPart(name, bitmap, resizeType, colorizer,
                                              {bitmap->GetWidth(), bitmap->GetHeight()},
                                              alphaModifier, mask));
}

LVisualPart::LVisualPart(const StringT<WCHAR, char>& name, const ConstRCPtr<LBitmap>& bitmap,
                         LONG resizeType, const ConstRCPtr<LColorizer>& colorizer,
                         const PointT<LONG>& size, float alphaModifier,
                         const ConstRCPtr<LBitmap>& mask)
    : m_name(name), m_bitmap(bitmap), m_width(size.x), m_height(size.y), m_resizeType(resizeType),
      m_colorizer(colorizer), m_alphaModifier(alphaModifier), m_mask(mask) {
    if (bitmap) {
        m_width = bitmap->GetWidth();
        m_height = bitmap->GetHeight();
    }
    // The bitmap's size must already be in place, since the copy is made at that size. A solid
    // fill with neither bitmap nor mask is left without an image, which is what sends Draw to its
    // FillRect branch.
    if (colorizer && (bitmap || mask || colorizer->colorType != LColorizer::kSolidFill))
        m_bitmap = LBitmap::CreateColorizedCopy(colorizer, alphaModifier, {m_width, m_height},
                                                bitmap, mask);
}

LVisualPart::~LVisualPart() = default;

// Reads the colorizer without a null check, so callers test it first. The colour is a copy, which
// leaves the colorizer unchanged: alpha 0.5 with modifier 0.5 gives 0.25.
LColorF LVisualPart::FillColor() const {
    LColorF color = m_colorizer->color;
    color.alpha *= m_alphaModifier;
    return color;
}

HRESULT LVisualPart::Draw(const RCPtr<LRenderer>& renderer, const PointT<float>& size) const {
    const LONG w = RoundToLong(size.x);
    const LONG h = RoundToLong(size.y);
    // For a colorized part the tint and the alpha modifier went into this image at construction,
    // so neither is applied again.
    if (m_bitmap) {
        renderer->DrawBitmap(m_bitmap, {0, 0, w, h}, static_cast<ResizeType>(m_resizeType));
        return S_OK;
    }
    if (!m_colorizer)
        ThrowException<std::runtime_error>({"VX::LVisualPart::Draw", kSource, 218});
    const LColorF color = FillColor();
    // Written as a negation so that a NaN alpha also draws nothing.
    if (!(color.alpha > 0))
        return S_OK;
    RectT<LONG> rect{0, 0, w, h};
    // Only a centred fill keeps its natural size: a width of 40 in 100 starts at 30, and in 20 it
    // starts at -10. The other types fill the whole rectangle.
    if (m_resizeType == static_cast<LONG>(ResizeType::Center))
        rect = {(w - m_width) / 2, (h - m_height) / 2, m_width, m_height};
    renderer->FillRect(rect, color, true);
    return S_OK;
}

DWORD LVisualPart::GetColorAtPoint(const PointT<LONG>& point) const {
    if (point.x < 0 || point.x >= m_width || point.y < 0 || point.y >= m_height)
        return kTransparentWhite;
    if (m_bitmap)
        return m_bitmap->GetPixelColor(point.x, point.y).ToARGB();
    constexpr const char* kOperation = "VX::LVisualPart::GetColorAtPoint";
    if (!m_colorizer)
        ThrowException<std::runtime_error>({kOperation, kSource, 91});
    // The constructor asks for an image for every gradient, so without one only a solid fill has a
    // colour to give; other types throw.
    if (m_colorizer->colorType == LColorizer::kSolidFill)
        return FillColor().ToARGB();
    if (m_colorizer->colorType == LColorizer::kLinearGradient)
        ThrowException<std::runtime_error>({kOperation, kSource, 76});
    ThrowException<std::runtime_error>({kOperation, kSource, 81});
}

DWORD LVisualPart::GetColorAtPoint(const PointT<float>& point, const PointT<float>& size) const {
    const float width = ToFloatCoordinate(m_width);
    const float height = ToFloatCoordinate(m_height);
    // At natural size no mapping is needed, and the integer overload rejects points outside.
    if (std::fabs(size.x - width) < kSameSize && std::fabs(size.y - height) < kSameSize)
        return GetColorAtPoint(PointT<LONG>{RoundToLong(point.x), RoundToLong(point.y)});
    // The negated form also turns NaN away. Passing it means both sizes are above zero, which the
    // divisions in the stretch case depend on.
    if (!(point.x >= 0 && point.x < size.x && point.y >= 0 && point.y < size.y))
        return kTransparentWhite;
    switch (m_resizeType) {
    case static_cast<LONG>(ResizeType::Center): {
        // With a width of 40 drawn in 100, the margin is 30: point 35 maps to 5, and point 10 maps
        // to -20, which the integer overload reports as outside.
        const float x = point.x - (size.x - width) * 0.5f;
        const float y = point.y - (size.y - height) * 0.5f;
        return GetColorAtPoint(PointT<LONG>{RoundToLong(x), RoundToLong(y)});
    }
    case static_cast<LONG>(ResizeType::Tile): {
        const LONG tileWidth = static_cast<LONG>(std::trunc(width + 0.5f));
        const LONG tileHeight = static_cast<LONG>(std::trunc(height + 0.5f));
        // A tile without width or height shows nothing.
        if (tileWidth == 0 || tileHeight == 0)
            return kTransparentWhite;
        // The point is rounded before the remainder is taken, so with a tile width of 10, 25 maps
        // to 5 and 9.6 wraps to 0.
        const LONG x = static_cast<LONG>(std::trunc(point.x + 0.5f)) % tileWidth;
        const LONG y = static_cast<LONG>(std::trunc(point.y + 0.5f)) % tileHeight;
        return GetColorAtPoint(PointT<LONG>{x, y});
    }
    case static_cast<LONG>(ResizeType::Stretch): {
        // Source pixels per drawn pixel: a width of 10 drawn at 40 gives 0.25, so point 13 falls
        // on source column 3.
        const float sx = width / size.x;
        const float sy = height / size.y;
        if (size.x >= width && size.y >= height)
            return GetColorAtPoint(PointT<LONG>{static_cast<LONG>(std::trunc(sx * point.x)),
                                                static_cast<LONG>(std::trunc(sy * point.y))});
        // Shrunk: the first pixel of the source block that is not transparent.
        const float left = FloorWithTolerance(sx * point.x);
        const float top = FloorWithTolerance(sy * point.y);
        // A width of 40 drawn at 10 gives a scale of 4, so point 2 covers columns 8 to 11. The
        // minimum of 1 keeps the block from being empty along an axis that is enlarged while the
        // other shrinks.
        const float right = FloorWithTolerance(sx * point.x + std::max(sx, 1.0f));
        const float bottom = FloorWithTolerance(sy * point.y + std::max(sy, 1.0f));
        DWORD last = kTransparentWhite;
        for (LONG x = static_cast<LONG>(left); x < static_cast<LONG>(right); ++x)
            for (LONG y = static_cast<LONG>(top); y < static_cast<LONG>(bottom); ++y) {
                last = GetColorAtPoint(PointT<LONG>{x, y});
                if (Opaque(last))
                    return last;
            }
        // With no visible pixel in the block, the last one examined is the answer.
        return last;
    }
    default:
        ThrowException<std::runtime_error>({"VX::LVisualPart::GetColorAtPoint", kSource, 165});
    }
}

void LVisualPart::SetDescriptor(const ConstRCPtr<LVisualPartDescriptor>& descriptor) {
    m_descriptor = descriptor;
    AddInternalReferences();
}

HRESULT LVisualPart::ReleaseReferences() {
    if (GetInternalReferenceCount() == 0)
        return 1;
    if (m_descriptor) {
        // The internal count is lowered before the cache is emptied, because clearing that pointer
        // can drop the last reference and destroy this part. No member may be touched after it.
        RemoveInternalReferences();
        m_descriptor->visualPart = nullptr;
    }
    return S_OK;
}

} // namespace VX
