// Streaming through a pin: its queue of frames, the stream pointers that walk it, processing, and
// the pin's reference clock.
//
// Model: IOCTL_KS_WRITE_STREAM (input pins) and IOCTL_KS_READ_STREAM (output pins) carry an
// array of stream headers; each header is one frame whose data the layer has probed and locked.
// Frames queue in submission order. The leading edge is the layer's own stream pointer: it walks
// the queue frame by frame, and a frame it has left is done unless a clone (a stream pointer the
// driver made with KsStreamPointerClone) still holds it. Done frames complete in submission
// order, with their headers written back (DataUsed, OptionsFlags, times) and their status. A
// pointer's offset walks the frame's bytes: DataUsed of an input frame, FrameExtent of an output
// frame, whose DataUsed grows as the offset advances. A locked pointer's frame is not cancelled
// under it.
//
// Processing: one Process call at a time per pin; a trigger during a call runs it once more.
// Arrival of frames triggers processing on the submitting thread (raised to DISPATCH_LEVEL for
// dispatch-level pins) unless the pin has KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING. Processing runs
// only in PAUSE or RUN (RUN alone with KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY) and only while a
// frame waits at the leading edge (unless KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING).
#pragma once

#include "platform/ks/KsObjects.h"

struct KSSTREAM_POINTER_OFFSET {
    union {
        PUCHAR Data;
        PVOID Alignment;
    };
    ULONG Count;
    ULONG Remaining;
};
using PKSSTREAM_POINTER_OFFSET = KSSTREAM_POINTER_OFFSET*;

struct KSSTREAM_POINTER {
    // ContextSize bytes of a clone's own (zeroed); null for the leading edge.
    PVOID Context;
    PKSPIN Pin;
    PKSSTREAM_HEADER StreamHeader;
    // OffsetIn for an input pin, OffsetOut for an output pin.
    PKSSTREAM_POINTER_OFFSET Offset;
    KSSTREAM_POINTER_OFFSET OffsetIn;
    KSSTREAM_POINTER_OFFSET OffsetOut;
};
using PKSSTREAM_POINTER = KSSTREAM_POINTER*;

enum KSSTREAM_POINTER_STATE { KSSTREAM_POINTER_STATE_UNLOCKED = 0, KSSTREAM_POINTER_STATE_LOCKED };

// Called when the frame a clone holds is cancelled; the driver typically deletes the clone.
using PFNKSSTREAMPOINTER = void (*)(PKSSTREAM_POINTER streamPointer);

// The leading edge, locked or not, or null when no frame waits there (or it cannot be locked).
PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN pin, KSSTREAM_POINTER_STATE state);
// STATUS_DEVICE_NOT_READY when the pointer has no frame or its frame was cancelled.
NTSTATUS KsStreamPointerLock(PKSSTREAM_POINTER streamPointer);
// With eject, the leading edge leaves its frame for the next one (a clone stays).
void KsStreamPointerUnlock(PKSSTREAM_POINTER streamPointer, BOOLEAN eject);
// Moves to the next frame. STATUS_DEVICE_NOT_READY when there is none: the leading edge is then
// unlocked and waits for the next frame to arrive; a clone stays where it is.
NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER streamPointer);
// Moves the pointer's offset by the bytes used (inUsed on an input pin, outUsed on an output pin,
// at most what remains). The leading edge moves on to the next frame at the frame's end, or with
// eject, as KsStreamPointerAdvance does; a clone stays on its frame, which it holds until it is
// deleted.
NTSTATUS KsStreamPointerAdvanceOffsets(PKSSTREAM_POINTER streamPointer, ULONG inUsed, ULONG outUsed,
                                       BOOLEAN eject);
NTSTATUS KsStreamPointerAdvanceOffsetsAndUnlock(PKSSTREAM_POINTER streamPointer, ULONG inUsed,
                                                ULONG outUsed);
// A new pointer at the same frame and offset, locked as the source is, with contextSize zeroed
// bytes behind its Context. cancelCallback (may be null) runs when its frame is cancelled.
NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER streamPointer, PFNKSSTREAMPOINTER cancelCallback,
                              ULONG contextSize, PKSSTREAM_POINTER* cloneStreamPointer);
// Deletes a clone, releasing its frame.
void KsStreamPointerDelete(PKSSTREAM_POINTER streamPointer);
// Clones of the pin in the order they were made.
PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN pin);
PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER streamPointer);
// The status the pointer's frame completes with (the first failure of an IRP's frames is the
// IRP's status).
NTSTATUS KsStreamPointerSetStatusCode(PKSSTREAM_POINTER streamPointer, NTSTATUS status);

// Asks for a Process call: at once on the calling thread (at DISPATCH_LEVEL for dispatch-level
// pins), or with asynchronous on the DPC thread (a work item for other pins).
void KsPinAttemptProcessing(PKSPIN pin, BOOLEAN asynchronous);

// A reference clock as a pin's driver sees it: times in 100-ns units.
struct IKsReferenceClock {
    virtual LONG QueryInterface(const GUID& iid, PVOID* object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual LONGLONG GetTime() = 0;
    virtual LONGLONG GetPhysicalTime() = 0;
    virtual LONGLONG GetCorrelatedTime(PLONGLONG systemTime) = 0;
    virtual LONGLONG GetCorrelatedPhysicalTime(PLONGLONG systemTime) = 0;
    virtual NTSTATUS GetResolution(PVOID resolution) = 0;
    virtual NTSTATUS GetState(KSSTATE* state) = 0;

protected:
    ~IKsReferenceClock() = default;
};
using PIKSREFERENCECLOCK = IKsReferenceClock*;

// The clock the client gave the pin (KSPROPERTY_STREAM_MASTERCLOCK), with one reference for the
// caller to Release; STATUS_UNSUCCESSFUL and null without one. The layer's clocks follow the
// virtual clock's interrupt time.
NTSTATUS KsPinGetReferenceClockInterface(PKSPIN pin, PIKSREFERENCECLOCK* interface);
