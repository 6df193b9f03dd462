// Milliseconds since the kernel started this process (its start time in clock ticks since boot,
// against the boot-time clock): what a start-up figure counts from. The start time has the
// kernel's tick resolution (10 ms on most systems); 0 when it cannot be read.
#pragma once

namespace Tavrin {

double MillisecondsSinceProcessStart();

} // namespace Tavrin
