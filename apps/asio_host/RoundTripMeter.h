// The round trip of a loopback stream as the host measures it: input 0 carries output 0 back, so a
// sample of it holds the low 16 bits of the host frame that wrote it (the pattern's top 16 bits,
// HostPattern.h), and the frames from that frame to the frame of the input half it arrived in (the
// input and output buffers of one switch counted at the same frame) are its round trip.
//
// A round trip that varies is a measure of glitches, not of latency, so only clean halves count:
// once the stream has settled (the half before held the pattern in every sample, with one round
// trip), a half counts when every sample holds the pattern and the frames continue those of the
// half before without a step (the same round trip in every sample and across the boundary). A
// dropped, repeated or late buffer on either side breaks that continuity for the halves it
// touches. With fewer than kCleanHalvesNeeded clean halves the round trip is not measured.
#pragma once

#include <cstdint>
#include <vector>

namespace AsioHost {

class RoundTripMeter {
public:
    static constexpr std::uint64_t kCleanHalvesNeeded = 8;

    struct Result {
        // Halves with the pattern in any sample, and the clean ones.
        std::uint64_t withPattern = 0;
        std::uint64_t clean = 0;
        // Over the clean halves: the most frequent round trip in frames and its share, the least
        // and the largest. Meaningful only when measured.
        bool measured = false;
        std::uint32_t frames = 0;
        double share = 0;
        std::uint32_t least = 0;
        std::uint32_t largest = 0;
    };

    // Sizes the meter before the stream starts (Half neither allocates nor locks).
    void Begin();
    // One input half of `frames` samples, the host frame of its first sample being `first`; on the
    // buffer-switch thread.
    void Half(const std::int32_t* input, std::int32_t frames, std::uint64_t first);
    Result Finish() const;

private:
    // Clean halves by round trip (frames, modulo 2^16).
    std::vector<std::uint64_t> m_clean;
    std::uint64_t m_withPattern = 0;
    // The half before held the pattern in every sample with this one round trip.
    bool m_settled = false;
    std::uint32_t m_previous = 0;
};

} // namespace AsioHost
