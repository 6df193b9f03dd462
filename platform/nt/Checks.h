// The layer's checks of the rules drivers must keep: IRQL limits of the calls, and what a
// callback (DPC, work item, completion routine, dispatch routine) must leave as it found. A
// broken rule stops the run through NtSim::StopRun with a message that names the call and the
// object.
#pragma once

#include "platform/nt/BugCheck.h"
#include "platform/nt/Irql.h"

namespace nt {

[[noreturn]] void Violation(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3,
                            const char* format, ...) __attribute__((format(printf, 5, 6)));

// Stops the run when the caller's IRQL is above `max`: "<call> at IRQL n (above m) on <object>".
void RequireIrqlAtMost(KIRQL max, const char* call, const void* object);
// Stops the run when the caller's IRQL is below DISPATCH_LEVEL (the AtDpcLevel forms).
void RequireDispatchLevel(const char* call, const void* object);

// Brackets a call into driver code: Verify stops the run when the routine returned at another
// IRQL or holding more or fewer spin locks and kernel mutexes than it was called with.
class CallbackCheck {
public:
    // kind: "DPC routine", "work item", "completion routine", "dispatch routine", ...
    CallbackCheck(const char* kind, const void* routine, const void* object);
    void Verify() const;

private:
    const char* kind_;
    const void* routine_;
    const void* object_;
    KIRQL irql_;
    LONG spinLocks_;
    LONG mutexes_;
};

} // namespace nt
