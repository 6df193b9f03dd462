// AsyncRequestWorker: a thread that runs requests posted from other threads, so that a caller
// that must not wait for a slow call (the client library's) hands it over instead. A request is a
// function and four 64-bit arguments in one of a fixed number of entries; entries circulate
// between a free list and a pending list, both lock-free singly linked lists, so posting never
// allocates or locks. The thread runs what is pending oldest first. When every entry is in use
// the request runs at once on the caller's thread.
#pragma once

#include "platform/win32/InterlockedList.h"

#include <atomic>

class AsyncRequestWorker {
public:
    using Function = LONG (*)(ULONG64 a1, ULONG64 a2, ULONG64 a3, ULONG64 a4);

    static constexpr ULONG kCapacity = 16;
    // Post's answer when no thread runs: the request is dropped.
    static constexpr LONG kNotRunning = 22;

    AsyncRequestWorker() = default;
    ~AsyncRequestWorker() { Stop(); }
    AsyncRequestWorker(const AsyncRequestWorker&) = delete;
    AsyncRequestWorker& operator=(const AsyncRequestWorker&) = delete;

    // Allocates the lists and the entries, creates the event and the thread; false (everything
    // undone) when any of that fails. An entry that cannot be allocated is left out.
    bool Start();
    // Ends the thread, waiting until it has ended (a request it runs finishes first; requests
    // still pending are dropped), and frees the lists and entries. Nothing when not started.
    void Stop();
    // 0 when the request was queued for the thread; kNotRunning without a thread; otherwise (no
    // free entry) the function's result after it ran on the caller's thread.
    LONG Post(Function function, ULONG64 a1, ULONG64 a2, ULONG64 a3, ULONG64 a4);
    // Stop has begun: the thread runs no further request.
    bool IsStopping() const { return m_stop.load(); }

private:
    struct alignas(16) Entry {
        SLIST_ENTRY link;
        Function function;
        ULONG64 arguments[4];
    };
    static_assert(sizeof(Entry) == 64 && offsetof(Entry, link) == 0);

    static DWORD ThreadMain(LPVOID self);
    void Run();
    void Recycle(Entry* entry);

    PSLIST_HEADER m_free = nullptr;
    PSLIST_HEADER m_pending = nullptr;
    HANDLE m_thread = nullptr;
    HANDLE m_event = nullptr;
    std::atomic<bool> m_stop{false};
    Entry* m_entries[kCapacity] = {}; // every entry, wherever it is, for Stop to free
};
