/*
 * Reads a USB configuration descriptor in place to find out what an interface's endpoint carries
 * (direction, feedback, audio format, rates, MIDI or HID) and which clock source and selector the
 * audio-control interface declares. The constructor sets the end of the readable bytes, and both
 * searches move from descriptor to descriptor by bLength within it. The bytes come from the
 * device, so a length is checked against the end, and against the fields wanted, before those
 * fields are read. A malformed descriptor met on the way ends the search with an error; results
 * already filled in by then must not be used.
 */
#include "driver/usb/UsbDescriptorWalk.h"

#include "platform/usb/UsbAudioDescriptors.h"

#include <algorithm>

namespace {

// The least bLength of each descriptor the walks read fields from; a shorter one is refused.
struct MinimumLength {
    UCHAR type;
    UCHAR subtype; // 0: any
    UCHAR length;
};
// The first row that matches decides, so a type needs either one row for any subtype or one row
// per subtype.
constexpr MinimumLength kMinimumLengths[] = {
    {USB_INTERFACE_DESCRIPTOR_TYPE, 0, sizeof(USB_INTERFACE_DESCRIPTOR)},
    {USB_ENDPOINT_DESCRIPTOR_TYPE, 0, sizeof(USB_ENDPOINT_DESCRIPTOR)},
    {USB_AUDIO_CS_INTERFACE, USB_AUDIO_AS_GENERAL, sizeof(UsbAsGeneral1)},
    {USB_AUDIO_CS_INTERFACE, USB_AUDIO_AS_FORMAT_TYPE, sizeof(UsbFormatType2)},
};
// In the audio-control interface.
constexpr UCHAR kAcHeaderLength = 8; // up to the Audio 2.0 header's wTotalLength
constexpr UCHAR kClockSourceLength = sizeof(UsbClockSource);
constexpr UCHAR kClockSelectorLength = sizeof(UsbClockSelector);

// Types and subtypes without a row pass at any length; code that starts reading fields of another
// descriptor has to add a row here.
bool LongEnough(UCHAR type, UCHAR subtype, UCHAR length) {
    for (const MinimumLength& m : kMinimumLengths) {
        if (m.type == type && (m.subtype == 0 || m.subtype == subtype))
            return length >= m.length;
    }
    return true;
}

// The format type forms: 6 bytes (no rates), or the rate-list form whose rates are read only as
// far as bLength holds them (at most MaxRates).
void ParseFormat(const UCHAR* d, UCHAR length, UsbEndpointInfo* info) {
    // LongEnough has already made sure of the bytes of UsbFormatType2, so d[3] to d[5] can be read
    // in either form.
    const UCHAR formatType = d[3];
    if (length == sizeof(UsbFormatType2)) {
        if (formatType == USB_AUDIO_FORMAT_TYPE_I) {
            info->subframeSize = d[4];
            info->bitResolution = d[5];
            info->audioFormat = true;
        }
        return;
    }
    if (length < sizeof(UsbFormatTypeRates) ||
        (formatType != USB_AUDIO_FORMAT_TYPE_I && formatType != USB_AUDIO_FORMAT_TYPE_III &&
         formatType != 15))
        return;
    const auto* f = reinterpret_cast<const UsbFormatTypeRates*>(d);
    info->channels = f->bNrChannels;
    info->subframeSize = f->bSubframeSize;
    info->bitResolution = f->bBitResolution;
    // The declared count is kept as it is, 0 included; only ratesStored says how many entries of
    // rates are filled.
    info->rateCount = f->bSamFreqType;
    // A count of 0 means a continuous range, given as two entries: the lowest and the highest
    // rate.
    const ULONG listed = f->bSamFreqType == 0 ? 2u : f->bSamFreqType;
    // Each rate takes 3 bytes. With 8 bytes in front of the list, a bLength of 14 has room for (14
    // - 8) / 3 = 2 rates, so a declared count of 5 stores no more than 2.
    const ULONG room = (length - sizeof(UsbFormatTypeRates)) / 3;
    info->ratesStored = static_cast<UCHAR>(std::min({listed, room, UsbEndpointInfo::MaxRates}));
    for (UCHAR i = 0; i < info->ratesStored; ++i)
        info->rates[i] = f->SamFreq(i);
    info->audioFormat = true;
}

} // namespace

// Keeps the pointer without copying, so the bytes must outlive the walk. The end is the smaller of
// the buffer's length and wTotalLength at offset 2; a null or too short buffer leaves it at 0, and
// both searches then fail.
UsbDescriptorWalk::UsbDescriptorWalk(const UCHAR* configuration, ULONG length)
    : bytes_(configuration), end_(0) {
    if (configuration != nullptr && length >= sizeof(USB_CONFIGURATION_DESCRIPTOR))
        end_ = std::min<ULONG>(length, UsbReadLe16(configuration + 2));
}

// Walks on from the given interface descriptor, gathering what it passes in info, until the
// endpoint with the wanted index is reached. The count doesn't start again at a later interface
// descriptor.
NTSTATUS UsbDescriptorWalk::ParseEndpoints(const USB_INTERFACE_DESCRIPTOR* interfaceDescriptor,
                                           ULONG endpointIndex, UsbEndpointInfo* info) const {
    *info = {};
    const auto* start = reinterpret_cast<const UCHAR*>(interfaceDescriptor);
    // The descriptor must point into this walk's own bytes, as its offset from their start is what
    // the walk works with.
    if (start < bytes_ || start >= bytes_ + end_)
        return STATUS_UNSUCCESSFUL;
    ULONG at = static_cast<ULONG>(start - bytes_);
    UCHAR subclass = 0;
    ULONG endpoints = 0;
    while (at + 2 <= end_) {
        const UCHAR* d = bytes_ + at;
        const UCHAR length = d[0];
        const UCHAR type = d[1];
        // A length of 0 would keep the loop in place for ever. The loop condition guarantees that
        // at is below end_, so the subtraction can't wrap.
        if (length < 2 || length > end_ - at)
            return STATUS_UNSUCCESSFUL;
        const UCHAR subtype = length > 2 ? d[2] : 0;
        if (!LongEnough(type, subtype, length))
            return STATUS_UNSUCCESSFUL;
        switch (type) {
        case USB_INTERFACE_DESCRIPTOR_TYPE: {
            const auto* i = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(d);
            subclass = i->bInterfaceSubClass;
            if (i->bInterfaceClass == USB_DEVICE_CLASS_HUMAN_INTERFACE) {
                info->hid = true;
            } else if (i->bInterfaceClass != USB_DEVICE_CLASS_AUDIO &&
                       i->bInterfaceClass != USB_DEVICE_CLASS_VENDOR_SPECIFIC) {
                return STATUS_UNSUCCESSFUL;
            } else if (subclass == USB_AUDIO_SUBCLASS_MIDISTREAMING) {
                info->midi = true;
            }
            break;
        }
        case USB_ENDPOINT_DESCRIPTOR_TYPE: {
            const auto* e = reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(d);
            if (USB_ENDPOINT_DIRECTION_IN(e->bEndpointAddress)) {
                info->in = true;
                // Both bits must be set: attributes 0x11 make a feedback endpoint, while 0x05, an
                // asynchronous data endpoint, leaves only 0x01.
                const UCHAR feedback = USB_ENDPOINT_TYPE_ISOCHRONOUS | USB_ENDPOINT_USAGE_FEEDBACK;
                info->feedback = (e->bmAttributes & feedback) == feedback;
            } else {
                info->out = true;
            }
            // Compared before counting, so index 0 ends at the first endpoint. Running out of
            // descriptors first is a failure.
            if (endpoints++ == endpointIndex)
                return STATUS_SUCCESS;
            break;
        }
        case USB_AUDIO_CS_INTERFACE:
            // The same subtype numbers mean other things in other audio subclasses, so they are
            // read only after a streaming interface.
            if (subclass != USB_AUDIO_SUBCLASS_AUDIOSTREAMING)
                break;
            if (subtype == USB_AUDIO_AS_GENERAL) {
                info->terminalLink = d[3];
                // The Audio 2.0 form has its channel count here; the shorter 1.0 form leaves it to
                // the format descriptor.
                if (length == sizeof(UsbAsGeneral2))
                    info->channels = d[10];
            } else if (subtype == USB_AUDIO_AS_FORMAT_TYPE) {
                ParseFormat(d, length, info);
            }
            break;
        case USB_AUDIO_CS_ENDPOINT:
            break;
        default:
            return STATUS_UNSUCCESSFUL;
        }
        at += length;
    }
    return STATUS_UNSUCCESSFUL;
}

// Takes the first clock source and the first selector. An ID of 0 stands for "none", and finding
// neither is still a success, so callers must test the IDs.
NTSTATUS UsbDescriptorWalk::FindClockEntities(UsbClockEntities* entities) const {
    *entities = {};
    ULONG at = 0;
    // The audio-control interface: the first interface descriptor of class 1, subclass 1.
    for (;;) {
        if (at + 2 > end_)
            return STATUS_UNSUCCESSFUL;
        const UCHAR length = bytes_[at];
        if (length < 2 || length > end_ - at)
            return STATUS_UNSUCCESSFUL;
        // Moves on before the test, so that the break leaves at on the descriptor after the
        // interface, where the header must be. That is why the fields are reached through at -
        // length.
        at += length;
        if (bytes_[at - length + 1] == USB_INTERFACE_DESCRIPTOR_TYPE &&
            length >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
            const auto* i = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(bytes_ + at - length);
            if (i->bInterfaceClass == USB_DEVICE_CLASS_AUDIO &&
                i->bInterfaceSubClass == USB_AUDIO_SUBCLASS_AUDIOCONTROL)
                break;
        }
    }
    // Its class-specific header, and the descriptors within the header's wTotalLength.
    if (at + 3 > end_)
        return STATUS_UNSUCCESSFUL;
    const UCHAR* header = bytes_ + at;
    if (header[0] < kAcHeaderLength || header[0] > end_ - at ||
        header[1] != USB_AUDIO_CS_INTERFACE || header[2] != USB_AUDIO_AC_HEADER)
        return STATUS_UNSUCCESSFUL;
    const ULONG total = UsbReadLe16(header + 6);
    // The total counts the header itself, so it can't be smaller than it, nor reach past the
    // readable bytes.
    if (total < header[0] || total > end_ - at)
        return STATUS_UNSUCCESSFUL;
    const ULONG stop = at + total;
    for (at += header[0]; at < stop;) {
        if (at + 2 > stop)
            return STATUS_UNSUCCESSFUL;
        const UCHAR* d = bytes_ + at;
        const UCHAR length = d[0];
        if (length < 2 || length > stop - at)
            return STATUS_UNSUCCESSFUL;
        if (d[1] == USB_AUDIO_CS_INTERFACE && length >= 3) {
            if (d[2] == USB_AUDIO_AC_CLOCK_SOURCE && entities->sourceId == 0) {
                // This walk doesn't go through LongEnough, so each entity's length is checked
                // before its fields are read.
                if (length < kClockSourceLength)
                    return STATUS_UNSUCCESSFUL;
                entities->sourceId = d[3];
                // The low two bits are the clock type, and 1 is an internal fixed clock:
                // attributes 0x05 count as fixed, 0x03, a programmable one, do not.
                entities->sourceInternalFixed = (d[4] & 3) == 1;
            } else if (d[2] == USB_AUDIO_AC_CLOCK_SELECTOR && entities->selectorId == 0) {
                if (length < kClockSelectorLength)
                    return STATUS_UNSUCCESSFUL;
                entities->selectorId = d[3];
            }
        }
        at += length;
    }
    return STATUS_SUCCESS;
}
