/*
 * Makes skin records that carry just a name; the reader fills in the rest.
 */
#include "VXFramework/ControlBase/SkinDescriptor.h"

namespace VX {

RCPtr<LSkinDescriptor> LSkinDescriptor::Create(const StringT<WCHAR, char>& name) {
    RCPtr<LSkinDescriptor> skin(new LSkinDescriptor);
    skin->name = name;
    return skin;
}

LSkinDescriptor::~LSkinDescriptor() = default;

} // namespace VX
