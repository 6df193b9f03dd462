// The simulated Tavrin's descriptor sets: the product's bytes pinned, every well-formed variant
// accepted by the strict validator and in agreement with the product data the driver holds
// (4 outputs of 16 bits at 48000 Hz, one MIDI port each way), every malformed variant refused
// where it was broken, and single-field breaks of the product caught by the rule they break.
#include "sim/tavrin/TavrinDescriptors.h"
#include "platform/usb/UsbAudioDescriptors.h"
#include "platform/usb/Usbd.h"
#include "sim/usb/DescriptorValidator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace TavrinSim;
using UsbSim::DescriptorCheck;
using UsbSim::DescriptorRule;
using UsbSim::DescriptorRuleName;

namespace {

// Joins the rule's name, the configuration index, the byte offset and the detail into one line.
// The tests stream it after an expectation, so it is built for the message when that expectation
// fails.
std::string Describe(const DescriptorCheck& check) {
    return std::string(DescriptorRuleName(check.rule)) + " in configuration " +
           std::to_string(check.configuration) + " at " + std::to_string(check.offset) + ": " +
           check.detail;
}

// The speed handed to the validator is the one the set was built with, so a high-speed config is
// not judged by full-speed rules. The set is a local; the check that comes back names its place by
// index and offset.
DescriptorCheck Validate(const TavrinConfig& config) {
    TavrinDescriptorSet set = BuildDescriptors(config);
    return UsbSim::ValidateDevice(set.device, set.configurations, config.highSpeed);
}

// A byte-for-byte comparison, so any change to the builder's output for the product fails here
// even when the result is still well formed. The layout fields are checked against the same bytes.
TEST(TavrinDescriptorsTest, ProductBytesArePinned) {
    const TavrinDescriptorSet set = BuildDescriptors(TavrinConfig::Product());
    const std::vector<UCHAR> device = {
        0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x51,
        0x7A, 0x3B, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
    };
    // Three lengths in these bytes count other bytes and must move together with any descriptor
    // that is added or resized. The whole is 0xB8 = 184. The audio control header counts itself
    // and its two terminals, 10 + 12 + 9 = 31. The MIDI header counts itself and the four jacks, 7
    // + 6 + 6 + 9 + 9 = 37, and leaves the endpoint descriptors out.
    const std::vector<UCHAR> configuration = {
        // configuration 1: 184 bytes, 3 interfaces, bus powered, 500 mA
        0x09, 0x02, 0xB8, 0x00, 0x03, 0x01, 0x00, 0x80, 0xFA,
        // interface 0: audio control
        0x09, 0x04, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x0A, 0x24, 0x01, 0x00, 0x01, 0x1F,
        0x00, 0x02, 0x01, 0x02, // header 1.0: 31 bytes, 1 and 2
        0x0C, 0x24, 0x02, 0x01, 0x01, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, // IT 1 USB, 4 ch
        0x09, 0x24, 0x03, 0x02, 0x03, 0x06, 0x00, 0x01, 0x00,                   // OT 2 line, from 1
        // interface 1: audio streaming, setting 0 and setting 1
        0x09, 0x04, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x09, 0x04, 0x01, 0x01, 0x02, 0x01,
        0x02, 0x00, 0x00, 0x07, 0x24, 0x01, 0x01, 0x01, 0x01, 0x00, // general: terminal 1, PCM
        0x0B, 0x24, 0x02, 0x01, 0x04, 0x02, 0x10, 0x01, 0x80, 0xBB,
        0x00,                                                 // type I 4 × 16 bit, 48000
        0x09, 0x05, 0x01, 0x05, 0x98, 0x01, 0x01, 0x00, 0x81, // iso OUT async, 408, sync 0x81
        0x07, 0x25, 0x01, 0x01, 0x00, 0x00, 0x00,             // sampling frequency control
        0x09, 0x05, 0x81, 0x11, 0x03, 0x00, 0x01, 0x02, 0x00, // feedback IN, 3 bytes
        // interface 2: MIDI streaming
        0x09, 0x04, 0x02, 0x00, 0x02, 0x01, 0x03, 0x00, 0x00, 0x07, 0x24, 0x01, 0x00, 0x01, 0x25,
        0x00,                                                 // header: 37 bytes
        0x06, 0x24, 0x02, 0x01, 0x01, 0x00,                   // IN jack 1 embedded
        0x06, 0x24, 0x02, 0x02, 0x02, 0x00,                   // IN jack 2 external
        0x09, 0x24, 0x03, 0x01, 0x03, 0x01, 0x02, 0x01, 0x00, // OUT jack 3 embedded, from 2
        0x09, 0x24, 0x03, 0x02, 0x04, 0x01, 0x01, 0x01, 0x00, // OUT jack 4 external, from 1
        0x09, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00, 0x00, 0x00, // bulk OUT 64
        0x05, 0x25, 0x01, 0x01, 0x01,                         // carries jack 1
        0x09, 0x05, 0x82, 0x02, 0x40, 0x00, 0x00, 0x00, 0x00, // bulk IN 64
        0x05, 0x25, 0x01, 0x01, 0x03,                         // carries jack 3
    };
    EXPECT_EQ(set.device, device);
    // An assertion and not an expectation, because the next line indexes the first configuration.
    ASSERT_EQ(set.configurations.size(), 1u);
    EXPECT_EQ(set.configurations[0], configuration);
    // One frame is 4 channels of 2 bytes, 8 bytes, so 408 bytes hold 51 frames: the 48 of a
    // nominal millisecond and room for 3 more. In the endpoint descriptor the value stands low
    // byte first, as 0x98, 0x01.
    EXPECT_EQ(set.layout.playbackPacketSize, 408);
    EXPECT_EQ(set.layout.feedbackEndpoint, 0x81);
}

TEST(TavrinDescriptorsTest, FirmwareVersionAndProductIdReachTheDeviceDescriptor) {
    TavrinConfig config;
    config.productId = 0x203B;
    config.bcdDevice = 0x1234;
    const TavrinDescriptorSet set = BuildDescriptors(config);
    // The view points into the set's own vector, so the set has to stay alive for as long as it is
    // read. Multi-byte fields are little-endian there: 0x1234 is stored as 0x34, 0x12.
    const auto* d = reinterpret_cast<const USB_DEVICE_DESCRIPTOR*>(set.device.data());
    // The config above does not touch the vendor ID, so this pins the default beside the two
    // edited fields.
    EXPECT_EQ(d->idVendor, 0x7A51);
    EXPECT_EQ(d->idProduct, 0x203B);
    EXPECT_EQ(d->bcdDevice, 0x1234);
}

// The config is made by a function that the test loop calls, so each variant is built inside the
// test and under its own trace.
struct Variant {
    const char* name;
    std::function<TavrinConfig()> make;
};

// Takes the base config by value, edits that copy and returns it, which lets a variant be written
// as a single expression. Without a second argument the edit starts from a default config.
TavrinConfig With(std::function<void(TavrinConfig&)> edit, TavrinConfig config = {}) {
    edit(config);
    return config;
}

// To cover another shape of the device, add a row: the loop below needs nothing but a name for the
// trace and a function that returns the config.
const Variant kWellFormed[] = {
    {"product", [] { return TavrinConfig::Product(); }},
    {"graphics product ID", [] { return With([](TavrinConfig& c) { c.productId = 0x203B; }); }},
    {"control product ID", [] { return With([](TavrinConfig& c) { c.productId = 0x003B; }); }},
    {"hardware-ID product", [] { return With([](TavrinConfig& c) { c.productId = 0x1033; }); }},
    {"unknown product ID", [] { return With([](TavrinConfig& c) { c.productId = 0x7777; }); }},
    {"capture 16 bit", [] { return TavrinConfig::WithCapture(2); }},
    {"capture 24 bit in 3", [] { return TavrinConfig::WithCapture(3); }},
    {"capture 24 bit in 4, 4 channels", [] { return TavrinConfig::WithCapture(4, 4); }},
    {"two captures", [] { return TavrinConfig::WithCapture(3, 2, 2); }},
    {"four rates",
     [] { return With([](TavrinConfig& c) {
              c.rates = {44100, 48000, 88200, 96000};
          }); }},
    {"continuous rates",
     [] {
         return With([](TavrinConfig& c) {
             c.rates = {44100, 96000};
             c.continuousRates = true;
         });
     }},
    {"high speed", [] { return TavrinConfig::HighSpeed(); }},
    {"high speed with capture",
     [] {
         // The edit runs on the high-speed base passed as the second argument. On the default base
         // the same capture format would be tested as a full-speed device.
         return With([](TavrinConfig& c) { c.captures = {{2, 4, 24}}; }, TavrinConfig::HighSpeed());
     }},
    {"high speed, 20 outputs", [] { return TavrinConfig::HighSpeedOutputs(20); }},
    {"HID status", [] { return With([](TavrinConfig& c) { c.hidInterrupt = true; }); }},
    {"three MIDI cables", [] { return With([](TavrinConfig& c) { c.midiCables = 3; }); }},
    {"no feedback endpoint",
     [] { return With([](TavrinConfig& c) { c.feedbackEndpoint = false; }); }},
};

TEST(TavrinDescriptorsTest, WellFormedVariantsPassTheStrictValidator) {
    for (const Variant& v : kWellFormed) {
        SCOPED_TRACE(v.name);
        DescriptorCheck check = Validate(v.make());
        // Expectation rather than assertion, so one bad variant does not hide the result of those
        // after it.
        EXPECT_TRUE(check.Ok()) << Describe(check);
    }
}

// What the driver's product data says of the audio function, read back from the descriptors
// with the USBD parse helpers.
struct ProductView {
    // The zeros and the empty list mean that nothing was found. A missing interface or descriptor
    // therefore shows up as a failed comparison in the test.
    UCHAR outputChannels = 0;
    UCHAR subframe = 0;
    UCHAR bits = 0;
    std::vector<ULONG> rates;
    int midiInJacks = 0;  // embedded IN jacks: ports the host writes to
    int midiOutJacks = 0; // embedded OUT jacks: ports the host reads from
};

// The bytes come in by value because the USBD helpers take non-const pointers. The result holds
// plain values and no pointer into the buffer, so the copy may go away on return.
ProductView ReadProduct(std::vector<UCHAR> bytes) {
    ProductView view;
    auto* config = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data());
    // The searches below are bounded by the length the descriptor states, not by the size of the
    // vector, so the bytes given must be at least that long.
    const ULONG total = config->wTotalLength;
    // Asks for interface 1 in alternate setting 1, since setting 0 has no endpoint and no format
    // descriptor behind it. The closing -1 accepts any protocol.
    PUSB_INTERFACE_DESCRIPTOR playback = USBD_ParseConfigurationDescriptorEx(
        config, config, 1, 1, USB_DEVICE_CLASS_AUDIO, USB_AUDIO_SUBCLASS_AUDIOSTREAMING, -1);
    if (playback != nullptr) {
        // Each search resumes behind the descriptor just found; starting at it again would return
        // it again. The minimum length of 3 makes sure that the subtype byte belongs to the
        // descriptor and that the step forward is not zero.
        for (PUSB_COMMON_DESCRIPTOR d =
                 USBD_ParseDescriptors(config, total, playback, USB_AUDIO_CS_INTERFACE);
             d != nullptr && d->bLength >= 3;
             d = USBD_ParseDescriptors(config, total, reinterpret_cast<UCHAR*>(d) + d->bLength,
                                       USB_AUDIO_CS_INTERFACE)) {
            const auto* f = reinterpret_cast<const UsbFormatTypeRates*>(d);
            // Length 8 covers the fixed part up to the rate count. In the product's bytes the loop
            // passes the 7-byte general descriptor and stops at the 11-byte format descriptor,
            // which is 8 bytes and one 3-byte rate. The break matters because the search is not
            // limited to this interface and would run on into the MIDI descriptors.
            if (f->bDescriptorSubtype == USB_AUDIO_AS_FORMAT_TYPE && f->bLength >= 8) {
                view.outputChannels = f->bNrChannels;
                view.subframe = f->bSubframeSize;
                view.bits = f->bBitResolution;
                // A count of 0 stands for a continuous range in this descriptor and leaves the
                // list empty.
                for (UCHAR i = 0; i < f->bSamFreqType; ++i) {
                    view.rates.push_back(f->SamFreq(i));
                }
                break;
            }
        }
    }
    // Matched by class and subclass alone, with any interface number and any setting, so the
    // reader does not depend on where the MIDI interface is placed.
    PUSB_INTERFACE_DESCRIPTOR midi = USBD_ParseConfigurationDescriptorEx(
        config, config, -1, -1, USB_DEVICE_CLASS_AUDIO, USB_AUDIO_SUBCLASS_MIDISTREAMING, -1);
    // Without a MIDI interface the loop starts on null and both jack counts stay 0.
    for (PUSB_COMMON_DESCRIPTOR d =
             midi ? USBD_ParseDescriptors(config, total, midi, USB_AUDIO_CS_INTERFACE) : nullptr;
         d != nullptr;
         d = USBD_ParseDescriptors(config, total, reinterpret_cast<UCHAR*>(d) + d->bLength,
                                   USB_AUDIO_CS_INTERFACE)) {
        const auto* jack = reinterpret_cast<const UsbMidiInJack*>(d);
        // IN and OUT jacks share their first four bytes, so one struct serves to read the jack
        // type of both. The 7-byte MIDI header passes the length check too, but its fourth byte is
        // the low byte of a version, 0x00, and not the embedded type 1. Of the product's four
        // jacks, 1 and 3 are counted; 2 and 4 are external.
        if (jack->bLength >= 6 && jack->bJackType == USB_MIDI_JACK_EMBEDDED) {
            (jack->bDescriptorSubtype == USB_MIDI_IN_JACK ? view.midiInJacks : view.midiOutJacks)++;
        }
    }
    return view;
}

TEST(TavrinDescriptorsTest, ProductAgreesWithTheDriversProductData) {
    // The audio function has to read the same under each of these product IDs; the ID is the one
    // field that differs between the passes.
    for (USHORT productId : {0x103B, 0x203B, 0x003B, 0x1033}) {
        SCOPED_TRACE(productId);
        TavrinConfig config;
        config.productId = productId;
        const ProductView view = ReadProduct(BuildDescriptors(config).configurations.at(0));
        EXPECT_EQ(view.outputChannels, 4);
        EXPECT_EQ(view.subframe, 2);
        EXPECT_EQ(view.bits, 16);
        // The braces make a list with the single entry 48000, so an extra rate fails as well as a
        // wrong one.
        EXPECT_EQ(view.rates, std::vector<ULONG>{48000});
        EXPECT_EQ(view.midiInJacks, 1);
        EXPECT_EQ(view.midiOutJacks, 1);
    }
}

TEST(TavrinDescriptorsTest, MalformedVariantsFailWhereTheyWereBroken) {
    // Pairs each way of breaking the set with the rule that has to report it. A new malformation
    // needs its row here to be covered.
    const std::pair<Malformation, DescriptorRule> cases[] = {
        {Malformation::ZeroLength, DescriptorRule::DescriptorLength},
        {Malformation::LengthPastEnd, DescriptorRule::DescriptorPastEnd},
        {Malformation::TotalLengthBelow9, DescriptorRule::TotalLengthTooSmall},
        {Malformation::TotalLengthAboveBytes, DescriptorRule::TotalLengthMismatch},
        {Malformation::RateCountAbove10, DescriptorRule::RateCount},
        {Malformation::UnsupportedInterfaceClass, DescriptorRule::InterfaceClass},
        {Malformation::TooManyEndpoints, DescriptorRule::TooManyEndpoints},
        {Malformation::TooManyConfigurations, DescriptorRule::ConfigurationCount},
    };
    for (auto [kind, rule] : cases) {
        const TavrinConfig config = TavrinConfig::Malformed(kind);
        // Built here and not through Validate, because the set also records which configuration
        // and offset the builder broke, and the check is compared with both.
        const TavrinDescriptorSet set = BuildDescriptors(config);
        const DescriptorCheck check = UsbSim::ValidateDevice(set.device, set.configurations, false);
        SCOPED_TRACE(DescriptorRuleName(rule));
        EXPECT_EQ(check.rule, rule) << Describe(check);
        EXPECT_EQ(check.configuration, set.brokenConfiguration);
        // The right rule at another place would be a knock-on error, so the offset has to match
        // the builder's own record.
        EXPECT_EQ(check.offset, set.brokenOffset) << Describe(check);
    }
}

// Returns the offset of the first match, or the size of the vector when there is none. The search
// runs over raw bytes and knows no descriptor borders, so the head must be long enough to be
// unique up to the place that is meant.
size_t Find(const std::vector<UCHAR>& bytes, std::initializer_list<UCHAR> head) {
    auto it = std::search(bytes.begin(), bytes.end(), head.begin(), head.end());
    return static_cast<size_t>(it - bytes.begin());
}

TEST(TavrinDescriptorsTest, SingleFieldBreaksAreCaughtByTheirRule) {
    // Copied out of the temporary set; a reference to the element would dangle after this
    // statement.
    const std::vector<UCHAR> product = BuildDescriptors(TavrinConfig::Product()).configurations[0];
    const size_t header = Find(product, {0x0A, 0x24, 0x01});
    const size_t format = Find(product, {0x0B, 0x24, 0x02});
    // The fourth byte is needed here: the MIDI header also begins 0x07, 0x24, 0x01, but goes on
    // with 0x00.
    const size_t general = Find(product, {0x07, 0x24, 0x01, 0x01});
    const size_t out = Find(product, {0x09, 0x05, 0x01});
    const size_t feedback = Find(product, {0x09, 0x05, 0x81});
    const size_t midiHeader = Find(product, {0x07, 0x24, 0x01, 0x00, 0x01});
    const size_t midiOutEndpoint = Find(product, {0x05, 0x25, 0x01, 0x01, 0x01});
    // The broken byte and the reported offset are separate because the validator names a
    // descriptor, which can be another one than the one edited. All the bytes of a break get the
    // same value, which is enough to clear the 3-byte rate.
    struct Break {
        const char* name;
        size_t at;
        UCHAR value;
        DescriptorRule rule;
        size_t reportedAt;
        size_t bytes = 1; // from `at` on, set to `value`
    };
    // Most rows replace the low byte of a field. For the packet size, 0x98 becomes 0x90, so 0x0198
    // = 408 turns into 0x0190 = 400, which is 50 frames of 8 bytes. An OUT endpoint that names
    // 0x83 as its partner is reported at the feedback endpoint 0x81, which then no longer matches.
    // The wrong jack is reported at the standard endpoint descriptor, 9 bytes before the
    // class-specific one that was edited.
    const Break breaks[] = {
        {"header total one short", header + 5, 30, DescriptorRule::AudioControlHeader, header},
        {"header lists interface 3", header + 9, 3, DescriptorRule::AudioControlHeader, header},
        {"format of 2 channels", format + 4, 2, DescriptorRule::ChannelCount, format},
        {"20 bits in 2 bytes", format + 6, 20, DescriptorRule::SampleSize, format},
        {"rate 0", format + 8, 0, DescriptorRule::RateList, format, 3},
        {"link to the output terminal", general + 3, 2, DescriptorRule::TerminalLink, general},
        {"packet of 50 frames", out + 4, 0x90, DescriptorRule::PacketSize, out},
        {"OUT endpoint synced to nothing", out + 8, 0x83, DescriptorRule::FeedbackEndpoint,
         feedback},
        {"feedback of 4 bytes", feedback + 4, 4, DescriptorRule::FeedbackEndpoint, feedback},
        {"bulk endpoint on the streaming interface", out + 3, 0x02,
         DescriptorRule::EndpointDescriptor, out},
        {"endpoint number 0", out + 2, 0x00, DescriptorRule::EndpointDescriptor, out},
        {"MIDI header total", midiHeader + 5, 0x20, DescriptorRule::MidiJack, midiHeader},
        {"MIDI OUT endpoint carries an OUT jack", midiOutEndpoint + 4, 3, DescriptorRule::MidiJack,
         midiOutEndpoint - 9},
        {"three interfaces declared as four", 4, 4, DescriptorRule::InterfaceNumbering, 4},
        {"AC interface declares an endpoint", 9 + 4, 1, DescriptorRule::EndpointCount, 9},
        {"unknown class subtype", format + 2, 0x07, DescriptorRule::UnknownDescriptor, format},
    };
    for (const Break& b : breaks) {
        SCOPED_TRACE(b.name);
        // Also catches a head that Find did not locate: its offset is then the size of the vector
        // or more, and the fill would write past the end.
        ASSERT_LT(b.at, product.size());
        // A fresh copy for every break, so that exactly one field is wrong at a time.
        std::vector<UCHAR> bytes = product;
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(b.at), b.bytes, b.value);
        const DescriptorCheck check =
            UsbSim::ValidateConfiguration(bytes.data(), bytes.size(), false);
        EXPECT_EQ(check.rule, b.rule) << Describe(check);
        EXPECT_EQ(check.offset, b.reportedAt) << Describe(check);
    }
}

} // namespace
