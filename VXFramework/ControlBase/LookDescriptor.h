// LLookDescriptor: one look definition of the skin: the part that fills the control's client
// area, the border pieces around it, and where and in which colour the control's text is drawn.
// A look list, LRCPtrArray<LLookDescriptor,1,0>, holds a control's looks by index (null entries
// allowed); look lists are shared by every skin that names them.
#pragma once

#include "VXFramework/ControlBase/DockedPart.h"
#include "VXFramework/Utilities/Storage/RCPtrArray.h"

namespace VX {

class LLookDescriptor : public virtual LRefCountedObject {
public:
    static RCPtr<LLookDescriptor> Create(const StringT<WCHAR, char>& name);
    ~LLookDescriptor() override;

    // Replaces the client part; 0.
    HRESULT SetClientPart(const ConstRCPtr<LDockedPart>& part);
    // Stores the text box and alignment and the part whose fill colours the text, and marks the
    // look as having text; 0.
    HRESULT SetTextProperties(float leftRel, LONG leftAbs, float rightRel, LONG rightAbs,
                              float hAlign, float topRel, LONG topAbs, float bottomRel,
                              LONG bottomAbs, float vAlign,
                              const ConstRCPtr<LVisualPartDescriptor>& foregroundPart);
    // The text box of a look of that size: each edge its relative part of the size plus its
    // absolute offset; (0, 0, 0, 0) without text properties.
    RectT<float> GetTextRect(float width, float height) const;

    StringT<WCHAR, char> name;
    ConstRCPtr<LDockedPart> clientPart;
    RCPtrArray<LDockedPart> nonClientParts; // in document order
    bool hasText = false;
    float textLeftRel = 0;
    LONG textLeftAbs = 0;
    float textRightRel = 0;
    LONG textRightAbs = 0;
    float textHAlign = 0;
    float textTopRel = 0;
    LONG textTopAbs = 0;
    float textBottomRel = 0;
    LONG textBottomAbs = 0;
    float textVAlign = 0;
    ConstRCPtr<LVisualPartDescriptor> textForegroundPart;

protected:
    LLookDescriptor() = default;
};

} // namespace VX
