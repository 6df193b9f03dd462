// The device context's audio side: the topology (one filter factory per endpoint), the endpoint
// formats and media-category names, and the audio pins' running state. The audio filters and
// their factories come with the audio topology; until it is built the device offers none, so
// there is nothing to build, rewrite or find running.
#include "driver/KsDeviceContext.h"

#include "driver/EndpointNames.h"

NTSTATUS KsDeviceContext::BuildTopology() {
    return STATUS_SUCCESS;
}

void KsDeviceContext::UpdateEndpointFormats(ULONG) {}

void KsDeviceContext::WriteMediaCategoryNames() {
    WritePinCategoryNames();
}

bool KsDeviceContext::IsAudioPinRunning() {
    return false;
}
