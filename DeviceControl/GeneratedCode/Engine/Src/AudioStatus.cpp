/*
 * Ties the audio status module to device offset 9, so its parameter IDs start nine above the
 * root's first ID.
 */
#include "DeviceControl/GeneratedCode/Engine/Inc/AudioStatus.h"

namespace {

constexpr GeneratedLeafTraits kTraits = {
    "LAudioStatus",
    "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\AudioStatus",
    9,
    96,
    170,
    224};

} // namespace

LAudioStatus::LAudioStatus() : LGeneratedLeaf(kTraits) {}

VX::RCPtr<LAudioStatus> LAudioStatus::Create() {
    return CreateParameterModule<LAudioStatus>();
}
