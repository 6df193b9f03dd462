#include "driver/dsp/Dispatchers.h"
#include "platform/base/Status.h"

#include "tests/driver/ReferenceSamples.h"
#include "tests/driver/dsp/AtEveryLevel.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

constexpr Gain Half = 0x80000000;
constexpr Gain JustBelowUnity = 0x00000000FFFFFFFF;

class DispatchTest : public AtEveryLevel {
protected:
    Bytes Random(size_t n) { return Reference::RandomBytes(rng, n); }

    static BYTE* Sample(Bytes& buffer, ULONG format, ULONG channels, ULONG frame, ULONG channel) {
        return buffer.data() + (size_t{frame} * channels + channel) * BytesPerSample(format);
    }

    std::mt19937 rng{253};
};

void PutS32(BYTE* at, LONG value) {
    Reference::Store(S32LE, at, static_cast<ULONG>(value));
}

LONG GetS32(const BYTE* at) {
    return static_cast<LONG>(Reference::Load(S32LE, at));
}

TEST_P(DispatchTest, WholeFrameRunsEqualThePerChannelPath) {
    // Whole frames of equal formats in Set mode are one block move; other whole-frame runs one
    // kernel call over all samples; single channels of the same frames take the per-channel path.
    constexpr ULONG Frames = 253;
    constexpr ULONG Channels = 5;
    const ULONG pairs[][2] = {{S16LE, S16LE},
                              {S24LE, S24LE},
                              {S32LE, S32LE},
                              {S16BE, S16BE},
                              {S24BE, S24BE},
                              {L24BE, L24BE},
                              {L24BELabelTable, L24BELabelTable},
                              {L24BE, L24BELabelTable},
                              {S24LE, S32LE},
                              {S32LE, L24BE},
                              {S16BE, S24LE},
                              {L24BE, S16LE}};
    const Gain unity[Channels] = {UnityGain, UnityGain, UnityGain, UnityGain, UnityGain};
    for (const auto& pair : pairs)
        for (bool add : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << pair[0] << " to " << pair[1] << (add ? " add" : " set"));
            const ChannelRun source{pair[0], Channels, 0, Channels};
            const ChannelRun destination{pair[1], Channels, 0, Channels};
            const Bytes input = Random(size_t{Frames} * Channels * BytesPerSample(pair[0]));
            const Bytes before = Random(size_t{Frames} * Channels * BytesPerSample(pair[1]));
            Bytes whole = before;
            Bytes unityTable = before;
            Bytes perChannel = before;
            EXPECT_EQ(RunConvertRun(Frames, add, &source, input.data(), &destination, whole.data(),
                                    nullptr),
                      S_OK);
            EXPECT_EQ(RunConvertRun(Frames, add, &source, input.data(), &destination,
                                    unityTable.data(), unity),
                      S_OK);
            for (ULONG c = 0; c < Channels; ++c) {
                const ChannelRun one{pair[0], Channels, c, 1};
                const ChannelRun oneOut{pair[1], Channels, c, 1};
                EXPECT_EQ(RunConvertRun(Frames, add, &one, input.data(), &oneOut, perChannel.data(),
                                        unity),
                          S_OK);
            }
            if (pair[0] == pair[1] && !add) {
                EXPECT_EQ(Reference::Difference(input, whole), "");
            }
            EXPECT_EQ(Reference::Difference(perChannel, whole), "");
            EXPECT_EQ(Reference::Difference(perChannel, unityTable), "");
        }
}

TEST_P(DispatchTest, BlockMoveIsSafeForOverlappingRuns) {
    const ChannelRun run{S16LE, 2, 0, 2};
    Bytes buffer = Random(4 * 10);
    Bytes expected = buffer;
    std::copy(buffer.begin(), buffer.begin() + 4 * 9, expected.begin() + 4);
    EXPECT_EQ(RunConvertRun(9, false, &run, buffer.data(), &run, buffer.data() + 4, nullptr), S_OK);
    EXPECT_EQ(Reference::Difference(expected, buffer), "");
}

TEST_P(DispatchTest, UnityChannelInsideANonUnityRunIsBitExact) {
    // Three S24LE channels into S32LE: 0.5, exactly 1.0 and just below 1.0.
    constexpr ULONG Frames = 3;
    const ChannelRun source{S24LE, 3, 0, 3};
    const ChannelRun destination{S32LE, 3, 0, 3};
    const Gain gains[] = {Half, UnityGain, JustBelowUnity};
    Bytes input = Random(Frames * 3 * 3);
    for (ULONG c = 0; c < 3; ++c) // frame 0 holds full negative scale, -2^23
        Reference::Store(S24LE, Sample(input, S24LE, 3, 0, c), 0x80000000);
    Bytes expected = Random(Frames * 3 * 4);
    Bytes actual = expected;
    for (ULONG f = 0; f < Frames; ++f)
        for (ULONG c = 0; c < 3; ++c)
            Reference::Route(S24LE, Sample(input, S24LE, 3, f, c), S32LE,
                             Sample(expected, S32LE, 3, f, c), false, gains[c]);
    EXPECT_EQ(
        RunConvertRun(Frames, false, &source, input.data(), &destination, actual.data(), gains),
        S_OK);
    EXPECT_EQ(Reference::Difference(expected, actual), "");
    for (ULONG f = 0; f < Frames; ++f)
        EXPECT_EQ(Reference::Load(S32LE, Sample(actual, S32LE, 3, f, 1)),
                  Reference::Load(S24LE, Sample(input, S24LE, 3, f, 1)));
    // Just below 1.0 goes through the product and its rounding: -2^31 comes out as -2^31 + 1.
    EXPECT_EQ(GetS32(Sample(actual, S32LE, 3, 0, 2)), -0x7FFFFFFF);
}

TEST_P(DispatchTest, ZeroGainsClearInSetModeAndTouchNothingInAddMode) {
    // A two-channel run inside three-channel frames: channel 0 of the frame is not part of it.
    constexpr ULONG Frames = 5;
    const ChannelRun source{S16LE, 2, 0, 2};
    const ChannelRun destination{S16LE, 3, 1, 2};
    const Gain gains[] = {0, UnityGain};
    const Bytes input = Random(Frames * 2 * 2);
    const Bytes before = Random(Frames * 3 * 2);
    for (bool add : {false, true}) {
        SCOPED_TRACE(add ? "Add" : "Set");
        Bytes expected = before;
        Bytes actual = before;
        for (ULONG f = 0; f < Frames; ++f) {
            BYTE* zeroChannel = Sample(expected, S16LE, 3, f, 1);
            if (!add)
                zeroChannel[0] = zeroChannel[1] = 0;
            Reference::Convert(S16LE, &input[(f * 2 + 1) * 2], S16LE,
                               Sample(expected, S16LE, 3, f, 2), add);
        }
        EXPECT_EQ(
            RunConvertRun(Frames, add, &source, input.data(), &destination, actual.data(), gains),
            S_OK);
        EXPECT_EQ(Reference::Difference(expected, actual), "");
    }
}

TEST_P(DispatchTest, MixRunSumsThroughABlockOfTheGainRows) {
    // Source channels 1-2 of three, through rows 1-2 and columns 2-5 of a 3 × 7 matrix, into
    // channels 1-4 of six. Column 4 is zero in both rows: its channel keeps its bytes.
    constexpr ULONG Frames = 4;
    Gain cells[3][7] = {};
    const Gain block[2][4] = {{UnityGain, Half, 0, 2 * UnityGain}, {0, UnityGain, 0, -Half}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j)
            cells[1 + i][2 + j] = block[i][j];
    cells[0][3] = UnityGain; // outside the block: never read
    const Gain* rows[] = {cells[0], cells[1], cells[2]};

    const ChannelRun source{S32LE, 3, 1, 2};
    const ChannelRun destination{S32LE, 6, 1, 4};
    Bytes input(Frames * 3 * 4);
    for (ULONG f = 0; f < Frames; ++f) {
        const LONG k = static_cast<LONG>(f) + 1;
        PutS32(Sample(input, S32LE, 3, f, 0), 999999 * k);
        PutS32(Sample(input, S32LE, 3, f, 1), 1000 * k);
        PutS32(Sample(input, S32LE, 3, f, 2), -3000 * k);
    }
    const Bytes before = Random(Frames * 6 * 4);
    Bytes output = before;
    EXPECT_EQ(
        RunMixRun(Frames, true, rows, &source, input.data(), 1, &destination, output.data(), 2),
        S_OK);

    Bytes expected = before;
    for (ULONG f = 0; f < Frames; ++f) {
        const LONG k = static_cast<LONG>(f) + 1;
        auto add = [&](ULONG channel, LONG value) {
            BYTE* at = Sample(expected, S32LE, 6, f, channel);
            PutS32(at,
                   static_cast<LONG>(static_cast<ULONG>(GetS32(at)) + static_cast<ULONG>(value)));
        };
        add(1, 1000 * k);
        add(2, 500 * k - 3000 * k);
        add(4, 2000 * k + 1500 * k);
    }
    EXPECT_EQ(Reference::Difference(expected, output), "");
}

struct TwoSubStreams {
    SubStreamLayout layouts[2];
    SubStreamList List() const { return {2, layouts}; }
};

class TransferLayoutsTest : public DispatchTest {
protected:
    static constexpr ULONG Frames = 9;

    void SetUp() override {
        DispatchTest::SetUp();
        if (IsSkipped())
            return;
        for (ULONG i = 0; i < 2; ++i) {
            source[i] = Random(size_t{Frames} * lists.layouts[i].FrameBytes());
            destination[i] = Random(source[i].size());
        }
    }

    const void* const* SourceBuffers() {
        sourcePointers[0] = source[0].data();
        sourcePointers[1] = source[1].data();
        return sourcePointers;
    }

    void* const* DestinationBuffers(Bytes (&buffers)[2]) {
        destinationPointers[0] = buffers[0].data();
        destinationPointers[1] = buffers[1].data();
        return destinationPointers;
    }

    // The reference move of one list channel, frame offsets counted in frames of each side.
    void MoveChannel(Bytes (&out)[2], ULONG listChannel, ULONG frames, ULONG sourceOffset,
                     ULONG destinationOffset, Gain gain) {
        ULONG offset = 0;
        const ULONG s = lists.List().Locate(listChannel, offset);
        const SubStreamLayout& layout = lists.layouts[s];
        for (ULONG f = 0; f < frames; ++f)
            Reference::Route(
                layout.format,
                Sample(source[s], layout.format, layout.channels, sourceOffset + f, offset),
                layout.format,
                Sample(out[s], layout.format, layout.channels, destinationOffset + f, offset),
                false, gain);
    }

    TwoSubStreams lists{{{S16LE, 4, 0, 0}, {S24LE, 2, 0, 0}}};
    Bytes source[2];
    Bytes destination[2];
    const void* sourcePointers[2] = {};
    void* destinationPointers[2] = {};
};

TEST_P(TransferLayoutsTest, NonZeroFirstChannelWritesOnlyTheRequestedChannels) {
    // List channels 2 and 3 of sub-stream 0 and channel 0 of sub-stream 1.
    Bytes actual[2] = {destination[0], destination[1]};
    Bytes expected[2] = {destination[0], destination[1]};
    for (ULONG channel = 2; channel < 5; ++channel)
        MoveChannel(expected, channel, 5, 1, 3, UnityGain);
    EXPECT_EQ(TransferLayouts(5, 3, false, true, lists.List(), SourceBuffers(), 2, 1, lists.List(),
                              DestinationBuffers(actual), 2, 3, nullptr),
              S_OK);
    EXPECT_EQ(Reference::Difference(expected[0], actual[0]), "");
    EXPECT_EQ(Reference::Difference(expected[1], actual[1]), "");
}

TEST_P(TransferLayoutsTest, FastPathEqualsTheRunPath) {
    Bytes whole[2] = {destination[0], destination[1]};
    Bytes byChannel[2] = {destination[0], destination[1]};
    EXPECT_EQ(TransferLayouts(6, 6, false, true, lists.List(), SourceBuffers(), 0, 2, lists.List(),
                              DestinationBuffers(whole), 0, 1, nullptr),
              S_OK);
    for (ULONG channel = 0; channel < 6; ++channel)
        EXPECT_EQ(TransferLayouts(6, 1, false, false, lists.List(), SourceBuffers(), channel, 2,
                                  lists.List(), DestinationBuffers(byChannel), channel, 1, nullptr),
                  S_OK);
    EXPECT_EQ(Reference::Difference(byChannel[0], whole[0]), "");
    EXPECT_EQ(Reference::Difference(byChannel[1], whole[1]), "");
}

TEST_P(TransferLayoutsTest, GainsApplyEvenBetweenIdenticalLists) {
    const Gain gains[] = {Half, UnityGain, 0, JustBelowUnity, -Half, 3 * UnityGain};
    Bytes actual[2] = {destination[0], destination[1]};
    Bytes expected[2] = {destination[0], destination[1]};
    for (ULONG channel = 0; channel < 6; ++channel)
        MoveChannel(expected, channel, Frames, 0, 0, gains[channel]);
    EXPECT_EQ(TransferLayouts(Frames, 6, false, true, lists.List(), SourceBuffers(), 0, 0,
                              lists.List(), DestinationBuffers(actual), 0, 0, gains),
              S_OK);
    EXPECT_EQ(Reference::Difference(expected[0], actual[0]), "");
    EXPECT_EQ(Reference::Difference(expected[1], actual[1]), "");
}

TEST_P(TransferLayoutsTest, MatchingRunsSkipExcludedChannelsAndMissingBuffers) {
    // Channel 1 of sub-stream 0 is excluded on both sides; sub-stream 1 has no source buffer.
    lists.layouts[0].excludedCount = 1;
    lists.layouts[0].excludedMask = 0b0010;
    Bytes actual[2] = {destination[0], destination[1]};
    Bytes expected[2] = {destination[0], destination[1]};
    for (ULONG channel : {0, 2, 3})
        MoveChannel(expected, channel, Frames, 0, 0, UnityGain);
    const void* sources[2] = {source[0].data(), nullptr};
    EXPECT_EQ(TransferLayouts(Frames, 6, false, true, lists.List(), sources, 0, 0, lists.List(),
                              DestinationBuffers(actual), 0, 0, nullptr),
              S_OK);
    EXPECT_EQ(Reference::Difference(expected[0], actual[0]), "");
    EXPECT_EQ(Reference::Difference(expected[1], actual[1]), "");
}

TEST_P(DispatchTest, UpdatePeaksMetersEachChannelOfTheRun) {
    constexpr ULONG Frames = 11;
    const ChannelRun run{S24BE, 4, 1, 2};
    const Bytes buffer = Random(Frames * 4 * 3);
    ULONG peaks[3] = {0, 0x100, 0xABCD};
    ULONG expected[3] = {0, 0x100, 0xABCD};
    for (ULONG c = 0; c < 2; ++c)
        for (ULONG f = 0; f < Frames; ++f)
            expected[c] =
                std::max(expected[c], Reference::Magnitude(S24BE, &buffer[(f * 4 + 1 + c) * 3]));
    EXPECT_EQ(UpdatePeaks(Frames, &run, buffer.data(), peaks), S_OK);
    EXPECT_EQ(peaks[0], expected[0]);
    EXPECT_EQ(peaks[1], expected[1]);
    EXPECT_EQ(peaks[2], 0xABCDu);
}

VX_AT_EVERY_LEVEL(DispatchTest);
VX_AT_EVERY_LEVEL(TransferLayoutsTest);

} // namespace
