/*
 * Turns a TavrinConfig into descriptor bytes in two stages. BuildDescriptors() first fixes the
 * layout (interface numbers, endpoint addresses, packet sizes), then a ConfigurationWriter per
 * configuration emits the descriptors in bus order from that layout and adds the entity IDs to it.
 * Length fields that span several descriptors are written as 0 and patched once the size is known.
 * Some malformations are written in while the bytes are built; others are patched into the
 * finished first configuration at offsets the writer noted in its break points.
 */
#include "sim/tavrin/TavrinDescriptors.h"

#include "platform/usb/UsbAudioDescriptors.h"
#include "platform/usb/UsbDescriptors.h"
#include "sim/tavrin/DescriptorBuilder.h"

#include <algorithm>

namespace TavrinSim {

namespace {

constexpr USHORT kVendorId = 0x7A51;
// Clock entities share one ID space with the terminals, which count up from 1 by two per stream
// (two captures end at 6), so these IDs must stay above the highest terminal.
constexpr UCHAR kClockSelectorId = 40;
constexpr UCHAR kClockSourceId = 41;
// IN addresses 0x81 and 0x82 belong to feedback and MIDI. Captures count up from here, and the HID
// endpoint takes the next address after them.
constexpr UCHAR kFirstCaptureEndpoint = 0x83;

// Builds one configuration of a config; records what it built in the layout.
class ConfigurationWriter {
public:
    // Both references are kept, so the config and the layout must outlive the writer.
    ConfigurationWriter(const TavrinConfig& config, TavrinLayout& layout)
        : c_(config), layout_(layout) {}

    // Call once per writer: it takes the builder's bytes, and the endpoint count is not reset for
    // a second configuration.
    std::vector<UCHAR> Write(UCHAR configurationValue);

    // Offsets of descriptors that the malformed variants break.
    struct BreakPoints {
        size_t playbackEndpointAt = 0;
        size_t playbackFormatAt = 0;
        size_t midiInterfaceAt = 0;
        size_t lastDescriptorAt = 0;
        size_t extraEndpointAt = 0; // the 31st endpoint of TooManyEndpoints
    } points;

private:
    bool Uac2() const { return c_.audioClass2; }
    ULONG PacketsPerSecond() const { return c_.highSpeed ? 8000 : 1000; }
    USHORT PacketBytes(UCHAR channels, UCHAR subframe) const {
        return static_cast<USHORT>(MaxPacketFrames(c_) * channels * subframe);
    }
    // Descriptors inside the configuration are opened through these wrappers, so that last_ ends
    // up at the start of the final one, which LengthPastEnd breaks.
    size_t Open(UCHAR type) { return last_ = b_.Open(type); }
    size_t Open(UCHAR type, UCHAR subtype) { return last_ = b_.Open(type, subtype); }

    void Interface(UCHAR number, UCHAR setting, UCHAR endpoints, UCHAR cls, UCHAR subclass);
    void ControlInterface();
    void Terminal(bool input, UCHAR id, USHORT type, UCHAR source, UCHAR channels);
    void StreamingInterface(UCHAR number, UCHAR terminal, UCHAR channels, UCHAR subframe,
                            UCHAR bits, UCHAR endpoint, USHORT packetBytes, UCHAR syncAttributes,
                            UCHAR synchAddress, bool withFeedback, size_t* formatAt,
                            size_t* endpointAt);
    void FormatType(UCHAR channels, UCHAR subframe, UCHAR bits);
    void Endpoint(UCHAR address, UCHAR attributes, USHORT packetBytes, UCHAR interval,
                  bool audioForm, UCHAR synchAddress = 0);
    void MidiInterface();
    void HidInterface();
    void ExtraEndpoints();

    const TavrinConfig& c_;
    TavrinLayout& layout_;
    DescriptorBuilder b_;
    size_t last_ = 0;
    // Counts endpoint descriptors across all interfaces; ExtraEndpoints() uses it to work out how
    // many are still needed to reach 31.
    int endpointsWritten_ = 0;
};

void ConfigurationWriter::Interface(UCHAR number, UCHAR setting, UCHAR endpoints, UCHAR cls,
                                    UCHAR subclass) {
    const size_t at = Open(USB_INTERFACE_DESCRIPTOR_TYPE);
    // Under Audio 2.0 the control and streaming interfaces carry the version 2 protocol, while
    // MIDI streaming keeps protocol 0 and its 1.0 descriptors.
    const bool audio2 =
        Uac2() && cls == USB_DEVICE_CLASS_AUDIO && subclass != USB_AUDIO_SUBCLASS_MIDISTREAMING;
    const UCHAR protocol = audio2 ? USB_AUDIO_PROTOCOL_VERSION_2 : 0;
    b_.U8(number).U8(setting).U8(endpoints).U8(cls).U8(subclass).U8(protocol).U8(0);
    b_.Close(at);
}

void ConfigurationWriter::Terminal(bool input, UCHAR id, USHORT type, UCHAR source,
                                   UCHAR channels) {
    const size_t at = Open(USB_AUDIO_CS_INTERFACE,
                           input ? USB_AUDIO_AC_INPUT_TERMINAL : USB_AUDIO_AC_OUTPUT_TERMINAL);
    b_.U8(id).U16(type).U8(0); // bTerminalID, wTerminalType, bAssocTerminal
    // The two audio versions order the remaining fields differently. In 2.0 both terminal kinds
    // also name their clock, here the selector, so the entity IDs written by ControlInterface()
    // must match. The source argument has no effect on an input terminal, nor channels on an
    // output terminal.
    if (input) {
        if (Uac2()) {
            b_.U8(kClockSelectorId).U8(channels).U32(0).U8(0).U16(0).U8(0);
        } else {
            b_.U8(channels).U16(0).U8(0).U8(0);
        }
    } else if (Uac2()) {
        b_.U8(source).U8(kClockSelectorId).U16(0).U8(0);
    } else {
        b_.U8(source).U8(0);
    }
    b_.Close(at);
}

// Writes interface 0 with its header, clocks and terminals. It must run before the streaming
// interfaces, because it sets the playback terminal ID that the playback stream links to.
void ConfigurationWriter::ControlInterface() {
    Interface(layout_.controlInterface, 0, 0, USB_DEVICE_CLASS_AUDIO,
              USB_AUDIO_SUBCLASS_AUDIOCONTROL);
    const size_t header = Open(USB_AUDIO_CS_INTERFACE, USB_AUDIO_AC_HEADER);
    if (Uac2()) {
        b_.U16(0x0200).U8(0x0A).U16(0).U8(
            0); // bcdADC, bCategory pro audio, wTotalLength, bmControls
    } else {
        b_.U16(0x0100).U16(0);
        // The Audio 1.0 header lists the streaming interfaces that belong to this control
        // interface, MIDI included. In 2.0 the interface association descriptor groups them
        // instead.
        std::vector<UCHAR> collection{layout_.playbackInterface, layout_.midiInterface};
        collection.insert(collection.end(), layout_.captureInterfaces.begin(),
                          layout_.captureInterfaces.end());
        b_.U8(static_cast<UCHAR>(collection.size()));
        for (UCHAR number : collection) {
            b_.U8(number);
        }
    }
    b_.Close(header);
    if (Uac2()) {
        const size_t source = Open(USB_AUDIO_CS_INTERFACE, USB_AUDIO_AC_CLOCK_SOURCE);
        b_.U8(kClockSourceId).U8(0x03).U8(0x07).U8(0).U8(0); // internal programmable; freq r/w,
                                                             // valid r
        b_.Close(source);
        const size_t selector = Open(USB_AUDIO_CS_INTERFACE, USB_AUDIO_AC_CLOCK_SELECTOR);
        // The selector has a single input pin, wired to the clock source above.
        b_.U8(kClockSelectorId).U8(1).U8(kClockSourceId).U8(0x03).U8(0);
        b_.Close(selector);
        layout_.clockSourceId = kClockSourceId;
        layout_.clockSelectorId = kClockSelectorId;
    }
    // Playback: USB streaming in (1) → line out (2); capture k: line in (3 + 2k) → USB out (4 +
    // 2k).
    Terminal(true, 1, USB_AUDIO_TERMINAL_USB_STREAMING, 0, c_.playbackChannels);
    Terminal(false, 2, USB_AUDIO_TERMINAL_LINE_CONNECTOR, 1, 0);
    layout_.playbackTerminalId = 1;
    for (size_t k = 0; k < c_.captures.size(); ++k) {
        // With two captures the pairs are 3 and 4, then 5 and 6. Write() links capture k to
        // terminal 4 + 2k, so both formulas must change together.
        const auto id = static_cast<UCHAR>(3 + 2 * k);
        Terminal(true, id, USB_AUDIO_TERMINAL_LINE_CONNECTOR, 0, c_.captures[k].channels);
        Terminal(false, static_cast<UCHAR>(id + 1), USB_AUDIO_TERMINAL_USB_STREAMING, id, 0);
    }
    // The total length covers the header and every clock and terminal after it. It sits one byte
    // later in 2.0, behind bCategory. For the default config it is 10 + 12 + 9 = 31 bytes.
    const size_t totalField = Uac2() ? header + 6 : header + 5;
    b_.PatchU16(totalField, static_cast<USHORT>(b_.Size() - header));
}

void ConfigurationWriter::FormatType(UCHAR channels, UCHAR subframe, UCHAR bits) {
    const size_t at = Open(USB_AUDIO_CS_INTERFACE, USB_AUDIO_AS_FORMAT_TYPE);
    b_.U8(USB_AUDIO_FORMAT_TYPE_I);
    // The 2.0 form lists neither channels nor rates: the channel count is in the general
    // descriptor, and a host asks the clock source for its rates.
    if (Uac2()) {
        b_.U8(subframe).U8(bits);
    } else {
        b_.U8(channels).U8(subframe).U8(bits);
        // A count of 0 means a continuous range followed by its lower and upper bound, so rates
        // must then hold exactly two entries in that order. Otherwise the count is the list size,
        // with no limit applied, which is how 11 rates get through.
        b_.U8(c_.continuousRates ? 0 : static_cast<UCHAR>(c_.rates.size()));
        for (ULONG rate : c_.rates) {
            b_.U24(rate);
        }
    }
    b_.Close(at);
}

void ConfigurationWriter::Endpoint(UCHAR address, UCHAR attributes, USHORT packetBytes,
                                   UCHAR interval, bool audioForm, UCHAR synchAddress) {
    const size_t at = Open(USB_ENDPOINT_DESCRIPTOR_TYPE);
    b_.U8(address).U8(attributes).U16(packetBytes).U8(interval);
    // The Audio 1.0 form is 9 bytes long, with bRefresh and bSynchAddress after the 7 standard
    // ones.
    if (audioForm) {
        // bRefresh: a feedback endpoint reports every 2^2 ms.
        const bool feedback = (attributes & USB_ENDPOINT_USAGE_MASK) == USB_ENDPOINT_USAGE_FEEDBACK;
        b_.U8(feedback ? 2 : 0).U8(synchAddress);
    }
    b_.Close(at);
    ++endpointsWritten_;
}

// Writes a whole audio stream: both alternate settings and the descriptors of setting 1. The
// offsets of the format type and of the data endpoint go back through formatAt and endpointAt,
// neither of which may be null.
void ConfigurationWriter::StreamingInterface(UCHAR number, UCHAR terminal, UCHAR channels,
                                             UCHAR subframe, UCHAR bits, UCHAR endpoint,
                                             USHORT packetBytes, UCHAR syncAttributes,
                                             UCHAR synchAddress, bool withFeedback,
                                             size_t* formatAt, size_t* endpointAt) {
    // Setting 0 has no endpoints, so an idle stream reserves no bus bandwidth; the host selects
    // setting 1 to start it.
    Interface(number, 0, 0, USB_DEVICE_CLASS_AUDIO, USB_AUDIO_SUBCLASS_AUDIOSTREAMING);
    // The endpoint count must match the Endpoint() calls below: the data endpoint, plus the
    // feedback endpoint if there is one.
    Interface(number, 1, withFeedback ? 2 : 1, USB_DEVICE_CLASS_AUDIO,
              USB_AUDIO_SUBCLASS_AUDIOSTREAMING);
    const size_t general = Open(USB_AUDIO_CS_INTERFACE, USB_AUDIO_AS_GENERAL);
    if (Uac2()) {
        // The 32-bit value 1 is the PCM bit of the 2.0 format bitmap; 1.0 uses a 16-bit format tag
        // instead.
        b_.U8(terminal).U8(0).U8(USB_AUDIO_FORMAT_TYPE_I).U32(1).U8(channels).U32(0).U8(0);
    } else {
        b_.U8(terminal).U8(1).U16(USB_AUDIO_FORMAT_PCM); // bDelay 1 ms
    }
    b_.Close(general);
    *formatAt = b_.Size();
    FormatType(channels, subframe, bits);
    *endpointAt = b_.Size();
    const UCHAR interval = 1; // every frame, or every microframe at high speed
    Endpoint(endpoint, USB_ENDPOINT_TYPE_ISOCHRONOUS | syncAttributes, packetBytes, interval,
             !Uac2(), synchAddress);
    const size_t classEndpoint = Open(USB_AUDIO_CS_ENDPOINT, USB_AUDIO_EP_GENERAL);
    if (Uac2()) {
        b_.U8(0).U8(0).U8(0).U16(0);
    } else {
        // Tells the host that the endpoint accepts sampling-frequency requests. In 2.0 the rate is
        // a control of the clock source, so nothing is announced here, even when
        // endpointRateControl is set.
        b_.U8(USB_AUDIO_EP_CONTROL_SAMPLING_FREQ).U8(0).U16(0);
    }
    b_.Close(classEndpoint);
    if (withFeedback) {
        // One feedback value per frame: every microframe would be 1, so 4 (2^3) at high speed.
        Endpoint(layout_.feedbackEndpoint,
                 USB_ENDPOINT_TYPE_ISOCHRONOUS | USB_ENDPOINT_USAGE_FEEDBACK,
                 layout_.feedbackPacketSize, c_.highSpeed ? 4 : 1, !Uac2());
    }
}

void ConfigurationWriter::MidiInterface() {
    points.midiInterfaceAt = b_.Size();
    // Changing the class here breaks just this one field; the rest of the interface is written as
    // usual.
    const UCHAR cls =
        c_.malformation == Malformation::UnsupportedInterfaceClass ? 0x02 : USB_DEVICE_CLASS_AUDIO;
    Interface(layout_.midiInterface, 0, 2, cls, USB_AUDIO_SUBCLASS_MIDISTREAMING);
    const size_t header = Open(USB_AUDIO_CS_INTERFACE, USB_MIDI_MS_HEADER);
    b_.U16(0x0100).U16(0);
    b_.Close(header);
    // Per cable c: embedded IN 1 + 4c, external IN 2 + 4c, embedded OUT 3 + 4c (from the
    // external IN), external OUT 4 + 4c (from the embedded IN).
    for (UCHAR c = 0; c < c_.midiCables; ++c) {
        const auto base = static_cast<UCHAR>(4 * c);
        // The jack type doubles as the ID offset, embedded being 1 and external 2. Cable 1 has
        // base 4, so its IN jacks are 5 and 6 and its OUT jacks 7 and 8.
        for (UCHAR type : {USB_MIDI_JACK_EMBEDDED, USB_MIDI_JACK_EXTERNAL}) {
            const size_t at = Open(USB_AUDIO_CS_INTERFACE, USB_MIDI_IN_JACK);
            b_.U8(type).U8(static_cast<UCHAR>(base + type)).U8(0);
            b_.Close(at);
        }
        for (UCHAR type : {USB_MIDI_JACK_EMBEDDED, USB_MIDI_JACK_EXTERNAL}) {
            const size_t at = Open(USB_AUDIO_CS_INTERFACE, USB_MIDI_OUT_JACK);
            // Crossing the sources joins each embedded jack to the external one of the other
            // direction: for cable 0, jack 3 is fed by 2, and jack 4 by 1.
            const UCHAR source = type == USB_MIDI_JACK_EMBEDDED ? base + 2 : base + 1;
            b_.U8(type).U8(static_cast<UCHAR>(base + 2 + type)).U8(1).U8(source).U8(1).U8(0);
            b_.Close(at);
        }
    }
    // Patched before the endpoints are written, so the length covers the header and the jacks. One
    // cable gives 7 + 2 × 6 + 2 × 9 = 37 bytes.
    b_.PatchU16(header + 5, static_cast<USHORT>(b_.Size() - header));
    for (UCHAR address : {layout_.midiOutEndpoint, layout_.midiInEndpoint}) {
        // MIDI streaming stays a 1.0 function, so its endpoints use the 9-byte form even in an
        // Audio 2.0 configuration.
        Endpoint(address, USB_ENDPOINT_TYPE_BULK, layout_.midiPacketSize, 0, true);
        const size_t at = Open(USB_AUDIO_CS_ENDPOINT, USB_MIDI_MS_GENERAL);
        b_.U8(c_.midiCables);
        // OUT carries the embedded IN jacks, IN the embedded OUT jacks.
        const UCHAR first = USB_ENDPOINT_DIRECTION_IN(address) ? 3 : 1;
        for (UCHAR c = 0; c < c_.midiCables; ++c) {
            b_.U8(static_cast<UCHAR>(first + 4 * c));
        }
        b_.Close(at);
    }
}

void ConfigurationWriter::HidInterface() {
    Interface(layout_.hidInterface, 0, 1, USB_DEVICE_CLASS_HUMAN_INTERFACE, 0);
    Endpoint(layout_.hidEndpoint, USB_ENDPOINT_TYPE_INTERRUPT, 32, c_.highSpeed ? 4 : 1, false);
}

void ConfigurationWriter::ExtraEndpoints() {
    // A vendor interface whose endpoints bring the configuration to 31.
    const auto number = static_cast<UCHAR>(3 + c_.captures.size() + (c_.hidInterrupt ? 1 : 0));
    // The default config has written 4 endpoints by now, which leaves 27 to add. This must
    // therefore be the last interface written.
    const int extra = 31 - endpointsWritten_;
    Interface(number, 0, static_cast<UCHAR>(extra), USB_DEVICE_CLASS_VENDOR_SPECIFIC, 0);
    UCHAR next = 0x03;
    for (int i = 0; i < extra; ++i) {
        // With 30 endpoints written, the next one is the 31st, where a strict reader has to stop.
        if (endpointsWritten_ == 30) {
            points.extraEndpointAt = b_.Size();
        }
        Endpoint(next, USB_ENDPOINT_TYPE_BULK, 64, 0, false);
        // Runs through 0x03 to 0x0F, then 0x83 to 0x8F, then starts over, so the default config's
        // 27th extra endpoint is 0x03 again.
        next = next == 0x0F ? 0x83 : next == 0x8F ? 0x03 : static_cast<UCHAR>(next + 1);
    }
}

std::vector<UCHAR> ConfigurationWriter::Write(UCHAR configurationValue) {
    const bool extraInterface = c_.malformation == Malformation::TooManyEndpoints;
    // Control, playback and MIDI make three; the optional interfaces follow in number order:
    // captures, HID, then the vendor one.
    const auto interfaces = static_cast<UCHAR>(3 + c_.captures.size() + (c_.hidInterrupt ? 1 : 0) +
                                               (extraInterface ? 1 : 0));
    const size_t header = b_.Open(USB_CONFIGURATION_DESCRIPTOR_TYPE);
    // The total length is patched at the end. 0x80 means bus-powered, and 250 counts units of 2
    // mA, so 500 mA.
    b_.U16(0).U8(interfaces).U8(configurationValue).U8(0).U8(0x80).U8(250);
    b_.Close(header);
    if (Uac2()) {
        const size_t at = Open(USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE);
        // The association spans a contiguous run of interfaces from 0, which works because
        // captures are numbered directly after MIDI. HID and vendor interfaces fall outside it.
        b_.U8(0).U8(static_cast<UCHAR>(3 + c_.captures.size())).U8(USB_DEVICE_CLASS_AUDIO).U8(0);
        b_.U8(USB_AUDIO_PROTOCOL_VERSION_2).U8(0);
        b_.Close(at);
    }
    ControlInterface();

    // A capture stream can serve as implicit feedback, since its data arrives at the device's
    // clock rate. Playback is therefore marked adaptive only when there is neither a feedback
    // endpoint nor a capture stream.
    const bool implicit = !c_.captures.empty();
    const UCHAR playbackSync = c_.feedbackEndpoint || implicit ? USB_ENDPOINT_SYNC_ASYNCHRONOUS
                                                               : USB_ENDPOINT_SYNC_ADAPTIVE;
    size_t endpointAt = 0;
    StreamingInterface(layout_.playbackInterface, layout_.playbackTerminalId, c_.playbackChannels,
                       c_.playbackSubframe, c_.playbackBits, layout_.playbackEndpoint,
                       layout_.playbackPacketSize, playbackSync, layout_.feedbackEndpoint,
                       c_.feedbackEndpoint, &points.playbackFormatAt, &endpointAt);
    points.playbackEndpointAt = endpointAt;
    MidiInterface();
    for (size_t k = 0; k < c_.captures.size(); ++k) {
        const CaptureStream& s = c_.captures[k];
        size_t formatAt = 0;
        StreamingInterface(layout_.captureInterfaces[k], static_cast<UCHAR>(4 + 2 * k), s.channels,
                           s.subframeSize, s.bitResolution, layout_.captureEndpoints[k],
                           layout_.capturePacketSizes[k], USB_ENDPOINT_SYNC_ASYNCHRONOUS, 0, false,
                           &formatAt, &endpointAt);
    }
    if (c_.hidInterrupt) {
        HidInterface();
    }
    if (extraInterface) {
        ExtraEndpoints();
    }
    // Has to follow the last optional interface, whichever that is. In the default config it is
    // the class descriptor of the MIDI IN endpoint.
    points.lastDescriptorAt = last_;
    // The default configuration comes to 184 bytes in total.
    b_.PatchU16(header + 2, static_cast<USHORT>(b_.Size()));
    return b_.Take();
}

// The configuration count is passed in so that it agrees with the number of configurations
// BuildDescriptors() really writes, five of them for TooManyConfigurations.
std::vector<UCHAR> DeviceDescriptor(const TavrinConfig& c, UCHAR configurations) {
    DescriptorBuilder b;
    const size_t at = b.Open(USB_DEVICE_DESCRIPTOR_TYPE);
    b.U16(0x0200).U8(0).U8(0).U8(0).U8(64); // bcdUSB, class 0 (per interface), EP0 64
    b.U16(kVendorId).U16(c.productId).U16(c.bcdDevice);
    b.U8(0).U8(0).U8(0).U8(configurations); // no strings
    b.Close(at);
    return b.Take();
}

} // namespace

ULONG MaxPacketFrames(const TavrinConfig& config) {
    // For a continuous range the maximum is the upper bound. An empty list has no maximum to
    // dereference, hence the fallback.
    const ULONG highest =
        config.rates.empty() ? 48000 : *std::max_element(config.rates.begin(), config.rates.end());
    const ULONG64 perSecond = config.highSpeed ? 8000 : 1000;
    // Integer rounding up of rate × 1.05 / packets per second, in 64 bits so that the product
    // cannot wrap. 48000 Hz at high speed is 6.3 frames, so 7; 44100 Hz at full speed is 46.305,
    // so 47.
    return static_cast<ULONG>((ULONG64{highest} * 105 + 100 * perSecond - 1) / (100 * perSecond));
}

TavrinDescriptorSet BuildDescriptors(const TavrinConfig& config) {
    TavrinDescriptorSet set;
    TavrinLayout& layout = set.layout;
    const ULONG frames = MaxPacketFrames(config);
    // The default channels and subframe at high speed give 7 × 4 × 2 = 56 bytes per microframe.
    layout.playbackPacketSize =
        static_cast<USHORT>(frames * config.playbackChannels * config.playbackSubframe);
    if (config.feedbackEndpoint) {
        layout.feedbackEndpoint = 0x81;
        // Feedback is a 3-byte 10.14 value at full speed and a 4-byte 16.16 value at high speed.
        layout.feedbackPacketSize = config.highSpeed ? 4 : 3;
    }
    layout.midiPacketSize = config.highSpeed ? 512 : 64;
    UCHAR nextInterface = 3;
    for (size_t k = 0; k < config.captures.size(); ++k) {
        layout.captureInterfaces.push_back(nextInterface++);
        layout.captureEndpoints.push_back(static_cast<UCHAR>(kFirstCaptureEndpoint + k));
        layout.capturePacketSizes.push_back(static_cast<USHORT>(
            frames * config.captures[k].channels * config.captures[k].subframeSize));
    }
    if (config.hidInterrupt) {
        // Captures have already taken their numbers, so HID gets the first free interface.
        layout.hidInterface = nextInterface;
        layout.hidEndpoint = static_cast<UCHAR>(kFirstCaptureEndpoint + config.captures.size());
    }

    const UCHAR count = config.malformation == Malformation::TooManyConfigurations ? 5 : 1;
    set.device = DeviceDescriptor(config, count);
    ConfigurationWriter::BreakPoints first;
    for (UCHAR value = 1; value <= count; ++value) {
        TavrinLayout scratch = layout;
        // The first configuration completes the returned layout, and further ones write to a copy.
        // Break points are likewise kept from the first, the one that gets patched below.
        ConfigurationWriter writer(config, value == 1 ? layout : scratch);
        set.configurations.push_back(writer.Write(value));
        if (value == 1) {
            first = writer.points;
        }
    }

    std::vector<UCHAR>& bytes = set.configurations[0];
    // Assumes a break in the first configuration; the cases without one set this back to -1.
    set.brokenConfiguration = 0;
    switch (config.malformation) {
    case Malformation::None:
        set.brokenConfiguration = -1;
        break;
    case Malformation::ZeroLength:
        // A reader that steps from descriptor to descriptor by bLength would never move past this
        // one.
        bytes[first.playbackEndpointAt] = 0;
        set.brokenOffset = first.playbackEndpointAt;
        break;
    case Malformation::LengthPastEnd:
        // One more than the true length is enough: the bytes and wTotalLength stay as they are, so
        // the descriptor claims one byte beyond the end.
        bytes[first.lastDescriptorAt] = static_cast<UCHAR>(bytes[first.lastDescriptorAt] + 1);
        set.brokenOffset = first.lastDescriptorAt;
        break;
    case Malformation::TotalLengthBelow9:
        // Offset 2 is wTotalLength; 8 is less than the 9 bytes of the configuration descriptor
        // itself.
        UsbWriteLe16(&bytes[2], 8);
        set.brokenOffset = 2;
        break;
    case Malformation::TotalLengthAboveBytes:
        // Claims 16 bytes that do not exist: 200 instead of 184 for the default configuration.
        UsbWriteLe16(&bytes[2], static_cast<USHORT>(bytes.size() + 16));
        set.brokenOffset = 2;
        break;
    case Malformation::RateCountAbove10:
        // Nothing to patch here, because the writer already wrote the rates from the config. The
        // set is broken only if that list holds more than ten rates, as TavrinConfig::Malformed()
        // arranges.
        set.brokenOffset = first.playbackFormatAt;
        break;
    case Malformation::UnsupportedInterfaceClass:
        set.brokenOffset = first.midiInterfaceAt;
        break;
    case Malformation::TooManyEndpoints:
        set.brokenOffset = first.extraEndpointAt;
        break;
    case Malformation::TooManyConfigurations:
        // The break is the count in the device descriptor; each of the five configurations is well
        // formed.
        set.brokenConfiguration = -1;
        set.brokenOffset = offsetof(USB_DEVICE_DESCRIPTOR, bNumConfigurations);
        break;
    }
    return set;
}

} // namespace TavrinSim
