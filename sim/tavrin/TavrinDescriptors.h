// The descriptor set of a simulated Tavrin: the device descriptor and the configurations that a
// TavrinConfig calls for, with the numbers a test needs to drive it (interfaces, endpoints,
// packet sizes, entity IDs) and, for a malformed set, where it was broken.
//
// The product's set (full speed, Audio 1.0): interface 0 audio control (header listing
// interfaces 1 and 2, a USB-streaming input terminal, a line output terminal); interface 1 audio
// streaming, setting 0 without endpoints and setting 1 with PCM format type I (4 channels,
// 2-byte subframes, 16 bits, 48000 Hz), the asynchronous iso OUT endpoint 0x01 (408 bytes: 51
// sample frames, room for 105 % feedback) with its class endpoint, and the feedback endpoint 0x81
// (3 bytes); interface 2 MIDI streaming with an embedded and an external jack each way and the
// bulk endpoints 0x02 and 0x82 (64 bytes). Variants add capture interfaces (3, 4: iso IN 0x83,
// 0x84), a HID interface after them, more rates, more cables, or the Audio 2.0 forms.
#pragma once

#include "sim/tavrin/TavrinConfig.h"

#include <vector>

namespace TavrinSim {

struct TavrinLayout {
    UCHAR controlInterface = 0;
    UCHAR playbackInterface = 1;
    UCHAR midiInterface = 2;
    std::vector<UCHAR> captureInterfaces;
    UCHAR hidInterface = 0xFF; // none

    UCHAR playbackEndpoint = 0x01;
    UCHAR feedbackEndpoint = 0; // none
    UCHAR midiOutEndpoint = 0x02;
    UCHAR midiInEndpoint = 0x82;
    std::vector<UCHAR> captureEndpoints;
    UCHAR hidEndpoint = 0; // none

    USHORT playbackPacketSize = 0;
    USHORT feedbackPacketSize = 0;
    std::vector<USHORT> capturePacketSizes;
    USHORT midiPacketSize = 0;

    // Audio 2.0 entities (0 without them).
    UCHAR clockSourceId = 0;
    UCHAR clockSelectorId = 0;
    // Audio 1.0 and 2.0 alike: the terminal the playback stream links to.
    UCHAR playbackTerminalId = 0;
};

struct TavrinDescriptorSet {
    std::vector<UCHAR> device;
    std::vector<std::vector<UCHAR>> configurations;
    TavrinLayout layout;
    // A malformed set: the configuration (-1: the device descriptor) and the byte offset of the
    // break.
    int brokenConfiguration = -1;
    size_t brokenOffset = 0;
};

TavrinDescriptorSet BuildDescriptors(const TavrinConfig& config);

// Sample frames that one packet may carry at most: the highest rate + 5 %, per frame or
// microframe, rounded up.
ULONG MaxPacketFrames(const TavrinConfig& config);

} // namespace TavrinSim
