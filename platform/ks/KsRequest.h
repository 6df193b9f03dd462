// Requests as the layer dispatches them. A control request arrives as METHOD_NEITHER sends it:
// the client's request and data buffers. The layer captures both into pool blocks of exactly the
// client's lengths (the data becomes Irp->AssociatedIrp.SystemBuffer), and puts its own
// completion routine in the request's stack location in front of the sender's. However the
// request completes (at once, or later by the driver or the layer), that routine copies the
// Information bytes of the data back to the client (on success or a warning, at most the
// client's length), frees the captures, takes the request off its object's list and calls the
// sender's routine.
#pragma once

#include "platform/ks/KsFileContext.h"

namespace ks {

struct Tracker {
    LIST_ENTRY link;
    PIRP irp;
    FileContext* owner; // null once taken off the owner's list
    PIO_COMPLETION_ROUTINE senderRoutine;
    PVOID senderContext;
    UCHAR senderControl;
    PVOID userData;
    ULONG dataLength;
    PVOID data;
    ULONG requestLength;

    // The captured request follows the record; its block ends with it.
    BYTE* Request() { return reinterpret_cast<BYTE*>(this + 1); }
};

// Captures the request (requestLength bytes from the stack location's Type3InputBuffer, none
// when 0) and the data (the output buffer), tracks the IRP on the owner and installs the
// completion routine. Null when pool runs out (nothing changed).
Tracker* CaptureRequest(PIRP irp, FileContext& owner, ULONG requestLength);

// Completes an IRP the layer still owns.
NTSTATUS CompleteIrp(PIRP irp, NTSTATUS status, ULONG_PTR information = 0);

// Whether the status lets data flow back to the client (success or a warning).
inline bool CopiesBack(NTSTATUS status) {
    return NT_SUCCESS(status) || (static_cast<ULONG>(status) >> 30) == 2;
}

} // namespace ks
