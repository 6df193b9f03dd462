// The USB audio device base and the product device on the booted machine: the product index by
// idProduct, the nearest rate, stream layouts, applying configurations, latencies and the clock
// source.
#include "tests/driver/MachineFixture.h"
#include "tests/driver/device/DeviceLayouts.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using MachineTest::DeviceLayout;
using MachineTest::MachineFixture;

class DeviceBaseTest : public MachineFixture {};

// A listener standing in for the device context.
class CountingListener final : public UsbAudioDeviceListener {
public:
    void OnDeviceChanged(const UaClockSourceState&, ULONG, ULONG) override { ++deviceChanged; }
    void OnTopologyChanged() override { ++topologyChanged; }
    void OnStateChanged() override { ++stateChanged; }
    void OnRequestEvent() override { ++requestEvents; }
    void OnStateChangedAgain() override { ++stateChanged; }

    int deviceChanged = 0;
    int topologyChanged = 0;
    int stateChanged = 0;
    int requestEvents = 0;
};

// The configuration's layout follows the product ID (0, 1, 2 in table order, else 0); the MIDI
// layout is always 0; names and product words are looked up from entry 2 down, else entry 0.
TEST_F(DeviceBaseTest, TheProductIdChoosesLayoutNameAndProductWords) {
    struct Case {
        USHORT productId;
        LONG streamLayout;
        ULONG outputs;
        const char* name;
        ULONG valueA;
        ULONG valueB;
    };
    const Case cases[] = {
        {0x103B, 0, 4, "Tavrin Audio", 0x217, 0x60},
        {0x1033, 0, 4, "Tavrin Audio", 0x217, 0x60},
        {0x203B, 1, 0, "Tavrin Graphics", 0, 0},
        {0x003B, 2, 0, "Tavrin Control", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId);
        MachineSim::MachineOptions options;
        options.device.productId = c.productId;
        Boot(options);
        EXPECT_EQ(Device()->StreamGeneration(), c.streamLayout);
        EXPECT_EQ(Device()->MidiGeneration(), 0);
        EXPECT_EQ(Device()->GetProductId(), c.productId);
        EXPECT_STREQ(Device()->GetProductNameA(), c.name);
        StreamConfig config;
        Device()->GetStreamConfig(&config);
        EXPECT_EQ(config.generation, c.streamLayout);
        EXPECT_EQ(config.outputChannels, c.outputs);
        HANDLE control = OpenControl();
        ASSERT_NE(control, INVALID_HANDLE_VALUE);
        UaDeviceInfo info{};
        ASSERT_EQ(Get(control, KSPROPERTY_UADEVICE_INFO, info), ERROR_SUCCESS);
        EXPECT_EQ(info.ProductId, c.productId);
        EXPECT_EQ(info.OutputChannels, c.outputs);
        EXPECT_STREQ(info.ProductName, c.name);
        EXPECT_EQ(info.ProductValueA, c.valueA);
        EXPECT_EQ(info.ProductValueB, c.valueB);
        // The MIDI ports are named after the function.
        MidiConfig midi;
        Device()->GetMidiPortList(&midi);
        ASSERT_EQ(midi.inputCount, 1u);
        ASSERT_EQ(midi.outputCount, 1u);
        const std::u16string wide(Device()->GetProductNameW());
        EXPECT_EQ(std::u16string(midi.inputNames[0]), wide);
        EXPECT_EQ(std::u16string(midi.outputNames[0]), wide);
        EXPECT_EQ(ShutDown(), "");
    }
}

TEST_F(DeviceBaseTest, NearestRateTakesTheCloserNeighbourAndTheLowerOnATie) {
    const ULONG rates[] = {44100, 48000, 96000};
    struct Case {
        ULONG rate;
        ULONG index;
    };
    for (const Case& c : {Case{46050, 0}, Case{46051, 1}, Case{20000, 0}, Case{192000, 2},
                          Case{44100, 0}, Case{48000, 1}, Case{72000, 1}, Case{72001, 2}}) {
        EXPECT_EQ(UsbAudioDevice::NearestRateIndex(rates, 3, c.rate), c.index) << c.rate;
    }
    EXPECT_EQ(UsbAudioDevice::NearestRateIndex(nullptr, 0, 48000), 0u);

    // On the device the out value is the configuration's generation, not a rate.
    DeviceLayout layout(7, 0);
    MachineSim::MachineOptions options;
    options.streamLayout = &layout.config;
    Boot(options);
    LONG generation = -1;
    EXPECT_EQ(Device()->FindNearestRate(44100, &generation), 0u);
    EXPECT_EQ(generation, 7);
}

TEST_F(DeviceBaseTest, StreamLayoutsOfTheProductTable) {
    Boot();
    StreamConfig layout;
    layout.generation = 77;
    layout.inputChannels = 77;
    EXPECT_EQ(Device()->GetStreamLayout(3, &layout), E_INVALIDARG);
    EXPECT_EQ(layout.generation, 0) << "product 0's layout";
    EXPECT_EQ(layout.outputChannels, 4u);
    EXPECT_EQ(layout.hostPlaybackChannels, 4u);
    ASSERT_EQ(layout.playbackSubStreamCount, 1u);
    EXPECT_EQ(layout.playbackSubStreams[0].format, 0x80000001u);
    EXPECT_EQ(layout.playbackSubStreams[0].channels, 4u);
    EXPECT_EQ(std::u16string(layout.outputChannelNames[3]), u"Out 4");
    EXPECT_EQ(layout.outputJackCodes[0], UaJackLine);
    EXPECT_EQ(layout.digitalOutputSubStream, 2u);
    EXPECT_EQ(layout.inputChannels, 0u);
    EXPECT_EQ(layout.captureSubStreamCount, 0u);
    ASSERT_EQ(layout.rateCount, 1u);
    EXPECT_EQ(layout.rates[0], 48000u);
    EXPECT_EQ(layout.playbackLeads[0], 50u);
    EXPECT_EQ(layout.periodFrames[0], 64u);
    EXPECT_EQ(layout.maxPeriodFrames, 4096u);
    EXPECT_EQ(layout.minLeadFrames, 512u);

    EXPECT_EQ(Device()->GetStreamLayout(2, &layout), S_OK);
    EXPECT_EQ(layout.generation, 2);
    EXPECT_EQ(layout.outputChannels, 0u);
    EXPECT_EQ(layout.playbackSubStreamCount, 0u);
    EXPECT_EQ(layout.rateCount, 1u);
    EXPECT_EQ(layout.maxPeriodFrames, 4096u);
}

TEST_F(DeviceBaseTest, ApplyingConfigurations) {
    Boot();
    CountingListener listener;
    Device()->SetListener(&listener);
    StreamConfig layout;
    Device()->GetStreamLayout(0, &layout);
    EXPECT_EQ(Device()->ApplyStreamConfig(layout), S_FALSE) << "generation in use";

    StreamConfig twoRates = layout;
    const ULONG rates[2] = {44100, 48000};
    twoRates.generation = 9;
    twoRates.rateCount = 2;
    twoRates.rates = rates;
    EXPECT_EQ(Device()->ApplyStreamConfig(twoRates), E_INVALIDARG);
    EXPECT_EQ(Device()->StreamGeneration(), 0);
    EXPECT_EQ(listener.topologyChanged, 0);

    // Stopped, the engine takes configurations again; without its ring blocks it takes an empty
    // one under a generation of its own, and the listener is told.
    ASSERT_EQ(machine->QueryStop(), STATUS_SUCCESS);
    ASSERT_EQ(machine->Stop(), STATUS_SUCCESS);
    // Larger rings than the ones in use, so that new blocks are needed.
    StreamConfig next = layout;
    next.generation = 5;
    next.minLeadFrames = 1024;
    {
        NtSim::ScopedPoolFault noRings(EngineRingTag, NtSim::FaultPlan::Always());
        EXPECT_EQ(Device()->ApplyStreamConfig(next), S_OK);
    }
    EXPECT_EQ(listener.topologyChanged, 1);
    EXPECT_EQ(Device()->StreamGeneration(), 5);
    StreamConfig taken;
    Device()->GetStreamConfig(&taken);
    EXPECT_EQ(static_cast<ULONG>(taken.generation), 5u + 0x7FFFFFFFu);
    EXPECT_EQ(taken.outputChannels, 0u);
    EXPECT_EQ(taken.hostPlaybackChannels, 0u);
    EXPECT_EQ(taken.playbackSubStreamCount, 0u);
    EXPECT_EQ(taken.rateCount, 1u);

    next.generation = 6;
    EXPECT_EQ(Device()->ApplyStreamConfig(next), S_OK);
    EXPECT_EQ(listener.topologyChanged, 2);
    Device()->GetStreamConfig(&taken);
    EXPECT_EQ(taken.generation, 6);
    EXPECT_EQ(taken.outputChannels, 4u);
    Device()->SetListener(Context());
}

// The latency table adds 9 frames each way at 48000 Hz only; the engine's part and the buffer
// always count. The engine's part comes from the product's per-rate value P = 50 (its one rate is
// the nearest to both) and the default allowance of 3 transfers: output P + P / 2 = 75, input
// P x (3 - 1) + 75 = 175.
TEST_F(DeviceBaseTest, LatenciesAddTheTableAtItsRateOnly) {
    Boot();
    struct Case {
        ULONG rate;
        ULONG input;
        ULONG output;
    };
    for (const Case& c :
         {Case{48000, 9 + 175 + 256, 9 + 75 + 256}, Case{44100, 175 + 256, 75 + 256}}) {
        SCOPED_TRACE(c.rate);
        ULONG input = 0;
        ULONG output = 0;
        ASSERT_EQ(Device()->GetLatencies(c.rate, 256, &input, &output), STATUS_SUCCESS);
        EXPECT_EQ(input, c.input);
        EXPECT_EQ(output, c.output);
    }
}

TEST_F(DeviceBaseTest, TheInternalClockIsTheOnlySource) {
    Boot();
    EXPECT_EQ(Device()->SelectedClockSource(), 0u);
    EXPECT_FALSE(Device()->HasExternalClock());
    EXPECT_EQ(Device()->GetSyncState(), 1u);
    EXPECT_FALSE(Device()->SyncTimer().IsArmed());

    // Selecting the source already selected fails, and the sync timer stops all the same.
    Device()->SyncTimer().Start(0);
    ASSERT_TRUE(Device()->SyncTimer().IsArmed());
    EXPECT_EQ(Device()->SetClockSource(0), STATUS_UNSUCCESSFUL);
    EXPECT_FALSE(Device()->SyncTimer().IsArmed());
    EXPECT_EQ(Device()->SetClockSource(1), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Device()->SelectedClockSource(), 0u);

    UaClockSourceInfo info;
    EXPECT_EQ(Device()->GetClockSourceInfo(0, &info), STATUS_SUCCESS);
    EXPECT_EQ(Device()->GetClockSourceInfo(1, &info), STATUS_UNSUCCESSFUL);

    // One entry, "Internal" and current; entries 1 to 11 of the caller's buffer stay as they were.
    UaClockSources sources;
    std::memset(&sources, 0x5A, sizeof sources);
    EXPECT_EQ(Device()->GetClockSources(&sources), 0u);
    EXPECT_EQ(sources.Count, 1u);
    EXPECT_EQ(sources.Entries[0].Index, 0u);
    EXPECT_EQ(sources.Entries[0].AssociatedChannel, 0u);
    EXPECT_EQ(sources.Entries[0].AssociatedGroup, 0u);
    EXPECT_EQ(sources.Entries[0].IsCurrent, 1u);
    EXPECT_STREQ(sources.Entries[0].Name, "Internal");
    const auto* rest = reinterpret_cast<const BYTE*>(&sources.Entries[1]);
    for (size_t i = 0; i < sizeof(UaClockSourceEntry) * 11; ++i)
        ASSERT_EQ(rest[i], 0x5A) << "byte " << i << " after the first entry";
}

TEST_F(DeviceBaseTest, OptionsThisProductDoesNotHave) {
    Boot();
    EXPECT_EQ(Device()->SetDeviceOption(48000), static_cast<NTSTATUS>(0xC0000001));
    EXPECT_EQ(Device()->PrepareRateChange(48000), static_cast<NTSTATUS>(0xC0000001));
    EXPECT_EQ(Device()->SetTimedOption(TRUE, 1), static_cast<HRESULT>(0x80004005));
    ULONG value = 0xFFFF;
    EXPECT_EQ(Device()->GetReservedOption(&value), static_cast<HRESULT>(0x80004001));
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(Device()->GetBlockFlag());
    EXPECT_EQ(Device()->GetMaxPacketFrames(), 64u);
    // The granularity table's entry is the layout's index plus the rate index: 32 for the three
    // products' entries, 64 past them.
    EXPECT_EQ(Device()->GetBufferGranularity(0), 32u);
    EXPECT_EQ(Device()->GetBufferGranularity(2), 32u);
    EXPECT_EQ(Device()->GetBufferGranularity(3), 64u);
    EXPECT_EQ(Device()->GetBlock1024(nullptr), 0);
    std::vector<BYTE> block(1024 + 1, 0xA5);
    EXPECT_EQ(Device()->GetBlock1024(block.data()), 0);
    EXPECT_EQ(std::count(block.begin(), block.end() - 1, BYTE{0}), 1024);
    EXPECT_EQ(block.back(), 0xA5);
    ULONG first = 0;
    ULONG second = 0;
    Device()->GetAudioCounts(&first, &second);
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(std::u16string(Device()->GetHardwareId()), u"USB\\VID_7A51&PID_1033");
}

} // namespace
