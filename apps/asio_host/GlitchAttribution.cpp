#include "apps/asio_host/GlitchAttribution.h"

#include <algorithm>
#include <utility>

namespace AsioHost {

namespace {

class Attributor {
public:
    explicit Attributor(const AttributionInput& input) : m_in(input) {}

    void Add(GlitchCause cause, LONGLONG lateness = 0) {
        const auto c = static_cast<size_t>(cause);
        ++m_out.counts[c];
        m_out.largest[c] = std::max(m_out.largest[c], lateness);
    }

    // The largest late wake of the machine's threads whose lateness overlaps [from, to] (it was
    // recorded at or after `from`, and its due time, its recording time less its lateness, was
    // at or before `to`); nullptr when none reached the floor.
    const plat::LateWake* MachineCause(LONGLONG from, LONGLONG to) const {
        const plat::LateWake* found = nullptr;
        if (m_in.lateWakes == nullptr)
            return found;
        for (const plat::LateWake& wake : *m_in.lateWakes) {
            if (wake.source == plat::WakeSource::Processors || wake.late < m_in.causeFloorNs ||
                wake.at - wake.late > to || wake.at < from)
                continue;
            if (found == nullptr || wake.late > found->late)
                found = &wake;
        }
        return found;
    }

    // From the window before `began` (when the glitch's frames were in the kernel's hands, at
    // the latest `at`) to `at`; else, when `began` falls in a stall of the kernel's sets (longer
    // than the window: the driver restarted the stream) or within the window after one, before
    // the stall's end.
    const plat::LateWake* CauseOf(LONGLONG at, LONGLONG began) const {
        if (const plat::LateWake* wake = MachineCause(began - m_in.windowNs, at))
            return wake;
        for (const auto& [from, to] : m_stalls)
            if (from <= began && began <= to + m_in.windowNs)
                return MachineCause(from - m_in.windowNs, to);
        return nullptr;
    }

    void FindStalls() {
        LONGLONG last = 0;
        for (const SwitchRecord& record : *m_in.switches) {
            if (record.set == 0)
                continue;
            if (last != 0 && record.set - last > m_in.windowNs)
                m_stalls.emplace_back(last, record.set);
            last = std::max(last, record.set);
        }
    }

    // The processor probes were late (from the floor on) over at least half of [from, to], each
    // late probe's processor stopped since at most a probe period before its due time. Stalls
    // that follow one another count together: probes that each ran a moment between them show
    // processors that ran the process in moments only.
    bool ProcessorsStalledOver(LONGLONG from, LONGLONG to) const {
        if (m_in.lateWakes == nullptr)
            return false;
        std::vector<std::pair<LONGLONG, LONGLONG>> stalls;
        for (const plat::LateWake& probe : *m_in.lateWakes) {
            if (probe.source != plat::WakeSource::Processors || probe.late < m_in.causeFloorNs)
                continue;
            const LONGLONG stopped = std::max(probe.at - probe.late - m_in.probePeriodNs, from);
            const LONGLONG resumed = std::min(probe.at, to);
            if (resumed > stopped)
                stalls.emplace_back(stopped, resumed);
        }
        std::sort(stalls.begin(), stalls.end());
        LONGLONG stalled = 0;
        LONGLONG reached = from;
        for (const auto& [stopped, resumed] : stalls) {
            stalled += std::max(resumed, reached) - std::max(stopped, reached);
            reached = std::max(reached, resumed);
        }
        return 2 * stalled >= to - from;
    }
    bool ProcessorsStalledDuring(const plat::LateWake& late) const {
        return ProcessorsStalledOver(late.at - late.late, late.at);
    }

    // The switch thread slept over [from, to] (from a set it was due to serve): the host's, unless
    // the processors stalled over most of that time.
    void HostAsleep(LONGLONG from, LONGLONG to) {
        if (from != 0 && to > from && ProcessorsStalledOver(from, to))
            Add(GlitchCause::ProcessorsStalled, to - from);
        else
            Add(GlitchCause::HostWokeLate);
    }

    void AddMachineOrUnexplained(LONGLONG at, LONGLONG began = 0) {
        const LONGLONG from = began != 0 ? std::min(began, at) : at;
        const plat::LateWake* wake = CauseOf(at, from);
        if (wake == nullptr) {
            Add(GlitchCause::Unexplained);
            m_out.unexplained.push_back({m_kind, at, m_half, from - m_in.windowNs});
        } else if (!plat::IsHardware(wake->source))
            Add(GlitchCause::KernelLate, wake->late);
        else if (ProcessorsStalledDuring(*wake))
            Add(GlitchCause::ProcessorsStalled, wake->late);
        else
            Add(GlitchCause::HardwareLate, wake->late);
    }

    // The kernel gave the host at least half a half between its two sets.
    bool HostHadTime(LONGLONG from, LONGLONG to) const { return to - from >= m_in.halfNs / 2; }

    // At `at` the switch thread had not yet served a set made at least half a half before: it
    // slept through it (the first switches entered from `at` on found it unserved).
    bool HostBehindAt(LONGLONG at) const {
        const std::vector<SwitchRecord>& switches = *m_in.switches;
        auto it = std::lower_bound(
            switches.begin(), switches.end(), at,
            [](const SwitchRecord& record, LONGLONG t) { return record.entry < t; });
        for (int n = 0; n < 2 && it != switches.end(); ++n, ++it)
            if (it->unserved != 0 && HostHadTime(it->unserved, at))
                return true;
        return false;
    }

    // A late switch: the host's when it had the time or its thread was behind already, else the
    // machine's before the set.
    void LateSwitch(const SwitchRecord& record) {
        if (record.set != 0 && !HostHadTime(record.set, record.read) && !HostBehindAt(record.set))
            AddMachineOrUnexplained(record.read);
        else if (record.entry >= record.read)
            HostAsleep(record.set, record.entry);
        else
            Add(GlitchCause::HostRanLong);
    }

    void Discontinuity(const AsioHost::Discontinuity& d, GlitchKind kind) {
        const std::vector<SwitchRecord>& switches = *m_in.switches;
        const std::uint64_t half = std::min(d.expected, d.found) / m_in.bufferSize;
        m_kind = kind;
        m_half = half;
        // The half that should have played, and its neighbours: a late half shifts the frames
        // around it.
        const std::uint64_t first = half > 0 ? half - 1 : 0;
        const std::uint64_t last = std::min<std::uint64_t>(half + 2, switches.size());
        for (std::uint64_t s = first; s < last; ++s) {
            if (switches[s].read != 0) {
                LateSwitch(switches[s]);
                return;
            }
        }
        // None seen late, but one served a set of its event that a later set had followed (its
        // lateness is measured from the latest): its thread slept through the kernel's read.
        for (std::uint64_t s = first; s < last; ++s) {
            if (switches[s].unserved != 0 && HostHadTime(switches[s].unserved, switches[s].entry)) {
                HostAsleep(switches[s].unserved, switches[s].entry);
                return;
            }
        }
        // The device played the gap a lead after the kernel read its half, which the set that
        // called for the half's switch preceded.
        LONGLONG asked = 0;
        if (half < switches.size())
            asked = switches[half].unserved != 0 ? switches[half].unserved : switches[half].set;
        AddMachineOrUnexplained(d.at, asked);
    }

    // The switch thread slept through a whole half (or was behind already), or the kernel set
    // the event twice in less than half a half (the machine's).
    void Missed(const MissedHalf& m) {
        m_kind = GlitchKind::MissedHalf;
        m_half = 0;
        if (m_in.switches != nullptr)
            m_half = static_cast<std::uint64_t>(
                std::lower_bound(
                    m_in.switches->begin(), m_in.switches->end(), m.set,
                    [](const SwitchRecord& record, LONGLONG t) { return record.entry < t; }) -
                m_in.switches->begin());
        if (m.next == 0 || HostHadTime(m.set, m.next) || HostBehindAt(m.set))
            HostAsleep(m.set, m.next);
        else
            AddMachineOrUnexplained(m.set);
    }

    Attribution Run() {
        if (m_in.switches != nullptr)
            FindStalls();
        if (m_in.switches != nullptr && m_in.bufferSize > 0)
            for (const auto& [list, kind] :
                 {std::pair{m_in.discontinuities, GlitchKind::Discontinuity},
                  std::pair{m_in.dropouts, GlitchKind::Dropout},
                  std::pair{m_in.torn, GlitchKind::TornRun}})
                if (list != nullptr)
                    for (const AsioHost::Discontinuity& d : *list)
                        Discontinuity(d, kind);
        if (m_in.missed != nullptr)
            for (const MissedHalf& m : *m_in.missed)
                Missed(m);
        return m_out;
    }

private:
    const AttributionInput& m_in;
    Attribution m_out;
    std::vector<std::pair<LONGLONG, LONGLONG>> m_stalls; // [last set before, first set after]
    // The glitch being attributed.
    GlitchKind m_kind = GlitchKind::Discontinuity;
    std::uint64_t m_half = 0;
};

} // namespace

Attribution Attribute(const AttributionInput& input) {
    return Attributor(input).Run();
}

} // namespace AsioHost
