#include "VXFramework/ControlBase/VisualPartDescriptor.h"

namespace VX {

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::Create(
    const StringT<WCHAR, char>& name, const StringT<WCHAR, char>& imageFile,
    const RectT<LONG>& imageRect, LONG resizeType, const ConstRCPtr<LColorizer>& colorizer,
    float alphaModifier, const StringT<WCHAR, char>& maskFile, const RectT<LONG>& maskRect) {
    // An image part is sized by its image rectangle.
    RCPtr<LVisualPartDescriptor> part = Create(name, colorizer, imageRect.width, imageRect.height,
                                               resizeType, alphaModifier, maskFile, maskRect);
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

} // namespace VX
