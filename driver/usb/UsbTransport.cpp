// Construction, synchronous requests and their pacing, descriptors and configuration.
#include "driver/usb/UsbTransport.h"

#include "driver/TimeHelpers.h"
#include "platform/usb/Usbd.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr LONGLONG kSyncTimeout = 5'000 * 10'000LL; // 5 s
constexpr LONGLONG kPacingTimeout = 15 * 10'000LL;  // 15 ms
constexpr ULONG kDescriptorTries = 11;              // the first read and 10 retries

// Returning STATUS_MORE_PROCESSING_REQUIRED stops the I/O manager from finishing the IRP, so it
// stays with the thread that waits on the event. That thread reads its status and frees it.
NTSTATUS SignalCompletion(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// The URB is zeroed nonpaged memory, or null when the pool is exhausted. The caller frees it with
// UsbUrbTag.
PURB NewUrb(size_t bytes) {
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, bytes, UsbUrbTag));
    if (urb != nullptr)
        std::memset(urb, 0, bytes);
    return urb;
}

} // namespace

bool IsNtDdiVersionAvailable(ULONG version) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"RtlIsNtDdiVersionAvailable");
    using Routine = BOOLEAN (*)(ULONG);
    // The routine is looked up at run time because a static import would keep the driver from
    // loading on a system that does not export it.
    if (auto routine = reinterpret_cast<Routine>(MmGetSystemRoutineAddress(&name)))
        return routine(version) != FALSE;
    // The fallback knows only the major and minor version. A request that also names a service
    // pack, in the low 16 bits, cannot be confirmed and is answered with false.
    if ((version & 0xFFFF) != 0)
        return false;
    ULONG major = 0;
    ULONG minor = 0;
    PsGetVersion(&major, &minor, nullptr, nullptr);
    // The version is put together in NTDDI form: 6.1 gives 6 << 24 | 1 << 16 = 0x06010000, which
    // satisfies a request for 0x06000000 but not one for 0x06020000.
    return (major << 24 | minor << 16) >= version;
}

UsbTransport::UsbTransport(IDeviceContext* owner) : owner(owner) {
    KeInitializeMutex(&requestMutex, 0);
    KeInitializeEvent(&masterCompleted, NotificationEvent, FALSE);
    // This event starts set because no completion routine is running yet, so a wait before the
    // first stream returns at once.
    KeInitializeEvent(&completionsIdle, NotificationEvent, TRUE);
    KeInitializeSpinLock(&slotLock);
    KeInitializeSpinLock(&cancelLock);
    KeInitializeSpinLock(&midiOutLock);
}

// The stream has to end before the pipes it uses are freed. The pending MIDI OUT buffer is
// released before the spares are freed, since a released spare goes back to that list.
UsbTransport::~UsbTransport() {
    EndLiveStream();
    if (midiOutBuffer != nullptr)
        ReleaseTransferObject(std::exchange(midiOutBuffer, nullptr));
    FreeMidiOutSpares();
    FreePipes(false);
    FreeDescriptors();
    if (haveBusInterface && busInterface.InterfaceDereference != nullptr)
        busInterface.InterfaceDereference(busInterface.BusContext);
}

// Requests.

PIRP UsbTransport::NewIrp() {
    // The IRP gets one stack location more than the lower drivers need. The sender steps into it
    // with IoSetNextIrpStackLocation, and the lower stack still finds its full StackSize below.
    PDEVICE_OBJECT lower = owner->GetLowerDeviceObject();
    return IoAllocateIrp(static_cast<CCHAR>(lower->StackSize + 1), FALSE);
}

void UsbTransport::PrepareUrbIrp(PIRP irp, PURB urb, PIO_COMPLETION_ROUTINE routine,
                                 PVOID context) {
    IoSetNextIrpStackLocation(irp);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    // The three TRUE values run the routine on success, error and cancellation alike. Without one
    // of them, a request ending that way would never signal its waiter.
    IoSetCompletionRoutine(irp, routine, context, TRUE, TRUE, TRUE);
}

// The mutex covers the pacing wait and the hand-over to the lower driver, but not the completion,
// for which the caller waits afterwards in WaitForIrp.
NTSTATUS UsbTransport::CallLower(PIRP irp) {
    KeWaitForSingleObject(&requestMutex, Executive, KernelMode, FALSE, nullptr);
    if (highSpeed && streaming.load() && KeGetCurrentIrql() == PASSIVE_LEVEL) {
        // In units of 10 µs since the last master completion.
        const auto since =
            static_cast<LONGLONG>(PerfCounterNow100ns() - lastMasterCompletion) / 100;
        LONG frames = static_cast<LONG>(framesPerTransfer);
        if (frames > 1)
            --frames;
        // One frame is 100 units here. With framesPerTransfer 1 the limit is (1 - 3) * 100 = -200,
        // so a request waits for the next master completion; with 4 it is (3 - 3) * 100 = 0, and
        // only one within 10 µs of a completion goes straight out.
        if (since > static_cast<LONGLONG>(frames - 3) * 100) {
            // A notification event stays set after an earlier completion, so it is cleared first;
            // otherwise the wait would return at once. The time-out lets the request go out even
            // if no further master transfer completes.
            KeClearEvent(&masterCompleted);
            LARGE_INTEGER timeout = RelativeTimeout(kPacingTimeout);
            KeWaitForSingleObject(&masterCompleted, Executive, KernelMode, FALSE, &timeout);
        }
    }
    const NTSTATUS status = IofCallDriver(owner->GetLowerDeviceObject(), irp);
    KeReleaseMutex(&requestMutex, FALSE);
    return status;
}

NTSTATUS UsbTransport::WaitForIrp(PIRP irp, PKEVENT event, NTSTATUS status, LONGLONG timeout) {
    // Any status but STATUS_PENDING means that the completion routine has already run. The IRP is
    // still ours and holds the final status.
    if (status != STATUS_PENDING)
        return irp->IoStatus.Status;
    LARGE_INTEGER limit = RelativeTimeout(timeout);
    // A `timeout` of 0 waits without limit.
    if (KeWaitForSingleObject(event, Executive, KernelMode, FALSE,
                              timeout > 0 ? &limit : nullptr) == STATUS_TIMEOUT) {
        IoCancelIrp(irp);
        // After the cancel, the wait has no limit: the event lies on the caller's stack and the
        // IRP is about to be freed, so neither may go before the completion routine has run. The
        // result is STATUS_IO_TIMEOUT even if the request finished just before the cancel.
        KeWaitForSingleObject(event, Executive, KernelMode, FALSE, nullptr);
        return STATUS_IO_TIMEOUT;
    }
    return irp->IoStatus.Status;
}

NTSTATUS UsbTransport::SubmitUrbSync(PURB urb) {
    PIRP irp = NewIrp();
    if (irp == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    PrepareUrbIrp(irp, urb, SignalCompletion, &done);
    // The remove lock is taken with the IRP as its tag before sending and given back before the
    // IRP is freed. When it is refused, the IRP was never sent and can be freed directly.
    if (!NT_SUCCESS(owner->AcquireRemoveLock(irp))) {
        IoFreeIrp(irp);
        return STATUS_UNSUCCESSFUL;
    }
    const NTSTATUS status = WaitForIrp(irp, &done, CallLower(irp), kSyncTimeout);
    owner->ReleaseRemoveLock(irp);
    IoFreeIrp(irp);
    return status;
}

NTSTATUS UsbTransport::QueryBusInterface() {
    PIRP irp = NewIrp();
    if (irp == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // A PnP IRP must start out as STATUS_NOT_SUPPORTED, so that a query no driver handles comes
    // back as a failure.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    // The answer is collected in a local and copied only on success, so a failed query leaves the
    // interface already held, and its reference, untouched.
    USB_BUS_INTERFACE_USBDI_V1 answer = {};
    IoSetNextIrpStackLocation(irp);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = IRP_MN_QUERY_INTERFACE;
    next->Parameters.QueryInterface.InterfaceType = &USB_BUS_INTERFACE_USBDI_GUID;
    next->Parameters.QueryInterface.Size = sizeof(USB_BUS_INTERFACE_USBDI_V1);
    next->Parameters.QueryInterface.Version = USB_BUSIF_USBDI_VERSION_1;
    next->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(&answer);
    next->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
    IoSetCompletionRoutine(irp, SignalCompletion, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = owner->AcquireRemoveLock(irp);
    if (NT_SUCCESS(status)) {
        status = WaitForIrp(irp, &done, CallLower(irp), 0);
        owner->ReleaseRemoveLock(irp);
    }
    IoFreeIrp(irp);
    if (NT_SUCCESS(status)) {
        // A successful query brings a reference of its own; the one held from an earlier query is
        // dropped before it is overwritten.
        if (haveBusInterface && busInterface.InterfaceDereference != nullptr)
            busInterface.InterfaceDereference(busInterface.BusContext);
        busInterface = answer;
        haveBusInterface = true;
        highSpeed = answer.IsDeviceHighSpeed != nullptr &&
                    answer.IsDeviceHighSpeed(answer.BusContext) != FALSE;
    }
    // These values are set even when the query fails. Both speeds allow 4 frames per transfer: 32
    // packets at 8 per frame, or 4 packets at 1 per frame.
    packetsPerSecond = highSpeed ? 8000 : 1000;
    packetsPerTransferMax = highSpeed ? 32 : 4;
    packetsPerFrame = highSpeed ? 8 : 1;
    return status;
}

// On success the caller owns the buffer and frees it with UsbDescriptorTag; on failure `*buffer`
// stays null. `length` must be at least 2, because the type byte at offset 1 is checked.
NTSTATUS UsbTransport::GetDescriptor(UCHAR type, UCHAR index, ULONG length, UCHAR** buffer) {
    *buffer = nullptr;
    auto* data = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, length, UsbDescriptorTag));
    PURB urb = NewUrb(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
    if (data == nullptr || urb == nullptr) {
        if (data != nullptr)
            ExFreePoolWithTag(data, UsbDescriptorTag);
        if (urb != nullptr)
            ExFreePoolWithTag(urb, UsbUrbTag);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status = STATUS_DEVICE_DATA_ERROR;
    for (ULONG attempt = 0; attempt < kDescriptorTries; ++attempt) {
        // The URB is rebuilt for each attempt because the USB stack writes results into it, among
        // them the transferred length.
        std::memset(urb, 0, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
        _URB_CONTROL_DESCRIPTOR_REQUEST& d = urb->UrbControlDescriptorRequest;
        d.Hdr.Length = sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST);
        d.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
        d.TransferBuffer = data;
        d.TransferBufferLength = length;
        d.Index = index;
        d.DescriptorType = type;
        status = SubmitUrbSync(urb);
        if (NT_SUCCESS(status)) {
            // A short answer or one of another descriptor type counts as an error and is tried
            // again, so a returned buffer holds exactly `length` bytes.
            if (d.TransferBufferLength == length && data[1] == type)
                break;
            status = STATUS_DEVICE_DATA_ERROR;
        }
    }
    ExFreePoolWithTag(urb, UsbUrbTag);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(data, UsbDescriptorTag);
        return status;
    }
    *buffer = data;
    return STATUS_SUCCESS;
}

NTSTATUS UsbTransport::ReadDescriptors() {
    // A held device descriptor means the whole set was read, since a failure further down frees
    // everything again.
    if (deviceDescriptor != nullptr)
        return STATUS_SUCCESS;
    UCHAR* device = nullptr;
    NTSTATUS status =
        GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, sizeof(USB_DEVICE_DESCRIPTOR), &device);
    if (!NT_SUCCESS(status))
        return status;
    deviceDescriptor = reinterpret_cast<USB_DEVICE_DESCRIPTOR*>(device);
    // At most four configurations are kept; further ones are not read.
    const ULONG count = std::min<ULONG>(deviceDescriptor->bNumConfigurations, MaxConfigurations);
    for (ULONG i = 0; i < count; ++i) {
        UCHAR* head = nullptr;
        // The length of a configuration is not known beforehand: the fixed 9-byte head is read
        // first for its wTotalLength at offset 2, then the whole is read with that length.
        status = GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, static_cast<UCHAR>(i),
                               sizeof(USB_CONFIGURATION_DESCRIPTOR), &head);
        if (!NT_SUCCESS(status))
            break;
        const ULONG total = UsbReadLe16(head + 2);
        ExFreePoolWithTag(head, UsbDescriptorTag);
        if (total < sizeof(USB_CONFIGURATION_DESCRIPTOR)) {
            status = STATUS_DEVICE_DATA_ERROR;
            break;
        }
        UCHAR* full = nullptr;
        status =
            GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, static_cast<UCHAR>(i), total, &full);
        if (!NT_SUCCESS(status))
            break;
        // Every walk over the configuration relies on its wTotalLength: it must not claim more
        // bytes than the device sent.
        if (UsbReadLe16(full + 2) != total) {
            ExFreePoolWithTag(full, UsbDescriptorTag);
            status = STATUS_DEVICE_DATA_ERROR;
            break;
        }
        configurations[i] = full;
        configurationLengths[i] = total;
        // The last configuration read becomes the one in use: with two of them, index 1.
        configurationInUse = i;
    }
    if (!NT_SUCCESS(status))
        FreeDescriptors();
    return status;
}

// Pointers and lengths are cleared as they are freed, so a repeated call finds nothing to free and
// ReadDescriptors reads afresh.
void UsbTransport::FreeDescriptors() {
    for (ULONG i = 0; i < MaxConfigurations; ++i) {
        if (configurations[i] != nullptr)
            ExFreePoolWithTag(configurations[i], UsbDescriptorTag);
        configurations[i] = nullptr;
        configurationLengths[i] = 0;
    }
    configurationInUse = 0;
    if (deviceDescriptor != nullptr)
        ExFreePoolWithTag(deviceDescriptor, UsbDescriptorTag);
    deviceDescriptor = nullptr;
}

// Null when no configuration is held, as after FreeDescriptors; SelectConfiguration checks for
// this.
const USB_CONFIGURATION_DESCRIPTOR* UsbTransport::Configuration() const {
    return reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR*>(
        configurations[configurationInUse]);
}

ULONG UsbTransport::ConfigurationLength() const {
    return configurationLengths[configurationInUse];
}

NTSTATUS UsbTransport::SelectConfiguration() {
    auto* cd = const_cast<PUSB_CONFIGURATION_DESCRIPTOR>(Configuration());
    if (cd == nullptr)
        return STATUS_UNSUCCESSFUL;
    // The extra zeroed entry ends the list: USBD_CreateConfigurationRequestEx stops at a null
    // InterfaceDescriptor.
    USBD_INTERFACE_LIST_ENTRY list[MaxInterfaces + 1] = {};
    ULONG found = 0;
    // Interface numbers may have gaps, so they are tried in turn until bNumInterfaces are found.
    // Interfaces 0 and 2 give entries 0 and 1. Alternate setting 0 is taken for each.
    for (LONG number = 0; number < 256 && found < cd->bNumInterfaces && found < MaxInterfaces;
         ++number) {
        if (PUSB_INTERFACE_DESCRIPTOR d =
                USBD_ParseConfigurationDescriptorEx(cd, cd, number, 0, -1, -1, -1))
            list[found++].InterfaceDescriptor = d;
    }
    PURB urb = USBD_CreateConfigurationRequestEx(cd, list);
    if (urb == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = SubmitUrbSync(urb);
    if (NT_SUCCESS(status)) {
        // The pipe records belong to the selection just replaced, and no product record counts as
        // in use until one is applied to the new one.
        FreePipes(false);
        currentRecord = nullptr;
        configurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
        for (ULONG i = 0; i < found; ++i) {
            const USBD_INTERFACE_INFORMATION* info = list[i].Interface;
            // The interface information lies inside the URB, which is freed below, so a copy is
            // kept. Its Length covers the variable number of pipes at its end.
            auto* copy = static_cast<PUSBD_INTERFACE_INFORMATION>(
                ExAllocatePoolWithTag(NonPagedPool, info->Length, UsbInfoTag));
            if (copy == nullptr) {
                status = STATUS_INSUFFICIENT_RESOURCES;
                break;
            }
            std::memcpy(copy, info, info->Length);
            interfaces[interfaceCount++] = copy;
        }
    }
    ExFreePool(urb);
    return status;
}

NTSTATUS UsbTransport::FindClockEntities() {
    return UsbDescriptorWalk(reinterpret_cast<const UCHAR*>(Configuration()), ConfigurationLength())
        .FindClockEntities(&clock);
}

// The order matters: the bus query sets the speed, the descriptors supply the configuration to
// select, and the product settings act on the selected interfaces. The first failure among the
// later steps is returned, and nothing is undone here.
NTSTATUS UsbTransport::Configure(const UsbProductRecord* record) {
    QueryBusInterface(); // without it the timing stays full speed
    NTSTATUS status = ReadDescriptors();
    if (NT_SUCCESS(status))
        status = SelectConfiguration();
    if (NT_SUCCESS(status)) {
        ULONG capture = 0;
        ULONG playback = 0;
        status = SelectProductSettings(record, &capture, &playback);
    }
    // The clock entities are looked up at high speed only, and there a device without the
    // audio-control header fails the configuration.
    if (NT_SUCCESS(status) && highSpeed)
        status = FindClockEntities();
    if (NT_SUCCESS(status))
        status = MakeMidiOutSpares();
    return status;
}

// The stream and the readers stop first because their transfers use the pipes and descriptors
// freed afterwards.
void UsbTransport::Unconfigure() {
    EndLiveStream();
    if (midiRunning)
        StopMidi();
    if (statusReaderRunning)
        StopStatusIn();
    if (midiOutBuffer != nullptr)
        ReleaseTransferObject(std::exchange(midiOutBuffer, nullptr));
    FreeMidiOutSpares();
    FreePipes(false);
    FreeDescriptors();
    currentRecord = nullptr;
    clock = {};
    // The zeroed URB carries a null configuration descriptor, which asks the USB stack to put the
    // device into its unconfigured state. The result is ignored, and the step is skipped if the
    // URB cannot be allocated.
    if (PURB urb = NewUrb(offsetof(_URB_SELECT_CONFIGURATION, Interface))) {
        urb->UrbHeader.Length = offsetof(_URB_SELECT_CONFIGURATION, Interface);
        urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
        SubmitUrbSync(urb);
        ExFreePoolWithTag(urb, UsbUrbTag);
    }
    configurationHandle = nullptr;
    if (haveBusInterface && busInterface.InterfaceDereference != nullptr)
        busInterface.InterfaceDereference(busInterface.BusContext);
    // Clearing the flag keeps the destructor from dropping the same reference a second time.
    haveBusInterface = false;
    busInterface = {};
}
