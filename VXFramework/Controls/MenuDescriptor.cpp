#include "VXFramework/Controls/MenuDescriptor.h"

namespace VX {

RCPtr<LMenuDescriptor> LMenuDescriptor::Create() {
    return RCPtr<LMenuDescriptor>(new LMenuDescriptor);
}

LMenuDescriptor::~LMenuDescriptor() = default;

} // namespace VX
