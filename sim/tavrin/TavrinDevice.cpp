/*
 * Answers the calls a simulated bus makes on a USB audio and MIDI device, and keeps the state that
 * tests read. Control tries an injected fault first, then standard, endpoint, scripted and table
 * requests, and logs the outcome. SET_CONFIGURATION and SET_INTERFACE choose among settings found
 * in the device's own descriptors, and the chosen settings decide which streams StartOfFrame
 * advances. One clock drains the playback FIFO that IsoOut fills and ticks the capture sources
 * that IsoIn empties. The lock is recursive because methods such as ActiveSetting are also called
 * with it held.
 */
#include "sim/tavrin/TavrinDevice.h"

#include "platform/usb/UsbAudioDescriptors.h"

#include <algorithm>

namespace TavrinSim {

using UsbSim::UsbAnswer;
using UsbSim::UsbBusTime;
using UsbSim::UsbPacketResult;
using UsbSim::UsbSetup;
using UsbSim::UsbTransferResult;

namespace {

// The answer to a refused request, with no data. Control also starts from it, so a request that
// nothing claims is stalled.
constexpr UsbSim::UsbControlResult kStall{UsbAnswer::Stall, 0};
// Written over a descriptor's type byte by the mistyped-read fault in GetDescriptor.
constexpr UCHAR kWrongType = 0xFF;
// The command that starts the status reports, and their length.
constexpr UCHAR kStatusStart[] = {0xFF, 0xF1, 0x21};
// Both the wLength the start command must have and the size of the report it queues.
constexpr ULONG kStatusReportBytes = 32;
// GetStatusBlock puts its 16-bit word at byte 52, so the word fills the last two bytes of the
// block.
constexpr ULONG kStatusBlockBytes = 54;

// Interface settings of a configuration (walked within its bytes, however broken).
std::map<UCHAR, UCHAR> SettingsOf(const std::vector<UCHAR>& bytes) {
    std::map<UCHAR, UCHAR> settings;
    // The walk ends at the smaller of the real size and wTotalLength. With fewer than 4 bytes
    // wTotalLength cannot be read, so the total is 0 and the map stays empty.
    const size_t total =
        std::min<size_t>(bytes.size(), bytes.size() >= 4 ? UsbReadLe16(&bytes[2]) : 0);
    // A bLength below 2 ends the walk, since a length of 0 would keep it on the same spot for
    // good. A descriptor that runs past the total ends it too.
    for (size_t at = 0; at + 2 <= total && bytes[at] >= 2 && at + bytes[at] <= total;
         at += bytes[at]) {
        if (bytes[at + 1] == USB_INTERFACE_DESCRIPTOR_TYPE && bytes[at] >= 4) {
            UCHAR& count = settings[bytes[at + 2]];
            // The count is the highest alternate setting plus one: settings 0, 1 and 2 give 3,
            // whatever their order. SetInterface accepts numbers below this count.
            count = std::max<UCHAR>(count, static_cast<UCHAR>(bytes[at + 3] + 1));
        }
    }
    return settings;
}

} // namespace

// A class request the device answers: bmRequestType, bRequest and wValue exactly, wIndex under
// a mask (an Audio 2.0 entity request names the entity in the high byte and any interface).
struct TavrinDevice::ClassHandler {
    UCHAR bmRequestType;
    UCHAR bRequest;
    USHORT wValue;
    // The bits of wIndex that are compared with index. With mask 0xFF00 and index 41 << 8
    // (0x2900), a wIndex of 0x2901 matches: entity 41 through interface 1.
    USHORT indexMask;
    USHORT index;
    // A row with this set is passed over unless the config is for Audio 2.0, and the request then
    // stalls if no other row takes it.
    bool audio2Only;
    Answer (TavrinDevice::*handle)(const UsbSetup& setup, UCHAR* data);
};

// Control takes the first row that matches. Sources 41 and 42 share their read handlers, so both
// report the same clock, and 42 has no SET row, so setting its rate stalls.
const TavrinDevice::ClassHandler TavrinDevice::kClassHandlers[] = {
    // Audio 2.0 clock source 41 and selector 40.
    {0x21, USB_AUDIO2_CUR, USB_AUDIO2_CS_SAM_FREQ_CONTROL << 8, 0xFF00, 41 << 8, true,
     &TavrinDevice::SetClockRate},
    {0xA1, USB_AUDIO2_CUR, USB_AUDIO2_CS_SAM_FREQ_CONTROL << 8, 0xFF00, 41 << 8, true,
     &TavrinDevice::GetClockRate},
    {0xA1, USB_AUDIO2_CUR, USB_AUDIO2_CS_CLOCK_VALID_CONTROL << 8, 0xFF00, 41 << 8, true,
     &TavrinDevice::GetClockValid},
    // An external clock source 42, locked to the device's clock: read only.
    {0xA1, USB_AUDIO2_CUR, USB_AUDIO2_CS_SAM_FREQ_CONTROL << 8, 0xFF00, 42 << 8, true,
     &TavrinDevice::GetClockRate},
    {0xA1, USB_AUDIO2_CUR, USB_AUDIO2_CS_CLOCK_VALID_CONTROL << 8, 0xFF00, 42 << 8, true,
     &TavrinDevice::GetClockValid},
    {0x21, USB_AUDIO2_CUR, USB_AUDIO2_CX_CLOCK_SELECTOR_CONTROL << 8, 0xFF00, 40 << 8, true,
     &TavrinDevice::SetClockSelector},
    {0xA1, USB_AUDIO2_CUR, USB_AUDIO2_CX_CLOCK_SELECTOR_CONTROL << 8, 0xFF00, 40 << 8, true,
     &TavrinDevice::GetClockSelector},
    // The vendor status block: lock and rate.
    {0xA1, 0x85, 0x0100, 0xFFFF, 0x0504, false, &TavrinDevice::GetStatusBlock},
    // The command that starts the status reports on the HID endpoint.
    {0x21, 0x09, 0x0200, 0xFFFF, 0x0005, false, &TavrinDevice::StartStatusReports},
};

// Members are initialised in the order the class declares them, not the order written here.
// config_ and set_ must stay declared first, because the later members are built from config_ and
// the parameter has already been moved from. An empty rate list starts the clock at 48000.
TavrinDevice::TavrinDevice(TavrinConfig config)
    : config_(std::move(config)), set_(BuildDescriptors(config_)), faults_(config_.faults),
      clock_(config_.rates.empty() ? 48000 : config_.rates.front(), config_.driftPpm,
             config_.highSpeed),
      fifo_(config_.fifoCapacityFrames, config_.fifoStartFrames), log_(config_.outLogWindow),
      midi_(config_.midiLoopbackCable) {
    for (const std::vector<UCHAR>& c : set_.configurations) {
        // A configuration too short to hold its 9-byte header has no readable bConfigurationValue,
        // so it gets no entry and cannot be selected.
        if (c.size() >= sizeof(USB_CONFIGURATION_DESCRIPTOR)) {
            settings_[c[offsetof(USB_CONFIGURATION_DESCRIPTOR, bConfigurationValue)]] =
                SettingsOf(c);
        }
    }
    for (const CaptureStream& s : config_.captures) {
        // The loopback delay is given in frames but counted in bus intervals, and a high-speed
        // frame has 8 of them: a delay of 2 frames becomes 16 intervals.
        captures_.emplace_back(SampleFormat{s.channels, s.subframeSize, s.bitResolution},
                               config_.capturePattern, config_.generator,
                               config_.loopbackDelayFrames * (config_.highSpeed ? 8 : 1));
        // Kept parallel to captures_, one mark per stream. An empty mark means that the host has
        // not yet asked the stream for a packet.
        tickedTo_.emplace_back();
    }
}

TavrinDevice::~TavrinDevice() = default;

void TavrinDevice::Attach(UsbSim::UsbDeviceSite* site) {
    std::lock_guard guard(lock_);
    // site_ is atomic because NotifyDataReady and Attached read it without the lock.
    site_ = site;
    // Plugged in or out, the device starts unconfigured.
    configuration_ = 0;
    // The clock rate, the endpoint rates, the script and the request log are left alone, so they
    // outlive a replug.
    active_.clear();
    fifo_.Reset();
    drainedTo_.reset();
    for (auto& t : tickedTo_) {
        t.reset();
    }
}

// The pointer leads into set_, which is const, so it stays valid as long as the device does. The
// result is null when no configuration has this value.
const std::vector<UCHAR>* TavrinDevice::Configuration(UCHAR value) const {
    for (const std::vector<UCHAR>& c : set_.configurations) {
        if (c.size() >= sizeof(USB_CONFIGURATION_DESCRIPTOR) &&
            c[offsetof(USB_CONFIGURATION_DESCRIPTOR, bConfigurationValue)] == value) {
            return &c;
        }
    }
    return nullptr;
}

SampleFormat TavrinDevice::PlaybackFormat() const {
    return {config_.playbackChannels, config_.playbackSubframe, config_.playbackBits};
}

// Control requests.

UsbSim::UsbControlResult TavrinDevice::Control(const UsbSetup& setup, UCHAR* data,
                                               const UsbBusTime& at) {
    std::lock_guard guard(lock_);
    ControlRecord record{at.time, at.frame, setup, {}, UsbAnswer::Ack};
    if (!setup.In()) {
        // The host's bytes are copied before any handler runs, so the log holds what was sent even
        // when the request is refused.
        record.data.assign(data, data + setup.wLength);
    }
    Answer answer = kStall;
    // A fault must match all four setup fields exactly. It comes before all other handling, so a
    // faulted request changes no device state, though it is still logged.
    auto fault = std::find_if(faults_.controlFaults.begin(), faults_.controlFaults.end(),
                              [&setup](const ControlFault& f) {
                                  return f.bmRequestType == setup.bmRequestType &&
                                         f.bRequest == setup.bRequest && f.wValue == setup.wValue &&
                                         f.wIndex == setup.wIndex;
                              });
    if (fault != faults_.controlFaults.end()) {
        answer.answer =
            fault->answer == ControlFault::Answer::Stall ? UsbAnswer::Stall : UsbAnswer::NoAnswer;
    } else {
        switch (setup.bmRequestType & BMREQUEST_TYPE_MASK) {
        case BMREQUEST_STANDARD:
            answer = Standard(setup, data);
            break;
        case BMREQUEST_CLASS:
            // Class requests to an endpoint go to Endpoint alone. They reach neither the script
            // nor the table.
            if ((setup.bmRequestType & BMREQUEST_RECIPIENT_MASK) == BMREQUEST_TO_ENDPOINT) {
                answer = Endpoint(setup, data);
                break;
            }
            if (const ScriptedRequest* scripted = FindScripted(setup)) {
                answer.answer = scripted->answer;
                if (setup.In() && scripted->answer == UsbAnswer::Ack) {
                    // The answer is cut to what the host asked for: 10 scripted bytes with a
                    // wLength of 4 give 4. For an OUT request or a refusal the length stays 0.
                    answer.length =
                        static_cast<ULONG>(std::min<size_t>(scripted->bytes.size(), setup.wLength));
                    std::copy_n(scripted->bytes.begin(), answer.length, data);
                }
                break;
            }
            for (const ClassHandler& h : kClassHandlers) {
                if (h.bmRequestType == setup.bmRequestType && h.bRequest == setup.bRequest &&
                    h.wValue == setup.wValue && (setup.wIndex & h.indexMask) == h.index &&
                    (!h.audio2Only || config_.audioClass2)) {
                    answer = (this->*h.handle)(setup, data);
                    break;
                }
            }
            break;
        default:
            break;
        }
    }
    record.answer = answer.answer;
    // Answer bytes are logged for an accepted IN request only. A refused one leaves the record's
    // data empty, because the buffer then holds no answer.
    if (setup.In() && answer.answer == UsbAnswer::Ack) {
        record.data.assign(data, data + answer.length);
    }
    requests_.push_back(std::move(record));
    return answer;
}

TavrinDevice::Answer TavrinDevice::Standard(const UsbSetup& setup, UCHAR* data) {
    const UCHAR recipient = setup.bmRequestType & BMREQUEST_RECIPIENT_MASK;
    switch (setup.bRequest) {
    case USB_REQUEST_GET_DESCRIPTOR:
        return setup.In() && recipient == BMREQUEST_TO_DEVICE ? GetDescriptor(setup, data) : kStall;
    case USB_REQUEST_SET_CONFIGURATION: {
        const auto value = static_cast<UCHAR>(setup.wValue);
        // Value 0 is accepted without an entry, as it takes the device back to the unconfigured
        // state. Another value needs a configuration that carries it.
        if (value != 0 && settings_.count(value) == 0) {
            return kStall;
        }
        configuration_ = value;
        // A new configuration puts its interfaces back to setting 0, which ActiveSetting reports
        // for an interface with no entry. This happens even when the same value is set again.
        active_.clear();
        fifo_.Reset();
        drainedTo_.reset();
        return {UsbAnswer::Ack, 0};
    }
    case USB_REQUEST_SET_INTERFACE:
        // The interface number is in wIndex and the setting in wValue. Only their low bytes are
        // used.
        return recipient == BMREQUEST_TO_INTERFACE ? SetInterface(static_cast<UCHAR>(setup.wIndex),
                                                                  static_cast<UCHAR>(setup.wValue))
                                                   : kStall;
    case USB_REQUEST_CLEAR_FEATURE:
        // No halt state is kept here, so clearing one is acknowledged and changes nothing.
        return recipient == BMREQUEST_TO_ENDPOINT && setup.wValue == USB_FEATURE_ENDPOINT_STALL
                   ? Answer{UsbAnswer::Ack, 0}
                   : kStall;
    default:
        return kStall;
    }
}

TavrinDevice::Answer TavrinDevice::GetDescriptor(const UsbSetup& setup, UCHAR* data) {
    // wValue carries the descriptor type in its high byte and the index in its low byte: 0x0201
    // asks for the second configuration. Other types, strings among them, are stalled.
    const auto type = static_cast<UCHAR>(setup.wValue >> 8);
    const auto index = static_cast<UCHAR>(setup.wValue);
    const std::vector<UCHAR>* bytes = nullptr;
    if (type == USB_DEVICE_DESCRIPTOR_TYPE && index == 0) {
        bytes = &set_.device;
    } else if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE && index < set_.configurations.size()) {
        bytes = &set_.configurations[index];
    }
    if (bytes == nullptr) {
        return kStall;
    }
    // A host often reads the 9-byte header first and the whole configuration afterwards, so a
    // short wLength is normal and cuts the answer.
    ULONG length = std::min<ULONG>(setup.wLength, static_cast<ULONG>(bytes->size()));
    std::copy(bytes->begin(), bytes->begin() + length, data);
    // Only answered reads are counted; a stalled one does not use up a fault.
    const ULONG read = ++descriptorReads_;
    // The short reads come first and the mistyped ones follow. With 2 short and 1 mistyped, reads
    // 1 and 2 lose their last byte, read 3 has a wrong type and read 4 is correct.
    if (read <= faults_.shortDescriptorReads) {
        length = length > 0 ? length - 1 : 0;
    } else if (read <= faults_.shortDescriptorReads + faults_.mistypedDescriptorReads &&
               length > 1) {
        data[1] = kWrongType;
    }
    return {UsbAnswer::Ack, length};
}

TavrinDevice::Answer TavrinDevice::SetInterface(UCHAR interface, UCHAR setting) {
    // The current value must have an entry in settings_. Value 0 of an unconfigured device has
    // none unless a configuration descriptor itself carries 0, so the request stalls.
    auto config = settings_.find(configuration_);
    if (config == settings_.end()) {
        return kStall;
    }
    auto found = config->second.find(interface);
    // The second value is a count, so an interface with 3 settings takes 0 to 2.
    if (found == config->second.end() || setting >= found->second) {
        return kStall;
    }
    const auto refused = std::find(faults_.refusedSettings.begin(), faults_.refusedSettings.end(),
                                   std::pair{interface, setting});
    if (refused != faults_.refusedSettings.end()) {
        return kStall;
    }
    active_[interface] = setting;
    // A stream that starts or stops begins from empty.
    if (interface == set_.layout.playbackInterface) {
        fifo_.Reset();
        drainedTo_.reset();
    }
    // Emptying the mark makes the next IsoIn start the count afresh. Without it, the first tick
    // would cover the whole time the stream was stopped.
    for (size_t k = 0; k < captures_.size(); ++k) {
        if (interface == set_.layout.captureInterfaces[k]) {
            captures_[k].ResetBacklog();
            tickedTo_[k].reset();
        }
    }
    return {UsbAnswer::Ack, 0};
}

bool TavrinDevice::RateSupported(ULONG rate) const {
    // With continuous rates the list holds exactly a lowest and a highest rate, both included:
    // {44100, 96000} accepts 50000. Otherwise the rate must be in the list itself.
    if (config_.continuousRates) {
        return config_.rates.size() == 2 && rate >= config_.rates[0] && rate <= config_.rates[1];
    }
    return std::find(config_.rates.begin(), config_.rates.end(), rate) != config_.rates.end();
}

void TavrinDevice::SetRate(ULONG rate) {
    // Setting the rate that is already in force leaves the clock untouched.
    if (rate != clock_.NominalRate()) {
        clock_.SetRate(rate);
    }
}

TavrinDevice::Answer TavrinDevice::Endpoint(const UsbSetup& setup, UCHAR* data) {
    // Audio 1.0 sampling frequency of a streaming endpoint: 3 bytes.
    const auto endpoint = static_cast<UCHAR>(setup.wIndex);
    const bool streaming = endpoint == set_.layout.playbackEndpoint || CaptureIndex(endpoint) >= 0;
    // An Audio 2.0 device sets its rate at the clock entity, so it refuses this request unless the
    // config also enables endpoint control.
    const bool control = !config_.audioClass2 || config_.endpointRateControl;
    if (!control || !streaming || setup.wValue != USB_AUDIO_SAMPLING_FREQ_CONTROL << 8 ||
        setup.wLength != 3) {
        return kStall;
    }
    if (setup.bmRequestType == 0x22 && setup.bRequest == USB_AUDIO_SET_CUR) {
        // The rate is little-endian: 48000 is 0xBB80 and arrives as 80 BB 00. The wLength check
        // above ensures that the three bytes are there.
        const ULONG rate = UsbReadLe24(data);
        if (!RateSupported(rate)) {
            return kStall;
        }
        // The rate is kept per endpoint, but the endpoints share one clock. With 48000 set on one
        // and then 44100 on another, EndpointRate still gives 48000 for the first while the clock
        // runs at 44100.
        endpointRates_[endpoint] = rate;
        SetRate(rate);
        return {UsbAnswer::Ack, 0};
    }
    if (setup.bmRequestType == 0xA2 && setup.bRequest == USB_AUDIO_GET_CUR) {
        // The answer is the clock's rate, which may differ from the one last set on this endpoint.
        UsbWriteLe24(data, clock_.NominalRate());
        return {UsbAnswer::Ack, 3};
    }
    return kStall;
}

TavrinDevice::Answer TavrinDevice::SetClockRate(const UsbSetup& setup, UCHAR* data) {
    // The length is tested first, so the four bytes are read only when the host sent them.
    if (setup.wLength != 4 || !RateSupported(UsbReadLe32(data))) {
        return kStall;
    }
    SetRate(UsbReadLe32(data));
    return {UsbAnswer::Ack, 0};
}

TavrinDevice::Answer TavrinDevice::GetClockRate(const UsbSetup& setup, UCHAR* data) {
    if (setup.wLength != 4) {
        return kStall;
    }
    UsbWriteLe32(data, clock_.NominalRate());
    return {UsbAnswer::Ack, 4};
}

TavrinDevice::Answer TavrinDevice::GetClockValid(const UsbSetup& setup, UCHAR* data) {
    if (setup.wLength != 1) {
        return kStall;
    }
    // The clock is reported valid at all times, whatever the rate or the chosen selector pin.
    data[0] = 1;
    return {UsbAnswer::Ack, 1};
}

TavrinDevice::Answer TavrinDevice::SetClockSelector(const UsbSetup& setup, UCHAR* data) {
    // One input pin. The value 0 (no pin) is taken as it comes, and leaves the selection.
    if (setup.wLength != 1 || data[0] > 1) {
        return kStall;
    }
    clockSelector_ = data[0] != 0 ? data[0] : clockSelector_;
    return {UsbAnswer::Ack, 0};
}

TavrinDevice::Answer TavrinDevice::GetClockSelector(const UsbSetup& setup, UCHAR* data) {
    if (setup.wLength != 1) {
        return kStall;
    }
    data[0] = clockSelector_;
    return {UsbAnswer::Ack, 1};
}

TavrinDevice::Answer TavrinDevice::GetStatusBlock(const UsbSetup& setup, UCHAR* data) {
    if (setup.wLength != kStatusBlockBytes) {
        return kStall;
    }
    // The handler clears the whole block, so the bytes that carry no value are 0 and not what the
    // buffer held before.
    std::fill_n(data, kStatusBlockBytes, 0);
    // The word at byte 52: bits 8-9 the rate, bit 12 set while the clock is not locked.
    USHORT word = 1 << 12;
    const ULONG rates[] = {44100, 48000, 88200, 96000};
    // A known rate replaces the whole word and so clears the unlocked bit: 48000 has code 1 and
    // gives 0x0100, 96000 gives 0x0300. A rate outside the four, such as 192000, leaves 0x1000.
    for (USHORT code = 0; code < 4; ++code) {
        if (clock_.NominalRate() == rates[code]) {
            word = static_cast<USHORT>(code << 8);
        }
    }
    UsbWriteLe16(data + 52, word);
    return {UsbAnswer::Ack, kStatusBlockBytes};
}

TavrinDevice::Answer TavrinDevice::StartStatusReports(const UsbSetup& setup, UCHAR* data) {
    // The length is tested before the bytes are compared, so the compare has at least three bytes
    // to read.
    if (!config_.hidInterrupt || setup.wLength != kStatusReportBytes ||
        !std::equal(std::begin(kStatusStart), std::end(kStatusStart), data)) {
        return kStall;
    }
    std::vector<UCHAR> report(kStatusReportBytes, 0);
    // The rate in whole kilohertz: 48000 gives 48 and 44100 gives 44. It is taken when the command
    // arrives, so a later rate change does not alter a queued report.
    report[8] = static_cast<UCHAR>(clock_.NominalRate() / 1000);
    // Each accepted command queues one report, and BulkIn hands them out in order, one per
    // transfer.
    statusReports_.push_back(std::move(report));
    NotifyDataReady();
    return {UsbAnswer::Ack, 0};
}

// Streaming.

int TavrinDevice::CaptureIndex(UCHAR endpoint) const {
    const auto& eps = set_.layout.captureEndpoints;
    auto it = std::find(eps.begin(), eps.end(), endpoint);
    // The index also selects the matching entries in captures_, tickedTo_ and the layout's capture
    // lists. -1 stands for an endpoint that is not a capture endpoint.
    return it == eps.end() ? -1 : static_cast<int>(it - eps.begin());
}

const PacketFault* TavrinDevice::FindPacketFault(UCHAR endpoint, ULONG frame) const {
    for (const PacketFault& f : faults_.packetFaults) {
        // The unsigned subtraction keeps the range right when the frame number wraps. From
        // 0xFFFFFFFE to 1 the span is 3: frame 0 is at distance 2 and inside, frame 5 at distance
        // 7 and outside. A frame before the first one gives a huge distance and is outside as
        // well.
        if (f.endpoint == endpoint && frame - f.firstFrame <= f.lastFrame - f.firstFrame) {
            return &f;
        }
    }
    return nullptr;
}

void TavrinDevice::StartOfFrame(const UsbBusTime& at) {
    std::lock_guard guard(lock_);
    if (ActiveSetting(set_.layout.playbackInterface) != 0) {
        // The first interval after a start only sets the mark, so the span drained below is empty.
        // If the stream starts at interval 100, the call for 101 drains interval 100.
        if (!drainedTo_) {
            drainedTo_ = at.interval;
        }
        fifo_.Drain(clock_.TicksBetween(*drainedTo_, at.interval));
        // The mark does not move back, so an interval already drained is not drained a second
        // time.
        drainedTo_ = std::max(*drainedTo_, at.interval);
    }
    for (size_t k = 0; k < captures_.size(); ++k) {
        if (ActiveSetting(set_.layout.captureInterfaces[k]) == 0) {
            continue;
        }
        // A capture packet of this interval carries the interval's own ticks. A stream counts
        // from the first packet the host asks of it (IsoIn): like the real device, it does not
        // hoard the frames of the intervals before.
        if (!tickedTo_[k]) {
            continue;
        }
        // Capture counts up to the end of the current interval, hence the + 1, while playback
        // above stops at its beginning.
        captures_[k].Tick(clock_.TicksBetween(*tickedTo_[k], at.interval + 1));
        tickedTo_[k] = std::max(*tickedTo_[k], at.interval + 1);
    }
}

UsbPacketResult TavrinDevice::IsoOut(UCHAR endpoint, const UCHAR* data, ULONG length,
                                     const UsbBusTime& at) {
    std::lock_guard guard(lock_);
    // Packets for other endpoints are accepted and dropped, without a log entry.
    if (endpoint != set_.layout.playbackEndpoint) {
        return {USBD_STATUS_SUCCESS, length};
    }
    const PacketFault* fault = FindPacketFault(endpoint, at.frame);
    // A failed packet counts as never received: it is not logged, not pushed to the FIFO and not
    // looped to the capture sources.
    if (fault != nullptr && fault->kind == PacketFault::Kind::Failed) {
        return {USBD_STATUS_ISO_TD_ERROR, 0};
    }
    const SampleFormat format = PlaybackFormat();
    log_.Record(at.frame, at.microframe, endpoint, ActiveSetting(set_.layout.playbackInterface),
                at.time, format, data, length);
    // Only whole frames count. With 6-byte frames, a packet of 290 bytes adds 48 frames and the 2
    // bytes left over are ignored.
    fifo_.Push(length / format.FrameBytes());
    for (CaptureSource& capture : captures_) {
        capture.Loop(data, length, format, at.interval);
    }
    return {USBD_STATUS_SUCCESS, length};
}

UsbPacketResult TavrinDevice::IsoIn(UCHAR endpoint, UCHAR* data, ULONG capacity,
                                    const UsbBusTime& at) {
    std::lock_guard guard(lock_);
    const PacketFault* fault = FindPacketFault(endpoint, at.frame);
    // -1 stands for no fault. It matches none of the kinds tested below, so the switch ends in its
    // default case.
    const auto kind = fault ? fault->kind : static_cast<PacketFault::Kind>(-1);
    // A feedback endpoint of 0 means that the layout has none.
    if (endpoint == set_.layout.feedbackEndpoint && endpoint != 0) {
        if (kind == PacketFault::Kind::Failed) {
            return {USBD_STATUS_ISO_TD_ERROR, 0};
        }
        if (kind == PacketFault::Kind::Empty) {
            return {USBD_STATUS_SUCCESS, 0};
        }
        // Faults can replace the value, the length or both, each on its own.
        const ULONG value = faults_.feedbackValue.value_or(clock_.FeedbackValue());
        const ULONG length =
            std::min(capacity, faults_.feedbackLength.value_or(set_.layout.feedbackPacketSize));
        for (ULONG i = 0; i < length; ++i) {
            // The value goes out low byte first: 0x00060000 is sent as 00 00 06 00. A 3-byte
            // packet carries the low three bytes, and bytes beyond the fourth are 0.
            data[i] = i < 4 ? static_cast<UCHAR>(value >> (8 * i)) : 0;
        }
        return {USBD_STATUS_SUCCESS, length};
    }
    const int k = CaptureIndex(endpoint);
    if (k < 0) {
        return {USBD_STATUS_SUCCESS, 0};
    }
    CaptureSource& source = captures_[k];
    // The host's first packet starts the count with this one interval. The mark then stands at the
    // next interval, so StartOfFrame goes on from there and counts none twice.
    if (!tickedTo_[k]) {
        tickedTo_[k] = at.interval + 1;
        source.Tick(clock_.TicksBetween(at.interval, at.interval + 1));
    }
    const ULONG frameBytes = source.Format().FrameBytes();
    // The packet is bounded by the host's buffer and by the endpoint's packet size. With 100 bytes
    // of room and 6-byte frames, at most 16 frames fit.
    const ULONG room = std::min<ULONG>(capacity, set_.layout.capturePacketSizes[k]);
    const ULONG maxFrames = room / frameBytes;
    switch (kind) {
    case PacketFault::Kind::Failed:
        // The source is told of the loss, up to a full packet of frames. The Empty case below
        // takes nothing from it, so its frames wait for a later packet.
        source.Lose(maxFrames, at.interval);
        return {USBD_STATUS_ISO_TD_ERROR, 0};
    case PacketFault::Kind::Empty:
        return {USBD_STATUS_SUCCESS, 0};
    case PacketFault::Kind::PartialFrame: {
        if (maxFrames == 0) {
            return {USBD_STATUS_SUCCESS, 0};
        }
        // Whole frames, then half a frame of filler; no frame is taken for the filler.
        const ULONG frames = source.Take(data, maxFrames - 1, at.interval);
        // At least one byte of filler is needed, since half of a 1-byte frame would round down to
        // 0.
        const ULONG partial = std::max<ULONG>(1, frameBytes / 2);
        std::fill_n(data + frames * frameBytes, partial, 0xA5);
        return {USBD_STATUS_SUCCESS, frames * frameBytes + partial};
    }
    default:
        return {USBD_STATUS_SUCCESS, source.Take(data, maxFrames, at.interval) * frameBytes};
    }
}

UsbTransferResult TavrinDevice::BulkOut(UCHAR endpoint, const UCHAR* data, ULONG length,
                                        const UsbBusTime& at) {
    // The result is carried out of the locked block, so that the site is notified after this
    // method has released the lock.
    bool looped = false;
    {
        std::lock_guard guard(lock_);
        if (endpoint == set_.layout.midiOutEndpoint) {
            if (faults_.bulkOutNeverCompletes) {
                // The transfer stays pending and its bytes do not reach the MIDI port.
                return {UsbAnswer::NoAnswer, USBD_STATUS_PENDING, 0};
            }
            looped = midi_.Out(data, length, at);
        }
    }
    if (looped) {
        NotifyDataReady();
    }
    return {UsbAnswer::Ack, USBD_STATUS_SUCCESS, length};
}

UsbTransferResult TavrinDevice::BulkIn(UCHAR endpoint, UCHAR* data, ULONG capacity,
                                       const UsbBusTime&) {
    // MIDI is served by the port before lock_ is taken; the lock covers the status reports below.
    if (endpoint == set_.layout.midiInEndpoint) {
        return midi_.In(data, capacity);
    }
    std::lock_guard guard(lock_);
    if (endpoint == set_.layout.hidEndpoint && endpoint != 0 && !statusReports_.empty()) {
        const std::vector<UCHAR>& report = statusReports_.front();
        const ULONG length = std::min<ULONG>(capacity, static_cast<ULONG>(report.size()));
        // A buffer smaller than the report gets its beginning only. The rest is lost, because the
        // report leaves the queue either way.
        std::copy_n(report.begin(), length, data);
        statusReports_.pop_front();
        return {UsbAnswer::Ack, USBD_STATUS_SUCCESS, length};
    }
    // Having nothing to send is not an error: the transfer stays pending, and NotifyDataReady
    // tells the site when data arrives.
    return {UsbAnswer::NoAnswer, USBD_STATUS_PENDING, 0};
}

// What tests read and steer.

void TavrinDevice::NotifyDataReady() {
    // The pointer is loaded once, so the test and the call use the same value. A detached device
    // has no site and notifies nobody.
    if (UsbSim::UsbDeviceSite* site = site_.load()) {
        site->DataReady();
    }
}

void TavrinDevice::Script(ScriptedRequest request) {
    std::lock_guard guard(lock_);
    // Removing the old entry first keeps at most one per request, so FindScripted cannot meet a
    // stale answer.
    std::erase_if(script_, [&request](const ScriptedRequest& s) {
        return s.bmRequestType == request.bmRequestType && s.bRequest == request.bRequest &&
               s.wValue == request.wValue && s.wIndex == request.wIndex;
    });
    script_.push_back(std::move(request));
}

const ScriptedRequest* TavrinDevice::FindScripted(const UsbSetup& setup) const {
    // Requests to the device or another recipient are not looked up, so a script entry for them
    // has no effect.
    if ((setup.bmRequestType & BMREQUEST_RECIPIENT_MASK) != BMREQUEST_TO_INTERFACE)
        return nullptr;
    for (const ScriptedRequest& s : script_) {
        if (s.bmRequestType == setup.bmRequestType && s.bRequest == setup.bRequest &&
            s.wValue == setup.wValue && s.wIndex == setup.wIndex)
            return &s;
    }
    return nullptr;
}

std::vector<ControlRecord> TavrinDevice::Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

void TavrinDevice::ClearRequests() {
    std::lock_guard guard(lock_);
    requests_.clear();
}

UCHAR TavrinDevice::ActiveConfiguration() const {
    std::lock_guard guard(lock_);
    return configuration_;
}

UCHAR TavrinDevice::ActiveSetting(UCHAR interface) const {
    std::lock_guard guard(lock_);
    auto it = active_.find(interface);
    // 0 covers both setting 0 and an interface that was never set, and StartOfFrame treats both as
    // stopped.
    return it == active_.end() ? 0 : it->second;
}

ULONG TavrinDevice::SampleRate() const {
    std::lock_guard guard(lock_);
    return clock_.NominalRate();
}

ULONG TavrinDevice::EndpointRate(UCHAR endpoint) const {
    std::lock_guard guard(lock_);
    auto it = endpointRates_.find(endpoint);
    return it == endpointRates_.end() ? 0 : it->second;
}

ULONG TavrinDevice::FeedbackValue() const {
    std::lock_guard guard(lock_);
    return clock_.FeedbackValue();
}

void TavrinDevice::SetDrift(double ppm) {
    std::lock_guard guard(lock_);
    clock_.SetDrift(ppm);
}

DeviceFifo TavrinDevice::Fifo() const {
    std::lock_guard guard(lock_);
    // The caller gets a copy, so later bus traffic does not change what it looks at.
    return fifo_;
}

ULONG64 TavrinDevice::CaptureFramesSent(size_t k) const {
    std::lock_guard guard(lock_);
    // An index beyond the capture streams throws std::out_of_range, here and in ExpectedCapture.
    return captures_.at(k).FramesSent();
}

LONG TavrinDevice::ExpectedCapture(size_t k, UCHAR channel, ULONG64 frame) const {
    std::lock_guard guard(lock_);
    return captures_.at(k).Expected(channel, frame);
}

void TavrinDevice::InjectMidiIn(std::vector<UCHAR> bytes) {
    midi_.Inject(std::move(bytes));
    NotifyDataReady();
}

void TavrinDevice::InjectMidiInError(USBD_STATUS status) {
    midi_.InjectError(status);
    NotifyDataReady();
}

void TavrinDevice::SetFaults(TavrinFaults faults) {
    std::lock_guard guard(lock_);
    // The new set replaces the old one whole. descriptorReads_ keeps counting, so the descriptor
    // faults are numbered from the device's first read: after 5 reads, shortDescriptorReads must
    // be 6 to shorten the next one.
    faults_ = std::move(faults);
}

ULONG TavrinDevice::DescriptorReads() const {
    std::lock_guard guard(lock_);
    return descriptorReads_;
}

} // namespace TavrinSim
