/*
 * Works out for each input sample how many frames ago it was written, and sorts the halves into
 * clean ones before and after the first break. Half compares each half with the one before, so
 * halves must come in stream order; Finish works on a copy and changes nothing.
 */
#include "apps/asio_host/RoundTripMeter.h"

#include <algorithm>

namespace AsioHost {

void RoundTripMeter::Half(const std::int32_t* input, std::int32_t frames, std::uint64_t first) {
    bool any = false;
    bool whole = frames > 0;
    bool uniform = true;
    std::uint32_t trip = 0;
    for (std::int32_t i = 0; i < frames; ++i) {
        if (input[i] == 0) {
            whole = false;
            continue;
        }
        const auto written = static_cast<std::uint32_t>(input[i]) >> 16;
        // The mask undoes the wrap of the 16-bit index: at frame 65550, a sample written at frame
        // 65541 reads 5, and (65550 - 5) & 0xFFFF is 9.
        const std::uint32_t frame =
            (static_cast<std::uint32_t>(first + static_cast<std::uint64_t>(i)) - written) & 0xFFFF;
        if (any && frame != trip)
            uniform = false;
        trip = any ? trip : frame;
        any = true;
    }
    if (any)
        ++m_result.withPattern;
    const bool steady = whole && uniform;
    const bool clean = steady && m_previousSteady && trip == m_previous;
    if (m_result.clean > 0 && !clean)
        m_broken = true;
    if (clean && !m_broken) {
        ++m_result.clean;
        m_result.frames = trip;
    } else if (clean) {
        Result& r = m_result;
        // The first value is taken as it is, since the initial 0 would otherwise stay the least.
        r.leastAfterBreak = r.cleanAfterBreak == 0 ? trip : std::min(r.leastAfterBreak, trip);
        r.largestAfterBreak = r.cleanAfterBreak == 0 ? trip : std::max(r.largestAfterBreak, trip);
        ++r.cleanAfterBreak;
    }
    m_previousSteady = steady;
    m_previous = trip;
}

RoundTripMeter::Result RoundTripMeter::Finish() const {
    Result result = m_result;
    // A stream steady from its first half needs nine halves for this, as the first has none before
    // it to continue.
    result.measured = result.clean >= kCleanHalvesNeeded;
    return result;
}

} // namespace AsioHost
