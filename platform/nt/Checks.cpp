/*
 * Compares the current thread's state with what a call or callback must keep to, and stops the run
 * on a mismatch. The two Require functions test the IRQL at the entry of a call. CallbackCheck
 * works in two steps around a callback: the constructor records the state, Verify compares it
 * afterwards. Failures go through Violation, which formats the text and passes it to
 * NtSim::StopRun.
 */
#include "platform/nt/Checks.h"

#include "platform/nt/KernelThread.h"
#include "platform/nt/Symbols.h"

#include <cstdarg>
#include <cstdio>

namespace nt {

namespace {

// Levels above DISPATCH_LEVEL share one name, so the messages print the number beside it.
const char* LevelName(KIRQL irql) {
    switch (irql) {
    case PASSIVE_LEVEL:
        return "PASSIVE_LEVEL";
    case APC_LEVEL:
        return "APC_LEVEL";
    case DISPATCH_LEVEL:
        return "DISPATCH_LEVEL";
    default:
        return "a device level";
    }
}

} // namespace

void Violation(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // The text is already formatted, so it goes through "%s"; a percent sign in it would otherwise
    // be read as a conversion. The fourth bug-check parameter is always 0.
    NtSim::StopRun(code, p1, p2, p3, 0, "%s", message);
}

void RequireIrqlAtMost(KIRQL max, const char* call, const void* object) {
    KIRQL irql = KeGetCurrentIrql();
    // The limit itself is allowed: with max APC_LEVEL, a caller at APC_LEVEL passes and one at
    // DISPATCH_LEVEL stops the run.
    if (irql > max)
        Violation(IRQL_NOT_LESS_OR_EQUAL, irql, max, reinterpret_cast<ULONG_PTR>(object),
                  "%s at %s (%u), above %s, on %p", call, LevelName(irql), irql, LevelName(max),
                  object);
}

void RequireDispatchLevel(const char* call, const void* object) {
    KIRQL irql = KeGetCurrentIrql();
    if (irql < DISPATCH_LEVEL)
        Violation(IRQL_NOT_GREATER_OR_EQUAL, irql, DISPATCH_LEVEL,
                  reinterpret_cast<ULONG_PTR>(object), "%s at %s (%u), below DISPATCH_LEVEL, on %p",
                  call, LevelName(irql), irql, object);
}

// Must be constructed just before the callback and on the same thread that later calls Verify,
// because both read CurrentThread(). The pointers are kept only for the message.
CallbackCheck::CallbackCheck(const char* kind, const void* routine, const void* object)
    : kind_(kind), routine_(routine), object_(object) {
    KTHREAD& thread = CurrentThread();
    irql_ = thread.irql;
    spinLocks_ = thread.spinLocksHeld;
    mutexes_ = thread.mutexesHeld;
}

void CallbackCheck::Verify() const {
    KTHREAD& thread = CurrentThread();
    if (thread.irql != irql_)
        Violation(IRQL_UNEXPECTED_VALUE, thread.irql, irql_, reinterpret_cast<ULONG_PTR>(object_),
                  "%s %s for %p returned at %s (%u), called at %s (%u)", kind_,
                  DescribeAddress(routine_).c_str(), object_, LevelName(thread.irql), thread.irql,
                  LevelName(irql_), irql_);
    // Only the counts are compared, and a difference either way counts: returning with fewer locks
    // than at the call stops the run too.
    if (thread.spinLocksHeld != spinLocks_ || thread.mutexesHeld != mutexes_)
        Violation(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1001, reinterpret_cast<ULONG_PTR>(routine_),
                  reinterpret_cast<ULONG_PTR>(object_),
                  "%s %s for %p returned holding %d spin lock(s) and %d kernel mutex(es), called "
                  "holding %d and %d",
                  kind_, DescribeAddress(routine_).c_str(), object_, thread.spinLocksHeld,
                  thread.mutexesHeld, spinLocks_, mutexes_);
}

} // namespace nt
