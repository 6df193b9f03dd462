// The USBD parse and request helpers on the product's configuration descriptor and on broken
// ones. Every broken descriptor lies in a heap block of exactly its size, so AddressSanitizer
// reports any read past it.
#include "platform/nt/Pool.h"
#include "platform/nt/PoolControl.h"
#include "platform/usb/UsbAudioDescriptors.h"
#include "platform/usb/Usbd.h"
#include "sim/tavrin/TavrinDescriptors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using TavrinSim::BuildDescriptors;
using TavrinSim::TavrinConfig;

namespace {

// Bytes in a heap block of exactly their size.
class ExactBuffer {
public:
    // Copies into an array of exactly the given length. A vector may hold spare capacity, which
    // could hide a read past the last byte.
    explicit ExactBuffer(const std::vector<UCHAR>& bytes)
        : size_(bytes.size()), data_(new UCHAR[bytes.size()]) {
        std::copy(bytes.begin(), bytes.end(), data_.get());
    }
    UCHAR* Data() const { return data_.get(); }
    ULONG Size() const { return static_cast<ULONG>(size_); }
    // Just a cast: the bytes are not checked, so broken ones reach the parser as they are.
    PUSB_CONFIGURATION_DESCRIPTOR Config() const {
        return reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(data_.get());
    }
    // The pointer must lie in this block; callers test for null first.
    size_t OffsetOf(const void* p) const { return static_cast<const UCHAR*>(p) - data_.get(); }

private:
    size_t size_;
    std::unique_ptr<UCHAR[]> data_;
};

std::vector<UCHAR> ProductConfiguration() {
    // Uses at, so a description without any configuration throws instead of reading past the
    // vector.
    return BuildDescriptors(TavrinConfig::Product()).configurations.at(0);
}

PUSB_INTERFACE_DESCRIPTOR Find(const ExactBuffer& b, LONG number, LONG setting, LONG cls = -1,
                               LONG subclass = -1, PVOID start = nullptr) {
    // A value of -1 matches anything, and the protocol is left open in every search. Without a
    // start the search begins at the configuration descriptor itself.
    return USBD_ParseConfigurationDescriptorEx(b.Config(), start ? start : b.Data(), number,
                                               setting, cls, subclass, -1);
}

TEST(UsbParseTest, FindsProductInterfacesByNumberSettingAndClass) {
    ExactBuffer b(ProductConfiguration());
    struct Case {
        LONG number, setting, cls, subclass;
        bool found;
        UCHAR endpoints; // of the interface found
    };
    // Interface 1 has two settings: 0 without endpoints and 1 with two. Leaving the setting open
    // finds setting 0 because it comes first. In the last row interface 2 exists, but its subclass
    // does not match, so all criteria must hold together.
    const Case cases[] = {
        {0, 0, USB_DEVICE_CLASS_AUDIO, USB_AUDIO_SUBCLASS_AUDIOCONTROL, true, 0},
        {1, 0, -1, -1, true, 0},
        {1, 1, -1, -1, true, 2},
        {1, -1, -1, USB_AUDIO_SUBCLASS_AUDIOSTREAMING, true, 0}, // the first setting
        {2, -1, -1, -1, true, 2},
        {-1, -1, USB_DEVICE_CLASS_AUDIO, USB_AUDIO_SUBCLASS_MIDISTREAMING, true, 2},
        {1, 2, -1, -1, false, 0},
        {3, 0, -1, -1, false, 0},
        {-1, -1, USB_DEVICE_CLASS_HUMAN_INTERFACE, -1, false, 0},
        {2, 0, USB_DEVICE_CLASS_AUDIO, USB_AUDIO_SUBCLASS_AUDIOSTREAMING, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "interface " << c.number << " setting " << c.setting
                                        << " class " << c.cls << "/" << c.subclass);
        PUSB_INTERFACE_DESCRIPTOR found = Find(b, c.number, c.setting, c.cls, c.subclass);
        ASSERT_EQ(found != nullptr, c.found);
        // The assertion above has already settled that nothing was expected here, and the checks
        // below would dereference null.
        if (!found) {
            continue;
        }
        EXPECT_EQ(found->bDescriptorType, USB_INTERFACE_DESCRIPTOR_TYPE);
        if (c.number != -1) {
            EXPECT_EQ(found->bInterfaceNumber, c.number);
        }
        if (c.setting != -1) {
            EXPECT_EQ(found->bAlternateSetting, c.setting);
        }
        if (c.subclass != -1) {
            EXPECT_EQ(found->bInterfaceSubClass, c.subclass);
        }
        EXPECT_EQ(found->bNumEndpoints, c.endpoints);
    }
}

TEST(UsbParseTest, WalksEveryInterfaceAndEndpointInOrder) {
    ExactBuffer b(ProductConfiguration());
    std::vector<std::pair<int, int>> interfaces;
    // Each search starts just behind the interface found last. Starting at that interface again
    // would find it forever.
    for (PUSB_INTERFACE_DESCRIPTOR i = Find(b, -1, -1); i != nullptr;
         i = Find(b, -1, -1, -1, -1, reinterpret_cast<UCHAR*>(i) + i->bLength)) {
        interfaces.emplace_back(i->bInterfaceNumber, i->bAlternateSetting);
    }
    // Alternate settings are separate interface descriptors, so interface 1 appears twice.
    EXPECT_EQ(interfaces, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}, {2, 0}}));

    std::vector<UCHAR> endpoints;
    for (PUSB_COMMON_DESCRIPTOR d =
             USBD_ParseDescriptors(b.Data(), b.Size(), b.Data(), USB_ENDPOINT_DESCRIPTOR_TYPE);
         d != nullptr;
         d = USBD_ParseDescriptors(b.Data(), b.Size(), reinterpret_cast<UCHAR*>(d) + d->bLength,
                                   USB_ENDPOINT_DESCRIPTOR_TYPE)) {
        endpoints.push_back(reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(d)->bEndpointAddress);
    }
    // Bit 7 of an endpoint address marks the IN direction: 0x81 and 0x82 send to the host, 0x01
    // and 0x02 receive from it.
    EXPECT_EQ(endpoints, (std::vector<UCHAR>{0x01, 0x81, 0x02, 0x82}));

    // The configuration itself is found at its start; at the end, or outside, nothing is.
    EXPECT_EQ(
        USBD_ParseDescriptors(b.Data(), b.Size(), b.Data(), USB_CONFIGURATION_DESCRIPTOR_TYPE),
        reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(b.Data()));
    EXPECT_EQ(USBD_ParseDescriptors(b.Data(), b.Size(), b.Data() + b.Size(),
                                    USB_ENDPOINT_DESCRIPTOR_TYPE),
              nullptr);
    // The range given begins 9 bytes in, so the start pointer lies before it.
    EXPECT_EQ(
        USBD_ParseDescriptors(b.Data() + 9, b.Size() - 9, b.Data(), USB_INTERFACE_DESCRIPTOR_TYPE),
        nullptr);
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(b.Config(), b.Data() + b.Size() + 1, -1, -1, -1,
                                                  -1, -1),
              nullptr);
}

// One broken configuration: built from the product's bytes by `edit`, then searched for the
// MIDI-streaming interface (the last one) and for the last endpoint (0x82).
struct Malformed {
    const char* name;
    // Works on a private copy and may resize it. An edit that changes the size must also set
    // wTotalLength, bytes 2 and 3 in little-endian order, if the two are to agree.
    std::function<void(std::vector<UCHAR>&)> edit;
    bool midiInterfaceFound;
    bool lastEndpointFound;
};

// Gives the offset of the descriptor of a type, counting n from 0, or bytes.size() if there are
// too few. It steps by each bLength and stops at one below 2, since 0 would never advance.
// Checking at + 1 keeps the read of the type byte inside the vector.
size_t OffsetOfNth(const std::vector<UCHAR>& bytes, UCHAR type, int n) {
    for (size_t at = 0; at + 1 < bytes.size() && bytes[at] >= 2; at += bytes[at]) {
        if (bytes[at + 1] == type && n-- == 0) {
            return at;
        }
    }
    return bytes.size();
}

TEST(UsbParseTest, MalformedConfigurationsFailCleanly) {
    const std::vector<UCHAR> product = ProductConfiguration();
    // The offsets come from the unbroken bytes, so the edits strike known places. The interfaces
    // run 0, 1, 1 and 2, so index 3 is interface 2, the MIDI one; endpoint index 3 is 0x82.
    const size_t firstEndpoint = OffsetOfNth(product, USB_ENDPOINT_DESCRIPTOR_TYPE, 0);
    const size_t midiInterface = OffsetOfNth(product, USB_INTERFACE_DESCRIPTOR_TYPE, 3);
    const size_t lastEndpoint = OffsetOfNth(product, USB_ENDPOINT_DESCRIPTOR_TYPE, 3);
    auto setTotal = [](USHORT total) {
        // Captures total by value because the returned function outlives this call.
        return [total](std::vector<UCHAR>& b) { UsbWriteLe16(&b[2], total); };
    };
    // Damage hides what lies at or behind it, not what comes before. A bLength of 0 or 1 at the
    // first endpoint stops both searches, as it cannot cover the two header bytes. An overlong
    // final descriptor lies behind both targets and spoils neither.
    const Malformed cases[] = {
        {"intact", [](std::vector<UCHAR>&) {}, true, true},
        {"bLength 0 before the MIDI interface",
         [&](std::vector<UCHAR>& b) { b[firstEndpoint] = 0; }, false, false},
        {"bLength 1 before the MIDI interface",
         [&](std::vector<UCHAR>& b) { b[firstEndpoint] = 1; }, false, false},
        {"last descriptor past the end", [](std::vector<UCHAR>& b) { b[b.size() - 5] = 200; }, true,
         true},
        {"last endpoint past the end",
         [&](std::vector<UCHAR>& b) {
             // One byte more than remains in the buffer, the smallest length that overruns it.
             b[lastEndpoint] = static_cast<UCHAR>(b.size() - lastEndpoint + 1);
         },
         true, false},
        {"wTotalLength 0", setTotal(0), false, false},
        {"wTotalLength 8", setTotal(8), false, false},
        {"wTotalLength ends inside the MIDI interface",
         [&](std::vector<UCHAR>& b) {
             // An interface descriptor takes 9 bytes, so 5 of them are too few, although the
             // buffer itself still holds the rest.
             UsbWriteLe16(&b[2], static_cast<USHORT>(midiInterface + 5));
         },
         false, false},
        {"wTotalLength ends before the last endpoint",
         [&](std::vector<UCHAR>& b) { UsbWriteLe16(&b[2], static_cast<USHORT>(lastEndpoint)); },
         true, false},
        {"MIDI interface descriptor of 5 bytes",
         [&](std::vector<UCHAR>& b) {
             b.resize(midiInterface + 5);
             // Here bLength, wTotalLength and the buffer agree with one another, yet 5 bytes are
             // still too short for an interface descriptor.
             b[midiInterface] = 5;
             UsbWriteLe16(&b[2], static_cast<USHORT>(b.size()));
         },
         false, false},
        {"buffer ends with one byte of a descriptor",
         [](std::vector<UCHAR>& b) {
             // A lone length byte with no type byte behind it. Both targets come earlier and are
             // still found.
             b.push_back(9);
             UsbWriteLe16(&b[2], static_cast<USHORT>(b.size()));
         },
         true, true},
        {"configuration header only",
         [](std::vector<UCHAR>& b) {
             b.resize(9);
             UsbWriteLe16(&b[2], 9);
         },
         false, false},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row, so that edits do not add up.
        std::vector<UCHAR> bytes = product;
        c.edit(bytes);
        // Built after the edit, so the block has the edited size and not the product's.
        ExactBuffer b(bytes);
        PUSB_INTERFACE_DESCRIPTOR midi =
            Find(b, -1, -1, USB_DEVICE_CLASS_AUDIO, USB_AUDIO_SUBCLASS_MIDISTREAMING);
        EXPECT_EQ(midi != nullptr, c.midiInterfaceFound);
        if (midi) {
            // Comparing offsets makes sure that the match is the intended interface and not some
            // other bytes read as one.
            EXPECT_EQ(b.OffsetOf(midi), midiInterface);
        }
        // The endpoint walk is bounded by wTotalLength, and never by more than the buffer.
        const ULONG total = std::min<ULONG>(UsbReadLe16(b.Data() + 2), b.Size());
        PUSB_COMMON_DESCRIPTOR last = nullptr;
        // The walk steps by bLength, so it ends just because the parser refuses a descriptor whose
        // length is 0.
        for (PUSB_COMMON_DESCRIPTOR d =
                 USBD_ParseDescriptors(b.Data(), total, b.Data(), USB_ENDPOINT_DESCRIPTOR_TYPE);
             d != nullptr;
             d = USBD_ParseDescriptors(b.Data(), total, reinterpret_cast<UCHAR*>(d) + d->bLength,
                                       USB_ENDPOINT_DESCRIPTOR_TYPE)) {
            last = d;
        }
        // Reaching some endpoint is not enough: the last one seen must be 0x82 at its known
        // offset. A walk that found none leaves last null and counts as not found.
        EXPECT_EQ(last != nullptr && b.OffsetOf(last) == lastEndpoint, c.lastEndpointFound);
    }
}

TEST(UsbParseTest, ParseDescriptorsHonoursItsLength) {
    ExactBuffer b(ProductConfiguration());
    // Lengths that end inside the first interface descriptor, or give fewer than 2 bytes.
    for (ULONG total : {0u, 1u, 9u, 10u, 17u}) {
        SCOPED_TRACE(total);
        EXPECT_EQ(USBD_ParseDescriptors(b.Data(), total, b.Data(), USB_INTERFACE_DESCRIPTOR_TYPE),
                  nullptr);
    }
    // The configuration descriptor takes 9 bytes and the first interface another 9, so 18 is the
    // smallest length that holds it whole, and 17 above is one short.
    EXPECT_NE(USBD_ParseDescriptors(b.Data(), 18, b.Data(), USB_INTERFACE_DESCRIPTOR_TYPE),
              nullptr);
    EXPECT_EQ(USBD_ParseDescriptors(nullptr, 18, b.Data(), USB_INTERFACE_DESCRIPTOR_TYPE), nullptr);
}

// Builds a SELECT_CONFIGURATION request for the given interface descriptors.
struct ConfigurationRequest {
    // Ends with an entry whose descriptor is null. The creating call reads up to that entry and
    // writes an Interface pointer into the ones before it.
    std::vector<USBD_INTERFACE_LIST_ENTRY> list;
    // Owned by this struct and freed on destruction, so a failed ASSERT that leaves the test early
    // does not leak the pool block.
    PURB urb = nullptr;
    ~ConfigurationRequest() {
        if (urb) {
            ExFreePool(urb);
        }
    }
};

TEST(UsbParseTest, ConfigurationRequestSizesEachInterfaceForItsEndpoints) {
    ExactBuffer b(ProductConfiguration());
    ConfigurationRequest request;
    // One setting for each interface: number 1 is asked for with setting 1, the one that has
    // endpoints.
    for (auto [number, setting] : {std::pair{0, 0}, {1, 1}, {2, 0}}) {
        request.list.push_back({Find(b, number, setting), nullptr});
        ASSERT_NE(request.list.back().InterfaceDescriptor, nullptr);
    }
    // The terminating entry; without it the creating call would read past the vector.
    request.list.push_back({nullptr, nullptr});
    // The live count is compared with its earlier value, so blocks held elsewhere under the tag do
    // not disturb the check.
    const ULONG64 before = NtSim::PoolStats(USBD_POOL_TAG).liveBlocks;
    request.urb = USBD_CreateConfigurationRequestEx(b.Config(), request.list.data());
    ASSERT_NE(request.urb, nullptr);
    EXPECT_EQ(NtSim::PoolStats(USBD_POOL_TAG).liveBlocks, before + 1);

    const _URB_SELECT_CONFIGURATION& select = request.urb->UrbSelectConfiguration;
    EXPECT_EQ(select.Hdr.Function, URB_FUNCTION_SELECT_CONFIGURATION);
    EXPECT_EQ(select.ConfigurationDescriptor, b.Config());
    EXPECT_EQ(select.ConfigurationHandle, nullptr);
    // Room follows the endpoint counts 0, 2 and 2. With no endpoints an entry is cut down to the
    // part before Pipes.
    const size_t sizes[] = {GET_USBD_INTERFACE_SIZE(0), GET_USBD_INTERFACE_SIZE(2),
                            GET_USBD_INTERFACE_SIZE(2)};
    EXPECT_EQ(sizes[0], offsetof(USBD_INTERFACE_INFORMATION, Pipes));
    EXPECT_EQ(select.Hdr.Length,
              offsetof(_URB_SELECT_CONFIGURATION, Interface) + sizes[0] + sizes[1] + sizes[2]);

    // Entries vary in size and lie back to back, so they cannot be indexed as an array. This
    // pointer moves on by each Length and must meet the address stored in the list.
    auto* at = reinterpret_cast<const UCHAR*>(&select.Interface);
    const UCHAR settings[] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const USBD_INTERFACE_INFORMATION* info = request.list[i].Interface;
        EXPECT_EQ(reinterpret_cast<const UCHAR*>(info), at);
        EXPECT_EQ(info->Length, sizes[i]);
        // Holds because the list was built in the order 0, 1, 2.
        EXPECT_EQ(info->InterfaceNumber, i);
        EXPECT_EQ(info->AlternateSetting, settings[i]);
        EXPECT_EQ(info->NumberOfPipes, request.list[i].InterfaceDescriptor->bNumEndpoints);
        for (ULONG p = 0; p < info->NumberOfPipes; ++p) {
            EXPECT_EQ(info->Pipes[p].MaximumTransferSize, USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE);
            // The handles are still null since the request has been built but not sent.
            EXPECT_EQ(info->Pipes[p].PipeHandle, nullptr);
        }
        at += info->Length;
    }
}

TEST(UsbParseTest, ConfigurationRequestFailsWithoutPoolOrRoom) {
    ExactBuffer b(ProductConfiguration());
    USBD_INTERFACE_LIST_ENTRY list[] = {{Find(b, 1, 1), nullptr}, {nullptr, nullptr}};
    {
        // The fault ends with this scope, so the null results further down come from the arguments
        // and not from the pool.
        NtSim::ScopedPoolFault fault(USBD_POOL_TAG, NtSim::FaultPlan::Always());
        EXPECT_EQ(USBD_CreateConfigurationRequestEx(b.Config(), list), nullptr);
    }
    // Twelve interfaces of 255 endpoints need more than a 16-bit Length can say.
    USB_INTERFACE_DESCRIPTOR wide{9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, 0, 255, 0xFF, 0, 0, 0};
    // All twelve entries share one descriptor, making 12 times 255, or 3,060 pipes. With pipe
    // entries of 24 bytes those alone take 73,440 bytes, above the 65,535 that a 16-bit field can
    // hold.
    std::vector<USBD_INTERFACE_LIST_ENTRY> many(12, {&wide, nullptr});
    many.push_back({nullptr, nullptr});
    EXPECT_EQ(USBD_CreateConfigurationRequestEx(b.Config(), many.data()), nullptr);
    EXPECT_EQ(USBD_CreateConfigurationRequestEx(b.Config(), nullptr), nullptr);
}

TEST(UsbParseTest, SizeMacrosGiveTheFixedPartForNoPipesOrPackets) {
    EXPECT_EQ(GET_SELECT_INTERFACE_REQUEST_SIZE(0),
              offsetof(_URB_SELECT_INTERFACE, Interface) +
                  offsetof(USBD_INTERFACE_INFORMATION, Pipes));
    // Subtracting cancels the fixed part and leaves exactly two pipe entries.
    EXPECT_EQ(GET_SELECT_INTERFACE_REQUEST_SIZE(3) - GET_SELECT_INTERFACE_REQUEST_SIZE(1),
              2 * sizeof(USBD_PIPE_INFORMATION));
    // The structure already declares one packet, so the size for 1 equals sizeof, and the size for
    // 0 must drop that packet.
    EXPECT_EQ(GET_ISO_URB_SIZE(1), sizeof(_URB_ISOCH_TRANSFER));
    EXPECT_EQ(GET_ISO_URB_SIZE(0), offsetof(_URB_ISOCH_TRANSFER, IsoPacket));
    // An isochronous packet entry has three 32-bit fields, 12 bytes, so 8 packets add 96.
    EXPECT_EQ(GET_ISO_URB_SIZE(8), offsetof(_URB_ISOCH_TRANSFER, IsoPacket) + 8 * 12);
}

} // namespace
