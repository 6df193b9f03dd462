// The capture pin on a layout with inputs and the capture variant of the device: frames carry
// the device's samples in order with the reference clock's times, a first period that does not
// fit a frame reaches the frames through the scratch buffer; paused with every frame taken, it
// goes on into them when run again; its position, extrapolated while the device is gone, stops at
// the write offset; frames still held complete as not connected.
#include "driver/AudioCapturePin.h"
#include "tests/driver/audio/PinFixture.h"

#include <array>

namespace {

using AudioTest::EndpointLayout;
using AudioTest::PinFixture;
using AudioTest::WaveFormat;
using AudioTest::WaveSpec;

class CapturePinTest : public PinFixture {
protected:
    void BootWithInputs() {
        MachineSim::MachineOptions options;
        options.streamLayout = &layout.config;
        options.device = TavrinSim::TavrinConfig::WithCapture(3, 2, 2);
        options.device.capturePattern = TavrinSim::CapturePattern::Counter;
        options.productRecord = &kCaptureRecord;
        Boot(options);
    }
    void Open(KsStreamClient& client) {
        OpenFilter(client, u"HARLEXTAVRINAUDIOIN12");
        WaveSpec spec;
        spec.bits = 32;
        ASSERT_EQ(Connect(client, 0, WaveFormat(spec)), ERROR_SUCCESS);
        ASSERT_EQ(client.UseOwnClock(), ERROR_SUCCESS);
    }
    void Submit(KsStreamClient& client, const std::vector<ULONG>& frames) {
        for (ULONG count : frames) {
            std::vector<BYTE>& b = buffers.emplace_back(size_t{count} * kBlock, 0xEE);
            ULONG tag = 0;
            ASSERT_EQ(client.Submit(b.data(), static_cast<ULONG>(b.size()), 0, &tag),
                      ERROR_SUCCESS);
        }
    }

    // The capture pin behind the first pin of the endpoint's filter.
    AudioCapturePin* CapturePinOf(const std::u16string& name) const {
        AudioFilterFactory* factory = FactoryNamed(name);
        if (factory == nullptr)
            return nullptr;
        PKSFILTER filter = KsFilterFactoryGetFirstChildFilter(factory->KsFactory());
        PKSPIN pin = filter != nullptr ? KsFilterGetFirstChildPin(filter, 0) : nullptr;
        return pin != nullptr
                   ? dynamic_cast<AudioCapturePin*>(static_cast<AudioPinBase*>(pin->Context))
                   : nullptr;
    }

    static constexpr ULONG kBlock = 8; // two 32-bit samples
    // The product's description with the device's two capture interfaces (3 and 4) in setting 1.
    static constexpr UsbProductRecord kCaptureRecord = {0, 16, {0, 1, 1, 1, 1, 0, 0, 0}, 1, 1};
    EndpointLayout layout{9, 4, 4};
    std::vector<std::vector<BYTE>> buffers;
};

TEST_F(CapturePinTest, FramesCarryTheDevicesSamplesInOrderWithTheClocksTimes) {
    BootWithInputs();
    KsStreamClient client;
    Open(client);
    AudioCapturePin* pin = CapturePinOf(u"Harlex Tavrin Audio In 1-2");
    ASSERT_NE(pin, nullptr);
    ASSERT_EQ(client.SetState(KSSTATE_ACQUIRE), ERROR_SUCCESS);
    // One 5-ms period at the layout's highest rate, in the client's format.
    EXPECT_EQ(pin->PeriodFrames(), 240u);
    EXPECT_EQ(pin->ScratchBytes(), 240u * kBlock);

    // The first frame is shorter than a period, so the first period goes to the scratch buffer
    // and is spread over the first two frames; the others take odd sizes and whole periods.
    const std::vector<ULONG> sizes = {100, 480, 250, 1000, 240, 77,  480, 480, 480, 480,
                                      480, 480, 480, 480,  480, 480, 480, 480, 480, 480};
    Submit(client, sizes);
    ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);

    // Each frame is stamped when it completes: between the last poll and this one.
    std::vector<KsStreamClient::Completion> done;
    LONGLONG polled = static_cast<LONGLONG>(KeQueryInterruptTime());
    ASSERT_TRUE(machine->SettleUntil(
        [&] {
            const LONGLONG now = static_cast<LONGLONG>(KeQueryInterruptTime());
            const size_t before = done.size();
            client.Poll(&done);
            for (size_t i = before; i < done.size(); ++i) {
                EXPECT_GE(done[i].presentationTime, polled) << "frame " << done[i].tag;
                EXPECT_LE(done[i].presentationTime, now) << "frame " << done[i].tag;
            }
            polled = now;
            return client.InFlight() == 0;
        },
        3000));
    ASSERT_EQ(done.size(), sizes.size());
    EXPECT_EQ(client.OutOfOrder(), 0u);
    for (size_t i = 0; i < done.size(); ++i) {
        SCOPED_TRACE(i);
        const KsStreamClient::Completion& c = done[i];
        EXPECT_EQ(c.tag, i + 1);
        EXPECT_EQ(c.status, STATUS_SUCCESS);
        EXPECT_EQ(c.dataUsed, sizes[i] * kBlock);
        EXPECT_EQ(c.optionsFlags,
                  KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID);
        EXPECT_EQ(c.duration, LONGLONG{sizes[i]} * 10000000 / 48000);
        if (i > 0) {
            EXPECT_GE(c.presentationTime, done[i - 1].presentationTime);
        }
    }

    // The frames in order hold 32-bit samples carrying the device's 24-bit counter of its first
    // capture stream: after the silence before the stream starts, every frame follows on.
    std::vector<std::array<LONG, 2>> frames;
    for (const std::vector<BYTE>& b : buffers) {
        for (size_t at = 0; at + kBlock <= b.size(); at += kBlock) {
            std::array<LONG, 2> frame;
            for (ULONG c = 0; c < 2; ++c) {
                std::memcpy(&frame[c], b.data() + at + c * 4, 4);
                frame[c] >>= 8;
            }
            frames.push_back(frame);
        }
    }
    size_t first = 0;
    while (first < frames.size() && frames[first][0] == 0 && frames[first][1] == 0)
        ++first;
    ASSERT_LT(first, sizes[0]) << "the scratch-buffer period carried no samples";
    ASSERT_EQ(frames[first][0] % 2, 0);
    const ULONG64 n0 = static_cast<ULONG64>(frames[first][0]) / 2;
    for (size_t i = first; i < frames.size(); ++i) {
        for (UCHAR c = 0; c < 2; ++c)
            ASSERT_EQ(frames[i][c], machine->Tavrin().ExpectedCapture(0, c, n0 + (i - first)))
                << "frame " << i << " channel " << int{c};
    }

    client.SetState(KSSTATE_STOP);
    client.Close();
}

// Paused with every frame it holds already taken, the pin has no new frame to start from when it
// runs again: it goes on into the frames it holds, the first of them whole or, when what is left
// of it is less than a period, through the scratch buffer; a restart of the stream, which stops
// the client, goes on into them the same way when a new frame comes. Nothing completes while
// paused; every frame completes full, the samples silence or the device's counter, rising from
// frame to frame.
TEST_F(CapturePinTest, RunAfterAPauseOrARestartGoesOnIntoTheFramesItHolds) {
    struct Case {
        const char* name;
        std::vector<ULONG> sizes;
        size_t breakAfter; // frames completed before the pause or the restart
        bool restart;
    };
    const Case cases[] = {
        {"pause, whole frames", {480, 480, 480, 480, 480, 480, 480, 480}, 2, false},
        // The first period fills frame 0 and 140 of frame 1's 300 frames: 160 are left.
        {"pause, a frame part filled", {100, 300, 480, 480, 480, 480}, 1, false},
        {"restart", {480, 480, 480, 480, 480, 480, 480, 480, 480, 480, 480, 480}, 2, true},
    };
    BootWithInputs();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buffers.clear();
        KsStreamClient client;
        Open(client);
        Submit(client, c.sizes);
        ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
        std::vector<KsStreamClient::Completion> done;
        ASSERT_TRUE(machine->SettleUntil(
            [&] {
                client.Poll(&done);
                return done.size() >= c.breakAfter;
            },
            3000));
        if (c.restart) {
            UsbDeviceRuntime* runtime = Device()->GetRuntime();
            ASSERT_EQ(runtime->Request(UsbDeviceRuntime::RequestRestart),
                      UsbDeviceRuntime::RequestDone);
            // The stream starts again and reports the restart to the client; the pin acts on it
            // when it processes, which a new frame makes it do.
            machine->Settle(40);
            ASSERT_NO_FATAL_FAILURE(Submit(client, {480}));
        } else {
            ASSERT_EQ(client.SetState(KSSTATE_PAUSE), ERROR_SUCCESS);
            client.Poll(&done);
            const size_t paused = done.size();
            ASSERT_LT(paused, c.sizes.size());
            machine->Settle(30);
            client.Poll(&done);
            EXPECT_EQ(done.size(), paused) << "frames completed while paused";
            ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
        }
        ASSERT_TRUE(SettleUntilDone(client, &done, 1000))
            << done.size() << " of " << buffers.size() << " frames completed";
        ASSERT_EQ(done.size(), buffers.size());
        EXPECT_EQ(client.OutOfOrder(), 0u);
        for (size_t i = 0; i < done.size(); ++i) {
            EXPECT_EQ(done[i].status, STATUS_SUCCESS) << "frame " << i;
            EXPECT_EQ(done[i].dataUsed, buffers[i].size()) << "frame " << i;
        }
        LONG last = -1;
        for (size_t i = 0; i < buffers.size(); ++i) {
            const std::vector<BYTE>& b = buffers[i];
            for (size_t at = 0; at + kBlock <= b.size(); at += kBlock) {
                ASSERT_TRUE(AudioTest::IsCounterFrame(b.data() + at))
                    << "frame " << i << " pair " << at / kBlock;
                LONG left = 0;
                std::memcpy(&left, b.data() + at, 4);
                if (left == 0)
                    continue;
                ASSERT_GT(left >> 8, last) << "frame " << i << " pair " << at / kBlock;
                last = left >> 8;
            }
        }
        LONG end = 0;
        std::memcpy(&end, buffers.back().data() + buffers.back().size() - kBlock, 4);
        EXPECT_NE(end, 0) << "the last frame ends in silence";
        ASSERT_EQ(client.SetState(KSSTATE_STOP), ERROR_SUCCESS);
        client.Close();
    }
}

TEST_F(CapturePinTest, PositionExtrapolationStopsAtTheWriteOffset) {
    BootWithInputs();
    KsStreamClient client;
    Open(client);
    ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    Submit(client, {4800, 4800});
    machine->Settle(30);
    KSAUDIO_POSITION before{};
    ASSERT_EQ(Position(client.Pin(), KSPROPERTY_TYPE_GET, &before), ERROR_SUCCESS);
    EXPECT_EQ(before.WriteOffset, 2u * 4800 * kBlock);
    EXPECT_LT(before.PlayOffset, before.WriteOffset);

    // The device is gone: the play offset runs on with the clock, up to the write offset.
    ASSERT_EQ(machine->SurpriseRemoval(NtSim::Irql::Passive), STATUS_SUCCESS);
    KSAUDIO_POSITION set{0, before.WriteOffset};
    ASSERT_EQ(Position(client.Pin(), KSPROPERTY_TYPE_SET, &set), ERROR_SUCCESS);
    machine->Settle(50);
    KSAUDIO_POSITION mid{};
    ASSERT_EQ(Position(client.Pin(), KSPROPERTY_TYPE_GET, &mid), ERROR_SUCCESS);
    EXPECT_GT(mid.PlayOffset, 0u);
    EXPECT_LT(mid.PlayOffset, mid.WriteOffset);
    EXPECT_NEAR(static_cast<double>(mid.PlayOffset), 50.0 * 48 * kBlock, 2.0 * 48 * kBlock);
    machine->Settle(1000);
    KSAUDIO_POSITION late{};
    ASSERT_EQ(Position(client.Pin(), KSPROPERTY_TYPE_GET, &late), ERROR_SUCCESS);
    EXPECT_EQ(late.PlayOffset, late.WriteOffset);

    client.SetState(KSSTATE_STOP);
    std::vector<KsStreamClient::Completion> done;
    ASSERT_TRUE(SettleUntilDone(client, &done, 200));
    for (const KsStreamClient::Completion& c : done)
        EXPECT_EQ(c.status, STATUS_DEVICE_NOT_CONNECTED);
    client.Close();
}

} // namespace
