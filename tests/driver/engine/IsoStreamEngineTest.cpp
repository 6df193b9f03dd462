// The streaming engine against the fake runtime and a recording listener: transfer placement,
// bounce copies, render writes and the matrix, the device cycle, rates, meters, loopback and
// monitoring, and bad input.
#include "tests/driver/ReferenceSamples.h"
#include "tests/driver/engine/EngineTestSupport.h"
#include "tests/driver/engine/TransportStandIn.h"

#include <cstring>

using namespace EngineTest;

namespace {

constexpr ULONG RingFrames = 3 * MinLead + 48000 * 3 / 1000; // 1680 with the product layout
constexpr Gain Half = UnityGain / 2;

// Frames of 4 interleaved 16-bit channels; channel c of frame f is sample(f, c).
template <class Sample>
std::vector<BYTE> S16Frames(ULONG frames, Sample sample) {
    std::vector<BYTE> bytes(frames * 8);
    for (ULONG f = 0; f < frames; ++f)
        for (ULONG c = 0; c < 4; ++c) {
            const USHORT v = sample(f, c);
            bytes[f * 8 + c * 2] = static_cast<BYTE>(v);
            bytes[f * 8 + c * 2 + 1] = static_cast<BYTE>(v >> 8);
        }
    return bytes;
}

USHORT Ramp(ULONG f, ULONG c) {
    return static_cast<USHORT>(0x100 * (c + 1) + f);
}

USHORT S16At(const BYTE* frame, ULONG channel) {
    return static_cast<USHORT>(frame[channel * 2] | frame[channel * 2 + 1] << 8);
}

class IsoStreamEngineTest : public EngineFixture {
protected:
    // Configures `device` under `generation` with the positions reset, and finds where each
    // playback sub-stream's ring block starts: the first transfer after a reset goes to frame 0.
    void Start(const DeviceLayout& device, LONG generation = 1) {
        layout = device;
        ASSERT_EQ(Configure(layout, generation), S_OK);
        this->generation = generation;
        base.clear();
        for (ULONG s = 0; s < layout.playback.size(); ++s) {
            engine.ResetPositions(false);
            void* buffer = nullptr;
            AtDispatch([&] { engine.SubmitPlaybackTransfer(1, 1, s, &buffer, false, 0, 1); });
            base.push_back(static_cast<BYTE*>(buffer));
            ASSERT_NE(buffer, nullptr);
        }
        engine.ResetPositions(false);
        engine.ClearRings(false);
        listener.periods.clear();
        listener.events.clear();
        listener.rates.clear();
    }

    BYTE* Frame(ULONG subStream, ULONG frame) {
        return base[subStream] + size_t{layout.playback[subStream].FrameBytes()} * frame;
    }

    // The ring frame that `address` points at, or -1 for null.
    LONG FrameOf(ULONG subStream, const void* address) {
        if (address == nullptr)
            return -1;
        return static_cast<LONG>((static_cast<const BYTE*>(address) - base[subStream]) /
                                 layout.playback[subStream].FrameBytes());
    }

    HRESULT Write(LONG& position, const std::vector<BYTE>& data, ULONG frames,
                  LONG writerGeneration) {
        const void* buffers[] = {data.data()};
        return AtDispatch([&] {
            return engine.ProcessPlayback(writerGeneration, &position, buffers, frames, S16LE, 4,
                                          0);
        });
    }
    HRESULT Write(LONG& position, const std::vector<BYTE>& data, ULONG frames) {
        return Write(position, data, frames, generation);
    }

    LONG Cycle(ULONG cycleFrames, ULONG consumed, void** capture = nullptr, ULONG flags = 0,
               ULONG extraLead = 0) {
        return AtDispatch([&] {
            return engine.ProcessCycle(0, capture, cycleFrames, flags, consumed, extraLead);
        });
    }

    DeviceLayout layout;
    LONG generation = 1;
    std::vector<BYTE*> base;
};

TEST_F(IsoStreamEngineTest, BeforeAnyConfigurationEveryTransferGetsNull) {
    BYTE own[384];
    for (void* offered : {static_cast<void*>(nullptr), static_cast<void*>(own)}) {
        void* buffer = offered;
        AtDispatch([&] { engine.SubmitPlaybackTransfer(5, 48, 0, &buffer, false, 4, 48); });
        EXPECT_EQ(buffer, nullptr);
    }
    LONG position = 0;
    const std::vector<BYTE> data(48 * 8, 1);
    const void* buffers[] = {data.data()};
    EXPECT_EQ(engine.ProcessPlayback(-1, &position, buffers, 48, S16LE, 4, 0), S_OK);
    EXPECT_EQ(engine.ProcessPlayback(0, &position, buffers, 48, S16LE, 4, 0), E_PENDING);
}

TEST_F(IsoStreamEngineTest, TransfersArePlacedAlongTheChainOfIds) {
    Start(DuplexLayout());
    struct Step {
        LONG id;
        ULONG frames;
        ULONG subStream;
        LONG previous;
        ULONG previousFrames;
        ULONG expectedSubStream;
        LONG expectedFrame; // -1: null
    };
    const Step steps[] = {
        {10, 48, 0, 9, 48, 0, 0},    // the first since the reset
        {10, 50, 1, 9, 48, 1, 0},    // the same id on the other sub-stream, with more frames
        {11, 48, 0, 10, 50, 0, 50},  // after the largest count of the last id
        {11, 48, 1, 10, 50, 1, 50},  //
        {13, 48, 0, 12, 48, 0, 146}, // 12 was skipped: saved at 50 + 48, 13 after it
        {12, 48, 0, 11, 48, 0, 98},  // the saved id, late
        {11, 48, 1, 10, 50, 1, -1},  // any other older id
        {14, 48, 1, 13, 48, 1, 194}, //
        {14, 48, 7, 13, 48, 0, 194}, // a sub-stream beyond the layout counts as the first
    };
    for (const Step& step : steps) {
        void* buffer = nullptr;
        AtDispatch([&] {
            engine.SubmitPlaybackTransfer(step.id, step.frames, step.subStream, &buffer, false,
                                          step.previous, step.previousFrames);
        });
        EXPECT_EQ(FrameOf(step.expectedSubStream, buffer), step.expectedFrame)
            << "id " << step.id << " sub-stream " << step.subStream;
    }
}

// The runtime's own buffer gets a copy unless the transfer can go out of the ring as it is.
TEST_F(IsoStreamEngineTest, CopiesAreMadeForForcedOrPageCrossingTransfers) {
    Start(ProductLayout());
    LONG position = 0;
    ASSERT_EQ(Write(position, S16Frames(600, Ramp), 600), S_OK);
    struct Case {
        ULONG transfer; // starts at frame 48 x transfer, 384 bytes
        bool forceCopy;
        bool copied;
    };
    const Case cases[] = {
        {0, false, false}, // bytes 0 .. 383: one page
        {1, true, true},   // forced
        {9, false, false}, // bytes 3456 .. 3839
        {10, false, true}, // bytes 3840 .. 4223 cross a page
        {11, false, false},
    };
    std::vector<BYTE> own(384);
    for (ULONG t = 0, c = 0; t <= 11; ++t) {
        std::fill(own.begin(), own.end(), 0xEE);
        void* buffer = own.data();
        const bool force = c < std::size(cases) && cases[c].transfer == t && cases[c].forceCopy;
        AtDispatch([&] {
            engine.SubmitPlaybackTransfer(static_cast<LONG>(t), 48, 0, &buffer, force,
                                          static_cast<LONG>(t) - 1, 48);
        });
        if (c < std::size(cases) && cases[c].transfer == t) {
            if (cases[c].copied) {
                EXPECT_EQ(buffer, own.data()) << "transfer " << t;
                EXPECT_EQ(std::memcmp(own.data(), Frame(0, 48 * t), 384), 0) << "transfer " << t;
            } else {
                EXPECT_EQ(buffer, Frame(0, 48 * t)) << "transfer " << t;
            }
            ++c;
        }
        AtDispatch([&] { engine.ReleaseBounce(0, 0, 0, own.data()); });
    }
}

TEST_F(IsoStreamEngineTest, WithSixtyThreeLiveCopiesTheNextGoesInPlace) {
    Start(ProductLayout());
    std::vector<std::vector<BYTE>> buffers(66, std::vector<BYTE>(384));
    std::vector<void*> results;
    auto submit = [&](ULONG t) {
        void* buffer = buffers[t].data();
        AtDispatch([&] {
            engine.SubmitPlaybackTransfer(static_cast<LONG>(t), 48, 0, &buffer, true,
                                          static_cast<LONG>(t) - 1, 48);
        });
        return buffer;
    };
    for (ULONG t = 0; t < 63; ++t)
        ASSERT_EQ(submit(t), buffers[t].data()) << t;
    EXPECT_EQ(submit(63), Frame(0, 63 * 48 % RingFrames));
    AtDispatch([&] { engine.ReleaseBounce(0, 0, 0, buffers[20].data()); });
    EXPECT_EQ(submit(64), buffers[64].data());
    EXPECT_EQ(submit(65), Frame(0, 65 * 48 % RingFrames));
}

// Live copies are refreshed by every write that overlaps them, until they are released; removing
// entries from the middle of a live range that wraps the bounce ring keeps the others in order.
TEST_F(IsoStreamEngineTest, WritesRefreshLiveCopiesAndReleasesKeepTheOthers) {
    Start(ProductLayout());
    constexpr ULONG Transfers = 96;
    std::vector<std::vector<BYTE>> buffers(Transfers, std::vector<BYTE>(384));
    std::vector<bool> live(Transfers, false);
    auto frameOf = [](ULONG t) { return 48 * t % RingFrames; };
    ULONG next = 0;
    auto submit = [&](ULONG count) {
        for (ULONG i = 0; i < count; ++i, ++next) {
            void* buffer = buffers[next].data();
            AtDispatch([&] {
                engine.SubmitPlaybackTransfer(static_cast<LONG>(next), 48, 0, &buffer, true,
                                              static_cast<LONG>(next) - 1, 48);
            });
            ASSERT_EQ(buffer, buffers[next].data()) << next;
            live[next] = true;
        }
    };
    auto release = [&](ULONG t) {
        AtDispatch([&] { engine.ReleaseBounce(0, 0, 0, buffers[t].data()); });
        live[t] = false;
    };

    submit(40); // bounce slots 0 .. 39
    for (ULONG t = 0; t < 30; ++t)
        release(t); // the tail moves to slot 30
    submit(40);     // slots 40 .. 63 and 0 .. 15: the live range wraps
    release(74);    // slot 10, below the tail; its frames 192 .. 239
    release(40);    // slot 40, above the tail; its frames 240 .. 287

    const ULONG from = 96;
    const ULONG frames = 400;
    LONG position = from;
    ASSERT_EQ(Write(position, S16Frames(frames, Ramp), frames), S_OK);

    int refreshed = 0;
    for (ULONG t = 0; t < next; ++t) {
        const ULONG f = frameOf(t);
        const bool overlaps = f + 48 > from && f < from + frames;
        if (live[t]) {
            EXPECT_EQ(std::memcmp(buffers[t].data(), Frame(0, f), 384), 0) << "transfer " << t;
            refreshed += overlaps ? 1 : 0;
        } else {
            EXPECT_EQ(std::count(buffers[t].begin(), buffers[t].end(), 0), 384)
                << "released transfer " << t << " was refreshed";
        }
    }
    EXPECT_GE(refreshed, 10);
    // 48 entries remain: 15 more copies fit, the 16th goes in place.
    std::vector<std::vector<BYTE>> more(16, std::vector<BYTE>(384));
    for (ULONG i = 0; i < 16; ++i) {
        void* buffer = more[i].data();
        AtDispatch([&] {
            engine.SubmitPlaybackTransfer(static_cast<LONG>(next + i), 48, 0, &buffer, true,
                                          static_cast<LONG>(next + i) - 1, 48);
        });
        EXPECT_EQ(buffer == more[i].data(), i < 15) << i;
    }
}

// Space ahead of the read position (0 here) from a position p is RingFrames - 1 - p.
TEST_F(IsoStreamEngineTest, RenderWritesKeepTheirLeadOverTheDevice) {
    struct Case {
        LONG position;
        LONG writerGeneration;
        HRESULT status;
        bool written;
        LONG after;
    };
    const LONG exact = RingFrames - 1 - (MinLead + 64); // space = minimum lead + frames
    const Case cases[] = {
        {exact, 1, S_OK, true, exact + 64},
        {exact + 1, 1, IsoStreamEngine::TooFarAhead, false, exact + 1},
        {RingFrames - 1 - (MinLead - 1), 1, IsoStreamEngine::FellBehind, false,
         RingFrames - 1 - (MinLead - 1) + 64},
        {100, 0, E_PENDING, false, 100}, // stale generation
        {-1, 1, E_PENDING, false, -1},   // not placed
    };
    LONG generationNow = 1;
    for (const Case& c : cases) {
        Start(ProductLayout(), generationNow++); // empty rings
        LONG position = c.position;
        const LONG writer = c.writerGeneration == 0 ? generation - 1 : generation;
        EXPECT_EQ(Write(position, S16Frames(64, Ramp), 64, writer), c.status) << c.position;
        EXPECT_EQ(position, c.after) << c.position;
        if (c.position >= 0) {
            EXPECT_EQ(S16At(Frame(0, static_cast<ULONG>(c.position)), 0) != 0, c.written)
                << c.position;
        }
    }
}

TEST_F(IsoStreamEngineTest, RenderClientsGoThroughTheMatrixOnceItIsWritten) {
    const std::vector<BYTE> client = S16Frames(64, [](ULONG, ULONG c) {
        const USHORT values[] = {0x2000, 0x1000, 0x0300, 0x0040};
        return values[c];
    });
    struct Case {
        const char* name;
        std::vector<std::vector<Gain>> rows; // rows 0 .. 3 written, none when empty
        int writers;
        USHORT expected[4];
    };
    const Case cases[] = {
        {"never written: straight add", {}, 2, {0x4000, 0x2000, 0x0600, 0x0080}},
        {"all-zero rows: inaudible",
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
         1,
         {0, 0, 0, 0}},
        {"identity rows written back: straight add",
         {{UnityGain, 0, 0, 0}, {0, UnityGain, 0, 0}},
         1,
         {0x2000, 0x1000, 0x0300, 0x0040}},
        {"a non-identity cell: gain mix",
         {{0, Half, 0, 0}, {0, UnityGain, 0, 0}, {0, 0, UnityGain, UnityGain}},
         1,
         {0, 0x2000, 0x0300, 0x0340}},
    };
    for (const Case& c : cases) {
        const DeviceLayout product = ProductLayout();
        IsoStreamEngine fresh(&runtime);
        StreamConfig config = product.Config(1);
        ASSERT_EQ(fresh.SetStreamConfig(&config), S_OK);
        for (ULONG r = 0; r < c.rows.size(); ++r)
            ASSERT_EQ(fresh.SetMatrixRow(r, 0, 4, c.rows[r].data()), S_OK);
        void* at = nullptr;
        AtDispatch([&] { fresh.SubmitPlaybackTransfer(1, 1, 0, &at, false, 0, 1); });
        for (int w = 0; w < c.writers; ++w) {
            LONG position = 0;
            const void* buffers[] = {client.data()};
            EXPECT_EQ(AtDispatch([&] {
                          return fresh.ProcessPlayback(1, &position, buffers, 64, S16LE, 4, 0);
                      }),
                      S_OK)
                << c.name;
            EXPECT_EQ(position, 64) << c.name;
        }
        for (ULONG f = 0; f < 64; f += 21)
            for (ULONG ch = 0; ch < 4; ++ch)
                EXPECT_EQ(S16At(static_cast<BYTE*>(at) + f * 8, ch), c.expected[ch])
                    << c.name << ", frame " << f << " channel " << ch;
    }
}

// The ring keeps the routes it worked out for the matrix between periods: a row written between
// two periods reaches the second, and a write that restores the earlier cells brings the earlier
// routes back.
TEST_F(IsoStreamEngineTest, AMatrixWriteBetweenTwoPeriodsReachesTheNextOne) {
    Start(ProductLayout());
    const std::vector<BYTE> client = S16Frames(48, [](ULONG, ULONG) { return USHORT{0x2000}; });
    struct Period {
        const char* name;
        Gain row0[4];
        USHORT expected[4]; // rows 1 .. 3 stay identity rows
    };
    const Period periods[] = {
        {"row 0 to output 1 at half", {0, Half, 0, 0}, {0, 0x3000, 0x2000, 0x2000}},
        {"row 0 to output 1 at unity", {0, UnityGain, 0, 0}, {0, 0x4000, 0x2000, 0x2000}},
        {"row 0 to outputs 0 and 3", {Half, 0, 0, Half}, {0x1000, 0x2000, 0x2000, 0x3000}},
        {"row 0 to output 1 at half again", {0, Half, 0, 0}, {0, 0x3000, 0x2000, 0x2000}},
    };
    LONG position = 0;
    for (const Period& p : periods) {
        SCOPED_TRACE(p.name);
        ASSERT_EQ(engine.SetMatrixRow(0, 0, 4, p.row0), S_OK);
        const ULONG first = static_cast<ULONG>(position);
        ASSERT_EQ(Write(position, client, 48), S_OK);
        for (ULONG f = first; f < first + 48; f += 47)
            for (ULONG ch = 0; ch < 4; ++ch)
                EXPECT_EQ(S16At(Frame(0, f), ch), p.expected[ch])
                    << "frame " << f << ", channel " << ch;
    }
}

// A cycle silences the frames it consumed; frames consumed beyond the cycle's own are silenced as
// a debt in later, longer cycles.
TEST_F(IsoStreamEngineTest, ConsumedFramesAreSilencedWithADebtWhenCyclesDiffer) {
    Start(ProductLayout());
    LONG position = 0;
    ASSERT_EQ(Write(position, S16Frames(600, Ramp), 600), S_OK);
    struct Step {
        ULONG cycleFrames;
        ULONG consumed;
        ULONG silentUpTo;
    };
    const Step steps[] = {
        {48, 50, 48},  // 2 frames of debt
        {48, 48, 96},  //
        {50, 48, 146}, // the debt repaid
        {48, 48, 194},
    };
    for (const Step& step : steps) {
        Cycle(step.cycleFrames, step.consumed);
        EXPECT_EQ(S16At(Frame(0, step.silentUpTo - 1), 3), 0) << step.silentUpTo;
        EXPECT_NE(S16At(Frame(0, step.silentUpTo), 3), 0) << step.silentUpTo;
    }
}

TEST_F(IsoStreamEngineTest, ClientsAreServedAfterTheStartDelayAndToldOfARestartOnce) {
    Start(ProductLayout());
    engine.SetStartDelayMs(15);
    auto cyclesUntilServed = [&] {
        const size_t before = listener.periods.size();
        int cycles = 0;
        while (listener.periods.size() == before && cycles < 100) {
            EXPECT_EQ(Cycle(48, 48), cycles < 14 ? 1 : listener.answer);
            ++cycles;
        }
        return cycles;
    };
    EXPECT_EQ(cyclesUntilServed(), 15); // 15 ms of 48 frames at 48000 Hz
    EXPECT_EQ(listener.periods.back().flags, 0u);

    engine.ResetPositions(true); // a reset while clients were served
    EXPECT_EQ(cyclesUntilServed(), 15);
    EXPECT_EQ(listener.periods.back().flags, IsoStreamEngine::RestartFlag);
    Cycle(48, 48, nullptr, 0x8);
    EXPECT_EQ(listener.periods.back().flags, 0x8u);

    engine.ResetPositions(true);
    engine.ResetPositions(true); // not served in between: no second restart
    EXPECT_EQ(cyclesUntilServed(), 15);
    EXPECT_EQ(listener.periods.back().flags, IsoStreamEngine::RestartFlag);
    engine.ResetPositions(false);
    EXPECT_EQ(cyclesUntilServed(), 15);
    EXPECT_EQ(listener.periods.back().flags, 0u);
}

// Without playback channels there are no rings, but the frame totals still open the start gate.
TEST_F(IsoStreamEngineTest, ADeviceWithoutPlaybackServesItsCaptureAfterTheStartDelay) {
    DeviceLayout captureOnly;
    captureOnly.capture = {Layout(S24LE, 2)};
    captureOnly.inputChannels = 2;
    captureOnly.hostCaptureChannels = 2;
    captureOnly.rates = {48000};
    captureOnly.leads = {50};
    captureOnly.periods = {64};
    ASSERT_EQ(Configure(captureOnly, 1), S_OK);
    engine.SetStartDelayMs(15);
    BYTE inputs[48 * 6] = {};
    void* capture[] = {inputs};
    for (int cycle = 1; cycle <= 15; ++cycle)
        EXPECT_EQ(Cycle(48, 48, capture), cycle < 15 ? 1 : listener.answer) << cycle;
    EXPECT_EQ(listener.periods.size(), 1u);
}

TEST_F(IsoStreamEngineTest, CycleResultFollowsClientsAndKeepStreaming) {
    struct Case {
        bool keep;
        bool clientsRun;
        LONG result;
        bool stopRequested; // by SetStreamingState(0)
    };
    const Case cases[] = {
        {false, true, 5, true},
        {false, false, -1, true},
        {true, false, 48, false}, // one millisecond of frames keeps the stream alive
        {true, true, 5, false},
    };
    for (const Case& c : cases) {
        Start(ProductLayout());
        listener.streaming = c.clientsRun;
        ASSERT_EQ(engine.SetKeepStreaming(c.keep ? 1 : 0), S_OK);
        EXPECT_EQ(Cycle(48, 48), c.result) << c.keep << c.clientsRun;
        runtime.ClearRequests();
        EXPECT_EQ(engine.SetStreamingState(0), S_OK);
        EXPECT_EQ(runtime.Requests() == std::vector<ULONG>{0}, c.stopRequested)
            << c.keep << c.clientsRun;
        engine.SetKeepStreaming(0);
    }
}

TEST_F(IsoStreamEngineTest, KeepStreamingStartsAndStopsTheStreamAndTakesTheLowByte) {
    Start(ProductLayout());
    listener.streaming = false;
    struct Step {
        ULONG value;
        UCHAR stored;
        std::vector<ULONG> requests;
    };
    const Step steps[] = {
        {1, 1, {1}}, {1, 1, {}}, {0x100, 0, {0}}, {0x2FF, 0xFF, {1}}, {0, 0, {0}},
    };
    for (const Step& step : steps) {
        runtime.ClearRequests();
        EXPECT_EQ(engine.SetKeepStreaming(step.value), S_OK);
        UCHAR stored = 0xAA;
        EXPECT_EQ(engine.GetKeepStreaming(&stored), S_OK);
        EXPECT_EQ(stored, step.stored) << step.value;
        EXPECT_EQ(runtime.Requests(), step.requests) << step.value;
    }
    // Clients still running: switching it off does not stop the stream.
    ASSERT_EQ(engine.SetKeepStreaming(1), S_OK);
    listener.streaming = true;
    runtime.ClearRequests();
    EXPECT_EQ(engine.SetKeepStreaming(0), S_OK);
    EXPECT_TRUE(runtime.Requests().empty());
}

TEST_F(IsoStreamEngineTest, RateChangesOnlyForTheCurrentGenerationAndANewIndex) {
    Start(DuplexLayout(), 7); // rates 44100 and 48000, index 0
    struct Case {
        LONG generation;
        ULONG index;
        NTSTATUS runtimeAnswer;
        ULONG rate;
        bool runtimeCalled;
    };
    const Case cases[] = {
        {7, 0, STATUS_SUCCESS, 44100, false},     // the current index
        {7, 2, STATUS_SUCCESS, 44100, false},     // beyond the rates
        {6, 1, STATUS_SUCCESS, 44100, false},     // stale
        {7, 1, STATUS_UNSUCCESSFUL, 44100, true}, // the runtime refuses
        {7, 1, STATUS_SUCCESS, 48000, true},      // a change
        {7, 0, STATUS_SUCCESS, 44100, true},      // and back
    };
    for (const Case& c : cases) {
        runtime.rateCalls.clear();
        listener.rates.clear();
        runtime.rateStatus = c.runtimeAnswer;
        LONG generationInOut = c.generation;
        EXPECT_EQ(engine.SetRateIndex(&generationInOut, c.index), c.rate) << c.index;
        EXPECT_EQ(generationInOut, 7);
        ASSERT_EQ(runtime.rateCalls.size(), c.runtimeCalled ? 1u : 0u);
        const bool changed = c.runtimeCalled && c.runtimeAnswer == STATUS_SUCCESS;
        ASSERT_EQ(listener.rates.size(), changed ? 1u : 0u) << c.index;
        if (changed) {
            EXPECT_EQ(runtime.rateCalls[0].index, c.index);
            EXPECT_EQ(listener.rates[0].rate, c.rate);
            EXPECT_EQ(listener.rates[0].generation, 7);
            EXPECT_EQ(listener.rates[0].irql, PASSIVE_LEVEL); // after the lock was released
        }
        LONG reported = 0;
        ULONG index = 99;
        EXPECT_EQ(engine.GetRateIndex(&reported, &index), c.rate);
        EXPECT_EQ(index, c.rate == 48000 ? 1u : 0u);
    }
}

TEST_F(IsoStreamEngineTest, RateChangeWhileKeptStreamingPausesAndResumesTheStream) {
    Start(DuplexLayout(), 7);
    listener.streaming = false;
    ASSERT_EQ(engine.SetKeepStreaming(1), S_OK);
    runtime.ClearRequests();
    LONG generationInOut = 7;
    EXPECT_EQ(engine.SetRateIndex(&generationInOut, 1), 48000u);
    EXPECT_EQ(runtime.Requests(), (std::vector<ULONG>{0, 1}));
}

// ConfigChanged runs while no cycle can (at DISPATCH_LEVEL), RateChanged with no lock held.
TEST_F(IsoStreamEngineTest, ConfigurationIsReportedWhileCyclesWaitAndRatesAfterTheLocks) {
    DeviceLayout device = DuplexLayout();
    ASSERT_EQ(Configure(device, 3), S_OK);
    EXPECT_EQ(listener.configs, std::vector<LONG>{3});
    EXPECT_EQ(listener.configIrql, DISPATCH_LEVEL);
    ASSERT_EQ(listener.rates.size(), 1u);
    EXPECT_EQ(listener.rates[0].rate, 44100u);
    EXPECT_EQ(listener.rates[0].irql, PASSIVE_LEVEL);
    EXPECT_EQ(listener.events, std::vector<ULONG>{IsoStreamEngineListener::RingsCleared});
    EXPECT_EQ(runtime.configs, std::vector<LONG>{3});
    // The same rate again: no rate report.
    ASSERT_EQ(Configure(device, 4), S_OK);
    EXPECT_EQ(listener.rates.size(), 1u);

    EXPECT_EQ(engine.InputSubStreams(), 1u);
    EXPECT_EQ(engine.LoopbackSubStreams(), 1u);
    EXPECT_EQ(engine.InputChannels(), 2u);
    EXPECT_EQ(engine.GetSafetyFrames(), 3 * MinLead + 48000 * 3 / 1000);
}

TEST_F(IsoStreamEngineTest, MetersStartWithTheFirstReadAndHoldTheLargestMagnitude) {
    {
        IsoStreamEngine unconfigured(&runtime);
        ULONG words[4];
        ULONG count = 4;
        EXPECT_EQ(unconfigured.GetInputPeaks(words, &count), S_FALSE);
        EXPECT_EQ(count, 0u); // nothing to take before a configuration
    }
    Start(ProductLayout());
    // A full negative sample on channel 0 and a small one on channel 2, in each of the first two
    // cycles' frames.
    LONG position = 0;
    ASSERT_EQ(Write(position,
                    S16Frames(96,
                              [](ULONG f, ULONG c) -> USHORT {
                                  return f % 48 == 7 && c == 0   ? 0x8000
                                         : f % 48 == 9 && c == 2 ? 0x10
                                                                 : 0;
                              }),
                    96),
              S_OK);
    Cycle(48, 48); // metering is still off
    ULONG words[8];
    for (auto get : {&IsoStreamEngine::GetInputPeaks, &IsoStreamEngine::GetOutputPeaks}) {
        ULONG count = 8;
        std::fill(std::begin(words), std::end(words), 0xAA);
        EXPECT_EQ((engine.*get)(words, &count), S_FALSE);
        ASSERT_EQ(count, 4u);
        EXPECT_EQ(std::count(words, words + 4, 0u), 4);
    }
    Cycle(48, 48);
    // Host channels are measured in the 32-bit host mix ring, outputs in the playback ring.
    for (auto get : {&IsoStreamEngine::GetInputPeaks, &IsoStreamEngine::GetOutputPeaks}) {
        ULONG count = 8;
        EXPECT_EQ((engine.*get)(words, &count), S_FALSE);
        ASSERT_EQ(count, 4u);
        EXPECT_EQ(words[0], 0x7FFF'FFFFu);
        EXPECT_EQ(words[1], 0u);
        EXPECT_EQ(words[2], 0x0010'0000u);
        count = 2;
        EXPECT_EQ((engine.*get)(words, &count), S_FALSE);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(words[0], 0u); // taken
    }
}

TEST_F(IsoStreamEngineTest, CapturePeaksFollowTheHostChannels) {
    Start(DuplexLayout());
    ULONG words[8];
    ULONG count = 8;
    engine.GetInputPeaks(words, &count); // metering on
    BYTE inputs[48 * 6] = {};
    inputs[5 * 6 + 3 + 2] = 0x80; // frame 5, channel 1: 0x800000
    void* capture[] = {inputs, nullptr};
    Cycle(48, 48, capture);
    count = 8;
    engine.GetInputPeaks(words, &count);
    ASSERT_EQ(count, 8u); // 4 host playback channels, then 4 capture channels
    EXPECT_EQ(words[4], 0u);
    EXPECT_EQ(words[5], 0x7FFF'FFFFu);
    EXPECT_EQ(words[6], 0u); // loopback of a silent ring
}

// More than 32 host channels: the host mix ring keeps them in several sub-streams, so every one
// is metered, and a client reaches them from any first channel.
TEST_F(IsoStreamEngineTest, EveryHostChannelBeyondThirtyTwoIsMetered) {
    DeviceLayout wide;
    wide.playback.assign(4, Layout(S24LE, 16));
    wide.outputChannels = 64;
    wide.hostPlaybackChannels = 64;
    wide.rates = {48000};
    wide.leads = {50};
    wide.periods = {64};
    EXPECT_EQ(Configure(wide, 1), E_OUTOFMEMORY); // 64 matrix rows cannot be routed
    ULONG peaks[64];
    ULONG count = 64;
    engine.GetInputPeaks(peaks, &count);
    ASSERT_EQ(count, 64u);

    // 32 mono 32-bit buffers from host channel 32; a full negative sample on host channel 40.
    std::vector<std::vector<BYTE>> mono(32, std::vector<BYTE>(48 * 4));
    mono[8][3 * 4 + 3] = 0x80;
    const void* buffers[32];
    for (ULONG c = 0; c < 32; ++c)
        buffers[c] = mono[c].data();
    LONG position = 0;
    EXPECT_EQ(
        AtDispatch([&] { return engine.ProcessPlayback(1, &position, buffers, 48, S32LE, 0, 32); }),
        S_OK);
    Cycle(48, 48);
    for (auto get : {&IsoStreamEngine::GetInputPeaks, &IsoStreamEngine::GetOutputPeaks}) {
        count = 64;
        (engine.*get)(peaks, &count);
        ASSERT_EQ(count, 64u);
        for (ULONG c = 0; c < 64; ++c)
            EXPECT_EQ(peaks[c], c == 40 ? 0x7FFF'FFFFu : 0u) << "channel " << c;
    }
}

TEST_F(IsoStreamEngineTest, LoopbackCaptureReadsTheFramesTheDeviceConsumes) {
    Start(DuplexLayout());
    // Sub-stream 1 (16-bit, playback channels 2 and 3) is looped back as capture sub-stream 1.
    std::vector<BYTE> client(96 * 4);
    for (ULONG i = 0; i < client.size(); ++i)
        client[i] = static_cast<BYTE>(i * 3 + 1);
    LONG position = 0;
    const void* buffers[] = {client.data()};
    ASSERT_EQ(
        AtDispatch([&] { return engine.ProcessPlayback(1, &position, buffers, 96, S16LE, 2, 2); }),
        S_OK);
    BYTE inputs[48 * 6] = {};
    std::vector<BYTE> looped;
    listener.onPeriod = [&](void* const* capture, ULONG frames) {
        EXPECT_EQ(capture[0], inputs);
        const BYTE* data = static_cast<const BYTE*>(capture[1]);
        looped.insert(looped.end(), data, data + frames * 4);
    };
    for (ULONG cycle = 0; cycle < 2; ++cycle) {
        void* capture[] = {inputs, nullptr};
        Cycle(48, 48, capture);
        EXPECT_EQ(capture[1], Frame(1, 48 * cycle));
    }
    EXPECT_EQ(looped, client);
}

// Device inputs reach the outputs through the matrix rows after the host rows.
TEST_F(IsoStreamEngineTest, MonitoringMixesInputsIntoThePlaybackRing) {
    DeviceLayout device = DuplexLayout();
    ASSERT_EQ(Configure(device, 1), S_OK);
    const Gain route[] = {UnityGain, 0, 0, 0}; // input 0 to output 0
    ASSERT_EQ(engine.SetMatrixRow(4, 0, 4, route), S_OK);
    const StreamConfig config = device.Config(1);
    TransportStandIn transport(engine, config);
    transport.Start();
    NtSim::Advance(std::chrono::milliseconds(40));
    transport.Stop();

    // The first cycle places the mix at the device position: read 48 + lead 46 + extra 150.
    const ULONG start = 48 + 46 + 150;
    const std::vector<BYTE>& sent = transport.Sent(0); // 24-bit, 2 channels
    ASSERT_GE(sent.size(), (start + 30 * 48) * 6);
    for (ULONG n = 0; n < 30 * 48; ++n) {
        const BYTE* frame = &sent[(start + n) * 6];
        for (ULONG b = 0; b < 3; ++b)
            ASSERT_EQ(frame[b], TransportStandIn::CaptureByte(0, n, b)) << "frame " << n;
        ASSERT_EQ(frame[3] | frame[4] | frame[5], 0) << "frame " << n; // input 1 goes nowhere
    }
    for (ULONG f = 0; f < start; ++f)
        ASSERT_EQ(sent[f * 6], 0) << f;
}

TEST_F(IsoStreamEngineTest, BadInputGetsItsCodeAndChangesNothing) {
    Start(ProductLayout(), 5);
    const Gain cells[5] = {1, 2, 3, 4, 5};
    Gain read[5] = {};
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT status;
    };
    const Case cases[] = {
        {"row beyond the matrix", [&] { return engine.SetMatrixRow(4, 0, 1, cells); },
         E_INVALIDARG},
        {"columns beyond the matrix", [&] { return engine.SetMatrixRow(0, 1, 4, cells); },
         E_INVALIDARG},
        {"column count that wraps", [&] { return engine.SetMatrixRow(0, 2, 0xFFFFFFFF, cells); },
         E_INVALIDARG},
        {"read beyond the matrix", [&] { return engine.GetMatrixRow(0, 0, 5, read); },
         E_INVALIDARG},
        {"streaming state 3", [&] { return engine.SetStreamingState(3); }, E_FAIL},
        {"streaming state -1", [&] { return engine.SetStreamingState(-1); }, E_FAIL},
    };
    for (const Case& c : cases) {
        runtime.ClearRequests();
        EXPECT_EQ(c.call(), c.status) << c.name;
        EXPECT_TRUE(runtime.Requests().empty()) << c.name;
    }
    Gain row[4] = {};
    ASSERT_EQ(engine.GetMatrixRow(0, 0, 4, row), S_OK);
    EXPECT_EQ(row[0], UnityGain);
    EXPECT_EQ(row[1], 0);
}

// A configuration is refused whole, with nothing taken, while the runtime streams and when it
// lists no rates (its rate index and per-rate tables would be read out of range).
TEST_F(IsoStreamEngineTest, RefusedConfigurationsChangeNothing) {
    Start(ProductLayout(), 5);
    LONG position = 0;
    ASSERT_EQ(Write(position, S16Frames(64, Ramp), 64), S_OK);
    struct Case {
        const char* name;
        bool configured;
        ULONG rateCount;
        HRESULT status;
    };
    const Case cases[] = {
        {"runtime configured", true, 1, E_FAIL},
        {"no rates", false, 0, E_INVALIDARG},
    };
    DeviceLayout duplex = DuplexLayout();
    for (const Case& c : cases) {
        listener.configs.clear();
        runtime.configs.clear();
        runtime.configured = c.configured;
        StreamConfig config = duplex.Config(6);
        config.rateCount = c.rateCount;
        EXPECT_EQ(engine.SetStreamConfig(&config), c.status) << c.name;
        runtime.configured = false;
        StreamConfig now;
        engine.GetStreamConfig(&now);
        EXPECT_EQ(now.generation, 5) << c.name;
        EXPECT_EQ(now.playbackSubStreams, layout.playback.data()) << c.name;
        EXPECT_TRUE(listener.configs.empty()) << c.name;
        EXPECT_TRUE(runtime.configs.empty()) << c.name;
        EXPECT_EQ(engine.GetRateIndex(nullptr, nullptr), 48000u) << c.name;
        EXPECT_EQ(S16At(Frame(0, 0), 0), Ramp(0, 0)) << c.name; // the rings kept
    }
}

// More frames played than captured makes the offset of the device position negative; it is taken
// as a signed difference of the wrapping totals and reduced modulo the ring, whose size is not a
// power of two.
TEST_F(IsoStreamEngineTest, DevicePositionWithMoreFramesPlayedThanCaptured) {
    struct Step {
        ULONG cycleFrames;
        ULONG consumed;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        LONG64 surplus; // frames captured minus frames played
    };
    const Case cases[] = {
        {"equal totals", {{48, 48}, {48, 48}}, 0},
        {"32 frames more played", {{48, 80}}, -32},
        {"played wraps past 2^32 first", {{0xFFFFFFF0, 0xFFFFFFF0}, {0, 0x20}}, -32},
        {"both wrap", {{0xFFFFFFF0, 0xFFFFFFF0}, {0x30, 0x20}, {0x10, 0x20}}, 0},
        {"captured ahead across the wrap", {{0xFFFFFFF0, 0xFFFFFFF0}, {0x40, 0x20}}, 0x20},
    };
    for (const Case& c : cases) {
        Start(ProductLayout());
        ULONG64 consumed = 0;
        for (const Step& step : c.steps) {
            Cycle(step.cycleFrames, step.consumed, nullptr, 0, 150);
            consumed += step.consumed;
        }
        const LONG64 read = static_cast<LONG64>(consumed % RingFrames);
        const LONG64 expected =
            ((read + c.surplus + 50 + 150) % RingFrames + RingFrames) % RingFrames;
        ASSERT_FALSE(listener.periods.empty()) << c.name;
        EXPECT_EQ(listener.periods.back().devicePosition, static_cast<ULONG>(expected)) << c.name;
    }
}

// With the matrix empty (no memory, or more rows than it can route) and switched on by a refused
// write, render clients still play straight through and device inputs go nowhere.
TEST_F(IsoStreamEngineTest, EmptyMatrixPlaysIdentityAfterARefusedWrite) {
    DeviceLayout wide;
    wide.playback = {Layout(S16LE, 24)};
    wide.capture = {Layout(S16LE, 16)};
    wide.outputChannels = 24;
    wide.hostPlaybackChannels = 24;
    wide.inputChannels = 16;
    wide.hostCaptureChannels = 16;
    wide.rates = {48000};
    wide.leads = {50};
    wide.periods = {64};
    struct Case {
        const char* name;
        DeviceLayout device;
        ULONG failNth; // PcNw allocation to fail: the matrix cells; 0 for none
        ULONG channels;
    };
    const Case cases[] = {
        {"no memory", ProductLayout(), 3, 4},
        {"40 rows", wide, 0, 24},
    };
    for (const Case& c : cases) {
        layout = c.device;
        {
            NtSim::ScopedPoolFault fault(KernelHeapTag, c.failNth != 0
                                                            ? NtSim::FaultPlan::Nth(c.failNth)
                                                            : NtSim::FaultPlan::Never());
            EXPECT_EQ(Configure(layout, 9), E_OUTOFMEMORY) << c.name;
        }
        Gain row[4] = {};
        EXPECT_EQ(engine.GetMatrixRow(0, 0, 1, row), E_INVALIDARG) << c.name;
        const Gain zero[4] = {};
        EXPECT_EQ(engine.SetMatrixRow(0, 0, 4, zero), E_INVALIDARG) << c.name;

        void* at = nullptr;
        engine.ResetPositions(false);
        AtDispatch([&] { engine.SubmitPlaybackTransfer(1, 1, 0, &at, false, 0, 1); });
        ASSERT_NE(at, nullptr);
        std::vector<BYTE> client(64 * c.channels * 2);
        for (ULONG i = 0; i < client.size(); i += 2)
            client[i] = static_cast<BYTE>(i / 2 + 1);
        LONG position = 0;
        const void* buffers[] = {client.data()};
        EXPECT_EQ(AtDispatch([&] {
                      return engine.ProcessPlayback(9, &position, buffers, 64, S16LE, c.channels,
                                                    0);
                  }),
                  S_OK)
            << c.name;
        EXPECT_EQ(std::memcmp(at, client.data(), client.size()), 0) << c.name;

        // The monitoring mix writes at the device position, 98 here: rows the matrix lacks route
        // nowhere.
        std::vector<BYTE> inputs(48 * 2 * 16, 0x11);
        void* capture[] = {inputs.data()};
        Cycle(48, 48, layout.capture.empty() ? nullptr : capture);
        const size_t frameBytes = c.channels * 2;
        const BYTE* ring = static_cast<BYTE*>(at);
        EXPECT_EQ(
            std::memcmp(ring + 48 * frameBytes, client.data() + 48 * frameBytes, 16 * frameBytes),
            0)
            << c.name;
        EXPECT_EQ(std::count(ring + 98 * frameBytes, ring + 146 * frameBytes, 0),
                  static_cast<std::ptrdiff_t>(48 * frameBytes))
            << c.name << ": inputs were mixed in";
    }
}

} // namespace
