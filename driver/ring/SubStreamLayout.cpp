/*
 * Finds runs of adjacent channels within a sub-stream and pairs them across two lists. The
 * BitSet32 functions search one excluded mask, the Seek helpers carry a (subStream, channel)
 * position across sub-streams, and the two-list walks take the shorter of both runs. A walk leaves
 * its positions at the start of the run found, so the caller must add the channels it used before
 * asking again, as ForEachSharedRun does.
 */
#include "driver/ring/SubStreamLayout.h"

#include "platform/base/Status.h"

#include <algorithm>
#include <bit>

namespace {

constexpr ULONG MaskBits = 32;

// Mask of the channels of a sub-stream (at most 32).
ULONG ChannelMask(const SubStreamLayout& layout) {
    return layout.channels >= MaskBits ? ~ULONG{0} : (ULONG{1} << layout.channels) - 1;
}

// Moves (subStream, channel) to the start of the next included run; false past the end.
bool SeekIncludedRun(const SubStreamList& list, ULONG& subStream, ULONG& channel, ULONG& length) {
    // A sub-stream with no included channel left is passed over, and the search goes on from
    // channel 0 of the next.
    for (; subStream < list.count; ++subStream, channel = 0) {
        ULONG start = 0;
        if (BitSet32::NextRun(list.layouts[subStream], channel, start, length)) {
            channel = start;
            return true;
        }
    }
    return false;
}

// Moves (subStream, channel) past used-up sub-streams; false past the end.
bool SeekChannel(const SubStreamList& list, ULONG& subStream, ULONG& channel) {
    while (subStream < list.count && channel >= list.layouts[subStream].channels) {
        ++subStream;
        channel = 0;
    }
    return subStream < list.count;
}

} // namespace

bool SubStreamLayout::Equal(const SubStreamLayout& other) const {
    return format == other.format && channels == other.channels &&
           excludedCount == other.excludedCount && excludedMask == other.excludedMask;
}

bool SubStreamLayout::ListsEqual(const SubStreamList& a, const SubStreamList& b) {
    if (a.count != b.count)
        return false;
    for (ULONG i = 0; i < a.count; ++i)
        if (!a.layouts[i].Equal(b.layouts[i]))
            return false;
    return true;
}

bool SubStreamLayout::NextRun(const SubStreamList& a, const SubStreamList& b, ULONG& subStreamA,
                              ULONG& channelA, ULONG& subStreamB, ULONG& channelB, ULONG& length) {
    if (!SeekChannel(b, subStreamB, channelB) || !SeekChannel(a, subStreamA, channelA))
        return false;
    // Lists of 2 + 6 and 8 channels give a run of 2, then one of 6.
    length = std::min(a.layouts[subStreamA].channels - channelA,
                      b.layouts[subStreamB].channels - channelB);
    return true;
}

bool SubStreamLayout::NextMatchingRun(const SubStreamList& a, const SubStreamList& b,
                                      ULONG& subStreamA, ULONG& channelA, ULONG& subStreamB,
                                      ULONG& channelB, ULONG& length) {
    ULONG lengthA = 0;
    ULONG lengthB = 0;
    if (!SeekIncludedRun(a, subStreamA, channelA, lengthA) ||
        !SeekIncludedRun(b, subStreamB, channelB, lengthB))
        return false;
    // Included channels pair up in order, whatever their numbers: with channel 1 of 4 excluded in
    // a and none in b, a's channel 0 meets b's 0 (length 1), then a's 2 meets b's 1 (length 2).
    length = std::min(lengthA, lengthB);
    return true;
}

namespace BitSet32 {

bool IsClear(const SubStreamLayout& layout, ULONG ch) {
    return ch < layout.channels && ch < MaskBits && ((layout.excludedMask >> ch) & 1) == 0;
}

ULONG NextClear(const SubStreamLayout& layout, ULONG ch) {
    if (ch >= MaskBits || ch >= layout.channels)
        return layout.channels;
    // For 4 channels, mask 0b0011 and ch 0 this leaves 0b1100, so the result is channel 2. The
    // test above keeps the shift below 32.
    ULONG included = ~layout.excludedMask & ChannelMask(layout) & (~ULONG{0} << ch);
    return included == 0 ? layout.channels : static_cast<ULONG>(std::countr_zero(included));
}

ULONG RunLength(const SubStreamLayout& layout, ULONG ch) {
    if (!IsClear(layout, ch))
        return 0;
    // ch itself is included, so the lowest bit found lies above it: 4 channels, mask 0b1000 and ch
    // 1 give end 3 and length 2. The min below cuts off mask bits beyond the last channel.
    ULONG excludedAbove = layout.excludedMask & (~ULONG{0} << ch);
    ULONG end =
        excludedAbove == 0 ? layout.channels : static_cast<ULONG>(std::countr_zero(excludedAbove));
    return std::min(end, layout.channels) - ch;
}

bool NextRun(const SubStreamLayout& layout, ULONG ch, ULONG& start, ULONG& length) {
    start = NextClear(layout, ch);
    if (start >= layout.channels)
        return false;
    length = RunLength(layout, start);
    return true;
}

} // namespace BitSet32

ULONG SubStreamList::ChannelCount() const {
    ULONG sum = 0;
    for (ULONG i = 0; i < count; ++i)
        sum += layouts[i].channels;
    return sum;
}

ULONG SubStreamList::ExcludedChannels() const {
    ULONG sum = 0;
    for (ULONG i = 0; i < count; ++i)
        sum += layouts[i].excludedCount;
    return sum;
}

ULONG SubStreamList::IncludedChannels() const {
    // Relies on each excludedCount matching its mask, as the bits are not counted here.
    return ChannelCount() - ExcludedChannels();
}

ULONG SubStreamList::Locate(ULONG channel, ULONG& offset) const {
    for (ULONG i = 0; i < count; ++i) {
        if (channel < layouts[i].channels) {
            offset = channel;
            return i;
        }
        // Makes the number relative to the next sub-stream: with 2 + 6 channels, channel 5 becomes
        // offset 3 in sub-stream 1.
        channel -= layouts[i].channels;
    }
    offset = 0;
    return count;
}

ULONG SubStreamList::CountRange(ULONG first, ULONG n) const {
    // Compares n with what is left, because first + n could wrap; count 3, first 2 and n 5 give
    // end 3.
    ULONG end = n > count - std::min(first, count) ? count : first + n;
    ULONG sum = 0;
    for (ULONG i = first; i < end; ++i)
        sum += layouts[i].channels - layouts[i].excludedCount;
    return sum;
}

bool SubStreamList::IsIncluded(ULONG channel) const {
    ULONG offset = 0;
    ULONG subStream = Locate(channel, offset);
    return subStream < count && BitSet32::IsClear(layouts[subStream], offset);
}

HRESULT SubStreamList::Find(ULONG& subStream, ULONG& channel) const {
    for (ULONG i = 0; i < count; ++i) {
        if (layouts[i].channels > layouts[i].excludedCount) {
            subStream = i;
            channel = BitSet32::NextClear(layouts[i], 0);
            return S_OK;
        }
    }
    return E_FAIL;
}

namespace BitSetList {

bool NextRun(const SubStreamList& list, ULONG& subStream, ULONG& channel, ULONG& length) {
    return SeekIncludedRun(list, subStream, channel, length);
}

} // namespace BitSetList
