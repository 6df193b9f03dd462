// Clients whose sample format differs from the device's, through the whole path on the stepped
// clock: render pins of 16-bit and of 32-bit samples on a device that plays 24-bit samples, packed
// in three bytes or carried in four, and capture pins of both widths on its 24-bit inputs, all
// four streaming at once. Every sample the device played (its OUT log) and every sample a capture
// frame holds is the reference conversion of the other side's sample: the working value of the
// source layout, narrowed into the destination's.
#include "tests/driver/ReferenceSamples.h"
#include "tests/driver/audio/PinFixture.h"

#include <array>

namespace {

using AudioTest::EndpointLayout;
using AudioTest::PinFixture;
using AudioTest::WaveFormat;
using AudioTest::WaveSpec;

constexpr UCHAR kOutEndpoint = 0x01;
constexpr ULONG kFrames = 480; // per KS frame
constexpr ULONG kBuffers = 20; // KS frames per pin
constexpr ULONG kChannels = 2; // per pin

// A value of channel c at frame n that covers the whole 32-bit range; bit 16 set, so that even
// its top 16 bits are never silence.
ULONG Noise(ULONG64 n, ULONG c, ULONG salt) {
    ULONG64 x = (n << 8 | c) * 0x9E3779B97F4A7C15ull + salt;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return static_cast<ULONG>(x) | 0x10000;
}

// The device's capture generator: a 24-bit value (bit 8 set for the same reason).
LONG CaptureValue(ULONG c, ULONG64 n) {
    return TavrinSim::WrapSample(Noise(n, c, 7) >> 8 | 0x100, 24);
}

ULONG ClientFormat(WORD bits) {
    return bits == 16 ? S16LE : S32LE;
}

// A sample's bytes as a little-endian number.
ULONG Bytes(const BYTE* at, ULONG bytes) {
    ULONG v = 0;
    for (ULONG i = 0; i < bytes; ++i)
        v |= static_cast<ULONG>(at[i]) << (8 * i);
    return v;
}

// One sample through the reference conversion, from bytes to bytes.
ULONG Converted(ULONG sourceFormat, ULONG source, ULONG destinationFormat) {
    BYTE in[4];
    for (ULONG i = 0; i < 4; ++i)
        in[i] = static_cast<BYTE>(source >> (8 * i));
    BYTE out[4] = {};
    Reference::Convert(sourceFormat, in, destinationFormat, out, false);
    return Bytes(out, BytesPerSample(destinationFormat));
}

struct DeviceCase {
    const char* name;
    ULONG format; // the layout's sample format, for both directions
    UCHAR subframe;
};
void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.name;
}

class FormatConversionTest : public PinFixture, public testing::WithParamInterface<DeviceCase> {
protected:
    void SetUp() override {
        PinFixture::SetUp();
        const DeviceCase& d = GetParam();
        layout.emplace(9, 4, 4, false, d.format, d.format);
        MachineSim::MachineOptions options;
        options.streamLayout = &layout->config;
        options.device = TavrinSim::TavrinConfig::WithCapture(d.subframe, 2, 2);
        for (TavrinSim::CaptureStream& s : options.device.captures)
            s.bitResolution = 24;
        options.device.playbackSubframe = d.subframe;
        options.device.playbackBits = 24;
        options.device.capturePattern = TavrinSim::CapturePattern::Generator;
        options.device.generator = CaptureValue;
        options.productRecord = &kCaptureRecord;
        Boot(options);
    }

    // A pin of `bits`-bit stereo samples on the endpoint, running.
    struct Pin {
        WORD bits;
        KsStreamClient client;
        std::vector<std::vector<BYTE>> buffers;
    };
    void Open(Pin& pin, const std::u16string& reference, WORD bits) {
        pin.bits = bits;
        OpenFilter(pin.client, reference);
        WaveSpec spec;
        spec.bits = bits;
        ASSERT_EQ(Connect(pin.client, 0, WaveFormat(spec)), ERROR_SUCCESS);
        ASSERT_EQ(pin.client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    }
    // Render frames carry Noise for client frames 0, 1, 2 ... (16-bit samples its top half).
    void SubmitRender(Pin& pin) {
        const ULONG bytes = pin.bits / 8;
        ULONG64 n = 0;
        for (ULONG b = 0; b < kBuffers; ++b) {
            std::vector<BYTE>& buffer = pin.buffers.emplace_back();
            for (ULONG f = 0; f < kFrames; ++f, ++n)
                for (ULONG c = 0; c < kChannels; ++c) {
                    const ULONG v = ClientSample(pin.bits, n, c);
                    for (ULONG i = 0; i < bytes; ++i)
                        buffer.push_back(static_cast<BYTE>(v >> (8 * i)));
                }
            ULONG tag = 0;
            ASSERT_EQ(pin.client.Submit(buffer.data(), static_cast<ULONG>(buffer.size()),
                                        static_cast<ULONG>(buffer.size()), &tag),
                      ERROR_SUCCESS);
        }
    }
    static ULONG ClientSample(WORD bits, ULONG64 n, ULONG c) {
        const ULONG v = Noise(n, c, bits);
        return bits == 16 ? v >> 16 : v;
    }
    void SubmitCapture(Pin& pin) {
        for (ULONG b = 0; b < kBuffers; ++b) {
            std::vector<BYTE>& buffer =
                pin.buffers.emplace_back(size_t{kFrames} * kChannels * pin.bits / 8, 0xEE);
            ULONG tag = 0;
            ASSERT_EQ(pin.client.Submit(buffer.data(), static_cast<ULONG>(buffer.size()), 0, &tag),
                      ERROR_SUCCESS);
        }
    }
    bool AllDone(std::vector<Pin*> pins) {
        return machine->SettleUntil(
            [&] {
                bool done = true;
                for (Pin* p : pins) {
                    std::vector<KsStreamClient::Completion> completions;
                    p->client.Poll(&completions);
                    for (const KsStreamClient::Completion& c : completions)
                        EXPECT_EQ(c.status, STATUS_SUCCESS);
                    done = done && p->client.InFlight() == 0;
                }
                return done;
            },
            3000);
    }

    // The device's samples of channel `c` of its playback stream, in order, as bytes.
    std::vector<ULONG> Played(ULONG c) const {
        const UCHAR subframe = GetParam().subframe;
        const ULONG frameBytes = 4u * subframe;
        std::vector<ULONG> samples;
        for (const TavrinSim::OutPacket& p : machine->Tavrin().Log().Packets()) {
            if (p.endpoint != kOutEndpoint)
                continue;
            for (size_t at = 0; at + frameBytes <= p.bytes.size(); at += frameBytes)
                samples.push_back(Bytes(p.bytes.data() + at + c * subframe, subframe));
        }
        return samples;
    }
    // The render pin on device channels `first`, `first` + 1 played its frames whole: each
    // sample the reference conversion of the client's.
    void ExpectPlayed(const Pin& pin, ULONG first) {
        const ULONG format = GetParam().format;
        const std::vector<ULONG> left = Played(first);
        const std::vector<ULONG> right = Played(first + 1);
        size_t at = 0;
        while (at < left.size() && left[at] == 0)
            ++at;
        const ULONG64 total = ULONG64{kFrames} * kBuffers;
        ASSERT_GE(left.size(), at + total) << "the device did not play the pin's frames";
        for (ULONG64 n = 0; n < total; ++n) {
            for (ULONG c = 0; c < kChannels; ++c) {
                const ULONG want =
                    Converted(ClientFormat(pin.bits), ClientSample(pin.bits, n, c), format);
                ASSERT_EQ((c == 0 ? left : right)[at + n], want)
                    << "client frame " << n << " channel " << c << " of the " << pin.bits
                    << "-bit pin";
            }
        }
    }
    // The capture pin on device stream `stream` holds the stream's frames from some frame on, in
    // a row: each sample the reference conversion of the device's.
    void ExpectCaptured(const Pin& pin, ULONG stream) {
        const DeviceCase& d = GetParam();
        const TavrinSim::SampleFormat deviceFormat{2, d.subframe, 24};
        const ULONG bytes = pin.bits / 8;
        std::vector<std::array<ULONG, kChannels>> frames;
        for (const std::vector<BYTE>& buffer : pin.buffers)
            for (size_t at = 0; at + kChannels * bytes <= buffer.size(); at += kChannels * bytes)
                frames.push_back(
                    {Bytes(buffer.data() + at, bytes), Bytes(buffer.data() + at + bytes, bytes)});
        auto expected = [&](ULONG64 n, ULONG c) {
            BYTE device[4] = {};
            TavrinSim::EncodeSample(device, machine->Tavrin().ExpectedCapture(stream, c, n),
                                    deviceFormat);
            return Converted(d.format, Bytes(device, 4), ClientFormat(pin.bits));
        };
        size_t first = 0;
        while (first < frames.size() && frames[first][0] == 0 && frames[first][1] == 0)
            ++first;
        ASSERT_LT(first, frames.size()) << "no captured samples";
        // The device frame that the first captured frame holds.
        ULONG64 n0 = 0;
        const ULONG64 sent = machine->Tavrin().CaptureFramesSent(stream);
        while (n0 < sent &&
               (expected(n0, 0) != frames[first][0] || expected(n0, 1) != frames[first][1]))
            ++n0;
        ASSERT_LT(n0, sent) << "the first captured frame is none of the device's";
        ASSERT_GT(frames.size() - first, kFrames * (kBuffers - 2));
        for (size_t i = first; i < frames.size(); ++i)
            for (ULONG c = 0; c < kChannels; ++c)
                ASSERT_EQ(frames[i][c], expected(n0 + (i - first), c))
                    << "captured frame " << i << " channel " << c << " of the " << pin.bits
                    << "-bit pin";
    }

    // The product's record with the device's two capture interfaces (3 and 4) in setting 1.
    static constexpr UsbProductRecord kCaptureRecord = {0, 16, {0, 1, 1, 1, 1, 0, 0, 0}, 1, 1};
    std::optional<EndpointLayout> layout;
};

INSTANTIATE_TEST_SUITE_P(Devices, FormatConversionTest,
                         testing::Values(DeviceCase{"Packed24", S24LE, 3},
                                         DeviceCase{"Padded24", S32LE, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FormatConversionTest, EverySampleIsTheReferenceConversionBothWays) {
    Pin render16;
    Pin render32;
    Pin capture16;
    Pin capture32;
    Open(render16, u"HARLEXTAVRINAUDIOOUT12", 16);
    Open(render32, u"HARLEXTAVRINAUDIOOUT34", 32);
    Open(capture16, u"HARLEXTAVRINAUDIOIN12", 16);
    Open(capture32, u"HARLEXTAVRINAUDIOIN34", 32);
    SubmitCapture(capture16);
    SubmitCapture(capture32);
    SubmitRender(render16);
    SubmitRender(render32);
    ASSERT_TRUE(AllDone({&render16, &render32, &capture16, &capture32}));
    machine->Settle(100); // the device plays what the engine took

    ExpectPlayed(render16, 0);
    ExpectPlayed(render32, 2);
    ExpectCaptured(capture16, 0);
    ExpectCaptured(capture32, 1);

    for (Pin* p : {&render16, &render32, &capture16, &capture32}) {
        p->client.SetState(KSSTATE_STOP);
        p->client.Close();
    }
}

} // namespace
