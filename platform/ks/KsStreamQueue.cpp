/*
 * Splits stream IRPs into frames with locked, mapped memory, and lets a leading edge and its
 * clones walk them. Submit appends frames to one list; advancing, unlocking, cancelling or
 * flushing marks them passed, while clones pin the frames they stand on. CollectDone takes
 * finished frames off the front under the lock, and Finish completes the requests whose last frame
 * has gone. Cancellation and completion compete for an IRP: the result of IoSetCancelRoutine and
 * two flags in the request decide which side completes it. Shutdown must run before the
 * destructor, which frees just the cached clones.
 */
#include "platform/ks/KsStreamQueue.h"

#include "platform/ks/KsFaults.h"
#include "platform/ks/KsPool.h"
#include "platform/ks/KsRequest.h"

#include <algorithm>

namespace ks {

namespace {

// Clones with at most this much context come from, and go back to, a small cache of the queue's,
// so that cloning per frame does not allocate once the cache is warm.
constexpr ULONG kCachedContext = 64;
constexpr ULONG kCacheDepth = 32;

// StreamRequest already declares one Frame, so the size is counted from the array's offset: three
// frames need that offset plus three Frames, not four.
size_t RequestBytes(ULONG frames) {
    return offsetof(StreamRequest, frames) + static_cast<size_t>(frames) * sizeof(Frame);
}

void UnlockFrames(StreamRequest& request, ULONG frames) {
    for (ULONG i = 0; i < frames; ++i)
        if (PMDL mdl = request.frames[i].mdl) {
            MmUnlockPages(mdl);
            IoFreeMdl(mdl);
        }
}

// Locks a frame's bytes; the failure status when they cannot be probed or mapped.
NTSTATUS LockFrame(Frame& frame, KPROCESSOR_MODE mode, bool input) {
    PMDL mdl = IoAllocateMdl(frame.header->Data, frame.count, 0, 0, nullptr);
    if (!mdl)
        return STATUS_INSUFFICIENT_RESOURCES;
    try {
        MmProbeAndLockPages(mdl, mode, input ? IoReadAccess : IoWriteAccess);
    } catch (const NtException& e) {
        IoFreeMdl(mdl);
        return e.Status();
    }
    frame.data = static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
    if (!frame.data) {
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Set last, so a frame that failed above carries no MDL for UnlockFrames to release a second
    // time.
    frame.mdl = mdl;
    return STATUS_SUCCESS;
}

} // namespace

Queue::Queue(KSPIN& pin, bool input) : pin_(pin), input_(input) {
    KeInitializeSpinLock(&lock_);
    InitializeList(frames_);
    InitializeList(clones_);
    InitializeList(cache_);
    std::memset(static_cast<void*>(&leading_), 0, sizeof leading_);
    leading_.pub.Pin = &pin;
    leading_.pub.Offset = input ? &leading_.pub.OffsetIn : &leading_.pub.OffsetOut;
    leading_.leadingEdge = true;
    InitializeList(leading_.link);
}

Queue::~Queue() {
    while (!ListEmpty(cache_)) {
        LIST_ENTRY* link = cache_.Flink;
        Unlink(*link);
        ExFreePoolWithTag(CONTAINING_RECORD(link, StreamPointer, link), kPointerTag);
    }
}

NTSTATUS Queue::Submit(PIRP irp, Tracker& tracker) {
    if (refusing_.load(std::memory_order_acquire))
        return STATUS_DEVICE_NOT_READY;
    auto* headers = static_cast<BYTE*>(tracker.data);
    ULONG length = tracker.dataLength;
    ULONG count = 0;
    for (ULONG offset = 0; offset < length; ++count) {
        // offset never exceeds length here, so the subtraction cannot wrap, and the minimum size
        // rules out a zero Size that would loop forever. With 128 bytes and two headers of Size
        // 64, count ends at 2; a second Size of 72 is refused because 64 bytes remain.
        if (length - offset < sizeof(KSSTREAM_HEADER))
            return STATUS_INVALID_PARAMETER;
        auto* header = reinterpret_cast<PKSSTREAM_HEADER>(headers + offset);
        if (header->Size < sizeof(KSSTREAM_HEADER) || header->Size % 8 ||
            header->Size > length - offset || (input_ && header->DataUsed > header->FrameExtent))
            return STATUS_INVALID_PARAMETER;
        offset += header->Size;
    }
    if (!count)
        return STATUS_INVALID_PARAMETER;
    auto* request = static_cast<StreamRequest*>(
        ExAllocatePoolWithTag(NonPagedPool, RequestBytes(count), kStreamTag));
    if (!request)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(static_cast<void*>(request), 0, RequestBytes(count));
    request->irp = irp;
    request->queue = this;
    request->frameCount = count;
    request->pending = count;
    ULONG offset = 0;
    for (ULONG i = 0; i < count; ++i) {
        Frame& frame = request->frames[i];
        frame.request = request;
        frame.header = reinterpret_cast<PKSSTREAM_HEADER>(headers + offset);
        offset += frame.header->Size;
        frame.count = input_ ? frame.header->DataUsed : frame.header->FrameExtent;
        if (!input_)
            frame.header->DataUsed = 0;
        NTSTATUS status =
            frame.count ? LockFrame(frame, irp->RequestorMode, input_) : STATUS_SUCCESS;
        if (!NT_SUCCESS(status)) {
            UnlockFrames(*request, i);
            ExFreePoolWithTag(request, kStreamTag);
            return status;
        }
    }
    // The last step that can fail: past it the IRP is marked pending and STATUS_PENDING must be
    // returned. CompleteRequest gives the run-down back with Leave.
    if (!requests_.Enter()) {
        UnlockFrames(*request, count);
        ExFreePoolWithTag(request, kStreamTag);
        return STATUS_DEVICE_NOT_READY;
    }
    IoMarkIrpPending(irp);
    irp->Tail.Overlay.DriverContext[0] = request;
    LIST_ENTRY completed;
    InitializeList(completed);
    KIRQL irql;
    Acquire(&irql);
    for (ULONG i = 0; i < count; ++i) {
        Frame& frame = request->frames[i];
        // An empty frame has nothing to walk: the leading edge never stops on it.
        frame.passed = frame.count == 0;
        InsertTail(frames_, frame.link);
    }
    IoSetCancelRoutine(irp, CancelRoutine);
    // The IRP may have been cancelled before it had a routine to call. Getting the routine back
    // means nobody else will run it, so this thread does; null means the canceller already has it.
    bool cancelNow = irp->Cancel && IoSetCancelRoutine(irp, nullptr);
    SettleLeadingEdge();
    // A request of empty frames is already passed, so with nothing queued ahead of it, it can
    // complete within Submit.
    CollectDone(completed);
    Release(irql);
    Finish(completed);
    if (cancelNow) {
        IoAcquireCancelSpinLock(&irp->CancelIrql);
        CancelRoutine(nullptr, irp);
    }
    return STATUS_PENDING;
}

Frame* Queue::NextFrame(Frame* after, bool skipPassed) {
    for (LIST_ENTRY* link = after ? after->link.Flink : frames_.Flink; link != &frames_;
         link = link->Flink) {
        Frame* frame = CONTAINING_RECORD(link, Frame, link);
        if (!skipPassed || !frame->passed)
            return frame;
    }
    return nullptr;
}

void Queue::Place(StreamPointer& pointer, Frame* frame) {
    pointer.frame = frame;
    pointer.pub.StreamHeader = frame ? frame->header : nullptr;
    KSSTREAM_POINTER_OFFSET& offset = input_ ? pointer.pub.OffsetIn : pointer.pub.OffsetOut;
    offset.Data = frame ? frame->data : nullptr;
    offset.Count = offset.Remaining = frame ? frame->count : 0;
}

// The edge has no frame after it ran off the end or was flushed; it then takes the first frame not
// yet passed. Otherwise it stays put.
void Queue::SettleLeadingEdge() {
    if (!leading_.frame)
        if (Frame* frame = NextFrame(nullptr, true))
            Place(leading_, frame);
}

void Queue::Pass(Frame& frame) {
    frame.passed = true;
}

// Needs the edge to be on a frame. That frame stays linked until a later CollectDone, so NextFrame
// can still start from it. The lock flag carries over to the next frame and is dropped when there
// is none.
NTSTATUS Queue::MoveLeadingEdge() {
    Frame* current = leading_.frame;
    Pass(*current);
    Frame* next = NextFrame(current, true);
    Place(leading_, next);
    if (next)
        return STATUS_SUCCESS;
    leading_.locked = false;
    return STATUS_DEVICE_NOT_READY;
}

// Frames leave strictly from the front. With frames 1, 2, 3 passed and a single clone, on 1,
// nothing leaves; deleting that clone releases all three. Callers hold the lock and hand
// `completed` to Finish after releasing it.
void Queue::CollectDone(LIST_ENTRY& completed) {
    while (!ListEmpty(frames_)) {
        Frame* frame = CONTAINING_RECORD(frames_.Flink, Frame, link);
        if (!frame->passed || frame->clones > 0)
            break;
        Unlink(frame->link);
        StreamRequest* request = frame->request;
        if (--request->pending)
            continue;
        // Done. A cancel routine that is about to run, or running, completes it instead.
        if (IoSetCancelRoutine(request->irp, nullptr) || request->cancelFinished)
            InsertTail(completed, request->done);
        else
            request->completeInCancel = true;
    }
}

void Queue::Finish(LIST_ENTRY& completed) {
    while (!ListEmpty(completed)) {
        auto* request = CONTAINING_RECORD(completed.Flink, StreamRequest, done);
        Unlink(request->done);
        CompleteRequest(request);
    }
}

// The IRP gets the first failure in frame order: success, cancelled, success gives
// STATUS_CANCELLED. Pages are unlocked before completion, since the submitter may reuse the memory
// from then on.
void Queue::CompleteRequest(StreamRequest* request) {
    PIRP irp = request->irp;
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG i = 0; i < request->frameCount && NT_SUCCESS(status); ++i)
        status = request->frames[i].status;
    UnlockFrames(*request, request->frameCount);
    ExFreePoolWithTag(request, kStreamTag);
    irp->Tail.Overlay.DriverContext[0] = nullptr;
    CompleteIrp(irp, status,
                IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength);
    // Must stay last: Shutdown may be waiting in Close for this, and the queue can be destroyed
    // once that returns.
    requests_.Leave();
}

// Runs from the I/O manager or by hand from Submit. The request stays valid meanwhile:
// IoSetCancelRoutine now returns null and cancelFinished is false, so a concurrent CollectDone
// just sets completeInCancel.
void Queue::CancelRoutine(PDEVICE_OBJECT, PIRP irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto* request = static_cast<StreamRequest*>(irp->Tail.Overlay.DriverContext[0]);
    Queue& queue = *request->queue;
    LIST_ENTRY completed, callbacks;
    InitializeList(completed);
    InitializeList(callbacks);
    KIRQL irql;
    queue.Acquire(&irql);
    if (!request->completeInCancel) {
        for (ULONG i = 0; i < request->frameCount; ++i) {
            Frame& frame = request->frames[i];
            frame.cancelled = true;
            if (NT_SUCCESS(frame.status))
                frame.status = STATUS_CANCELLED;
            // An unlocked edge is moved off the frame, and moved again if it lands on the
            // request's next one. A locked edge stays, since its holder may be using the data;
            // Unlock moves it later.
            if (queue.leading_.frame == &frame) {
                if (!queue.leading_.locked)
                    queue.MoveLeadingEdge();
            } else {
                queue.Pass(frame);
            }
        }
        for (LIST_ENTRY* link = queue.clones_.Flink; link != &queue.clones_; link = link->Flink) {
            StreamPointer* clone = CONTAINING_RECORD(link, StreamPointer, link);
            // The hold keeps the clone's memory through the callback, even if the callback deletes
            // the clone. cancelNotified limits it to one call.
            if (clone->cancel && !clone->cancelNotified && clone->frame->request == request) {
                clone->cancelNotified = true;
                ++clone->holds;
                InsertTail(callbacks, clone->cancelLink);
            }
        }
        queue.CollectDone(completed);
    }
    queue.Release(irql);
    while (!ListEmpty(callbacks)) {
        StreamPointer* clone = CONTAINING_RECORD(callbacks.Flink, StreamPointer, cancelLink);
        Unlink(clone->cancelLink);
        KIRQL old;
        // The callback runs at DISPATCH_LEVEL but without the queue's lock, so it can call Delete,
        // which takes that lock.
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        clone->cancel(&clone->pub);
        KeLowerIrql(old);
        queue.Acquire(&irql);
        if (--clone->holds == 0 && clone->deleted)
            queue.FreeClone(*clone);
        queue.CollectDone(completed);
        queue.Release(irql);
    }
    queue.Acquire(&irql);
    // From here on CollectDone completes the request itself, which is how one still held by a
    // clone or queued behind earlier frames ends later. If it became done meanwhile, it is
    // completed here.
    request->cancelFinished = true;
    if (request->completeInCancel) {
        request->completeInCancel = false;
        InsertTail(completed, request->done);
    }
    queue.Release(irql);
    queue.Finish(completed);
}

PKSSTREAM_POINTER Queue::LeadingEdge(KSSTREAM_POINTER_STATE state) {
    KIRQL irql;
    Acquire(&irql);
    SettleLeadingEdge();
    PKSSTREAM_POINTER result = nullptr;
    if (leading_.frame &&
        (state == KSSTREAM_POINTER_STATE_UNLOCKED || !leading_.frame->cancelled)) {
        if (state == KSSTREAM_POINTER_STATE_LOCKED)
            leading_.locked = true;
        result = &leading_.pub;
    }
    Release(irql);
    return result;
}

bool Queue::FrameWaiting() {
    KIRQL irql;
    Acquire(&irql);
    SettleLeadingEdge();
    bool waiting = leading_.frame != nullptr;
    Release(irql);
    return waiting;
}

NTSTATUS Queue::Lock(StreamPointer& pointer) {
    KIRQL irql;
    Acquire(&irql);
    NTSTATUS status = STATUS_DEVICE_NOT_READY;
    if (pointer.frame && !pointer.frame->cancelled) {
        pointer.locked = true;
        status = STATUS_SUCCESS;
    }
    Release(irql);
    return status;
}

void Queue::Unlock(StreamPointer& pointer, bool eject) {
    LIST_ENTRY completed;
    InitializeList(completed);
    KIRQL irql;
    Acquire(&irql);
    pointer.locked = false;
    // A frame cancelled under the locked leading edge is left as soon as it is unlocked.
    if (pointer.leadingEdge && pointer.frame && (eject || pointer.frame->cancelled))
        MoveLeadingEdge();
    CollectDone(completed);
    Release(irql);
    Finish(completed);
}

// Ejects with zero bytes used, so the edge leaves its frame with DataUsed unchanged; a clone on a
// frame stays there and gets STATUS_SUCCESS.
NTSTATUS Queue::Advance(StreamPointer& pointer) {
    return AdvanceOffsets(pointer, 0, 0, true, false);
}

NTSTATUS Queue::AdvanceOffsets(StreamPointer& pointer, ULONG inUsed, ULONG outUsed, bool eject,
                               bool unlock) {
    LIST_ENTRY completed;
    InitializeList(completed);
    KIRQL irql;
    Acquire(&irql);
    NTSTATUS status = STATUS_DEVICE_NOT_READY;
    if (Frame* frame = pointer.frame) {
        KSSTREAM_POINTER_OFFSET& offset = input_ ? pointer.pub.OffsetIn : pointer.pub.OffsetOut;
        // Use beyond the end is clipped: with Remaining 100 and outUsed 160 on an output pin,
        // DataUsed grows by 100 and Remaining reaches 0, which moves the leading edge on. The
        // status is then the move's, so STATUS_DEVICE_NOT_READY can follow bytes that were
        // counted.
        ULONG used = std::min(input_ ? inUsed : outUsed, offset.Remaining);
        offset.Data += used;
        offset.Remaining -= used;
        // A plain advance leaves the header alone: a clone's owner may be writing it.
        if (!input_ && used != 0)
            frame->header->DataUsed += used;
        status = STATUS_SUCCESS;
        // A clone stays on its frame; the leading edge moves on at the frame's end.
        if (pointer.leadingEdge && (offset.Remaining == 0 || eject))
            status = MoveLeadingEdge();
    }
    if (unlock) {
        pointer.locked = false;
        // As Unlock: a frame cancelled under the locked leading edge is left now.
        if (pointer.leadingEdge && pointer.frame && pointer.frame->cancelled)
            MoveLeadingEdge();
    }
    CollectDone(completed);
    Release(irql);
    Finish(completed);
    return status;
}

NTSTATUS Queue::Clone(StreamPointer& pointer, PFNKSSTREAMPOINTER cancel, ULONG contextSize,
                      PKSSTREAM_POINTER* clone) {
    *clone = nullptr;
    // Small contexts are rounded up so that their blocks are interchangeable: 16 becomes 64 and
    // uses the cache, 200 stays 200 and goes to the pool.
    ULONG capacity = std::max(contextSize, kCachedContext);
    StreamPointer* fresh = nullptr;
    KIRQL irql;
    if (capacity == kCachedContext) {
        Acquire(&irql);
        if (!ListEmpty(cache_)) {
            LIST_ENTRY* link = cache_.Flink;
            Unlink(*link);
            --cached_;
            fresh = CONTAINING_RECORD(link, StreamPointer, link);
        }
        Release(irql);
    }
    if (!fresh && !(fresh = static_cast<StreamPointer*>(ExAllocatePoolWithTag(
                        NonPagedPool, sizeof(StreamPointer) + capacity, kPointerTag))))
        return STATUS_INSUFFICIENT_RESOURCES;
    // A recycled block still has deleted set and its old context, so it is cleared whole before
    // use.
    std::memset(static_cast<void*>(fresh), 0, sizeof(StreamPointer) + capacity);
    fresh->contextSize = capacity;
    Acquire(&irql);
    Frame* frame = pointer.frame;
    if (!frame) {
        FreeClone(*fresh);
        Release(irql);
        return STATUS_INVALID_PARAMETER;
    }
    fresh->pub.Context = contextSize ? static_cast<PVOID>(fresh + 1) : nullptr;
    fresh->pub.Pin = &pin_;
    fresh->pub.StreamHeader = frame->header;
    fresh->pub.OffsetIn = pointer.pub.OffsetIn;
    fresh->pub.OffsetOut = pointer.pub.OffsetOut;
    fresh->pub.Offset = input_ ? &fresh->pub.OffsetIn : &fresh->pub.OffsetOut;
    fresh->frame = frame;
    fresh->cancel = cancel;
    fresh->locked = pointer.locked;
    ++frame->clones;
    InsertTail(clones_, fresh->link);
    InitializeList(fresh->cancelLink);
    Release(irql);
    *clone = &fresh->pub;
    return STATUS_SUCCESS;
}

// Needs the lock held and the clone off clones_, because the same link threads the cache. A full
// cache sends the block to the pool.
void Queue::FreeClone(StreamPointer& clone) {
    if (clone.contextSize == kCachedContext && cached_ < kCacheDepth) {
        InsertTail(cache_, clone.link);
        ++cached_;
    } else {
        ExFreePoolWithTag(&clone, kPointerTag);
    }
}

void Queue::Delete(StreamPointer& pointer) {
    if (pointer.leadingEdge)
        return;
    LIST_ENTRY completed;
    InitializeList(completed);
    KIRQL irql;
    Acquire(&irql);
    if (pointer.deleted) {
        bool reclaimed = pointer.reclaimed;
        Release(irql);
        if (reclaimed)
            return;
        ReportDriverFault("stream pointer %p of pin %p deleted twice", static_cast<void*>(&pointer),
                          static_cast<void*>(&pin_));
        return;
    }
    // The clone leaves the list and its frame now, which may let CollectDone release the frame.
    // With a cancel callback in progress the memory stays until CancelRoutine drops its hold.
    Unlink(pointer.link);
    if (pointer.frame)
        --pointer.frame->clones;
    pointer.frame = nullptr;
    pointer.deleted = true;
    if (pointer.holds == 0)
        FreeClone(pointer);
    CollectDone(completed);
    Release(irql);
    Finish(completed);
}

PKSSTREAM_POINTER Queue::FirstClone() {
    KIRQL irql;
    Acquire(&irql);
    PKSSTREAM_POINTER first =
        ListEmpty(clones_) ? nullptr : &CONTAINING_RECORD(clones_.Flink, StreamPointer, link)->pub;
    Release(irql);
    return first;
}

PKSSTREAM_POINTER Queue::NextClone(StreamPointer& pointer) {
    KIRQL irql;
    Acquire(&irql);
    // Neither the leading edge nor a deleted clone is on clones_, so following their links would
    // miss the list head that ends the walk.
    LIST_ENTRY* next = pointer.leadingEdge || pointer.deleted ? &clones_ : pointer.link.Flink;
    PKSSTREAM_POINTER result =
        next == &clones_ ? nullptr : &CONTAINING_RECORD(next, StreamPointer, link)->pub;
    Release(irql);
    return result;
}

void Queue::SetStatus(StreamPointer& pointer, NTSTATUS status) {
    KIRQL irql;
    Acquire(&irql);
    if (pointer.frame)
        pointer.frame->status = status;
    Release(irql);
}

// Frames already passed keep their status, and an earlier failure is not overwritten. Frames with
// clones stay queued until those are deleted, so their requests can outlast the call.
void Queue::Flush(NTSTATUS status) {
    LIST_ENTRY completed;
    InitializeList(completed);
    KIRQL irql;
    Acquire(&irql);
    for (LIST_ENTRY* link = frames_.Flink; link != &frames_; link = link->Flink) {
        Frame* frame = CONTAINING_RECORD(link, Frame, link);
        if (!frame->passed) {
            frame->passed = true;
            if (NT_SUCCESS(frame->status))
                frame->status = status;
        }
    }
    Place(leading_, nullptr);
    leading_.locked = false;
    CollectDone(completed);
    Release(irql);
    Finish(completed);
}

// The order matters: requests are refused, clones let go of their frames, Flush passes what is
// left, and Close then waits. A clone still on a frame would keep its request from completing and
// the wait from ending.
void Queue::Shutdown() {
    SetRefusing(true);
    LIST_ENTRY completed;
    InitializeList(completed);
    KIRQL irql;
    Acquire(&irql);
    while (!ListEmpty(clones_)) {
        StreamPointer* clone = CONTAINING_RECORD(clones_.Flink, StreamPointer, link);
        Unlink(clone->link);
        if (clone->frame)
            --clone->frame->clones;
        clone->frame = nullptr;
        clone->deleted = clone->reclaimed = true;
        if (clone->holds == 0)
            FreeClone(*clone);
    }
    Release(irql);
    Flush(STATUS_CANCELLED);
    requests_.Close();
}

} // namespace ks
