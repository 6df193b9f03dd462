// The time-sorted output queue of one MIDI port. Enqueue parses a client's bytes into events
// (running status resolved, real-time bytes split out, System Exclusive data referred to in place
// through chunks); events wait in a main list and a real-time list, each sorted by time with equal
// times in arrival order; NextPacket hands the 1-ms cycle one USB-MIDI packet at a time: due
// real-time events first, then a SysEx being sent until it is finished, then the first due
// message of the main list.
//
// Locks: the queue lock covers parsing, packet forming and dropping; each list has its own lock
// for linking. Calls out to the engine (kick, done reports, client data) happen under the queue
// lock, never under a list lock.
#pragma once

#include "driver/midi/UsbMidiEventPool.h"
#include "platform/base/Types.h"

class UsbMidiPortQueue {
public:
    static constexpr ULONG64 NoTime = 0x7FFFFFFFFFFFFFFF;

    UsbMidiPortQueue(UsbMidiEngine* engine, UsbMidiEventPool* pool);
    // Returns every event to the pool (reporting its buffers done while still bound).
    ~UsbMidiPortQueue();
    UsbMidiPortQueue(const UsbMidiPortQueue&) = delete;
    UsbMidiPortQueue& operator=(const UsbMidiPortQueue&) = delete;

    // Detaches the queue from its engine: no more kicks or reports.
    void Unbind();

    // Queues a client's bytes with their time stamp. Result: 1 when the queue keeps references to
    // the buffer (it is reported done later), 0 when the bytes are fully taken, 0x80070057 without
    // engine or with cookie 0.
    HRESULT Enqueue(ULONG64 time, const BYTE* bytes, ULONG length, ULONG_PTR cookie);
    // At most one packet due by dueTime ({255, 0, 0, 0} when none) and the time from dueTime to
    // the next event (0 = ask again now, NoTime = nothing queued). Result 0.
    HRESULT NextPacket(ULONG64 dueTime, BYTE* packet, ULONG64* timeToNext);
    // Drops every event of the cookie, in both lists: a client that goes leaves nothing to be
    // sent after it, however far ahead its events were stamped.
    void Flush(ULONG_PTR cookie);
    // Drops every SysEx event.
    void Clear();
    // Absolute time of the next event as of the last NextPacket (NoTime = none).
    ULONG64 NextEventTime() const { return nextEventTime; }

private:
    struct EventList {
        UsbMidiEvent* head;
        UsbMidiEvent* tail;
        KSPIN_LOCK lock;
    };
    // The state of one Enqueue call.
    struct ParseContext {
        const BYTE* bytes;
        ULONG length;
        ULONG position;
        BYTE runningStatus;
        ULONG references;     // chunks made over this buffer
        MidiDataChunk* chunk; // this buffer's chunk of the SysEx being parsed
    };
    enum ParseResult : LONG { Complete = 0, NeedMore = 1, Error = -1, NoMemory = -2 };

    LONG ParseBytes(UsbMidiEvent* event, ParseContext& context);
    LONG AppendSysEx(UsbMidiEvent* event, ParseContext& context);
    // Links an event into its list (not again when already linked); kicks the engine when it
    // became the head.
    void Insert(UsbMidiEvent* event);
    // Links after the last event whose time is not later; true when the event became the head.
    static bool InsertSorted(EventList& list, UsbMidiEvent* event);
    static void Unlink(EventList& list, UsbMidiEvent* event);
    // Forms the event's next packet; true while a SysEx has more to come.
    bool EmitPacket(UsbMidiEvent* event, BYTE* packet);
    void NextMainPacket(ULONG64 dueTime, BYTE* packet, ULONG64& timeToNext);
    UsbMidiEvent* FirstDispatchable();
    // Unlinks and releases an event, forgetting it as the SysEx being sent and the client's
    // pending event.
    void Remove(UsbMidiEvent* event, MidiClientData* data);
    // Returns the event to the pool, reporting each buffer its chunks still refer to.
    void Release(UsbMidiEvent* event);
    void ReleaseAll(EventList& list);

    // Counts up to max SysEx bytes still to read from the event's chunks.
    static ULONG Available(const UsbMidiEvent* event, ULONG max);
    BYTE TakeByte(UsbMidiEvent* event);
    bool CanFormPacket(const UsbMidiEvent* event) const;
    void ReportDone(ULONG_PTR cookie, const BYTE* buffer);

    EventList main;
    EventList realTime;
    UsbMidiEngine* engine;
    UsbMidiEvent* sending = nullptr; // the SysEx being sent
    ULONG64 nextEventTime = NoTime;
    KSPIN_LOCK queueLock;
    UsbMidiEventPool* pool;
};
