/*
 * Tests a ring of sample frames split into sub-streams, with a mirror: extra frames after the
 * ring's end that repeat its first ones, so that a short read across the end stays in one piece.
 * The fixture owns the allocator and the ring. A typical test configures the ring, places the read
 * and write positions, moves data by host-buffer calls or raw frame access, and compares
 * positions, spans and stored bytes. Host data comes from a seeded generator, and the conversion
 * and mixing tests work out their expected bytes with the Reference functions. Until it is
 * configured the ring has no storage and refuses transfers.
 */
#include "driver/ring/MultiRingBuffer.h"
#include "driver/KernelNew.h"
#include "driver/ring/RoutingMatrix.h"
#include "platform/base/Status.h"
#include "platform/nt/PoolControl.h"

#include "tests/driver/ReferenceSamples.h"
#include "tests/driver/TestLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// The fixture's allocator takes the ring's blocks under this tag, so pool counts and injected
// faults for it concern the sample blocks and not the run table, which is taken under
// KernelHeapTag.
constexpr ULONG RingTag = PoolTag("ASCC");
// FramesFrom uses the write position in place of a position outside the ring, and the largest
// ULONG is always outside.
constexpr ULONG WritePosition = ~ULONG{0};

// Everything a refused call must leave as it was.
struct RingState {
    std::vector<Bytes> blocks;
    ULONG write, read, frames, count, runCount;
    std::vector<ChannelRunEntry> runs;
    std::vector<SubStreamLayout> layouts;

    // std::equal with four iterators compares the lengths too, so a lost or added run or layout
    // counts as a difference.
    bool operator==(const RingState& o) const {
        auto sameRuns = std::equal(runs.begin(), runs.end(), o.runs.begin(), o.runs.end(),
                                   [](const ChannelRunEntry& a, const ChannelRunEntry& b) {
                                       // Comparing bytes is valid as long as ChannelRunEntry has
                                       // no padding, which could differ between equal entries.
                                       return std::memcmp(&a, &b, sizeof a) == 0;
                                   });
        auto sameLayouts =
            std::equal(layouts.begin(), layouts.end(), o.layouts.begin(), o.layouts.end(),
                       [](const auto& a, const auto& b) { return a.Equal(b); });
        return blocks == o.blocks && write == o.write && read == o.read && frames == o.frames &&
               count == o.count && runCount == o.runCount && sameRuns && sameLayouts;
    }
};

// gtest builds a new fixture for each test, so no positions, storage or kept plans pass from one
// test to the next.
class MultiRingBufferTest : public testing::Test {
protected:
    // The overhang passed in is one more than the mirrored frames: 4 gives a mirror of 3, and a
    // reader can then take 4 frames in one piece from any position. An ASSERT in a helper returns
    // from the helper only, so the calling test goes on after a failure here.
    void Configure(ULONG frames, std::vector<SubStreamLayout> layouts, ULONG overhang) {
        ASSERT_EQ(
            ring.Configure(frames, static_cast<ULONG>(layouts.size()), layouts.data(), overhang),
            S_OK);
    }

    Bytes Random(size_t n) { return Reference::RandomBytes(rng, n); }

    // Frame f of sub-stream s as stored, f counted through the mirror (frames .. frames + M - 1).
    Bytes Frame(ULONG s, ULONG f) const {
        // Widening to size_t comes before the product, so the offset is not cut to 32 bits.
        const BYTE* at = ring.Block(s) + size_t{ring.FrameBytes(s)} * f;
        return Bytes(at, at + ring.FrameBytes(s));
    }

    // Writes straight into storage: neither the positions nor the mirror follow, and more than one
    // frame of bytes would run into the next frame.
    void PutFrame(ULONG s, ULONG f, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), ring.Block(s) + size_t{ring.FrameBytes(s)} * f);
    }

    Bytes Fill(ULONG s, BYTE value) const { return Bytes(ring.FrameBytes(s), value); }

    // Moves both positions: read to `read`, write to `write`.
    void SetPositions(ULONG read, ULONG write) {
        // Clear rewinds the read position and silences the storage, mirror included. Data or marks
        // that a test needs must therefore be written after SetPositions.
        ring.Clear();
        // An unforced advance past the filled frames is refused, and a cleared ring has none, so
        // this one is forced.
        ASSERT_EQ(ring.AdvanceRead(read, false, true), static_cast<LONG>(read));
        ASSERT_EQ(ring.CommitWrite(write, 0, true), static_cast<LONG>(write));
    }

    // Copies the blocks, runs and layouts instead of keeping pointers into the ring, so that a
    // later call which changes them cannot change the snapshot as well.
    RingState State() const {
        RingState state{{},
                        ring.WritePosition(),
                        ring.ReadPosition(),
                        ring.Frames(),
                        ring.SubStreamCount(),
                        ring.RunCount(),
                        {},
                        {}};
        for (ULONG s = 0; s < ring.SubStreamCount(); ++s)
            state.blocks.emplace_back(ring.Block(s), ring.Block(s) + ring.BlockBytes(s));
        // With no runs the table is null and the count 0; adding 0 to a null pointer is valid and
        // gives an empty range.
        state.runs.assign(ring.RunTable(), ring.RunTable() + ring.RunCount());
        const SubStreamList& list = ring.LayoutList();
        state.layouts.assign(list.layouts, list.layouts + list.count);
        return state;
    }

    // The fixed seed makes a failure repeatable. An added Random call shifts the data of the calls
    // after it in the same test.
    std::mt19937 rng{1111};
    // Declared before the ring, which keeps a pointer to it: members are destroyed in reverse
    // order, so the ring can still give its blocks back.
    TypedPoolAllocator allocator{NonPagedPool, RingTag};
    MultiRingBuffer ring{&allocator, 1};
};

// An unconfigured ring differs from an empty one: it has no free frames either, and it refuses
// even calls for zero frames.
TEST_F(MultiRingBufferTest, ConstructedRingIsInactive) {
    EXPECT_EQ(ring.Frames(), 0u);
    EXPECT_EQ(ring.SilenceMode(), MultiRingBuffer::SilenceWord);
    EXPECT_EQ(ring.LayoutList().count, 0u);
    EXPECT_EQ(ring.FilledFrames(), 0u);
    EXPECT_EQ(ring.FramesFrom(WritePosition), 0u);
    EXPECT_EQ(ring.CommitWrite(0, 0, false), E_INVALIDARG);
    EXPECT_EQ(ring.AdvanceRead(0, false, false), E_INVALIDARG);
    EXPECT_EQ(ring.ReadToHost(nullptr, 0, 0, false, false), E_INVALIDARG);
    // There is no storage to write to, so the test is simply that both calls return.
    ring.Clear();
    ring.SilenceAll(0, 10);
}

// Equal positions mean an empty ring, so a full one stops one frame short: eight frames hold
// seven. The table pins FramesFrom to (read - position - 1) modulo 8; read 5 and position 6 give
// -2, which is 6.
TEST_F(MultiRingBufferTest, EmptyRingKeepsOneFrameFree) {
    Configure(8, {Layout(S16LE, 2)}, 4);
    EXPECT_EQ(ring.FilledFrames(), 0u);
    EXPECT_EQ(ring.FramesFrom(WritePosition), 7u);
    const Bytes host = Random(8 * 4);
    const void* buffers[] = {host.data()};
    EXPECT_EQ(ring.WriteFromHost(buffers, 0, 7), S_OK);
    EXPECT_EQ(ring.FilledFrames(), 7u);
    EXPECT_EQ(ring.FramesFrom(WritePosition), 0u);
    // Write is at 7 and read at 0, so (0 - 7 - 1) modulo 8 leaves 0 free frames. The host write
    // and the unforced commit must both refuse a single frame.
    EXPECT_EQ(ring.WriteFromHost(buffers, 0, 1), E_INVALIDARG);
    EXPECT_EQ(ring.CommitWrite(7, 1, false), E_INVALIDARG);
    EXPECT_EQ(ring.WritePosition(), 7u);
    EXPECT_EQ(ring.FilledFrames(), 7u);

    struct From {
        ULONG read, position, frames;
    };
    for (const From& f : {From{0, 0, 7}, From{0, 3, 4}, From{0, 7, 0}, From{5, 2, 2}, From{5, 6, 6},
                          From{5, 4, 0}, From{5, 5, 7}}) {
        SetPositions(f.read, 7);
        EXPECT_EQ(ring.FramesFrom(f.position), f.frames)
            << "read " << f.read << ", position " << f.position;
    }
    // Position 8 is outside the ring and falls back to the write position: (5 - 7 - 1) modulo 8 is
    // 5, while counting from 8 itself would give 4.
    SetPositions(5, 7);
    EXPECT_EQ(ring.FramesFrom(WritePosition), 5u);
    EXPECT_EQ(ring.FramesFrom(8), 5u);
}

TEST_F(MultiRingBufferTest, SpansSplitAtTheRingEndAndFoldIntoTheMirror) {
    Configure(8, {Layout(S16LE, 1)}, 4); // 3 mirrored frames
    // Each pair holds the frames up to the ring's end and those that wrap to its start. Folding
    // moves up to three wrapped frames into the first span, where the mirror carries them: read 5
    // and write 2 leave 3 + 2 readable frames, folded to 5 + 0. The whole pairs ignore how much is
    // filled and cover seven frames from the read position, here 3 + 4, or 6 + 1 folded.
    struct Spans {
        ULONG read, write;
        ULONG writable[2], readable[2], readableFolded[2], whole[2], wholeFolded[2];
    };
    const Spans cases[] = {
        {0, 0, {7, 0}, {0, 0}, {0, 0}, {7, 0}, {7, 0}},
        {2, 5, {3, 1}, {3, 0}, {3, 0}, {6, 1}, {7, 0}},
        {5, 2, {2, 0}, {3, 2}, {5, 0}, {3, 4}, {6, 1}},
        {7, 6, {0, 0}, {1, 6}, {4, 3}, {1, 6}, {4, 3}},
        {3, 3, {5, 2}, {0, 0}, {0, 0}, {5, 2}, {7, 0}},
    };
    for (const Spans& c : cases) {
        SCOPED_TRACE(testing::Message() << "read " << c.read << ", write " << c.write);
        SetPositions(c.read, c.write);
        // No span of an eight-frame ring can be 99, so an output that is left unset shows.
        ULONG first = 99;
        ULONG second = 99;
        auto pair = [&] { return std::pair{first, second}; };
        EXPECT_EQ(ring.WritableSpan(first, second), c.write);
        EXPECT_EQ(pair(), (std::pair{c.writable[0], c.writable[1]}));
        EXPECT_EQ(first + second, ring.FramesFrom(WritePosition));
        // With the third argument true the spans split at the ring's end, with false they fold
        // into the mirror. The fourth selects the whole ring in place of the filled frames.
        EXPECT_EQ(ring.ReadableSpan(first, second, true, false), c.read);
        EXPECT_EQ(pair(), (std::pair{c.readable[0], c.readable[1]}));
        ring.ReadableSpan(first, second, false, false);
        EXPECT_EQ(pair(), (std::pair{c.readableFolded[0], c.readableFolded[1]}));
        ring.ReadableSpan(first, second, true, true);
        EXPECT_EQ(pair(), (std::pair{c.whole[0], c.whole[1]}));
        ring.ReadableSpan(first, second, false, true);
        EXPECT_EQ(pair(), (std::pair{c.wholeFolded[0], c.wholeFolded[1]}));

        // MapPacket at the read position gives the same spans in bytes; the real read position
        // stays.
        BYTE* address = nullptr;
        BYTE* wrap = nullptr;
        ULONG firstBytes = 0;
        ULONG wrapBytes = 0;
        for (bool noOverhang : {true, false}) {
            ASSERT_EQ(
                ring.MapPacket(0, c.read, address, firstBytes, wrap, wrapBytes, noOverhang, true),
                S_OK);
            const ULONG* expected = noOverhang ? c.whole : c.wholeFolded;
            EXPECT_EQ(address, ring.Block(0) + 2 * c.read);
            EXPECT_EQ(firstBytes, 2 * expected[0]);
            EXPECT_EQ(wrapBytes, 2 * expected[1]);
            // A folded first span has used up the three mirrored frames, so the rest begins at
            // ring frame 3, byte 6. From read position 5 the first span covers 5, 6, 7, 0, 1, 2
            // and the wrap holds frame 3 alone. With nothing left to wrap the pointer is null.
            EXPECT_EQ(wrap, expected[1] == 0
                                ? nullptr
                                : ring.Block(0) + (noOverhang ? 0 : 2 * ring.Overhang()));
        }
        EXPECT_EQ(ring.ReadPosition(), c.read);
    }
}

// Two sub-streams with frames of 2 and 6 bytes show whether mirror offsets and lengths are worked
// out for each one. The order in a test matters: SetPositions, then MarkMirror, then the write,
// since SetPositions would wipe the marks.
class MultiRingBufferMirrorTest : public MultiRingBufferTest {
protected:
    void SetUp() override {
        Configure(8, {Layout(S16LE, 1), Layout(S24BE, 2)}, 4); // 3 mirrored frames
        ASSERT_EQ(ring.Overhang(), 3u);
    }

    // Marks the mirror with 0xEE, so that a refresh shows.
    void MarkMirror() {
        for (ULONG s = 0; s < 2; ++s)
            for (ULONG m = 0; m < 3; ++m)
                PutFrame(s, 8 + m, Fill(s, 0xEE));
    }

    void Write(ULONG frames) {
        host[0] = Random(8 * 2);
        host[1] = Random(8 * 6);
        const void* buffers[] = {host[0].data(), host[1].data()};
        ASSERT_EQ(ring.WriteFromHost(buffers, 0, frames), S_OK);
    }

    // Which mirror frames (of both sub-streams) equal their source frames, and which still hold
    // the mark.
    std::vector<bool> Refreshed() const {
        std::vector<bool> refreshed;
        for (ULONG m = 0; m < 3; ++m) {
            bool equal = Frame(0, 8 + m) == Frame(0, m) && Frame(1, 8 + m) == Frame(1, m);
            bool marked = Frame(0, 8 + m) == Fill(0, 0xEE) && Frame(1, 8 + m) == Fill(1, 0xEE);
            // Exactly one must hold. A mirror frame copied in part, or in one sub-stream but not
            // the other, is neither equal nor marked and fails here.
            EXPECT_TRUE(equal != marked) << "mirror frame " << m;
            refreshed.push_back(equal);
        }
        return refreshed;
    }

    Bytes host[2];
};

// Read 4 and write 5 leave six free frames. The write fills 5, 6 and 7 and comes round to 0, but
// frames 0-2 have not changed, so the marks must survive.
TEST_F(MultiRingBufferMirrorTest, AWriteEndingAtTheRingEndRefreshesNoWrappedFrame) {
    SetPositions(4, 5);
    MarkMirror();
    Write(3);
    EXPECT_EQ(ring.WritePosition(), 0u);
    EXPECT_EQ(Refreshed(), (std::vector<bool>{false, false, false}));
}

TEST_F(MultiRingBufferMirrorTest, AWriteFromFrameZeroRefreshesTheMirrorOfItsFirstFrames) {
    struct Case {
        ULONG frames;
        std::vector<bool> refreshed;
    };
    // Writing five frames refreshes three copies, the size of the mirror; five copies would run
    // past the block's eleven frames.
    for (const Case& c : {Case{1, {true, false, false}}, Case{2, {true, true, false}},
                          Case{5, {true, true, true}}}) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames");
        SetPositions(0, 0);
        MarkMirror();
        Write(c.frames);
        EXPECT_EQ(Refreshed(), c.refreshed);
    }
}

TEST_F(MultiRingBufferMirrorTest, AWrappingWriteRefreshesTheFramesItWroteAtTheStart) {
    SetPositions(6, 6);
    MarkMirror();
    Write(4); // frames 6, 7, 0, 1
    EXPECT_EQ(ring.WritePosition(), 2u);
    EXPECT_EQ(Refreshed(), (std::vector<bool>{true, true, false}));
    // Frame 0 received the third host frame, which is bytes 4 and 5 at two bytes a frame.
    EXPECT_EQ(Frame(0, 8), Bytes(host[0].begin() + 4, host[0].begin() + 6));
}

TEST_F(MultiRingBufferMirrorTest, ForcedCommitsOfAWholeRingRefreshTheWholeMirror) {
    MarkMirror();
    // Eight frames are one more than the ring can have free, so the commit has to be forced. No
    // host data moves here: the mirror is refreshed from what the ring's own frames hold.
    EXPECT_EQ(ring.CommitWrite(5, 8, true), 5);
    EXPECT_EQ(Refreshed(), (std::vector<bool>{true, true, true}));
}

TEST_F(MultiRingBufferMirrorTest, SilenceThatWrapsSilencesTheMirrorCopies) {
    struct Case {
        const char* what;
        ULONG position, frames;
        std::vector<bool> ringSilent;   // frames 0-7
        std::vector<bool> mirrorSilent; // mirror frames 0-2
    };
    // Four frames from 6 are 6, 7, 0 and 1, and mirror frames 0 and 1 follow. In the third case
    // mirror frame 2 goes silent although ring frame 2 keeps its data, so the two need not agree
    // after a silence that starts inside the head. Seven frames from 2 leave out frame 1 alone, in
    // the ring and in the mirror.
    const Case cases[] = {
        {"past the end", 6, 4, {1, 1, 0, 0, 0, 0, 1, 1}, {1, 1, 0}},
        {"past the end, more than the mirror", 7, 5, {1, 1, 1, 1, 0, 0, 0, 1}, {1, 1, 1}},
        {"inside the mirrored head: the whole head from there",
         1,
         1,
         {0, 1, 0, 0, 0, 0, 0, 0},
         {0, 1, 1}},
        {"from the head around the ring", 2, 7, {1, 0, 1, 1, 1, 1, 1, 1}, {1, 0, 1}},
        {"more than the ring is cut to the ring", 4, 100, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1}},
        {"a position out of range does nothing", 8, 3, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One frame has to stay free, so filling all eight takes two writes: seven frames, a read
        // of one to make room, then frame 7. The first write also refreshes the mirror.
        SetPositions(0, 0); // then every frame and the mirror get data
        Write(7);
        ASSERT_EQ(ring.AdvanceRead(1, false, false), 1);
        Write(1);
        for (ULONG f = 0; f < 8; ++f)
            ASSERT_NE(Frame(0, f), Fill(0, 0)) << "random data happened to be silence";
        ring.SilenceAll(c.position, c.frames);
        for (ULONG s = 0; s < 2; ++s) {
            for (ULONG f = 0; f < 8; ++f)
                EXPECT_EQ(Frame(s, f) == Fill(s, 0), c.ringSilent[f]) << "frame " << f;
            for (ULONG m = 0; m < 3; ++m)
                EXPECT_EQ(Frame(s, 8 + m) == Fill(s, 0), c.mirrorSilent[m]) << "mirror " << m;
        }
    }
}

TEST_F(MultiRingBufferTest, LabelledSubStreamsSilenceWithTheirLabels) {
    Configure(6, {Layout(L24BELabelTable, 4, 0b0100), Layout(S16LE, 2)}, 3);
    EXPECT_EQ(ring.SilenceMode(), MultiRingBuffer::SilenceFramePatterns);
    // An overhang of 3 mirrors two frames, so 0-7 are the six ring frames and two copies.
    // Configuration leaves plain zeroes; the labels first appear with Clear.
    for (ULONG f = 0; f < 8; ++f)
        EXPECT_EQ(Frame(0, f), Bytes(16, 0)) << "configured storage is zeroed";
    // The first byte of each four-byte sample is its label: 0x40 for the included channels and
    // 0x80 for channel 2, which mask 0b0100 excludes. All-zero bytes are thus not silence in this
    // format.
    const Bytes labelled = {0x40, 0, 0, 0, 0x40, 0, 0, 0, 0x80, 0, 0, 0, 0x40, 0, 0, 0};

    ring.Clear();
    for (ULONG f = 0; f < 8; ++f) {
        EXPECT_EQ(Frame(0, f), labelled) << "frame " << f;
        EXPECT_EQ(Frame(1, f), Bytes(4, 0)) << "frame " << f;
    }

    const Bytes data0 = Random(6 * 16);
    const Bytes data1 = Random(6 * 4);
    const void* buffers[] = {data0.data(), data1.data()};
    ASSERT_EQ(ring.WriteFromHost(buffers, 0, 5), S_OK);
    // The second argument silences the frames once they are read. Frame 3 is still unread, so its
    // data, from byte 3 * 16 = 48 on, must stay.
    ASSERT_EQ(ring.AdvanceRead(3, true, false), 3);
    for (ULONG f : {0, 1, 2, 6, 7}) // frames 0-2 and their mirror copies
        EXPECT_EQ(Frame(0, f), labelled) << "frame " << f;
    EXPECT_EQ(Frame(0, 3), Bytes(data0.begin() + 48, data0.begin() + 64));
}

// Excluded channels break a sub-stream into runs: mask 0b0110 over four channels leaves channels 0
// and 3, two runs of one channel. The third sub-stream is excluded as a whole and adds no run.
TEST_F(MultiRingBufferTest, RunTableListsTheIncludedRunsInOrder) {
    Configure(16, {Layout(S16LE, 4, 0b0110), Layout(L24BELabelTable, 3), Layout(S32LE, 2, 0b11)},
              1);
    ASSERT_EQ(ring.RunCount(), 3u);
    const ChannelRunEntry expected[] = {
        {{S16LE, 4, 0, 1}, 0}, {{S16LE, 4, 3, 1}, 0}, {{L24BELabelTable, 3, 0, 3}, 1}};
    EXPECT_EQ(std::memcmp(ring.RunTable(), expected, sizeof expected), 0);
    // Counts included channels only: 1 + 1 + 3.
    EXPECT_EQ(ring.TotalChannels(), 5u);
    // These count all nine channels, excluded ones too. Past the last sub-stream the first channel
    // is the total, 9, and the channel count is 0.
    const ULONG firsts[] = {0, 4, 7, 9, 9};
    const ULONG channels[] = {4, 3, 2, 0, 0};
    for (ULONG i = 0; i < 5; ++i) {
        EXPECT_EQ(ring.FirstChannelOf(i), firsts[i]);
        EXPECT_EQ(ring.SubStreamChannels(i), channels[i]);
    }
    // Channels 9 and 10 do not exist and must answer false.
    for (ULONG ch = 0; ch < 11; ++ch)
        EXPECT_EQ(ring.IsChannelIncluded(ch), ch == 0 || ch == 3 || (ch >= 4 && ch < 7))
            << "channel " << ch;
}

TEST_F(MultiRingBufferTest, AllExcludedLayoutHasNoRunsAndTheMatrixMixWritesNothing) {
    Configure(8, {Layout(S24LE, 2, 0b11)}, 1);
    EXPECT_EQ(ring.RunCount(), 0u);
    EXPECT_EQ(ring.RunTable(), nullptr);
    EXPECT_EQ(ring.TotalChannels(), 0u);
    // Nonzero bytes make a stray write of silence show as well as a write of samples.
    for (ULONG f = 0; f < 8; ++f)
        PutFrame(0, f, Fill(0, 0x3C));
    const RingState before = State();

    const SubStreamLayout hostLayout = Layout(S16LE, 2);
    const Bytes host = Random(4 * 4);
    const void* buffers[] = {host.data()};
    const Gain row[] = {UnityGain};
    const Gain* rows[] = {row, row};
    // The call still reports all four frames: having no ring channel to mix into is not a failure.
    EXPECT_EQ(ring.TransferMixed(4, 0, SubStreamList{1, &hostLayout}, buffers, 0, 2,
                                 {rows, NewGainGeneration()}),
              4);
    EXPECT_EQ(State().blocks, before.blocks);
}

TEST_F(MultiRingBufferTest, MapPacketReadsOverhangPlusOneFramesFromEveryPosition) {
    // With four mirrored frames, a packet at position 11 has one ring frame and four copies. That
    // is exactly the overhang + 1 frames the test reads, and it ends on the last frame of the
    // block.
    constexpr ULONG Frames = 12;
    Configure(Frames, {Layout(S24LE, 3), Layout(S16BE, 1)}, 5); // 4 mirrored frames
    const ULONG mirrored = ring.Overhang();
    Bytes model[2] = {Bytes(Frames * 9), Bytes(Frames * 2)};
    // Write through the ring end three times, so every frame and the mirror hold data.
    for (int round = 0; round < 9; ++round) {
        const ULONG n = 4 + round % 3;
        const Bytes a = Random(n * 9);
        const Bytes b = Random(n * 2);
        const void* buffers[] = {a.data(), b.data()};
        const ULONG at = ring.WritePosition();
        ASSERT_EQ(ring.WriteFromHost(buffers, 0, n), S_OK);
        for (ULONG k = 0; k < n; ++k) {
            // % and * bind equally from the left, so this is the wrapped frame number times the
            // frame size. The model has no mirror and finds its frames by the modulo alone.
            std::copy_n(&a[k * 9], 9, &model[0][(at + k) % Frames * 9]);
            std::copy_n(&b[k * 2], 2, &model[1][(at + k) % Frames * 2]);
        }
        // Reading all that was written empties the ring for the next round, so the read position
        // catches up with the write position.
        ASSERT_EQ(ring.AdvanceRead(n, false, false), static_cast<LONG>(ring.WritePosition()));
    }
    for (ULONG s = 0; s < 2; ++s) {
        const ULONG frameBytes = ring.FrameBytes(s);
        for (ULONG p = 0; p < Frames; ++p) {
            BYTE* address = nullptr;
            BYTE* wrap = nullptr;
            ULONG firstBytes = 0;
            ULONG wrapBytes = 0;
            ASSERT_EQ(ring.MapPacket(s, p, address, firstBytes, wrap, wrapBytes, false, true),
                      S_OK);
            ASSERT_GE(firstBytes, (mirrored + 1) * frameBytes) << "position " << p;
            // Read overhang + 1 frames in one piece (AddressSanitizer checks the block's end).
            const Bytes read(address, address + (mirrored + 1) * frameBytes);
            Bytes expected;
            for (ULONG k = 0; k <= mirrored; ++k) {
                const BYTE* frame = &model[s][(p + k) % Frames * frameBytes];
                expected.insert(expected.end(), frame, frame + frameBytes);
            }
            EXPECT_EQ(Reference::Difference(expected, read), "") << "position " << p;
        }
    }
}

TEST_F(MultiRingBufferTest, RefusedCallsChangeNothing) {
    Configure(10, {Layout(S16LE, 2), Layout(S24LE, 3, 0b010)}, 3);
    const Bytes a = Random(10 * 4);
    const Bytes b = Random(10 * 9);
    const void* buffers[] = {a.data(), b.data()};
    // Six frames written and two read leave frames 2-5 filled: 4 to read and 10 - 1 - 4 = 5 to
    // write. The refused counts of 5 for reading and 6 for writing are therefore the first ones
    // too large.
    ASSERT_EQ(ring.WriteFromHost(buffers, 0, 6), S_OK);
    ASSERT_EQ(ring.AdvanceRead(2, false, false), 2);
    Bytes out[2] = {Bytes(10 * 4), Bytes(10 * 9)};
    void* outputs[] = {out[0].data(), out[1].data()};
    const SubStreamLayout hostLayouts[] = {Layout(S32LE, 5)};
    const Gain row[4] = {UnityGain, UnityGain, UnityGain, UnityGain};
    const Gain* rows[] = {row, row, row, row, row};
    const ChannelRun host{S16LE, 2, 0, 2};

    struct Refusal {
        const char* what;
        std::function<LONG()> call;
        LONG status;
    };
    SubStreamLayout tooMany[33];
    std::fill(std::begin(tooMany), std::end(tooMany), Layout(S16LE, 1));
    const SubStreamLayout tooWide[] = {Layout(S16LE, 2), Layout(S32LE, 33)};
    const Refusal refusals[] = {
        {"frames beyond the free space", [&] { return ring.CommitWrite(6, 6, false); },
         E_INVALIDARG},
        {"reading more than is filled", [&] { return ring.AdvanceRead(5, true, false); },
         E_INVALIDARG},
        {"writing more than is free", [&] { return ring.WriteFromHost(buffers, 0, 6); },
         E_INVALIDARG},
        {"reading a whole ring", [&] { return ring.ReadToHost(outputs, 0, 10, true, true); },
         E_INVALIDARG},
        {"reading more than is filled to the host",
         [&] { return ring.ReadToHost(outputs, 0, 5, false, true); }, E_INVALIDARG},
        {"transferring more than is free",
         [&] { return ring.Transfer(6, true, 0, 1, hostLayouts, buffers, 0, 4, 0); }, E_INVALIDARG},
        {"mixing more than is free",
         [&] {
             return ring.TransferMixed(6, 0, SubStreamList{1, hostLayouts}, buffers, 0, 4,
                                       {rows, NewGainGeneration()});
         },
         E_INVALIDARG},
        {"runs of unequal length",
         [&] {
             return ring.CopyRun(2, false, host, a.data(), 0, {{S24LE, 3, 0, 1}, 1});
         },
         E_INVALIDARG},
        {"a host run beyond its frame",
         [&] {
             // The run starts at channel 1 and takes two, but the host frame has two channels, so
             // it would reach into the next frame.
             return ring.CopyRun(2, false, {S16LE, 2, 1, 2}, a.data(), 0, {{S24LE, 3, 0, 2}, 1});
         },
         E_INVALIDARG},
        {"a ring run unlike its sub-stream",
         [&] {
             // Frames of sub-stream 1 have three channels. A run that claims two would step
             // through them by 6 bytes in place of 9.
             return ring.CopyRun(2, false, host, a.data(), 0, {{S24LE, 2, 0, 2}, 1});
         },
         E_INVALIDARG},
        {"a ring run beyond the sub-streams",
         [&] {
             return ring.CopyRun(2, false, host, a.data(), 0, {{S16LE, 2, 0, 2}, 2});
         },
         E_INVALIDARG},
        {"a null host buffer to copy",
         [&] {
             // A copy refuses a null buffer with E_INVALIDARG, while the mix in the next entry
             // answers S_FALSE; callers have to tell the two apart.
             return ring.CopyRun(2, false, host, nullptr, 0, {{S16LE, 2, 0, 2}, 0});
         },
         E_INVALIDARG},
        {"a null host buffer to mix", [&] { return ring.MixRun(2, 0, host, nullptr, 0, rows); },
         S_FALSE},
        {"more than 32 sub-streams", [&] { return ring.Configure(10, 33, tooMany, 3); },
         E_INVALIDARG},
        {"more than 32 channels", [&] { return ring.Configure(10, 2, tooWide, 3); }, E_INVALIDARG},
        {"silence of a sub-stream out of range",
         [&] {
             // Neither call returns a status, so the lambda supplies 0 and the snapshot alone
             // shows whether they wrote anything.
             ring.SilenceRange(2, 0, 5);
             ring.SilenceAll(10, 5);
             return LONG{0};
         },
         0},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        // Taken anew for each entry, so a change made by one call is not reported again by those
        // after it.
        const RingState before = State();
        EXPECT_EQ(r.call(), r.status);
        EXPECT_TRUE(State() == before);
    }

    BYTE* address = nullptr;
    BYTE* other = nullptr;
    ULONG bytes = 0;
    ULONG moreBytes = 0;
    // An index out of range gives E_FAIL from the span calls, not the E_INVALIDARG of the
    // transfers.
    EXPECT_EQ(ring.SubStreamSpan(2, 0, address, bytes, other, moreBytes), E_FAIL);
    EXPECT_EQ(ring.SubStreamSpan(0, 10, address, bytes, other, moreBytes), E_FAIL);
    EXPECT_EQ(ring.MapPacket(2, 0, address, bytes, other, moreBytes, false, false), E_FAIL);
    EXPECT_EQ(ring.MapPacket(1, 10, address, bytes, other, moreBytes, false, false), E_FAIL);
    // This span depends on neither the fill nor the mirror: from frame 4 it gives the six frames
    // to the ring's end, then the four at the start, ten in all.
    ASSERT_EQ(ring.SubStreamSpan(1, 4, address, bytes, other, moreBytes), S_OK);
    EXPECT_EQ(address, ring.Block(1) + 4 * 9);
    EXPECT_EQ(bytes, 6u * 9);
    EXPECT_EQ(other, ring.Block(1));
    EXPECT_EQ(moreBytes, 4u * 9);
}

TEST_F(MultiRingBufferTest, ConfigurationFailuresLeaveTheRingWithoutStorage) {
    const std::vector<SubStreamLayout> layouts = {Layout(S16LE, 2), Layout(S24LE, 3, 0b010)};
    struct Case {
        const char* what;
        ULONG tag;
        ULONG failingCall;
    };
    // When the second block fails the first has already been taken and must be given back. A
    // failing run table must likewise leave no sample block behind.
    for (const Case& c :
         {Case{"the second block", RingTag, 2}, Case{"the run table", KernelHeapTag, 1}}) {
        SCOPED_TRACE(c.what);
        Configure(10, layouts, 3);
        {
            // Twenty frames do not fit the blocks held for ten, so new ones must be taken and the
            // fault is met. It ends with this scope, so later Configure calls succeed.
            NtSim::ScopedPoolFault fault(c.tag, NtSim::FaultPlan::Nth(c.failingCall));
            EXPECT_EQ(ring.Configure(20, 2, layouts.data(), 3), E_OUTOFMEMORY);
        }
        // The old ten-frame ring does not come back: a failed allocation leaves the ring inactive,
        // whereas refused arguments leave it as it was.
        EXPECT_EQ(ring.Frames(), 0u);
        EXPECT_EQ(ring.SubStreamCount(), 0u);
        EXPECT_EQ(ring.LayoutList().count, 0u);
        EXPECT_EQ(ring.RunCount(), 0u);
        EXPECT_EQ(ring.RunTable(), nullptr);
        EXPECT_EQ(NtSim::PoolStats(RingTag).liveBlocks, 0u);
        EXPECT_EQ(ring.FramesFrom(WritePosition), 0u);
    }
    Configure(20, layouts, 3);
    // One run for the stereo sub-stream, and two for the other, whose middle channel is excluded.
    EXPECT_EQ(ring.RunCount(), 3u);
}

TEST_F(MultiRingBufferTest, ReconfigurationRewindsAndZeroesAndEmptyLayoutsReleaseStorage) {
    Configure(16, {Layout(S16LE, 2)}, 2);
    const Bytes a = Random(16 * 4);
    const void* buffers[] = {a.data()};
    ASSERT_EQ(ring.WriteFromHost(buffers, 0, 12), S_OK);
    ASSERT_EQ(ring.AdvanceRead(5, false, false), 5);
    BYTE* block = ring.Block(0);
    // The smaller ring stays in the same block, so the samples written before would still be there
    // if Configure did not zero them.
    Configure(8, {Layout(S16LE, 2)}, 2);
    EXPECT_EQ(ring.Block(0), block);
    EXPECT_EQ(ring.WritePosition(), 0u);
    EXPECT_EQ(ring.ReadPosition(), 0u);
    EXPECT_EQ(Bytes(block, block + ring.BlockBytes(0)), Bytes(ring.BlockBytes(0), 0));

    // No sub-streams, or a single frame that would have to stay free: neither ring can hold data,
    // so Configure succeeds and releases the storage.
    for (auto [frames, count] : {std::pair{8u, 0u}, std::pair{1u, 1u}}) {
        const SubStreamLayout layout = Layout(S16LE, 2);
        EXPECT_EQ(ring.Configure(frames, count, &layout, 2), S_OK);
        EXPECT_EQ(ring.Frames(), 0u);
        EXPECT_EQ(ring.LayoutList().count, 0u);
        EXPECT_EQ(NtSim::PoolStats(RingTag).liveBlocks, 0u);
    }
}

TEST_F(MultiRingBufferTest, AReconfiguredRingTransfersByItsNewLayout) {
    // The same four mono host buffers into the ring, before and after the ring's channel 1 is
    // excluded: the transfer worked out for the first layout must not outlive it.
    const SubStreamLayout host[4] = {Layout(S32LE, 1), Layout(S32LE, 1), Layout(S32LE, 1),
                                     Layout(S32LE, 1)};
    std::vector<Bytes> data;
    const void* buffers[4];
    for (ULONG i = 0; i < 4; ++i) {
        data.push_back(Random(6 * 4));
        // Stays valid while `data` grows: the outer vector moves its elements, and a moved vector
        // keeps its buffer.
        buffers[i] = data.back().data();
    }
    for (ULONG mask : {0u, 0b0010u}) {
        SCOPED_TRACE(testing::Message() << "excluded mask " << mask);
        Configure(8, {Layout(S32LE, 5, mask)}, 1);
        ASSERT_EQ(ring.Transfer(6, false, 0, 4, host, buffers, 0, 4, 0), S_OK);
        ULONG channel = 0;
        for (ULONG i = 0; i < 4; ++i, ++channel) {
            // Host buffer i belongs to the i-th included channel: 0, 1, 2, 3 without a mask, and
            // 0, 2, 3, 4 once channel 1 is excluded. This steps over one excluded channel, enough
            // for these masks; two neighbours would need a loop.
            if (((mask >> channel) & 1) != 0)
                ++channel;
            for (ULONG f = 0; f < 6; ++f)
                EXPECT_EQ(Bytes(ring.Block(0) + f * 20 + channel * 4,
                                ring.Block(0) + f * 20 + channel * 4 + 4),
                          Bytes(data[i].begin() + f * 4, data[i].begin() + f * 4 + 4))
                    << "host buffer " << i << ", frame " << f;
        }
    }
}

// A ring keeps the plans of its last host layouts with the kernel of each step: every call below
// follows one that kept a plan for the same host channels, with another host format, ring format
// or mode, and must move by its own. Each call crosses the ring end, over frames that hold random
// bytes, so that a Set that adds or an Add that stores shows.
TEST_F(MultiRingBufferTest, KeptPlansMoveByTheFormatsAndModeOfEachCall) {
    constexpr ULONG RingFrames = 16;
    constexpr ULONG Frames = 7;
    // Seven frames from 12 are 12-15 and then 0-2, a split of 4 + 3.
    constexpr ULONG Start = 12;
    struct Call {
        const char* what;
        ULONG ringFormat;
        ULONG hostFormat;
        bool mono; // two mono host buffers (a gather), else one stereo buffer (a run)
        bool add;
    };
    // The order is part of the test. The second entry differs from the first in the mode alone,
    // the third from the second in the ring format alone, so moving or inserting an entry changes
    // what is covered.
    const Call calls[] = {
        {"mono S16LE into S32LE, set", S32LE, S16LE, true, false},
        {"the same, adding", S32LE, S16LE, true, true},
        {"the same host into a ring reconfigured to S24LE", S24LE, S16LE, true, true},
        {"mono S24LE host buffers", S24LE, S24LE, true, true},
        {"the same, set", S24LE, S24LE, true, false},
        {"stereo S32LE into L24BE, adding", L24BE, S32LE, false, true},
        {"the same, set", L24BE, S32LE, false, false},
        {"stereo S16BE", L24BE, S16BE, false, false},
    };
    ULONG configured = 0;
    for (const Call& call : calls) {
        SCOPED_TRACE(call.what);
        // Configures only on a change of ring format, so that the other calls meet what the call
        // before them kept.
        if (call.ringFormat != configured) {
            Configure(RingFrames, {Layout(call.ringFormat, 2)}, 1);
            configured = call.ringFormat;
        }
        // Silences the ring, so the random frames must be put in afterwards.
        SetPositions(Start, Start);
        for (ULONG f = 0; f < RingFrames; ++f)
            PutFrame(0, f, Random(ring.FrameBytes(0)));
        const ULONG hostBytes = BytesPerSample(call.hostFormat);
        const ULONG ringBytes = BytesPerSample(call.ringFormat);
        std::vector<SubStreamLayout> host;
        std::vector<Bytes> data;
        if (call.mono) {
            host = {Layout(call.hostFormat, 1), Layout(call.hostFormat, 1)};
            data = {Random(Frames * hostBytes), Random(Frames * hostBytes)};
        } else {
            host = {Layout(call.hostFormat, 2)};
            data = {Random(Frames * 2 * hostBytes)};
        }
        std::vector<const void*> buffers;
        for (const Bytes& d : data)
            buffers.push_back(d.data());
        // The host sample of channel c, frame f.
        auto hostSample = [&](ULONG c, ULONG f) {
            return call.mono ? data[c].data() + f * hostBytes
                             : data[0].data() + (f * 2 + c) * hostBytes;
        };
        std::vector<Bytes> expected;
        for (ULONG f = 0; f < Frames; ++f) {
            // Starts from the bytes already in the ring, so it has to run before the transfer: an
            // add needs them as a summand, and a set overwrites them.
            Bytes frame = Frame(0, (Start + f) % RingFrames);
            for (ULONG c = 0; c < 2; ++c)
                Reference::Convert(call.hostFormat, hostSample(c, f), call.ringFormat,
                                   frame.data() + c * ringBytes, call.add);
            expected.push_back(frame);
        }
        ASSERT_EQ(ring.Transfer(Frames, call.add, 0, static_cast<ULONG>(host.size()), host.data(),
                                buffers.data(), 0, 2, 0),
                  S_OK);
        for (ULONG f = 0; f < Frames; ++f)
            EXPECT_EQ(Frame(0, (Start + f) % RingFrames), expected[f])
                << "frame " << f << ": "
                << Reference::Difference(expected[f], Frame(0, (Start + f) % RingFrames));
    }
}

// The routes of a matrix are kept from one call to the next, so every kind of matrix write must
// reach the call after it: each change below follows a call that kept the routes of the matrix
// before it. Host channel i is matrix row 1 + i (the rows from a first row on, as the engine passes
// a client's); the ring's included channels are the columns.
TEST_F(MultiRingBufferTest, KeptMatrixRoutesFollowEveryKindOfMatrixChange) {
    constexpr ULONG Frames = 5;
    constexpr Gain Half = UnityGain / 2;
    constexpr Gain Quarter = UnityGain / 4;
    Configure(12, {Layout(S24LE, 4), Layout(S16LE, 3, 0b010)}, 1);
    // Column j is the j-th included ring channel, as {sub-stream, channel}. Channel 1 of
    // sub-stream 1 is excluded, so column 5 is its channel 2.
    const std::pair<ULONG, ULONG> columns[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 2}};
    const SubStreamLayout host = Layout(S32LE, 4);
    const Bytes data = Random(Frames * 16);
    const void* buffers[] = {data.data()};
    const Gain halves[6] = {Half, Half, -Half, Half, Half, Half};

    struct Change {
        const char* what;
        std::function<void(RoutingMatrix&)> apply;
    };
    // The changes build up on one matrix: setting the cell back to 0, for example, undoes the
    // entry before it.
    const Change changes[] = {
        {"none: the default routing", [](RoutingMatrix&) {}},
        {"a diagonal gain below unity (the kept diagonal copies its gains)",
         [](RoutingMatrix& m) { m.SetCell(2, 2, UnityGain - 1); }},
        {"a second cell in a row", [](RoutingMatrix& m) { m.SetCell(2, 5, -Half); }},
        {"that cell back to 0", [](RoutingMatrix& m) { m.SetCell(2, 5, 0); }},
        {"a whole row", [&](RoutingMatrix& m) { m.SetCells(3, halves, 0, 6); }},
        {"an alternating pattern over the host rows (blocks of rows)",
         [](RoutingMatrix& m) { m.FillPattern(1, 4, 0, 6, 2, Quarter); }},
        {"a constant 0: nothing routed", [](RoutingMatrix& m) { m.FillPattern(1, 4, 0, 6, 0, 0); }},
        {"a resize: the default routing again", [](RoutingMatrix& m) { m.Resize(5, 6); }},
        {"storage freed and taken again (the rows may get their old address)",
         [](RoutingMatrix& m) {
             m.FillPattern(1, 4, 0, 6, 0, Half);
             m.Free();
             m.Resize(5, 6);
             m.SetCell(4, 0, Half);
         }},
    };
    RoutingMatrix matrix;
    ASSERT_TRUE(matrix.Resize(5, 6));
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const ULONG64 before = matrix.Generation();
        change.apply(matrix);
        // Comparing the pointers is enough, as changes[0] is compared with itself. The first entry
        // alone must leave the generation as it was.
        EXPECT_EQ(matrix.Generation() != before, change.what != changes[0].what);

        // The mix adds to what the ring holds, so the sums must start from silence, as `expected`
        // does from zeroes.
        ring.Clear();
        ASSERT_EQ(ring.TransferMixed(Frames, 0, SubStreamList{1, &host}, buffers, 0, 4,
                                     matrix.RowsFrom(1)),
                  static_cast<LONG>(Frames));
        // Sized by whole frames, excluded channel included. No column names that channel, so its
        // bytes stay 0 and a route that spills into it shows.
        std::vector<Bytes> expected = {Bytes(Frames * 12, 0), Bytes(Frames * 6, 0)};
        const ULONG formats[] = {S24LE, S16LE};
        for (ULONG f = 0; f < Frames; ++f)
            for (ULONG i = 0; i < 4; ++i)
                for (ULONG j = 0; j < 6; ++j) {
                    const auto [s, c] = columns[j];
                    const ULONG bytes = BytesPerSample(formats[s]);
                    Reference::Route(S32LE, &data[f * 16 + i * 4], formats[s],
                                     &expected[s][(f * (s == 0 ? 4 : 3) + c) * bytes], true,
                                     matrix.Cell(1 + i, j));
                }
        for (ULONG s = 0; s < 2; ++s)
            EXPECT_EQ(Reference::Difference(
                          expected[s], Bytes(ring.Block(s), ring.Block(s) + expected[s].size())),
                      "")
                << "sub-stream " << s;
    }
}

// Routes that need more steps than a kept plan holds are worked out on every call instead, with
// the same sums: sixteen rows of five scattered cells each are eighty spreads.
TEST_F(MultiRingBufferTest, MatrixRoutesTooManyToKeepAreWorkedOutOnEveryCall) {
    constexpr ULONG Frames = 3;
    constexpr ULONG Rows = 16;
    constexpr ULONG Columns = 32;
    Configure(8, {Layout(S32LE, Columns)}, 1);
    const SubStreamLayout host = Layout(S16LE, Rows);
    const Bytes data = Random(Frames * Rows * 2);
    const void* buffers[] = {data.data()};
    std::vector<std::vector<Gain>> cells(Rows, std::vector<Gain>(Columns, 0));
    std::vector<const Gain*> rows;
    for (ULONG r = 0; r < Rows; ++r) {
        // The five columns move on by one with each row and wrap at 32: row 0 has 0, 8, 16, 24, 31
        // and row 1 has 1, 9, 17, 25, 0. The gains run from 1/8 to 5/8 of unity, so none of the
        // eighty cells is 0 and drops out.
        for (ULONG c : {0u, 8u, 16u, 24u, 31u})
            cells[r][(c + r) % Columns] = UnityGain / 8 * (1 + (r + c) % 5);
        rows.push_back(cells[r].data());
    }
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(testing::Message() << "call " << call);
        // Without this the second call would add to the sums of the first, and `expected` covers
        // one call.
        ring.Clear();
        ASSERT_EQ(ring.TransferMixed(Frames, 0, SubStreamList{1, &host}, buffers, 0, Rows,
                                     {rows.data(), NewGainGeneration()}),
                  static_cast<LONG>(Frames));
        Bytes expected(Frames * Columns * 4, 0);
        for (ULONG f = 0; f < Frames; ++f)
            for (ULONG r = 0; r < Rows; ++r)
                for (ULONG c = 0; c < Columns; ++c)
                    Reference::Route(S16LE, &data[(f * Rows + r) * 2], S32LE,
                                     &expected[(f * Columns + c) * 4], true, cells[r][c]);
        EXPECT_EQ(
            Reference::Difference(expected, Bytes(ring.Block(0), ring.Block(0) + expected.size())),
            "");
    }
}

} // namespace
