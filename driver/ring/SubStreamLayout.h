// Sub-stream layouts: a sub-stream is {format, channels, excluded count, excluded mask}; a list is
// a count and a pointer to its layouts. Channel numbers of a list run across its sub-streams in
// order, excluded channels included. Excluded channels (mask bit set) are slots that transfers,
// mixes and meters skip. A sub-stream has at most 32 channels, one mask bit each.
#pragma once

#include "driver/dsp/SampleFormat.h"

struct SubStreamList;

struct SubStreamLayout {
    ULONG format;
    ULONG channels;
    ULONG excludedCount; // set bits of excludedMask below channels
    ULONG excludedMask;

    ULONG FrameBytes() const { return BytesPerSample(format) * channels; }
    bool Equal(const SubStreamLayout& other) const;

    static bool ListsEqual(const SubStreamList& a, const SubStreamList& b);
    // The next run of channels shared by the two lists from the given positions, exclusion
    // ignored: positions at the end of their sub-stream move to channel 0 of the next one; the
    // length is the shorter rest of the two current sub-streams. False when either list is used
    // up.
    static bool NextRun(const SubStreamList& a, const SubStreamList& b, ULONG& subStreamA,
                        ULONG& channelA, ULONG& subStreamB, ULONG& channelB, ULONG& length);
    // The same walk over runs of included channels: both positions move to the starts of the next
    // included runs of their lists; the length is the shorter of the two runs.
    static bool NextMatchingRun(const SubStreamList& a, const SubStreamList& b, ULONG& subStreamA,
                                ULONG& channelA, ULONG& subStreamB, ULONG& channelB, ULONG& length);
};
static_assert(sizeof(SubStreamLayout) == 16);

// Channel-set operations on one sub-stream's excluded mask.
namespace BitSet32 {

// Channel ch exists and is included.
bool IsClear(const SubStreamLayout& layout, ULONG ch);
// The lowest included channel at or above ch; `channels` when there is none or ch >= 32.
ULONG NextClear(const SubStreamLayout& layout, ULONG ch);
// 0 when ch is excluded; else the included channels from ch up to the next excluded one or the
// end of the sub-stream.
ULONG RunLength(const SubStreamLayout& layout, ULONG ch);
// The next run of included channels at or after ch.
bool NextRun(const SubStreamLayout& layout, ULONG ch, ULONG& start, ULONG& length);

} // namespace BitSet32

struct SubStreamList {
    ULONG count;
    const SubStreamLayout* layouts;

    ULONG ChannelCount() const;
    ULONG ExcludedChannels() const;
    ULONG IncludedChannels() const;
    // The sub-stream holding list channel `channel` and the channel's offset in it; `count` with
    // offset 0 beyond the list.
    ULONG Locate(ULONG channel, ULONG& offset) const;
    // Included channels of sub-streams first .. min(first + n, count) - 1.
    ULONG CountRange(ULONG first, ULONG n) const;
    bool IsIncluded(ULONG channel) const;
    // The first sub-stream with an included channel, and its lowest included channel; E_FAIL
    // when there is none.
    HRESULT Find(ULONG& subStream, ULONG& channel) const;
};

namespace BitSetList {

// The next run of included channels at or after (subStream, channel), moving on to channel 0 of
// the following sub-streams; both positions are left at the run's start. False past the end.
bool NextRun(const SubStreamList& list, ULONG& subStream, ULONG& channel, ULONG& length);

} // namespace BitSetList

// Walks the runs of channels that two lists share, from list channel firstA of a and firstB of b,
// for up to `channels` channels (included channels only with matchRuns): calls
// visit(subStreamA, channelA, subStreamB, channelB, n) for each run; a negative result ends the
// walk. Returns the last result, or 0 when there was no run.
template <class Visit>
HRESULT ForEachSharedRun(const SubStreamList& a, ULONG firstA, const SubStreamList& b, ULONG firstB,
                         ULONG channels, bool matchRuns, Visit visit) {
    ULONG channelA = 0;
    ULONG channelB = 0;
    ULONG subStreamA = a.Locate(firstA, channelA);
    ULONG subStreamB = b.Locate(firstB, channelB);
    HRESULT status = 0;
    for (ULONG remaining = channels; remaining > 0;) {
        ULONG length = 0;
        const bool found = matchRuns ? SubStreamLayout::NextMatchingRun(
                                           a, b, subStreamA, channelA, subStreamB, channelB, length)
                                     : SubStreamLayout::NextRun(a, b, subStreamA, channelA,
                                                                subStreamB, channelB, length);
        if (!found)
            break;
        const ULONG n = length < remaining ? length : remaining;
        status = visit(subStreamA, channelA, subStreamB, channelB, n);
        if (status < 0)
            break;
        channelA += n;
        channelB += n;
        remaining -= n;
    }
    return status;
}

// One run of consecutive included channels of a ring's sub-stream.
struct ChannelRunEntry {
    ChannelRun run; // format, channels per frame, first channel, channel count
    ULONG subStream;
};
static_assert(sizeof(ChannelRunEntry) == 20);
