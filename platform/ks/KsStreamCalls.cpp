// The public calls of stream pointers and processing.
#include "platform/ks/KsPin.h"

namespace {

// May give null, which the calls taking a PKSPIN check for.
ks::Pin* PinOf(PKSPIN pin) {
    return ks::AsPin(ks::HeaderOf(pin));
}

// Dereferences the pin unchecked, so a stream pointer may be used only while its Pin still leads
// to a live pin object.
ks::Queue& QueueOf(PKSSTREAM_POINTER pointer) {
    return PinOf(pointer->Pin)->queue;
}

// Goes from the record the driver holds back to the queue's own StreamPointer, which the queue's
// methods work on.
ks::StreamPointer& Pointer(PKSSTREAM_POINTER pointer) {
    return *ks::Queue::From(pointer);
}

} // namespace

PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN pin, KSSTREAM_POINTER_STATE state) {
    ks::Pin* object = PinOf(pin);
    return object ? object->queue.LeadingEdge(state) : nullptr;
}

NTSTATUS KsStreamPointerLock(PKSSTREAM_POINTER streamPointer) {
    return QueueOf(streamPointer).Lock(Pointer(streamPointer));
}

void KsStreamPointerUnlock(PKSSTREAM_POINTER streamPointer, BOOLEAN eject) {
    QueueOf(streamPointer).Unlock(Pointer(streamPointer), eject != 0);
}

NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER streamPointer) {
    return QueueOf(streamPointer).Advance(Pointer(streamPointer));
}

// The last argument, false here, is the unlock request: the pointer is not asked to unlock after
// moving, whereas eject is the caller's choice.
NTSTATUS KsStreamPointerAdvanceOffsets(PKSSTREAM_POINTER streamPointer, ULONG inUsed, ULONG outUsed,
                                       BOOLEAN eject) {
    return QueueOf(streamPointer)
        .AdvanceOffsets(Pointer(streamPointer), inUsed, outUsed, eject != 0, false);
}

// The same move with the two flags reversed: never an eject, but an unlock in the same call.
NTSTATUS KsStreamPointerAdvanceOffsetsAndUnlock(PKSSTREAM_POINTER streamPointer, ULONG inUsed,
                                                ULONG outUsed) {
    return QueueOf(streamPointer)
        .AdvanceOffsets(Pointer(streamPointer), inUsed, outUsed, false, true);
}

NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER streamPointer, PFNKSSTREAMPOINTER cancelCallback,
                              ULONG contextSize, PKSSTREAM_POINTER* cloneStreamPointer) {
    return QueueOf(streamPointer)
        .Clone(Pointer(streamPointer), cancelCallback, contextSize, cloneStreamPointer);
}

// When walking the clones, fetch KsStreamPointerGetNextClone before deleting, because that call
// needs the current pointer.
void KsStreamPointerDelete(PKSSTREAM_POINTER streamPointer) {
    QueueOf(streamPointer).Delete(Pointer(streamPointer));
}

PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN pin) {
    ks::Pin* object = PinOf(pin);
    return object ? object->queue.FirstClone() : nullptr;
}

PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER streamPointer) {
    return QueueOf(streamPointer).NextClone(Pointer(streamPointer));
}

// The result is STATUS_SUCCESS whatever status is passed; the given code is only handed to the
// queue for the pointer's frame.
NTSTATUS KsStreamPointerSetStatusCode(PKSSTREAM_POINTER streamPointer, NTSTATUS status) {
    QueueOf(streamPointer).SetStatus(Pointer(streamPointer), status);
    return STATUS_SUCCESS;
}

// A pin that resolves to null is ignored silently, so the caller gets no sign that no processing
// was attempted.
void KsPinAttemptProcessing(PKSPIN pin, BOOLEAN asynchronous) {
    if (ks::Pin* object = PinOf(pin))
        object->processing.Attempt(asynchronous != 0);
}
