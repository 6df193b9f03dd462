#include "apps/asio_host/RoundTripMeter.h"

namespace AsioHost {

void RoundTripMeter::Begin() {
    m_clean.assign(0x10000, 0);
    m_withPattern = 0;
    m_settled = false;
    m_previous = 0;
}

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
        const std::uint32_t frame =
            (static_cast<std::uint32_t>(first + static_cast<std::uint64_t>(i)) - written) & 0xFFFF;
        if (any && frame != trip)
            uniform = false;
        trip = any ? trip : frame;
        any = true;
    }
    if (any)
        ++m_withPattern;
    const bool steady = whole && uniform;
    if (steady && m_settled && trip == m_previous && !m_clean.empty())
        ++m_clean[trip];
    m_settled = steady;
    m_previous = trip;
}

RoundTripMeter::Result RoundTripMeter::Finish() const {
    Result result;
    result.withPattern = m_withPattern;
    for (std::uint32_t frames = 0; frames < m_clean.size(); ++frames) {
        const std::uint64_t count = m_clean[frames];
        if (count == 0)
            continue;
        if (result.clean == 0)
            result.least = frames;
        result.largest = frames;
        result.clean += count;
        if (count > m_clean[result.frames])
            result.frames = frames;
    }
    result.measured = result.clean >= kCleanHalvesNeeded;
    if (result.clean > 0)
        result.share =
            static_cast<double>(m_clean[result.frames]) / static_cast<double>(result.clean);
    return result;
}

} // namespace AsioHost
