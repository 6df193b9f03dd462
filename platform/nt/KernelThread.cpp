/*
 * Gives each thread its own KTHREAD, or the one an ActAs scope has put in its place, and the IRQL
 * calls read and write whichever applies at that moment.
 */
#include "platform/nt/KernelThread.h"

#include "platform/base/Waitable.h"
#include "platform/nt/Checks.h"

namespace nt {

namespace {

thread_local KTHREAD* acting = nullptr;

} // namespace

KTHREAD& CurrentThread() {
    thread_local KTHREAD thread{plat::CurrentThreadId()};
    return acting != nullptr ? *acting : thread;
}

// Scopes nest by saving the record before them, so they must end in reverse order on the thread
// that opened them; null means the thread's own record.
ActAs::ActAs(KTHREAD& thread) : previous_(acting) {
    acting = &thread;
}

ActAs::~ActAs() {
    acting = previous_;
}

} // namespace nt

KIRQL KeGetCurrentIrql() {
    return nt::CurrentThread().irql;
}

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) {
    KTHREAD& thread = nt::CurrentThread();
    // An equal level passes: raising from DISPATCH_LEVEL to DISPATCH_LEVEL is allowed.
    if (newIrql < thread.irql)
        nt::Violation(IRQL_NOT_GREATER_OR_EQUAL, thread.irql, newIrql, 0,
                      "KeRaiseIrql to %u from the higher IRQL %u", newIrql, thread.irql);
    *oldIrql = thread.irql;
    thread.irql = newIrql;
}

void KeLowerIrql(KIRQL newIrql) {
    KTHREAD& thread = nt::CurrentThread();
    if (newIrql > thread.irql)
        nt::Violation(IRQL_NOT_LESS_OR_EQUAL, thread.irql, newIrql, 0,
                      "KeLowerIrql to %u from the lower IRQL %u", newIrql, thread.irql);
    thread.irql = newIrql;
}

KIRQL KeRaiseIrqlToDpcLevel() {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

PKTHREAD KeGetCurrentThread() {
    return &nt::CurrentThread();
}

PETHREAD PsGetCurrentThread() {
    return &nt::CurrentThread();
}
