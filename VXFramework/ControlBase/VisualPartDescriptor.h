// LVisualPartDescriptor: one "Part" of the skin, a rectangle cut from an image or a colour fill
// of a given size, with how it is resized, its colorizer and its mask. Looks share it; its
// drawable part is made on first use and cached in visualPart.
#pragma once

#include "VXFramework/ControlBase/VisualPart.h"
#include "VXFramework/Utilities/Geometry/RectT.h"
#include "VXFramework/Utilities/Graphics/Colorizer.h"
#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX {

class LVisualPartDescriptor : public virtual LRefCountedObject {
public:
    struct Size {
        LONG width = 0;
        LONG height = 0;
        bool operator==(const Size&) const = default;
    };

    // An image part: its size is the image rectangle's size.
    static RCPtr<LVisualPartDescriptor>
    Create(const StringT<WCHAR, char>& name, const StringT<WCHAR, char>& imageFile,
           const RectT<LONG>& imageRect, LONG resizeType, const ConstRCPtr<LColorizer>& colorizer,
           float alphaModifier, const StringT<WCHAR, char>& maskFile, const RectT<LONG>& maskRect);
    // A colour part of the given size.
    static RCPtr<LVisualPartDescriptor> Create(const StringT<WCHAR, char>& name,
                                               const ConstRCPtr<LColorizer>& colorizer, LONG width,
                                               LONG height, LONG resizeType, float alphaModifier,
                                               const StringT<WCHAR, char>& maskFile,
                                               const RectT<LONG>& maskRect);
    ~LVisualPartDescriptor() override;

    StringT<WCHAR, char> name;
    StringT<WCHAR, char> imageFile; // empty for a part without image
    RectT<LONG> imageRect{0, 0, 0, 0};
    Size size;
    LONG resizeType = 0; // 0 Stretch, 1 Tile, 2 Center
    ConstRCPtr<LColorizer> colorizer;
    float alphaModifier = 1.0f;
    StringT<WCHAR, char> maskFile; // empty without mask
    RectT<LONG> maskRect{0, 0, 0, 0};
    // The drawable part, cached by GetVisualPart; emptied by the part when no look holds it.
    mutable RCPtr<LVisualPart> visualPart;

    // The cached part, made on first use: the image cut to imageRect (none when the image cannot
    // be loaded), else a fill of the size (none without colorizer); with the mask image cut to
    // maskRect when a mask is named. The part refers back to this descriptor.
    const RCPtr<LVisualPart>& GetVisualPart() const;

protected:
    LVisualPartDescriptor() = default;
};

} // namespace VX
