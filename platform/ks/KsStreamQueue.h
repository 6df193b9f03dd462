// A pin's queue of frames and the stream pointers that walk it (the model is in KsStream.h).
//
// Everything below is guarded by the queue's spin lock; IRPs are completed, and clones' cancel
// callbacks called, only after it is released. A stream request holds the queue's run-down from
// submission to completion, so the pin outlives every cancel routine and completion of its
// requests.
#pragma once

#include "platform/ks/KsObject.h"
#include "platform/ks/KsRundown.h"

#include <atomic>

namespace ks {

struct Tracker;
struct StreamRequest;

struct Frame {
    LIST_ENTRY link; // the queue, in submission order
    StreamRequest* request;
    PKSSTREAM_HEADER header; // in the request's captured headers
    PMDL mdl;
    PUCHAR data;
    ULONG count; // bytes a pointer walks: DataUsed of an input frame, FrameExtent of an output one
    LONG clones; // clones on the frame
    bool passed; // the leading edge has left it (or never will)
    bool cancelled;
    NTSTATUS status;
};

struct StreamRequest {
    LIST_ENTRY done; // a list of requests to complete
    PIRP irp;
    class Queue* queue;
    ULONG frameCount;
    ULONG pending;         // frames not yet done
    bool completeInCancel; // done while its cancel routine runs: the routine completes it
    bool cancelFinished;   // its cancel routine has run to its end
    Frame frames[1];
};

struct StreamPointer {
    KSSTREAM_POINTER pub;
    LIST_ENTRY link;       // the pin's clones; the cache while free
    LIST_ENTRY cancelLink; // while its cancel callback is due
    Frame* frame;
    PFNKSSTREAMPOINTER cancel;
    ULONG contextSize;
    LONG holds; // a cancel callback in progress keeps a deleted clone's memory
    bool locked;
    bool leadingEdge;
    bool deleted;
    bool reclaimed; // deleted by the layer when the pin closed
    bool cancelNotified;
};

class Queue {
public:
    Queue(KSPIN& pin, bool input);
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Queues the frames of a stream request whose headers the tracker captured; STATUS_PENDING,
    // or the failure (nothing queued, the IRP still the caller's to complete).
    NTSTATUS Submit(PIRP irp, Tracker& tracker);

    PKSSTREAM_POINTER LeadingEdge(KSSTREAM_POINTER_STATE state);
    // Whether a frame waits at the leading edge.
    bool FrameWaiting();
    NTSTATUS Lock(StreamPointer& pointer);
    void Unlock(StreamPointer& pointer, bool eject);
    NTSTATUS Advance(StreamPointer& pointer);
    NTSTATUS AdvanceOffsets(StreamPointer& pointer, ULONG inUsed, ULONG outUsed, bool eject,
                            bool unlock);
    NTSTATUS Clone(StreamPointer& pointer, PFNKSSTREAMPOINTER cancel, ULONG contextSize,
                   PKSSTREAM_POINTER* clone);
    void Delete(StreamPointer& pointer);
    PKSSTREAM_POINTER FirstClone();
    PKSSTREAM_POINTER NextClone(StreamPointer& pointer);
    void SetStatus(StreamPointer& pointer, NTSTATUS status);

    // Passes every frame from the leading edge on, giving it `status` (STOP, reset).
    void Flush(NTSTATUS status);
    // The pin closes: deletes the clones, completes every frame and waits for every request.
    void Shutdown();
    // Refuses new requests (from a reset's begin to its end).
    void SetRefusing(bool refusing) { refusing_.store(refusing, std::memory_order_release); }

    static StreamPointer* From(PKSSTREAM_POINTER pointer) {
        return reinterpret_cast<StreamPointer*>(pointer);
    }

private:
    static void CancelRoutine(PDEVICE_OBJECT device, PIRP irp);

    // Lock held.
    void Acquire(KIRQL* irql) { KeAcquireSpinLock(&lock_, irql); }
    void Release(KIRQL irql) { KeReleaseSpinLock(&lock_, irql); }
    void SettleLeadingEdge();
    Frame* NextFrame(Frame* after, bool skipPassed);
    void Place(StreamPointer& pointer, Frame* frame);
    NTSTATUS MoveLeadingEdge();
    void Pass(Frame& frame);
    void CollectDone(LIST_ENTRY& completed);
    void FreeClone(StreamPointer& clone);
    // Lock released.
    void Finish(LIST_ENTRY& completed);
    void CompleteRequest(StreamRequest* request);

    KSPIN& pin_;
    const bool input_;
    KSPIN_LOCK lock_;
    LIST_ENTRY frames_;
    LIST_ENTRY clones_;
    LIST_ENTRY cache_; // deleted clones kept for reuse
    ULONG cached_ = 0;
    StreamPointer leading_;
    Rundown requests_;
    std::atomic<bool> refusing_{false};
};

} // namespace ks
