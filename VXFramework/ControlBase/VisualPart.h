// LVisualPart: the drawable piece of a look, made once per part descriptor from its image or
// colorizer. Declared here so that the part descriptors can cache one.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"

namespace VX {

class LVisualPart : public virtual LRefCountedObject {};

} // namespace VX
