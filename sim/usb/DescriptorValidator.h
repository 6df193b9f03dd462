// A strict check of a device's descriptor set: the device descriptor and every configuration,
// walked descriptor by descriptor within wTotalLength. Each descriptor is first held against a
// table of {type, subtype, interface subclass, audio version, length}; only then are its fields
// read: interface numbering and endpoint counts, endpoint addresses, types and packet sizes,
// the audio-control header's collection and total, terminal links and channel counts, rate lists,
// clock entities, MIDI jacks and their endpoints. The first violation is reported with the
// configuration and byte offset where it lies.
#pragma once

#include "platform/base/Types.h"

#include <string>
#include <vector>

namespace UsbSim {

enum class DescriptorRule {
    None,
    DeviceDescriptor,      // length, type or control packet size of the device descriptor
    ConfigurationCount,    // bNumConfigurations not 1 .. 4, or not the configurations given
    ConfigurationHeader,   // length or type of a configuration descriptor, or a repeated value
    TotalLengthTooSmall,   // wTotalLength below 9
    TotalLengthMismatch,   // wTotalLength not the bytes of the configuration
    DescriptorLength,      // bLength below 2
    DescriptorPastEnd,     // a descriptor running past wTotalLength
    UnknownDescriptor,     // a type or subtype the table does not have, or one out of place
    ClassDescriptorLength, // a class-specific descriptor of the wrong length for its kind
    InterfaceClass,        // an interface class other than audio, HID or vendor
    InterfaceNumbering,    // settings out of order, or bNumInterfaces not the interfaces found
    EndpointCount,         // bNumEndpoints not the endpoints that follow
    TooManyEndpoints,      // more than 30 endpoints with the largest setting of each interface
    EndpointDescriptor,    // endpoint number 0, a type its interface cannot have, a bad size
    DuplicateEndpoint,     // one address in two interfaces
    AudioControlHeader,    // collection or wTotalLength of the audio-control header
    StreamingFormat,       // a streaming setting without its general and format descriptors
    TerminalLink,          // a link or source to no terminal or clock
    ChannelCount,          // channels of a stream and of its terminal differ
    SampleSize,            // subframe not 1 .. 4 bytes, or more bits than it holds
    RateCount,             // a rate list of more than 10 rates
    RateList,              // a zero rate, rates not ascending, an empty range
    PacketSize,            // a data endpoint too small for the highest rate + 5 %
    FeedbackEndpoint,      // a feedback endpoint not IN, of the wrong size, or not the one linked
    MidiJack,              // MIDI header total, jack IDs or sources, or an endpoint's jacks
};

const char* DescriptorRuleName(DescriptorRule rule);

struct DescriptorCheck {
    DescriptorRule rule = DescriptorRule::None;
    int configuration = -1; // -1: the device descriptor
    size_t offset = 0;
    std::string detail;

    bool Ok() const { return rule == DescriptorRule::None; }
};

// The device descriptor and its configurations, in index order.
DescriptorCheck ValidateDevice(const std::vector<UCHAR>& device,
                               const std::vector<std::vector<UCHAR>>& configurations,
                               bool highSpeed);

// One configuration (its bytes as the device returns them).
DescriptorCheck ValidateConfiguration(const UCHAR* bytes, size_t size, bool highSpeed);

} // namespace UsbSim
