// Interlocked singly linked lists (SLists): lock-free LIFO stacks of caller-owned, 16-byte
// aligned entries under a 16-byte aligned header. The header pairs the first entry with a
// depth and a sequence number that changes on every push and pop, swapped together by one
// 16-byte compare-and-swap, so a pop cannot be fooled by an entry that left and came back.
// As on Windows, an entry must not be freed while another thread may still be popping it.
#pragma once

#include "platform/base/Types.h"

struct alignas(16) SLIST_ENTRY {
    SLIST_ENTRY* Next;
};
using PSLIST_ENTRY = SLIST_ENTRY*;

struct alignas(16) SLIST_HEADER {
    ULONGLONG Alignment; // the first entry
    ULONGLONG Region;    // depth in bits 0-15, sequence above
};
using PSLIST_HEADER = SLIST_HEADER*;

void InitializeSListHead(PSLIST_HEADER head);
// Both return the entry that was first before the call (null when the list was empty).
PSLIST_ENTRY InterlockedPushEntrySList(PSLIST_HEADER head, PSLIST_ENTRY entry);
PSLIST_ENTRY InterlockedPopEntrySList(PSLIST_HEADER head);
// Takes the whole list; returns its first entry (the chain follows through Next).
PSLIST_ENTRY InterlockedFlushSList(PSLIST_HEADER head);
USHORT QueryDepthSList(PSLIST_HEADER head);
