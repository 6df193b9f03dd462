// A runtime streaming end to end on the stepped clock, without kernel streaming: the simulated
// Tavrin on the bus, the runtime in a transport mode of the test's choice with the product's (or
// a capture) record, the engine with a product-like layout and its 15-ms start delay, and the
// audio client manager with stand-ins of a render and a capture pin. Two watches check what
// crossed the bus frame by frame: the render client's frames in the device's OUT packets and the
// device's capture counter in the capture client's buffers.
#pragma once

#include "driver/engine/AudioClientManager.h"
#include "sim/tavrin/SampleFormat.h"
#include "tests/driver/engine/ClientStandIns.h"
#include "tests/driver/runtime/RuntimeFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace RuntimeTest {

using EngineTest::CapturePinStandIn;
using EngineTest::RenderPinStandIn;
using EngineTest::RenderSample;

// The layout's four channels each way, served in periods of 64 frames; the capture record selects
// the device's two capture interfaces beside playback and MIDI.
constexpr ULONG kStreamChannels = 4;
constexpr ULONG kStreamPeriod = 64;
constexpr UsbProductRecord kCaptureRecord = {0, 16, {0, 1, 1, 1, 1, 0, 0, 0}, 1, 1};

// Watches the device's OUT packets as they arrive: silence, the render stand-in's frames 0, 1,
// 2 ... in order, then silence once it stops; anything else is counted with the first place it
// happened.
class RenderWatch {
public:
    void Packet(const TavrinSim::OutPacketView& p) {
        std::lock_guard guard(lock_);
        ++packets_;
        if (p.microframe != 0)
            ++microframePackets_;
        const ULONG frameBytes = p.format.FrameBytes();
        for (ULONG at = 0; frameBytes != 0 && at + frameBytes <= p.length; at += frameBytes) {
            bool silent = true;
            bool match = true;
            for (UCHAR c = 0; c < p.format.channels; ++c) {
                const LONG v =
                    TavrinSim::DecodeSample(p.bytes + at + c * p.format.subframe, p.format);
                silent = silent && v == 0;
                match = match && v == static_cast<SHORT>(RenderSample(next_, c));
            }
            if ((next_ == 0 || ended_) && silent)
                continue;
            if (next_ != 0 && silent) {
                ended_ = true; // the client stopped: silence from here on
                continue;
            }
            if (next_ == 0)
                firstTime_ = p.time;
            lastTime_ = p.time;
            if ((!match || ended_) && faults_++ == 0)
                firstFault_ = "frame " + std::to_string(next_) + " of the stream, bus frame " +
                              std::to_string(p.frame) + "." + std::to_string(p.microframe);
            ++next_;
        }
    }
    ULONG64 Frames() const {
        std::lock_guard guard(lock_);
        return next_;
    }
    ULONG64 Faults() const {
        std::lock_guard guard(lock_);
        return faults_;
    }
    // Milliseconds from the packet of the stream's first frame to the packet of its last.
    double Milliseconds() const {
        std::lock_guard guard(lock_);
        return static_cast<double>(lastTime_ - firstTime_) / 10'000;
    }
    std::string FirstFault() const {
        std::lock_guard guard(lock_);
        return firstFault_;
    }
    ULONG64 Packets() const { return packets_.load(); }
    ULONG64 MicroframePackets() const { return microframePackets_.load(); }

private:
    mutable std::mutex lock_;
    ULONG64 next_ = 0; // the stream frame expected next
    bool ended_ = false;
    ULONG64 faults_ = 0;
    std::string firstFault_;
    LONGLONG firstTime_ = 0;
    LONGLONG lastTime_ = 0;
    std::atomic<ULONG64> packets_{0};
    std::atomic<ULONG64> microframePackets_{0};
};

// Checks each buffer the capture stand-in's client fills: per capture stream (two 2-channel
// 24-bit streams, their counters carried in 32-bit host samples), silence until the stream's
// first frame, then the device's counter frame after frame.
class CaptureWatch {
public:
    void Buffer(const std::vector<BYTE>& buffer) {
        for (size_t at = 0; at + kStreamChannels * 4 <= buffer.size(); at += kStreamChannels * 4) {
            for (ULONG stream = 0; stream < 2; ++stream) {
                LONG left = 0;
                LONG right = 0;
                std::memcpy(&left, buffer.data() + at + stream * 8, 4);
                std::memcpy(&right, buffer.data() + at + stream * 8 + 4, 4);
                left >>= 8;
                right >>= 8;
                Stream& s = streams_[stream];
                if (!s.started && left == 0 && right == 0)
                    continue;
                // The counter runs over both channels: frame n holds 2n and 2n + 1.
                const LONG expected = s.started ? TavrinSim::WrapSample(s.last + 2, 24) : left;
                if ((left != expected || right != TavrinSim::WrapSample(left + 1LL, 24)) &&
                    faults_++ == 0)
                    firstFault_ = "stream " + std::to_string(stream) + " after " +
                                  std::to_string(s.frames) + " frames";
                s.started = true;
                s.last = left;
                ++s.frames;
            }
        }
    }
    ULONG64 Frames(ULONG stream) const { return streams_[stream].frames; }
    ULONG64 Faults() const { return faults_; }
    const std::string& FirstFault() const { return firstFault_; }

private:
    struct Stream {
        bool started = false;
        LONG last = 0;
        ULONG64 frames = 0;
    };
    Stream streams_[2];
    ULONG64 faults_ = 0;
    std::string firstFault_;
};

class StreamingRig : public RuntimeFixture {
protected:
    void Boot(const TavrinSim::TavrinConfig& config, bool capture, ULONG rateCount = 1,
              ULONG mode = 1) {
        PlugRuntime(config, capture ? kCaptureRecord : kProductRecord, 1, mode);
        ASSERT_EQ(runtime->Start(), STATUS_SUCCESS);
        runtime->Engine().SetStartDelayMs(15);
        const StreamConfig streamConfig = layout.Config(0, capture, rateCount);
        ASSERT_EQ(runtime->Engine().SetStreamConfig(&streamConfig), S_OK);
        ASSERT_EQ(runtime->MidiEngine().SetPortConfig(midi.Config(0)), S_OK);
        manager = std::make_unique<AudioClientManager>(&runtime->Engine());
        ASSERT_EQ(runtime->Configure(), STATUS_SUCCESS);
    }
    // A render stand-in that hands over its next buffer each time one is written.
    void StartRender() {
        render = std::make_unique<RenderPinStandIn>(*manager, kStreamPeriod, kStreamChannels);
        ASSERT_EQ(render->Open(), S_OK);
        render->feeding = true;
        render->Feed();
    }
    void StartCapture() {
        capture = std::make_unique<CapturePinStandIn>(*manager, kStreamPeriod, kStreamChannels);
        ASSERT_EQ(capture->Open(), S_OK);
        capture->onPeriod = [this](StreamClient*) {
            captureWatch.Buffer(capture->filled.back());
            capture->HandOver();
        };
        ASSERT_EQ(capture->Start(), S_OK);
    }
    void TearDown() override {
        if (device)
            device->Log().SetObserver(nullptr);
        render.reset();
        capture.reset();
        manager.reset();
        RuntimeFixture::TearDown();
    }

    std::unique_ptr<AudioClientManager> manager;
    std::unique_ptr<RenderPinStandIn> render;
    std::unique_ptr<CapturePinStandIn> capture;
    RenderWatch renderWatch;
    CaptureWatch captureWatch;
};

} // namespace RuntimeTest
