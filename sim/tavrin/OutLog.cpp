/*
 * Stores received packets under a lock, either all of them or the newest in a ring, and answers
 * queries from the stored bytes. Record also updates running totals per endpoint, which therefore
 * still cover packets the ring has overwritten. Decode and FindSequence work on the copy that
 * Packets returns, so they see only kept packets and hold no lock while they decode or search.
 */
#include "sim/tavrin/OutLog.h"

#include <algorithm>

namespace TavrinSim {

void OutLog::SetObserver(Observer observer) {
    std::lock_guard guard(lock_);
    // A Record call that has already copied the old observer may still call it after this returns.
    observer_ = std::move(observer);
}

void OutLog::Record(ULONG frame, UCHAR microframe, UCHAR endpoint, UCHAR setting, LONGLONG time,
                    const SampleFormat& format, const UCHAR* bytes, ULONG length) {
    Observer observer;
    {
        std::lock_guard guard(lock_);
        OutPacket* packet = nullptr;
        // A bounded log grows until it holds window_ packets, with next_ staying 0. With a window
        // of 3, the fourth packet overwrites entry 0 and next_ becomes 1.
        if (window_ == 0 || packets_.size() < window_) {
            packet = &packets_.emplace_back();
        } else {
            packet = &packets_[next_]; // reuses the oldest entry and its byte storage
            next_ = (next_ + 1) % window_;
        }
        packet->frame = frame;
        packet->microframe = microframe;
        packet->endpoint = endpoint;
        packet->setting = setting;
        packet->time = time;
        packet->format = format;
        packet->bytes.assign(bytes, bytes + length);
        ++count_;

        auto it = std::find_if(totals_.begin(), totals_.end(), [endpoint](const EndpointTotals& t) {
            return t.endpoint == endpoint;
        });
        if (it == totals_.end()) {
            it = totals_.insert(totals_.end(), {endpoint, {}});
        }
        // The list only widens, so totals of channels missing from a narrower packet are kept.
        if (it->channels.size() < format.channels) {
            it->channels.resize(format.channels);
        }
        const ULONG frameBytes = format.FrameBytes();
        // The zero check prevents an endless loop, and a partial last frame is not counted.
        for (ULONG at = 0; frameBytes != 0 && at + frameBytes <= length; at += frameBytes) {
            for (UCHAR c = 0; c < format.channels; ++c) {
                const LONG sample = DecodeSample(bytes + at + c * format.subframe, format);
                ChannelTotals& t = it->channels[c];
                ++t.samples;
                t.sum += sample;
                t.last = sample;
            }
        }
        // Copied under the lock but called after its release, so the observer can call this log's
        // methods without deadlocking on the non-recursive mutex.
        observer = observer_;
    }
    if (observer) {
        observer({frame, microframe, endpoint, setting, time, format, bytes, length});
    }
}

void OutLog::Clear() {
    std::lock_guard guard(lock_);
    packets_.clear();
    // Must be reset together with packets_: Packets uses next_ as an offset into the vector, and
    // it would lie beyond the end of an emptied one.
    next_ = 0;
    count_ = 0;
    totals_.clear();
}

ULONG64 OutLog::PacketCount() const {
    std::lock_guard guard(lock_);
    return count_;
}

std::vector<OutPacket> OutLog::Packets() const {
    std::lock_guard guard(lock_);
    // The oldest entry is at next_. With a window of 3 after four packets, next_ is 1 and the
    // order is entries 1, 2, 0; before the ring is full, next_ is 0 and the second part is empty.
    std::vector<OutPacket> ordered(packets_.begin() + static_cast<std::ptrdiff_t>(next_),
                                   packets_.end());
    ordered.insert(ordered.end(), packets_.begin(),
                   packets_.begin() + static_cast<std::ptrdiff_t>(next_));
    return ordered;
}

std::vector<std::vector<LONG>> OutLog::Decode(UCHAR endpoint) const {
    std::vector<std::vector<LONG>> channels;
    // Packets takes the lock itself, so this method must not be called with the lock held.
    for (const OutPacket& p : Packets()) {
        if (p.endpoint != endpoint) {
            continue;
        }
        // A packet with fewer channels appends nothing to the others, so the vectors can differ in
        // length.
        if (channels.size() < p.format.channels) {
            channels.resize(p.format.channels);
        }
        const ULONG frameBytes = p.format.FrameBytes();
        for (ULONG at = 0; frameBytes != 0 && at + frameBytes <= p.bytes.size(); at += frameBytes) {
            for (UCHAR c = 0; c < p.format.channels; ++c) {
                channels[c].push_back(DecodeSample(&p.bytes[at + c * p.format.subframe], p.format));
            }
        }
    }
    return channels;
}

LONG64 OutLog::FindSequence(UCHAR endpoint, UCHAR channel,
                            const std::vector<LONG>& sequence) const {
    const std::vector<std::vector<LONG>> channels = Decode(endpoint);
    if (channel >= channels.size()) {
        return -1;
    }
    const std::vector<LONG>& samples = channels[channel];
    // Samples of successive packets are joined, so a match may span a packet boundary. An empty
    // sequence matches at 0 if the channel has samples.
    auto it = std::search(samples.begin(), samples.end(), sequence.begin(), sequence.end());
    return it == samples.end() ? -1 : it - samples.begin();
}

std::vector<ChannelTotals> OutLog::Totals(UCHAR endpoint) const {
    std::lock_guard guard(lock_);
    for (const EndpointTotals& t : totals_) {
        if (t.endpoint == endpoint) {
            return t.channels;
        }
    }
    // An endpoint without recorded packets gives an empty list.
    return {};
}

} // namespace TavrinSim
