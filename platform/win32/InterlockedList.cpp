/*
 * Keeps a lock-free stack whose whole state is one 16-byte header. Push, pop and flush share one
 * pattern: load the header, decode it, build the new state and swap it in, starting again from the
 * value seen if another thread got there first.
 */
#include "platform/win32/InterlockedList.h"

namespace {

using Word = unsigned __int128;

struct State {
    PSLIST_ENTRY first;
    ULONGLONG depth;
    ULONGLONG sequence;
};

constexpr ULONGLONG kDepthMask = 0xFFFF;

State Decode(Word w) {
    auto low = static_cast<ULONGLONG>(w), high = static_cast<ULONGLONG>(w >> 64);
    return {reinterpret_cast<PSLIST_ENTRY>(low), high & kDepthMask, high >> 16};
}

// Depth 3 and sequence 5 give a high half of 0x50003. The depth is kept modulo 65536, so it cannot
// spill into the sequence.
Word Encode(PSLIST_ENTRY first, ULONGLONG depth, ULONGLONG sequence) {
    ULONGLONG high = (depth & kDepthMask) | (sequence << 16);
    return (Word{high} << 64) | reinterpret_cast<ULONGLONG>(first);
}

Word* WordOf(PSLIST_HEADER head) {
    return reinterpret_cast<Word*>(head);
}

// An atomic read of the header: a compare-and-swap that never changes it.
Word Load(PSLIST_HEADER head) {
    return __sync_val_compare_and_swap(WordOf(head), Word{0}, Word{0});
}

bool Swap(PSLIST_HEADER head, Word& expected, Word desired) {
    Word seen = __sync_val_compare_and_swap(WordOf(head), expected, desired);
    if (seen == expected)
        return true;
    // The caller's loop retries from this value without another Load.
    expected = seen;
    return false;
}

} // namespace

void InitializeSListHead(PSLIST_HEADER head) {
    head->Alignment = 0;
    head->Region = 0;
}

PSLIST_ENTRY InterlockedPushEntrySList(PSLIST_HEADER head, PSLIST_ENTRY entry) {
    Word old = Load(head);
    for (;;) {
        State s = Decode(old);
        // The link must be in place before the swap makes the entry visible to other threads.
        // Relaxed order is enough because the swap is a full barrier.
        __atomic_store_n(&entry->Next, s.first, __ATOMIC_RELAXED);
        if (Swap(head, old, Encode(entry, s.depth + 1, s.sequence + 1)))
            return s.first;
    }
}

PSLIST_ENTRY InterlockedPopEntrySList(PSLIST_HEADER head) {
    Word old = Load(head);
    for (;;) {
        State s = Decode(old);
        if (!s.first)
            return nullptr;
        // Another thread may have popped this entry already, making the link stale; the changed
        // sequence then fails the swap.
        PSLIST_ENTRY next = __atomic_load_n(&s.first->Next, __ATOMIC_RELAXED);
        if (Swap(head, old, Encode(next, s.depth - 1, s.sequence + 1)))
            return s.first;
    }
}

PSLIST_ENTRY InterlockedFlushSList(PSLIST_HEADER head) {
    Word old = Load(head);
    for (;;) {
        State s = Decode(old);
        if (!s.first)
            return nullptr;
        if (Swap(head, old, Encode(nullptr, 0, s.sequence + 1)))
            return s.first;
    }
}

USHORT QueryDepthSList(PSLIST_HEADER head) {
    return static_cast<USHORT>(Decode(Load(head)).depth);
}
