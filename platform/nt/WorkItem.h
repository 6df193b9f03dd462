// Work items of the I/O manager. IoQueueWorkItem puts the item on the delayed work queue
// (platform/nt/Scheduler.h; every queue type goes there), keeping its device object referenced
// until the routine has returned; the routine runs at PASSIVE_LEVEL and may free its own item.
// Queueing an item that is queued already, or freeing one that is queued or running on another
// thread, stops the run. Items are pool blocks (tag "IoWk") freed at once.
#pragma once

#include "platform/nt/DeviceObject.h"

struct IO_WORKITEM;
using PIO_WORKITEM = IO_WORKITEM*;
using PIO_WORKITEM_ROUTINE = void (*)(PDEVICE_OBJECT deviceObject, PVOID context);
using IO_WORKITEM_ROUTINE = void(PDEVICE_OBJECT deviceObject, PVOID context);

enum WORK_QUEUE_TYPE { CriticalWorkQueue = 0, DelayedWorkQueue = 1, HyperCriticalWorkQueue = 2 };

// Null when the fault plan fails the call or pool runs out.
PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT deviceObject);
void IoQueueWorkItem(PIO_WORKITEM ioWorkItem, PIO_WORKITEM_ROUTINE workerRoutine,
                     WORK_QUEUE_TYPE queueType, PVOID context);
void IoFreeWorkItem(PIO_WORKITEM ioWorkItem);
