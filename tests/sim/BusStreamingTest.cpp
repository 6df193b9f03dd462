// End to end on the bus, without a driver: fifteen one-frame transfers resubmitted from their
// completion routines, as a streaming engine keeps them, for ten virtual seconds; what the device
// received (the OUT log) or sent (capture packets) is checked sample by sample.
#include "tests/sim/UsbBusFixture.h"

#include <gtest/gtest.h>

using namespace UsbTest;
using TavrinSim::TavrinConfig;

namespace {

// Transfer k serves frames start + k, start + k + 15, start + k + 30 and so on, so together the
// transfers cover each frame once and keep 15 frames queued.
constexpr int kTransfers = 15;
constexpr LONGLONG kSeconds = 10;

// The ramp a writer sends: channel c of sample frame n.
LONG Ramp(UCHAR channel, ULONG64 n) {
    // The offset of 1000 tells the channels apart: frame 5 is 5 on channel 0 and 2005 on channel
    // 2. Values wrap at 16 bits, as the ramp runs far past that range in ten seconds.
    return TavrinSim::WrapSample(static_cast<LONG64>(n) + 1000 * channel, 16);
}

// StreamOut needs a device that is plugged and set up for streaming, because it takes the sample
// format and packet size from it. It leaves the number of sample frames written in sent_ for the
// test to compare with what arrived.
class BusStreamingTest : public UsbBusFixture {
protected:
    // Keeps the playback pipe fed: each transfer, when it completes, carries the next frames of
    // the ramp 15 frames later; with `followFeedback` the frame counts follow the device's
    // feedback (read every frame), else 48 a frame.
    void StreamOut(bool followFeedback, LONGLONG seconds) {
        const TavrinSim::SampleFormat format = device->PlaybackFormat();
        std::vector<std::vector<UCHAR>> buffers(kTransfers);
        std::vector<std::unique_ptr<UrbCall>> calls;
        ULONG64 written = 0;
        ULONG64 accumulator = 0; // samples in 10.14, carried
        bool running = true;
        // Writes the next packet and advances the ramp. Nothing else moves the position, so fills
        // must happen in the order in which the packets are due, which the completions follow.
        auto fill = [&](UrbCall& call, std::vector<UCHAR>& buffer) {
            ULONG frames = 48;
            if (followFeedback) {
                // The whole part of the sum is sent now and the fraction carried to the next
                // packet. A feedback of 48.25 gives packets of 48, 48, 48 and 49 frames; dropping
                // the fraction would send 48 for ever and fall behind the device.
                accumulator += feedback_;
                frames = static_cast<ULONG>(accumulator >> 14);
                accumulator &= (1u << 14) - 1;
            }
            for (ULONG i = 0; i < frames; ++i) {
                for (UCHAR c = 0; c < format.channels; ++c) {
                    TavrinSim::EncodeSample(&buffer[(i * format.channels + c) * format.subframe],
                                            Ramp(c, written + i), format);
                }
            }
            written += frames;
            // The length is set for each packet, because with feedback the number of frames
            // varies.
            call.Iso().TransferBufferLength = frames * format.FrameBytes();
        };
        // Starting 8 frames ahead leaves time to queue the transfers before the first one is due.
        const ULONG start = CurrentFrame() + 8;
        for (int k = 0; k < kTransfers; ++k) {
            calls.push_back(IsoUrb(0x01, 1, buffers[k], device->Layout().playbackPacketSize));
            UrbCall& call = *calls.back();
            call.Iso().StartFrame = start + static_cast<ULONG>(k);
            fill(call, buffers[k]);
            // k is captured by value because the loop variable is gone when the completion runs.
            // The rest is captured by reference, so no transfer may be pending when this method
            // returns.
            call.onComplete = [&, k](UrbCall& done) {
                EXPECT_EQ(done.status, STATUS_SUCCESS);
                // Once the run is over a completion no longer resubmits, and the queue runs empty.
                if (!running) {
                    return;
                }
                done.Iso().StartFrame += kTransfers;
                fill(done, buffers[k]);
                EXPECT_EQ(done.Send(pdo), STATUS_PENDING);
            };
            ASSERT_EQ(call.Send(pdo), STATUS_PENDING);
        }
        // The feedback endpoint, read every frame.
        std::vector<UCHAR> fbBuffer;
        auto fb = IsoUrb(0x81, 1, fbBuffer, 3);
        fb->Iso().TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
        fb->onComplete = [&](UrbCall& done) {
            // A packet of another length leaves the last feedback value in use.
            if (done.Iso().IsoPacket[0].Length == 3) {
                feedback_ = UsbReadLe24(fbBuffer.data());
            }
            if (running) {
                // The full 3 bytes are asked for again, whatever the last transfer left in this
                // field.
                done.Iso().TransferBufferLength = 3;
                done.Send(pdo);
            }
        };
        fb->Send(pdo);
        AdvanceMs(seconds * 1000);
        running = false;
        // The 15 queued transfers need 15 frames of 1 ms to end; 20 ms covers them. The check for
        // pending URBs confirms that nothing refers to the locals any more.
        AdvanceMs(20);
        EXPECT_EQ(bus->PendingUrbs(kPort), 0u);
        sent_ = written;
    }

    // 48.0 in 10.14 format, the rate used until the first feedback packet arrives.
    ULONG feedback_ = 48u << 14;
    ULONG64 sent_ = 0;
};

TEST_F(BusStreamingTest, ARampComesBackBitExactWithoutGaps) {
    Plug();
    StartStreamingSetup();
    StreamOut(false, kSeconds);
    const std::vector<std::vector<LONG>> channels = device->Log().Decode(0x01);
    ASSERT_EQ(channels.size(), 4u);
    // Ten seconds of frames, all sent (the writer wrote 15 transfers ahead).
    EXPECT_GE(sent_, ULONG64{48} * (1000 * kSeconds - 10));
    for (UCHAR c = 0; c < 4; ++c) {
        // Equal sizes mean that nothing sent was lost, including the packets that were still
        // queued when the run ended.
        ASSERT_EQ(channels[c].size(), sent_);
        for (ULONG64 n = 0; n < channels[c].size(); ++n) {
            ASSERT_EQ(channels[c][n], Ramp(c, n)) << "channel " << int{c} << " frame " << n;
        }
    }
    // One packet a frame, every frame.
    const std::vector<TavrinSim::OutPacket> packets = device->Log().Packets();
    // Comparing neighbouring frame numbers finds a missing frame as well as a doubled one.
    for (size_t i = 1; i < packets.size(); ++i) {
        ASSERT_EQ(packets[i].frame, packets[i - 1].frame + 1);
    }
}

TEST_F(BusStreamingTest, FeedbackReportsTheDeviceClock) {
    for (double ppm : {0.0, 200.0}) {
        SCOPED_TRACE(ppm);
        TavrinConfig config;
        config.driftPpm = ppm;
        Plug(config);
        StartStreamingSetup();
        std::vector<UCHAR> buffer;
        auto fb = IsoUrb(0x81, 1, buffer, 3);
        fb->Iso().TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
        fb->Send(pdo);
        ASSERT_TRUE(RunUntilDone(*fb));
        ASSERT_EQ(fb->Iso().IsoPacket[0].Length, 3u);
        const ULONG value = UsbReadLe24(buffer.data());
        // 10.14: 48.0, or 48.0096 at +200 ppm.
        EXPECT_NEAR(value / 16384.0, 48.0 * (1 + ppm / 1e6), 1.0 / 16384);
        // Dropping the bus lets the next pass plug in a device with a different drift.
        bus.reset();
    }
}

TEST_F(BusStreamingTest, FifoStaysBoundedWhenTheWriterFollowsFeedbackAndDriftsOtherwise) {
    for (bool follow : {true, false}) {
        SCOPED_TRACE(follow ? "following feedback" : "nominal 48 a frame");
        TavrinConfig config;
        config.driftPpm = 200;
        config.fifoStartFrames = 240;
        // Only the FIFO counters are read here, so a short packet log is enough.
        config.outLogWindow = 64;
        Plug(config);
        StartStreamingSetup();
        // Feedback left by an earlier pass must not set the rate at the start of this one.
        feedback_ = 48u << 14;
        StreamOut(follow, kSeconds);
        const TavrinSim::DeviceFifo fifo = device->Fifo();
        EXPECT_EQ(fifo.Overruns(), 0u);
        if (follow) {
            EXPECT_EQ(fifo.Underruns(), 0u);
            // Packets of 48 or 49 frames and the delay of the feedback move the level a little,
            // but it must not drift over the ten seconds.
            EXPECT_LE(fifo.MaxLevel() - fifo.MinLevel(), 4u);
        } else {
            // 200 ppm of 48000 Hz over 10 s: 96 frames more taken than given.
            EXPECT_GE(fifo.MaxLevel() - fifo.MinLevel(), 90u);
        }
        bus.reset();
    }
}

TEST_F(BusStreamingTest, CaptureDeliversItsPatternWithEmptyPacketsAsZeroLength) {
    TavrinConfig config = TavrinConfig::WithCapture(3, 2);
    config.capturePattern = TavrinSim::CapturePattern::Counter;
    Plug(config);
    StartStreamingSetup();
    auto select = SelectInterface(3, 1, 1);
    ASSERT_EQ(select->status, STATUS_SUCCESS);
    const ULONG start = CurrentFrame() + 8;
    TavrinSim::TavrinFaults faults;
    // Both ends of a fault's range are included, so the first fault empties two packets and the
    // second one. They are set before any transfer is queued.
    faults.packetFaults = {{0x83, start + 100, start + 101, TavrinSim::PacketFault::Kind::Empty},
                           {0x83, start + 500, start + 500, TavrinSim::PacketFault::Kind::Empty}};
    device->SetFaults(faults);

    // Two channels of 3 bytes make a frame of 6 bytes, which the offsets and the minimum packet
    // size below rely on.
    const TavrinSim::SampleFormat format{2, 3, 24};
    const USHORT packetBytes = device->Layout().capturePacketSizes[0];
    std::vector<std::vector<UCHAR>> buffers(kTransfers);
    std::vector<std::unique_ptr<UrbCall>> calls;
    std::vector<LONG> received;
    std::vector<std::pair<ULONG, ULONG>> lengths; // frame, bytes
    bool running = true;
    for (int k = 0; k < kTransfers; ++k) {
        calls.push_back(IsoUrb(0x83, 1, buffers[k], packetBytes));
        UrbCall& call = *calls.back();
        call.Iso().StartFrame = start + static_cast<ULONG>(k);
        call.onComplete = [&, k](UrbCall& done) {
            // The packet's own length says how much arrived; the requested length is only the
            // upper limit.
            const ULONG bytes = done.Iso().IsoPacket[0].Length;
            // The frame is recorded before StartFrame moves on to the next round.
            lengths.emplace_back(done.Iso().StartFrame, bytes);
            // Only whole sample frames are decoded, and an empty packet adds none. Samples are
            // appended as transfers complete, so the counter check below also proves that they
            // completed in order.
            for (ULONG at = 0; at + format.FrameBytes() <= bytes; at += format.FrameBytes()) {
                for (UCHAR c = 0; c < format.channels; ++c) {
                    received.push_back(TavrinSim::DecodeSample(&buffers[k][at + 3 * c], format));
                }
            }
            if (running) {
                done.Iso().StartFrame += kTransfers;
                // Each round asks for a full packet again, as the device may send more than 48
                // frames to catch up.
                done.Iso().TransferBufferLength = packetBytes;
                EXPECT_EQ(done.Send(pdo), STATUS_PENDING);
            }
        };
        ASSERT_EQ(call.Send(pdo), STATUS_PENDING);
    }
    AdvanceMs(kSeconds * 1000);
    running = false;
    AdvanceMs(20);

    std::sort(lengths.begin(), lengths.end());
    for (const auto& [frame, bytes] : lengths) {
        const bool empty = frame - start == 100 || frame - start == 101 || frame - start == 500;
        if (empty) {
            EXPECT_EQ(bytes, 0u) << "frame " << frame - start;
        } else {
            // 48 frames of 6 bytes, 288 in all, is the least that a packet without a fault may
            // carry.
            EXPECT_GE(bytes, 48u * 6) << "frame " << frame - start;
        }
    }
    // The counter without a gap: what the empty packets did not carry came later.
    const ULONG64 frames = device->CaptureFramesSent(0);
    // Two samples a frame, interleaved: channel 0 at index 2n and channel 1 at 2n + 1. The host
    // must have received as many frames as the device counts as sent.
    ASSERT_EQ(received.size(), frames * 2);
    EXPECT_GE(frames, ULONG64{48} * 1000 * kSeconds);
    for (ULONG64 n = 0; n < frames; ++n) {
        ASSERT_EQ(received[2 * n], device->ExpectedCapture(0, 0, n)) << "frame " << n;
        ASSERT_EQ(received[2 * n + 1], device->ExpectedCapture(0, 1, n)) << "frame " << n;
    }
}

} // namespace
