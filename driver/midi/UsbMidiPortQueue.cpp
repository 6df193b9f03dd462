/*
 * Turns client bytes into events and events into packets, both under the queue lock, so one
 * Enqueue call can lengthen a SysEx whose first packets have already gone out. The parser's state
 * lives in the event itself, which lets an unfinished message wait in the main list until its
 * client's next call. Each chunk stands for one retained reference to a client buffer; TakeByte
 * gives it back after the last byte, Release when the event is dropped. An open SysEx always
 * counts as having more to come, so the sending side never frees an event that is still a client's
 * pending one.
 */
#include "driver/midi/UsbMidiPortQueue.h"

#include "driver/QueuedLock.h"
#include "driver/midi/MidiTables.h"
#include "driver/midi/UsbMidiEngine.h"
#include "platform/base/Status.h"

#include <algorithm>

using namespace UsbMidiEventState;

namespace {

// The times are unsigned, so an overdue event must be clamped: time 100 at dueTime 150 gives 0,
// not a huge wrapped value.
constexpr ULONG64 TimeTo(ULONG64 time, ULONG64 dueTime) {
    return time > dueTime ? time - dueTime : 0;
}

constexpr bool IsRealTimeByte(BYTE b) {
    return b >= 0xF8;
}

// Clears only the open bit and keeps the held count: 0x96 (open, two bytes held) becomes 0x86.
// From then on CanFormPacket accepts a last packet of fewer than three bytes.
void CloseSysEx(UsbMidiEvent* event) {
    event->state &= static_cast<BYTE>(~SysExOpen);
}

// A local list of events ready to be inserted, in arrival order.
struct ReadyList {
    UsbMidiEvent* head = nullptr;
    UsbMidiEvent* tail = nullptr;

    // Borrows the event's next pointer, so the event must not be linked in a queue list at that
    // time.
    void Append(UsbMidiEvent* event) {
        event->next = nullptr;
        if (tail == nullptr)
            head = event;
        else
            tail->next = event;
        tail = event;
    }
};

} // namespace

UsbMidiPortQueue::UsbMidiPortQueue(UsbMidiEngine* engine, UsbMidiEventPool* pool)
    : main{nullptr, nullptr, {}}, realTime{nullptr, nullptr, {}}, engine(engine), pool(pool) {
    KeInitializeSpinLock(&main.lock);
    KeInitializeSpinLock(&realTime.lock);
    KeInitializeSpinLock(&queueLock);
}

// Every event goes, so the SysEx being sent is simply forgotten first. Buffers are still reported
// done here unless Unbind came before.
UsbMidiPortQueue::~UsbMidiPortQueue() {
    QueuedLock guard(queueLock);
    sending = nullptr;
    ReleaseAll(main);
    ReleaseAll(realTime);
}

// Taking the queue lock waits for a running Enqueue or packet to end, so engine cannot become null
// in the middle of one. Queued events stay, but Enqueue refuses new bytes from then on.
void UsbMidiPortQueue::Unbind() {
    QueuedLock guard(queueLock);
    engine = nullptr;
}

// Does not take the list's lock; it is for the destructor, when nobody else uses the lists.
void UsbMidiPortQueue::ReleaseAll(EventList& list) {
    while (list.head != nullptr) {
        UsbMidiEvent* event = list.head;
        Unlink(list, event);
        Release(event);
    }
}

// Parses the whole buffer first, then has the listener retain it, and only then links the new
// events. Without client data nothing can be parked: an unfinished SysEx is closed and queued as
// it is, and an unfinished short message is dropped.
HRESULT UsbMidiPortQueue::Enqueue(ULONG64 time, const BYTE* bytes, ULONG length, ULONG_PTR cookie) {
    if (cookie == 0 || (bytes == nullptr && length != 0))
        return E_INVALIDARG;
    QueuedLock guard(queueLock);
    if (engine == nullptr)
        return E_INVALIDARG;
    MidiClientData* data = engine->ForwardFindClientData(cookie);
    ParseContext context{bytes, length, 0, 0, 0, nullptr};
    UsbMidiEvent* current = nullptr;
    if (data != nullptr) {
        context.runningStatus = data->runningStatus;
        current = data->pending; // parked in the main list, continued in place
        data->pending = nullptr;
    }
    // Remembers the parked event because Insert does nothing for a linked one, so its kick has to
    // be decided separately at the end.
    UsbMidiEvent* resumed = current;
    ReadyList ready;
    bool stopped = false;

    auto finish = [&](UsbMidiEvent* event) {
        if (!event->linked)
            ready.Append(event);
    };
    // A resumed event must be forgotten before its memory returns to the pool, as the code after
    // the loop still looks at it. A linked event is in the main list; a new one is in no list yet.
    auto drop = [&](UsbMidiEvent* event) {
        if (event == resumed)
            resumed = nullptr;
        if (event->linked)
            Remove(event, nullptr);
        else
            Release(event);
    };
    auto newEvent = [&]() {
        UsbMidiEvent* event = pool->AllocEvent();
        if (event != nullptr) {
            // The time stamp is set only here, so a message continued by a later call keeps the
            // time, and the place in the list, of its first byte.
            event->time = time;
            event->cookie = cookie;
            event->owner = engine;
        }
        return event;
    };

    while (context.position < length) {
        BYTE b = bytes[context.position];
        if (IsRealTimeByte(b)) {
            // An event of its own; a message being built is set aside and goes on after it.
            ++context.position;
            if (MidiStatusToCin(b) != 15)
                continue; // 0xF9, 0xFD: nothing to send
            UsbMidiEvent* event = newEvent();
            if (event == nullptr) {
                stopped = true;
                break;
            }
            event->status = b;
            event->state = 15;
            ready.Append(event);
            continue;
        }
        if (current == nullptr) {
            current = newEvent();
            if (current == nullptr) {
                stopped = true;
                break;
            }
            context.chunk = nullptr;
        }
        // NeedMore means either the end of the buffer or a real-time byte, which the next turn of
        // this loop queues while current stays as it is. Without memory the rest of the buffer is
        // not parsed.
        LONG result = ParseBytes(current, context);
        if (result == NeedMore)
            continue;
        // Complete, or an error: a message in error is dropped, SysEx data counts as finished.
        if (result == Complete || current->HoldsSysEx())
            finish(current);
        else
            drop(current);
        current = nullptr;
        context.chunk = nullptr;
        if (result == NoMemory) {
            stopped = true;
            break;
        }
    }
    if (current != nullptr) {
        if (data != nullptr && !stopped) {
            // Unfinished: parked in the queue as the client's pending event, so that what is
            // complete of a SysEx can already be sent.
            finish(current);
            data->pending = current;
        } else if (current->HoldsSysEx()) {
            CloseSysEx(current);
            finish(current);
        } else {
            drop(current);
        }
    }
    if (data != nullptr)
        data->runningStatus = context.runningStatus;
    // Must come before the events are linked and the queue lock is released, so that no buffer is
    // reported done before it is retained. The count is one per chunk: F0 01 F7 F0 02 F7 makes two
    // SysEx events over one buffer, hence two references and later two done reports.
    if (context.references != 0)
        engine->ForwardReceived(cookie, context.references, bytes);
    while (ready.head != nullptr) {
        UsbMidiEvent* event = ready.head;
        // Read before Insert, which overwrites next with the link in the sorted list.
        ready.head = event->next;
        Insert(event);
    }
    if (resumed != nullptr && resumed->linked && main.head == resumed)
        engine->Kick(); // a parked event at the head may have become sendable
    return context.references != 0 ? 1 : 0;
}

// Advances one event until it is complete, in error or out of bytes. On running status, 90 3C 40
// 3E 40 gives two events: after the first, 3E finds state Empty, takes over status 0x90 and is
// then read again as data byte 1.
LONG UsbMidiPortQueue::ParseBytes(UsbMidiEvent* event, ParseContext& context) {
    while (context.position < context.length) {
        if (event->HoldsSysEx())
            return AppendSysEx(event, context);
        BYTE b = context.bytes[context.position];
        if (IsRealTimeByte(b))
            return NeedMore; // queued as its own event by the caller; the message goes on after it
        switch (event->state) {
        case Empty:
            if (b >= 0x80) {
                // Only channel statuses (below 0xF0) can be repeated by running status; 0xF0 to
                // 0xF7 cancel it. Real-time bytes never get here, so they leave it unchanged.
                context.runningStatus = b < 0xF0 ? b : 0;
                if (b == 0xF0)
                    return AppendSysEx(event, context);
                ++context.position;
                ULONG length = MidiMessageLength(b);
                if (length == 0 || b == 0xF7)
                    return Error; // undefined status, or an end of SysEx outside one
                event->status = b;
                event->state = length == 1 ? MidiStatusToCin(b) : NeedData1;
            } else if (context.runningStatus == 0) {
                ++context.position;
                event->status = b; // a lone data byte goes out as a single byte
                event->state = 15;
            } else {
                event->status = context.runningStatus;
                event->state = NeedData1; // the same byte is read again as data byte 1
                continue;
            }
            break;
        case NeedData1:
            // The status byte is left unread, so the caller drops this message and starts the next
            // one with it: in 90 3C 80 40 00 the first two bytes are lost and 80 40 00 is queued.
            if (b >= 0x80)
                return Error;
            ++context.position;
            event->data1 = b;
            event->state =
                MidiMessageLength(event->status) == 2 ? MidiStatusToCin(event->status) : NeedData2;
            break;
        case NeedData2:
            if (b >= 0x80)
                return Error;
            ++context.position;
            event->data2 = b;
            event->state = MidiStatusToCin(event->status);
            break;
        default:
            return Error;
        }
        if (event->IsComplete())
            return Complete;
    }
    return NeedMore;
}

// Extends the SysEx over the buffer without copying. One chunk serves all its bytes in this call:
// for F0 01 F8 02 F7 the range grows to [0, 5) and takes in the F8, which the caller has queued
// separately and the readers skip. A range begins and ends with a SysEx byte, which TakeByte
// relies on.
LONG UsbMidiPortQueue::AppendSysEx(UsbMidiEvent* event, ParseContext& context) {
    bool starting = !event->HoldsSysEx();
    if (starting) {
        if (context.bytes[context.position] != 0xF0)
            return Error;
        event->state = SysEx | SysExOpen;
    }
    while (context.position < context.length) {
        BYTE b = context.bytes[context.position];
        if (IsRealTimeByte(b))
            return NeedMore; // queued as its own event; the scan resumes after it
        // The first 0xF0 is accepted only as the opening byte; a second one ends this SysEx and,
        // left unread, begins a new one.
        if (b >= 0x80 && b != 0xF7 && !(starting && b == 0xF0)) {
            CloseSysEx(event); // a status byte ends the SysEx before it
            return Error;
        }
        starting = false;
        if (context.chunk == nullptr) {
            MidiDataChunk* chunk = pool->AllocChunk();
            if (chunk == nullptr) {
                // With the state back at Empty the caller drops the event. Otherwise earlier bytes
                // may be queued or already sent, so the SysEx is closed and ends with what it has.
                if (event->chunks == nullptr && Held(event->state) == 0 &&
                    context.bytes[context.position] == 0xF0)
                    event->state = Empty; // nothing of it was taken: dropped
                else
                    CloseSysEx(event);
                return NoMemory;
            }
            chunk->buffer = context.bytes;
            chunk->start = chunk->read = chunk->end = context.position;
            // The new chunk goes behind those of earlier buffers, since bytes are read in chunk
            // order.
            MidiDataChunk** tail = &event->chunks;
            while (*tail != nullptr)
                tail = &(*tail)->next;
            *tail = chunk;
            context.chunk = chunk;
            ++context.references;
        }
        ++context.position;
        context.chunk->end = context.position;
        if (b == 0xF7) {
            CloseSysEx(event);
            return Complete;
        }
    }
    return NeedMore;
}

// The list is chosen by the event's state at this moment. The list lock is released before the
// kick, and an event behind the head needs none because it is not due before the head.
void UsbMidiPortQueue::Insert(UsbMidiEvent* event) {
    if (event->linked)
        return;
    EventList& list = event->IsRealTime() ? realTime : main;
    bool head;
    {
        QueuedLock guard(list.lock);
        head = InsertSorted(list, event);
    }
    if (head && engine != nullptr)
        engine->Kick();
}

// Searches from the tail, as new events mostly belong near the end if clients queue in time order.
// With times 10, 20, 20 queued, a new 20 goes last and a 15 goes after the 10.
bool UsbMidiPortQueue::InsertSorted(EventList& list, UsbMidiEvent* event) {
    UsbMidiEvent* after = list.tail;
    while (after != nullptr && after->time > event->time)
        after = after->previous;
    event->linked = true;
    event->previous = after;
    if (after == nullptr) {
        event->next = list.head;
        if (list.head != nullptr)
            list.head->previous = event;
        else
            list.tail = event;
        list.head = event;
        return true;
    }
    event->next = after->next;
    if (after->next != nullptr)
        after->next->previous = event;
    else
        list.tail = event;
    after->next = event;
    return false;
}

// Clears next, so a caller walking the list must read it beforehand.
void UsbMidiPortQueue::Unlink(EventList& list, UsbMidiEvent* event) {
    if (event->previous != nullptr)
        event->previous->next = event->next;
    else
        list.head = event->next;
    if (event->next != nullptr)
        event->next->previous = event->previous;
    else
        list.tail = event->previous;
    event->previous = event->next = nullptr;
    event->linked = false;
}

// Changes nothing, and stops at max so that a long SysEx is not scanned to its end for each
// packet.
ULONG UsbMidiPortQueue::Available(const UsbMidiEvent* event, ULONG max) {
    ULONG count = 0;
    for (const MidiDataChunk* chunk = event->chunks; chunk != nullptr && count < max;
         chunk = chunk->next)
        for (ULONG i = chunk->read; i < chunk->end && count < max; ++i)
            if (!IsRealTimeByte(chunk->buffer[i]))
                ++count;
    return count;
}

// Needs at least one byte left (Available not 0): neither the chunk pointer nor the first skip
// loop is checked for running out.
BYTE UsbMidiPortQueue::TakeByte(UsbMidiEvent* event) {
    MidiDataChunk* chunk = event->chunks;
    while (IsRealTimeByte(chunk->buffer[chunk->read]))
        ++chunk->read;
    BYTE b = chunk->buffer[chunk->read++];
    while (chunk->read < chunk->end && IsRealTimeByte(chunk->buffer[chunk->read]))
        ++chunk->read;
    if (chunk->read == chunk->end) {
        // This buffer's bytes are all taken: it is done.
        event->chunks = chunk->next;
        ReportDone(event->cookie, chunk->buffer);
        pool->FreeChunk(chunk);
    }
    return b;
}

// An open SysEx needs three bytes, because a shorter packet would mark its end; a closed one can
// send whatever is left.
bool UsbMidiPortQueue::CanFormPacket(const UsbMidiEvent* event) const {
    ULONG bytes = Held(event->state) + Available(event, 3);
    return bytes >= 3 || (!IsOpenSysEx(event->state) && bytes > 0);
}

// For a closed F0 01 02 03 F7 the first call gives {4, F0, 01, 02}, moves 03 and F7 into the
// event, reports the buffer done and returns true. The second gives {6, 03, F7, 0} and returns
// false. An open SysEx with too few bytes leaves packet[0] at 255 but still returns true.
bool UsbMidiPortQueue::EmitPacket(UsbMidiEvent* event, BYTE* packet) {
    packet[0] = 255;
    packet[1] = packet[2] = packet[3] = 0;
    if (!event->HoldsSysEx()) {
        if (event->IsComplete()) {
            packet[0] = event->state;
            packet[1] = event->status;
            packet[2] = event->data1;
            packet[3] = event->data2;
        }
        return false;
    }
    BYTE held[3] = {event->status, event->data1, event->data2};
    ULONG heldCount = Held(event->state);
    bool open = IsOpenSysEx(event->state);
    if (CanFormPacket(event)) {
        ULONG n = 0;
        for (; n < heldCount; ++n)
            packet[1 + n] = held[n];
        while (n < 3 && Available(event, 1) != 0)
            packet[1 + n++] = TakeByte(event);
        heldCount = 0;
        bool ends = !open && Available(event, 1) == 0;
        // Code index 4 means the SysEx goes on; 5, 6 and 7 mean it ends with one, two or three
        // bytes in this packet.
        packet[0] = !ends ? 4 : n == 1 ? 5 : n == 2 ? 6 : 7;
    }
    // At most two bytes are ever held, which fits the state's low two bits: a formed packet has
    // emptied the held bytes, and if none was formed, held and remaining bytes together are fewer
    // than three.
    ULONG rest = Available(event, 3);
    if (rest > 0 && rest < 3) {
        // Only one or two bytes left: held back in the event so that their buffer is free.
        while (Available(event, 1) != 0)
            held[heldCount++] = TakeByte(event);
    }
    event->status = held[0];
    event->data1 = held[1];
    event->data2 = held[2];
    event->state = static_cast<BYTE>(SysEx | (open ? SysExOpen : 0) | heldCount);
    return open || heldCount != 0 || event->chunks != nullptr;
}

// The list lock is released on return; the event stays valid because callers hold the queue lock,
// which every removal from the main list needs.
UsbMidiEvent* UsbMidiPortQueue::FirstDispatchable() {
    QueuedLock guard(main.lock);
    UsbMidiEvent* event = main.head;
    while (event != nullptr && !event->IsComplete() && !event->HoldsSysEx())
        event = event->next; // incomplete short messages wait for their client
    return event;
}

HRESULT UsbMidiPortQueue::NextPacket(ULONG64 dueTime, BYTE* packet, ULONG64* timeToNext) {
    packet[0] = 255;
    packet[1] = packet[2] = packet[3] = 0;
    ULONG64 next = NoTime;
    UsbMidiEvent* due = nullptr;
    {
        QueuedLock guard(realTime.lock);
        if (realTime.head != nullptr && realTime.head->time <= dueTime) {
            due = realTime.head;
            Unlink(realTime, due);
        }
        if (realTime.head != nullptr)
            next = TimeTo(realTime.head->time, dueTime);
    }
    {
        QueuedLock guard(queueLock);
        if (due != nullptr) {
            EmitPacket(due, packet);
            Release(due);
            // A real-time packet may go out between two packets of a SysEx. The wait is 0 if the
            // SysEx has another packet ready, and 1 (100 ns) if it is waiting for more bytes from
            // its client.
            if (sending != nullptr) {
                next = std::min<ULONG64>(next, CanFormPacket(sending) ? 0 : 1);
            } else if (UsbMidiEvent* first = FirstDispatchable(); first != nullptr) {
                next = std::min(next, TimeTo(first->time, dueTime));
            }
        } else {
            NextMainPacket(dueTime, packet, next);
        }
        // NoTime is kept as it is instead of being added to dueTime, and any other sum is limited
        // to it.
        nextEventTime = next == NoTime ? NoTime : std::min(dueTime + next, NoTime);
    }
    *timeToNext = next;
    return S_OK;
}

void UsbMidiPortQueue::NextMainPacket(ULONG64 dueTime, BYTE* packet, ULONG64& next) {
    if (sending != nullptr) {
        // While a SysEx is being sent, nothing else from the main list goes out, even if it is
        // due; an open one holds the list until its client finishes it. If it ended without a
        // packet, 0 makes the caller ask again at once.
        if (!EmitPacket(sending, packet)) {
            Remove(sending, nullptr);
            next = 0;
        } else {
            next = std::min<ULONG64>(next, CanFormPacket(sending) ? 0 : 1);
        }
        return;
    }
    for (;;) {
        UsbMidiEvent* event = FirstDispatchable();
        if (event == nullptr)
            return;
        if (event->time > dueTime) {
            next = std::min(next, event->time - dueTime);
            return;
        }
        // True comes only from a SysEx with more to come, perhaps without a packet yet; it stays
        // linked and is continued by the next calls.
        if (EmitPacket(event, packet)) {
            sending = event;
            next = std::min<ULONG64>(next, CanFormPacket(event) ? 0 : 1);
            return;
        }
        // No client data is needed: an event that is finished here is complete or closed, so it is
        // not a client's pending event.
        Remove(event, nullptr);
        if (packet[0] != 255)
            break;
        // A SysEx ended with nothing left to send: look at the next event.
    }
    if (UsbMidiEvent* first = FirstDispatchable(); first != nullptr)
        next = std::min(next, TimeTo(first->time, dueTime));
}

// For events of the main list only. The sending and pending pointers are cleared before Release,
// because the pool may hand the same memory out again at once.
void UsbMidiPortQueue::Remove(UsbMidiEvent* event, MidiClientData* data) {
    {
        QueuedLock guard(main.lock);
        Unlink(main, event);
    }
    if (sending == event)
        sending = nullptr;
    if (data != nullptr && data->pending == event)
        data->pending = nullptr;
    Release(event);
}

// The event must already be unlinked. One report is made per remaining chunk, matching the
// references counted in Enqueue; bytes held in the event itself need none.
void UsbMidiPortQueue::Release(UsbMidiEvent* event) {
    while (event->chunks != nullptr) {
        MidiDataChunk* chunk = event->chunks;
        event->chunks = chunk->next;
        ReportDone(event->cookie, chunk->buffer);
        pool->FreeChunk(chunk);
    }
    pool->FreeEvent(event);
}

void UsbMidiPortQueue::ReportDone(ULONG_PTR cookie, const BYTE* buffer) {
    if (engine != nullptr)
        engine->ForwardSendDone(cookie, buffer);
}

void UsbMidiPortQueue::Flush(ULONG_PTR cookie) {
    QueuedLock guard(queueLock);
    // Passed to Remove so that the client's pending pointer does not outlive the event; otherwise
    // its next Enqueue would continue a freed one.
    MidiClientData* data = engine != nullptr ? engine->ForwardFindClientData(cookie) : nullptr;
    UsbMidiEvent* event = main.head;
    while (event != nullptr) {
        UsbMidiEvent* next = event->next;
        if (event->cookie == cookie)
            Remove(event, data);
        event = next;
    }
    // NextPacket unlinks real-time events without the queue lock, so this walk needs the list
    // lock. The events are collected and released afterwards, since Release may call out to the
    // engine.
    ReadyList dropped;
    {
        QueuedLock listGuard(realTime.lock);
        event = realTime.head;
        while (event != nullptr) {
            UsbMidiEvent* next = event->next;
            if (event->cookie == cookie) {
                Unlink(realTime, event);
                dropped.Append(event);
            }
            event = next;
        }
    }
    while (dropped.head != nullptr) {
        event = dropped.head;
        dropped.head = event->next;
        Release(event);
    }
}

// Only the main list is searched, because a SysEx never counts as real-time. Short messages stay
// queued. Client data is looked up for each event, as neighbours may belong to different clients.
void UsbMidiPortQueue::Clear() {
    QueuedLock guard(queueLock);
    UsbMidiEvent* event = main.head;
    while (event != nullptr) {
        UsbMidiEvent* next = event->next;
        if (event->HoldsSysEx()) {
            MidiClientData* data =
                engine != nullptr ? engine->ForwardFindClientData(event->cookie) : nullptr;
            Remove(event, data);
        }
        event = next;
    }
}
