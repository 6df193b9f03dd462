// The layout of a client's host buffers: one interleaved buffer, or one mono buffer per channel.
#pragma once

#include "driver/ring/BufferPool.h"
#include "driver/ring/SubStreamLayout.h"

#include <algorithm>

// interleavedChannels > 0: one layout of that many channels; otherwise min(monoChannels, 32) mono
// layouts. Returns the layout count.
inline ULONG BuildHostLayouts(ULONG format, ULONG interleavedChannels, ULONG monoChannels,
                              SubStreamLayout (&layouts)[BufferPool::MaxSubStreams]) {
    if (interleavedChannels > 0) {
        layouts[0] = {format, interleavedChannels, 0, 0};
        return 1;
    }
    const ULONG count = std::min(monoChannels, BufferPool::MaxSubStreams);
    for (ULONG i = 0; i < count; ++i)
        layouts[i] = {format, 1, 0, 0};
    return count;
}

// The host sample format of a client: 0x80000000 | (bytes per sample - 1).
constexpr ULONG HostFormat(ULONG bytesPerSample) {
    return 0x80000000u | (bytesPerSample - 1);
}
