// Stopping the machine. KeBugCheckEx ends the run: it prints the bug-check code, its four
// parameters and the calling stack to stderr and aborts the process; it never returns. The
// layer's own checks (a wrong-tag free, a foreign pointer) stop the run the same way through
// NtSim::StopRun, with a message that names the offending object.
#pragma once

#include "platform/base/Types.h"

// Bug-check codes that the layer itself raises.
constexpr ULONG IRQL_NOT_GREATER_OR_EQUAL = 0x09;
constexpr ULONG IRQL_NOT_LESS_OR_EQUAL = 0x0A;
constexpr ULONG SPIN_LOCK_ALREADY_OWNED = 0x0F;
constexpr ULONG SPIN_LOCK_NOT_OWNED = 0x10;
constexpr ULONG NO_MORE_IRP_STACK_LOCATIONS = 0x35;
constexpr ULONG MULTIPLE_IRP_COMPLETE_REQUESTS = 0x44;
constexpr ULONG CANCEL_STATE_IN_COMPLETED_IRP = 0x48;
constexpr ULONG INVALID_WORK_QUEUE_ITEM = 0x96;
constexpr ULONG BAD_POOL_CALLER = 0xC2;
constexpr ULONG DRIVER_VERIFIER_DETECTED_VIOLATION = 0xC4;
constexpr ULONG TIMER_OR_DPC_INVALID = 0xC7;
constexpr ULONG IRQL_UNEXPECTED_VALUE = 0xC8;
constexpr ULONG DRIVER_LEFT_LOCKED_PAGES_IN_PROCESS = 0xCB;
constexpr ULONG DEADLOCK_DETECTED = 0xDEADD0C;

[[noreturn]] void KeBugCheckEx(ULONG bugCheckCode, ULONG_PTR parameter1, ULONG_PTR parameter2,
                               ULONG_PTR parameter3, ULONG_PTR parameter4);

namespace NtSim {

// Prints "KeBugCheckEx 0x<code> (p1, p2, p3, p4)", the formatted message when there is one, and
// the stack, then aborts.
[[noreturn]] void StopRun(ULONG bugCheckCode, ULONG_PTR parameter1, ULONG_PTR parameter2,
                          ULONG_PTR parameter3, ULONG_PTR parameter4, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

} // namespace NtSim
