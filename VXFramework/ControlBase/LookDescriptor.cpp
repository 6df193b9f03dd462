/*
 * Stores one look's client part and text settings as the skin reader finds them, and turns the
 * stored text box into a rectangle once a size is known.
 */
#include "VXFramework/ControlBase/LookDescriptor.h"

namespace VX {

RCPtr<LLookDescriptor> LLookDescriptor::Create(const StringT<WCHAR, char>& name) {
    RCPtr<LLookDescriptor> look(new LLookDescriptor);
    look->name = name;
    return look;
}

LLookDescriptor::~LLookDescriptor() = default;

HRESULT LLookDescriptor::SetClientPart(const ConstRCPtr<LDockedPart>& part) {
    clientPart = part;
    return 0;
}

HRESULT
LLookDescriptor::SetTextProperties(float leftRel, LONG leftAbs, float rightRel, LONG rightAbs,
                                   float hAlign, float topRel, LONG topAbs, float bottomRel,
                                   LONG bottomAbs, float vAlign,
                                   const ConstRCPtr<LVisualPartDescriptor>& foregroundPart) {
    textLeftRel = leftRel;
    textLeftAbs = leftAbs;
    textRightRel = rightRel;
    textRightAbs = rightAbs;
    textHAlign = hAlign;
    textTopRel = topRel;
    textTopAbs = topAbs;
    textBottomRel = bottomRel;
    textBottomAbs = bottomAbs;
    textVAlign = vAlign;
    textForegroundPart = foregroundPart;
    hasText = true;
    return 0;
}

RectT<float> LLookDescriptor::GetTextRect(float width, float height) const {
    if (!hasText)
        return {0, 0, 0, 0};
    // Both edges are measured from the left or top, and the width is their difference: at width
    // 100, left 0 and 4, right 1 and -4 give x 4 and width 96 - 4 = 92. Nothing is clamped, so
    // crossed edges give a negative size.
    float x = textLeftRel * width + static_cast<float>(textLeftAbs);
    float y = textTopRel * height + static_cast<float>(textTopAbs);
    return {x, y, textRightRel * width + static_cast<float>(textRightAbs) - x,
            textBottomRel * height + static_cast<float>(textBottomAbs) - y};
}

} // namespace VX
