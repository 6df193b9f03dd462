// What a simulated Tavrin device is: the product by default, or a test variant (other product
// IDs, capture streams, more rates, high speed with Audio 2.0 descriptors, a HID status
// endpoint, more MIDI cables, deliberately malformed descriptor sets), with the behaviour of its
// clock, FIFO, capture pattern and MIDI loopback, and the faults it is to show.
#pragma once

#include "platform/base/Types.h"
#include "platform/usb/Urb.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace TavrinSim {

// Descriptor sets that a strict reader must refuse, each broken in one place.
enum class Malformation {
    None,
    ZeroLength,                // an endpoint descriptor with bLength 0
    LengthPastEnd,             // the last descriptor's bLength runs past wTotalLength
    TotalLengthBelow9,         // wTotalLength 8
    TotalLengthAboveBytes,     // wTotalLength larger than the bytes the device returns
    RateCountAbove10,          // a format type listing 11 rates
    UnsupportedInterfaceClass, // the MIDI-streaming interface of class 2
    TooManyEndpoints,          // a vendor interface that brings the configuration to 31 endpoints
    TooManyConfigurations,     // five configurations
};

// What the device sends on a capture endpoint.
enum class CapturePattern {
    Ramp,      // each channel counts up by one per sample frame, channel c starting at c << 8
    Counter,   // one counter over every sample of the stream, channel by channel
    Generator, // the config's generator
    Loopback,  // the OUT samples of the playback endpoint, a set number of frames later
};

struct CaptureStream {
    UCHAR channels = 2;
    UCHAR subframeSize = 3; // 2, 3 or 4 bytes
    UCHAR bitResolution = 24;
};

// One iso packet fault: on `endpoint`, in frames first .. last.
struct PacketFault {
    enum class Kind {
        Failed,       // the packet fails (status USBD_STATUS_ISO_TD_ERROR; an OUT packet is lost)
        Empty,        // an IN packet of length 0
        PartialFrame, // an IN packet with bytes of one more sample frame than whole, cut short
    };
    UCHAR endpoint;
    ULONG firstFrame;
    ULONG lastFrame;
    Kind kind;
};

// A control request the device does not answer as it normally would.
struct ControlFault {
    enum class Answer { Stall, NoAnswer };
    UCHAR bmRequestType;
    UCHAR bRequest;
    USHORT wValue;
    USHORT wIndex;
    Answer answer;
};

struct TavrinFaults {
    ULONG shortDescriptorReads = 0;    // the first k GET_DESCRIPTOR answers one byte short
    ULONG mistypedDescriptorReads = 0; // then the next k with a wrong type byte
    std::vector<std::pair<UCHAR, UCHAR>> refusedSettings; // SET_INTERFACE (interface, setting)
    std::vector<ControlFault> controlFaults;
    std::vector<PacketFault> packetFaults;
    std::optional<ULONG> feedbackValue;  // the raw value sent instead of the clock's
    std::optional<ULONG> feedbackLength; // bytes of each feedback packet instead of 3 or 4
    bool bulkOutNeverCompletes = false;  // the MIDI OUT endpoint takes no data
};

struct TavrinConfig {
    // Device identity.
    USHORT productId = 0x103B;
    USHORT bcdDevice = 0x0100; // the firmware version
    bool highSpeed = false;
    bool audioClass2 = false; // Audio 2.0 control entities and streaming forms
    // With Audio 2.0: the streaming endpoints also take the Audio 1.0 sampling-frequency request.
    bool endpointRateControl = false;

    // Playback stream.
    UCHAR playbackChannels = 4;
    UCHAR playbackSubframe = 2;
    UCHAR playbackBits = 16;
    std::vector<ULONG> rates{48000}; // discrete rates, or [lower, upper] when continuous
    bool continuousRates = false;
    bool feedbackEndpoint = true;

    // Further functions.
    std::vector<CaptureStream> captures; // each one an interface with an iso IN endpoint
    bool hidInterrupt = false;           // a HID interface with a 32-byte interrupt IN endpoint
    UCHAR midiCables = 1;                // embedded and external jack pairs each way

    Malformation malformation = Malformation::None;

    // Behaviour.
    double driftPpm = 0;            // the device clock runs at nominal × (1 + ppm / 10^6)
    ULONG fifoCapacityFrames = 512; // playback FIFO, in sample frames
    ULONG fifoStartFrames = 96;     // the clock starts draining once this much is queued
    CapturePattern capturePattern = CapturePattern::Ramp;
    std::function<LONG(ULONG channel, ULONGLONG frame)> generator; // CapturePattern::Generator
    ULONG loopbackDelayFrames = 0;                                 // CapturePattern::Loopback
    std::optional<UCHAR> midiLoopbackCable; // MIDI OUT packets of this cable come back on IN
    size_t outLogWindow = 0;                // OUT packets the log keeps (0: all)

    TavrinFaults faults;

    // The product as it ships.
    static TavrinConfig Product() { return {}; }
    // The product with one capture stream (or two, for two input sub-streams).
    static TavrinConfig WithCapture(UCHAR subframeSize, UCHAR channels = 2, int streams = 1);
    // High speed: microframes, 16.16 feedback, Audio 2.0 descriptors.
    static TavrinConfig HighSpeed();
    // High speed with `channels` playback channels (up to the 20 of an ASIO client), whose
    // endpoints take the rate as the product's driver programs it: the high-speed variant it
    // streams.
    static TavrinConfig HighSpeedOutputs(UCHAR channels);
    static TavrinConfig Malformed(Malformation kind);
};

} // namespace TavrinSim
