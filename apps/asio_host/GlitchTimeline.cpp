/*
 * Turns one unexplained glitch into readable text. It writes a heading, then the switches near the
 * glitch, then the late wakes near it; each group keeps the order of its list, so the two are not
 * merged by time. All times go through one helper that makes them relative to the glitch, and a
 * null list just leaves out its lines.
 */
#include "apps/asio_host/GlitchTimeline.h"

#include <cstdio>

namespace AsioHost {

namespace {

// Microseconds from `origin`, with a tenth; "none" for an unknown time (0).
std::string Since(LONGLONG time, LONGLONG origin) {
    if (time == 0)
        return "none";
    char text[32];
    // The sign is printed for both directions: 1500 ns after the origin gives "+1.5", 1500 ns
    // before it "-1.5".
    std::snprintf(text, sizeof text, "%+.1f", static_cast<double>(time - origin) / 1000.0);
    return text;
}

} // namespace

const char* GlitchKindName(GlitchKind kind) {
    switch (kind) {
    case GlitchKind::Discontinuity:
        return "discontinuity";
    case GlitchKind::Dropout:
        return "dropout";
    case GlitchKind::TornRun:
        return "torn run";
    case GlitchKind::MissedHalf:
        return "missed half";
    }
    return "glitch";
}

std::string GlitchTimeline(const AttributionInput& input, const UnexplainedGlitch& glitch) {
    const LONGLONG at = glitch.at;
    const LONGLONG to = at + input.halfNs;
    std::string text = std::string("unexplained ") + GlitchKindName(glitch.kind) + " (half " +
                       std::to_string(glitch.half) + "), times in us from it; window from " +
                       Since(glitch.from, at) + "\n";
    if (input.switches != nullptr) {
        const std::vector<SwitchRecord>& switches = *input.switches;
        for (size_t n = 0; n < switches.size(); ++n) {
            const SwitchRecord& s = switches[n];
            // Adding 1 to `n` avoids `half - 1`, which would wrap for half 0 because the type is
            // unsigned. Half 5 selects switches 4, 5 and 6, even when their set is unknown.
            const bool neighbour = n + 1 >= glitch.half && n <= glitch.half + 1;
            const bool inWindow = s.set != 0 && s.set >= glitch.from && s.set <= to;
            if (!neighbour && !inWindow)
                continue;
            text += "  switch " + std::to_string(n) + ": set " + Since(s.set, at) + ", entry " +
                    Since(s.entry, at) + ", end " + Since(s.end, at) + ", read " +
                    Since(s.read, at) + ", unserved " + Since(s.unserved, at) + "\n";
        }
    }
    if (input.lateWakes != nullptr) {
        for (const plat::LateWake& wake : *input.lateWakes) {
            // A wake spans its due time to its recording, so one due before the window but
            // recorded inside it is kept.
            if (wake.at < glitch.from || wake.at - wake.late > to)
                continue;
            text += std::string("  late ") + plat::WakeSourceName(wake.source) + ": due " +
                    Since(wake.at - wake.late, at) + ", began " + Since(wake.at, at) + "\n";
        }
    }
    return text;
}

} // namespace AsioHost
