// Deferred procedure calls. A queued DPC runs once on the layer's DPC thread at DISPATCH_LEVEL,
// DPCs in the order they were queued (in real time, those a hardware thread queued in an interrupt
// run on that thread instead: platform/nt/Interrupt.h). On the stepped clock the DPC thread runs
// only in the turns that Advance, RunUntilIdle and waits on the driving thread give it
// (platform/nt/Sim.h).
#pragma once

#include "platform/nt/Irql.h"

struct KDPC;
using PKDPC = KDPC*;
using PRKDPC = KDPC*;
using PKDEFERRED_ROUTINE = void (*)(PKDPC dpc, PVOID deferredContext, PVOID systemArgument1,
                                    PVOID systemArgument2);
using KDEFERRED_ROUTINE = void(PKDPC dpc, PVOID deferredContext, PVOID systemArgument1,
                               PVOID systemArgument2);

struct KDPC {
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    // The layer's: the next DPC in the queue, and non-null while queued.
    KDPC* NextDpc;
    PVOID DpcData;
    // Monotonic nanoseconds of its queueing while the wake journal runs (else 0).
    LONGLONG InsertedAt;
    // The layer's: the interrupt it was queued on, whose thread runs it (null: the DPC thread).
    const void* QueuedOn;
};

void KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE deferredRoutine, PVOID deferredContext);
// TRUE when queued now, FALSE when it was already queued (the arguments are then not changed).
BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID systemArgument1, PVOID systemArgument2);
// Returns once every DPC queued before the call has run (timer expiries included). PASSIVE_LEVEL.
void KeFlushQueuedDpcs();
