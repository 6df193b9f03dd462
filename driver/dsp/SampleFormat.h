// The sample formats of the driver, the channel-run descriptor that the dispatchers take, and the
// gain format. A format code's low two bits give its bytes per sample minus one.
#pragma once

#include "platform/base/Types.h"

enum SampleFormat : ULONG {
    S16LE = 0x80000001,
    S24LE = 0x80000002,
    S32LE = 0x80000003,
    S16BE = 0xC0000001,
    S24BE = 0xC0000002,
    L24BE = 0xC0000003, // label byte, then 24-bit big-endian
    // As L24BE; the ring keeps a label byte per channel for its silence.
    L24BELabelTable = 0xC1000003,
};

constexpr ULONG BytesPerSample(ULONG format) {
    return (format & 3) + 1;
}

// The label byte that the kernels write into an L24BE sample, and the label of an excluded
// channel's silence.
constexpr BYTE L24Label = 0x40;
constexpr BYTE L24ExcludedLabel = 0x80;

// A gain: signed 64-bit fixed point with 32 fraction bits (little-endian memory holds the low word
// first). Nothing in the driver clips.
using Gain = LONG64;
constexpr Gain UnityGain = 0x100000000;

// One side of a transfer: channelCount consecutive channels from firstChannel within frames of
// `channels` samples of `format`.
struct ChannelRun {
    ULONG format;
    ULONG channels; // samples per frame, the interleave width
    ULONG firstChannel;
    ULONG channelCount;
};
static_assert(sizeof(ChannelRun) == 16);
static_assert(sizeof(Gain) == 8);
