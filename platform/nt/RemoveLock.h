// Remove locks. A remove lock counts the holders of a device (its count starts at 1 for the
// device itself): IoAcquireRemoveLockEx adds one, or answers STATUS_DELETE_PENDING once removal
// has begun; IoReleaseRemoveLockAndWaitEx, called by the remover with one hold of its own, begins
// removal, drops that hold and the device's, and waits until every other holder has released.
// Holders are counted per acquire tag for the kernel report; a release of a tag that holds
// nothing (a release below zero) stops the run.
#pragma once

#include "platform/nt/Dispatcher.h"

struct IO_REMOVE_LOCK {
    BOOLEAN Removed;
    LONG IoCount;
    KEVENT RemoveEvent;
    ULONG AllocateTag;
};
using PIO_REMOVE_LOCK = IO_REMOVE_LOCK*;

void IoInitializeRemoveLockEx(PIO_REMOVE_LOCK lock, ULONG allocateTag, ULONG maxLockedMinutes,
                              ULONG highWatermark, ULONG removeLockSize);
NTSTATUS IoAcquireRemoveLockEx(PIO_REMOVE_LOCK removeLock, PVOID tag, PCSTR file, ULONG line,
                               ULONG removeLockSize);
void IoReleaseRemoveLockEx(PIO_REMOVE_LOCK removeLock, PVOID tag, ULONG removeLockSize);
void IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK removeLock, PVOID tag, ULONG removeLockSize);

#define IoInitializeRemoveLock(lock, tag, maxMinutes, highWatermark)                               \
    IoInitializeRemoveLockEx((lock), (tag), (maxMinutes), (highWatermark), sizeof(IO_REMOVE_LOCK))
#define IoAcquireRemoveLock(lock, tag)                                                             \
    IoAcquireRemoveLockEx((lock), (tag), __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK))
#define IoReleaseRemoveLock(lock, tag) IoReleaseRemoveLockEx((lock), (tag), sizeof(IO_REMOVE_LOCK))
#define IoReleaseRemoveLockAndWait(lock, tag)                                                      \
    IoReleaseRemoveLockAndWaitEx((lock), (tag), sizeof(IO_REMOVE_LOCK))

namespace NtSim {

// One line per remove lock with holders: its address, tag and the holds per acquire tag.
std::string RemoveLockReport();

} // namespace NtSim
