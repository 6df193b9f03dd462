// Walks over a configuration descriptor held in a buffer of known length: the endpoint parse of
// an interface setting and the search for the Audio 2.0 clock entities. Every walk stays within
// the buffer and the configuration's wTotalLength, refuses a descriptor whose bLength is below 2
// or that runs past that bound, and reads each field only within its descriptor's bLength.
#pragma once

#include "platform/base/Status.h"
#include "platform/usb/UsbDescriptors.h"

// What the walk learns of one endpoint and the interface setting it belongs to.
struct UsbEndpointInfo {
    static constexpr ULONG MaxRates = 10;

    UCHAR terminalLink;
    UCHAR channels;
    UCHAR subframeSize; // bytes per sample
    UCHAR bitResolution;
    UCHAR rateCount;   // discrete rates the format lists (0: a continuous range)
    UCHAR ratesStored; // entries of `rates` read from the descriptor
    ULONG rates[MaxRates];
    bool in;
    bool out;
    bool midi;
    bool audioFormat;
    bool hid;
    bool feedback; // an IN endpoint whose attributes say isochronous feedback

    ULONG FrameBytes() const { return ULONG{channels} * subframeSize; }
};

// The clock entities of an Audio 2.0 control interface (0: not found).
struct UsbClockEntities {
    USHORT sourceId;
    bool sourceInternalFixed;
    USHORT selectorId;
};

class UsbDescriptorWalk {
public:
    // The walks use `length` bytes of `configuration`, and no more than its wTotalLength.
    UsbDescriptorWalk(const UCHAR* configuration, ULONG length);

    // Parses from `interfaceDescriptor` (inside the configuration) up to its endpoint of index
    // `endpointIndex`, clearing `info` first. STATUS_UNSUCCESSFUL for a descriptor of a kind the
    // walk does not take, an interface class other than 1, 3 and 255, a malformed descriptor, or
    // running out of descriptors before that endpoint.
    NTSTATUS ParseEndpoints(const USB_INTERFACE_DESCRIPTOR* interfaceDescriptor,
                            ULONG endpointIndex, UsbEndpointInfo* info) const;
    // The first clock source and clock selector within the audio-control interface's class
    // descriptors (the header must follow the interface descriptor). STATUS_UNSUCCESSFUL without
    // such an interface or header, or for a malformed descriptor in that range.
    NTSTATUS FindClockEntities(UsbClockEntities* entities) const;

    ULONG End() const { return end_; }

private:
    const UCHAR* bytes_;
    ULONG end_;
};
