/*
 * Ties the driver property module to device offset 2, so under a root whose first ID is 100 its
 * own IDs must start at 102.
 */
#include "DeviceControl/GeneratedCode/Engine/Inc/DriverStandardProperties.h"

namespace {

constexpr GeneratedLeafTraits kTraits = {
    "LDriverStandardProperties",
    "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\DriverStandardProperties",
    2,
    121,
    220,
    320};

} // namespace

LDriverStandardProperties::LDriverStandardProperties() : LGeneratedLeaf(kTraits) {}

VX::RCPtr<LDriverStandardProperties> LDriverStandardProperties::Create() {
    return CreateParameterModule<LDriverStandardProperties>();
}
