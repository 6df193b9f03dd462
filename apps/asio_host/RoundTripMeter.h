// The round trip of a loopback stream as the host measures it: input 0 carries output 0 back, so a
// sample of it holds the low 16 bits of the host frame that wrote it (the pattern's top 16 bits,
// HostPattern.h), and the frames from that frame to the frame of the input half it arrived in (the
// input and output buffers of one switch counted at the same frame) are its round trip.
//
// A round trip that varies is a measure of glitches, not of latency, so only clean halves count:
// a half is clean when every sample holds the pattern with one round trip and it continues the
// half before, which did the same, without a step (the same round trip across the boundary). A
// dropped, repeated or late buffer on either side breaks that continuity. The stream has settled
// at its first clean half; its round trip is that of its clean halves up to the first half that
// is not clean after it (the first break). With fewer than kCleanHalvesNeeded of them it is not
// measured. A glitch can leave the stream with another round trip: the clean halves after the
// first break are counted apart, with their least and largest round trip.
#pragma once

#include <cstdint>

namespace AsioHost {

class RoundTripMeter {
public:
    static constexpr std::uint64_t kCleanHalvesNeeded = 8;

    struct Result {
        // Halves with the pattern in any sample.
        std::uint64_t withPattern = 0;
        // The settled stream's clean halves up to the first break, and their round trip in frames
        // (meaningful when measured).
        std::uint64_t clean = 0;
        bool measured = false;
        std::uint32_t frames = 0;
        // Clean halves after the first break, and their least and largest round trip.
        std::uint64_t cleanAfterBreak = 0;
        std::uint32_t leastAfterBreak = 0;
        std::uint32_t largestAfterBreak = 0;
    };

    // One input half of `frames` samples, the host frame of its first sample being `first`; on the
    // buffer-switch thread (neither allocates nor locks).
    void Half(const std::int32_t* input, std::int32_t frames, std::uint64_t first);
    Result Finish() const;

private:
    Result m_result;
    // The half before held the pattern in every sample with this one round trip.
    bool m_previousSteady = false;
    std::uint32_t m_previous = 0;
    // A half that was not clean followed the stream's first clean half.
    bool m_broken = false;
};

} // namespace AsioHost
