// The descriptor walks over what a device sends: the product's and the variants' descriptors
// parse as they are built, and every malformed form ends the walk with an error, within the
// buffer (each configuration sits in a heap block of exactly its size, so AddressSanitizer
// reports any read past it).
#include "driver/usb/UsbDescriptorWalk.h"
#include "platform/usb/UsbAudioDescriptors.h"
#include "platform/usb/Usbd.h"
#include "sim/tavrin/DescriptorBuilder.h"
#include "sim/tavrin/TavrinDescriptors.h"

#include <gtest/gtest.h>

#include <memory>

using TavrinSim::Malformation;
using TavrinSim::TavrinConfig;

namespace {

// A configuration in a block of exactly its bytes.
class Exact {
public:
    // Copies the bytes, so the vector may be a temporary, and the block has no spare capacity
    // behind its last byte that could hide a read past the end.
    explicit Exact(const std::vector<UCHAR>& bytes)
        : data_(new UCHAR[bytes.size()]), size_(static_cast<ULONG>(bytes.size())) {
        std::copy(bytes.begin(), bytes.end(), data_.get());
    }
    // Points into this object's own block: walks and interface descriptors taken from it must not
    // outlive the object.
    const UCHAR* data() const { return data_.get(); }
    ULONG size() const { return size_; }
    UsbDescriptorWalk Walk() const { return UsbDescriptorWalk(data(), size()); }
    // The interface descriptor (number, setting), found within the buffer.
    const USB_INTERFACE_DESCRIPTOR* Interface(UCHAR number, UCHAR setting) const {
        // The order of the conditions matters. The length byte is read only once two bytes are
        // known to be there, a length below 2 stops the loop before it could stand still, and a
        // descriptor that reaches past the end is not entered. On a malformed configuration the
        // search therefore still finds the interfaces that lie before the damage.
        for (ULONG at = 0; at + 2 <= size_ && data_[at] >= 2 && at + data_[at] <= size_;
             at += data_[at]) {
            const auto* d = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(data_.get() + at);
            // The length must be at least 9 before the interface fields are compared, because a
            // shorter descriptor of this type could end before them.
            if (d->bDescriptorType == USB_INTERFACE_DESCRIPTOR_TYPE && d->bLength >= 9 &&
                d->bInterfaceNumber == number && d->bAlternateSetting == setting)
                return d;
        }
        return nullptr;
    }

private:
    std::unique_ptr<UCHAR[]> data_;
    ULONG size_;
};

// Takes the first configuration only; at(0) throws if the builder made none.
Exact ConfigurationOf(const TavrinConfig& config) {
    return Exact(TavrinSim::BuildDescriptors(config).configurations.at(0));
}

TEST(UsbDescriptorWalkTest, TheProductsEndpointsParseAsBuilt) {
    const Exact config = ConfigurationOf(TavrinConfig::Product());
    const USB_INTERFACE_DESCRIPTOR* playback = config.Interface(1, 1);
    ASSERT_NE(playback, nullptr);
    UsbEndpointInfo info;
    ASSERT_EQ(config.Walk().ParseEndpoints(playback, 0, &info), STATUS_SUCCESS);
    EXPECT_TRUE(info.audioFormat);
    EXPECT_TRUE(info.out);
    EXPECT_FALSE(info.in);
    EXPECT_FALSE(info.feedback);
    EXPECT_EQ(info.terminalLink, 1);
    EXPECT_EQ(info.channels, 4);
    EXPECT_EQ(info.subframeSize, 2);
    EXPECT_EQ(info.bitResolution, 16);
    EXPECT_EQ(info.rateCount, 1);
    EXPECT_EQ(info.ratesStored, 1);
    EXPECT_EQ(info.rates[0], 48000u);
    // In the product, endpoint index 0 of this setting is the streaming endpoint and index 1 its
    // feedback endpoint. The index counts endpoints within the setting and is not an endpoint
    // address.
    ASSERT_EQ(config.Walk().ParseEndpoints(playback, 1, &info), STATUS_SUCCESS);
    EXPECT_TRUE(info.in);
    EXPECT_TRUE(info.feedback);
    // Past the setting's last endpoint the walk runs into the next interface's and ends there.
    const USB_INTERFACE_DESCRIPTOR* midi = config.Interface(2, 0);
    ASSERT_NE(midi, nullptr);
    ASSERT_EQ(config.Walk().ParseEndpoints(midi, 1, &info), STATUS_SUCCESS);
    EXPECT_TRUE(info.midi);
    EXPECT_TRUE(info.in);
    // The same info held a parsed audio format after the first call, so false here also shows that
    // nothing of an earlier parse is carried over.
    EXPECT_FALSE(info.audioFormat);
}

TEST(UsbDescriptorWalkTest, TheHighSpeedFormsAndClockEntitiesParse) {
    const Exact config = ConfigurationOf(TavrinConfig::HighSpeed());
    UsbEndpointInfo info;
    ASSERT_EQ(config.Walk().ParseEndpoints(config.Interface(1, 1), 0, &info), STATUS_SUCCESS);
    EXPECT_TRUE(info.audioFormat);
    EXPECT_EQ(info.channels, 4);
    EXPECT_EQ(info.subframeSize, 2);
    // In Audio 2.0 the format descriptor carries no list of rates; the rate belongs to the clock
    // source, which is looked up next.
    EXPECT_EQ(info.rateCount, 0);
    UsbClockEntities clock;
    ASSERT_EQ(config.Walk().FindClockEntities(&clock), STATUS_SUCCESS);
    EXPECT_EQ(clock.sourceId, 41);
    EXPECT_EQ(clock.selectorId, 40);
    EXPECT_FALSE(clock.sourceInternalFixed);
    // The full-speed product has no clock entities and an Audio 1.0 header.
    UsbClockEntities none;
    // The temporary configuration lives until the end of this statement, long enough for the walk
    // that points into it. The status is not checked; what counts is that sourceId stays 0, which
    // stands for no clock source.
    ConfigurationOf(TavrinConfig::Product()).Walk().FindClockEntities(&none);
    EXPECT_EQ(none.sourceId, 0);
}

TEST(UsbDescriptorWalkTest, MalformedConfigurationsEndTheWalkWithAnError) {
    const std::vector<UCHAR> product =
        TavrinSim::BuildDescriptors(TavrinConfig::Product()).configurations[0];
    // The playback setting's class endpoint, between its two endpoints.
    size_t classEndpoint = 0;
    // This loop has no bounds checks of its own and relies on the undamaged product descriptors; a
    // zero length here would keep it from ending.
    for (size_t at = 0; at < product.size(); at += product[at]) {
        if (product[at + 1] == USB_AUDIO_CS_ENDPOINT) {
            classEndpoint = at;
            break;
        }
    }
    // Offset 0 holds the configuration descriptor itself, so 0 can serve as "not found".
    ASSERT_NE(classEndpoint, 0u);
    struct Case {
        const char* name;
        std::vector<UCHAR> bytes;
        UCHAR interface;
        UCHAR setting;
        ULONG endpoint;
    };
    std::vector<UCHAR> pastEnd = product;
    // Works only while fewer than 250 bytes follow this offset in the product's configuration; if
    // it grows beyond that, the descriptor no longer overruns the end.
    pastEnd[classEndpoint] = 250;
    std::vector<UCHAR> oneByte = product;
    // One byte is less than the length and type bytes that every descriptor begins with.
    oneByte[classEndpoint] = 1;
    // The two patched copies ask for endpoint 1, because the damaged descriptor lies between
    // endpoints 0 and 1 and the walk has to cross it to get there.
    const Case cases[] = {
        {"bLength 0",
         TavrinSim::BuildDescriptors(TavrinConfig::Malformed(Malformation::ZeroLength))
             .configurations[0],
         1, 1, 0},
        {"bLength 1", oneByte, 1, 1, 1},
        {"a descriptor past wTotalLength", pastEnd, 1, 1, 1},
        {"interface class 2",
         TavrinSim::BuildDescriptors(
             TavrinConfig::Malformed(Malformation::UnsupportedInterfaceClass))
             .configurations[0],
         2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Exact config(c.bytes);
        const USB_INTERFACE_DESCRIPTOR* d = config.Interface(c.interface, c.setting);
        // Interface() steps by the same length bytes as the walk, so each case must have its
        // damage behind the interface descriptor it names.
        ASSERT_NE(d, nullptr);
        UsbEndpointInfo info;
        EXPECT_EQ(config.Walk().ParseEndpoints(d, c.endpoint, &info), STATUS_UNSUCCESSFUL);
    }
}

TEST(UsbDescriptorWalkTest, RatesAreStoredUpToTenAndNoFurtherThanTheDescriptorHolds) {
    // Eleven rates listed and present: ten stored.
    const Exact eleven = ConfigurationOf(TavrinConfig::Malformed(Malformation::RateCountAbove10));
    UsbEndpointInfo info;
    ASSERT_EQ(eleven.Walk().ParseEndpoints(eleven.Interface(1, 1), 0, &info), STATUS_SUCCESS);
    EXPECT_EQ(info.rateCount, 11);
    // rateCount repeats the number in the descriptor, while ratesStored says how many entries of
    // rates are filled; a loop over rates has to use ratesStored.
    EXPECT_EQ(info.ratesStored, 10);
    EXPECT_EQ(info.rates[9], 88200u);

    // 255 rates listed in a descriptor that holds two: two stored.
    TavrinSim::DescriptorBuilder b;
    const size_t header = b.Open(USB_CONFIGURATION_DESCRIPTOR_TYPE);
    b.U16(0).U8(1).U8(1).U8(0).U8(0x80).U8(50);
    b.Close(header);
    const size_t iface = b.Open(USB_INTERFACE_DESCRIPTOR_TYPE);
    b.U8(1)
        .U8(1)
        .U8(1)
        .U8(USB_DEVICE_CLASS_AUDIO)
        .U8(USB_AUDIO_SUBCLASS_AUDIOSTREAMING)
        .U8(0)
        .U8(0);
    b.Close(iface);
    // With length, type and subtype the format descriptor has 8 bytes before its rates and 14 in
    // all, so there is room for (14 - 8) / 3 = 2 rates of three bytes, whatever the count byte
    // claims.
    const size_t format = b.Open(USB_AUDIO_CS_INTERFACE, USB_AUDIO_AS_FORMAT_TYPE);
    b.U8(USB_AUDIO_FORMAT_TYPE_I).U8(2).U8(2).U8(16).U8(255).U24(44100).U24(48000);
    b.Close(format);
    const size_t endpoint = b.Open(USB_ENDPOINT_DESCRIPTOR_TYPE);
    b.U8(0x01).U8(0x05).U16(200).U8(1);
    b.Close(endpoint);
    // wTotalLength sits at offset 2 of the configuration descriptor and is known only after the
    // last descriptor is closed, so it is written as 0 first and patched here.
    b.PatchU16(header + 2, static_cast<USHORT>(b.Size()));
    const Exact crafted(b.Bytes());
    ASSERT_EQ(crafted.Walk().ParseEndpoints(crafted.Interface(1, 1), 0, &info), STATUS_SUCCESS);
    EXPECT_EQ(info.rateCount, 255);
    EXPECT_EQ(info.ratesStored, 2);
    EXPECT_EQ(info.rates[1], 48000u);
    // info still had ten stored rates from the first part, so a 0 behind the second rate shows
    // that old entries are cleared.
    EXPECT_EQ(info.rates[2], 0u);
}

TEST(UsbDescriptorWalkTest, TheWalkStaysWithinTheBufferWhenWTotalLengthClaimsMore) {
    std::vector<UCHAR> bytes =
        TavrinSim::BuildDescriptors(TavrinConfig::Product()).configurations[0];
    UsbWriteLe16(&bytes[2], static_cast<USHORT>(bytes.size() + 200));
    const Exact config(bytes);
    // The end of the walk is the smaller of the claimed length and the buffer size: the claim is
    // 200 bytes too large, so the size wins.
    EXPECT_EQ(config.Walk().End(), config.size());
    UsbEndpointInfo info;
    // The last interface's endpoint beyond its last one runs out of bytes: an error, no read past.
    const USB_INTERFACE_DESCRIPTOR* midi = config.Interface(2, 0);
    EXPECT_EQ(config.Walk().ParseEndpoints(midi, 5, &info), STATUS_UNSUCCESSFUL);
    // A descriptor pointer outside the configuration is refused.
    EXPECT_EQ(config.Walk().ParseEndpoints(
                  reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(config.data() + config.size()),
                  0, &info),
              STATUS_UNSUCCESSFUL);
}

TEST(UsbDescriptorWalkTest, AnAudioControlHeaderLongerThanTheBufferIsRefused) {
    std::vector<UCHAR> bytes =
        TavrinSim::BuildDescriptors(TavrinConfig::HighSpeed()).configurations[0];
    const Exact good(bytes);
    const USB_INTERFACE_DESCRIPTOR* control = good.Interface(0, 0);
    ASSERT_NE(control, nullptr);
    // The class header follows the 9 bytes of the standard interface descriptor directly; the two
    // assertions below check that this still holds.
    const size_t headerAt =
        static_cast<size_t>(reinterpret_cast<const UCHAR*>(control) - good.data()) + 9;
    ASSERT_EQ(bytes[headerAt + 1], USB_AUDIO_CS_INTERFACE);
    ASSERT_EQ(bytes[headerAt + 2], USB_AUDIO_AC_HEADER);
    struct Case {
        const char* name;
        size_t at;
        USHORT value;
    };
    // In an Audio 2.0 header the total length is at offset 6. It counts from the header, not from
    // the start of the configuration, so the size of the whole configuration ends headerAt bytes
    // past the buffer. A total of 4 would not even cover the header itself.
    const Case cases[] = {
        {"header total past the buffer", headerAt + 6, static_cast<USHORT>(bytes.size())},
        {"header total shorter than the header", headerAt + 6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UCHAR> broken = bytes;
        UsbWriteLe16(&broken[c.at], c.value);
        const Exact config(broken);
        UsbClockEntities clock;
        EXPECT_EQ(config.Walk().FindClockEntities(&clock), STATUS_UNSUCCESSFUL);
    }
    // A clock source whose bLength is 0 inside the header's range.
    std::vector<UCHAR> zero = bytes;
    // The header's own length leads to the descriptor after it. With a length of 0 there, a walk
    // that merely adds lengths would stay on the spot forever.
    zero[headerAt + zero[headerAt]] = 0;
    const Exact config(zero);
    UsbClockEntities clock;
    EXPECT_EQ(config.Walk().FindClockEntities(&clock), STATUS_UNSUCCESSFUL);
}

} // namespace
