/*
 * Gives each LVersions leaf its fixed traits through the LGeneratedLeaf base and makes new ones
 * with CreateParameterModule.
 */
#include "DeviceControl/GeneratedCode/Engine/Inc/Versions.h"

namespace {

constexpr GeneratedLeafTraits kTraits = {
    "LVersions", "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\Versions", 0, 96, 170, 224};

} // namespace

LVersions::LVersions() : LGeneratedLeaf(kTraits) {}

VX::RCPtr<LVersions> LVersions::Create() {
    return CreateParameterModule<LVersions>();
}
