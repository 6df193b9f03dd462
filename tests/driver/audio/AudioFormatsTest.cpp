// The audio pins' format rules through the KS layer: data intersection, pin creation, the
// filter's proposed-data-format property and format changes on a pin.
#include "driver/AudioRenderPin.h"
#include "tests/driver/audio/PinFixture.h"

namespace {

using AudioTest::AudioRange;
using AudioTest::PinFixture;
using AudioTest::WaveFormat;
using AudioTest::WaveSpec;

// Checks which audio formats the driver offers, accepts and refuses, mostly by sending
// kernel-streaming requests to a simulated machine. The fixture tests boot that machine, open an
// endpoint's filter by name and compare the returned error and bytes with a table of cases. The
// proposal test also adds a second, digital endpoint and then streams on a third filter, because
// the answers depend on the endpoint, the pin and whether a pin is running. The last two tests
// call the pin class directly, without booting a machine.
class AudioFormatsTest : public PinFixture {
protected:
    // A digital output endpoint (kind 5) beside the product's.
    void AddDigitalOutput() {
        EndpointDescription d{};
        d.osVersion = Context()->GetOsVersion();
        const std::u16string name = u"Test Digital Out";
        std::copy(name.begin(), name.end(), d.name);
        d.channelCount = 2;
        d.kind = EndpointKindDigital;
        d.digital = 1;
        d.category = SpdifCategory();
        d.lowestRate = 48000;
        d.highestRate = 48000;
        d.enable = 1;
        ASSERT_EQ(Context()->EnableAudioFactory(d), STATUS_SUCCESS);
    }
    static WAVEFORMATEXTENSIBLE WaveAt(const std::vector<BYTE>& format, ULONG offset) {
        WAVEFORMATEXTENSIBLE wave{};
        std::memcpy(&wave, format.data() + offset, sizeof wave);
        return wave;
    }
};

TEST_F(AudioFormatsTest, IntersectionAnswersTheDevicesFormat) {
    Boot();
    KsStreamClient client;
    OpenFilter(client, u"HARLEXTAVRINAUDIOOUT12");
    struct Case {
        const char* label;
        KSDATARANGE_AUDIO range;
        WORD channels;
        DWORD mask;
        WORD bits;
        // A sample can sit in a wider container: the 32-bit answers carry 24 valid bits, while the
        // 16-bit ones use all 16.
        WORD validBits;
    };
    const Case cases[] = {
        // The Part's answer leaves a 1-channel range: the pin's maximum, mask 0.
        {"1 channel", AudioRange(1, 16, 32), 2, 0, 32, 24},
        {"16 to 32 bits", AudioRange(2, 16, 32), 2, KSAUDIO_SPEAKER_STEREO, 32, 24},
        {"8 channels, 16 bits only", AudioRange(8, 16, 16), 2, KSAUDIO_SPEAKER_STEREO, 16, 16},
        {"DirectSound", AudioRange(2, 16, 16, 8000, 192000, KSDATAFORMAT_SPECIFIER_DSOUND), 2,
         KSAUDIO_SPEAKER_STEREO, 16, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool dsound = c.range.DataRange.Specifier == KSDATAFORMAT_SPECIFIER_DSOUND;
        // A KSDATAFORMAT head takes 64 bytes and a WAVEFORMATEXTENSIBLE 40, which makes 104. The
        // DirectSound form puts 8 bytes of buffer description between them, which makes 112 and
        // moves the wave format from offset 64 to 72.
        const ULONG size = dsound ? 112 : 104;
        std::vector<BYTE> out;
        DWORD bytes = 0;
        // A size query, then too small a buffer, then the answer.
        EXPECT_EQ(RawIntersect(client.Filter(), 0, &c.range, sizeof c.range, &out, 0, &bytes),
                  ERROR_MORE_DATA);
        EXPECT_EQ(bytes, size);
        // One byte short is a different error from the zero-length query: only a buffer of length
        // 0 is taken as a question about the size.
        EXPECT_EQ(
            RawIntersect(client.Filter(), 0, &c.range, sizeof c.range, &out, size - 1, &bytes),
            ErrorOf(STATUS_BUFFER_TOO_SMALL));
        ASSERT_EQ(RawIntersect(client.Filter(), 0, &c.range, sizeof c.range, &out, size, &bytes),
                  ERROR_SUCCESS);
        // This has to stop the test on failure, since the copies below read the head and the wave
        // format out of exactly this many bytes.
        ASSERT_EQ(bytes, size);
        KSDATAFORMAT head;
        std::memcpy(&head, out.data(), sizeof head);
        EXPECT_EQ(head.FormatSize, size);
        EXPECT_EQ(head.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
        EXPECT_EQ(head.Specifier, c.range.DataRange.Specifier);
        const WAVEFORMATEXTENSIBLE wave = WaveAt(out, dsound ? 72 : 64);
        EXPECT_EQ(wave.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(wave.Format.nChannels, c.channels);
        EXPECT_EQ(wave.Format.nSamplesPerSec, 48000u);
        EXPECT_EQ(wave.Format.wBitsPerSample, c.bits);
        // For the 32-bit stereo answer this is 2 * 32 / 8 = 8 bytes a block, and 48000 * 8 =
        // 384000 bytes a second in the next check. The container's bits count here, not the valid
        // ones.
        EXPECT_EQ(wave.Format.nBlockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(wave.Format.nAvgBytesPerSec, 48000u * c.channels * c.bits / 8);
        // The extensible part beyond the 18-byte WAVEFORMATEX: 40 - 18 = 22.
        EXPECT_EQ(wave.Format.cbSize, 22);
        EXPECT_EQ(wave.Samples.wValidBitsPerSample, c.validBits);
        EXPECT_EQ(wave.dwChannelMask, c.mask);
        EXPECT_EQ(wave.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
    }
    std::vector<BYTE> out;
    DWORD bytes = 0;
    // The range starts at 96000 Hz, above the 48000 Hz that every answer above carries, so nothing
    // is left to intersect. The 8-bit range below fails on the sample size instead.
    const KSDATARANGE_AUDIO high = AudioRange(2, 16, 32, 96000, 192000);
    EXPECT_EQ(RawIntersect(client.Filter(), 0, &high, sizeof high, &out, 104, &bytes),
              ErrorOf(STATUS_NO_MATCH));
    const KSDATARANGE_AUDIO eightBit = AudioRange(2, 8, 8);
    EXPECT_EQ(RawIntersect(client.Filter(), 0, &eightBit, sizeof eightBit, &out, 104, &bytes),
              ErrorOf(STATUS_NO_MATCH));
}

TEST_F(AudioFormatsTest, PinCreationRefusesFormatsThePinCannotStream) {
    Boot();
    struct Case {
        const char* label;
        WaveSpec spec;
        bool ok;
    };
    // A spec's values run channels, bits, rate, extensible, DirectSound, block align, bytes cut
    // off the end. The block align case asks for 8 where two 16-bit channels make 2 * 16 / 8 = 4.
    const Case cases[] = {
        {"stereo 16-bit", {}, true},
        {"stereo 32-bit", {2, 32}, true},
        {"stereo 16-bit PCM tag", {2, 16, 48000, false}, true},
        {"stereo 16-bit, DirectSound", {2, 16, 48000, true, true}, true},
        {"packed 24-bit", {2, 24}, false},
        {"one channel", {1, 16}, false},
        {"a rate the device lacks", {2, 16, 44100}, false},
        {"block align beyond the samples", {2, 16, 48000, true, false, 8}, false},
        {"extensible cut short", {2, 16, 48000, true, false, 0, 10}, false},
        {"DirectSound cut short", {2, 16, 48000, true, true, 0, 10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own client, so a pin that one case created cannot influence the next.
        KsStreamClient client;
        OpenFilter(client, u"HARLEXTAVRINAUDIOOUT12");
        const DWORD error = Connect(client, 0, WaveFormat(c.spec));
        if (c.ok)
            EXPECT_EQ(error, ERROR_SUCCESS);
        else
            EXPECT_NE(error, ERROR_SUCCESS);
        client.Close();
    }
}

TEST_F(AudioFormatsTest, ProposedFormatsFollowTheRules) {
    Boot();
    AddDigitalOutput();
    KsStreamClient multi;
    OpenFilter(multi, u"HARLEXTAVRINAUDIOMULTIOUT");
    KsStreamClient digital;
    OpenFilter(digital, u"TESTDIGITALOUT");
    WaveSpec noWave;
    noWave.cut = 18 + 22; // 64 bytes of format in an 82-byte request
    std::vector<BYTE> headOnly = WaveFormat({});
    // The 40 bytes of wave format stay in the buffer, but the head now claims only its own 64. The
    // case is accepted, so what counts is the claimed size, not the bytes that follow.
    reinterpret_cast<KSDATAFORMAT*>(headOnly.data())->FormatSize = sizeof(KSDATAFORMAT);
    WaveSpec badAvg;
    badAvg.tag = WAVE_FORMAT_EXTENSIBLE;
    std::vector<BYTE> wrongAvg = WaveFormat({});
    // The wave format starts right behind the 64-byte head. Stereo 16-bit at 48000 Hz makes 192000
    // bytes a second, so this one says 192001 and is wrong in that field alone.
    WAVEFORMATEX* avg = reinterpret_cast<WAVEFORMATEX*>(wrongAvg.data() + 64);
    avg->nAvgBytesPerSec += 1;
    WaveSpec ac3;
    ac3.subFormat = KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF;
    ac3.extensible = false;
    ac3.tag = 0x92;
    struct Case {
        const char* label;
        HANDLE filter;
        ULONG pin;
        std::vector<BYTE> format;
        bool ok;
    };
    // Proposals are judged differently from pin creation: DirectSound, which the stereo output pin
    // accepts on connecting, is refused here. Four channels need the extensible form, while stereo
    // passes with the plain PCM tag too. The S/PDIF cases send one format to three pins, and only
    // pin 1 of the digital endpoint takes it.
    const Case cases[] = {
        {"stereo extensible", multi.Filter(), 0, WaveFormat({}), true},
        {"the pin's 4 channels, extensible", multi.Filter(), 0, WaveFormat({4, 16}), true},
        {"4 channels with the PCM tag", multi.Filter(), 0, WaveFormat({4, 16, 48000, false}),
         false},
        {"stereo PCM tag", multi.Filter(), 0, WaveFormat({2, 32, 48000, false}), true},
        {"no wave format", multi.Filter(), 0, headOnly, true},
        {"extensible cut short", multi.Filter(), 0, WaveFormat({2, 16, 48000, true, false, 0, 10}),
         false},
        {"24 bits", multi.Filter(), 0, WaveFormat({2, 24}), false},
        {"average bytes wrong", multi.Filter(), 0, wrongAvg, false},
        {"a rate the device lacks", multi.Filter(), 0, WaveFormat({2, 16, 44100}), false},
        {"DirectSound", multi.Filter(), 0, WaveFormat({2, 16, 48000, true, true}), false},
        {"float tag", multi.Filter(), 0,
         [] {
             WaveSpec s;
             s.extensible = false;
             s.tag = 3;
             return WaveFormat(s);
         }(),
         false},
        {"S/PDIF on the pass-through pin", digital.Filter(), 1, WaveFormat(ac3), true},
        {"S/PDIF on the PCM pin", digital.Filter(), 0, WaveFormat(ac3), false},
        {"S/PDIF on an analogue endpoint", multi.Filter(), 0, WaveFormat(ac3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const DWORD error = ProposeFormat(c.filter, c.pin, c.format);
        EXPECT_EQ(error, c.ok ? ERROR_SUCCESS : ErrorOf(STATUS_NO_MATCH));
    }

    // While a pin streams, S/PDIF is refused.
    KsStreamClient render;
    OpenFilter(render, u"HARLEXTAVRINAUDIOOUT12");
    ASSERT_EQ(Connect(render, 0, WaveFormat({})), ERROR_SUCCESS);
    ASSERT_EQ(render.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    // One second of 16-bit stereo silence (48000 * 4 bytes), far more than the 150 ms settled
    // below, so the pin does not run out of data before the checks.
    std::vector<BYTE> frame(48000 * 4);
    ULONG tag = 0;
    ASSERT_EQ(render.Submit(frame.data(), static_cast<ULONG>(frame.size()),
                            static_cast<ULONG>(frame.size()), &tag),
              ERROR_SUCCESS);
    // Beyond the runtime's least run time, so that the stop below ends the stream.
    machine->Settle(150);
    // The refusal below only means something while a pin runs: the table above had the same
    // proposal accepted on the same digital pin. The running pin belongs to another endpoint, so
    // the rule reaches across endpoints.
    ASSERT_TRUE(Context()->IsAudioPinRunning());
    EXPECT_EQ(ProposeFormat(digital.Filter(), 1, WaveFormat(ac3)), ErrorOf(STATUS_NO_MATCH));

    // A running pin keeps its format.
    EXPECT_EQ(SetPinFormat(render.Pin(), WaveFormat({2, 32})),
              ErrorOf(STATUS_INVALID_DEVICE_STATE));
    ASSERT_EQ(render.SetState(KSSTATE_STOP), ERROR_SUCCESS);
    // The same change that was refused while running now succeeds, so the state was the reason and
    // not the format. The S/PDIF proposal below is accepted again for the same reason.
    EXPECT_EQ(SetPinFormat(render.Pin(), WaveFormat({2, 32})), ERROR_SUCCESS);
    EXPECT_EQ(ProposeFormat(digital.Filter(), 1, WaveFormat(ac3)), ERROR_SUCCESS);
    // The frame buffer is declared after the client and so is destroyed before it; closing here
    // ends the client's use of the pin while the buffer still exists.
    render.Close();
    machine->Settle(30);
}

// The caller's specifier is NONE, so the answer is a bare 64-byte head, and the output has room
// for no more. The range handed in is larger than that, so its size must not be carried over:
// FormatSize has to state the 64 bytes written.
TEST(AudioPinIntersection, ABridgeRangeIsAnsweredWithItsHeadAlone) {
    KSDATARANGE_AUDIO caller = AudioRange(2, 16, 16);
    caller.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    const KSDATARANGE_AUDIO pin = AudioRange(2, 16, 32);
    KSDATAFORMAT out{};
    ULONG size = 0;
    ASSERT_EQ(AudioPin::IntersectDataRange(nullptr, &caller.DataRange, sizeof caller,
                                           &pin.DataRange, sizeof out, &out, &size),
              STATUS_SUCCESS);
    EXPECT_EQ(size, sizeof out);
    EXPECT_EQ(out.FormatSize, sizeof out) << "the copy claims bytes it does not carry";
    EXPECT_EQ(out.Specifier, KSDATAFORMAT_SPECIFIER_NONE);
}

// A pin built directly, never connected, has no wave format to measure a position by. The set must
// fail as a whole: neither 10 nor 20 may reach the offsets, which both still read 0.
TEST(AudioPinPosition, ASetWithoutAWaveFormatFailsAndChangesNothing) {
    AudioRenderPin pin(nullptr, nullptr);
    EXPECT_EQ(pin.SetPosition({10, 20}), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(pin.PlayOffset(), 0u);
    EXPECT_EQ(pin.WriteOffset(), 0u);
}

} // namespace
