/*
 * Joins a functional device to its stack, answers Plug and Play and power requests through the
 * driver's dispatch table, and keeps the list of filter factories. Add builds the device and its
 * static factories, Start enables them, and stop or remove orphans them. An orphaned factory stays
 * linked but is skipped by lookups, until the outermost ReleaseMutex finds it without filters and
 * destroys it. Start, stop and remove walk the list between Acquire and ReleaseMutex. The device
 * is reference counted, and the last Release runs Destroy.
 */
#include "platform/ks/KsDevice.h"

#include "platform/ks/KsDriver.h"
#include "platform/ks/KsFactory.h"
#include "platform/ks/KsPool.h"
#include "platform/ks/KsRequest.h"

namespace ks {

namespace {

// What the functional device object's extension holds: the device header, first.
struct Extension {
    Header* device;
};

// Halts completion at this driver, so the IRP goes back to the thread in ForwardAndWait instead of
// being finished.
NTSTATUS SignalDone(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, 0);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends the request down and waits for it to come back; the IRP is still ours afterwards.
NTSTATUS ForwardAndWait(PDEVICE_OBJECT next, PIRP irp) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, 0);
    IoCopyCurrentIrpStackLocationToNext(irp);
    // The three flags run the routine on success, error and cancel alike, so the wait below is
    // woken however the request ends.
    IoSetCompletionRoutine(irp, SignalDone, &done, 1, 1, 1);
    if (IoCallDriver(next, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, 0, nullptr);
    // Read from the IRP, because IoCallDriver may have returned only STATUS_PENDING.
    return irp->IoStatus.Status;
}

// Carries the work item along so that PostStartWork can free it.
struct PostStartItem {
    PIO_WORKITEM item;
    Device* device;
};

const KSDEVICE_DISPATCH* DispatchOf(const KSDEVICE& device) {
    return device.Descriptor ? device.Descriptor->Dispatch : nullptr;
}

} // namespace

Device* AsDevice(Header* header) {
    return ObjectOf<Device, KSDEVICE>(header, Kind::Device);
}

NTSTATUS Device::Add(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDeviceObject) {
    const KSDEVICE_DESCRIPTOR* descriptor = RegisteredDescriptor(driver);
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(Extension), nullptr, FILE_DEVICE_KS,
                                     FILE_DEVICE_SECURE_OPEN, 0, &fdo);
    if (!NT_SUCCESS(status))
        return status;
    Device* device = PoolNew<Device>(kDeviceTag, sizeof(Device));
    if (!device) {
        IoDeleteDevice(fdo);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    device->header = Header{Kind::Device, 0, device};
    device->pub =
        KSDEVICE{descriptor, &device->bag,       nullptr,      fdo, physicalDeviceObject, nullptr,
                 0,          PowerSystemWorking, PowerDeviceD0};
    KeInitializeMutex(&device->mutex_, 0);
    InitializeList(device->factories_);
    // FromDeviceObject finds the device through this pointer, and Destroy clears it again.
    static_cast<Extension*>(fdo->DeviceExtension)->device = &device->header;

    device->pub.NextDeviceObject = IoAttachDeviceToDeviceStack(fdo, physicalDeviceObject);
    if (!device->pub.NextDeviceObject) {
        device->Destroy();
        return STATUS_NO_SUCH_DEVICE;
    }
    if (descriptor) {
        // The mutex covers only the factory work. The driver's Add routine runs after it is
        // released, with the static factories already in place.
        device->Acquire();
        status = device->EnsureStaticFactories();
        device->ReleaseMutex();
        if (NT_SUCCESS(status) && descriptor->Dispatch && descriptor->Dispatch->Add)
            status = descriptor->Dispatch->Add(&device->pub);
        if (!NT_SUCCESS(status)) {
            // Destroy deletes the device object but does not detach it, so a device that was
            // attached must leave the stack first.
            IoDetachDevice(device->pub.NextDeviceObject);
            device->Destroy();
            return status;
        }
    }
    // The I/O manager refuses opens while this flag is set, so it is cleared last, when nothing
    // can fail any more.
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

Device* Device::FromDeviceObject(PDEVICE_OBJECT functionalDeviceObject) {
    // The type check comes before the extension is read as an Extension, since a device of another
    // type lays it out differently.
    if (!functionalDeviceObject || !functionalDeviceObject->DeviceExtension ||
        functionalDeviceObject->DeviceType != FILE_DEVICE_KS)
        return nullptr;
    return AsDevice(static_cast<Extension*>(functionalDeviceObject->DeviceExtension)->device);
}

// The IRP belongs to the lower driver after this call, so callers set its status beforehand.
NTSTATUS Device::PassDown(PIRP irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(pub.NextDeviceObject, irp);
}

NTSTATUS Device::DispatchPnp(PIRP irp) {
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(pub);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = STATUS_SUCCESS;
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        return Start(irp);
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE: {
        PFNKSDEVICEIRP query = !dispatch ? nullptr
                               : stack->MinorFunction == IRP_MN_QUERY_STOP_DEVICE
                                   ? dispatch->QueryStop
                                   : dispatch->QueryRemove;
        // With no query routine the status stays success and the request moves on. A refusal ends
        // the request here, and the lower drivers do not see it.
        if (query)
            status = query(&pub, irp);
        if (!NT_SUCCESS(status))
            return CompleteIrp(irp, status);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(irp);
    }
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE: {
        // The lower drivers handle the cancel first, so the driver's routine runs on a stack that
        // has already resumed.
        status = ForwardAndWait(pub.NextDeviceObject, irp);
        PFNKSDEVICEIRPVOID cancel = !dispatch ? nullptr
                                    : stack->MinorFunction == IRP_MN_CANCEL_STOP_DEVICE
                                        ? dispatch->CancelStop
                                        : dispatch->CancelRemove;
        if (cancel)
            cancel(&pub, irp);
        return CompleteIrp(irp, status, irp->IoStatus.Information);
    }
    case IRP_MN_STOP_DEVICE:
        // Stopping runs from the top down, the reverse of Start: the driver lets go before the
        // lower drivers see the request.
        if (dispatch && dispatch->Stop)
            dispatch->Stop(&pub, irp);
        pub.Started = 0;
        FreeOnStop(false);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(irp);
    case IRP_MN_SURPRISE_REMOVAL:
        // Remembered so that the remove request that follows does not call Stop as well.
        surpriseRemoved_ = true;
        if (dispatch && dispatch->SurpriseRemoval)
            dispatch->SurpriseRemoval(&pub, irp);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(irp);
    case IRP_MN_REMOVE_DEVICE: {
        // A device removed while started (and not surprise-removed, which the driver acts on
        // itself) is stopped first, as a stop request would stop it.
        if (pub.Started && !surpriseRemoved_ && dispatch && dispatch->Stop)
            dispatch->Stop(&pub, irp);
        if (dispatch && dispatch->Remove)
            dispatch->Remove(&pub, irp);
        pub.Started = 0;
        FreeOnStop(true);
        irp->IoStatus.Status = STATUS_SUCCESS;
        PDEVICE_OBJECT next = pub.NextDeviceObject;
        // The detach comes after the lower drivers have been sent the request. Release goes last
        // because it may free this object.
        status = PassDown(irp);
        IoDetachDevice(next);
        Release();
        return status;
    }
    case IRP_MN_QUERY_CAPABILITIES:
        // The lower drivers fill in the capabilities first, so the driver's routine sees their
        // answer and can change it.
        status = ForwardAndWait(pub.NextDeviceObject, irp);
        if (NT_SUCCESS(status) && dispatch && dispatch->QueryCapabilities)
            status = dispatch->QueryCapabilities(&pub, irp,
                                                 stack->Parameters.DeviceCapabilities.Capabilities);
        return CompleteIrp(irp, status, irp->IoStatus.Information);
    case IRP_MN_QUERY_INTERFACE:
        if (dispatch && dispatch->QueryInterface) {
            status = dispatch->QueryInterface(&pub, irp);
            // STATUS_NOT_SUPPORTED leaves the IRP's status untouched for the lower drivers.
            // Success is recorded and still passed down; any other failure completes the request
            // here.
            if (status != STATUS_NOT_SUPPORTED) {
                if (!NT_SUCCESS(status))
                    return CompleteIrp(irp, status);
                irp->IoStatus.Status = status;
            }
        }
        return PassDown(irp);
    default:
        return PassDown(irp);
    }
}

NTSTATUS Device::Start(PIRP irp) {
    // The bus below must have started the device before the driver's Start routine can use its
    // resources.
    NTSTATUS status = ForwardAndWait(pub.NextDeviceObject, irp);
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(pub);
    if (NT_SUCCESS(status) && dispatch && dispatch->Start) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        status =
            dispatch->Start(&pub, irp, stack->Parameters.StartDevice.AllocatedResourcesTranslated,
                            stack->Parameters.StartDevice.AllocatedResources);
    }
    if (NT_SUCCESS(status)) {
        pub.Started = 1;
        Acquire();
        // A stop may have orphaned static factories, which lookups skip, so this makes
        // replacements before the device classes are enabled.
        EnsureStaticFactories();
        for (Factory* f = FirstFactory(); f; f = NextFactory(*f))
            if (f->staticIndex >= 0)
                f->SetDeviceClassesState(true);
        ReleaseMutex();
        QueuePostStart();
    }
    return CompleteIrp(irp, status);
}

// Creates a factory for each descriptor that has no live one, so it can be repeated. A failure
// does not end the loop and the first one is returned: if descriptor 1 of 0 to 2 fails, 2 is still
// tried and the status of 1 comes back. Null descriptors are skipped. Callers hold the mutex.
NTSTATUS Device::EnsureStaticFactories() {
    const KSDEVICE_DESCRIPTOR* descriptor = pub.Descriptor;
    NTSTATUS result = STATUS_SUCCESS;
    for (ULONG i = 0; descriptor && i < descriptor->FilterDescriptorsCount; ++i) {
        bool present = false;
        for (Factory* f = FirstFactory(); f && !present; f = NextFactory(*f))
            present = f->staticIndex == static_cast<LONG>(i);
        Factory* created;
        NTSTATUS status = STATUS_SUCCESS;
        if (!present && descriptor->FilterDescriptors[i])
            status = Factory::Create(*this, *descriptor->FilterDescriptors[i], nullptr, 0,
                                     static_cast<LONG>(i), &created);
        if (!NT_SUCCESS(status) && NT_SUCCESS(result))
            result = status;
    }
    return result;
}

// Orphaning only marks a factory. ReleaseMutex below destroys those without filters; the others
// wait for a later release.
void Device::FreeOnStop(bool removing) {
    Acquire();
    for (Factory* f = FirstFactory(); f;) {
        Factory* next = NextFactory(*f);
        if (removing || (f->createItemFlags & KSCREATE_ITEM_FREEONSTOP))
            Orphan(*f);
        f = next;
    }
    ReleaseMutex();
}

void Device::QueuePostStart() {
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(pub);
    if (!dispatch || !dispatch->PostStart)
        return;
    auto* work = static_cast<PostStartItem*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(PostStartItem), kWorkTag));
    PIO_WORKITEM item = work ? IoAllocateWorkItem(pub.FunctionalDeviceObject) : nullptr;
    if (!item) {
        // Without a work item the routine runs here, still after the start.
        if (work)
            ExFreePoolWithTag(work, kWorkTag);
        dispatch->PostStart(&pub);
        return;
    }
    *work = PostStartItem{item, this};
    // The queued routine uses the device, so it needs its own reference; PostStartWork drops it.
    AddRef();
    IoQueueWorkItem(item, PostStartWork, DelayedWorkQueue, work);
}

void Device::PostStartWork(PDEVICE_OBJECT, PVOID context) {
    // Copied to the stack so the pool block can be freed at once.
    PostStartItem work = *static_cast<PostStartItem*>(context);
    ExFreePoolWithTag(context, kWorkTag);
    IoFreeWorkItem(work.item);
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(work.device->pub);
    // The device may have been stopped or removed between queueing and now, in which case the
    // routine is not called.
    if (work.device->pub.Started)
        dispatch->PostStart(&work.device->pub);
    work.device->Release();
}

NTSTATUS Device::DispatchPower(PIRP irp) {
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(pub);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const auto& power = stack->Parameters.Power;
    if (stack->MinorFunction == IRP_MN_SET_POWER) {
        if (power.Type == DevicePowerState) {
            DEVICE_POWER_STATE from = pub.DevicePowerState;
            // The driver gets the new state and the old one, so the recorded state changes only
            // after the call.
            if (dispatch && dispatch->SetPower)
                dispatch->SetPower(&pub, irp, power.State.DeviceState, from);
            pub.DevicePowerState = power.State.DeviceState;
        } else {
            pub.SystemPowerState = power.State.SystemState;
        }
    } else if (stack->MinorFunction == IRP_MN_QUERY_POWER && dispatch && dispatch->QueryPower) {
        // The kind the request does not concern is passed as unchanged. With the device in D0 and
        // the system working, a device query for D3 passes D3 from D0 and working from working.
        bool device = power.Type == DevicePowerState;
        NTSTATUS status = dispatch->QueryPower(
            &pub, irp, device ? power.State.DeviceState : pub.DevicePowerState,
            pub.DevicePowerState, device ? pub.SystemPowerState : power.State.SystemState,
            pub.SystemPowerState, power.ShutdownType);
        if (!NT_SUCCESS(status)) {
            PoStartNextPowerIrp(irp);
            return CompleteIrp(irp, status);
        }
    }
    // Must come while the IRP's stack location is still this driver's, so before the skip here and
    // before the completion above.
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(pub.NextDeviceObject, irp);
}

void Device::Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Destroy();
}

void Device::Destroy() {
    // Walks the raw list rather than FirstFactory, so orphaned factories are destroyed too.
    while (!ListEmpty(factories_)) {
        auto* factory = OwnerOf<Factory>(factories_.Flink);
        Unlink(factory->sibling.entry);
        factory->Destroy();
    }
    bag.FreeAll();
    // Copied out because pub is freed along with the device, while the device object has to be
    // deleted after it.
    PDEVICE_OBJECT fdo = pub.FunctionalDeviceObject;
    static_cast<Extension*>(fdo->DeviceExtension)->device = nullptr;
    PoolDelete(this, kDeviceTag);
    IoDeleteDevice(fdo);
}

void Device::Acquire() {
    KeWaitForSingleObject(&mutex_, Executive, KernelMode, 0, nullptr);
    // The mutex can be taken again by the thread that owns it. The depth counts those nested holds
    // and changes only while the mutex is held.
    ++depth_;
}

void Device::ReleaseMutex() {
    LIST_ENTRY done;
    InitializeList(done);
    // Only the outermost release sweeps, so a caller further up that is still walking the list
    // does not lose a factory under it.
    if (depth_ == 1) {
        for (LIST_ENTRY* link = factories_.Flink; link != &factories_;) {
            // Read before the move, which rewrites the link.
            LIST_ENTRY* next = link->Flink;
            auto* factory = OwnerOf<Factory>(link);
            if (factory->orphaned && factory->filterCount == 0) {
                Unlink(*link);
                InsertTail(done, *link);
            }
            link = next;
        }
    }
    --depth_;
    KeReleaseMutex(&mutex_, 0);
    // These factories are already off the device's list, so they can be destroyed without holding
    // the mutex.
    while (!ListEmpty(done)) {
        auto* factory = OwnerOf<Factory>(done.Flink);
        Unlink(factory->sibling.entry);
        factory->Destroy();
    }
}

Factory* Device::FindFactory(std::u16string_view referenceString) {
    // The first match in the order of adding wins, and orphaned factories are not considered.
    for (Factory* f = FirstFactory(); f; f = NextFactory(*f))
        if (f->Matches(referenceString))
            return f;
    return nullptr;
}

void Device::AddFactory(Factory& factory) {
    InsertTail(factories_, factory.sibling.entry);
}

void Device::Orphan(Factory& factory) {
    factory.orphaned = true;
}

// Returns the first factory from link onwards that is not orphaned. Reaching the list head means
// the end, so an empty list gives null.
Factory* Device::LiveFrom(LIST_ENTRY* link) {
    for (; link != &factories_; link = link->Flink) {
        auto* factory = OwnerOf<Factory>(link);
        if (!factory->orphaned)
            return factory;
    }
    return nullptr;
}

Factory* Device::FirstFactory() {
    return LiveFrom(factories_.Flink);
}

// An orphaned factory is still linked, so a walk can go on from it as long as the mutex is held.
Factory* Device::NextFactory(Factory& factory) {
    return LiveFrom(factory.sibling.entry.Flink);
}

} // namespace ks
