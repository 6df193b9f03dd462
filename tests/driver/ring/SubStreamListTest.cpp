/*
 * Checks how channels are counted, found and walked when a set mask bit excludes a channel. It
 * goes from the runs within one layout to lists of layouts, where a flat channel number maps to a
 * sub-stream and an offset, and then to iterators that pair two lists run by run. The last test
 * moves samples through TransferLayouts and compares both buffers sample by sample. Expected runs
 * are written out by hand, so the iterators are not checked against themselves.
 */
#include "driver/dsp/Dispatchers.h"
#include "driver/ring/SubStreamLayout.h"
#include "platform/base/Status.h"

#include "tests/driver/ReferenceSamples.h"
#include "tests/driver/TestLayout.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Runs = std::vector<std::pair<ULONG, ULONG>>; // (start, length)

// Bit n of the mask excludes channel n, and runs holds what remains: 8 channels under 0b00111100
// leave 0 to 1 and 6 to 7.
struct MaskCase {
    ULONG channels;
    ULONG mask;
    Runs runs;
};

TEST(SubStreamListTest, ChannelSetIteratorsFollowTheMask) {
    const MaskCase cases[] = {
        {0, 0, {}},
        {1, 0, {{0, 1}}},
        {4, 0, {{0, 4}}},
        {4, 0b0101, {{1, 1}, {3, 1}}},
        {8, 0b00111100, {{0, 2}, {6, 2}}},
        {3, 0b111, {}},
        {4, 0b110000, {{0, 4}}}, // mask bits above the channels exclude nothing
        {32, 0, {{0, 32}}},
        {32, 0x80000001, {{1, 30}}},
        {31, 0x40000000, {{0, 30}}},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.channels << " channels, mask 0x" << std::hex << c.mask);
        const SubStreamLayout layout = Layout(S16LE, c.channels, c.mask);
        Runs runs;
        ULONG start = 0;
        ULONG length = 0;
        // Each call gives the next included run at or after ch, so resuming at start + length
        // neither repeats nor skips one.
        for (ULONG ch = 0; BitSet32::NextRun(layout, ch, start, length); ch = start + length)
            runs.emplace_back(start, length);
        EXPECT_EQ(runs, c.runs);

        // Every channel against the runs: included, next included, run length.
        for (ULONG ch = 0; ch <= c.channels + 1; ++ch) {
            // The channel count doubles as "none left". Run starts lie below it, so the first run
            // ending past ch sets next and later ones leave it alone. With runs {0, 2} and {6, 2},
            // channel 3 gives next 6 and length 0.
            ULONG next = c.channels;
            ULONG runLength = 0;
            bool included = false;
            for (const auto& [s, n] : c.runs) {
                if (ch >= s && ch < s + n) {
                    included = true;
                    runLength = s + n - ch;
                }
                if (s + n > ch && next == c.channels)
                    next = std::max(s, ch);
            }
            EXPECT_EQ(BitSet32::IsClear(layout, ch), included) << "channel " << ch;
            EXPECT_EQ(BitSet32::NextClear(layout, ch), next) << "channel " << ch;
            EXPECT_EQ(BitSet32::RunLength(layout, ch), runLength) << "channel " << ch;
        }
        // A start past the mask's 32 bits still yields the channel count, which can be smaller
        // than the start.
        EXPECT_EQ(BitSet32::NextClear(layout, 32), c.channels);
        EXPECT_EQ(BitSet32::NextClear(layout, 40), c.channels);
    }
}

TEST(SubStreamListTest, ListQueriesCountAcrossSubStreams) {
    const SubStreamLayout layouts[] = {Layout(S24LE, 4, 0b1001), Layout(S16LE, 2, 0b11),
                                       Layout(L24BE, 3)};
    const SubStreamList list{3, layouts};
    // Excluded channels keep their place in the flat numbering: 4 + 2 + 3 = 9, of which 2 + 2 are
    // excluded.
    EXPECT_EQ(list.ChannelCount(), 9u);
    EXPECT_EQ(list.ExcludedChannels(), 4u);
    EXPECT_EQ(list.IncludedChannels(), 5u);

    struct Located {
        ULONG channel, subStream, offset;
        bool included;
    };
    for (const Located& l :
         {Located{0, 0, 0, false}, Located{1, 0, 1, true}, Located{3, 0, 3, false},
          Located{4, 1, 0, false}, Located{6, 2, 0, true}, Located{8, 2, 2, true},
          Located{9, 3, 0, false}, Located{1000, 3, 0, false}}) {
        // Past the last channel, Locate returns the sub-stream count, 3, and must overwrite this
        // 77 with 0.
        ULONG offset = 77;
        EXPECT_EQ(list.Locate(l.channel, offset), l.subStream) << "channel " << l.channel;
        EXPECT_EQ(offset, l.offset) << "channel " << l.channel;
        EXPECT_EQ(list.IsIncluded(l.channel), l.included) << "channel " << l.channel;
    }

    // The arguments are first sub-stream and count, and a count past the end is cut off. 2 +
    // 0xFFFFFFFF would wrap to 1, yet sub-stream 2 must still be counted.
    EXPECT_EQ(list.CountRange(0, 3), 5u);
    EXPECT_EQ(list.CountRange(1, 1), 0u);
    EXPECT_EQ(list.CountRange(1, 100), 3u);
    EXPECT_EQ(list.CountRange(2, ~ULONG{0}), 3u);
    EXPECT_EQ(list.CountRange(3, 1), 0u);
    EXPECT_EQ(list.CountRange(0, 0), 0u);

    ULONG subStream = 9;
    ULONG channel = 9;
    ULONG length = 0;
    Runs walk;
    std::vector<ULONG> walkSubStreams;
    // After the run at 1 to 2 the walk resumes at channel 3, which is excluded. NextRun then
    // passes over the fully masked sub-stream 1 and restarts at channel 0 of sub-stream 2.
    for (subStream = 0, channel = 0; BitSetList::NextRun(list, subStream, channel, length);
         channel += length) {
        walk.emplace_back(channel, length);
        walkSubStreams.push_back(subStream);
    }
    EXPECT_EQ(walk, (Runs{{1, 2}, {0, 3}}));
    EXPECT_EQ(walkSubStreams, (std::vector<ULONG>{0, 2}));
}

TEST(SubStreamListTest, FindGivesTheFirstIncludedChannelOrFails) {
    const SubStreamLayout layouts[] = {Layout(S16LE, 2, 0b11), Layout(S16LE, 4, 0b0011),
                                       Layout(S16LE, 2)};
    ULONG subStream = 0;
    ULONG channel = 0;
    // Sub-stream 0 is fully excluded and sub-stream 1 begins with two excluded channels, hence (1,
    // 2).
    EXPECT_EQ((SubStreamList{3, layouts}.Find(subStream, channel)), S_OK);
    EXPECT_EQ(subStream, 1u);
    EXPECT_EQ(channel, 2u);
    EXPECT_EQ((SubStreamList{1, layouts}.Find(subStream, channel)), E_FAIL);
    EXPECT_EQ((SubStreamList{0, layouts}.Find(subStream, channel)), E_FAIL);
}

struct Step {
    ULONG subStreamA, channelA, subStreamB, channelB, length;
    bool operator==(const Step&) const = default;
};

// Adding the length to both channels is enough to advance, because the iterator itself moves on to
// the next sub-stream when a position reaches the end of one.
std::vector<Step> Walk(const SubStreamList& a, const SubStreamList& b, bool matching) {
    std::vector<Step> steps;
    ULONG sa = 0, ca = 0, sb = 0, cb = 0, length = 0;
    while (matching ? SubStreamLayout::NextMatchingRun(a, b, sa, ca, sb, cb, length)
                    : SubStreamLayout::NextRun(a, b, sa, ca, sb, cb, length)) {
        steps.push_back({sa, ca, sb, cb, length});
        ca += length;
        cb += length;
    }
    return steps;
}

TEST(SubStreamListTest, RunIteratorsPairTheTwoLists) {
    const SubStreamLayout a[] = {Layout(S16LE, 3), Layout(S16LE, 2, 0b01)};
    const SubStreamLayout b[] = {Layout(S32LE, 2), Layout(S32LE, 4, 0b0100)};
    // A step ends where either side's run ends: the second is 1 long, as a has one channel left in
    // its first sub-stream. The walk stops when a runs out, leaving b's last channel unpaired.
    const SubStreamList listA{2, a};
    const SubStreamList listB{2, b};
    // All channels: a = 0 1 2 | 3 4, b = 0 1 | 2 3 4 5.
    EXPECT_EQ(Walk(listA, listB, false),
              (std::vector<Step>{{0, 0, 0, 0, 2}, {0, 2, 1, 0, 1}, {1, 0, 1, 1, 2}}));
    // Included channels only: a = 0 1 2 | . 4, b = 0 1 | 2 3 . 5.
    EXPECT_EQ(Walk(listA, listB, true),
              (std::vector<Step>{{0, 0, 0, 0, 2}, {0, 2, 1, 0, 1}, {1, 1, 1, 1, 1}}));
}

TEST(SubStreamListTest, MonoHostBuffersAgainstOneInterleavedSubStreamMoveEveryChannel) {
    constexpr ULONG Frames = 7;
    constexpr ULONG Channels = 4;
    const SubStreamLayout mono[Channels] = {Layout(S16LE, 1), Layout(S16LE, 1), Layout(S16LE, 1),
                                            Layout(S16LE, 1)};
    const SubStreamLayout interleaved[] = {Layout(S32LE, Channels)};
    std::vector<BYTE> host[Channels];
    const void* hostBuffers[Channels];
    for (ULONG c = 0; c < Channels; ++c) {
        // The low byte carries the frame and the high byte the channel, so a misplaced sample
        // shows: frame 2 of channel 1 is 0x2002.
        for (ULONG f = 0; f < Frames; ++f)
            host[c].insert(host[c].end(),
                           {static_cast<BYTE>(f), static_cast<BYTE>(0x10 * (c + 1))});
        // Taken after the inserts, which may move the vector's storage.
        hostBuffers[c] = host[c].data();
    }
    std::vector<BYTE> ring(Frames * Channels * 4, 0xEE);
    void* ringBuffers[] = {ring.data()};
    for (bool matchRuns : {false, true}) {
        // Without the refill, samples from the first pass would hide any that the second failed to
        // write.
        std::fill(ring.begin(), ring.end(), 0xEE);
        EXPECT_EQ(TransferLayouts(Frames, Channels, false, matchRuns, SubStreamList{Channels, mono},
                                  hostBuffers, 0, 0, SubStreamList{1, interleaved}, ringBuffers, 0,
                                  0, nullptr),
                  S_OK);
        // Ring samples are 4 bytes, interleaved by frame: frame 2 of channel 1 sits at byte (2 * 4
        // + 1) * 4 = 36, against byte 4 of its host buffer.
        for (ULONG f = 0; f < Frames; ++f)
            for (ULONG c = 0; c < Channels; ++c)
                EXPECT_EQ(Reference::Load(S32LE, &ring[(f * Channels + c) * 4]),
                          Reference::Load(S16LE, &host[c][f * 2]))
                    << "frame " << f << " channel " << c;
    }
}

} // namespace
