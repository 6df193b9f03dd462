// The KS test driver, written as an AVStream driver is: a device dispatch table that logs every
// call, a static control filter and a streaming factory made at each start (see KsTestDriver.h).
#include "tests/platform/ks/KsTestDriver.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr ULONG kContextTag = PoolTag("KtCx");

// The module's own storage: it goes with the module when the last holder lets the module go.
KsTestDriverState& State() {
    static KsTestDriverState state{};
    return state;
}

// The increment reserves a slot, so callers on different processors never write the same entry; it
// returns the new count, hence the - 1 that gives the first call slot 0. Once the array is full
// the entry is dropped but callCount goes on rising, so a reader has to bound it by the array's
// length.
void Log(const char* name, ULONG a = 0, ULONG b = 0, ULONG c = 0) {
    KsTestDriverState& s = State();
    LONG index = InterlockedIncrement(&s.callCount) - 1;
    if (index >= static_cast<LONG>(ARRAYSIZE(s.calls)))
        return;
    KsTestCall& call = s.calls[index];
    std::snprintf(call.name, sizeof call.name, "%s", name);
    call.irql = KeGetCurrentIrql();
    call.a = a;
    call.b = b;
    call.c = c;
}

void LogFree(PVOID item) {
    Log(static_cast<const char*>(item));
}

// Device ---------------------------------------------------------------------------------------

extern const KSFILTER_DESCRIPTOR kStreamFilter;

// The flags are bit-fields, which have no address, so they are copied as one ULONG from offset 4,
// behind the 2-byte Size and the 2-byte Version.
ULONG CapabilityFlags(const DEVICE_CAPABILITIES& capabilities) {
    ULONG flags;
    std::memcpy(&flags, reinterpret_cast<const BYTE*>(&capabilities) + 4, sizeof flags);
    return flags;
}

NTSTATUS Add(PKSDEVICE device) {
    Log("Add");
    // A bag item that logs when the device's bag goes.
    KsAcquireDevice(device);
    NTSTATUS status =
        KsAddItemToObjectBag(device->Bag, const_cast<char*>("DeviceBagFreed"), LogFree);
    KsReleaseDevice(device);
    return status;
}

NTSTATUS Start(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST translated,
               PCM_RESOURCE_LIST untranslated) {
    Log("Start", translated ? 1 + translated->Count : 0, untranslated ? 1 + untranslated->Count : 0,
        device->Started);
    // A start of a device that is already started keeps the factory made earlier; going on would
    // make a second one.
    if (device->Started)
        return STATUS_SUCCESS;
    PKSFILTERFACTORY factory = nullptr;
    WCHAR reference[] = u"Streamer";
    NTSTATUS status =
        KsCreateFilterFactory(device->FunctionalDeviceObject, &kStreamFilter, reference, nullptr,
                              KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &factory);
    if (!NT_SUCCESS(status))
        return status;
    HANDLE key;
    // The value is written before the interfaces are enabled, so it is there for whoever finds
    // them. A key that does not open is passed over and does not fail the start; the result of
    // enabling the interfaces does decide it.
    if (NT_SUCCESS(IoOpenDeviceInterfaceRegistryKey(KsFilterFactoryGetSymbolicLink(factory),
                                                    KEY_WRITE, &key))) {
        UNICODE_STRING name = RTL_CONSTANT_STRING(u"TestValue");
        ULONG value = 42;
        ZwSetValueKey(key, &name, 0, REG_DWORD, &value, sizeof value);
        ZwClose(key);
    }
    return KsFilterFactorySetDeviceClassesState(factory, 1);
}

NTSTATUS PostStart(PKSDEVICE) {
    Log("PostStart");
    return STATUS_SUCCESS;
}

NTSTATUS QueryStop(PKSDEVICE, PIRP) {
    Log("QueryStop");
    return STATUS_SUCCESS;
}

void CancelStop(PKSDEVICE, PIRP) {
    Log("CancelStop");
}

// As a driver whose factories go at stop: interfaces disabled, and with no filter open the
// create items freed.
void Stop(PKSDEVICE device, PIRP) {
    Log("Stop", static_cast<ULONG>(State().openFilters));
    KsAcquireDevice(device);
    auto header = *static_cast<KSDEVICE_HEADER*>(device->FunctionalDeviceObject->DeviceExtension);
    for (PKSFILTERFACTORY f = KsDeviceGetFirstChildFilterFactory(device); f;
         f = KsFilterFactoryGetNextSiblingFilterFactory(f)) {
        KsFilterFactorySetDeviceClassesState(f, 0);
        // openFilters counts control and streaming filters together, so one open control filter is
        // enough to keep the create items.
        if (State().openFilters == 0)
            KsFreeObjectCreateItemsByContext(header, f);
    }
    KsReleaseDevice(device);
}

NTSTATUS QueryRemove(PKSDEVICE, PIRP) {
    Log("QueryRemove");
    return STATUS_SUCCESS;
}

void CancelRemove(PKSDEVICE, PIRP) {
    Log("CancelRemove");
}

void Remove(PKSDEVICE, PIRP) {
    Log("Remove");
}

NTSTATUS QueryCapabilities(PKSDEVICE, PIRP, PDEVICE_CAPABILITIES capabilities) {
    Log("QueryCapabilities", CapabilityFlags(*capabilities));
    capabilities->SurpriseRemovalOK = 1;
    return STATUS_SUCCESS;
}

void SurpriseRemoval(PKSDEVICE, PIRP) {
    Log("SurpriseRemoval");
}

NTSTATUS QueryPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from,
                    SYSTEM_POWER_STATE, SYSTEM_POWER_STATE, POWER_ACTION) {
    Log("QueryPower", to, from);
    return STATUS_SUCCESS;
}

void SetPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from) {
    Log("SetPower", to, from);
}

// The entries are matched by position. Several share a signature, such as CancelStop, Stop,
// CancelRemove and Remove, so swapping two of them would still compile.
const KSDEVICE_DISPATCH kDeviceDispatch = {
    Add,          Start,  PostStart,         QueryStop,       CancelStop, Stop,     QueryRemove,
    CancelRemove, Remove, QueryCapabilities, SurpriseRemoval, QueryPower, SetPower, nullptr};

// Control filter --------------------------------------------------------------------------------

struct ControlContext {
    ULONG value;
    LIST_ENTRY parked;
    KSPIN_LOCK lock;
    LONG handlersRunning;
};

// Besides finding the context, this counts the handler call and records whether the caller is a
// 32-bit process, so a handler should call it once. Null means that the IRP led to no filter or
// that the filter's Context is null.
ControlContext* ContextOf(PIRP irp) {
    InterlockedIncrement(&State().handlerCalls);
    InterlockedExchange(&State().last32Bit, IoIs32bitProcess(irp));
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    return filter ? static_cast<ControlContext*>(filter->Context) : nullptr;
}

// The context goes with the filter's bag: what it still holds parked completes with success,
// as a driver's destructor completes its own requests.
void FreeControlContext(PVOID item) {
    auto* context = static_cast<ControlContext*>(item);
    // The list head and the lock lie inside the context, so draining comes before the free. Taking
    // an IRP off the queue also takes its cancel routine away, so each is completed once.
    if (!State().leaveParked)
        while (PIRP irp = KsRemoveIrpFromCancelableQueue(&context->parked, &context->lock,
                                                         KsListEntryHead, KsAcquireAndRemove)) {
            irp->IoStatus.Status = STATUS_SUCCESS;
            irp->IoStatus.Information = 0;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
        }
    Log("ControlContextFreed");
    ExFreePoolWithTag(context, kContextTag);
}

NTSTATUS ControlCreate(PKSFILTER filter, PIRP) {
    if (!filter->Context)
        InterlockedIncrement(&State().filterContextNull);
    auto* context = static_cast<ControlContext*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(ControlContext), kContextTag));
    if (!context)
        return STATUS_INSUFFICIENT_RESOURCES;
    context->value = 0;
    context->handlersRunning = 0;
    context->parked.Flink = context->parked.Blink = &context->parked;
    KeInitializeSpinLock(&context->lock);
    KsAcquireControl(filter);
    NTSTATUS status = KsAddItemToObjectBag(filter->Bag, context, FreeControlContext);
    if (NT_SUCCESS(status))
        status = KsAddItemToObjectBag(filter->Bag, const_cast<char*>("BagItem2"), LogFree);
    KsReleaseControl(filter);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(context, kContextTag);
        return status;
    }
    filter->Context = context;
    State().controlFilter = filter;
    // This failure comes after the bag has taken the context, so cleaning up is left to the bag.
    // openFilters is raised only past this point, which keeps it balanced when no ControlClose
    // follows.
    if (State().failFilterCreate) {
        Log("ControlCreateFailed");
        return STATUS_UNSUCCESSFUL;
    }
    InterlockedIncrement(&State().openFilters);
    Log("ControlCreate");
    return STATUS_SUCCESS;
}

NTSTATUS ControlClose(PKSFILTER filter, PIRP) {
    auto* context = static_cast<ControlContext*>(filter->Context);
    InterlockedDecrement(&State().openFilters);
    // A count above 0 means a Block handler was still inside when the close arrived. The context
    // is not freed here; the bag does that later.
    Log("ControlClose", static_cast<ULONG>(context->handlersRunning));
    return STATUS_SUCCESS;
}

NTSTATUS GetValue(PIRP irp, PKSIDENTIFIER, PVOID data) {
    ControlContext* context = ContextOf(irp);
    if (!context)
        return STATUS_INVALID_PARAMETER_1;
    std::memcpy(data, &context->value, sizeof(ULONG));
    return STATUS_SUCCESS;
}

NTSTATUS SetValue(PIRP irp, PKSIDENTIFIER, PVOID data) {
    ControlContext* context = ContextOf(irp);
    if (!context)
        return STATUS_INVALID_PARAMETER_1;
    std::memcpy(&context->value, data, sizeof(ULONG));
    return STATUS_SUCCESS;
}

NTSTATUS GetSized(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    InterlockedIncrement(&State().handlerCalls);
    std::memcpy(data, reinterpret_cast<BYTE*>(request) + sizeof(KSPROPERTY), 8);
    irp->IoStatus.Information = 8;
    return STATUS_SUCCESS;
}

NTSTATUS GetConstant(PIRP, PKSIDENTIFIER, PVOID data) {
    InterlockedIncrement(&State().handlerCalls);
    ULONG value = 0x1234;
    std::memcpy(data, &value, sizeof value);
    return STATUS_SUCCESS;
}

void OwnCancel(PDEVICE_OBJECT device, PIRP irp) {
    InterlockedIncrement(&State().driverCancels);
    KsCancelRoutine(device, irp);
}

// A null cancel leaves cancellation to KsCancelRoutine. The IRP is marked pending before it is
// queued, because from then on another thread may cancel or release it and it must not be touched
// here. STATUS_PENDING is returned even if that has already happened.
NTSTATUS Park(PIRP irp, PDRIVER_CANCEL cancel) {
    ControlContext* context = ContextOf(irp);
    if (!context)
        return STATUS_INVALID_PARAMETER_1;
    IoMarkIrpPending(irp);
    KsAddIrpToCancelableQueue(&context->parked, &context->lock, irp, KsListEntryTail, cancel);
    return STATUS_PENDING;
}

NTSTATUS GetParked(PIRP irp, PKSIDENTIFIER, PVOID) {
    return Park(irp, nullptr);
}

NTSTATUS GetParkedOwn(PIRP irp, PKSIDENTIFIER, PVOID) {
    return Park(irp, OwnCancel);
}

NTSTATUS SetRelease(PIRP irp, PKSIDENTIFIER, PVOID data) {
    ControlContext* context = ContextOf(irp);
    if (!context)
        return STATUS_INVALID_PARAMETER_1;
    // Parking adds at the tail and this takes from the head, so the oldest request is released
    // first. Only the head is looked at: if it is being cancelled, the answer is STATUS_NOT_FOUND
    // even with others behind it.
    PIRP parked = KsRemoveIrpFromCancelableQueue(&context->parked, &context->lock, KsListEntryHead,
                                                 KsAcquireAndRemoveOnlySingleItem);
    if (!parked)
        return STATUS_NOT_FOUND;
    // The 16 bytes fit because the two parking items and the release item each ask for at least 16
    // bytes of data. Status and Information are set before IoCompleteRequest, after which the
    // parked IRP is no longer this driver's; the release request ends with its own return value.
    std::memcpy(parked->AssociatedIrp.SystemBuffer, data, 16);
    parked->IoStatus.Status = STATUS_SUCCESS;
    parked->IoStatus.Information = 16;
    IoCompleteRequest(parked, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

NTSTATUS Block(PIRP irp, PKSIDENTIFIER, PVOID data) {
    ControlContext* context = ContextOf(irp);
    KsTestDriverState& s = State();
    InterlockedIncrement(&context->handlersRunning);
    LONG inside = InterlockedIncrement(&s.blockedNow);
    // Raises maxBlocked to inside without a lock. With a maximum of 1 and inside at 2, the first
    // exchange writes 2 but returns the old 1; the next pass compares against 1, gets 2 back and
    // ends. If another thread stored a higher number first, the loop ends without writing.
    for (LONG seen = InterlockedCompareExchange(&s.maxBlocked, 0, 0); inside > seen;)
        seen = InterlockedCompareExchange(&s.maxBlocked, inside, seen);
    // An exchange of 0 for 0 reads the flag atomically. The gate is a notification event, so
    // setting it once lets every waiting handler go on.
    if (InterlockedCompareExchange(&s.blockArmed, 0, 0))
        KeWaitForSingleObject(&s.blockGate, Executive, KernelMode, 0, nullptr);
    std::memcpy(data, &inside, sizeof inside);
    InterlockedDecrement(&s.blockedNow);
    InterlockedDecrement(&context->handlersRunning);
    Log("BlockDone");
    return STATUS_SUCCESS;
}

NTSTATUS GetNode(PIRP, PKSIDENTIFIER request, PVOID data) {
    InterlockedIncrement(&State().handlerCalls);
    ULONG value = 100 + reinterpret_cast<PKSNODEPROPERTY>(request)->NodeId;
    std::memcpy(data, &value, sizeof value);
    return STATUS_SUCCESS;
}

// The parameters follow the order of KSPROPERTY_ITEM's fields. The values, relations and support
// handler stay empty, so basic support is answered by the layer.
constexpr KSPROPERTY_ITEM Item(ULONG id, PFNKSHANDLER get, ULONG minProperty, ULONG minData,
                               PFNKSHANDLER set = nullptr) {
    return KSPROPERTY_ITEM{id, get, minProperty, minData, set, nullptr, 0, nullptr, nullptr, 0};
}

// A null handler is what makes a direction refused: kKsTestRelease has no get, and the items
// without a fifth argument have no set. The minimum lengths are checked by the layer before a
// handler runs, so the handlers copy without checking and depend on the numbers here.
const KSPROPERTY_ITEM kControlItems[] = {
    Item(kKsTestValue, GetValue, sizeof(KSPROPERTY), sizeof(ULONG), SetValue),
    Item(kKsTestSized, GetSized, sizeof(KSPROPERTY) + 8, 8),
    Item(kKsTestGetOnly, GetConstant, sizeof(KSPROPERTY), sizeof(ULONG)),
    Item(kKsTestPark, GetParked, sizeof(KSPROPERTY), 16),
    Item(kKsTestRelease, nullptr, sizeof(KSPROPERTY), 16, SetRelease),
    Item(kKsTestParkOwn, GetParkedOwn, sizeof(KSPROPERTY), 16),
    Item(kKsTestBlock, Block, sizeof(KSPROPERTY), sizeof(ULONG)),
    Item(kKsTestBlockSet, nullptr, sizeof(KSPROPERTY), sizeof(ULONG), Block),
};
const KSPROPERTY_SET kControlSets[] = {
    {&kKsTestPropertySet, ARRAYSIZE(kControlItems), kControlItems, 0, nullptr}};
const KSEVENT_ITEM kControlEvents[] = {{0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr}};
const KSEVENT_SET kControlEventSets[] = {
    {&kKsTestEventSet, ARRAYSIZE(kControlEvents), kControlEvents}};

KSAUTOMATION_TABLE Table(ULONG propertySets, const KSPROPERTY_SET* properties, ULONG eventSets,
                         const KSEVENT_SET* events) {
    KSAUTOMATION_TABLE table{};
    table.PropertySetsCount = propertySets;
    table.PropertyItemSize = sizeof(KSPROPERTY_ITEM);
    table.PropertySets = properties;
    table.EventSetsCount = eventSets;
    table.EventItemSize = sizeof(KSEVENT_ITEM);
    table.EventSets = events;
    return table;
}

const KSAUTOMATION_TABLE kControlTable =
    Table(ARRAYSIZE(kControlSets), kControlSets, ARRAYSIZE(kControlEventSets), kControlEventSets);

const KSPROPERTY_ITEM kNodeItems[] = {Item(0, GetNode, sizeof(KSNODEPROPERTY), sizeof(ULONG))};
const KSPROPERTY_SET kNodeSets[] = {
    {&kKsTestNodeSet, ARRAYSIZE(kNodeItems), kNodeItems, 0, nullptr}};
const KSAUTOMATION_TABLE kNodeTable = Table(ARRAYSIZE(kNodeSets), kNodeSets, 0, nullptr);

const KSNODE_DESCRIPTOR kControlNodes[] = {{&kNodeTable, &KSNODETYPE_ADC, nullptr},
                                           {&kNodeTable, &KSNODETYPE_DAC, nullptr}};
const KSFILTER_DISPATCH kControlDispatch = {ControlCreate, ControlClose, nullptr, nullptr};
// No pins and no connections, only two nodes, whose ids are their indexes in kControlNodes.
// Requests to the filter itself go through kControlTable, and those with a node id through the
// node's own table.
const KSFILTER_DESCRIPTOR kControlFilter = {&kControlDispatch,
                                            &kControlTable,
                                            KSFILTER_DESCRIPTOR_VERSION,
                                            0,
                                            &kKsTestControlGuid,
                                            0,
                                            sizeof(KSPIN_DESCRIPTOR_EX),
                                            nullptr,
                                            1,
                                            &kKsTestControlCategory,
                                            ARRAYSIZE(kControlNodes),
                                            sizeof(KSNODE_DESCRIPTOR),
                                            kControlNodes,
                                            0,
                                            nullptr,
                                            nullptr};

// Streaming filter and pins ------------------------------------------------------------------

struct PinContext {
    PKSPIN pin;
    KSPIN_LOCK lock;
    KTIMER timer;
    KDPC dpc;
    bool running;
    PIKSREFERENCECLOCK clock;
    PKSSTREAM_POINTER finished; // a finished clone held back to be deleted after the next one
};

PinContext* PinContextOf(PKSPIN pin) {
    return static_cast<PinContext*>(pin->Context);
}

NTSTATUS StreamFilterCreate(PKSFILTER filter, PIRP) {
    if (!filter->Context)
        InterlockedIncrement(&State().filterContextNull);
    InterlockedIncrement(&State().openFilters);
    Log("StreamFilterCreate");
    return STATUS_SUCCESS;
}

NTSTATUS StreamFilterClose(PKSFILTER, PIRP) {
    InterlockedDecrement(&State().openFilters);
    Log("StreamFilterClose");
    return STATUS_SUCCESS;
}

// Called with the context's lock held. With holdBackClones set, the first finished clone is kept,
// and when the next one finishes that one is deleted before it: clones A and B finish in order,
// but go as B, then A.
void DeleteClone(PinContext& context, PKSSTREAM_POINTER clone) {
    if (!State().holdBackClones) {
        KsStreamPointerDelete(clone);
        return;
    }
    // Pairs go newer first, so frames finish out of order.
    if (!context.finished) {
        context.finished = clone;
        return;
    }
    KsStreamPointerDelete(clone);
    KsStreamPointerDelete(context.finished);
    context.finished = nullptr;
}

// The device's 1-ms period: consumes or fills the oldest clones.
void DevicePeriod(PKDPC, PVOID deferredContext, PVOID, PVOID) {
    auto* context = static_cast<PinContext*>(deferredContext);
    KsTestDriverState& s = State();
    bool render = context->pin->DataFlow == KSPIN_DATAFLOW_IN;
    KLOCK_QUEUE_HANDLE lock;
    KeAcquireInStackQueuedSpinLock(&context->lock, &lock);
    // The default of 192 bytes is 1 ms of 48 kHz stereo 16-bit PCM: 48 frames of 4 bytes. A clone
    // with 480 bytes left takes three periods (192, 192, 96), and the 96 bytes over in the third
    // go to the next clone.
    ULONG budget = s.bytesPerMs;
    PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(context->pin);
    // A held-back clone is still in the pin's list with nothing remaining, so it is skipped;
    // otherwise it would be finished a second time.
    if (clone == context->finished && clone)
        clone = KsStreamPointerGetNextClone(clone);
    while (clone && budget) {
        KSSTREAM_POINTER_OFFSET& offset = render ? clone->OffsetIn : clone->OffsetOut;
        ULONG bytes = std::min(budget, offset.Remaining);
        if (render) {
            // Room in the log falls to 0 when it is full; the data is then still consumed, only no
            // longer recorded.
            ULONG room = kKsTestRenderLogBytes - std::min(s.rendered, kKsTestRenderLogBytes);
            std::memcpy(s.renderLog + s.rendered, offset.Data, std::min(bytes, room));
            s.rendered += std::min(bytes, room);
            KsStreamPointerAdvanceOffsets(clone, bytes, 0, 0);
        } else {
            for (ULONG i = 0; i < bytes; ++i)
                offset.Data[i] = KsTestCaptureByte(s.captured + i);
            s.captured += bytes;
            KsStreamPointerAdvanceOffsets(clone, 0, bytes, 0);
        }
        budget -= bytes;
        // Fetched before the clone may be deleted, since a deleted clone cannot lead to the next.
        PKSSTREAM_POINTER next = KsStreamPointerGetNextClone(clone);
        // offset refers into the clone, so it shows what the advance above left. The header is
        // stamped before the clone goes, because deleting the last reference to a frame lets it
        // complete.
        if (offset.Remaining == 0) {
            PKSSTREAM_HEADER header = clone->StreamHeader;
            header->PresentationTime.Numerator = header->PresentationTime.Denominator = 1;
            if (context->clock) {
                header->PresentationTime.Time = context->clock->GetTime();
                header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
            }
            DeleteClone(*context, clone);
        }
        clone = next;
    }
    bool idle = !KsPinGetFirstCloneStreamPointer(context->pin);
    // The attempt waits until the lock is released, as PinProcess takes the same lock.
    KeReleaseInStackQueuedSpinLock(&lock);
    if (idle)
        KsPinAttemptProcessing(context->pin, 1);
}

// KeCancelTimer does not recall a DPC that is already queued or running, so the flush waits for
// it. The caller must not hold the context's lock, which DevicePeriod needs in order to finish. A
// second call finds running false and does nothing.
void StopDevice(PinContext& context) {
    if (context.running) {
        context.running = false;
        KeCancelTimer(&context.timer);
        KeFlushQueuedDpcs();
    }
}

void CancelClone(PKSSTREAM_POINTER clone) {
    PinContext* context = PinContextOf(clone->Pin);
    InterlockedIncrement(&State().cancelCallbacks);
    KLOCK_QUEUE_HANDLE lock;
    KeAcquireInStackQueuedSpinLock(&context->lock, &lock);
    // Without this a later DeleteClone would delete the same clone again.
    if (context->finished == clone)
        context->finished = nullptr;
    KsStreamPointerDelete(clone);
    KeReleaseInStackQueuedSpinLock(&lock);
}

void DeleteAllClones(PinContext& context) {
    KLOCK_QUEUE_HANDLE lock;
    KeAcquireInStackQueuedSpinLock(&context.lock, &lock);
    // The held-back clone is in the pin's list too and goes with the loop, which takes the first
    // clone each time because deleting unlinks it.
    context.finished = nullptr;
    while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(context.pin))
        KsStreamPointerDelete(clone);
    KeReleaseInStackQueuedSpinLock(&lock);
}

void FreePinContext(PVOID item) {
    Log("PinContextFreed");
    ExFreePoolWithTag(item, kContextTag);
}

NTSTATUS PinCreate(PKSPIN pin, PIRP) {
    if (!pin->Context)
        InterlockedIncrement(&State().filterContextNull);
    auto* context = static_cast<PinContext*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(PinContext), kContextTag));
    if (!context)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(static_cast<void*>(context), 0, sizeof *context);
    context->pin = pin;
    KeInitializeSpinLock(&context->lock);
    KeInitializeTimer(&context->timer);
    KeInitializeDpc(&context->dpc, DevicePeriod, context);
    NTSTATUS status = KsAddItemToObjectBag(pin->Bag, context, FreePinContext);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(context, kContextTag);
        return status;
    }
    pin->Context = context;
    State().pins[std::min<ULONG>(pin->Id, 3)] = pin;
    Log("PinCreate", pin->Id);
    return STATUS_SUCCESS;
}

NTSTATUS PinClose(PKSPIN pin, PIRP) {
    PinContext* context = PinContextOf(pin);
    StopDevice(*context);
    DeleteAllClones(*context);
    Log("PinClose", pin->Id);
    return STATUS_SUCCESS;
}

NTSTATUS PinProcess(PKSPIN pin) {
    KsTestDriverState& s = State();
    LONG calls = InterlockedIncrement(&s.processCalls[std::min<ULONG>(pin->Id, 3)]);
    s.processIrql = KeGetCurrentIrql();
    PinContext* context = PinContextOf(pin);
    // Asked to, the first call takes one frame only and asks for processing again.
    bool once = calls == 1 && s.attemptDuringProcess;
    KLOCK_QUEUE_HANDLE lock;
    KeAcquireInStackQueuedSpinLock(&context->lock, &lock);
    while (PKSSTREAM_POINTER leading =
               KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED)) {
        PKSSTREAM_POINTER clone;
        // The clone keeps the frame from completing after the leading edge moves on; DevicePeriod
        // then works through the clones. When no clone can be made, the leading edge is unlocked
        // where it stands and the frame stays for a later call.
        if (!NT_SUCCESS(KsStreamPointerClone(leading, CancelClone, 0, &clone))) {
            KsStreamPointerUnlock(leading, 0);
            break;
        }
        InterlockedIncrement(&s.clonesMade);
        if (KsStreamPointerAdvance(leading) != STATUS_SUCCESS || once)
            break;
    }
    if (PKSSTREAM_POINTER leading =
            KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_UNLOCKED))
        KsStreamPointerUnlock(leading, 0);
    KeReleaseInStackQueuedSpinLock(&lock);
    // Asked for after the lock is released, because a PinProcess run from this call would take it
    // again.
    if (once)
        KsPinAttemptProcessing(pin, 0);
    return STATUS_SUCCESS;
}

NTSTATUS PinSetFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PKSMULTIPLE_ITEM, const KSDATARANGE*,
                      const KSATTRIBUTE_LIST*) {
    Log("PinSetFormat", pin->Id, oldFormat ? 1 : 0, pin->ConnectionFormat->FormatSize);
    return STATUS_SUCCESS;
}

NTSTATUS PinSetState(PKSPIN pin, KSSTATE to, KSSTATE from) {
    Log("PinSetState", pin->Id, to, from);
    if (to == State().refuseState)
        return STATUS_UNSUCCESSFUL;
    PinContext* context = PinContextOf(pin);
    if (to == KSSTATE_ACQUIRE && from == KSSTATE_STOP)
        KsPinGetReferenceClockInterface(pin, &context->clock);
    // Pin 3 gets no timer, so its clones stay until they are cancelled or deleted. The due time of
    // -10,000 is relative, in units of 100 ns, which makes 1 ms, and the period is 1 ms as well.
    if (to == KSSTATE_RUN && pin->Id != 3) {
        LARGE_INTEGER due;
        due.QuadPart = -10'000;
        context->running = true;
        KeSetTimerEx(&context->timer, due, 1, &context->dpc);
    }
    if (from == KSSTATE_RUN)
        StopDevice(*context);
    // The timer has been stopped on leaving RUN, so nothing uses the clock when its reference is
    // released.
    if (to == KSSTATE_STOP) {
        DeleteAllClones(*context);
        if (context->clock) {
            context->clock->Release();
            context->clock = nullptr;
        }
    }
    return STATUS_SUCCESS;
}

void PinReset(PKSPIN pin) {
    Log("PinReset", pin->Id);
    DeleteAllClones(*PinContextOf(pin));
}

// The one format every streaming pin offers: 16-bit stereo PCM at 48 kHz.
NTSTATUS Intersect(PVOID, PIRP, PKSP_PIN, PKSDATARANGE, PKSDATARANGE, ULONG bufferSize, PVOID data,
                   PULONG dataSize) {
    // 64 + 18 = 82 bytes. The size is stored before the checks, so a caller that passes 0 bytes
    // learns it along with STATUS_BUFFER_OVERFLOW, while a buffer of 1 to 81 bytes gets
    // STATUS_BUFFER_TOO_SMALL.
    constexpr ULONG size = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);
    *dataSize = size;
    if (bufferSize == 0)
        return STATUS_BUFFER_OVERFLOW;
    if (bufferSize < size)
        return STATUS_BUFFER_TOO_SMALL;
    KSDATAFORMAT format{};
    format.FormatSize = size;
    format.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    format.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    // The numbers depend on each other: 2 channels of 16 bits make blocks of 4 bytes, and 48,000
    // of them make 192,000 bytes a second.
    WAVEFORMATEX wave{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    std::memcpy(data, &format, sizeof format);
    std::memcpy(static_cast<BYTE*>(data) + sizeof format, &wave, sizeof wave);
    return STATUS_SUCCESS;
}

NTSTATUS GetPinValue(PIRP irp, PKSIDENTIFIER, PVOID data) {
    InterlockedIncrement(&State().handlerCalls);
    ULONG value = 1000 + KsGetPinFromIrp(irp)->Id;
    std::memcpy(data, &value, sizeof value);
    return STATUS_SUCCESS;
}

const KSPROPERTY_ITEM kPinItems[] = {Item(0, GetPinValue, sizeof(KSPROPERTY), sizeof(ULONG))};
const KSPROPERTY_SET kPinSets[] = {{&kKsTestPinSet, ARRAYSIZE(kPinItems), kPinItems, 0, nullptr}};
const KSAUTOMATION_TABLE kPinTable = Table(ARRAYSIZE(kPinSets), kPinSets, 0, nullptr);

const KSDATARANGE_AUDIO kPcmRange = {
    {{{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
       KSDATAFORMAT_SPECIFIER_WAVEFORMATEX}}},
    2,
    16,
    16,
    48000,
    48000};
const KSDATARANGE kWildcardRange = {
    {{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_WILDCARD,
      KSDATAFORMAT_SPECIFIER_WILDCARD}}};
const KSDATARANGE kBridgeRange = {{{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                                    KSDATAFORMAT_SUBTYPE_ANALOG, KSDATAFORMAT_SPECIFIER_NONE}}};
const PKSDATARANGE kPcmRanges[] = {
    reinterpret_cast<PKSDATARANGE>(const_cast<KSDATARANGE_AUDIO*>(&kPcmRange))};
const PKSDATARANGE kWildcardRanges[] = {const_cast<PKSDATARANGE>(&kWildcardRange)};
const PKSDATARANGE kBridgeRanges[] = {const_cast<PKSDATARANGE>(&kBridgeRange)};

const KSPIN_DISPATCH kPinDispatch = {PinCreate,   PinClose, PinProcess, PinReset, PinSetFormat,
                                     PinSetState, nullptr,  nullptr,    nullptr,  nullptr};

KSPIN_DESCRIPTOR_EX Pin(const KSPIN_DISPATCH* dispatch, KSPIN_DATAFLOW flow, ULONG flags,
                        ULONG instances, const PKSDATARANGE* ranges,
                        KSPIN_COMMUNICATION communication) {
    KSPIN_DESCRIPTOR_EX pin{};
    pin.Dispatch = dispatch;
    pin.AutomationTable = dispatch ? &kPinTable : nullptr;
    pin.PinDescriptor.DataRangesCount = 1;
    pin.PinDescriptor.DataRanges = ranges;
    pin.PinDescriptor.DataFlow = flow;
    pin.PinDescriptor.Communication = communication;
    pin.PinDescriptor.Category = &KSCATEGORY_AUDIO;
    pin.Flags = flags;
    pin.InstancesPossible = instances;
    pin.IntersectHandler = dispatch ? Intersect : nullptr;
    return pin;
}

constexpr ULONG kStreamingFlags =
    KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;

// The index is the pin's id, which PinProcess, PinSetState and the connections use as a number, so
// the order is fixed. Pin 0 takes data in, pin 1 gives data out, pin 2 is the bridge with no
// possible instances, and pin 3 accepts formats by wildcard and also processes outside RUN.
const KSPIN_DESCRIPTOR_EX kStreamPins[] = {
    Pin(&kPinDispatch, KSPIN_DATAFLOW_IN, kStreamingFlags, 1, kPcmRanges, KSPIN_COMMUNICATION_SINK),
    Pin(&kPinDispatch, KSPIN_DATAFLOW_OUT, kStreamingFlags | KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING,
        1, kPcmRanges, KSPIN_COMMUNICATION_SINK),
    Pin(nullptr, KSPIN_DATAFLOW_OUT, 0, 0, kBridgeRanges, KSPIN_COMMUNICATION_NONE),
    Pin(&kPinDispatch, KSPIN_DATAFLOW_IN, KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING, 2, kWildcardRanges,
        KSPIN_COMMUNICATION_SINK),
};
const KSNODE_DESCRIPTOR kStreamNodes[] = {{nullptr, &KSNODETYPE_DAC, nullptr}};
// Fields are from node, from pin, to node, to pin: filter pin 0 leads to pin 1 of node 0, and pin
// 0 of that node to filter pin 2.
const KSTOPOLOGY_CONNECTION kStreamConnections[] = {{KSFILTER_NODE, 0, 0, 1},
                                                    {0, 0, KSFILTER_NODE, 2}};
const GUID kStreamCategories[] = {kKsTestStreamCategoryA, kKsTestStreamCategoryB};
const KSFILTER_DISPATCH kStreamDispatch = {StreamFilterCreate, StreamFilterClose, nullptr, nullptr};
// No automation table, so the filter's properties are the layer's own, and no reference GUID,
// since Start names the factory with a string.
const KSFILTER_DESCRIPTOR kStreamFilter = {&kStreamDispatch,
                                           nullptr,
                                           KSFILTER_DESCRIPTOR_VERSION,
                                           0,
                                           nullptr,
                                           ARRAYSIZE(kStreamPins),
                                           sizeof(KSPIN_DESCRIPTOR_EX),
                                           kStreamPins,
                                           ARRAYSIZE(kStreamCategories),
                                           kStreamCategories,
                                           ARRAYSIZE(kStreamNodes),
                                           sizeof(KSNODE_DESCRIPTOR),
                                           kStreamNodes,
                                           ARRAYSIZE(kStreamConnections),
                                           kStreamConnections,
                                           nullptr};

const KSFILTER_DESCRIPTOR* const kStaticFilters[] = {&kControlFilter};
const KSDEVICE_DESCRIPTOR kDeviceDescriptor = {&kDeviceDispatch, ARRAYSIZE(kStaticFilters),
                                               kStaticFilters, KSDEVICE_DESCRIPTOR_VERSION, 0};

PDRIVER_UNLOAD layerUnload = nullptr;

void Unload(PDRIVER_OBJECT driver) {
    Log("Unload");
    if (PDRIVER_UNLOAD unload = layerUnload) {
        layerUnload = nullptr;
        unload(driver);
    }
}

} // namespace

NTSTATUS KsTestDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    NTSTATUS status = KsInitializeDriver(driver, registryPath, &kDeviceDescriptor);
    if (NT_SUCCESS(status)) {
        // KsInitializeDriver sets DriverUnload, so saving and replacing it can only follow it.
        layerUnload = driver->DriverUnload;
        driver->DriverUnload = Unload;
    }
    return status;
}

KsTestDriverState* KsTestDriverStateOf(bool reset) {
    KsTestDriverState& s = State();
    if (reset) {
        // Clears the log, the counters and the pin pointers alike, so nothing of the driver may be
        // running. The values after it cannot be zero: KSSTATE_STOP is 0, so a zero refuseState
        // would refuse every stop, and a zero bytesPerMs would move no data. The gate is set up
        // again because the clearing wiped it.
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        s.refuseState = kKsTestNoRefusal;
        s.bytesPerMs = 192;
        KeInitializeEvent(&s.blockGate, NotificationEvent, 0);
    }
    return &s;
}
