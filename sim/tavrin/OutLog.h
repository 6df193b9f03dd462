// The OUT log: every isochronous OUT packet the device received, with the frame, microframe,
// endpoint and setting it came in, its time, its format and its bytes. It is the oracle of
// bit-exact tests: packets decode to per-channel samples in their format, and a sequence of
// samples can be found in a channel. Long runs keep only the last `window` packets (0: all),
// with per-channel running totals over every packet, and can watch each packet as it arrives.
// Written by the bus's frame processing and read by tests from any thread.
#pragma once

#include "sim/tavrin/SampleFormat.h"

#include <functional>
#include <mutex>
#include <vector>

namespace TavrinSim {

struct OutPacket {
    ULONG frame = 0;
    UCHAR microframe = 0;
    UCHAR endpoint = 0;
    UCHAR setting = 0;
    LONGLONG time = 0;
    SampleFormat format;
    std::vector<UCHAR> bytes;
};

// A packet as the observer sees it: its bytes are valid during the call.
struct OutPacketView {
    ULONG frame;
    UCHAR microframe;
    UCHAR endpoint;
    UCHAR setting;
    LONGLONG time;
    SampleFormat format;
    const UCHAR* bytes;
    ULONG length;
};

struct ChannelTotals {
    ULONG64 samples = 0;
    LONG64 sum = 0;
    LONG last = 0;
};

class OutLog {
public:
    using Observer = std::function<void(const OutPacketView&)>;

    explicit OutLog(size_t window = 0) : window_(window) {}

    // Called for each packet as it is recorded, on the recording thread (without the log's lock).
    void SetObserver(Observer observer);
    void Record(ULONG frame, UCHAR microframe, UCHAR endpoint, UCHAR setting, LONGLONG time,
                const SampleFormat& format, const UCHAR* bytes, ULONG length);
    void Clear();

    // Packets recorded since the start or the last Clear, kept or not.
    ULONG64 PacketCount() const;
    // The packets kept, oldest first.
    std::vector<OutPacket> Packets() const;
    // The samples of the kept packets of `endpoint`, one vector per channel (of the widest
    // format seen; a packet's partial last frame is left out).
    std::vector<std::vector<LONG>> Decode(UCHAR endpoint) const;
    // The index of the first sample frame of `endpoint`'s kept packets at which channel `channel`
    // holds `sequence`, or -1.
    LONG64 FindSequence(UCHAR endpoint, UCHAR channel, const std::vector<LONG>& sequence) const;
    // Totals over every packet of `endpoint`, kept or not, one per channel.
    std::vector<ChannelTotals> Totals(UCHAR endpoint) const;

private:
    struct EndpointTotals {
        UCHAR endpoint;
        std::vector<ChannelTotals> channels;
    };

    size_t window_;
    mutable std::mutex lock_;
    Observer observer_;
    std::vector<OutPacket> packets_; // a ring of window_ entries when bounded
    size_t next_ = 0;                // where the ring writes next
    ULONG64 count_ = 0;
    std::vector<EndpointTotals> totals_;
};

} // namespace TavrinSim
