/*
 * Checks the calls that move, mix and meter runs of channels between sample buffers, against a
 * plain sample-by-sample reference. A typical test fills buffers with repeatable random bytes,
 * copies the destination, applies the reference to one copy and the call under test to the other,
 * and compares all bytes, so a write outside the requested channels or frames shows up as well.
 * The fixtures build on each other: the base gives random data and sample addressing, and two
 * derived ones add lists of sub-streams with a buffer each. Every test runs once per kernel level,
 * on the level the base fixture has made active.
 */
#include "driver/dsp/Dispatchers.h"
#include "platform/base/Status.h"

#include "tests/driver/ReferenceSamples.h"
#include "tests/driver/dsp/AtEveryLevel.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Gains are fixed point with 1.0 at 2^32, so 0x80000000 is 0.5 and 0xFFFFFFFF is one step below
// 1.0. They are signed and may pass 1.0: tests below use -Half and 3 * UnityGain.
constexpr Gain Half = 0x80000000;
constexpr Gain JustBelowUnity = 0x00000000FFFFFFFF;

// Tests draw their data in sequence from the fixture's generator, so adding or moving a Random
// call changes the data of all later draws in the same test.
class DispatchTest : public AtEveryLevel {
protected:
    Bytes Random(size_t n) { return Reference::RandomBytes(rng, n); }

    // Address of one sample in interleaved frames. For S24LE with three channels, frame 1, channel
    // 2 gives (1 * 3 + 2) * 3 = byte 15. The frame number is widened first, so the product is not
    // cut to 32 bits.
    static BYTE* Sample(Bytes& buffer, ULONG format, ULONG channels, ULONG frame, ULONG channel) {
        return buffer.data() + (size_t{frame} * channels + channel) * BytesPerSample(format);
    }

    // The fixed seed gives a test the same bytes at each kernel level and on each run, so a
    // failure can be repeated.
    std::mt19937 rng{253};
};

// The reference helpers carry samples as ULONG; the casts here and in GetS32 keep the bit pattern,
// so negative values survive the round trip.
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
    // A table holding only unity gains must give the same bytes as no table at all; the two calls
    // below compare the two ways of asking for an unscaled conversion.
    const Gain unity[Channels] = {UnityGain, UnityGain, UnityGain, UnityGain, UnityGain};
    for (const auto& pair : pairs)
        for (bool add : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << pair[0] << " to " << pair[1] << (add ? " add" : " set"));
            const ChannelRun source{pair[0], Channels, 0, Channels};
            const ChannelRun destination{pair[1], Channels, 0, Channels};
            const Bytes input = Random(size_t{Frames} * Channels * BytesPerSample(pair[0]));
            const Bytes before = Random(size_t{Frames} * Channels * BytesPerSample(pair[1]));
            // All three results start from the same random bytes. In add mode the old contents are
            // part of the sum, so different starting bytes would make the results differ for no
            // fault of the kernels.
            Bytes whole = before;
            Bytes unityTable = before;
            Bytes perChannel = before;
            EXPECT_EQ(RunConvertRun(Frames, add, &source, input.data(), &destination, whole.data(),
                                    nullptr),
                      S_OK);
            EXPECT_EQ(RunConvertRun(Frames, add, &source, input.data(), &destination,
                                    unityTable.data(), unity),
                      S_OK);
            // Each call covers one channel of the five-channel frames and must leave the other
            // four alone; after five calls the buffer is complete and comparable with the
            // whole-frame results.
            for (ULONG c = 0; c < Channels; ++c) {
                const ChannelRun one{pair[0], Channels, c, 1};
                const ChannelRun oneOut{pair[1], Channels, c, 1};
                EXPECT_EQ(RunConvertRun(Frames, add, &one, input.data(), &oneOut, perChannel.data(),
                                        unity),
                          S_OK);
            }
            // Only a set between equal formats has to reproduce the input byte for byte. A pair
            // such as L24BE to L24BELabelTable is held just to agreement between the paths.
            if (pair[0] == pair[1] && !add) {
                EXPECT_EQ(Reference::Difference(input, whole), "");
            }
            EXPECT_EQ(Reference::Difference(perChannel, whole), "");
            EXPECT_EQ(Reference::Difference(perChannel, unityTable), "");
        }
}

TEST_P(DispatchTest, EveryRunShapeMatchesTheReference) {
    // Runs of 1, 3 and 11 channels, as whole frames and inside wider frames (a wide run goes frame
    // by frame, a narrow one channel by channel), without gains, with one shared gain and with a
    // gain per channel.
    struct Shape {
        // The channels of a frame on each side, the first channel used there, and the length of
        // the run. {13, 2, 11, 0, 11} takes channels 2 to 12 of 13-channel frames and fills whole
        // 11-channel frames.
        ULONG sourceChannels, sourceFirst, destinationChannels, destinationFirst, run;
    };
    const Shape shapes[] = {{1, 0, 1, 0, 1},    {3, 0, 3, 0, 3},   {11, 0, 11, 0, 11},
                            {3, 1, 5, 2, 1},    {11, 0, 3, 0, 3},  {13, 2, 11, 0, 11},
                            {11, 0, 16, 5, 11}, {16, 3, 13, 1, 11}};
    const ULONG pairs[][2] = {{S24LE, S32LE}, {S32LE, S24BE}, {S16BE, L24BE}, {L24BE, S16LE}};
    constexpr ULONG Frames = 7;
    for (const Shape& shape : shapes)
        for (const auto& pair : pairs)
            for (int gainCase = 0; gainCase < 3; ++gainCase)
                for (bool add : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << shape.run << " of " << shape.sourceChannels << " from "
                                 << shape.sourceFirst << " to " << shape.destinationFirst << " of "
                                 << shape.destinationChannels << ", " << std::hex << pair[0]
                                 << " to " << pair[1] << std::dec << ", gain case " << gainCase
                                 << (add ? " add" : " set"));
                    // Gain case 1 uses this table as it stands, 0x60000000 being 0.375 for each
                    // channel. Case 0 passes no table, and the reference then takes unity.
                    std::vector<Gain> gains(shape.run, 0x60000000);
                    // Case 2 mixes unity with other gains in one run: channels 0, 3, 6 and 9 get
                    // 1.0, channel 2 gets 0.5 * 3 = 1.5 and channel 10 gets 0.5 * 11 = 5.5.
                    if (gainCase == 2)
                        for (ULONG c = 0; c < shape.run; ++c)
                            gains[c] = c % 3 == 0 ? UnityGain : Half * (c + 1);
                    const ChannelRun source{pair[0], shape.sourceChannels, shape.sourceFirst,
                                            shape.run};
                    const ChannelRun destination{pair[1], shape.destinationChannels,
                                                 shape.destinationFirst, shape.run};
                    const Bytes input =
                        Random(size_t{Frames} * shape.sourceChannels * BytesPerSample(pair[0]));
                    Bytes expected = Random(size_t{Frames} * shape.destinationChannels *
                                            BytesPerSample(pair[1]));
                    // Copied before the reference writes, so channels outside the run hold equal
                    // random bytes on both sides and a stray write to them fails the comparison.
                    Bytes actual = expected;
                    for (ULONG f = 0; f < Frames; ++f)
                        for (ULONG c = 0; c < shape.run; ++c)
                            Reference::Route(
                                pair[0],
                                &input[(size_t{f} * shape.sourceChannels + shape.sourceFirst + c) *
                                       BytesPerSample(pair[0])],
                                pair[1],
                                Sample(expected, pair[1], shape.destinationChannels, f,
                                       shape.destinationFirst + c),
                                add, gainCase == 0 ? UnityGain : gains[c]);
                    EXPECT_EQ(RunConvertRun(Frames, add, &source, input.data(), &destination,
                                            actual.data(), gainCase == 0 ? nullptr : gains.data()),
                              S_OK);
                    EXPECT_EQ(Reference::Difference(expected, actual), "");
                }
}

TEST_P(DispatchTest, AMixRunAddsExactlyItsRoutedCells) {
    // Blocks of a larger gain matrix: diagonals (also off the block's corner, and broken by a
    // row with two cells or a skipped column), unity cells, empty rows, dense rows (also with zero
    // cells, which an L24BE destination must not relabel) and random sparse ones. The sum over
    // the routed cells, in any order, is the reference.
    constexpr ULONG Frames = 9;
    constexpr ULONG Rows = 11;
    constexpr ULONG Columns = 13;
    using Matrix = std::vector<std::vector<Gain>>;
    std::vector<std::pair<const char*, Matrix>> matrices;
    // Each pattern starts from a matrix of zeros, where zero means that the source channel of that
    // row does not reach the destination channel of that column.
    auto empty = [] { return Matrix(Rows, std::vector<Gain>(Columns, 0)); };
    Matrix m = empty();
    for (ULONG i = 0; i < Rows; ++i)
        m[i][i] = JustBelowUnity;
    matrices.emplace_back("diagonal", m);
    m = empty();
    // Shifted two columns to the right: row 0 feeds column 2 and row 10 feeds column 12, the last
    // one. Rows 0, 4 and 8 are at unity and the others at a half, so the diagonal's cells do not
    // share one gain.
    for (ULONG i = 0; i < Rows; ++i)
        m[i][i + 2] = i % 4 == 0 ? UnityGain : Half;
    m[5][0] = Half; // row 5 routes twice
    m[8][9] = 0;    // row 8 routes nowhere
    matrices.emplace_back("offset diagonal with breaks", m);
    m = empty();
    // Columns fall as rows rise, from row 0 in column 10 to row 10 in column 0; columns 11 and 12
    // receive nothing.
    for (ULONG i = 0; i < Rows; ++i)
        m[i][Rows - 1 - i] = UnityGain;
    matrices.emplace_back("anti-diagonal", m);
    m = empty();
    // Gains run from 1/16 to 5/16, and column 3 is lowered by 1.0 to bring in negative ones: row
    // 0, column 3 is 4/16 - 1 = -0.75.
    for (ULONG i = 0; i < Rows; ++i)
        for (ULONG j = 0; j < Columns; ++j)
            m[i][j] = static_cast<Gain>(0x10000000) * (1 + (i + j) % 5) - (j == 3 ? UnityGain : 0);
    matrices.emplace_back("dense", m);
    // Works on the dense matrix, which is deliberately not emptied first. One cell in four along a
    // row goes to zero: in row 0 columns 0, 4, 8 and 12, in row 1 columns 3, 7 and 11.
    for (ULONG i = 0; i < Rows; ++i)
        for (ULONG j = 0; j < Columns; ++j)
            if ((i * 7 + j * 3) % 4 == 0)
                m[i][j] = 0;
    matrices.emplace_back("dense with zero cells", m);
    m = empty();
    // About one cell in four is routed, half of those at unity and the rest at a random 32-bit
    // gain, which is below 1.0.
    for (ULONG i = 0; i < Rows; ++i)
        for (ULONG j = 0; j < Columns; ++j)
            if (rng() % 4 == 0)
                m[i][j] = rng() % 2 == 0 ? UnityGain : static_cast<Gain>(rng());
    matrices.emplace_back("random sparse", m);

    // A block maps source channel sourceFirst + i to matrix row rowBase + i, and destination
    // channel destinationFirst + j to column columnBase + j.
    struct Block {
        ULONG sourceChannels, sourceFirst, count, rowBase, destinationChannels, destinationFirst,
            columns, columnBase;
    };
    // The second block sends channels 1 to 8 of 12 through rows 2 to 9 and columns 1 to 9. The
    // plain diagonal then enters it at its row 0, column 1, off the corner. In the third, rows
    // from 4 and columns from 6 put the offset diagonal exactly on the corner.
    const Block blocks[] = {
        {11, 0, 11, 0, 13, 0, 13, 0}, {12, 1, 8, 2, 16, 3, 9, 1}, {3, 0, 3, 4, 5, 1, 4, 6}};
    for (const auto& [name, matrix] : matrices)
        for (const Block& b : blocks)
            for (const auto& pair :
                 {std::array<ULONG, 2>{S32LE, S32LE}, std::array<ULONG, 2>{S16LE, S24LE},
                  std::array<ULONG, 2>{S24BE, L24BE}}) {
                SCOPED_TRACE(testing::Message()
                             << name << ", rows from " << b.rowBase << ", columns from "
                             << b.columnBase << ", " << std::hex << pair[0] << " to " << pair[1]);
                // The pointers lead to the starts of full matrix rows, not to the block; the call
                // is given rowBase and columnBase to find its cells.
                std::vector<const Gain*> rows;
                for (const auto& row : matrix)
                    rows.push_back(row.data());
                const ChannelRun source{pair[0], b.sourceChannels, b.sourceFirst, b.count};
                const ChannelRun destination{pair[1], b.destinationChannels, b.destinationFirst,
                                             b.columns};
                const Bytes input =
                    Random(size_t{Frames} * b.sourceChannels * BytesPerSample(pair[0]));
                Bytes expected =
                    Random(size_t{Frames} * b.destinationChannels * BytesPerSample(pair[1]));
                Bytes actual = expected;
                for (ULONG i = 0; i < b.count; ++i)
                    for (ULONG j = 0; j < b.columns; ++j) {
                        const Gain gain = matrix[b.rowBase + i][b.columnBase + j];
                        // A zero cell is left out of the reference altogether, so a destination
                        // channel whose cells in the block are all zero must keep its starting
                        // bytes.
                        if (gain == 0)
                            continue;
                        for (ULONG f = 0; f < Frames; ++f)
                            Reference::Route(
                                pair[0],
                                &input[(size_t{f} * b.sourceChannels + b.sourceFirst + i) *
                                       BytesPerSample(pair[0])],
                                pair[1],
                                Sample(expected, pair[1], b.destinationChannels, f,
                                       b.destinationFirst + j),
                                true, gain);
                    }
                EXPECT_EQ(RunMixRun(Frames, true, rows.data(), &source, input.data(), b.rowBase,
                                    &destination, actual.data(), b.columnBase),
                          S_OK);
                EXPECT_EQ(Reference::Difference(expected, actual), "");
            }
}

// Nine of ten four-byte frames move one frame up inside the same buffer. A plain forward copy
// would overwrite frame 1 before reading it and spread frame 0 over the rest; the expected bytes
// are built in a separate buffer, where nothing overlaps.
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
    // One run holds a scaled, an untouched and a nearly untouched channel, so the unity channel
    // cannot lean on a shortcut for whole runs. For the last gain the product of -2^31 is -2^31 +
    // 0.5, which is where the rounding shows.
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
    // Compared as left-justified 32-bit values: widening S24LE to S32LE at unity must add nothing
    // but zero low bits.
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
    // Run channel 0 lands in channel 1 of the frame and run channel 1 in channel 2; gains are
    // indexed by run channel, so the zero belongs to frame channel 1.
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
            // Setting with a gain of zero must write silence, while adding it must leave the two
            // bytes as they were.
            if (!add)
                zeroChannel[0] = zeroChannel[1] = 0;
            // The unity channel: sample 1 of each two-channel source frame, at byte (f * 2 + 1) *
            // 2, goes to frame channel 2.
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
    // Rows are source channels 1 and 2, columns destination channels 1 to 4. The entries 2 *
    // UnityGain and -Half cover gains above one and below zero.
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
        // Source channel 0 is outside the run. Its large value would stand out in the sums if the
        // run began one channel too early.
        PutS32(Sample(input, S32LE, 3, f, 0), 999999 * k);
        PutS32(Sample(input, S32LE, 3, f, 1), 1000 * k);
        PutS32(Sample(input, S32LE, 3, f, 2), -3000 * k);
    }
    const Bytes before = Random(Frames * 6 * 4);
    Bytes output = before;
    // The 1 and the 2 are the first row and first column of the block, matching the offsets at
    // which the cells were filled in.
    EXPECT_EQ(
        RunMixRun(Frames, true, rows, &source, input.data(), 1, &destination, output.data(), 2),
        S_OK);

    Bytes expected = before;
    for (ULONG f = 0; f < Frames; ++f) {
        const LONG k = static_cast<LONG>(f) + 1;
        // Adds in unsigned arithmetic because the starting bytes are random and a sum may pass the
        // LONG range; it then wraps, as the mix is expected to, without signed overflow.
        auto add = [&](ULONG channel, LONG value) {
            BYTE* at = Sample(expected, S32LE, 6, f, channel);
            PutS32(at,
                   static_cast<LONG>(static_cast<ULONG>(GetS32(at)) + static_cast<ULONG>(value)));
        };
        // For frame 0, k is 1: channel 1 gains 1000, channel 2 gains 500 - 3000 = -2500, and
        // channel 4 gains 2000 + 1500 = 3500, the last part being -3000 * -0.5.
        add(1, 1000 * k);
        add(2, 500 * k - 3000 * k);
        add(4, 2000 * k + 1500 * k);
    }
    EXPECT_EQ(Reference::Difference(expected, output), "");
}

// List points into this object's own array, so the list must not outlive it, and a layout changed
// before a transfer is seen by that transfer.
struct TwoSubStreams {
    SubStreamLayout layouts[2];
    SubStreamList List() const { return {2, layouts}; }
};

class TransferLayoutsTest : public DispatchTest {
protected:
    static constexpr ULONG Frames = 9;

    void SetUp() override {
        DispatchTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // set-up would go on for a level the processor does not run.
        if (IsSkipped())
            return;
        for (ULONG i = 0; i < 2; ++i) {
            source[i] = Random(size_t{Frames} * lists.layouts[i].FrameBytes());
            destination[i] = Random(source[i].size());
        }
    }

    // Fills and returns a member array that the transfer calls take as their table of buffers;
    // like the one for destinations, it holds only what the latest call put in.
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
        // Turns a list channel into a sub-stream and a channel inside it: list channel 4 is
        // channel 0 of sub-stream 1, since sub-stream 0 holds channels 0 to 3.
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

    // List channels 0 to 3 are S16LE and 4 to 5 are S24LE, so a transfer over the whole list
    // crosses a change of format and frame size. The last two values are the count and mask of
    // excluded channels.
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
    // Five frames go from source frame 1 to destination frame 3, filling frames 3 to 7; frames 0
    // to 2 and 8 must keep their bytes, and so must the list channels not named.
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
    // One call for all six channels between identical lists, without gains: the case in which
    // whole frames can be moved. The frame offsets differ, 2 against 1, so they have to be
    // honoured there too.
    EXPECT_EQ(TransferLayouts(6, 6, false, true, lists.List(), SourceBuffers(), 0, 2, lists.List(),
                              DestinationBuffers(whole), 0, 1, nullptr),
              S_OK);
    // The same move as six single-channel calls without run matching. No channel is excluded, so
    // the flag does not change which channels pair up, and the results must agree.
    for (ULONG channel = 0; channel < 6; ++channel)
        EXPECT_EQ(TransferLayouts(6, 1, false, false, lists.List(), SourceBuffers(), channel, 2,
                                  lists.List(), DestinationBuffers(byChannel), channel, 1, nullptr),
                  S_OK);
    EXPECT_EQ(Reference::Difference(byChannel[0], whole[0]), "");
    EXPECT_EQ(Reference::Difference(byChannel[1], whole[1]), "");
}

TEST_P(TransferLayoutsTest, GainsApplyEvenBetweenIdenticalLists) {
    // One gain per list channel: the S16LE sub-stream gets 0.5, 1.0, silence and just below 1.0,
    // the S24LE one -0.5 and 3.0. Treating identical lists as a plain copy would lose all but the
    // unity one.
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
    // The second sub-stream's list channels, 4 and 5, have nowhere to read from. The call must
    // still succeed and leave that destination buffer unchanged.
    const void* sources[2] = {source[0].data(), nullptr};
    EXPECT_EQ(TransferLayouts(Frames, 6, false, true, lists.List(), sources, 0, 0, lists.List(),
                              DestinationBuffers(actual), 0, 0, nullptr),
              S_OK);
    EXPECT_EQ(Reference::Difference(expected[0], actual[0]), "");
    EXPECT_EQ(Reference::Difference(expected[1], actual[1]), "");
}

// A transfer between 11 mono buffers and interleaved frames (two sub-streams, one with excluded
// channels), both ways, against the channel-by-channel reference: the k-th moved channel of one
// list goes to the k-th of the other, included channels only when runs are matched, and a
// channel without a buffer on either side is skipped.
class MonoTransferTest : public DispatchTest {
protected:
    // One end of a transfer: sub-stream layouts with one buffer for each. Copying a Side copies
    // its buffers, which is how the test keeps an expected result apart from the real one.
    struct Side {
        std::vector<SubStreamLayout> layouts;
        std::vector<Bytes> buffers;
        SubStreamList List() const { return {static_cast<ULONG>(layouts.size()), layouts.data()}; }
        // (sub-stream, channel) of every channel from list channel first on.
        std::vector<std::pair<ULONG, ULONG>> Channels(ULONG first, bool included) const {
            std::vector<std::pair<ULONG, ULONG>> channels;
            ULONG number = 0;
            // The number advances over excluded channels as well, so first is a position in the
            // full list. With the interleaved layouts below, asking from 0 for included channels
            // only gives (0,0), (0,1), (0,3) and so on, 13 entries out of 14.
            for (ULONG s = 0; s < layouts.size(); ++s)
                for (ULONG c = 0; c < layouts[s].channels; ++c, ++number)
                    if (number >= first && (!included || ((layouts[s].excludedMask >> c) & 1) == 0))
                        channels.emplace_back(s, c);
            return channels;
        }
        BYTE* At(ULONG s, ULONG frame, ULONG channel) {
            return Sample(buffers[s], layouts[s].format, layouts[s].channels, frame, channel);
        }
    };

    Side Mono(ULONG format, ULONG count) {
        Side side;
        for (ULONG i = 0; i < count; ++i) {
            side.layouts.push_back({format, 1, 0, 0});
            side.buffers.push_back(Random(Frames * BytesPerSample(format)));
        }
        return side;
    }
    Side Interleaved(ULONG format) {
        Side side;
        // Five channels with channel 2 excluded, then nine with none excluded: 14 list channels,
        // more than the 11 mono buffers on the other side.
        side.layouts = {{format, 5, 1, 0b00100}, {format, 9, 0, 0}};
        for (const SubStreamLayout& layout : side.layouts)
            side.buffers.push_back(Random(Frames * layout.FrameBytes()));
        return side;
    }

    static constexpr ULONG Frames = 19;
};

TEST_P(MonoTransferTest, MonoBuffersGatherAndScatterLikeSingleChannels) {
    struct Case {
        ULONG sourceFormat, destinationFormat;
        bool toInterleaved, add, matchRuns, gains, missingBuffer;
        ULONG sourceFirst, destinationFirst, channels;
    };
    const Case cases[] = {
        {S32LE, S24LE, true, true, true, false, false, 0, 0, 11},
        {S32LE, S24LE, true, false, false, false, false, 0, 2, 11},
        {S16LE, L24BE, true, true, true, false, true, 1, 3, 9},
        {S24BE, S16LE, true, false, true, true, false, 0, 0, 11},
        {S24LE, S32LE, false, true, true, false, false, 0, 0, 11},
        {L24BE, S16BE, false, false, false, false, false, 3, 1, 10},
        {S32LE, S32LE, false, false, true, false, true, 2, 0, 9},
        {S16LE, S24LE, false, true, true, true, false, 0, 0, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.toInterleaved ? "mono to interleaved" : "interleaved to mono")
                     << std::hex << ", " << c.sourceFormat << " to " << c.destinationFormat
                     << std::dec << (c.add ? " add" : " set")
                     << (c.matchRuns ? ", matching runs" : "") << (c.gains ? ", gains" : "")
                     << (c.missingBuffer ? ", a buffer missing" : "") << ", from " << c.sourceFirst
                     << " to " << c.destinationFirst);
        Side source = c.toInterleaved ? Mono(c.sourceFormat, 11) : Interleaved(c.sourceFormat);
        Side destination =
            c.toInterleaved ? Interleaved(c.destinationFormat) : Mono(c.destinationFormat, 11);
        std::vector<Gain> gains(c.channels);
        // Odd positions get a gain slightly above one half, different for each, and even ones
        // unity, so scaled and unscaled channels alternate through the transfer.
        for (ULONG k = 0; k < c.channels; ++k)
            gains[k] = k % 2 == 0 ? UnityGain : Half + k;
        std::vector<const void*> sources;
        for (const Bytes& b : source.buffers)
            sources.push_back(b.data());
        Side expected = destination;
        std::vector<void*> destinations;
        for (Bytes& b : destination.buffers)
            destinations.push_back(b.data());
        // When writing into frames, the S16LE case starts at mono buffer 1, so buffer 4 is the
        // fourth channel moved: its destination, channel 1 of the second sub-stream, stays as it
        // was and later channels keep their places.
        const ULONG missing = 4; // a mono buffer
        if (c.missingBuffer) {
            if (c.toInterleaved)
                sources[missing] = nullptr;
            else
                destinations[missing] = nullptr;
        }

        // With run matching, both sides drop their excluded channels before pairing; without it,
        // excluded channels are paired like the others.
        const auto from = source.Channels(c.sourceFirst, c.matchRuns);
        const auto to = destination.Channels(c.destinationFirst, c.matchRuns);
        for (ULONG k = 0; k < c.channels && k < from.size() && k < to.size(); ++k) {
            const auto [a, ca] = from[k];
            const auto [b, cb] = to[k];
            if (c.missingBuffer && (c.toInterleaved ? a : b) == missing)
                continue;
            // Moves 17 of the 19 frames, from source frame 2 to destination frame 1, so
            // destination frames 0 and 18 have to keep their bytes. The call below gets the same
            // count and offsets.
            for (ULONG f = 0; f + 2 < Frames; ++f)
                Reference::Route(c.sourceFormat, source.At(a, f + 2, ca), c.destinationFormat,
                                 expected.At(b, f + 1, cb), c.add, c.gains ? gains[k] : UnityGain);
        }
        EXPECT_EQ(TransferLayouts(Frames - 2, c.channels, c.add, c.matchRuns, source.List(),
                                  sources.data(), c.sourceFirst, 2, destination.List(),
                                  destinations.data(), c.destinationFirst, 1,
                                  c.gains ? gains.data() : nullptr),
                  S_OK);
        // Compares the destination's own buffers, including the one whose pointer was withheld, so
        // a missing destination is also checked for being left alone.
        for (ULONG s = 0; s < destination.buffers.size(); ++s)
            EXPECT_EQ(Reference::Difference(expected.buffers[s], destination.buffers[s]), "")
                << "sub-stream " << s;
    }
}

TEST_P(DispatchTest, UpdatePeaksMetersEachChannelOfTheRun) {
    constexpr ULONG Frames = 11;
    const ChannelRun run{S24BE, 4, 1, 2};
    const Bytes buffer = Random(Frames * 4 * 3);
    // Peaks are running maxima: a starting value stays unless a sample is larger. Entries count
    // from the run's first channel, so frame channels 1 and 2 go to entries 0 and 1, and entry 2
    // lies past the run.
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

// Parameterised tests run only for suites instantiated here, and a derived fixture does not share
// its base's instantiation, so a new fixture needs a line of its own.
VX_AT_EVERY_LEVEL(DispatchTest);
VX_AT_EVERY_LEVEL(TransferLayoutsTest);
VX_AT_EVERY_LEVEL(MonoTransferTest);

} // namespace
