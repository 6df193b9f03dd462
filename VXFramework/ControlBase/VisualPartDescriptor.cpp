/*
 * Describes a skin part and turns it into a drawable part the first time one is asked for. The
 * image overload of Create goes through the colour overload and then adds the image fields, so
 * GetVisualPart can tell the two kinds apart by whether imageFile is empty. The result is cached
 * in visualPart and refers back to this descriptor; a failed attempt caches nothing, so the next
 * call tries again.
 */
#include "VXFramework/ControlBase/VisualPartDescriptor.h"

#include "VXFramework/Utilities/Graphics/Bitmap.h"

namespace VX {

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::Create(
    const StringT<WCHAR, char>& name, const StringT<WCHAR, char>& imageFile,
    const RectT<LONG>& imageRect, LONG resizeType, const ConstRCPtr<LColorizer>& colorizer,
    float alphaModifier, const StringT<WCHAR, char>& maskFile, const RectT<LONG>& maskRect) {
    // An image part is sized by its image rectangle.
    RCPtr<LVisualPartDescriptor> part = Create(name, colorizer, imageRect.width, imageRect.height,
                                               resizeType, alphaModifier, maskFile, maskRect);
    // The shared overload has already set the size: an imageRect 32 wide and 16 high gives size
    // {32, 16}.
    part->imageFile = imageFile;
    part->imageRect = imageRect;
    return part;
}

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::Create(const StringT<WCHAR, char>& name,
                                                           const ConstRCPtr<LColorizer>& colorizer,
                                                           LONG width, LONG height, LONG resizeType,
                                                           float alphaModifier,
                                                           const StringT<WCHAR, char>& maskFile,
                                                           const RectT<LONG>& maskRect) {
    RCPtr<LVisualPartDescriptor> part(new LVisualPartDescriptor);
    part->name = name;
    part->size = {width, height};
    part->resizeType = resizeType;
    part->colorizer = colorizer;
    part->alphaModifier = alphaModifier;
    part->maskFile = maskFile;
    part->maskRect = maskRect;
    return part;
}

LVisualPartDescriptor::~LVisualPartDescriptor() = default;

namespace {

// The named image cut to the rectangle; null when it cannot be loaded.
ConstRCPtr<LBitmap> CutImage(const StringT<WCHAR, char>& file, const RectT<LONG>& rect) {
    ConstRCPtr<LBitmap> image = LBitmap::GetBitmap(file);
    if (!image)
        return nullptr;
    return image->CreateSubBitmap(rect.x, rect.y, rect.width, rect.height);
}

} // namespace

const RCPtr<LVisualPart>& LVisualPartDescriptor::GetVisualPart() const {
    if (visualPart)
        return visualPart;
    ConstRCPtr<LBitmap> mask;
    // A named mask that cannot be loaded leaves mask null, and the part is then built as if no
    // mask had been named.
    if (!maskFile.IsEmpty())
        mask = CutImage(maskFile, maskRect);
    RCPtr<LVisualPart> part;
    // The image name alone picks this branch. When the image fails to load there is no fall back
    // to the colour fill, even with a colorizer set.
    if (!imageFile.IsEmpty())
        part = LVisualPart::CreateFromDescriptor(name, CutImage(imageFile, imageRect), resizeType,
                                                 colorizer, alphaModifier, mask);
    else if (colorizer)
        part = RCPtr<LVisualPart>(new LVisualPart(name, nullptr, resizeType, colorizer,
                                                  {size.width, size.height}, alphaModifier, mask));
    // The method returns a reference, so the still null member is returned here rather than a
    // local that would be gone after the call.
    if (!part)
        return visualPart;
    // The cache's reference becomes the part's internal one only once no other is left, so that
    // letting go of the local one does not count as the last holder leaving.
    visualPart = part;
    part = nullptr;
    visualPart->SetDescriptor(ConstRCPtr<LVisualPartDescriptor>(this));
    return visualPart;
}

} // namespace VX
