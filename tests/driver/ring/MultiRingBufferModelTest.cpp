// Random sequences of ring operations against a plain model of the ring: a byte array per
// sub-stream with the mirror behind it, written frame by frame with the sample rules of
// tests/driver/ReferenceSamples.h. After every step the contents, both positions and every output
// must match, refused calls must change nothing, and every mirror frame must equal its source
// frame or hold silence (a silence that starts inside the mirrored head silences the whole head).
#include "driver/ring/MultiRingBuffer.h"
#include "platform/base/Status.h"

#include "tests/driver/ReferenceSamples.h"
#include "tests/driver/TestLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;
using Layouts = std::vector<SubStreamLayout>;
using Channel = std::pair<ULONG, ULONG>; // (sub-stream, channel)

constexpr Gain Half = 0x80000000;
// Largest frame offset into the host buffers. MakeHost adds it to their length.
constexpr ULONG MaxOffset = 3;

// Excluded channels take up space in the frame like the others.
ULONG FrameBytes(const SubStreamLayout& layout) {
    return BytesPerSample(layout.format) * layout.channels;
}

// The included channels of a list whose list channel number is first or above, in order.
std::vector<Channel> IncludedFrom(const Layouts& list, ULONG first) {
    // The number counts excluded channels too, although they are left out of the result. With 3
    // channels of which the middle one is excluded, first = 1 starts at channel 2. A first past
    // the end gives an empty list.
    std::vector<Channel> channels;
    ULONG number = 0;
    for (ULONG s = 0; s < list.size(); ++s)
        for (ULONG c = 0; c < list[s].channels; ++c, ++number)
            if (number >= first && ((list[s].excludedMask >> c) & 1) == 0)
                channels.emplace_back(s, c);
    return channels;
}

// The expected ring, kept simple on purpose: every operation goes frame by frame with a modulo.
// Equal positions mean empty, so one frame stays unused and at most frames − 1 can be filled.
// Refused calls return a negative code and change nothing.
class RingModel {
public:
    // The overhang is clamped to 1..frames and one is taken off: 5 of 13 frames mirrors 4, 1
    // mirrors none, and 9 of 5 frames mirrors 4.
    RingModel(const Layouts& layouts, ULONG frames, ULONG overhangArgument)
        : layouts(layouts), frames(frames),
          mirrored(std::min(std::max(overhangArgument, 1u), frames) - 1) {
        for (const SubStreamLayout& layout : layouts) {
            // A new ring holds zero bytes, not silence frames. In the labelled format the two
            // differ until something is silenced.
            blocks.emplace_back(size_t{frames + mirrored} * FrameBytes(layout), 0);
            Bytes frame(FrameBytes(layout), 0);
            // Silence in this format is a label byte followed by three zeros per channel, 0x40 for
            // an included channel and 0x80 for an excluded one. In the other formats it is all
            // zero.
            if (layout.format == L24BELabelTable)
                for (ULONG c = 0; c < layout.channels; ++c)
                    frame[4 * c] = ((layout.excludedMask >> c) & 1) != 0 ? 0x80 : 0x40;
            silence.push_back(frame);
        }
    }

    // Does not wrap: frames up to frames + mirrored − 1 are valid, and those from frames on are
    // the mirror.
    BYTE* At(ULONG s, ULONG frame) {
        return blocks[s].data() + size_t{frame} * FrameBytes(layouts[s]);
    }
    BYTE* Sample(ULONG s, ULONG frame, ULONG channel) {
        return At(s, frame) + channel * BytesPerSample(layouts[s].format);
    }
    // With 13 frames, write 2 and read 11 this is (2 + 13 − 11) % 13 = 4 filled, which leaves 8
    // free.
    ULONG Filled() const { return (write + frames - read) % frames; }
    ULONG Free() const { return frames - Filled() - 1; }

    // A frame of the ring was written: its mirrored copy follows.
    void Wrote(ULONG frame) {
        if (frame < mirrored)
            for (ULONG s = 0; s < layouts.size(); ++s)
                std::copy_n(At(s, frame), FrameBytes(layouts[s]), At(s, frames + frame));
    }

    // Moves the write position to the given one, then publishes n frames from there and returns
    // the new position. Free space is measured from the new start, so write has to be set before
    // the check and put back on refusal: with 13 frames and read 3, position 15 becomes 2, nothing
    // is free, and n = 1 is refused unless forced.
    LONG Commit(ULONG position, ULONG n, bool force) {
        const ULONG previous = write;
        write = position % frames;
        if (!force && n > Free()) {
            write = previous;
            return E_INVALIDARG;
        }
        // The frames are mirrored here and not when their samples are written, so callers write
        // first and commit afterwards.
        for (ULONG k = 0; k < n; ++k)
            Wrote((write + k) % frames);
        write = static_cast<ULONG>((ULONG64{write} + n) % frames);
        return static_cast<LONG>(write);
    }

    void SilenceFrame(ULONG s, ULONG frame) {
        std::copy(silence[s].begin(), silence[s].end(), At(s, frame));
    }

    // An unknown sub-stream or a position outside the ring is ignored, and n is cut to one full
    // turn.
    void Silence(ULONG s, ULONG position, ULONG n) {
        if (s >= layouts.size() || position >= frames)
            return;
        n = std::min(n, frames);
        for (ULONG k = 0; k < n; ++k) {
            const ULONG frame = (position + k) % frames;
            SilenceFrame(s, frame);
            if (frame < mirrored)
                SilenceFrame(s, frames + frame);
        }
        // A start inside the mirrored head silences the mirror from there to its end, even beyond
        // n. With 4 mirrored frames, position 1 and n = 1, mirrors 1 to 3 become silent while
        // frames 2 and 3 keep their samples. A later commit of those frames copies them again.
        for (ULONG m = position; m < mirrored; ++m)
            SilenceFrame(s, frames + m);
    }

    void SilenceAll(ULONG position, ULONG n) {
        for (ULONG s = 0; s < layouts.size(); ++s)
            Silence(s, position, n);
    }

    // Returns the new read position. Forcing may carry read past write: with 13 frames and 4
    // filled, advancing by 6 leaves 11 counted as filled.
    LONG Advance(ULONG n, bool silenceBehind, bool force) {
        if (!force && n > Filled())
            return E_INVALIDARG;
        // Has to return before the silencing, since Silence would clear mirror frames even for a
        // count of 0.
        if (n == 0)
            return static_cast<LONG>(read);
        // Silences before read moves, because the range starts at the old position.
        if (silenceBehind)
            SilenceAll(read, n);
        read = static_cast<ULONG>((ULONG64{read} + n) % frames);
        return static_cast<LONG>(read);
    }

    Layouts layouts;
    ULONG frames;
    ULONG mirrored;
    std::vector<Bytes> blocks;
    std::vector<Bytes> silence;
    ULONG write = 0;
    ULONG read = 0;
};

// One ring to test. The overhang is the raw argument to Configure, before clamping.
struct ModelConfig {
    const char* name;
    ULONG frames;
    ULONG overhang;
    Layouts ring;
    Layouts host;          // a host list unlike the ring's
    bool diagonal = false; // most gain rows route to one cell, one column on from the last
};

// googletest finds this by argument lookup and prints the name instead of the object's raw bytes.
void PrintTo(const ModelConfig& config, std::ostream* out) {
    *out << config.name;
}

// Holds the real ring, the gain matrix and the random host buffers, and compares the ring with a
// RingModel the test builds from the same configuration. Expected results are computed from the
// model's state before each call, so both sides must start a step equal.
class MultiRingBufferModelTest : public testing::TestWithParam<ModelConfig> {
protected:
    void SetUp() override {
        const ModelConfig& config = GetParam();
        ASSERT_EQ(ring.Configure(config.frames, static_cast<ULONG>(config.ring.size()),
                                 config.ring.data(), config.overhang),
                  S_OK);
        columns = static_cast<ULONG>(IncludedFrom(config.ring, 0).size());
        // Zero is listed twice so that silent cells are common. One cell in four is any 64-bit
        // value instead, so large and negative gains occur too.
        const Gain choices[] = {0, 0, UnityGain, Half, -Half, 0x00000000FFFFFFFF, 3 * UnityGain};
        for (ULONG r = 0; r < 32; ++r) {
            auto& row = gains[r];
            row.resize(columns);
            for (Gain& g : row)
                g = rng() % 4 == 0 ? static_cast<Gain>(rng64()) : choices[rng() % 7];
            // Seven rows in eight are reduced to a single cell: with 20 columns, row 0 feeds
            // column 1 and row 19 wraps to column 0. The remaining rows stay dense and break up
            // the diagonal.
            if (config.diagonal && columns > 0 && rng() % 8 != 0) {
                std::fill(row.begin(), row.end(), 0);
                row[(r + 1) % columns] = rng() % 3 == 0 ? UnityGain : static_cast<Gain>(rng64());
            }
        }
        // The row pointers stay valid because cells are later overwritten in place and the rows
        // are never resized.
        for (ULONG r = 0; r < 32; ++r)
            gainRows[r] = gains[r].data();
    }

    // Gives 0 to n − 1, so n must not be 0.
    ULONG Below(ULONG n) { return static_cast<ULONG>(rng() % n); }

    // Random host buffers for a list, laid out by it, some of them missing.
    void MakeHost(const Layouts& list) {
        hostData.clear();
        hostPointers.clear();
        for (const SubStreamLayout& layout : list) {
            // An offset of at most MaxOffset plus n of at most frames + 1 stays inside this
            // length, with one frame to spare.
            Bytes data(size_t{MaxOffset + GetParam().frames + 2} * FrameBytes(layout));
            for (BYTE& b : data)
                b = static_cast<BYTE>(rng());
            hostData.push_back(std::move(data));
        }
        // About one buffer in seven is passed as null, while its bytes remain in hostData.
        for (Bytes& data : hostData)
            hostPointers.push_back(Below(7) == 0 ? nullptr : data.data());
    }

    // Does no null check, so callers test hostPointers[s] first.
    const BYTE* HostSample(const Layouts& list, ULONG s, ULONG frame, ULONG channel) const {
        return static_cast<const BYTE*>(hostPointers[s]) + size_t{frame} * FrameBytes(list[s]) +
               channel * BytesPerSample(list[s].format);
    }

    // The block comparison includes the mirror, as the model's block is that long. A failed
    // assertion only leaves this helper, so the test loop checks HasFailure itself.
    void Compare(RingModel& model, const std::string& step) {
        ASSERT_EQ(ring.WritePosition(), model.write) << step;
        ASSERT_EQ(ring.ReadPosition(), model.read) << step;
        for (ULONG s = 0; s < model.layouts.size(); ++s) {
            const Bytes actual(ring.Block(s), ring.Block(s) + model.blocks[s].size());
            ASSERT_EQ(Reference::Difference(model.blocks[s], actual), "")
                << step << ", sub-stream " << s;
            const ULONG frameBytes = FrameBytes(model.layouts[s]);
            // Looks at the model's bytes, which have just been found equal to the ring's, so the
            // rule holds for both.
            for (ULONG m = 0; m < model.mirrored; ++m) {
                const Bytes mirror(model.At(s, model.frames + m),
                                   model.At(s, model.frames + m) + frameBytes);
                const Bytes source(model.At(s, m), model.At(s, m) + frameBytes);
                ASSERT_TRUE(mirror == source || mirror == model.silence[s])
                    << step << ": mirror frame " << m << " of sub-stream " << s;
            }
        }
    }

    // Fixed seeds make a run repeatable: a failing step number leads back to the same operation.
    // An added or removed draw changes everything after it.
    std::mt19937 rng{7};
    std::mt19937_64 rng64{77};
    TypedPoolAllocator allocator{NonPagedPool, PoolTag("ASCC")};
    MultiRingBuffer ring{&allocator, 1};
    ULONG columns = 0;
    std::vector<Gain> gains[32];
    const Gain* gainRows[32] = {};
    // Tells the ring whether the gain rows are still those of an earlier call. A changed cell
    // needs a new value, or routes kept for the old gains could be used.
    ULONG64 generation = NewGainGeneration();
    std::vector<Bytes> hostData;
    std::vector<const void*> hostPointers;
};

// Counts excluded channels as well, to match the numbering in IncludedFrom.
ULONG TotalChannels(const Layouts& list) {
    ULONG total = 0;
    for (const SubStreamLayout& layout : list)
        total += layout.channels;
    return total;
}

TEST_P(MultiRingBufferModelTest, RandomOperationsMatchAPlainRing) {
    const ModelConfig& config = GetParam();
    const ULONG frames = config.frames;
    RingModel model(config.ring, frames, config.overhang);
    ASSERT_EQ(ring.Overhang(), model.mirrored);
    // Stops at the first failure, since the two rings would differ in every later step.
    for (int step = 0; step < 4000 && !HasFailure(); ++step) {
        std::string what = "step " + std::to_string(step) + ": ";
        LONG expected = 0;
        LONG actual = 0;
        // Runs from 0 to frames + 1, so empty calls, a completely filled ring and lengths that can
        // never fit all come up.
        const ULONG n = Below(frames + 2);
        const ULONG offset = Below(MaxOffset + 1);
        const bool force = Below(5) == 0;
        const bool silenceBehind = Below(2) == 0;
        // Transfer has two of the nine values because it has the most parameters to vary.
        switch (Below(9)) {
        case 0:
        case 1: {
            const bool identical = Below(2) == 0;
            const Layouts& host = identical ? config.ring : config.host;
            MakeHost(host);
            bool add = Below(2) == 0;
            // The extra values let the start and the count reach past the last channel, so a
            // transfer may move no channel at all and still has to commit its frames.
            ULONG ringFirst = Below(TotalChannels(config.ring) + 2);
            ULONG hostFirst = Below(TotalChannels(host) + 2);
            ULONG channels = Below(TotalChannels(host) + 3);
            if (identical && Below(2) == 0) { // the parameters of the block-copy path
                ringFirst = hostFirst = 0;
                channels = TotalChannels(host);
                add = Below(4) == 0;
            }
            what += "Transfer " + std::to_string(n) + (add ? " add" : " set") + " ring from " +
                    std::to_string(ringFirst) + " host from " + std::to_string(hostFirst) + ", " +
                    std::to_string(channels) + " channels" + (identical ? ", same layout" : "");
            if (n > model.Free()) {
                expected = E_INVALIDARG;
            } else {
                // Channels pair up in order among the included ones, and the shortest of the two
                // lists and the requested count sets how many.
                const auto from = IncludedFrom(host, hostFirst);
                const auto to = IncludedFrom(config.ring, ringFirst);
                const size_t pairs = std::min({size_t{channels}, from.size(), to.size()});
                for (ULONG k = 0; k < n; ++k)
                    for (size_t p = 0; p < pairs; ++p) {
                        const auto [hs, hc] = from[p];
                        const auto [rs, rc] = to[p];
                        // Without a host buffer the ring samples stay as they were, even when the
                        // transfer sets instead of adding.
                        if (hostPointers[hs] != nullptr)
                            Reference::Convert(
                                host[hs].format, HostSample(host, hs, offset + k, hc),
                                config.ring[rs].format,
                                model.Sample(rs, (model.write + k) % frames, rc), add);
                    }
                // Cannot be refused, as n was checked above. Its position is dropped because
                // Transfer returns just S_OK.
                model.Commit(model.write, n, false);
                expected = S_OK;
            }
            actual = ring.Transfer(n, add, ringFirst, static_cast<ULONG>(host.size()), host.data(),
                                   hostPointers.data(), hostFirst, channels, offset);
            break;
        }
        case 2: {
            const Layouts& host = Below(2) == 0 ? config.ring : config.host;
            MakeHost(host);
            const ULONG hostFirst = Below(TotalChannels(host) + 2);
            const ULONG channels = Below(TotalChannels(host) + 3);
            // The routes kept for the gains must follow a cell written between two calls; rows of
            // generation 0 are routed afresh.
            if (Below(4) == 0 && columns > 0) {
                gains[Below(32)][Below(columns)] = Below(2) == 0 ? 0 : static_cast<Gain>(rng64());
                generation = NewGainGeneration();
            }
            // One call in six passes generation 0 with the same gains, and the result must not
            // depend on that.
            const ULONG64 passed = Below(6) == 0 ? 0 : generation;
            what += "TransferMixed " + std::to_string(n) + " host from " +
                    std::to_string(hostFirst) + ", " + std::to_string(channels) + " channels" +
                    (passed == 0 ? ", routed afresh" : "");
            if (n > model.Free()) {
                expected = E_INVALIDARG;
            } else {
                // Gain row i belongs to the i-th included channel from hostFirst, not to list
                // channel number i. The longest list in the configurations has 21 channels, so 32
                // rows are enough.
                auto rows = IncludedFrom(host, hostFirst);
                rows.resize(std::min(rows.size(), size_t{channels}));
                const auto outputs = IncludedFrom(config.ring, 0);
                for (ULONG k = 0; k < n; ++k)
                    for (size_t i = 0; i < rows.size(); ++i) {
                        const auto [hs, hc] = rows[i];
                        // A missing buffer still uses up its gain row, so the rows after it keep
                        // their own gains.
                        if (hostPointers[hs] == nullptr)
                            continue;
                        for (size_t j = 0; j < outputs.size(); ++j) {
                            const auto [rs, rc] = outputs[j];
                            // Mixing adds to what the ring holds, and each input reaches every
                            // included ring channel through its own gain.
                            Reference::Route(host[hs].format, HostSample(host, hs, offset + k, hc),
                                             config.ring[rs].format,
                                             model.Sample(rs, (model.write + k) % frames, rc), true,
                                             gains[i][j]);
                        }
                    }
                // Unlike Transfer and WriteFromHost, this call returns the new write position.
                expected = model.Commit(model.write, n, false);
            }
            actual = ring.TransferMixed(
                n, offset, SubStreamList{static_cast<ULONG>(host.size()), host.data()},
                hostPointers.data(), hostFirst, channels, {gainRows, passed});
            break;
        }
        case 3: {
            MakeHost(config.ring);
            what += "WriteFromHost " + std::to_string(n);
            if (n > model.Free()) {
                expected = E_INVALIDARG;
            } else {
                // Whole frames are copied without conversion, which is why the host uses the
                // ring's layout. Bytes of excluded channels go along too.
                for (ULONG s = 0; s < config.ring.size(); ++s)
                    if (hostPointers[s] != nullptr)
                        for (ULONG k = 0; k < n; ++k)
                            std::copy_n(HostSample(config.ring, s, offset + k, 0),
                                        FrameBytes(config.ring[s]),
                                        model.At(s, (model.write + k) % frames));
                model.Commit(model.write, n, false);
                expected = S_OK;
            }
            actual = ring.WriteFromHost(hostPointers.data(), offset, n);
            break;
        }
        case 4: {
            what += "ReadToHost " + std::to_string(n) + (force ? " forced" : "") +
                    (silenceBehind ? " silencing" : "");
            MakeHost(config.ring);
            // Both outputs start with the same random bytes, so a write outside the requested
            // frames, or into a buffer passed as null, shows as a difference.
            std::vector<Bytes> out(hostData);
            std::vector<Bytes> expectedOut(hostData);
            std::vector<void*> outPointers;
            for (ULONG s = 0; s < config.ring.size(); ++s)
                outPointers.push_back(hostPointers[s] != nullptr ? out[s].data() : nullptr);
            // A full turn or more is refused even when forced, whereas AdvanceRead accepts it.
            if (n >= frames || (!force && n > model.Filled())) {
                expected = E_INVALIDARG;
            } else if (n == 0) {
                expected = static_cast<LONG>(model.read);
            } else {
                for (ULONG s = 0; s < config.ring.size(); ++s)
                    if (outPointers[s] != nullptr)
                        for (ULONG k = 0; k < n; ++k)
                            std::copy_n(model.At(s, (model.read + k) % frames),
                                        FrameBytes(config.ring[s]),
                                        &expectedOut[s][(offset + k) * FrameBytes(config.ring[s])]);
                // Comes after the copy, since silencing behind would wipe the frames still to be
                // read.
                expected = model.Advance(n, silenceBehind, force);
            }
            actual = ring.ReadToHost(outPointers.data(), offset, n, force, silenceBehind);
            for (ULONG s = 0; s < config.ring.size(); ++s)
                EXPECT_EQ(Reference::Difference(expectedOut[s], out[s]), "") << what;
            break;
        }
        case 5:
            what += "AdvanceRead " + std::to_string(n) + (force ? " forced" : "") +
                    (silenceBehind ? " silencing" : "");
            // A forced n can exceed the ring: with 13 frames, 14 silences at most one full turn
            // and moves read on by 1.
            expected = model.Advance(n, silenceBehind, force);
            actual = ring.AdvanceRead(n, silenceBehind, force);
            break;
        case 6: {
            // One sub-stream too many and positions of frames and frames + 1 are included, and
            // such calls must change nothing. Counts may exceed a full turn.
            const ULONG s = Below(static_cast<ULONG>(config.ring.size()) + 1);
            const ULONG position = Below(frames + 2);
            const ULONG count = Below(frames + 3);
            what += "SilenceRange " + std::to_string(s) + " at " + std::to_string(position) +
                    " for " + std::to_string(count);
            model.Silence(s, position, count);
            ring.SilenceRange(s, position, count);
            break;
        }
        case 7: {
            // Positions up to 2 × frames − 1 test the wrap to the ring's start.
            const ULONG position = Below(2 * frames);
            what += "CommitWrite at " + std::to_string(position) + " of " + std::to_string(n) +
                    (force ? " forced" : "");
            expected = model.Commit(position, n, force);
            actual = ring.CommitWrite(position, n, force);
            break;
        }
        default:
            // Clear comes up in just one step in 27, so the positions and contents have time to
            // build up between resets.
            if (Below(3) != 0) {
                what += "SilenceAll at " + std::to_string(model.read) + " for 1";
                model.SilenceAll(model.read, 1);
                ring.SilenceAll(ring.ReadPosition(), 1);
                break;
            }
            what += "Clear";
            model.write = model.read = 0;
            // Starting at 0 for the full length silences every frame and the whole mirror.
            model.SilenceAll(0, frames);
            ring.Clear();
            break;
        }
        EXPECT_EQ(actual, expected) << what;
        // Runs after refused calls too, which is how they are shown to leave the ring unchanged.
        Compare(model, what);
    }
}

// Each configuration runs the same random test on its own ring. The names become test name
// suffixes, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MultiRingBufferModelTest,
    testing::Values(
        ModelConfig{"Plain",
                    13,
                    5,
                    {Layout(S16LE, 2), Layout(S32LE, 3)},
                    {Layout(S24BE, 4), Layout(S16LE, 1), Layout(L24BE, 2)}},
        ModelConfig{"ExcludedAndLabelled",
                    10,
                    4,
                    {Layout(S24LE, 3, 0b010), Layout(L24BELabelTable, 4, 0b1000), Layout(S16BE, 1)},
                    {Layout(S32LE, 4, 0b0100), Layout(S16LE, 3)}},
        ModelConfig{"WithoutMirror",
                    7,
                    1,
                    {Layout(S32LE, 4)},
                    {Layout(S16LE, 1), Layout(S16LE, 1), Layout(S16LE, 1), Layout(S16LE, 1)}},
        ModelConfig{"MirrorAsLongAsTheRing",
                    5,
                    9,
                    {Layout(L24BE, 2), Layout(S24LE, 1)},
                    {Layout(S16BE, 3, 0b001)}},
        // Mono host buffers gathered into wide frames, and wide host frames scattered into a
        // ring of mono sub-streams, eight or more channels and frames at a time.
        ModelConfig{"MonoHostBuffersIntoWideFrames",
                    41,
                    9,
                    {Layout(S24LE, 16, 1u << 11), Layout(S32LE, 3)},
                    std::vector<SubStreamLayout>(20, Layout(S16BE, 1))},
        ModelConfig{"WideHostFramesIntoMonoSubStreams",
                    37,
                    5,
                    std::vector<SubStreamLayout>(12, Layout(S32LE, 1)),
                    {Layout(L24BE, 13, 0b10)}},
        // Gain rows that are mostly one diagonal: rows that move together, as gathers with a gain
        // per channel from mono host buffers, or runs from interleaved host frames.
        ModelConfig{"DiagonalRowsFromMonoHostBuffers",
                    45,
                    9,
                    {Layout(S24BE, 16, 1u << 13), Layout(S16LE, 5)},
                    std::vector<SubStreamLayout>(20, Layout(S32LE, 1)),
                    true},
        ModelConfig{"DiagonalRowsFromInterleavedHostFrames",
                    29,
                    4,
                    {Layout(L24BELabelTable, 12, 0b100), Layout(S32LE, 9)},
                    {Layout(S16BE, 11, 0b1000000), Layout(S24LE, 10)},
                    true}),
    [](const testing::TestParamInfo<ModelConfig>& info) { return std::string(info.param.name); });

} // namespace
