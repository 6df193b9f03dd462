/*
 * Defines the destructor; destroying the members drops the tag's reference.
 */
#include "VXFramework/ObjectBase/TaggableObject.h"

namespace VX {

LTaggableObject::~LTaggableObject() = default;

} // namespace VX
