// Every kernel of every instruction-set level against the sample rules written plainly
// (tests/driver/ReferenceSamples.h), over random samples with the extremes of each layout, several
// gains, packed runs of whole frames (1, 3 and 11 channels, odd frame counts, so that vector
// bodies and their tails both run) and single channels of interleaved frames. The destination
// lies between guard bytes, and with strides above the width the bytes between its samples must
// be left alone too: the whole buffer is compared. Levels above what this processor runs are
// skipped.
#include "driver/dsp/KernelSelect.h"

#include "tests/driver/ReferenceSamples.h"
#include "tests/driver/dsp/AtEveryLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

constexpr size_t Guard = 13; // odd, so that the destination starts unaligned
constexpr size_t SourceLead = 5;
constexpr ULONG FrameCounts[] = {1, 3, 7, 16, 253};
constexpr ULONG ChannelCounts[] = {1, 3, 11};
// Channels of the widest gather, scatter, spread and block calls: a group of 32 16-bit samples
// (two to a lane at AVX-512) and 3 left over.
constexpr ULONG MaxGroupChannels = 35;
constexpr ULONG Formats[] = {S16LE, S24LE, S32LE, S16BE, S24BE, L24BE};

// One kernel call: `frames` samples at the given strides, in samples of each side's width.
struct Shape {
    ULONG frames;
    ULONG sourceStride; // in samples
    ULONG destinationStride;
};

// Whole frames of 1, 3 and 11 channels as one packed call, and single channels of interleaved
// frames (odd strides on both sides).
std::vector<Shape> Shapes() {
    std::vector<Shape> shapes;
    for (ULONG channels : ChannelCounts)
        for (ULONG frames : FrameCounts)
            shapes.push_back({frames * channels, 1, 1});
    for (ULONG frames : FrameCounts) {
        shapes.push_back({frames, 3, 1});
        shapes.push_back({frames, 1, 11});
        shapes.push_back({frames, 11, 3});
    }
    return shapes;
}

// A format's place in the tables.
size_t IndexOf(ULONG format) {
    return static_cast<size_t>(std::find(std::begin(Formats), std::end(Formats), format) -
                               std::begin(Formats));
}

size_t PairIndex(ULONG source, ULONG destination) {
    return IndexOf(source) * LayoutCount + IndexOf(destination);
}

const char* FormatName(ULONG format) {
    const char* names[] = {"S16LE", "S24LE", "S32LE", "S16BE", "S24BE", "L24BE"};
    return names[IndexOf(format)];
}

// Which gather or scatter entry a failure came from: the general one (EntryCount) or that of a
// channel count.
std::string EntryName(ULONG entry) {
    return entry < EntryCount ? " for " + std::to_string(EntryChannels[entry]) + " channels" : "";
}

class KernelLevelTest : public AtEveryLevel {
protected:
    // Random samples, the first ones the extremes of the format's working values.
    Bytes Samples(ULONG format, size_t count, ULONG stride) {
        Bytes bytes = Reference::RandomBytes(rng, SourceLead + count * stride);
        const ULONG extremes[] = {0x80000000, 0x7FFFFFFF, 0, 0xFFFFFFFF, 0x00010000, 0xFFFF0000};
        for (size_t i = 0; i < count && i < std::size(extremes); ++i)
            Reference::Store(format, &bytes[SourceLead + i * stride], extremes[i]);
        return bytes;
    }

    // Runs one kernel (convert when gain is null) over one shape and compares with the rules;
    // false on a difference.
    bool Check(ULONG source, ULONG destination, bool add, const Shape& shape, const Gain* gain) {
        const ULONG sourceStride = BytesPerSample(source) * shape.sourceStride;
        const ULONG destinationStride = BytesPerSample(destination) * shape.destinationStride;
        const Bytes input = Samples(source, shape.frames, sourceStride);
        const BYTE* from = input.data() + SourceLead;
        Bytes expected =
            Reference::RandomBytes(rng, Guard + size_t{destinationStride} * shape.frames + Guard);
        Bytes actual = expected;
        for (ULONG f = 0; f < shape.frames; ++f) {
            const BYTE* s = from + size_t{f} * sourceStride;
            BYTE* d = expected.data() + Guard + size_t{f} * destinationStride;
            if (gain == nullptr)
                Reference::Convert(source, s, destination, d, add);
            else
                Reference::Mix(source, s, destination, d, add, *gain);
        }
        const size_t pair = PairIndex(source, destination);
        BYTE* to = actual.data() + Guard;
        const LONG status = gain == nullptr
                                ? Table().convert[add][pair](from, sourceStride, to,
                                                             destinationStride, shape.frames)
                                : Table().mix[add][pair](from, sourceStride, to, destinationStride,
                                                         shape.frames, *gain);
        const std::string difference = Reference::Difference(expected, actual);
        if (status == 0 && difference.empty())
            return true;
        ADD_FAILURE() << (gain == nullptr ? "Convert" : "MixGain") << FormatName(source) << "To"
                      << FormatName(destination) << (add ? "Add" : "Set") << " at "
                      << KernelLevelName(GetParam()) << ", strides " << sourceStride << "/"
                      << destinationStride << ", " << shape.frames << " frames, gain 0x" << std::hex
                      << (gain != nullptr ? *gain : 0) << std::dec << ", status " << status << "\n"
                      << difference;
        return false;
    }

    std::mt19937_64 rng{0x5EED};
};

TEST_P(KernelLevelTest, ConvertKernelsMatchTheReference) {
    for (ULONG source : Formats)
        for (ULONG destination : Formats)
            for (bool add : {false, true}) {
                bool ok = true;
                for (const Shape& shape : Shapes())
                    ok = ok && Check(source, destination, add, shape, nullptr);
            }
}

TEST_P(KernelLevelTest, MixKernelsMatchTheReferenceAtEveryGain) {
    // Zero, unity, just below it, halves and quarters of both signs, just above unity, above
    // it, both words with their top bits set, and random ones: gains from -0.5 to 1.5, whose
    // vector product skips the high word's multiply, with either sign of the low word. Between
    // 16-bit layouts the product splits the gain modulo 2^48 into signed 16-bit parts: parts at
    // their extremes, and a high part of 1 beside a high word that is not.
    std::vector<Gain> gains = {0,
                               UnityGain,
                               0x00000000FFFFFFFF,
                               0x80000000,
                               -0x80000000,
                               0x40000000,
                               -0x40000000,
                               0x140000000,
                               0x17FFFFFFF,
                               0x180000000,
                               0x280000000,
                               -UnityGain,
                               static_cast<Gain>(0xFFFFFFFF80000001),
                               0x7FFF8000,
                               static_cast<Gain>(0xFFFFFFFF7FFF7FFF),
                               0x800080008000,
                               0x1000100000000};
    for (int i = 0; i < 3; ++i)
        gains.push_back(static_cast<Gain>(rng()));
    for (ULONG source : Formats)
        for (ULONG destination : Formats)
            for (bool add : {false, true}) {
                bool ok = true;
                for (const Gain& gain : gains)
                    for (const Shape& shape : Shapes())
                        ok = ok && Check(source, destination, add, shape, &gain);
            }
}

TEST_P(KernelLevelTest, GatherAndScatterKernelsMatchTheReference) {
    // Groups of mono buffers as channels first .. first + channels - 1 of frames two channels
    // wider, from frame MonoOffset of each mono buffer on: whole vector groups, narrower ones and
    // leftovers; and as whole frames of 1 to 16 channels (the forms for fewer channels than a
    // vector's lanes, and odd counts beside them), over frame counts that leave a tail at every
    // width and one of whole blocks at every width, whose last block reads the frames' last
    // bytes. Without gains, and with a gain per channel: unity and zero among others, or never
    // zero nor unity (so that every group can take the vector product).
    struct GroupShape {
        ULONG channels, frames;
        ULONG spare; // channels of each frame beyond the group's, one of them before it
    };
    // 6 channels over many blocks of frames of every width, with a tail.
    // 9, 10 and 11 channels: a group of 8 with 1, 2 and 3 channels after it, the fewest whose
    // bytes a whole-vector store of the group's 24-bit frames may run over; 17 to 19 and 64 the
    // same after several groups, which go a pass of frames at a time through all of them; 40
    // channels over passes of every width, the last one shorter. 16 channels of whole frames over
    // more frames than one pass holds, which go a block of frames through every group at a time.
    std::vector<GroupShape> shapes = {
        {1, 7, 2},    {1, 253, 0}, {2, 40, 2},  {6, 253, 0},  {2, 253, 0}, {3, 253, 2},
        {4, 40, 2},   {4, 253, 0}, {8, 253, 0}, {9, 40, 2},   {10, 40, 2}, {11, 16, 2},
        {16, 253, 2}, {17, 40, 2}, {18, 40, 2}, {19, 47, 2},  {20, 7, 2},  {27, 40, 2},
        {35, 21, 2},  {64, 47, 0}, {64, 47, 2}, {40, 253, 2}, {16, 301, 0}};
    for (ULONG channels : {1, 2, 3, 4, 5, 6, 7, 8, 16})
        for (ULONG frames : {1, 15, 47, 48})
            shapes.push_back({channels, frames, 0});
    constexpr ULONG MonoOffset = 2; // frames
    constexpr ULONG MaxShapeChannels = 64;
    std::vector<Gain> mixed(MaxShapeChannels);
    std::vector<Gain> products(MaxShapeChannels);
    for (ULONG c = 0; c < MaxShapeChannels; ++c) {
        mixed[c] = c % 5 == 0 ? UnityGain : c % 7 == 3 ? 0 : static_cast<Gain>(rng());
        products[c] = static_cast<Gain>(rng() | 1);
    }
    for (ULONG source : Formats)
        for (ULONG destination : Formats)
            for (bool add : {false, true})
                for (const GroupShape& shape : shapes)
                    for (const Gain* gains :
                         {static_cast<const Gain*>(nullptr), static_cast<const Gain*>(mixed.data()),
                          static_cast<const Gain*>(products.data())}) {
                        const size_t pair = PairIndex(source, destination);
                        const ULONG width = shape.channels + shape.spare;
                        const ULONG first = shape.spare / 2;
                        const ULONG from = BytesPerSample(source);
                        const ULONG to = BytesPerSample(destination);
                        SCOPED_TRACE(testing::Message()
                                     << FormatName(source) << " to " << FormatName(destination)
                                     << (add ? " add" : " set") << " at "
                                     << KernelLevelName(GetParam()) << ", " << shape.channels
                                     << " channels of " << width << ", " << shape.frames
                                     << " frames, "
                                     << (gains == nullptr        ? "no gains"
                                         : gains == mixed.data() ? "mixed gains"
                                                                 : "product gains"));
                        auto move = [&](const BYTE* s, BYTE* d, ULONG c) {
                            if (gains == nullptr)
                                Reference::Convert(source, s, destination, d, add);
                            else
                                Reference::Route(source, s, destination, d, add, gains[c]);
                        };

                        // Mono to interleaved.
                        std::vector<Bytes> monos;
                        std::vector<const void*> sources;
                        for (ULONG c = 0; c < shape.channels; ++c)
                            monos.push_back(Samples(source, MonoOffset + shape.frames, from));
                        for (const Bytes& mono : monos)
                            sources.push_back(mono.data() + SourceLead);
                        const ULONG stride = width * to;
                        Bytes expected = Reference::RandomBytes(
                            rng, Guard + size_t{stride} * shape.frames + Guard);
                        const Bytes before = expected;
                        for (ULONG c = 0; c < shape.channels; ++c)
                            for (ULONG f = 0; f < shape.frames; ++f)
                                move(static_cast<const BYTE*>(sources[c]) + (MonoOffset + f) * from,
                                     &expected[Guard + f * stride + (first + c) * to], c);
                        // The general entry and those of 1, 2, 4, 6, 8 and 16 channels, which
                        // take any call.
                        for (ULONG e = 0; e <= EntryCount; ++e) {
                            const GatherKernel gather = e < EntryCount
                                                            ? Table().gatherFor[e][add][pair]
                                                            : Table().gather[add][pair];
                            Bytes actual = before;
                            EXPECT_EQ(gather(sources.data(), MonoOffset * from,
                                             actual.data() + Guard + first * to, stride,
                                             shape.channels, shape.frames, gains),
                                      0);
                            EXPECT_EQ(Reference::Difference(expected, actual), "")
                                << "gather" << EntryName(e);
                        }

                        // Interleaved to mono.
                        const ULONG sourceStride = width * from;
                        const Bytes frames = Samples(source, shape.frames * width, from);
                        std::vector<Bytes> expectedMonos;
                        for (ULONG c = 0; c < shape.channels; ++c)
                            expectedMonos.push_back(Reference::RandomBytes(
                                rng, Guard + (MonoOffset + shape.frames) * to + Guard));
                        const std::vector<Bytes> monosBefore = expectedMonos;
                        for (ULONG c = 0; c < shape.channels; ++c)
                            for (ULONG f = 0; f < shape.frames; ++f)
                                move(&frames[SourceLead + f * sourceStride + (first + c) * from],
                                     &expectedMonos[c][Guard + (MonoOffset + f) * to], c);
                        for (ULONG e = 0; e <= EntryCount; ++e) {
                            const ScatterKernel scatter = e < EntryCount
                                                              ? Table().scatterFor[e][add][pair]
                                                              : Table().scatter[add][pair];
                            std::vector<Bytes> actualMonos = monosBefore;
                            std::vector<void*> destinations;
                            for (Bytes& mono : actualMonos)
                                destinations.push_back(mono.data() + Guard);
                            EXPECT_EQ(scatter(frames.data() + SourceLead + first * from,
                                              sourceStride, destinations.data(), MonoOffset * to,
                                              shape.channels, shape.frames, gains),
                                      0);
                            for (ULONG c = 0; c < shape.channels; ++c)
                                EXPECT_EQ(Reference::Difference(expectedMonos[c], actualMonos[c]),
                                          "")
                                    << "scatter" << EntryName(e) << ", channel " << c;
                        }
                    }
}

TEST_P(KernelLevelTest, LongGathersIntoWordsMatchTheReference) {
    // Calls long enough that gathers of several groups of channels into 16-bit frames go a pass
    // of frames at a time through every group: 64 channels, as whole frames and as frames two
    // channels wider, over frames whose last pass is shorter than the others and whose last
    // frames are fewer than a block.
    constexpr ULONG Channels = 64;
    constexpr ULONG Frames = 2053;
    for (ULONG source : {S32LE, S24LE})
        for (ULONG destination : {S16LE, S16BE})
            for (ULONG spare : {0, 2}) {
                SCOPED_TRACE(testing::Message()
                             << FormatName(source) << " to " << FormatName(destination) << " at "
                             << KernelLevelName(GetParam()) << ", frames of " << Channels + spare);
                const ULONG from = BytesPerSample(source);
                const ULONG to = BytesPerSample(destination);
                const ULONG stride = (Channels + spare) * to;
                const ULONG first = spare / 2;
                std::vector<Bytes> monos;
                std::vector<const void*> sources;
                for (ULONG c = 0; c < Channels; ++c)
                    monos.push_back(Samples(source, Frames, from));
                for (const Bytes& mono : monos)
                    sources.push_back(mono.data() + SourceLead);
                Bytes expected =
                    Reference::RandomBytes(rng, Guard + size_t{stride} * Frames + Guard);
                Bytes actual = expected;
                for (ULONG c = 0; c < Channels; ++c)
                    for (ULONG f = 0; f < Frames; ++f)
                        Reference::Convert(source, static_cast<const BYTE*>(sources[c]) + f * from,
                                           destination,
                                           &expected[Guard + f * stride + (first + c) * to], false);
                const GatherKernel gather = Table().gather[false][PairIndex(source, destination)];
                EXPECT_EQ(gather(sources.data(), 0, actual.data() + Guard + first * to, stride,
                                 Channels, Frames, nullptr),
                          0);
                EXPECT_EQ(Reference::Difference(expected, actual), "");
            }
}

TEST_P(KernelLevelTest, SpreadKernelsMatchTheReference) {
    // One channel (of a mono buffer, or of frames three channels wide) through a row of gains
    // into channels 1 .. channels of frames two channels wider; gains as in the gather test.
    struct SpreadShape {
        ULONG sourceWidth, channels, frames;
    };
    const SpreadShape shapes[] = {{1, 1, 7},  {3, 3, 253}, {1, 11, 16},
                                  {3, 16, 9}, {1, 20, 3},  {3, 27, 5}};
    std::vector<Gain> mixed(MaxGroupChannels);
    std::vector<Gain> products(MaxGroupChannels);
    for (ULONG c = 0; c < MaxGroupChannels; ++c) {
        mixed[c] = c % 5 == 0 ? UnityGain : c % 7 == 3 ? 0 : static_cast<Gain>(rng());
        products[c] = static_cast<Gain>(rng() | 1);
    }
    for (ULONG source : Formats)
        for (ULONG destination : Formats)
            for (bool add : {false, true})
                for (const SpreadShape& shape : shapes)
                    for (const Gain* gains : {mixed.data(), products.data()}) {
                        SCOPED_TRACE(testing::Message()
                                     << FormatName(source) << " to " << FormatName(destination)
                                     << (add ? " add" : " set") << " at "
                                     << KernelLevelName(GetParam()) << ", from 1 of "
                                     << shape.sourceWidth << " into " << shape.channels << ", "
                                     << shape.frames << " frames, "
                                     << (gains == mixed.data() ? "mixed gains" : "product gains"));
                        const ULONG sourceStride = shape.sourceWidth * BytesPerSample(source);
                        const Bytes input = Samples(source, shape.frames, sourceStride);
                        const BYTE* from = input.data() + SourceLead +
                                           (shape.sourceWidth > 1 ? BytesPerSample(source) : 0);
                        const ULONG to = BytesPerSample(destination);
                        const ULONG stride = (shape.channels + 2) * to;
                        Bytes expected = Reference::RandomBytes(
                            rng, Guard + size_t{stride} * shape.frames + Guard);
                        Bytes actual = expected;
                        for (ULONG c = 0; c < shape.channels; ++c)
                            for (ULONG f = 0; f < shape.frames; ++f)
                                Reference::Route(source, from + f * sourceStride, destination,
                                                 &expected[Guard + f * stride + (1 + c) * to], add,
                                                 gains[c]);
                        EXPECT_EQ(Table().spread[add][PairIndex(source, destination)](
                                      from, sourceStride, actual.data() + Guard + to, stride,
                                      shape.channels, shape.frames, gains),
                                  0);
                        EXPECT_EQ(Reference::Difference(expected, actual), "");
                    }
}

TEST_P(KernelLevelTest, BlockKernelsAddWhatSpreadingEachRowWouldAdd) {
    // Rows 0 .. rows - 1 of frames `rows` channels wide, each through its row of gains, added
    // into channels 1 .. channels of frames two channels wider. Gains: unity and zero among
    // random ones, random products, and rows only from -0.5 to 1.5 or only from 0.5 to 1.5
    // (whose vector product skips the high word's multiply); 33 rows take two passes, and no
    // rows leave the destination alone.
    struct BlockShape {
        ULONG rows, channels, frames;
    };
    const BlockShape shapes[] = {{0, 8, 3},   {1, 11, 7}, {3, 16, 9},
                                 {5, 20, 48}, {7, 27, 4}, {33, 12, 5}};
    constexpr ULONG MaxRows = 33;
    constexpr ULONG MaxChannels = MaxGroupChannels;
    enum Kind { Mixed, Products, Small, NearUnity };
    auto gainOf = [&](Kind kind, ULONG c) -> Gain {
        const auto low = static_cast<Gain>(rng() & 0xFFFFFFFF);
        switch (kind) {
        case Mixed:
            return c % 5 == 0 ? UnityGain : c % 7 == 3 ? 0 : static_cast<Gain>(rng());
        case Products:
            return static_cast<Gain>(rng() | 1);
        case Small:
            return (low | 1) - (low >= 0x80000000 ? UnityGain : 0);
        case NearUnity:
            return low + (low >= 0x80000000 ? 0 : UnityGain);
        }
        return 0;
    };
    for (Kind kind : {Mixed, Products, Small, NearUnity}) {
        std::vector<std::vector<Gain>> rows(MaxRows, std::vector<Gain>(MaxChannels));
        for (std::vector<Gain>& row : rows)
            for (ULONG c = 0; c < MaxChannels; ++c)
                row[c] = gainOf(kind, c);
        std::vector<const Gain*> gains;
        for (const std::vector<Gain>& row : rows)
            gains.push_back(row.data());
        for (ULONG source : Formats)
            for (ULONG destination : Formats)
                for (const BlockShape& shape : shapes) {
                    SCOPED_TRACE(testing::Message()
                                 << FormatName(source) << " to " << FormatName(destination)
                                 << " at " << KernelLevelName(GetParam()) << ", " << shape.rows
                                 << " rows into " << shape.channels << ", " << shape.frames
                                 << " frames, gain kind " << kind);
                    const ULONG width = BytesPerSample(source);
                    const ULONG sourceStride = shape.rows * width;
                    const Bytes input = Samples(source, shape.frames * shape.rows, width);
                    std::vector<const void*> sources;
                    for (ULONG r = 0; r < shape.rows; ++r)
                        sources.push_back(input.data() + SourceLead + r * width);
                    const ULONG to = BytesPerSample(destination);
                    const ULONG stride = (shape.channels + 2) * to;
                    Bytes expected =
                        Reference::RandomBytes(rng, Guard + size_t{stride} * shape.frames + Guard);
                    Bytes actual = expected;
                    for (ULONG r = 0; r < shape.rows; ++r)
                        for (ULONG c = 0; c < shape.channels; ++c)
                            for (ULONG f = 0; f < shape.frames; ++f)
                                Reference::Route(
                                    source, static_cast<const BYTE*>(sources[r]) + f * sourceStride,
                                    destination, &expected[Guard + f * stride + (1 + c) * to], true,
                                    gains[r][c]);
                    EXPECT_EQ(Table().block[PairIndex(source, destination)](
                                  sources.data(), sourceStride, shape.rows,
                                  actual.data() + Guard + to, stride, shape.channels, shape.frames,
                                  gains.data()),
                              0);
                    EXPECT_EQ(Reference::Difference(expected, actual), "");
                }
    }
}

TEST_P(KernelLevelTest, PeakKernelsRaiseThePeakToTheLargestMagnitude) {
    for (ULONG format : Formats) {
        const ULONG width = BytesPerSample(format);
        for (const Shape& shape : Shapes())
            for (ULONG start : {ULONG{0}, ULONG{0x40000000}, ~ULONG{0}}) {
                const ULONG stride = width * shape.sourceStride;
                SCOPED_TRACE(testing::Message()
                             << "Peak" << FormatName(format) << " at "
                             << KernelLevelName(GetParam()) << ", stride " << stride << ", "
                             << shape.frames << " frames, start " << start);
                Bytes input = Samples(format, shape.frames, stride);
                // Somewhere past the vector body too, a larger magnitude than the extremes'.
                if (shape.frames > 9)
                    Reference::Store(format, &input[SourceLead + (shape.frames - 2) * stride],
                                     0x80000000);
                const BYTE* from = input.data() + SourceLead;
                ULONG expected = start;
                for (ULONG f = 0; f < shape.frames; ++f)
                    expected = std::max(expected, Reference::Magnitude(format, from + f * stride));
                ULONG peak = start;
                EXPECT_EQ(Table().peak[IndexOf(format)](from, stride, &peak, shape.frames), 0);
                EXPECT_EQ(peak, expected);
            }
    }
}

TEST_P(KernelLevelTest, SelectorsReturnTheMembersOfTheForcedLevel) {
    EXPECT_EQ(ActiveKernelLevel(), GetParam());
    EXPECT_EQ(&ActiveKernelTable(), &Table());
    for (ULONG source : Formats)
        for (ULONG destination : Formats)
            for (ULONG add : {0, 1}) {
                const size_t pair = PairIndex(source, destination);
                for (ULONG s : {source, source == L24BE ? ULONG{L24BELabelTable} : source})
                    for (ULONG d : {destination,
                                    destination == L24BE ? ULONG{L24BELabelTable} : destination}) {
                        EXPECT_EQ(SelectConvertKernel(d, s, add ? 7 : 0),
                                  Table().convert[add][pair]);
                        EXPECT_EQ(SelectMixKernel(d, s, add ? 7 : 0), Table().mix[add][pair]);
                        // Channels, and whether they have an entry of their own.
                        const std::pair<ULONG, bool> counts[] = {
                            {1, true},  {2, true}, {3, false}, {4, true},   {5, false}, {6, true},
                            {7, false}, {8, true}, {16, true}, {17, false}, {64, false}};
                        for (const auto& [channels, entry] : counts) {
                            ULONG e = 0;
                            while (e < EntryCount && EntryChannels[e] != channels)
                                ++e;
                            EXPECT_EQ(e < EntryCount, entry) << channels << " channels";
                            EXPECT_EQ(SelectGatherKernel(d, s, add, channels),
                                      e < EntryCount ? Table().gatherFor[e][add][pair]
                                                     : Table().gather[add][pair]);
                            EXPECT_EQ(SelectScatterKernel(d, s, add, channels),
                                      e < EntryCount ? Table().scatterFor[e][add][pair]
                                                     : Table().scatter[add][pair]);
                        }
                        EXPECT_EQ(SelectSpreadKernel(d, s, add), Table().spread[add][pair]);
                    }
            }
    for (ULONG format : Formats)
        EXPECT_EQ(SelectPeakKernel(format), Table().peak[IndexOf(format)]);
}

VX_AT_EVERY_LEVEL(KernelLevelTest);

TEST(KernelDispatchTest, TheReferenceLevelIsTheNamedMembers) {
#define VX_EXPECT_PAIR(Src, Dst)                                                                   \
    EXPECT_EQ(reference.convert[0][PairIndex(Src, Dst)], &Convert##Src##To##Dst##Set);             \
    EXPECT_EQ(reference.convert[1][PairIndex(Src, Dst)], &Convert##Src##To##Dst##Add);             \
    EXPECT_EQ(reference.mix[0][PairIndex(Src, Dst)], &MixGain##Src##To##Dst##Set);                 \
    EXPECT_EQ(reference.mix[1][PairIndex(Src, Dst)], &MixGain##Src##To##Dst##Add);
#define VX_EXPECT_SOURCE(Src)                                                                      \
    VX_EXPECT_PAIR(Src, S16LE)                                                                     \
    VX_EXPECT_PAIR(Src, S24LE)                                                                     \
    VX_EXPECT_PAIR(Src, S32LE)                                                                     \
    VX_EXPECT_PAIR(Src, S16BE)                                                                     \
    VX_EXPECT_PAIR(Src, S24BE)                                                                     \
    VX_EXPECT_PAIR(Src, L24BE)                                                                     \
    EXPECT_EQ(reference.peak[IndexOf(Src)], &Peak##Src);
    const KernelTable& reference = KernelTableAt(KernelLevel::Reference);
    VX_EXPECT_SOURCE(S16LE)
    VX_EXPECT_SOURCE(S24LE)
    VX_EXPECT_SOURCE(S32LE)
    VX_EXPECT_SOURCE(S16BE)
    VX_EXPECT_SOURCE(S24BE)
    VX_EXPECT_SOURCE(L24BE)
#undef VX_EXPECT_SOURCE
#undef VX_EXPECT_PAIR
}

TEST(KernelDispatchTest, StartsAtTheBestLevelUnlessTheEnvironmentForcesALowerOne) {
    const KernelLevel wanted = ParseKernelLevel(std::getenv("VX_DSP_LEVEL"), KernelLevel::Avx512);
    EXPECT_EQ(ActiveKernelLevel(), std::min(wanted, SupportedKernelLevel()));
    EXPECT_EQ(&ActiveKernelTable(), &KernelTableAt(ActiveKernelLevel()));
}

TEST(KernelDispatchTest, LevelNamesParseBackAndAnythingElseKeepsTheFallback) {
    for (KernelLevel level : AllKernelLevels)
        EXPECT_EQ(ParseKernelLevel(KernelLevelName(level), KernelLevel::Sse2), level);
    for (const char* text :
         {static_cast<const char*>(nullptr), "", "AVX2", "avx-512", "avx512f", "sse4"})
        EXPECT_EQ(ParseKernelLevel(text, KernelLevel::Sse41), KernelLevel::Sse41) << text;
}

TEST(KernelDispatchTest, ALevelAboveTheProcessorsIsLoweredToItsBest) {
    const KernelLevel before = ActiveKernelLevel();
    EXPECT_EQ(SetKernelLevel(KernelLevel::Avx512), SupportedKernelLevel());
    EXPECT_EQ(&ActiveKernelTable(), &KernelTableAt(SupportedKernelLevel()));
    SetKernelLevel(before);
}

TEST(KernelClearTest, ClearsZeroOneSamplePerFrameAtAnyStride) {
    struct ClearMember {
        const char* name;
        LONG (*clear)(void*, ULONG, ULONG);
        ULONG width;
    };
    const ClearMember clears[] = {{"ClearSamples16", &ClearSamples16, 2},
                                  {"ClearSamples24", &ClearSamples24, 3},
                                  {"ClearSamples32", &ClearSamples32, 4}};
    std::mt19937 rng(7);
    for (const ClearMember& c : clears)
        for (ULONG stride : {c.width, c.width + 1, 4 * c.width})
            for (ULONG frames : FrameCounts) {
                SCOPED_TRACE(testing::Message()
                             << c.name << ", stride " << stride << ", " << frames << " frames");
                Bytes expected =
                    Reference::RandomBytes(rng, Guard + size_t{stride} * frames + Guard);
                Bytes actual = expected;
                for (ULONG f = 0; f < frames; ++f)
                    std::fill_n(expected.begin() + Guard + f * stride, c.width, 0);
                EXPECT_EQ(c.clear(actual.data() + Guard, stride, frames), 0);
                EXPECT_EQ(Reference::Difference(expected, actual), "");
            }
}

} // namespace
