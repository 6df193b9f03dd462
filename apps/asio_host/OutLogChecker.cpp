/*
 * Follows the host's frame counter through the played packets, one frame at a time. Begin clears
 * the last run and arms the checker, Check feeds it packets until End, and the getters return
 * copies; they all take m_lock, so results can be read while packets arrive. CheckFrame settles
 * silence first, then places the frame next to m_next, then compares its channels, so one frame
 * can count both as a discontinuity and as a mismatch.
 */
#include "apps/asio_host/OutLogChecker.h"

#include "apps/asio_host/HostPattern.h"

#include <algorithm>

namespace AsioHost {

void OutLogChecker::Begin(std::uint32_t outputs, size_t keep) {
    std::lock_guard guard(m_lock);
    m_kept.clear();
    // Room is reserved here so that recording never allocates while packets are checked: an entry
    // is added only below the capacity, and after that only the totals grow.
    m_kept.reserve(keep);
    m_dropouts.clear();
    m_dropouts.reserve(keep);
    m_torn.clear();
    m_torn.reserve(keep);
    m_tearing = false;
    m_silentSince = 0;
    m_active = true;
    m_outputs = outputs;
    m_started = false;
    m_next = 0;
    m_totals = {};
}

void OutLogChecker::End() {
    std::lock_guard guard(m_lock);
    m_active = false;
    // Silence that lasted to the end is a dropout as well: the stream never came back.
    EndDropout();
}

void OutLogChecker::EndDropout() {
    if (m_silentSince == 0)
        return;
    ++m_totals.dropouts;
    // m_next stands still during silence, so it is still the host frame that was due when the
    // silence began.
    if (m_dropouts.size() < m_dropouts.capacity())
        m_dropouts.push_back({m_silentSince, m_next, m_next});
    m_silentSince = 0;
}

OutLogChecker::Totals OutLogChecker::Result() const {
    std::lock_guard guard(m_lock);
    return m_totals;
}

std::vector<Discontinuity> OutLogChecker::Discontinuities() const {
    std::lock_guard guard(m_lock);
    return m_kept;
}

std::vector<Discontinuity> OutLogChecker::Dropouts() const {
    std::lock_guard guard(m_lock);
    return m_dropouts;
}

std::vector<Discontinuity> OutLogChecker::TornRuns() const {
    std::lock_guard guard(m_lock);
    return m_torn;
}

void OutLogChecker::Check(const TavrinSim::OutPacketView& packet) {
    std::lock_guard guard(m_lock);
    const ULONG frameBytes = packet.format.FrameBytes();
    // CheckFrame shifts by bits - 16 and reads two channels, so a format with less of either is
    // skipped whole.
    if (!m_active || frameBytes == 0 || packet.format.bits < 16 || packet.format.channels < 2)
        return;
    // Read once, so all frames of a packet carry the same time.
    const LONGLONG now = plat::WakeJournal::Now();
    for (ULONG at = 0; at + frameBytes <= packet.length; at += frameBytes)
        CheckFrame(packet.bytes + at, packet.format, now);
}

void OutLogChecker::CheckFrame(const UCHAR* frame, const TavrinSim::SampleFormat& format,
                               LONGLONG at) {
    const LONG first = TavrinSim::DecodeSample(frame, format);
    const LONG second = TavrinSim::DecodeSample(frame + format.subframe, format);
    // Both channels have to be 0: at 16 bits host frame 0 plays as 0 on channel 0 but as -1 on
    // channel 1.
    if (first == 0 && second == 0) {
        m_tearing = false;
        if (m_started) {
            ++m_totals.silentAfterStart;
            if (m_silentSince == 0)
                m_silentSince = at;
        }
        return; // silence: nothing the host wrote
    }
    // A discontinuity that ends a dropout happened when the silence began.
    const LONGLONG since = m_silentSince;
    // Has to come after `since` is copied, as it clears m_silentSince, and before m_next moves, as
    // it records the frame due.
    EndDropout();
    // The frame index's low 16 bits, placed next to the frame expected.
    const auto low = static_cast<std::uint16_t>(first >> (format.bits - 16));
    // The signed 16-bit difference carries the index across the wrap: with m_next 65536, a low
    // part of 2 gives delta 2 and index 65538 (a skip), and 65535 gives delta -1 and index 65535
    // (a repeat). The first frame has nothing to be placed against, so its low part is its index.
    const auto delta = static_cast<std::int16_t>(low - static_cast<std::uint16_t>(m_next));
    const std::uint64_t index = m_started ? m_next + delta : low;
    if (m_started && index != m_next) {
        ++m_totals.discontinuities;
        if (m_kept.size() < m_kept.capacity())
            m_kept.push_back({since != 0 ? since : at, m_next, index});
    }
    m_started = true;
    // Continues from the frame found, not the one expected, so a single skip is counted once and
    // not again at each later frame.
    m_next = index + 1;

    const std::uint32_t channels = std::min<std::uint32_t>(format.channels, m_outputs);
    m_totals.channels = channels;
    for (std::uint32_t c = 0; c < channels; ++c) {
        const LONG played = TavrinSim::DecodeSample(frame + c * format.subframe, format);
        if (played != Narrowed(PatternSample(index, c), format.bits)) {
            ++m_totals.mismatched;
            if (!m_tearing) {
                ++m_totals.tornRuns;
                if (m_torn.size() < m_torn.capacity())
                    m_torn.push_back({at, index, index});
            }
            m_tearing = true;
            // One wrong channel settles the frame, so it counts once however many channels differ.
            return;
        }
    }
    m_tearing = false;
    ++m_totals.verified;
}

} // namespace AsioHost
