// The product's data: stream layouts by product index (entries 1 and 2 describe no channels), the
// MIDI layout, the latency table and the clock source. Layouts point into these constant tables,
// which every device shares.
#include "driver/ProductIdentity.h"
#include "driver/TestHooks.h"
#include "driver/UsbAudioDevice.h"
#include "driver/dsp/SampleFormat.h"

#include <cstring>

namespace {

// The outputs of one product. Both arrays hold one entry per output channel, and are null for a
// product without channels.
struct ProductStreamData {
    ULONG outputChannels;
    ULONG hostPlaybackChannels;
    const ULONG* outputJackCodes;
    const WCHAR* const* outputChannelNames;
    ULONG productValueA;
    ULONG productValueB;
};

constexpr ULONG kLineJacks[4] = {UaJackLine, UaJackLine, UaJackLine, UaJackLine};
const WCHAR* const kOutputNames[4] = {u"Out 1", u"Out 2", u"Out 3", u"Out 4"};
constexpr SubStreamLayout kPlaybackLayout[1] = {{0x80000001, 4, 0, 0}};

// Shares its index with kPlaybackLists and with FunctionIndex, so entries must keep the same order
// in both tables.
constexpr ProductStreamData kProducts[ProductLayoutCount] = {
    {4, 4, kLineJacks, kOutputNames, 0x217, 0x60},
    {0, 0, nullptr, nullptr, 0, 0},
    {0, 0, nullptr, nullptr, 0, 0},
};

// The playback layout list of each product: (count, descriptors).
struct PlaybackList {
    ULONG count;
    const SubStreamLayout* layouts;
};
constexpr PlaybackList kPlaybackLists[ProductLayoutCount] = {
    {1, kPlaybackLayout}, {0, nullptr}, {0, nullptr}};

// GetStreamLayout sets rateCount to a literal 1, which must change together with this list;
// ApplyStreamConfig refuses a configuration of more than one rate.
constexpr ULONG kRates[1] = {48000};
constexpr ULONG kPlaybackLeads[1] = {50};
constexpr ULONG kPeriodFrames[1] = {64};
constexpr ULONG kMaxPeriodFrames = 4096;
constexpr ULONG kMinLeadFrames = 512;
constexpr ULONG kDigitalOutputSubStream = 2;

// Buffer granularity, indexed by the configuration's generation plus the rate index.
constexpr ULONG kGranularity[ProductLayoutCount] = {32, 32, 32};
constexpr ULONG kGranularityBeyondTable = 64;

struct LatencyEntry {
    ULONG rate;
    ULONG input;
    ULONG output;
};
constexpr LatencyEntry kLatencies[1] = {{48000, 9, 9}};

// The MIDI layout's jack ids (0: not external) and pacing rates (0: unpaced).
constexpr LONG kMidiJackIds[1] = {0};
constexpr ULONG kMidiPacing[1] = {0};

} // namespace

HRESULT UsbAudioDevice::GetStreamLayout(ULONG productIndex, StreamConfig* layout) {
    // A test's layout is returned before the index is looked at, so any index succeeds with it.
    if (const StreamConfig* test = TestStreamLayout()) {
        *layout = *test;
        return S_OK;
    }
    HRESULT result = S_OK;
    if (productIndex >= ProductLayoutCount) {
        // The layout is filled even so: index 7 returns the error along with product 0's layout
        // and generation 0.
        result = E_INVALIDARG;
        productIndex = 0;
    }
    const ProductStreamData& product = kProducts[productIndex];
    *layout = StreamConfig{};
    // ApplyStreamConfig tells configurations apart by this number. The generation in use starts at
    // -1, so the first product layout counts as new, and applying the same one again changes
    // nothing.
    layout->generation = static_cast<LONG>(productIndex);
    // Only the output side comes from the product's entry; capture fields keep what StreamConfig{}
    // gives them.
    layout->outputChannels = product.outputChannels;
    layout->hostPlaybackChannels = product.hostPlaybackChannels;
    layout->outputJackCodes = product.outputJackCodes;
    layout->outputChannelNames = product.outputChannelNames;
    layout->playbackSubStreamCount = kPlaybackLists[productIndex].count;
    layout->playbackSubStreams = kPlaybackLists[productIndex].layouts;
    layout->digitalOutputSubStream = kDigitalOutputSubStream;
    layout->rateCount = 1;
    layout->rates = kRates;
    layout->playbackLeads = kPlaybackLeads;
    layout->periodFrames = kPeriodFrames;
    layout->maxPeriodFrames = kMaxPeriodFrames;
    layout->minLeadFrames = kMinLeadFrames;
    return result;
}

// The index is not checked against a table, since it serves only as the generation. The port name
// tables are members of this device, so the layout must not be used after the device is gone; the
// names are empty until Configure has filled them in.
HRESULT UsbAudioDevice::GetMidiLayout(ULONG productIndex, MidiConfig* layout) {
    if (const MidiConfig* test = TestMidiLayout()) {
        *layout = *test;
        return S_OK;
    }
    *layout = MidiConfig{static_cast<LONG>(productIndex),
                         1,
                         inputPortNames,
                         kMidiJackIds,
                         1,
                         outputPortNames,
                         kMidiJackIds,
                         kMidiPacing};
    return S_OK;
}

ULONG UsbAudioDevice::GetProductValueA() {
    // Relies on FunctionIndex staying below ProductLayoutCount, the length of the table.
    return kProducts[FunctionIndex()].productValueA;
}

ULONG UsbAudioDevice::GetProductValueB() {
    return kProducts[FunctionIndex()].productValueB;
}

const WCHAR* UsbAudioDevice::GetProductNameW() {
    return ProductFunctionNames[FunctionIndex()];
}

const char* UsbAudioDevice::GetProductNameA() {
    return ProductFunctionNamesA[FunctionIndex()];
}

ULONG UsbAudioDevice::GetBufferGranularity(ULONG rateIndex) {
    StreamConfig config;
    GetRuntime()->Engine().GetStreamConfig(&config);
    const ULONG generation = static_cast<ULONG>(config.generation);
    // The unsigned conversion sends negative generations here as well. The substitute that
    // ApplyStreamConfig makes when the rings fail also lands here: from generation 0 it carries
    // 0x7FFFFFFF and gets 64.
    if (generation >= ProductLayoutCount)
        return kGranularityBeyondTable;
    // The sum is taken in 64 bits so that a huge rate index cannot wrap back into the table.
    // Generation 1 with rate index 1 reads entry 2 and gives 32; generation 2 with rate index 1
    // makes 3, past the end, and gives 64.
    const ULONG64 entry = ULONG64{generation} + rateIndex;
    return entry < ProductLayoutCount ? kGranularity[entry] : kGranularityBeyondTable;
}

NTSTATUS UsbAudioDevice::GetLatencies(ULONG rate, ULONG bufferFrames, ULONG* input, ULONG* output) {
    ULONG engineInput = 0;
    ULONG engineOutput = 0;
    GetRuntime()->GetEngineLatency(rate, &engineInput, &engineOutput);
    ULONG tableInput = 0;
    ULONG tableOutput = 0;
    // A rate without an entry is no error and adds nothing. At 48000 with a 256-frame buffer each
    // direction is 9 + 256 = 265 plus the engine's part; at 44100 it is 256 plus that part.
    for (const LatencyEntry& entry : kLatencies) {
        if (entry.rate == rate) {
            tableInput = entry.input;
            tableOutput = entry.output;
        }
    }
    *input = tableInput + engineInput + bufferFrames;
    *output = tableOutput + engineOutput + bufferFrames;
    return STATUS_SUCCESS;
}

// The product's one clock, or a test's device variant's clocks (driver/TestHooks.h).
NTSTATUS UsbAudioDevice::GetClockSourceState(UaClockSourceState* state) {
    const TestClockSources* test = TestClockSourceList();
    *state = {0, test != nullptr ? test->count : 1, selectedSource.load()};
    return STATUS_SUCCESS;
}

NTSTATUS UsbAudioDevice::GetClockSourceInfo(ULONG index, UaClockSourceInfo* info) {
    const TestClockSources* test = TestClockSourceList();
    // A refused index leaves the caller's record unwritten.
    if (index >= (test != nullptr ? test->count : 1))
        return STATUS_UNSUCCESSFUL;
    *info = {};
    // The record was just cleared, so without type codes the first word stays 0, the internal
    // clock's code.
    if (test != nullptr && test->types != nullptr)
        info->Words[0] = test->types[index];
    return STATUS_SUCCESS;
}
