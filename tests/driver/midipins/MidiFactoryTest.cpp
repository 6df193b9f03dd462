// MIDI filter factories: which factories a port list gives, the descriptors of each kind, and the
// factories of the booted machine as a kernel-streaming client sees them.
#include "tests/driver/midipins/MidiPinFixture.h"

#include <gmock/gmock.h>

#include <array>

namespace {

using MidiPinTest::MidiPinFixture;
using testing::ElementsAreArray;

// Checks how MIDI ports become filter factories on three levels: the plans made from bare id
// lists, the descriptors a factory builds when called directly, and the filters a booted machine
// exposes. Plans points a MidiConfig at its own copies of the lists, which live until the call
// ends, and keeps the plans in the order the callback receives them. The machine tests go from a
// reference string to a handle with OpenFilter, from the handle to a Topology with Read, and
// compare its links with ExpectConnections. Boot has to come before such a lookup, and each test
// closes the handles it opened.
std::vector<MidiFactoryPlan> Plans(std::vector<LONG> inputs, std::vector<LONG> outputs) {
    MidiConfig ports;
    ports.inputCount = static_cast<ULONG>(inputs.size());
    ports.inputJackIds = inputs.data();
    ports.outputCount = static_cast<ULONG>(outputs.size());
    ports.outputJackIds = outputs.data();
    std::vector<MidiFactoryPlan> plans;
    PlanMidiFactories(ports, [&](const MidiFactoryPlan& plan) { plans.push_back(plan); });
    return plans;
}

TEST(MidiFactoryPairing, PortListsAndTheFactoriesTheyGive) {
    // Marks the side a plan does not have. The other numbers in a plan are positions in the input
    // and output lists, not jack ids: the lone output of id 3 is expected as index 0.
    constexpr ULONG N = NoMidiPort;
    struct Case {
        const char* what;
        std::vector<LONG> inputs;
        std::vector<LONG> outputs;
        std::vector<MidiFactoryPlan> expected;
    };
    // Outputs lead the order. With inputs {5, 2, 7} and outputs {2, 4}, output 0 has id 2 and
    // pairs with input 1, output 1 has id 4 and stays alone, then inputs 0 and 2 follow as
    // input-only. Skipped negative ids still take up their index, so {-1, 0} on both sides gives
    // the pair 1, 1 and not 0, 0.
    const Case cases[] = {
        {"the product: one input and one output of id 0", {0}, {0}, {{MidiBothWays, 0, 0}}},
        {"outputs {0, 1}, inputs {1, -1}",
         {1, -1},
         {0, 1},
         {{MidiOutputOnly, N, 0}, {MidiBothWays, 0, 1}}},
        {"an input alone", {0}, {}, {{MidiInputOnly, 0, N}}},
        {"an output alone", {}, {3}, {{MidiOutputOnly, N, 0}}},
        {"negative ids only", {-1, -2}, {-1}, {}},
        {"equal negative ids are no pair", {-1, 0}, {-1, 0}, {{MidiBothWays, 1, 1}}},
        {"inputs unpaired come after every output, in order",
         {5, 2, 7},
         {2, 4},
         {{MidiBothWays, 1, 0},
          {MidiOutputOnly, N, 1},
          {MidiInputOnly, 0, N},
          {MidiInputOnly, 2, N}}},
        {"no ports", {}, {}, {}},
    };
    // The matcher compares order and length too, so a plan too many or two plans swapped fails the
    // case.
    for (const Case& c : cases)
        EXPECT_THAT(Plans(c.inputs, c.outputs), ElementsAreArray(c.expected)) << c.what;
}

class MidiFactoryTest : public MidiPinFixture {
protected:
    // Pin count, node types and connections of a filter, asked through its handle.
    struct Topology {
        ULONG pins = 0;
        std::vector<GUID> nodes;
        std::vector<KSTOPOLOGY_CONNECTION> connections;
    };
    // A list request that fails leaves its vector empty and Read still returns, because the ASSERT
    // leaves only the lambda. Callers therefore check the sizes before they index into the lists.
    Topology Read(HANDLE filter) {
        Topology t;
        KSP_PIN pinRequest{};
        pinRequest.Property = {{{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET}}};
        // The pin count belongs to the whole filter, so just the KSPROPERTY part of the request is
        // sent, without a pin id.
        EXPECT_EQ(Request(filter, &pinRequest, sizeof(KSPROPERTY), &t.pins, sizeof t.pins),
                  ERROR_SUCCESS);
        auto list = [&](ULONG id, auto& out) {
            KSPROPERTY request{{{KSPROPSETID_Topology, id, KSPROPERTY_TYPE_GET}}};
            // The answer is an 8-byte head followed by 16-byte entries, for nodes and connections
            // alike. Five connections take 8 + 80 = 88 bytes; beyond 31 entries the buffer would
            // have to grow.
            alignas(8) BYTE buffer[512]{};
            ASSERT_EQ(Request(filter, &request, sizeof request, buffer, sizeof buffer),
                      ERROR_SUCCESS);
            KSMULTIPLE_ITEM head;
            std::memcpy(&head, buffer, sizeof head);
            out.resize(head.Count);
            std::memcpy(out.data(), buffer + sizeof head, head.Count * sizeof out[0]);
        };
        list(KSPROPERTY_TOPOLOGY_NODES, t.nodes);
        list(KSPROPERTY_TOPOLOGY_CONNECTIONS, t.connections);
        return t;
    }
    // A bytewise compare is enough because a connection is four ULONGs with no padding between
    // them.
    static bool Same(const KSTOPOLOGY_CONNECTION& a, const KSTOPOLOGY_CONNECTION& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    // Connections must come in the expected order. The size check comes first so that the loop
    // cannot index past the end of the shorter list.
    void ExpectConnections(const Topology& t, std::vector<KSTOPOLOGY_CONNECTION> expected) {
        ASSERT_EQ(t.connections.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(Same(t.connections[i], expected[i])) << "connection " << i;
    }
    // A reference without an interface gives the same INVALID_HANDLE_VALUE as a failed open, so
    // callers have one value to test.
    HANDLE OpenFilter(const char16_t* reference) {
        const std::u16string path = FactoryPath(reference);
        if (path.empty())
            return INVALID_HANDLE_VALUE;
        return CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    }
};

// As the node of a connection end, this means the filter itself, and the number after it is a
// filter pin. {F, 1, 0, 1} thus runs from filter pin 1 to pin 1 of node 0.
constexpr ULONG F = KSFILTER_NODE;

TEST_F(MidiFactoryTest, TheProductHasOneEnabledBothWaysFactoryNamedAfterItsOutput) {
    Boot();
    for (const GUID& category : {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE, KSCATEGORY_RENDER})
        EXPECT_NE(FactoryPath(MidiPinTest::kProductReference, category), u"");
    EXPECT_EQ(InterfaceValue(MidiPinTest::kProductReference, u"FriendlyName"), u"Tavrin Audio");
    EXPECT_NE(InterfaceValue(MidiPinTest::kProductReference, u"CLSID"), u"");

    HANDLE filter = OpenFilter(MidiPinTest::kProductReference);
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
    const Topology t = Read(filter);
    EXPECT_EQ(t.pins, 5u);
    ASSERT_EQ(t.nodes.size(), 2u);
    EXPECT_EQ(t.nodes[0], KSNODETYPE_SYNTHESIZER);
    EXPECT_EQ(t.nodes[1], KSNODETYPE_SYNTHESIZER);
    // Pin 0 goes straight to bridge pin 2, while pin 1 reaches the same bridge through node 0. The
    // capture path runs from bridge pin 3 through node 1 to pin 4.
    ExpectConnections(t, {{F, 0, F, 2}, {F, 1, 0, 1}, {0, 0, F, 2}, {F, 3, 1, 1}, {1, 0, F, 4}});
    EXPECT_EQ(Context()->OpenFilters(), 1);
    CloseHandle(filter);
    EXPECT_EQ(Context()->OpenFilters(), 0);
}

// Two cables each way: outputs of ids 0 and 1, inputs of ids 1 and -1 (an external jack).
struct TwoCableLayout {
    const WCHAR* inputNames[2] = {u"Port B", u"Jack In"};
    const WCHAR* outputNames[2] = {u"Port A", u"Port B"};
    LONG inputIds[2] = {1, -1};
    LONG outputIds[2] = {0, 1};
    ULONG pacing[2] = {0, 0};
    // Points into the arrays of this same object. A copied layout would still refer to the arrays
    // of the original, so it is used in place.
    MidiConfig config{0, 2, inputNames, inputIds, 2, outputNames, outputIds, pacing};
};

TEST_F(MidiFactoryTest, AnOutputAlonePairedPortsAndAnExternalJackOnTwoCables) {
    // Static, so that the layout still exists when the fixture's TearDown runs after the locals of
    // the test are gone.
    static TwoCableLayout layout;
    MachineSim::MachineOptions options;
    options.device.midiCables = 2;
    options.midiLayout = &layout.config;
    Boot(options);

    HANDLE outputOnly = OpenFilter(u"PORTA");
    ASSERT_NE(outputOnly, INVALID_HANDLE_VALUE);
    Topology t = Read(outputOnly);
    EXPECT_EQ(t.pins, 3u);
    EXPECT_EQ(t.nodes.size(), 1u);
    ExpectConnections(t, {{F, 0, F, 2}, {F, 1, 0, 1}, {0, 0, F, 2}});
    EXPECT_NE(FactoryPath(u"PORTA", KSCATEGORY_RENDER), u"");
    EXPECT_EQ(FactoryPath(u"PORTA", KSCATEGORY_CAPTURE), u"") << "an output alone";
    CloseHandle(outputOnly);

    // Input 0 and output 1 share id 1, so they are expected as one filter with the five pins of
    // both directions.
    HANDLE both = OpenFilter(u"PORTB");
    ASSERT_NE(both, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read(both).pins, 5u);
    CloseHandle(both);
    EXPECT_EQ(FactoryPath(u"JACKIN"), u"") << "an external jack gets no filter";
}

TEST_F(MidiFactoryTest, DescriptorsOfEachKindAndASecondBuild) {
    Boot();
    struct Case {
        ULONG kind;
        ULONG pins;
        std::vector<ULONG> renderPins;
        std::vector<ULONG> capturePins;
        std::vector<ULONG> bridges;
    };
    // The three lists of a case together name each pin once: 0 + 1 + 1 = 2, 2 + 0 + 1 = 3 and 2 +
    // 1 + 2 = 5. A pin added to a descriptor needs a place in one of them.
    const Case cases[] = {
        {MidiInputOnly, 2, {}, {1}, {0}},
        {MidiOutputOnly, 3, {0, 1}, {}, {2}},
        {MidiBothWays, 5, {0, 1}, {4}, {2, 3}},
    };
    for (const Case& c : cases) {
        // Each kind needs a fresh factory, since one that has built its descriptor refuses to
        // build again.
        MidiFilterFactory factory(0, 0);
        ASSERT_EQ(factory.BuildFilterDescriptor(c.kind), S_OK);
        EXPECT_EQ(factory.BuildFilterDescriptor(c.kind), E_FAIL) << "a second build";
        // Read after the refused second build, so the checks below also show that the first
        // descriptor survived it.
        const KSFILTER_DESCRIPTOR* d = factory.FilterDescriptor();
        ASSERT_EQ(d->PinDescriptorsCount, c.pins);
        for (ULONG id : c.renderPins) {
            const KSPIN_DESCRIPTOR_EX& pin = d->PinDescriptors[id];
            EXPECT_EQ(pin.PinDescriptor.DataFlow, KSPIN_DATAFLOW_IN);
            EXPECT_EQ(pin.Flags, 0x10001u);
            EXPECT_EQ(pin.InstancesPossible, 4u);
            EXPECT_EQ(pin.AllocatorFraming->FramingItem[0].Frames, 2u);
            EXPECT_EQ(pin.AllocatorFraming->FramingItem[0].FramingRange.Range.MaxFrameSize, 8192u);
            EXPECT_EQ(pin.PinDescriptor.DataRangesCount, 1u);
        }
        for (ULONG id : c.capturePins) {
            const KSPIN_DESCRIPTOR_EX& pin = d->PinDescriptors[id];
            EXPECT_EQ(pin.PinDescriptor.DataFlow, KSPIN_DATAFLOW_OUT);
            EXPECT_EQ(pin.AllocatorFraming->FramingItem[0].Frames, 0u);
            EXPECT_EQ(pin.AllocatorFraming->FramingItem[0].FramingRange.Range.MinFrameSize, 4096u);
            ASSERT_EQ(pin.PinDescriptor.DataRangesCount, 2u);
            EXPECT_EQ(pin.PinDescriptor.DataRanges[0]->SubFormat, KSDATAFORMAT_SUBTYPE_MIDI);
            EXPECT_EQ(pin.PinDescriptor.DataRanges[1]->SubFormat, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
        }
        // Bridge pins stand for the cable side: with no dispatch table and no possible instances,
        // a client cannot connect to them.
        for (ULONG id : c.bridges) {
            const KSPIN_DESCRIPTOR_EX& pin = d->PinDescriptors[id];
            EXPECT_EQ(pin.Dispatch, nullptr);
            EXPECT_EQ(pin.InstancesPossible, 0u);
            EXPECT_EQ(pin.PinDescriptor.DataRanges[0]->SubFormat, KSDATAFORMAT_SUBTYPE_MIDI_BUS);
        }
    }
}

} // namespace
