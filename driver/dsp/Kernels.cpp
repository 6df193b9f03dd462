#include "driver/dsp/Kernels.h"

namespace {

// Zeroes `width` bytes per frame; a stride above the width (an interleaved buffer) leaves the
// other channels' bytes alone.
LONG ClearSamples(void* destination, ULONG width, ULONG stride, ULONG frames) {
    auto* d = static_cast<BYTE*>(destination);
    if (stride == width) {
        std::memset(d, 0, size_t{width} * frames);
        return 0;
    }
    for (ULONG i = 0; i < frames; ++i, d += stride)
        std::memset(d, 0, width);
    return 0;
}

} // namespace

LONG ClearSamples16(void* destination, ULONG destinationStride, ULONG frames) {
    return ClearSamples(destination, 2, destinationStride, frames);
}

LONG ClearSamples24(void* destination, ULONG destinationStride, ULONG frames) {
    return ClearSamples(destination, 3, destinationStride, frames);
}

LONG ClearSamples32(void* destination, ULONG destinationStride, ULONG frames) {
    return ClearSamples(destination, 4, destinationStride, frames);
}
