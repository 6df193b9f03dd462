// Stopping the machine. KeBugCheckEx ends the run: it prints the bug-check code, its four
// parameters and the calling stack to stderr and aborts the process; it never returns. The
// layer's own checks (a wrong-tag free, a foreign pointer) stop the run the same way through
// NtSim::StopRun, with a message that names the offending object.
#pragma once

#include "platform/base/Types.h"

// Bug-check codes that the layer itself raises.
constexpr ULONG BAD_POOL_CALLER = 0xC2;

[[noreturn]] void KeBugCheckEx(ULONG bugCheckCode, ULONG_PTR parameter1, ULONG_PTR parameter2,
                               ULONG_PTR parameter3, ULONG_PTR parameter4);

namespace NtSim {

// Prints "KeBugCheckEx 0x<code> (p1, p2, p3, p4)", the formatted message when there is one, and
// the stack, then aborts.
[[noreturn]] void StopRun(ULONG bugCheckCode, ULONG_PTR parameter1, ULONG_PTR parameter2,
                          ULONG_PTR parameter3, ULONG_PTR parameter4, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

} // namespace NtSim
