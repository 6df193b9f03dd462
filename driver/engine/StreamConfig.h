// The stream configuration of a device: the one record from which every part of the driver learns
// the device's channels, sub-stream layouts, rates and period sizes. Pointer fields point into the
// device's constant layout tables, which outlive every copy; a copy is always taken whole.
#pragma once

#include "driver/ring/SubStreamLayout.h"

struct StreamConfig {
    // Identity of the configuration; a client configured for another one is stale. -1 = none yet.
    LONG generation = -1;

    // Playback side.
    ULONG outputChannels = 0;
    // Channels that render clients address: the first rows of the routing matrix, the channel
    // count of the host mix ring and the default channel count of a non-interleaved render stream.
    ULONG hostPlaybackChannels = 0;
    const ULONG* outputJackCodes = nullptr;           // one four-character code per output channel
    const WCHAR* const* outputChannelNames = nullptr; // one name per output channel
    ULONG outputGroupCount = 0;                       // 0 when the outputs are not grouped
    const ULONG* outputGroupChannels = nullptr;       // per group: its channel count
    const WCHAR* const* outputGroupNames = nullptr;   // per group: its name
    const GUID* const* outputGroupCategories = nullptr;  // per group: its media category
    ULONG playbackSubStreamCount = 0;                    // the OUT stream's layout list, which is
    const SubStreamLayout* playbackSubStreams = nullptr; // also the playback ring's layout
    ULONG digitalOutputSubStream = 0; // digital outputs; at or beyond the count: none
    ULONG reserved12 = 0;

    // Capture side: the sub-streams holding the inputChannels hardware inputs come first, the
    // loopback sub-streams (each laid out like the playback sub-stream of the same index) after.
    ULONG inputChannels = 0;
    ULONG hostCaptureChannels = 0; // inputs and loopback; default channels of a capture client
    const ULONG* inputJackCodes = nullptr;
    const WCHAR* const* inputChannelNames = nullptr;
    ULONG inputGroupCount = 0;
    const ULONG* inputGroupChannels = nullptr;
    const WCHAR* const* inputGroupNames = nullptr;
    const GUID* const* inputGroupCategories = nullptr;
    ULONG captureSubStreamCount = 0;
    const SubStreamLayout* captureSubStreams = nullptr;

    // Rates, with one entry per rate in each per-rate table; the last rate is the largest.
    ULONG rateCount = 0;
    const ULONG* rates = nullptr;
    // Frames between the device read position and where a newly started client first writes.
    const ULONG* playbackLeads = nullptr;
    // The render period, also the smallest client buffer.
    const ULONG* periodFrames = nullptr;
    ULONG maxPeriodFrames = 0; // largest period or buffer a client may configure
    // The least distance in frames that a writer keeps ahead of the device read position, and the
    // base of the ring size. It is also the largest transfer a render pin or the ASIO channel
    // hands over in one piece.
    ULONG minLeadFrames = 0;

    SubStreamList PlaybackList() const { return {playbackSubStreamCount, playbackSubStreams}; }
    SubStreamList CaptureList() const { return {captureSubStreamCount, captureSubStreams}; }
};
