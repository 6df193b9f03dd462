// Traces the frames the device plays back to the host frames of the output pattern: each played
// frame that is not silence is read as host frame n (from channel 0's top 16 bits, next to the
// frame expected) and checked on every channel against what the host wrote, narrowed to the
// device's format. Frames that skip or repeat host frames are discontinuities, a run of silence
// once the host's frames have begun is a dropout (also when the stream ends in it), and a run of
// frames that are not what the host wrote (a half torn between two switches) is a torn run; each
// is kept with the time it was played (a discontinuity that ends a dropout, and a dropout, with the
// time the silence began), up to the number Begin sizes for, for the glitch attribution.
#pragma once

#include "apps/asio_host/GlitchAttribution.h"
#include "sim/tavrin/OutLog.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace AsioHost {

class OutLogChecker {
public:
    struct Totals {
        std::uint64_t verified = 0;
        std::uint64_t mismatched = 0;
        std::uint64_t discontinuities = 0;
        std::uint32_t channels = 0; // checked per frame
        // Silent frames played after the first host frame (the device played silence where the
        // stream had begun).
        std::uint64_t silentAfterStart = 0;
        std::uint64_t dropouts = 0; // runs of such frames
        std::uint64_t tornRuns = 0; // runs of mismatched frames
    };

    // Checks packets from now on, for `outputs` host channels, keeping up to `keep`
    // discontinuities.
    void Begin(std::uint32_t outputs, size_t keep = 0);
    // Packets after this are not checked (the stream is stopping).
    void End();
    // One OUT packet, on the bus's thread.
    void Check(const TavrinSim::OutPacketView& packet);
    Totals Result() const;
    std::vector<Discontinuity> Discontinuities() const;
    // Each dropout as the time its first silent frame played and the host frame due then (as
    // `expected` and `found`).
    std::vector<Discontinuity> Dropouts() const;
    // Each torn run as the time its first frame played and that frame's host frame (as `expected`
    // and `found`).
    std::vector<Discontinuity> TornRuns() const;

private:
    void CheckFrame(const UCHAR* frame, const TavrinSim::SampleFormat& format, LONGLONG at);
    // The run of silence under way, if any, is a dropout; lock held.
    void EndDropout();

    mutable std::mutex m_lock;
    bool m_active = false;
    std::uint32_t m_outputs = 0;
    bool m_started = false;
    std::uint64_t m_next = 0; // the host frame expected next
    Totals m_totals;
    std::vector<Discontinuity> m_kept; // capacity fixed by Begin
    std::vector<Discontinuity> m_dropouts;
    std::vector<Discontinuity> m_torn;
    bool m_tearing = false;     // the frame before was mismatched
    LONGLONG m_silentSince = 0; // the first frame of the current run of silence, 0 when none
};

} // namespace AsioHost
