// LVisualPart: one drawable piece of a look: an image drawn stretched, tiled or centred into the
// rectangle it is given, or a rectangle filled with its colorizer's colour. A part descriptor of
// the skin makes its part once (LVisualPartDescriptor::GetVisualPart) and every look that uses
// the descriptor shares it. A colorizer that tints an image, a mask or a gradient is applied once,
// at construction, to a copy: the part then draws that copy.
//
// The descriptor caches the part and the part refers back to its descriptor; the cache's
// reference is counted as the part's internal reference, so when the last look lets the part go,
// ReleaseReferences empties the descriptor's cache and the part is destroyed.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Graphics/Bitmap.h"
#include "VXFramework/Utilities/Graphics/Colorizer.h"
#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX {

class LRenderer;
class LVisualPartDescriptor;

class LVisualPart : public virtual LRefCountedObject {
public:
    // The part of an image: null for a null bitmap, else a part at the bitmap's own size.
    static RCPtr<LVisualPart>
    CreateFromDescriptor(const StringT<WCHAR, char>& name, const ConstRCPtr<LBitmap>& bitmap,
                         LONG resizeType, const ConstRCPtr<LColorizer>& colorizer,
                         float alphaModifier, const ConstRCPtr<LBitmap>& mask);

    // The size is the bitmap's when there is one. A colorizer with a bitmap, a mask or a
    // gradient makes the part's image (LBitmap::CreateColorizedCopy; its errors leave here).
    LVisualPart(const StringT<WCHAR, char>& name, const ConstRCPtr<LBitmap>& bitmap,
                LONG resizeType, const ConstRCPtr<LColorizer>& colorizer, const PointT<LONG>& size,
                float alphaModifier, const ConstRCPtr<LBitmap>& mask);

    // Draws the part into (0, 0, size) at the current origin, the size rounded; 0. Throws the
    // runtime error of line 218 without image and colorizer.
    virtual HRESULT Draw(const RCPtr<LRenderer>& renderer, const PointT<float>& size) const;

    // The colour (0xAARRGGBB) at a point of the part at its natural size; 0x00FFFFFF outside.
    DWORD GetColorAtPoint(const PointT<LONG>& point) const;
    // The colour at a point of the part drawn at that size.
    DWORD GetColorAtPoint(const PointT<float>& point, const PointT<float>& size) const;

    // Stores the back-reference to the caching descriptor and counts the cache's reference as
    // internal.
    void SetDescriptor(const ConstRCPtr<LVisualPartDescriptor>& descriptor);
    // With internal references: empties the descriptor's cache, lowers the internal count, 0;
    // else 1.
    HRESULT ReleaseReferences() override;

    const StringT<WCHAR, char>& GetName() const { return m_name; }
    const ConstRCPtr<LBitmap>& GetBitmap() const { return m_bitmap; }
    LONG GetWidth() const { return m_width; }
    LONG GetHeight() const { return m_height; }
    LONG GetResizeType() const { return m_resizeType; }
    const ConstRCPtr<LColorizer>& GetColorizer() const { return m_colorizer; }
    float GetAlphaModifier() const { return m_alphaModifier; }
    const ConstRCPtr<LBitmap>& GetMask() const { return m_mask; }
    const ConstRCPtr<LVisualPartDescriptor>& GetDescriptor() const { return m_descriptor; }

protected:
    ~LVisualPart() override;

private:
    // The fill colour: the colorizer's with its alpha times the modifier.
    LColorF FillColor() const;

    StringT<WCHAR, char> m_name;
    ConstRCPtr<LBitmap> m_bitmap;
    LONG m_width = 0;
    LONG m_height = 0;
    LONG m_resizeType = 0;
    ConstRCPtr<LColorizer> m_colorizer;
    float m_alphaModifier = 1.0f;
    ConstRCPtr<LBitmap> m_mask;
    ConstRCPtr<LVisualPartDescriptor> m_descriptor;
};

} // namespace VX
