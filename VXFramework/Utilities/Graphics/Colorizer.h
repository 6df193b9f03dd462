// LColorizer: a named fill of the skin (its "Colorizer" elements) that tints the visual parts of
// looks: a solid fill, or a linear or radial gradient between two colours and two points.
// A plain record, created once while a skin is read and not changed afterwards.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Graphics/Color.h"
#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX {

class LColorizer : public virtual LRefCountedObject {
public:
    // The skin's "SolidFill", "LinearGradient" and "RadialGradient".
    enum Type : LONG { kSolidFill = 0, kLinearGradient = 1, kRadialGradient = 2 };

    static RCPtr<LColorizer> Create(const StringT<WCHAR, char>& name, LONG colorType,
                                    const LColorF& color, const LColorF& endColor, float startX,
                                    float startY, float endX, float endY);

    StringT<WCHAR, char> name;
    LONG colorType = kSolidFill;
    LColorF color;
    LColorF endColor; // all 0 for a solid fill
    float startX = 0;
    float startY = 0;
    float endX = 0;
    float endY = 0;

protected:
    LColorizer() = default;
};

} // namespace VX
