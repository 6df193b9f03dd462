// LSkinDescriptor: a skin, either a whole top-level skin (its name and default font) or one
// control's own skin (its look list and font attributes).
#pragma once

#include "VXFramework/ControlBase/LookDescriptor.h"

namespace VX {

class LSkinDescriptor : public virtual LRefCountedObject {
public:
    static RCPtr<LSkinDescriptor> Create(const StringT<WCHAR, char>& name);
    ~LSkinDescriptor() override;

    StringT<WCHAR, char> name;
    ConstRCPtr<LRCPtrArray<LLookDescriptor, 1, 0>> lookList; // null: the control has no looks
    bool fontInheritsFromParent = false;
    bool fontSizeIsRelative = false;
    StringT<WCHAR, char> fontName;
    float fontSize = 0;  // below 1.0: unset
    LONG fontStyle = -1; // -1: unset

protected:
    LSkinDescriptor() = default;
};

} // namespace VX
