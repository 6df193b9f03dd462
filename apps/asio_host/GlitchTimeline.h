// The timeline around a glitch that nothing explained, for a person to read why: the switches of
// its half and its neighbours and those the kernel called for in the window searched (the kernel's
// set, the switch's entry and end, the kernel's read of the half it wrote before the end, the
// earliest set it found unserved) and every late wake kept that overlaps the window, processor
// probes included, in microseconds from the glitch.
#pragma once

#include "apps/asio_host/GlitchAttribution.h"

#include <string>

namespace AsioHost {

// "discontinuity", "dropout", "torn run", "missed half".
const char* GlitchKindName(GlitchKind kind);

// Lines that end with a newline: a heading, then one line per switch and per late wake.
std::string GlitchTimeline(const AttributionInput& input, const UnexplainedGlitch& glitch);

} // namespace AsioHost
