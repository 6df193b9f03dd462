/*
 * Creates a pin on a filter's file object, drives it through its streaming life and takes it down
 * again. Create checks the record, then builds and links the pin under the filter's control mutex;
 * the pin then holds both the filter's life and a reference to it. Stream hands requests to the
 * queue and triggers processing, which asks MayProcess before calling the driver. State, format,
 * reset and teardown changes are serialised by the control mutex, while the master clock has its
 * own spin lock. Teardown stops and empties the pin, and Destroy later frees its memory and gives
 * back the filter reference.
 */
#include "platform/ks/KsPin.h"

#include "platform/ks/KsClock.h"
#include "platform/ks/KsFilter.h"
#include "platform/ks/KsGuids.h"
#include "platform/ks/KsPool.h"
#include "platform/ks/KsRequest.h"

namespace ks {

namespace {

// Only the range side may hold the wildcard. A format that itself carries the wildcard GUID fits
// nothing but a range with that same GUID.
bool Fits(const GUID& range, const GUID& format, const GUID& wildcard) {
    return range == wildcard || range == format;
}

// Copies exactly `size` bytes, so callers must first have checked the format's own FormatSize
// against the bytes they hold. Returns null when pool runs out; the caller owns the block.
PKSDATAFORMAT CopyFormat(const BYTE* format, ULONG size) {
    auto* copy = static_cast<PKSDATAFORMAT>(ExAllocatePoolWithTag(NonPagedPool, size, kFormatTag));
    if (copy)
        std::memcpy(copy, format, size);
    return copy;
}

} // namespace

// Gives null for an object of another kind, which callers use to tell pins from filters.
Pin* AsPin(Header* header) {
    return ObjectOf<Pin, KSPIN>(header, Kind::Pin);
}

// The queue takes its direction from the descriptor argument because `pub` is zeroed and filled
// only in the body, after the members are constructed.
Pin::Pin(Filter& filter, PFILE_OBJECT file, ULONG id, const KSPIN_DESCRIPTOR_EX& descriptor)
    : FileContext(header, file), queue(pub, descriptor.PinDescriptor.DataFlow == KSPIN_DATAFLOW_IN),
      processing(*this), filter_(&filter) {
    header = Header{Kind::Pin, 0, filter.header.device};
    std::memset(static_cast<void*>(&pub), 0, sizeof pub);
    pub.Descriptor = &descriptor;
    pub.Bag = &bag;
    pub.Id = id;
    pub.Communication = descriptor.PinDescriptor.Communication;
    pub.StreamHeaderSize = sizeof(KSSTREAM_HEADER);
    pub.DataFlow = descriptor.PinDescriptor.DataFlow;
    // Starting at STOP lets a master clock be set before the first state change and makes SetState
    // walk up from the bottom.
    pub.DeviceState = pub.ClientState = KSSTATE_STOP;
    pub.ResetState = KSRESET_END;
    sibling.owner = this;
    InitializeList(sibling.entry);
    KeInitializeSpinLock(&clockLock_);
}

// Compares only the three GUIDs, not sizes or the bytes behind the header. Null range entries are
// skipped, and a pin without ranges matches nothing.
const KSDATARANGE* Pin::MatchingRange(const KSPIN_DESCRIPTOR_EX& descriptor,
                                      const KSDATAFORMAT& format) {
    const KSPIN_DESCRIPTOR& pin = descriptor.PinDescriptor;
    for (ULONG i = 0; pin.DataRanges && i < pin.DataRangesCount; ++i) {
        const KSDATARANGE* range = pin.DataRanges[i];
        if (range && Fits(range->MajorFormat, format.MajorFormat, KSDATAFORMAT_TYPE_WILDCARD) &&
            Fits(range->SubFormat, format.SubFormat, KSDATAFORMAT_SUBTYPE_WILDCARD) &&
            Fits(range->Specifier, format.Specifier, KSDATAFORMAT_SPECIFIER_WILDCARD))
            return range;
    }
    return nullptr;
}

// Cheap checks on the record come first, without the mutex; whatever depends on the filter's pins
// or calls the driver runs with it held. A failure after that point falls through to the common
// exit, so the mutex and the request entry are given back.
NTSTATUS Pin::Create(Filter& filter, PIRP irp, PFILE_OBJECT file, const BYTE* record,
                     size_t length) {
    // KSPIN_CONNECT carries a handle: only clients of the build's pointer width create pins.
    if (IoIs32bitProcess(irp))
        return STATUS_NOT_SUPPORTED;
    if (length < sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT))
        return STATUS_INVALID_PARAMETER;
    KSPIN_CONNECT connect;
    // The record is a plain byte pointer with no promised alignment, so both structures are copied
    // out before their fields are read.
    std::memcpy(&connect, record, sizeof connect);
    KSDATAFORMAT format;
    std::memcpy(&format, record + sizeof connect, sizeof format);
    // The length check above keeps the subtraction from wrapping. If 100 bytes follow the
    // KSPIN_CONNECT, a FormatSize of 100 passes and 101 is refused.
    if (format.FormatSize < sizeof(KSDATAFORMAT) ||
        format.FormatSize > length - sizeof(KSPIN_CONNECT))
        return STATUS_INVALID_PARAMETER;
    const KSFILTER_DESCRIPTOR& descriptor = filter.Descriptor();
    if (connect.PinId >= descriptor.PinDescriptorsCount)
        return STATUS_INVALID_PARAMETER;
    const KSPIN_DESCRIPTOR_EX& pinDescriptor = *PinDescriptorAt(descriptor, connect.PinId);
    if (!filter.EnterRequest())
        return STATUS_FILE_CLOSED;
    filter.AcquireControl();
    NTSTATUS status = STATUS_SUCCESS;
    const KSDATARANGE* range = nullptr;
    PKSDATAFORMAT copy = nullptr;
    Pin* pin = nullptr;
    // Counting and the later AddPin happen under one hold of the mutex, so two creates cannot both
    // take the last free instance.
    if (filter.PinCount(connect.PinId) >= pinDescriptor.InstancesPossible)
        status = STATUS_UNSUCCESSFUL;
    else if (!(range = MatchingRange(pinDescriptor, format)))
        status = STATUS_NO_MATCH;
    else if (!(copy = CopyFormat(record + sizeof connect, format.FormatSize)) ||
             !(pin =
                   PoolNew<Pin>(kPinTag, sizeof(Pin), filter, file, connect.PinId, pinDescriptor)))
        status = STATUS_INSUFFICIENT_RESOURCES;
    if (pin) {
        pin->pub.ConnectionInterface = connect.Interface;
        pin->pub.ConnectionMedium = connect.Medium;
        pin->pub.ConnectionPriority = connect.Priority;
        pin->pub.ConnectionFormat = copy;
        // The file object leads to the pin while the driver's callbacks run; the failure branch
        // clears it before the pin is freed, so no dangling pointer stays behind.
        file->FsContext = &pin->header;
        const KSPIN_DISPATCH* dispatch = pinDescriptor.Dispatch;
        // The old format is null because this is the pin's first. A refusal here also skips the
        // driver's Create.
        if (dispatch && dispatch->SetDataFormat)
            status = dispatch->SetDataFormat(&pin->pub, nullptr, nullptr, range, nullptr);
        if (NT_SUCCESS(status) && dispatch && dispatch->Create)
            status = dispatch->Create(&pin->pub, irp);
        if (NT_SUCCESS(status)) {
            filter.AddPin(*pin);
            // Teardown undoes HoldLife with ReleaseLife, and Destroy undoes AddRef. The failure
            // branch deletes the pin directly instead of through Destroy because neither was taken
            // yet.
            filter.HoldLife();
            filter.AddRef();
        } else {
            file->FsContext = nullptr;
            pin->bag.FreeAll();
            PoolDelete(pin, kPinTag);
        }
    }
    // Covers both a failed pin allocation and a driver refusal. After success the copy belongs to
    // the pin.
    if (!NT_SUCCESS(status) && copy)
        ExFreePoolWithTag(copy, kFormatTag);
    filter.ReleaseControl();
    filter.LeaveRequest();
    return status;
}

// True also promises that the Process pointer is set, since Processing::Run calls it unchecked. At
// PAUSE with a frame waiting the answer is yes, unless the pin processes in RUN only.
bool Pin::MayProcess() {
    const KSPIN_DISPATCH* dispatch = Descriptor().Dispatch;
    if (!dispatch || !dispatch->Process)
        return false;
    KSSTATE state = State();
    ULONG flags = Descriptor().Flags;
    if (state < KSSTATE_PAUSE ||
        (state != KSSTATE_RUN && (flags & KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY)))
        return false;
    return (flags & KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING) || queue.FrameWaiting();
}

// STOP to RUN asks the driver for ACQUIRE, PAUSE and RUN in turn. If it refuses the last,
// DeviceState stays at PAUSE and ClientState keeps its earlier value.
NTSTATUS Pin::SetState(KSSTATE to) {
    if (to > KSSTATE_RUN)
        return STATUS_INVALID_PARAMETER;
    const KSPIN_DISPATCH* dispatch = Descriptor().Dispatch;
    KSSTATE current = State();
    while (current != to) {
        auto next = static_cast<KSSTATE>(current < to ? current + 1 : current - 1);
        NTSTATUS status = dispatch && dispatch->SetDeviceState
                              ? dispatch->SetDeviceState(&pub, next, current)
                              : STATUS_SUCCESS;
        if (!NT_SUCCESS(status))
            return status;
        // Published only after the driver accepted the step; pairs with the acquire load in
        // State(), which processing reads without the mutex.
        __atomic_store_n(&pub.DeviceState, next, __ATOMIC_RELEASE);
        current = next;
        if (current == KSSTATE_STOP)
            queue.Flush(STATUS_CANCELLED);
    }
    pub.ClientState = to;
    return STATUS_SUCCESS;
}

NTSTATUS Pin::SetFormat(const BYTE* format, ULONG length) {
    KSDATAFORMAT head;
    if (length < sizeof head)
        return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(&head, format, sizeof head);
    if (head.FormatSize < sizeof head || head.FormatSize > length)
        return STATUS_INVALID_PARAMETER;
    const KSDATARANGE* range = MatchingRange(Descriptor(), head);
    if (!range)
        return STATUS_NO_MATCH;
    // Copies FormatSize bytes, not `length`: of 100 bytes with a FormatSize of 72, the last 28 are
    // ignored.
    PKSDATAFORMAT copy = CopyFormat(format, head.FormatSize);
    if (!copy)
        return STATUS_INSUFFICIENT_RESOURCES;
    PKSDATAFORMAT old = pub.ConnectionFormat;
    // The driver sees the new format in the pin and the old one as an argument. A refusal puts the
    // old pointer back, so exactly one of the two blocks is freed on either path.
    pub.ConnectionFormat = copy;
    const KSPIN_DISPATCH* dispatch = Descriptor().Dispatch;
    NTSTATUS status = dispatch && dispatch->SetDataFormat
                          ? dispatch->SetDataFormat(&pub, old, nullptr, range, nullptr)
                          : STATUS_SUCCESS;
    PKSDATAFORMAT unused = NT_SUCCESS(status) ? old : copy;
    if (!NT_SUCCESS(status))
        pub.ConnectionFormat = old;
    ExFreePoolWithTag(unused, kFormatTag);
    return status;
}

NTSTATUS Pin::SetMasterClock(HANDLE clock, KPROCESSOR_MODE mode) {
    if (State() != KSSTATE_STOP)
        return STATUS_INVALID_DEVICE_STATE;
    PVOID object = nullptr;
    if (clock) {
        NTSTATUS status =
            ObReferenceObjectByHandle(clock, 0, *IoFileObjectType, mode, &object, nullptr);
        if (!NT_SUCCESS(status))
            return status;
        // The handle may name any file object, so its header must prove to be a clock before the
        // reference is kept.
        if (!AsClock(HeaderOfFile(static_cast<PFILE_OBJECT>(object)))) {
            ObDereferenceObject(object);
            return STATUS_INVALID_PARAMETER;
        }
    }
    KIRQL irql;
    KeAcquireSpinLock(&clockLock_, &irql);
    PFILE_OBJECT old = masterClock_;
    masterClock_ = static_cast<PFILE_OBJECT>(object);
    KeReleaseSpinLock(&clockLock_, irql);
    // Dropped outside the spin lock, because this may be the last reference and start the object's
    // deletion.
    if (old)
        ObDereferenceObject(old);
    return STATUS_SUCCESS;
}

NTSTATUS Pin::GetReferenceClock(PIKSREFERENCECLOCK* interface) {
    *interface = nullptr;
    KIRQL irql;
    KeAcquireSpinLock(&clockLock_, &irql);
    PFILE_OBJECT clock = masterClock_;
    // Referenced under the lock, so a concurrent SetMasterClock cannot free the clock while the
    // interface is being built from it.
    if (clock)
        ObReferenceObject(clock);
    KeReleaseSpinLock(&clockLock_, irql);
    if (!clock)
        return STATUS_UNSUCCESSFUL;
    *interface = CreateReferenceClock(clock);
    ObDereferenceObject(clock);
    return *interface ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS Pin::Reset(KSRESET reset) {
    if (reset != KSRESET_BEGIN && reset != KSRESET_END)
        return STATUS_INVALID_PARAMETER;
    filter_->AcquireControl();
    pub.ResetState = reset;
    // Refusal starts before the flush, so no request can slip in behind it. KSRESET_END lifts it
    // again.
    queue.SetRefusing(reset == KSRESET_BEGIN);
    if (reset == KSRESET_BEGIN) {
        const KSPIN_DISPATCH* dispatch = Descriptor().Dispatch;
        if (dispatch && dispatch->Reset)
            dispatch->Reset(&pub);
        queue.Flush(STATUS_CANCELLED);
    }
    filter_->ReleaseControl();
    return STATUS_SUCCESS;
}

NTSTATUS Pin::Stream(PIRP irp, bool write) {
    // Stream headers carry pointers: only clients of the build's pointer width stream.
    if (IoIs32bitProcess(irp))
        return CompleteIrp(irp, STATUS_NOT_SUPPORTED);
    // Writes go to pins whose data flows in and reads to the others; a read on a KSPIN_DATAFLOW_IN
    // pin is refused.
    if (write != (pub.DataFlow == KSPIN_DATAFLOW_IN))
        return CompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG length = stack->Parameters.DeviceIoControl.OutputBufferLength;
    if (length < sizeof(KSSTREAM_HEADER))
        return CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    if (!irp->UserBuffer)
        return CompleteIrp(irp, STATUS_ACCESS_VIOLATION);
    Tracker* tracker = CaptureRequest(irp, *this, 0);
    if (!tracker)
        return CompleteIrp(irp, STATUS_INSUFFICIENT_RESOURCES);
    NTSTATUS status = queue.Submit(irp, *tracker);
    // Any other status means the request was not queued and is completed here. Once pending, the
    // IRP belongs to the queue and may be completed during Attempt, so it is not touched again.
    if (status != STATUS_PENDING)
        return CompleteIrp(irp, status);
    if (!(Descriptor().Flags & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING))
        processing.Attempt(false);
    return STATUS_PENDING;
}

void Pin::Teardown(PIRP irp) {
    // Done before taking the mutex: Close waits for running Process calls, and one waiting for the
    // mutex would never end.
    processing.Close();
    filter_->AcquireControl();
    const KSPIN_DISPATCH* dispatch = Descriptor().Dispatch;
    // Down to STOP, one step at a time; the pin closes whatever the driver answers.
    for (KSSTATE current = State(); current != KSSTATE_STOP;) {
        auto next = static_cast<KSSTATE>(current - 1);
        if (dispatch && dispatch->SetDeviceState)
            dispatch->SetDeviceState(&pub, next, current);
        __atomic_store_n(&pub.DeviceState, next, __ATOMIC_RELEASE);
        current = next;
    }
    // Needed even when the pin was already at STOP and the loop above did nothing.
    queue.Flush(STATUS_CANCELLED);
    if (dispatch && dispatch->Close)
        dispatch->Close(&pub, irp);
    queue.Shutdown();
    // Bag items and the format outlive the driver's Close callback, which may still use them.
    bag.FreeAll();
    ExFreePoolWithTag(pub.ConnectionFormat, kFormatTag);
    pub.ConnectionFormat = nullptr;
    // Cannot be refused, since the state is STOP by now and a null handle skips the lookup.
    SetMasterClock(nullptr, KernelMode);
    CompleteHeldRequests("pin");
    filter_->RemovePin(*this);
    filter_->ReleaseControl();
    filter_->ReleaseLife(irp);
    // Comes last, because it may drop the final reference and free the pin.
    Release();
}

void Pin::Destroy() {
    // Saved first because filter_ lies in the block being freed.
    Filter* filter = filter_;
    PoolDelete(this, kPinTag);
    filter->Release();
}

} // namespace ks
