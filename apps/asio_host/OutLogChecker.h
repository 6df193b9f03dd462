// Traces the frames the device plays back to the host frames of the output pattern: each played
// frame that is not silence is read as host frame n (from channel 0's top 16 bits, next to the
// frame expected) and checked on every channel against what the host wrote, narrowed to the
// device's format. Frames that skip or repeat host frames are discontinuities.
#pragma once

#include "sim/tavrin/OutLog.h"

#include <cstdint>
#include <mutex>

namespace AsioHost {

class OutLogChecker {
public:
    struct Totals {
        std::uint64_t verified = 0;
        std::uint64_t mismatched = 0;
        std::uint64_t discontinuities = 0;
        std::uint32_t channels = 0; // checked per frame
    };

    // Checks packets from now on, for `outputs` host channels.
    void Begin(std::uint32_t outputs);
    // Packets after this are not checked (the stream is stopping).
    void End();
    // One OUT packet, on the bus's thread.
    void Check(const TavrinSim::OutPacketView& packet);
    Totals Result() const;

private:
    void CheckFrame(const UCHAR* frame, const TavrinSim::SampleFormat& format);

    mutable std::mutex m_lock;
    bool m_active = false;
    std::uint32_t m_outputs = 0;
    bool m_started = false;
    std::uint64_t m_next = 0; // the host frame expected next
    Totals m_totals;
};

} // namespace AsioHost
