/*
 * Runs one capture client through a series of layout changes and checks that each cycle converts
 * by the settings then in force. Every table row reconfigures the client or moves its first
 * channel, hands it fresh host buffers and transfers five frames of random capture bytes. Each
 * host sample is then compared with the reference conversion of the capture sample it must come
 * from. The client, the config and the expected host shape outlive a row, so the order of the rows
 * matters.
 */
#include "driver/engine/RingStreamClient.h"
#include "driver/engine/StreamConfig.h"
#include "platform/base/Status.h"

#include "tests/driver/ReferenceSamples.h"
#include "tests/driver/TestLayout.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

const SubStreamLayout FourS24LE[] = {Layout(S24LE, 4)};
const SubStreamLayout TwoPairsS16BE[] = {Layout(S16BE, 2), Layout(S16BE, 2)};
const SubStreamLayout FourL24BE[] = {Layout(L24BE, 4)};

// A capture client keeps the steps and kernels of its transfer from one cycle to the next: each
// change below follows cycles moved by the layouts before it (the host sample size, the capture
// layout, mono or interleaved host buffers, the first channel, set again by a configuration or
// moved alone) and must move the next cycle by the new ones.
TEST(RingStreamClientTest, ACaptureCycleMovesByTheClientsLatestLayouts) {
    constexpr ULONG Frames = 5;
    struct Change {
        const char* what;
        const SubStreamLayout* capture;
        ULONG captureCount;
        ULONG bytesPerSample;
        ULONG channels; // interleaved; 0: one mono buffer per capture channel
        ULONG firstChannel;
        bool moveFirstChannelOnly; // SetFirstChannel, no new configuration
    };
    // A row that only moves the first channel must repeat the capture layout, sample size and
    // channel count of the row before it, since the client keeps those. In the interleaved rows
    // firstChannel plus channels stays within the four capture channels, as in 1 + 3 = 4 for the
    // last one.
    const Change changes[] = {
        {"16-bit interleaved from S24LE", FourS24LE, 1, 2, 2, 0, false},
        {"32-bit host samples", FourS24LE, 1, 4, 2, 0, false},
        {"the first channel moved alone", FourS24LE, 1, 4, 2, 2, true},
        {"24-bit host samples from channel 1", FourS24LE, 1, 3, 2, 1, false},
        {"mono buffers", FourS24LE, 1, 4, 0, 0, false},
        {"an S16BE capture layout", TwoPairsS16BE, 2, 4, 0, 0, false},
        {"interleaved again, across its sub-streams", TwoPairsS16BE, 2, 2, 2, 1, false},
        {"an L24BE capture layout", FourL24BE, 1, 2, 3, 1, false},
    };
    std::mt19937 rng(62);
    RingStreamClient client(nullptr);
    StreamConfig config;
    config.generation = 7;
    config.maxPeriodFrames = Frames;
    ULONG channels = 0;
    ULONG firstChannel = 0;
    ULONG hostFormat = 0;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        config.captureSubStreamCount = change.captureCount;
        config.captureSubStreams = change.capture;
        config.hostCaptureChannels = config.CaptureList().ChannelCount();
        if (change.moveFirstChannelOnly) {
            client.SetFirstChannel(change.firstChannel);
        } else {
            ASSERT_EQ(client.Configure(config, Frames, change.bytesPerSample, change.channels,
                                       change.firstChannel, 0, 0),
                      S_OK);
            // Zero channels means one host buffer per capture channel, four here. This count and
            // hostFormat stay set for a row that skips Configure.
            channels = change.channels > 0 ? change.channels : config.hostCaptureChannels;
            hostFormat = 0x80000000u | (change.bytesPerSample - 1);
        }
        firstChannel = change.firstChannel;
        const ULONG hostBytes = BytesPerSample(hostFormat);
        const bool mono = change.channels == 0;

        // Mono rows with 4-byte samples get four buffers of 5 * 4 = 20 bytes; 2-byte stereo gets
        // one of 5 * 2 * 2 = 20. The 0xEE fill lets a sample left unwritten show up in the
        // comparison.
        std::vector<Bytes> host(mono ? channels : 1,
                                Bytes(size_t{Frames} * hostBytes * (mono ? 1 : channels), 0xEE));
        std::vector<void*> hostBuffers;
        for (Bytes& buffer : host)
            hostBuffers.push_back(buffer.data());
        ASSERT_EQ(client.SetTransferBuffer(hostBuffers.data(), 0), S_OK);

        std::vector<Bytes> capture;
        std::vector<void*> captureBuffers;
        for (ULONG s = 0; s < change.captureCount; ++s) {
            capture.push_back(
                Reference::RandomBytes(rng, size_t{Frames} * change.capture[s].FrameBytes()));
            // Growing the outer vector moves the inner ones but not their heap bytes, so pointers
            // stored earlier in this loop stay valid.
            captureBuffers.push_back(capture.back().data());
        }
        ASSERT_EQ(client.Transfer(Frames, captureBuffers.data(), config.generation),
                  static_cast<LONG>(Frames));

        for (ULONG c = 0; c < channels; ++c) {
            ULONG offset = 0;
            // With two S16BE pairs and first channel 1, host channel 0 comes from sub-stream 0 at
            // offset 1, and host channel 1 from sub-stream 1 at offset 0.
            const ULONG s = config.CaptureList().Locate(firstChannel + c, offset);
            const SubStreamLayout& layout = change.capture[s];
            for (ULONG f = 0; f < Frames; ++f) {
                const BYTE* from = capture[s].data() + f * layout.FrameBytes() +
                                   offset * BytesPerSample(layout.format);
                Bytes expected(hostBytes);
                Reference::Convert(layout.format, from, hostFormat, expected.data(), false);
                const BYTE* at = mono ? host[c].data() + f * hostBytes
                                      : host[0].data() + (f * channels + c) * hostBytes;
                EXPECT_EQ(Bytes(at, at + hostBytes), expected)
                    << "channel " << c << ", frame " << f;
            }
        }
    }
}

} // namespace
