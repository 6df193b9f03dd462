/*
 * Fills in a DPC and passes queueing and flushing to the one scheduler, which keeps the queue.
 */
#include "platform/nt/Dpc.h"

#include "platform/nt/Checks.h"
#include "platform/nt/Scheduler.h"

void KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE deferredRoutine, PVOID deferredContext) {
    dpc->DeferredRoutine = deferredRoutine;
    dpc->DeferredContext = deferredContext;
    dpc->SystemArgument1 = nullptr;
    dpc->SystemArgument2 = nullptr;
    // A non-null NextDpc means queued, so null makes the DPC free to insert. Initialising one that
    // is still queued would lose its link to those behind it.
    dpc->NextDpc = nullptr;
    dpc->DpcData = nullptr;
    dpc->InsertedAt = 0;
    dpc->QueuedOn = nullptr;
}

BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID systemArgument1, PVOID systemArgument2) {
    return nt::Scheduler::Instance().InsertDpc(dpc, systemArgument1, systemArgument2) ? 1 : 0;
}

void KeFlushQueuedDpcs() {
    nt::Scheduler::Instance().FlushDpcs();
}
