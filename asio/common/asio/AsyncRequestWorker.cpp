/*
 * Runs posted function calls in the background on one worker thread. Entries from a fixed pool
 * move from the free list to the pending list in Post, and back again once Run has called their
 * function. Both are interlocked lists, so posting takes no lock; an auto-reset event wakes the
 * worker. Start must succeed before Post can queue anything, and Stop joins the thread before it
 * frees the memory both sides share.
 */
#include "asio/common/asio/AsyncRequestWorker.h"

#include "platform/win32/Events.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Waits.h"

#include <new>

namespace {

// Interlocked list heads and entries need 16-byte alignment on 64-bit Windows; failure gives null,
// not an exception.
template <class T>
T* AllocateAligned() {
    return static_cast<T*>(::operator new (sizeof(T), std::align_val_t{16}, std::nothrow));
}

template <class T>
void FreeAligned(T* block) {
    ::operator delete (block, std::align_val_t{16});
}

} // namespace

bool AsyncRequestWorker::Start() {
    if (m_thread)
        return true;
    m_stop.store(false);
    m_free = AllocateAligned<SLIST_HEADER>();
    m_pending = AllocateAligned<SLIST_HEADER>();
    if (!m_free || !m_pending) {
        Stop();
        return false;
    }
    InitializeSListHead(m_free);
    InitializeSListHead(m_pending);
    for (Entry*& entry : m_entries) {
        entry = AllocateAligned<Entry>();
        // A failed entry only shrinks the pool; even with none, Post still works by calling
        // directly.
        if (!entry)
            continue;
        *entry = Entry{};
        InterlockedPushEntrySList(m_free, &entry->link);
    }
    m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (m_event)
        m_thread = CreateThread(nullptr, 0, &AsyncRequestWorker::ThreadMain, this, 0, nullptr);
    if (!m_thread) {
        Stop();
        return false;
    }
    return true;
}

// Also cleans up after a partly failed Start, hence the null checks. Calling it from a posted
// function would wait for its own thread forever.
void AsyncRequestWorker::Stop() {
    if (m_thread) {
        m_stop.store(true);
        SetEvent(m_event);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    if (m_event) {
        CloseHandle(m_event);
        m_event = nullptr;
    }
    for (Entry*& entry : m_entries) {
        if (entry)
            FreeAligned(entry);
        entry = nullptr;
    }
    if (m_free)
        FreeAligned(m_free);
    if (m_pending)
        FreeAligned(m_pending);
    m_free = m_pending = nullptr;
}

LONG AsyncRequestWorker::Post(Function function, ULONG64 a1, ULONG64 a2, ULONG64 a3, ULONG64 a4) {
    if (!m_thread)
        return kNotRunning;
    auto* entry = reinterpret_cast<Entry*>(InterlockedPopEntrySList(m_free));
    // With the pool empty the call runs on the caller's thread, may overtake queued requests, and
    // returns the function's own result instead of 0.
    if (!entry)
        return function(a1, a2, a3, a4);
    entry->function = function;
    entry->arguments[0] = a1;
    entry->arguments[1] = a2;
    entry->arguments[2] = a3;
    entry->arguments[3] = a4;
    InterlockedPushEntrySList(m_pending, &entry->link);
    SetEvent(m_event);
    return 0;
}

DWORD AsyncRequestWorker::ThreadMain(LPVOID self) {
    static_cast<AsyncRequestWorker*>(self)->Run();
    return 0;
}

void AsyncRequestWorker::Run() {
    while (!m_stop.load()) {
        WaitForSingleObject(m_event, INFINITE);
        // Several SetEvent calls can merge into one wake-up, so the list is drained until empty
        // before waiting again.
        for (;;) {
            // The pending list gives the newest request first: take all of it and turn it round.
            PSLIST_ENTRY newest = InterlockedFlushSList(m_pending);
            if (!newest)
                break;
            PSLIST_ENTRY oldest = nullptr;
            while (newest) {
                PSLIST_ENTRY next = newest->Next;
                newest->Next = oldest;
                oldest = newest;
                newest = next;
            }
            while (oldest) {
                if (m_stop.load())
                    return; // what is left is freed by Stop
                auto* entry = reinterpret_cast<Entry*>(oldest);
                // Step on before the call, since Recycle clears the link and gives the entry away.
                oldest = oldest->Next;
                if (entry->function)
                    entry->function(entry->arguments[0], entry->arguments[1], entry->arguments[2],
                                    entry->arguments[3]);
                Recycle(entry);
            }
        }
    }
}

void AsyncRequestWorker::Recycle(Entry* entry) {
    *entry = Entry{};
    InterlockedPushEntrySList(m_free, &entry->link);
}
