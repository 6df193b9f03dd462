// The descriptors an audio factory builds from its endpoint description, per endpoint kind: pins,
// their flags, framing and ranges, the filter's categories, nodes and connections, and the bridge
// pin's names before and from OS 6.0.
#include "tests/driver/audio/AudioFixture.h"

namespace {

using AudioTest::AudioFixture;

// Builds an audio filter factory for each endpoint kind under two OS versions, then walks the
// KSFILTER_DESCRIPTOR it yields against a table of expected values. A table row feeds Make, which
// fills an endpoint description, enables it on the device context and looks the factory up by
// name. The checks run from the filter's categories through nodes and connections to its pins,
// where bridge, pass-through and PCM stream pins take separate branches. The last test instead
// alters a factory that the boot made and reads its first pin's ranges back.
constexpr GUID kLineBridgeName = {
    0x185FEDF9, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
// Expected before 6.0 on the bridge pin of every render row, whether or not the row is primary;
// capture rows expect the line name instead.
constexpr GUID kSpeakerBridgeName = {
    0x185FEDF7, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
// As a node number in a connection, KSFILTER_NODE stands for the filter itself, so the pin number
// beside it is a filter pin and not a node pin.
constexpr ULONG F = KSFILTER_NODE;

// One row of the table: name, kind, capture and primary go into the description, and the other
// fields are what the factory should answer. The pin count includes the bridge pin, so Digital Out
// with 3 pins has stream pins 0 and 1 and its bridge at index 2.
struct KindCase {
    const char16_t* name;
    LONG kind; // description kind
    UCHAR capture;
    UCHAR primary;
    LONG endpointKind;
    ULONG pins;
    ULONG bridge;
    const GUID* filterCategory;
    std::vector<const GUID*> nodes;
    // Entries read from-node, from-pin, to-node, to-pin. For Analog Out, {F, 0, 0, 1} leads filter
    // pin 0 into pin 1 of node 0, the DAC, and {0, 0, F, 1} leads the DAC's pin 0 out to filter
    // pin 1, the bridge.
    std::vector<KSTOPOLOGY_CONNECTION> connections;
    // Used for the 6.0 pass only. Before 6.0 the expectation follows from capture alone, so Analog
    // Out is a speaker there and a line connector from 6.0.
    const GUID* bridgeCategoryFrom60;
};

class DescriptorTest : public AudioFixture {
protected:
    // Goes through the device context, as a real endpoint would, and finds the result by its name.
    // Null comes back when no factory has that name, so callers must check before use.
    AudioFilterFactory* Make(const KindCase& c, ULONG osVersion) {
        EndpointDescription d{};
        d.osVersion = osVersion;
        std::u16string name = c.name;
        // Both OS passes run in one booted machine, so the suffix keeps their endpoints apart:
        // "Analog In 5" and "Analog In 6" are separate names, and the second lookup cannot pick up
        // the first pass's factory.
        name += osVersion >= NTDDI_VISTA ? u" 6" : u" 5";
        // Copies no terminator; the zeroed description supplies it, so a case name plus suffix
        // must stay shorter than the array.
        std::copy(name.begin(), name.end(), d.name);
        d.firstChannel = 0;
        d.channelCount = 2;
        d.kind = c.kind;
        d.primary = c.primary;
        d.capture = c.capture;
        // Set for the digital output alone; Digital In has the digital kind with this flag clear.
        d.digital = c.kind == EndpointKindDigital && !c.capture;
        // From 6.0 this GUID is expected back as the bridge pin's name, not as its category.
        d.category = SpdifCategory();
        // ExpectRange has both rates and the channel count of 2 written in as constants, so a
        // change here needs the same change there.
        d.lowestRate = 44100;
        d.highestRate = 96000;
        d.enable = 1;
        // An ASSERT would not compile in a function that returns a value, so a failure is recorded
        // here and the caller's null check stops the test.
        EXPECT_EQ(Context()->EnableAudioFactory(d), STATUS_SUCCESS);
        return FactoryNamed(name);
    }
};

void ExpectRange(const PKSDATARANGE range, const GUID& sub, const GUID& specifier, ULONG bitsLow,
                 ULONG bitsHigh) {
    // The size must be checked before the audio fields are read through the cast. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    ASSERT_EQ(range->FormatSize, sizeof(KSDATARANGE_AUDIO));
    const auto* audio = reinterpret_cast<const KSDATARANGE_AUDIO*>(range);
    EXPECT_EQ(range->MajorFormat, KSDATAFORMAT_TYPE_AUDIO);
    EXPECT_EQ(range->SubFormat, sub);
    EXPECT_EQ(range->Specifier, specifier);
    EXPECT_EQ(audio->MaximumChannels, 2u);
    EXPECT_EQ(audio->MinimumBitsPerSample, bitsLow);
    EXPECT_EQ(audio->MaximumBitsPerSample, bitsHigh);
    EXPECT_EQ(audio->MinimumSampleFrequency, 44100u);
    EXPECT_EQ(audio->MaximumSampleFrequency, 96000u);
}

TEST_F(DescriptorTest, EachKindHasItsPinsNodesConnectionsAndRanges) {
    const KindCase cases[] = {
        {u"Analog In",
         EndpointKindLine,
         1,
         0,
         1,
         2,
         1,
         &KSCATEGORY_CAPTURE,
         {&KSNODETYPE_ADC},
         {{F, 1, 0, 1}, {0, 0, F, 0}},
         &KSNODETYPE_LINE_CONNECTOR},
        {u"Analog Out",
         EndpointKindMixed,
         0,
         0,
         2,
         2,
         1,
         &KSCATEGORY_RENDER,
         {&KSNODETYPE_DAC},
         {{F, 0, 0, 1}, {0, 0, F, 1}},
         &KSNODETYPE_LINE_CONNECTOR},
        {u"Primary Out",
         EndpointKindLine,
         0,
         1,
         2,
         2,
         1,
         &KSCATEGORY_RENDER,
         {&KSNODETYPE_DAC},
         {{F, 0, 0, 1}, {0, 0, F, 1}},
         &KSNODETYPE_SPEAKER},
        {u"Digital In",
         EndpointKindDigital,
         1,
         0,
         4,
         2,
         1,
         &KSCATEGORY_CAPTURE,
         {&KSNODETYPE_ADC},
         {{F, 1, 0, 1}, {0, 0, F, 0}},
         &KSNODETYPE_LINE_CONNECTOR},
        {u"Digital Out",
         EndpointKindDigital,
         0,
         0,
         5,
         3,
         2,
         &KSCATEGORY_RENDER,
         {&KSNODETYPE_DAC, &KSNODETYPE_SPDIF_INTERFACE},
         {{F, 0, 0, 1}, {0, 0, F, 2}, {F, 1, 1, 1}, {1, 0, F, 2}},
         &KSNODETYPE_SPDIF_INTERFACE},
    };
    // One boot serves all ten combinations of kind and OS version.
    Boot();
    for (const KindCase& c : cases) {
        for (ULONG os : {0x05010000u, NTDDI_VISTA}) {
            SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) +
                         (os >= NTDDI_VISTA ? " from 6.0" : " before 6.0"));
            AudioFilterFactory* factory = Make(c, os);
            ASSERT_NE(factory, nullptr);
            EXPECT_EQ(factory->Kind(), c.endpointKind);
            const KSFILTER_DESCRIPTOR& d = *factory->FilterDescriptor();
            EXPECT_EQ(d.Version, KSFILTER_DESCRIPTOR_VERSION);
            EXPECT_EQ(d.Flags, 0u);
            EXPECT_EQ(*d.ReferenceGuid, AudioFactoryReferenceGuid);
            // Counts are asserted, not merely expected, because the indexing that follows would
            // run past the arrays if they were short.
            ASSERT_EQ(d.CategoriesCount, 2u);
            EXPECT_EQ(d.Categories[0], KSCATEGORY_AUDIO);
            EXPECT_EQ(d.Categories[1], *c.filterCategory);
            ASSERT_EQ(d.NodeDescriptorsCount, c.nodes.size());
            for (size_t n = 0; n < c.nodes.size(); ++n) {
                EXPECT_EQ(*d.NodeDescriptors[n].Type, *c.nodes[n]);
                EXPECT_EQ(d.NodeDescriptors[n].Name, nullptr);
                EXPECT_EQ(d.NodeDescriptors[n].AutomationTable, nullptr);
            }
            ASSERT_EQ(d.ConnectionsCount, c.connections.size());
            // A connection is four ULONGs with no padding, so comparing bytes compares exactly the
            // four numbers.
            for (size_t k = 0; k < c.connections.size(); ++k)
                EXPECT_EQ(std::memcmp(&d.Connections[k], &c.connections[k],
                                      sizeof(KSTOPOLOGY_CONNECTION)),
                          0)
                    << "connection " << k;
            ASSERT_EQ(d.PinDescriptorsCount, c.pins);

            for (ULONG p = 0; p < c.pins; ++p) {
                const KSPIN_DESCRIPTOR_EX& pin = d.PinDescriptors[p];
                SCOPED_TRACE(p);
                // The static helper must agree with the descriptor for every pin index, not just
                // for the bridge.
                EXPECT_EQ(AudioFilterFactory::IsBridgePin(c.endpointKind, p), p == c.bridge);
                if (p == c.bridge) {
                    EXPECT_EQ(pin.Dispatch, nullptr);
                    EXPECT_EQ(pin.AutomationTable, nullptr);
                    EXPECT_EQ(pin.AllocatorFraming, nullptr);
                    EXPECT_EQ(pin.IntersectHandler, nullptr);
                    // With zero possible instances no client can open the bridge pin, which fits
                    // its missing dispatch, framing and intersect handler.
                    EXPECT_EQ(pin.InstancesPossible, 0u);
                    EXPECT_EQ(pin.PinDescriptor.Communication, KSPIN_COMMUNICATION_NONE);
                    // Data flow is seen from the filter: on capture, sound enters at the bridge
                    // and leaves at the stream pin, so the stream pins below expect the opposite
                    // direction.
                    EXPECT_EQ(pin.PinDescriptor.DataFlow,
                              c.capture ? KSPIN_DATAFLOW_IN : KSPIN_DATAFLOW_OUT);
                    ASSERT_EQ(pin.PinDescriptor.DataRangesCount, 1u);
                    EXPECT_EQ(pin.PinDescriptor.DataRanges[0]->SubFormat,
                              KSDATAFORMAT_SUBTYPE_ANALOG);
                    EXPECT_EQ(pin.PinDescriptor.DataRanges[0]->Specifier,
                              KSDATAFORMAT_SPECIFIER_NONE);
                    if (os >= NTDDI_VISTA) {
                        EXPECT_EQ(*pin.PinDescriptor.Name, *SpdifCategory());
                        EXPECT_EQ(*pin.PinDescriptor.Category, *c.bridgeCategoryFrom60);
                    } else {
                        EXPECT_EQ(*pin.PinDescriptor.Name,
                                  c.capture ? kLineBridgeName : kSpeakerBridgeName);
                        EXPECT_EQ(*pin.PinDescriptor.Category,
                                  c.capture ? KSNODETYPE_LINE_CONNECTOR : KSNODETYPE_SPEAKER);
                    }
                    continue;
                }
                EXPECT_NE(pin.Dispatch, nullptr);
                // Capture pins carry one more flag bit, 0x10, than render pins.
                EXPECT_EQ(pin.Flags, c.capture ? 0x10011u : 0x10001u);
                EXPECT_EQ(pin.InstancesPossible, 1u);
                EXPECT_EQ(pin.InstancesNecessary, 0u);
                EXPECT_EQ(pin.PinDescriptor.InterfacesCount, 2u);
                EXPECT_EQ(pin.PinDescriptor.Communication, KSPIN_COMMUNICATION_SINK);
                EXPECT_EQ(*pin.PinDescriptor.Category, KSCATEGORY_AUDIO);
                EXPECT_EQ(pin.PinDescriptor.DataFlow,
                          c.capture ? KSPIN_DATAFLOW_OUT : KSPIN_DATAFLOW_IN);
                ASSERT_NE(pin.AllocatorFraming, nullptr);
                const KS_FRAMING_ITEM& item = pin.AllocatorFraming->FramingItem[0];
                EXPECT_EQ(pin.AllocatorFraming->CountItems, 1u);
                EXPECT_EQ(item.MemoryType, KSMEMORY_TYPE_KERNEL_NONPAGED);
                EXPECT_EQ(item.Flags, 0x80000003u);
                EXPECT_EQ(item.Frames, 2u);
                EXPECT_EQ(item.FramingRange.Range.MinFrameSize, 64u);
                EXPECT_EQ(item.FramingRange.Range.MaxFrameSize, 8192u);
                EXPECT_EQ(item.PhysicalRange.MaxFrameSize, 0xFFFFFFFFu);
                // Only the three-pin filter, Digital Out, has a pass-through pin, and it sits at
                // index 1 between the PCM pin and the bridge.
                EXPECT_EQ(AudioFilterFactory::IsPassThroughPin(c.endpointKind, p),
                          c.pins == 3 && p == 1);
                if (c.pins == 3 && p == 1) {
                    // The pass-through pin offers the four S/PDIF ranges only.
                    ASSERT_EQ(pin.PinDescriptor.DataRangesCount, 4u);
                    const PKSDATARANGE* r = pin.PinDescriptor.DataRanges;
                    ExpectRange(r[0], KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF,
                                KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, 16, 16);
                    ExpectRange(r[1], KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF,
                                KSDATAFORMAT_SPECIFIER_DSOUND, 16, 16);
                    ExpectRange(r[2], KSDATAFORMAT_SUBTYPE_WMA_SPDIF,
                                KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, 16, 16);
                    ExpectRange(r[3], KSDATAFORMAT_SUBTYPE_WMA_SPDIF, KSDATAFORMAT_SPECIFIER_DSOUND,
                                16, 16);
                } else {
                    // PCM pins offer one range twice, once for each specifier, with 16 to 32 bits
                    // per sample.
                    ASSERT_EQ(pin.PinDescriptor.DataRangesCount, 2u);
                    ExpectRange(pin.PinDescriptor.DataRanges[0], KSDATAFORMAT_SUBTYPE_PCM,
                                KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, 16, 32);
                    ExpectRange(pin.PinDescriptor.DataRanges[1], KSDATAFORMAT_SUBTYPE_PCM,
                                KSDATAFORMAT_SPECIFIER_DSOUND, 16, 32);
                }
            }
        }
    }
}

TEST_F(DescriptorTest, AReusedFactoryTakesTheNewRatesAndChannelsInEveryRange) {
    Boot();
    AudioFilterFactory* factory = FactoryNamed(u"Harlex Tavrin Audio Out 1-2");
    ASSERT_NE(factory, nullptr);
    // Both setters run before the descriptor is read, and the new limits must show up in the
    // ranges of pin 0, a stream pin in each layout above.
    factory->SetRateRange(32000, 192000);
    factory->SetChannelCount(6);
    const KSPIN_DESCRIPTOR_EX& pin = factory->FilterDescriptor()->PinDescriptors[0];
    for (ULONG r = 0; r < pin.PinDescriptor.DataRangesCount; ++r) {
        const auto* range =
            reinterpret_cast<const KSDATARANGE_AUDIO*>(pin.PinDescriptor.DataRanges[r]);
        EXPECT_EQ(range->MinimumSampleFrequency, 32000u);
        EXPECT_EQ(range->MaximumSampleFrequency, 192000u);
        EXPECT_EQ(range->MaximumChannels, 6u);
    }
    // The channel count must reach the stored description too, not just the ranges.
    EXPECT_EQ(factory->Description().channelCount, 6u);
}

} // namespace
