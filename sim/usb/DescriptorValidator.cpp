/*
 * Checks a USB device descriptor and its configurations against a fixed set of rules and reports
 * the first one broken, with its byte offset and a short detail. ValidateDevice tests the device
 * descriptor and runs one ConfigurationChecker per configuration. The checker's Walk goes through
 * the descriptors once, testing each where it stands and collecting settings, endpoints,
 * terminals, clocks and jacks. The checks after it compare what was collected, so they can follow
 * references to descriptors that come later in the bytes. Any failure ends the run.
 */
#include "sim/usb/DescriptorValidator.h"

#include "platform/usb/UsbAudioDescriptors.h"
#include "platform/usb/UsbDescriptors.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace UsbSim {

namespace {

// ValidateDevice also requires bNumConfigurations to equal the number of configurations it is
// given.
constexpr int kMaxConfigurations = 4;
// 15 endpoint numbers in two directions; the control endpoint 0 is not counted.
constexpr int kMaxEndpoints = 30;
// Limits bSamFreqType, the number of single rates an Audio 1.0 format descriptor may list.
constexpr int kMaxRates = 10;

// Lengths of the class-specific interface descriptors this system knows. `length` computes the
// exact length a descriptor of its kind must have from its fixed part (which `minimum` covers).
struct ClassDescriptorKind {
    UCHAR subclass;
    UCHAR subtype;
    int audioVersion; // 1, 2, or 0 for both
    // Tested before length is called, so that function may read the fixed part without running
    // past the descriptor.
    ULONG minimum;
    ULONG (*length)(const UCHAR* d);
};

ULONG Fixed(const UCHAR* d) {
    return d[0];
}
ULONG AcHeader1Length(const UCHAR* d) {
    // One byte per listed interface follows the 8 fixed ones: 2 interfaces make 10 bytes.
    return 8u + reinterpret_cast<const UsbAcHeader1*>(d)->bInCollection;
}
ULONG ClockSelectorLength(const UCHAR* d) {
    // One byte per input pin on top of 7 fixed ones: a selector with one pin has 8 bytes.
    return 7u + reinterpret_cast<const UsbClockSelector*>(d)->bNrInPins;
}
ULONG FormatRatesLength(const UCHAR* d) {
    return reinterpret_cast<const UsbFormatTypeRates*>(d)->ExpectedLength();
}
ULONG MidiOutJackLength(const UCHAR* d) {
    return reinterpret_cast<const UsbMidiOutJack*>(d)->ExpectedLength();
}

// For `Fixed` kinds the minimum is the exact length.
const ClassDescriptorKind kClassDescriptors[] = {
    {USB_AUDIO_SUBCLASS_AUDIOCONTROL, USB_AUDIO_AC_HEADER, 1, 8, AcHeader1Length},
    {USB_AUDIO_SUBCLASS_AUDIOCONTROL, USB_AUDIO_AC_HEADER, 2, 9, Fixed},
    {USB_AUDIO_SUBCLASS_AUDIOCONTROL, USB_AUDIO_AC_INPUT_TERMINAL, 1, 12, Fixed},
    {USB_AUDIO_SUBCLASS_AUDIOCONTROL, USB_AUDIO_AC_INPUT_TERMINAL, 2, 17, Fixed},
    {USB_AUDIO_SUBCLASS_AUDIOCONTROL, USB_AUDIO_AC_OUTPUT_TERMINAL, 1, 9, Fixed},
    {USB_AUDIO_SUBCLASS_AUDIOCONTROL, USB_AUDIO_AC_OUTPUT_TERMINAL, 2, 12, Fixed},
    {USB_AUDIO_SUBCLASS_AUDIOCONTROL, USB_AUDIO_AC_CLOCK_SOURCE, 2, 8, Fixed},
    {USB_AUDIO_SUBCLASS_AUDIOCONTROL, USB_AUDIO_AC_CLOCK_SELECTOR, 2, 7, ClockSelectorLength},
    {USB_AUDIO_SUBCLASS_AUDIOSTREAMING, USB_AUDIO_AS_GENERAL, 1, 7, Fixed},
    {USB_AUDIO_SUBCLASS_AUDIOSTREAMING, USB_AUDIO_AS_GENERAL, 2, 16, Fixed},
    {USB_AUDIO_SUBCLASS_AUDIOSTREAMING, USB_AUDIO_AS_FORMAT_TYPE, 1, 8, FormatRatesLength},
    {USB_AUDIO_SUBCLASS_AUDIOSTREAMING, USB_AUDIO_AS_FORMAT_TYPE, 2, 6, Fixed},
    {USB_AUDIO_SUBCLASS_MIDISTREAMING, USB_MIDI_MS_HEADER, 0, 7, Fixed},
    {USB_AUDIO_SUBCLASS_MIDISTREAMING, USB_MIDI_IN_JACK, 0, 6, Fixed},
    {USB_AUDIO_SUBCLASS_MIDISTREAMING, USB_MIDI_OUT_JACK, 0, 7, MidiOutJackLength},
};

const ClassDescriptorKind* FindKind(UCHAR subclass, UCHAR subtype, int version) {
    for (const ClassDescriptorKind& kind : kClassDescriptors) {
        // Subtype numbers are reused between subclasses and their layouts differ between audio
        // versions, so all three must match. Rows with version 0, those for MIDI, fit either
        // version.
        if (kind.subclass == subclass && kind.subtype == subtype &&
            (kind.audioVersion == 0 || kind.audioVersion == version)) {
            return &kind;
        }
    }
    return nullptr;
}

// An endpoint as Walk found it, kept for the checks that need the whole configuration.
struct Endpoint {
    // The descriptor's offset in the configuration, reported when a later check fails on this
    // endpoint. The other structs keep theirs for the same purpose.
    size_t at;
    UCHAR address;
    UCHAR attributes;
    USHORT packetSize;
    // From the last byte of a 9-byte endpoint descriptor; 0 for a 7-byte one. In Audio 1.0 it
    // names the feedback endpoint of a data endpoint.
    UCHAR synchAddress;
    bool feedback;
    bool hasClassDescriptor = false;
    // The jack IDs from the class descriptor, filled for MIDI streaming endpoints only.
    std::vector<UCHAR> midiJacks;
};

// One alternate setting of an interface. An interface with three settings gives three of these,
// all with the same number.
struct Setting {
    size_t at;
    UCHAR number;
    UCHAR alternate;
    UCHAR cls;
    UCHAR subclass;
    int audioVersion;
    // bNumEndpoints as stated; CloseSetting compares it with the endpoints really found.
    UCHAR declaredEndpoints;
    std::vector<Endpoint> endpoints;
    // An empty offset means that the descriptor has not been seen. CheckStreaming needs both this
    // one and the format on a setting that carries audio.
    std::optional<size_t> generalAt;
    std::optional<size_t> formatAt;
    UCHAR terminalLink = 0;
    UCHAR channels = 0; // from the general (2.0) or format (1.0) descriptor
    UCHAR subframe = 0;
    UCHAR bits = 0;
    // Filled from Audio 1.0 format descriptors only, in ascending order, so the last entry is the
    // highest rate. It stays empty for Audio 2.0.
    std::vector<ULONG> rates;
};

// An input or output terminal of the audio control interface. The fields of the other direction
// stay 0, as does the clock in Audio 1.0.
struct Terminal {
    size_t at;
    bool input;
    USHORT type;
    UCHAR channels; // input terminals
    UCHAR source;   // output terminals
    UCHAR clock;    // 2.0: the clock entity
};

struct Jack {
    size_t at;
    bool in;
    UCHAR type;
    // The IDs of the jacks that feed an OUT jack; empty for an IN jack.
    std::vector<UCHAR> sources;
};

// Checks one configuration and is used for a single Run, as its counters and maps are not reset.
class ConfigurationChecker {
public:
    // The bytes are borrowed, not copied, so they must outlive the checker.
    ConfigurationChecker(const UCHAR* bytes, size_t size, bool highSpeed)
        : b_(bytes), size_(size), highSpeed_(highSpeed) {}

    DescriptorCheck Run();

private:
    // Returns false in all cases, so a check can record the rule and leave in one statement.
    // Callers stop at the first false, which keeps a later failure from overwriting the first.
    bool Fail(DescriptorRule rule, size_t at, std::string detail) {
        result_.rule = rule;
        result_.offset = at;
        result_.detail = std::move(detail);
        return false;
    }
    bool Walk();
    bool OnInterface(size_t at);
    bool CloseSetting();
    bool OnEndpoint(size_t at);
    bool OnClassInterface(size_t at);
    bool OnClassEndpoint(size_t at);
    bool CheckControl();
    bool CheckStreaming(const Setting& s);
    bool CheckClocks();
    bool CheckMidi();
    const Terminal* FindTerminal(UCHAR id) const {
        auto it = terminals_.find(id);
        return it == terminals_.end() ? nullptr : &it->second;
    }

    const UCHAR* b_;
    size_t size_;
    bool highSpeed_;
    size_t total_ = 0;
    DescriptorCheck result_;

    std::vector<Setting> settings_;
    // Points to the last element of settings_. Adding a setting may move the vector's elements, so
    // OnInterface sets it anew after each push_back.
    Setting* current_ = nullptr;
    // Also records which interface numbers have appeared, so OnInterface can refuse one that comes
    // back later.
    std::map<UCHAR, int> maxEndpoints_;    // per interface number
    int endpointTotal_ = 0;                // the sum of maxEndpoints_
    std::map<UCHAR, UCHAR> endpointOwner_; // address → interface number

    // The offset of the audio control header. As long as it is empty, no other entity is accepted.
    std::optional<size_t> acHeaderAt_;
    int acVersion_ = 1;
    // The summed lengths of the class descriptors in the audio control interface, header included,
    // to compare with the header's wTotalLength.
    size_t acBytes_ = 0;
    std::map<UCHAR, Terminal> terminals_;
    std::map<UCHAR, size_t> clockSources_;
    // By selector ID: the descriptor's offset and the IDs on its input pins.
    std::map<UCHAR, std::pair<size_t, std::vector<UCHAR>>> clockSelectors_;
    std::optional<size_t> msHeaderAt_;
    // The same sum for the MIDI streaming interface. Class descriptors of endpoints are not part
    // of it.
    size_t msBytes_ = 0;
    std::map<UCHAR, Jack> jacks_;
};

DescriptorCheck ConfigurationChecker::Run() {
    // Walk closes a setting only when the next interface begins, so the last one is closed here.
    // The order matters: the checks rely on complete maps, and CheckStreaming runs last because it
    // looks up terminals.
    if (Walk() && CloseSetting() && CheckControl() && CheckClocks() && CheckMidi()) {
        for (const Setting& s : settings_) {
            if (!CheckStreaming(s)) {
                return result_;
            }
        }
    }
    return result_;
}

bool ConfigurationChecker::Walk() {
    // This comes first, as the fields below can be read only once 9 bytes are known to exist.
    if (size_ < sizeof(USB_CONFIGURATION_DESCRIPTOR)) {
        return Fail(DescriptorRule::ConfigurationHeader, 0, "fewer than 9 bytes");
    }
    const auto* config = reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR*>(b_);
    if (config->bLength != sizeof(USB_CONFIGURATION_DESCRIPTOR) ||
        config->bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE) {
        return Fail(DescriptorRule::ConfigurationHeader, 0,
                    "not a 9-byte configuration descriptor");
    }
    const size_t totalAt = offsetof(USB_CONFIGURATION_DESCRIPTOR, wTotalLength);
    if (config->wTotalLength < sizeof(USB_CONFIGURATION_DESCRIPTOR)) {
        return Fail(DescriptorRule::TotalLengthTooSmall, totalAt, "wTotalLength below 9");
    }
    // The stated length must equal the number of bytes given, so total_ is a true bound for the
    // walk.
    if (config->wTotalLength != size_) {
        return Fail(DescriptorRule::TotalLengthMismatch, totalAt,
                    "wTotalLength " + std::to_string(config->wTotalLength) + " for " +
                        std::to_string(size_) + " bytes");
    }
    total_ = config->wTotalLength;
    for (size_t at = config->bLength; at < total_;) {
        // Two bytes are needed to read the length and the type. A bLength of 0 would also stop the
        // walk from moving on.
        if (total_ - at < 2 || b_[at] < 2) {
            return Fail(DescriptorRule::DescriptorLength, at, "bLength below 2");
        }
        // Compared with the bytes that are left, so a descriptor accepted here can be read up to
        // its bLength by the handlers.
        if (b_[at] > total_ - at) {
            return Fail(DescriptorRule::DescriptorPastEnd, at, "runs past wTotalLength");
        }
        bool ok = true;
        switch (b_[at + 1]) {
        case USB_INTERFACE_DESCRIPTOR_TYPE:
            ok = OnInterface(at);
            break;
        case USB_ENDPOINT_DESCRIPTOR_TYPE:
            ok = OnEndpoint(at);
            break;
        case USB_AUDIO_CS_INTERFACE:
            ok = OnClassInterface(at);
            break;
        case USB_AUDIO_CS_ENDPOINT:
            ok = OnClassEndpoint(at);
            break;
        case USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE:
            // An association descriptor is accepted only before the first interface, while
            // current_ is still null.
            if (b_[at] != sizeof(USB_INTERFACE_ASSOCIATION_DESCRIPTOR) || current_ != nullptr) {
                ok = Fail(DescriptorRule::UnknownDescriptor, at, "association descriptor");
            }
            break;
        default:
            ok = Fail(DescriptorRule::UnknownDescriptor, at,
                      "descriptor type " + std::to_string(b_[at + 1]));
        }
        if (!ok) {
            return false;
        }
        // bLength is at least 2 and fits in what is left, so the walk moves on and ends exactly at
        // total_.
        at += b_[at];
    }
    return true;
}

bool ConfigurationChecker::CloseSetting() {
    // With no setting open there is nothing to compare, which lets the first interface pass
    // through here.
    if (current_ != nullptr && current_->endpoints.size() != current_->declaredEndpoints) {
        return Fail(DescriptorRule::EndpointCount, current_->at,
                    "bNumEndpoints " + std::to_string(current_->declaredEndpoints) + ", found " +
                        std::to_string(current_->endpoints.size()));
    }
    return true;
}

bool ConfigurationChecker::OnInterface(size_t at) {
    if (b_[at] != sizeof(USB_INTERFACE_DESCRIPTOR)) {
        return Fail(DescriptorRule::UnknownDescriptor, at, "interface descriptor not 9 bytes");
    }
    // The previous setting must be closed while current_ still points to it.
    if (!CloseSetting()) {
        return false;
    }
    const auto* d = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(b_ + at);
    if (d->bInterfaceClass != USB_DEVICE_CLASS_AUDIO &&
        d->bInterfaceClass != USB_DEVICE_CLASS_HUMAN_INTERFACE &&
        d->bInterfaceClass != USB_DEVICE_CLASS_VENDOR_SPECIFIC) {
        return Fail(DescriptorRule::InterfaceClass, at,
                    "class " + std::to_string(d->bInterfaceClass));
    }
    // True when this descriptor is a further setting of the interface just walked.
    const bool continues = current_ != nullptr && current_->number == d->bInterfaceNumber;
    // Settings of one interface must stand together and count up from 0. The order 1/0, 1/1, 2/0
    // passes; in 1/0, 2/0, 1/1 the last one fails, since interface 1 is no longer current and the
    // setting is not 0.
    if (continues ? d->bAlternateSetting != current_->alternate + 1
                  : d->bAlternateSetting != 0 || maxEndpoints_.count(d->bInterfaceNumber) != 0) {
        return Fail(DescriptorRule::InterfaceNumbering, at, "settings out of order");
    }
    Setting s{};
    s.at = at;
    s.number = d->bInterfaceNumber;
    s.alternate = d->bAlternateSetting;
    s.cls = d->bInterfaceClass;
    s.subclass = d->bInterfaceSubClass;
    // Any protocol other than the Audio 2.0 one counts as version 1, for interfaces without audio
    // as well.
    s.audioVersion = d->bInterfaceProtocol == USB_AUDIO_PROTOCOL_VERSION_2 ? 2 : 1;
    s.declaredEndpoints = d->bNumEndpoints;
    settings_.push_back(std::move(s));
    current_ = &settings_.back();
    // emplace leaves an existing entry alone, so a second setting does not reset the interface's
    // largest endpoint count.
    maxEndpoints_.emplace(current_->number, 0);
    return true;
}

bool ConfigurationChecker::OnEndpoint(size_t at) {
    if (current_ == nullptr) {
        return Fail(DescriptorRule::UnknownDescriptor, at, "endpoint outside an interface");
    }
    // Pipes come from the largest setting of each interface.
    const int count = static_cast<int>(current_->endpoints.size()) + 1;
    // Only growth beyond the largest setting so far is added. An interface whose settings have 0,
    // 2 and 1 endpoints adds 2 to the total, not 3.
    int& largest = maxEndpoints_[current_->number];
    if (count > largest) {
        endpointTotal_ += count - largest;
        largest = count;
    }
    if (endpointTotal_ > kMaxEndpoints) {
        return Fail(DescriptorRule::TooManyEndpoints, at, "endpoint 31");
    }
    if (b_[at] != sizeof(USB_ENDPOINT_DESCRIPTOR) &&
        b_[at] != sizeof(USB_AUDIO_ENDPOINT_DESCRIPTOR)) {
        return Fail(DescriptorRule::EndpointDescriptor, at, "not 7 or 9 bytes");
    }
    const auto* d = reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(b_ + at);
    const UCHAR address = d->bEndpointAddress;
    const UCHAR type = d->bmAttributes & USB_ENDPOINT_TYPE_MASK;
    const USHORT size = UsbMaxPacketBytes(d->wMaxPacketSize);
    // The bits above the 11-bit size. For high-speed periodic endpoints they ask for extra
    // transactions in a microframe; full-speed and bulk endpoints must have them 0.
    const USHORT extra = d->wMaxPacketSize >> 11;
    // Number 0 belongs to the control pipe, and bits 4 to 6 are reserved: 0x81 passes, 0x80 and
    // 0x91 do not.
    if ((address & USB_ENDPOINT_ADDRESS_MASK) == 0 || (address & 0x70) != 0) {
        return Fail(DescriptorRule::EndpointDescriptor, at, "endpoint address");
    }
    // emplace keeps the first owner. The same address may return in another setting of that
    // interface, because only one setting is active at a time, but not in another interface.
    auto owner = endpointOwner_.emplace(address, current_->number);
    if (owner.first->second != current_->number) {
        return Fail(DescriptorRule::DuplicateEndpoint, at, "address in two interfaces");
    }
    // This alone applies to vendor-specific interfaces; audio and HID ones are held to narrower
    // types below.
    bool typeOk = type != USB_ENDPOINT_TYPE_CONTROL;
    if (current_->cls == USB_DEVICE_CLASS_AUDIO) {
        // Audio streaming must be isochronous, MIDI streaming bulk or interrupt. What is left,
        // such as audio control, may have interrupt endpoints only.
        typeOk = current_->subclass == USB_AUDIO_SUBCLASS_AUDIOSTREAMING
                     ? type == USB_ENDPOINT_TYPE_ISOCHRONOUS
                 : current_->subclass == USB_AUDIO_SUBCLASS_MIDISTREAMING
                     ? type == USB_ENDPOINT_TYPE_BULK || type == USB_ENDPOINT_TYPE_INTERRUPT
                     : type == USB_ENDPOINT_TYPE_INTERRUPT;
    } else if (current_->cls == USB_DEVICE_CLASS_HUMAN_INTERFACE) {
        typeOk = type == USB_ENDPOINT_TYPE_INTERRUPT;
    }
    if (!typeOk) {
        return Fail(DescriptorRule::EndpointDescriptor, at, "transfer type");
    }
    bool sizeOk = size > 0 && (highSpeed_ || extra == 0);
    switch (type) {
    case USB_ENDPOINT_TYPE_ISOCHRONOUS:
        // The interval is an exponent from 1 to 16 for isochronous endpoints at both speeds.
        sizeOk =
            sizeOk && size <= (highSpeed_ ? 1024 : 1023) && d->bInterval >= 1 && d->bInterval <= 16;
        break;
    case USB_ENDPOINT_TYPE_BULK:
        // High-speed bulk endpoints have exactly 512 bytes; full speed allows four sizes.
        sizeOk = sizeOk && extra == 0 &&
                 (highSpeed_ ? size == 512 : size == 8 || size == 16 || size == 32 || size == 64);
        break;
    default:
        // This is the interrupt case, since control endpoints were refused above. At full speed
        // the interval is a plain number of frames, so values up to 255 pass; at high speed it is
        // an exponent and ends at 16.
        sizeOk = sizeOk && size <= (highSpeed_ ? 1024 : 64) && d->bInterval >= 1 &&
                 (!highSpeed_ || d->bInterval <= 16);
    }
    if (!sizeOk) {
        return Fail(DescriptorRule::EndpointDescriptor, at, "packet size or interval");
    }
    // Recognised by the usage bits alone, so an Audio 1.0 feedback endpoint must set them too.
    // Without them it is taken for a data endpoint.
    const bool feedback =
        type == USB_ENDPOINT_TYPE_ISOCHRONOUS &&
        (d->bmAttributes & USB_ENDPOINT_USAGE_MASK) == USB_ENDPOINT_USAGE_FEEDBACK;
    // Feedback runs from device to host, and its packet is 4 bytes at high speed and 3 at full
    // speed.
    if (feedback && (!USB_ENDPOINT_DIRECTION_IN(address) || size != (highSpeed_ ? 4 : 3))) {
        return Fail(DescriptorRule::FeedbackEndpoint, at, "feedback direction or size");
    }
    const UCHAR synch = b_[at] == sizeof(USB_AUDIO_ENDPOINT_DESCRIPTOR) ? b_[at + 8] : 0;
    current_->endpoints.push_back({at, address, d->bmAttributes, size, synch, feedback, false, {}});
    return true;
}

bool ConfigurationChecker::OnClassInterface(size_t at) {
    // Class descriptors must stand between the interface descriptor and its first endpoint. The
    // test for 3 bytes makes the subtype readable.
    if (current_ == nullptr || current_->cls != USB_DEVICE_CLASS_AUDIO || b_[at] < 3 ||
        !current_->endpoints.empty()) {
        return Fail(DescriptorRule::UnknownDescriptor, at, "class descriptor out of place");
    }
    const UCHAR subtype = b_[at + 2];
    // The audio version of the setting itself is used, so each setting's descriptors are read in
    // the layout its protocol announces.
    const ClassDescriptorKind* kind = FindKind(current_->subclass, subtype, current_->audioVersion);
    if (kind == nullptr) {
        return Fail(DescriptorRule::UnknownDescriptor, at, "subtype " + std::to_string(subtype));
    }
    // The minimum must be tested first: the length function reads counts from the fixed part, and
    // a shorter descriptor might not contain them.
    if (b_[at] < kind->minimum || b_[at] != kind->length(b_ + at)) {
        return Fail(DescriptorRule::ClassDescriptorLength, at, "length " + std::to_string(b_[at]));
    }
    const UCHAR* d = b_ + at;
    const bool v2 = current_->audioVersion == 2;
    switch (current_->subclass) {
    case USB_AUDIO_SUBCLASS_AUDIOCONTROL:
        if (subtype == USB_AUDIO_AC_HEADER) {
            // One header per configuration, and it must come before the entities it describes.
            if (acHeaderAt_) {
                return Fail(DescriptorRule::AudioControlHeader, at, "second header");
            }
            acHeaderAt_ = at;
            acVersion_ = current_->audioVersion;
        } else if (!acHeaderAt_) {
            return Fail(DescriptorRule::AudioControlHeader, at, "entity before the header");
        }
        // The header counts itself, so its own length goes into the sum too.
        acBytes_ += d[0];
        if (subtype == USB_AUDIO_AC_INPUT_TERMINAL || subtype == USB_AUDIO_AC_OUTPUT_TERMINAL) {
            const bool input = subtype == USB_AUDIO_AC_INPUT_TERMINAL;
            Terminal t{at, input, UsbReadLe16(d + 4), 0, 0, 0};
            if (input) {
                // The layouts differ: Audio 2.0 has the clock ID at byte 7, which moves the
                // channel count to byte 8.
                t.channels = v2 ? d[8] : d[7];
                t.clock = v2 ? d[7] : 0;
            } else {
                t.source = d[7];
                t.clock = v2 ? d[8] : 0;
            }
            // emplace refuses an ID that is already there. Input and output terminals share one
            // map, so an ID may not be used in both directions either.
            if (!terminals_.emplace(d[3], t).second) {
                return Fail(DescriptorRule::TerminalLink, at, "terminal ID repeated");
            }
        } else if (subtype == USB_AUDIO_AC_CLOCK_SOURCE) {
            clockSources_.emplace(d[3], at);
        } else if (subtype == USB_AUDIO_AC_CLOCK_SELECTOR) {
            // d[4] is the number of pins and their IDs begin at d[5]. The length check has already
            // tied bLength to 7 plus this count, so the range lies within the descriptor.
            clockSelectors_[d[3]] = {at, std::vector<UCHAR>(d + 5, d + 5 + d[4])};
        }
        return true;
    case USB_AUDIO_SUBCLASS_AUDIOSTREAMING:
        // Setting 0 is the idle state of a stream and may carry neither a general nor a format
        // descriptor.
        if (current_->alternate == 0) {
            return Fail(DescriptorRule::StreamingFormat, at,
                        "format on the zero-bandwidth setting");
        }
        if (subtype == USB_AUDIO_AS_GENERAL) {
            current_->generalAt = at;
            current_->terminalLink = d[3];
            // Audio 2.0 states the channel count here, Audio 1.0 in the format descriptor. Both
            // store it in channels, so CheckStreaming needs no case for it.
            if (v2) {
                current_->channels = d[10];
            } else if (UsbReadLe16(d + 5) != USB_AUDIO_FORMAT_PCM) {
                return Fail(DescriptorRule::StreamingFormat, at, "not PCM");
            }
            return true;
        }
        current_->formatAt = at;
        if (d[3] != USB_AUDIO_FORMAT_TYPE_I) {
            return Fail(DescriptorRule::StreamingFormat, at, "not format type I");
        }
        if (v2) {
            current_->subframe = d[4];
            current_->bits = d[5];
        } else {
            const auto* f = reinterpret_cast<const UsbFormatTypeRates*>(d);
            current_->channels = f->bNrChannels;
            current_->subframe = f->bSubframeSize;
            current_->bits = f->bBitResolution;
            if (f->bSamFreqType > kMaxRates) {
                return Fail(DescriptorRule::RateCount, at,
                            std::to_string(f->bSamFreqType) + " rates");
            }
            // 0 stands for a continuous range, given as its lowest and highest rate, so two
            // entries are read. Otherwise the number is the length of the list.
            const int count = f->bSamFreqType == 0 ? 2 : f->bSamFreqType;
            for (int i = 0; i < count; ++i) {
                const ULONG rate = f->SamFreq(static_cast<UCHAR>(i));
                // A rate equal to the one before fails as well: 44100, 48000 passes and 48000,
                // 48000 does not. CheckStreaming relies on this order when it takes the last rate
                // as the highest.
                const bool ascending = current_->rates.empty() || rate > current_->rates.back();
                if (rate == 0 || !ascending) {
                    return Fail(DescriptorRule::RateList, at, "rates not ascending and positive");
                }
                current_->rates.push_back(rate);
            }
        }
        // The sample must fit its container: 24 bits pass in 3 or 4 bytes but not in 2, where the
        // limit is 16.
        if (current_->subframe < 1 || current_->subframe > 4 || current_->bits < 8 ||
            current_->bits > 8 * current_->subframe) {
            return Fail(DescriptorRule::SampleSize, at, "subframe or bit resolution");
        }
        return true;
    // FindKind knows no other subclass, so nothing but MIDI streaming arrives here.
    default: // MIDI streaming
        if (subtype == USB_MIDI_MS_HEADER) {
            if (msHeaderAt_) {
                return Fail(DescriptorRule::MidiJack, at, "second MIDI header");
            }
            msHeaderAt_ = at;
        } else if (!msHeaderAt_) {
            return Fail(DescriptorRule::MidiJack, at, "jack before the header");
        } else {
            // Byte 3 is the jack type and byte 4 its ID, for IN and OUT jacks alike.
            Jack jack{at, subtype == USB_MIDI_IN_JACK, d[3], {}};
            if (!jack.in) {
                for (UCHAR pin = 0; pin < d[5]; ++pin) {
                    // The sources are pairs of jack ID and pin number, so the IDs are two bytes
                    // apart: two pins are read from d[6] and d[8]. The pin numbers are not kept.
                    jack.sources.push_back(d[6 + 2 * pin]);
                }
            }
            // IN and OUT jacks share one ID space, so an ID may appear only once across both.
            if (!jacks_.emplace(d[4], jack).second) {
                return Fail(DescriptorRule::MidiJack, at, "jack ID repeated");
            }
        }
        msBytes_ += d[0];
        return true;
    }
}

bool ConfigurationChecker::OnClassEndpoint(size_t at) {
    if (current_ == nullptr || current_->endpoints.empty() ||
        current_->cls != USB_DEVICE_CLASS_AUDIO || b_[at] < 3 ||
        b_[at + 2] != USB_AUDIO_EP_GENERAL) {
        return Fail(DescriptorRule::UnknownDescriptor, at, "class endpoint out of place");
    }
    // A class endpoint descriptor belongs to the endpoint descriptor read last.
    Endpoint& endpoint = current_->endpoints.back();
    if (current_->subclass == USB_AUDIO_SUBCLASS_MIDISTREAMING) {
        // Four fixed bytes and one ID per jack, with at least one jack: a single jack makes 5
        // bytes. Byte 3 is read only after the length is known to cover it.
        if (b_[at] < 4 || b_[at] != 4 + b_[at + 3] || b_[at + 3] == 0) {
            return Fail(DescriptorRule::ClassDescriptorLength, at, "MIDI endpoint length");
        }
        endpoint.midiJacks.assign(b_ + at + 4, b_ + at + b_[at]);
    } else if (b_[at] != (current_->audioVersion == 2 ? 8 : 7) || endpoint.feedback) {
        // An audio data endpoint needs 8 bytes in Audio 2.0 and 7 in Audio 1.0. A feedback
        // endpoint may not have this descriptor at all.
        return Fail(DescriptorRule::ClassDescriptorLength, at, "audio endpoint length");
    }
    endpoint.hasClassDescriptor = true;
    return true;
}

bool ConfigurationChecker::CheckControl() {
    std::set<UCHAR> numbers;
    for (const Setting& s : settings_) {
        numbers.insert(s.number);
    }
    const size_t countAt = offsetof(USB_CONFIGURATION_DESCRIPTOR, bNumInterfaces);
    // bNumInterfaces counts interfaces, not settings: interface 0 with one setting and interface 1
    // with two make 2. The set drops the repeated numbers.
    if (b_[countAt] != numbers.size()) {
        return Fail(DescriptorRule::InterfaceNumbering, countAt, "bNumInterfaces");
    }
    const bool audio = std::any_of(settings_.begin(), settings_.end(), [](const Setting& s) {
        return s.cls == USB_DEVICE_CLASS_AUDIO && s.subclass != USB_AUDIO_SUBCLASS_AUDIOCONTROL;
    });
    // A configuration with only HID, vendor or audio control interfaces needs no further checks
    // here.
    if (!audio) {
        return true;
    }
    if (!acHeaderAt_) {
        return Fail(DescriptorRule::AudioControlHeader, 0, "audio streaming without control");
    }
    const UCHAR* header = b_ + *acHeaderAt_;
    const USHORT total = acVersion_ == 2
                             ? reinterpret_cast<const UsbAcHeader2*>(header)->TotalLength()
                             : reinterpret_cast<const UsbAcHeader1*>(header)->TotalLength();
    // Checked only after the walk, as the sum is complete only then.
    if (total != acBytes_) {
        return Fail(DescriptorRule::AudioControlHeader, *acHeaderAt_,
                    "wTotalLength " + std::to_string(total) + " for " + std::to_string(acBytes_));
    }
    if (acVersion_ == 1) {
        // The collection names exactly the streaming interfaces, audio and MIDI.
        const auto* h = reinterpret_cast<const UsbAcHeader1*>(header);
        std::set<UCHAR> listed;
        for (UCHAR i = 0; i < h->bInCollection; ++i) {
            listed.insert(h->InterfaceNr(i));
        }
        std::set<UCHAR> streaming;
        for (const Setting& s : settings_) {
            if (s.cls == USB_DEVICE_CLASS_AUDIO && s.subclass != USB_AUDIO_SUBCLASS_AUDIOCONTROL) {
                streaming.insert(s.number);
            }
        }
        // The size test catches repeated entries, which the set would hide: a list of 1, 2, 2 has
        // a count of 3 but only two distinct numbers.
        if (listed != streaming || listed.size() != h->bInCollection) {
            return Fail(DescriptorRule::AudioControlHeader, *acHeaderAt_, "collection");
        }
    }
    for (const auto& [id, t] : terminals_) {
        // The source must itself be a terminal. The table of known descriptors has no units, so
        // there is nothing else between an input and an output.
        if (!t.input && FindTerminal(t.source) == nullptr) {
            return Fail(DescriptorRule::TerminalLink, t.at, "output terminal source");
        }
    }
    return true;
}

bool ConfigurationChecker::CheckClocks() {
    // A terminal may be clocked directly by a source or through a selector.
    auto isClock = [this](UCHAR id) {
        return clockSources_.count(id) != 0 || clockSelectors_.count(id) != 0;
    };
    for (const auto& [id, selector] : clockSelectors_) {
        for (UCHAR source : selector.second) {
            // A selector may name clock sources only, so selectors cannot be chained.
            if (clockSources_.count(source) == 0) {
                return Fail(DescriptorRule::TerminalLink, selector.first, "selector source");
            }
        }
    }
    // Audio 1.0 terminals have no clock and hold 0 here, which would fail the lookup.
    if (acVersion_ == 2) {
        for (const auto& [id, t] : terminals_) {
            if (!isClock(t.clock)) {
                return Fail(DescriptorRule::TerminalLink, t.at, "terminal clock");
            }
        }
    }
    return true;
}

bool ConfigurationChecker::CheckMidi() {
    if (msHeaderAt_) {
        const auto* h = reinterpret_cast<const UsbMsHeader*>(b_ + *msHeaderAt_);
        // Only configurations with a MIDI header have a sum to compare; without one no jack could
        // have passed the walk.
        if (h->TotalLength() != msBytes_) {
            return Fail(DescriptorRule::MidiJack, *msHeaderAt_, "MIDI header wTotalLength");
        }
    }
    for (const auto& [id, jack] : jacks_) {
        for (UCHAR source : jack.sources) {
            // An OUT jack may name a jack that comes after it in the bytes, so its sources can be
            // looked up only now.
            if (jacks_.count(source) == 0) {
                return Fail(DescriptorRule::MidiJack, jack.at, "jack source");
            }
        }
    }
    for (const Setting& s : settings_) {
        if (s.cls != USB_DEVICE_CLASS_AUDIO || s.subclass != USB_AUDIO_SUBCLASS_MIDISTREAMING) {
            continue;
        }
        for (const Endpoint& e : s.endpoints) {
            // Without a class descriptor the endpoint would be tied to no jack, and the loop below
            // would find nothing to check.
            if (!e.hasClassDescriptor) {
                return Fail(DescriptorRule::MidiJack, e.at, "MIDI endpoint without its jacks");
            }
            // Host-to-device endpoints feed embedded IN jacks; device-to-host ones read embedded
            // OUT jacks.
            for (UCHAR id : e.midiJacks) {
                // The jack must exist and be an embedded one. External jacks stand for the
                // physical connectors and are reached through the embedded ones.
                auto jack = jacks_.find(id);
                if (jack == jacks_.end() || jack->second.type != USB_MIDI_JACK_EMBEDDED ||
                    jack->second.in == USB_ENDPOINT_DIRECTION_IN(e.address)) {
                    return Fail(DescriptorRule::MidiJack, e.at, "endpoint jack");
                }
            }
        }
    }
    return true;
}

bool ConfigurationChecker::CheckStreaming(const Setting& s) {
    if (s.cls != USB_DEVICE_CLASS_AUDIO || s.subclass != USB_AUDIO_SUBCLASS_AUDIOSTREAMING) {
        return true;
    }
    if (s.alternate == 0) {
        // Fail returns false, so the expression is true only when there are no endpoints.
        return s.endpoints.empty() ||
               Fail(DescriptorRule::StreamingFormat, s.at, "zero-bandwidth setting with endpoints");
    }
    // Tested before the rest, because the failures below report these two offsets.
    if (!s.generalAt || !s.formatAt) {
        return Fail(DescriptorRule::StreamingFormat, s.at, "general or format descriptor missing");
    }
    const Endpoint* data = nullptr;
    const Endpoint* feedback = nullptr;
    for (const Endpoint& e : s.endpoints) {
        (e.feedback ? feedback : data) = &e;
    }
    // A setting that has only a feedback endpoint carries no audio and is refused.
    if (data == nullptr) {
        return Fail(DescriptorRule::StreamingFormat, s.at, "no data endpoint");
    }
    // The feedback endpoint is exempt, since OnClassEndpoint does not allow it one.
    if (!data->hasClassDescriptor) {
        return Fail(DescriptorRule::StreamingFormat, data->at,
                    "data endpoint without class descriptor");
    }
    // The stream links to the USB-streaming terminal on the host's side of its direction.
    const bool out = USB_ENDPOINT_DIRECTION_OUT(data->address);
    const Terminal* link = FindTerminal(s.terminalLink);
    if (link == nullptr || link->input != out || link->type != USB_AUDIO_TERMINAL_USB_STREAMING) {
        return Fail(DescriptorRule::TerminalLink, *s.generalAt, "terminal link");
    }
    // For playback the linked input terminal states the channels. For capture the link is an
    // output terminal, which has none, so its source is followed one step. That source must be an
    // input terminal: an output terminal holds 0 channels, which cannot match.
    const Terminal* channelSource = out ? link : FindTerminal(link->source);
    if (channelSource == nullptr || channelSource->channels != s.channels || s.channels == 0) {
        // The reported offset is that of the descriptor the stream's channel count came from.
        return Fail(DescriptorRule::ChannelCount, s.audioVersion == 2 ? *s.generalAt : *s.formatAt,
                    "channels of stream and terminal");
    }
    // The rates are known for Audio 1.0 only, so the packet size of an Audio 2.0 stream is not
    // tested here.
    if (!s.rates.empty()) {
        const ULONG64 perSecond = highSpeed_ ? 8000 : 1000;
        // The frames per packet at 105 % of the highest rate, rounded up. At 48000 and full speed,
        // 5040000 / 100000 is 50.4 and becomes 51; with 2 channels of 3 bytes the endpoint needs
        // 306 bytes. The 5 % leave room for a clock that runs fast.
        const ULONG64 frames =
            (ULONG64{s.rates.back()} * 105 + 100 * perSecond - 1) / (100 * perSecond);
        if (data->packetSize < frames * s.channels * s.subframe) {
            return Fail(DescriptorRule::PacketSize, data->at,
                        "packet below the highest rate + 5 %");
        }
    }
    // Audio 1.0 ties the two endpoints together through the data endpoint's synch address, so it
    // must name the feedback endpoint of the same setting.
    if (s.audioVersion == 1 && feedback != nullptr && data->synchAddress != feedback->address) {
        return Fail(DescriptorRule::FeedbackEndpoint, feedback->at, "feedback not linked");
    }
    // The reverse case: the data endpoint names a feedback endpoint that the setting does not
    // have.
    if (s.audioVersion == 1 && feedback == nullptr && data->synchAddress != 0) {
        return Fail(DescriptorRule::FeedbackEndpoint, data->at, "linked feedback missing");
    }
    // Feedback tells the host how fast to send. On a capture stream the device sets the pace
    // through the packets themselves.
    if (feedback != nullptr && !out) {
        return Fail(DescriptorRule::FeedbackEndpoint, feedback->at, "feedback on a capture stream");
    }
    return true;
}

} // namespace

const char* DescriptorRuleName(DescriptorRule rule) {
    // There is no default case, so a compiler can warn about a rule without a name. A new rule
    // needs its case here, or it is shown as the question mark below.
    switch (rule) {
    case DescriptorRule::None:
        return "None";
    case DescriptorRule::DeviceDescriptor:
        return "DeviceDescriptor";
    case DescriptorRule::ConfigurationCount:
        return "ConfigurationCount";
    case DescriptorRule::ConfigurationHeader:
        return "ConfigurationHeader";
    case DescriptorRule::TotalLengthTooSmall:
        return "TotalLengthTooSmall";
    case DescriptorRule::TotalLengthMismatch:
        return "TotalLengthMismatch";
    case DescriptorRule::DescriptorLength:
        return "DescriptorLength";
    case DescriptorRule::DescriptorPastEnd:
        return "DescriptorPastEnd";
    case DescriptorRule::UnknownDescriptor:
        return "UnknownDescriptor";
    case DescriptorRule::ClassDescriptorLength:
        return "ClassDescriptorLength";
    case DescriptorRule::InterfaceClass:
        return "InterfaceClass";
    case DescriptorRule::InterfaceNumbering:
        return "InterfaceNumbering";
    case DescriptorRule::EndpointCount:
        return "EndpointCount";
    case DescriptorRule::TooManyEndpoints:
        return "TooManyEndpoints";
    case DescriptorRule::EndpointDescriptor:
        return "EndpointDescriptor";
    case DescriptorRule::DuplicateEndpoint:
        return "DuplicateEndpoint";
    case DescriptorRule::AudioControlHeader:
        return "AudioControlHeader";
    case DescriptorRule::StreamingFormat:
        return "StreamingFormat";
    case DescriptorRule::TerminalLink:
        return "TerminalLink";
    case DescriptorRule::ChannelCount:
        return "ChannelCount";
    case DescriptorRule::SampleSize:
        return "SampleSize";
    case DescriptorRule::RateCount:
        return "RateCount";
    case DescriptorRule::RateList:
        return "RateList";
    case DescriptorRule::PacketSize:
        return "PacketSize";
    case DescriptorRule::FeedbackEndpoint:
        return "FeedbackEndpoint";
    case DescriptorRule::MidiJack:
        return "MidiJack";
    }
    return "?";
}

DescriptorCheck ValidateConfiguration(const UCHAR* bytes, size_t size, bool highSpeed) {
    // A fresh checker is made for each call, and the result is returned by value, so the bytes
    // need to live only for the duration of the call.
    return ConfigurationChecker(bytes, size, highSpeed).Run();
}

DescriptorCheck ValidateDevice(const std::vector<UCHAR>& device,
                               const std::vector<std::vector<UCHAR>>& configurations,
                               bool highSpeed) {
    DescriptorCheck check;
    // Fills in the rule, the offset and the detail but leaves the configuration index alone. A
    // failure inside the loop below therefore keeps the index set there.
    auto fail = [&check](DescriptorRule rule, size_t at, const char* detail) {
        check.rule = rule;
        check.offset = at;
        check.detail = detail;
        return check;
    };
    // The size is compared first, so an empty vector is refused before its bytes are read.
    if (device.size() != sizeof(USB_DEVICE_DESCRIPTOR) || device[0] != device.size() ||
        device[1] != USB_DEVICE_DESCRIPTOR_TYPE) {
        return fail(DescriptorRule::DeviceDescriptor, 0, "not an 18-byte device descriptor");
    }
    const auto* d = reinterpret_cast<const USB_DEVICE_DESCRIPTOR*>(device.data());
    const UCHAR ep0 = d->bMaxPacketSize0;
    // These are the four packet sizes USB defines for the control endpoint at full speed; high
    // speed uses 64.
    if (ep0 != 8 && ep0 != 16 && ep0 != 32 && ep0 != 64) {
        return fail(DescriptorRule::DeviceDescriptor,
                    offsetof(USB_DEVICE_DESCRIPTOR, bMaxPacketSize0), "control packet size");
    }
    const size_t countAt = offsetof(USB_DEVICE_DESCRIPTOR, bNumConfigurations);
    // The stated count must match the vector as well, since the host will ask for exactly that
    // many configurations.
    if (d->bNumConfigurations < 1 || d->bNumConfigurations > kMaxConfigurations ||
        d->bNumConfigurations != configurations.size()) {
        return fail(DescriptorRule::ConfigurationCount, countAt, "bNumConfigurations");
    }
    std::set<UCHAR> values;
    for (size_t i = 0; i < configurations.size(); ++i) {
        const std::vector<UCHAR>& c = configurations[i];
        check = ValidateConfiguration(c.data(), c.size(), highSpeed);
        // The call above has replaced the whole result, so the index can be set only after it.
        check.configuration = static_cast<int>(i);
        if (!check.Ok()) {
            return check;
        }
        // The configuration has passed its checks, so it has at least the 9 bytes of its header.
        const UCHAR value = c[offsetof(USB_CONFIGURATION_DESCRIPTOR, bConfigurationValue)];
        // Value 0 would mean unconfigured in SET_CONFIGURATION, and a repeated value would make
        // the choice ambiguous.
        if (value == 0 || !values.insert(value).second) {
            return fail(DescriptorRule::ConfigurationHeader,
                        offsetof(USB_CONFIGURATION_DESCRIPTOR, bConfigurationValue),
                        "bConfigurationValue");
        }
    }
    // The loop leaves the index of the last configuration behind. -1 says that the good result
    // refers to none in particular.
    check.configuration = -1;
    return check;
}

} // namespace UsbSim
