/*
 * Implements the bus driver's device side: plugging and unplugging ports, answering requests sent
 * to the bus device and the PDOs, and completing finished IRPs. Both kinds of device share one set
 * of dispatch routines, which tell them apart by the port pointer in the device extension. Port
 * state is guarded by lock_; work that can call back into the bus, such as completing IRPs or
 * enumerating, is gathered under the lock and done after its release. A port leaves in two steps:
 * Unplug marks it unplugged, and the remove request that follows marks it removed and deletes its
 * PDO.
 */
#include "sim/usb/UsbBus.h"

#include "platform/base/ThreadScheduling.h"
#include "platform/nt/Sim.h"
#include "sim/usb/UsbBusImpl.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace UsbSim {

namespace {

constexpr ULONG kIdTag = PoolTag("UsbI");
constexpr ULONG kRelationsTag = PoolTag("UsbR");

BusExtension& ExtensionOf(PDEVICE_OBJECT device) {
    return *static_cast<BusExtension*>(device->DeviceExtension);
}

// The status is returned from the argument and not read back from the IRP, which may be freed by
// the time IoCompleteRequest returns.
NTSTATUS CompleteIrp(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

std::u16string Hex4(USHORT value) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text;
    // Takes the highest four bits first and keeps leading zeros: 0x00AB gives 00AB.
    for (int shift = 12; shift >= 0; shift -= 4) {
        text += digits[(value >> shift) & 0xF];
    }
    return text;
}

std::u16string Decimal(ULONG value) {
    std::u16string text;
    // The loop body runs at least once, so zero gives one digit and not an empty string. Digits
    // come lowest first and are put in front: 127 grows as 7, 27, 127.
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return text;
}

// The bus interface's functions; the context is the port.
void InterfaceReference(PVOID context) {
    // Atomic because holders of the interface may call from different threads, and neither this
    // nor its counterpart takes the bus's lock.
    static_cast<BusPort*>(context)->interfaceReferences.fetch_add(1);
}
void InterfaceDereference(PVOID context) {
    static_cast<BusPort*>(context)->interfaceReferences.fetch_sub(1);
}
void GetUsbdiVersion(PVOID, PUSBD_VERSION_INFORMATION version, PULONG capabilities) {
    std::fprintf(stderr, "usb bus: GetUSBDIVersion is not implemented\n");
    if (version) {
        *version = {};
    }
    if (capabilities) {
        *capabilities = 0;
    }
}
NTSTATUS QueryBusTime(PVOID context, PULONG currentFrame) {
    if (currentFrame == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    *currentFrame = static_cast<BusPort*>(context)->bus->CurrentFrame();
    return STATUS_SUCCESS;
}
NTSTATUS SubmitIsoOutUrb(PVOID, PURB) {
    std::fprintf(stderr, "usb bus: SubmitIsoOutUrb is not implemented\n");
    return STATUS_NOT_IMPLEMENTED;
}
NTSTATUS QueryBusInformation(PVOID, ULONG, PVOID, PULONG, PULONG) {
    std::fprintf(stderr, "usb bus: QueryBusInformation is not implemented\n");
    return STATUS_NOT_IMPLEMENTED;
}
BOOLEAN IsDeviceHighSpeed(PVOID context) {
    return static_cast<BusPort*>(context)->highSpeed ? TRUE : FALSE;
}

NTSTATUS InitializeBusDriver(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = UsbBus::Impl::DispatchInternal;
    driver->MajorFunction[IRP_MJ_PNP] = UsbBus::Impl::DispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = UsbBus::Impl::DispatchPower;
    return STATUS_SUCCESS;
}

} // namespace

void BusPort::DataReady() {
    // The flag is set before the kick, so that the work the kick sets off finds it.
    bus->pollBulkIn_ = true;
    bus->Kick();
}

UsbBus::Impl::Impl(ULONG firstFrame) : firstFrame_(firstFrame) {
    // The frame DPC takes it, and so do submissions from threads of every scheduling; the frame
    // clock's lock too, which the clock, above every other thread, waits for as it wakes.
    plat::InheritPriority(lock_);
    plat::InheritPriority(clockLock_);
    // The counter gives each bus in the process a driver name of its own, such as UsbSimBus0 and
    // then UsbSimBus1.
    static std::atomic<int> buses{0};
    driver_ = NtSim::CreateDriver(u"UsbSimBus" + Decimal(static_cast<ULONG>(buses++)),
                                  InitializeBusDriver);
    IoCreateDevice(driver_, sizeof(BusExtension), nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE,
                   &busDevice_);
    // A null port marks the bus's own device; the dispatch routines rely on it to tell this device
    // from a PDO.
    ExtensionOf(busDevice_) = {this, nullptr};
    busDevice_->Flags &= ~DO_DEVICE_INITIALIZING;
    KeInitializeTimer(&timer_);
    KeInitializeDpc(&dpc_, FrameDpc, this);
    start_ = Now();
}

UsbBus::Impl::~Impl() {
    // Unplugging comes first for every port, because a remove request deletes a PDO only if its
    // port is already unplugged. The second loop sends that request to ports which the enumeration
    // inside Unplug did not get removed.
    for (const auto& port : ports_) {
        if (!port->unplugged) {
            Unplug(port->number, false);
        }
    }
    for (const auto& port : ports_) {
        if (!port->removed) {
            NtSim::SendPnp(port->pdo, IRP_MN_REMOVE_DEVICE);
        }
    }
    // The frame clock also queues the bus's DPC, so it stops before the flush; the device and
    // driver are deleted only after that.
    StopFrameClock();
    KeCancelTimer(&timer_);
    KeFlushQueuedDpcs();
    IoDeleteDevice(busDevice_);
    NtSim::DeleteDriver(driver_);
    // The list holds plain pointers, which the bus owns and must free itself.
    for (BusRequest* r : spareRequests_) {
        delete r;
    }
}

LONGLONG UsbBus::Impl::Now() const {
    return static_cast<LONGLONG>(KeQueryInterruptTime());
}

LONGLONG UsbBus::Impl::FrameStart(ULONG frame) const {
    const LONGLONG now = Now();
    const ULONG64 current = AbsoluteFrame(now);
    // The 32-bit difference read as signed picks the nearest frame across a wrap of the number. If
    // the current number is 5 and 0xFFFFFFFE is asked for, the difference is -7, so the answer
    // lies seven frames back and not four billion ahead.
    const auto delta = static_cast<LONG>(frame - FrameNumber(current));
    return StartOf(current) + static_cast<LONGLONG>(delta) * kFrameTime;
}

// The caller holds lock_. An unplugged port no longer matches, so its number can be plugged again
// while the old PDO still waits for its removal.
BusPort* UsbBus::Impl::Find(ULONG number) const {
    for (const auto& port : ports_) {
        if (port->number == number && !port->removed && !port->unplugged) {
            return port.get();
        }
    }
    return nullptr;
}

PDEVICE_OBJECT UsbBus::Impl::Plug(std::shared_ptr<UsbDevice> device, ULONG number) {
    PDEVICE_OBJECT pdo = nullptr;
    {
        std::lock_guard guard(lock_);
        // All refusals come before the port exists, so a null return leaves ports_ and the device
        // untouched.
        if (number == 0 || number > 127 || !device || Find(number) != nullptr) {
            return nullptr;
        }
        if (!NT_SUCCESS(IoCreateDevice(driver_, sizeof(BusExtension), nullptr, FILE_DEVICE_UNKNOWN,
                                       FILE_AUTOGENERATED_DEVICE_NAME, FALSE, &pdo))) {
            return nullptr;
        }
        auto port = std::make_unique<BusPort>();
        port->bus = this;
        port->number = number;
        port->device = std::move(device);
        port->highSpeed = port->device->IsHighSpeed();
        port->pdo = pdo;
        port->timing.topology =
            USB_TOPOLOGY_ADDRESS{0, 20, 0, 0, static_cast<USHORT>(number), {0, 0, 0, 0, 0}, 0};
        // The extension keeps the port's address. Moving the unique_ptr into ports_, or growing
        // that vector later, does not move the port itself.
        ExtensionOf(pdo) = {this, port.get()};
        pdo->Flags &= ~DO_DEVICE_INITIALIZING;
        port->device->Attach(port.get());
        ports_.push_back(std::move(port));
    }
    // Enumeration asks the bus device for its children, and DispatchPnp takes lock_ to list them,
    // so the lock must be free here.
    NtSim::EnumerateNow(busDevice_);
    return pdo;
}

void UsbBus::Impl::Unplug(ULONG number, bool fromDpc) {
    std::vector<Completion> done;
    {
        std::lock_guard guard(lock_);
        BusPort* port = Find(number);
        if (port == nullptr) {
            return;
        }
        // Set before the requests are ended, so that once the lock is released Find and the
        // dispatch routines already treat the device as gone. An unplug time still outstanding is
        // dropped with it.
        port->unplugged = true;
        port->unplugAt.reset();
        EndRequestsLocked(*port, std::nullopt, USBD_STATUS_DEVICE_GONE, STATUS_NO_SUCH_DEVICE,
                          done);
        port->pipes.clear();
        port->configurationHandle = 0;
        port->device->Attach(nullptr);
        ReapLocked();
    }
    // Completion routines may submit again or send other requests to the bus, which would deadlock
    // if lock_ were still held.
    Complete(done);
    // Enumerating on the spot runs Plug and Play handlers, which need PASSIVE_LEVEL. From the DPC
    // or at a raised level the change is only announced, and the PnP manager enumerates later.
    if (fromDpc || KeGetCurrentIrql() > PASSIVE_LEVEL) {
        IoInvalidateDeviceRelations(busDevice_, BusRelations);
    } else {
        NtSim::EnumerateNow(busDevice_);
    }
}

void UsbBus::Impl::UnplugAt(ULONG number, LONGLONG time) {
    std::lock_guard guard(lock_);
    // Only records the time and arms the timer for it. A second call replaces the first time, and
    // a port with no device is ignored.
    if (BusPort* port = Find(number)) {
        port->unplugAt = time;
        ArmLocked(time);
    }
}

// Dispatch.

NTSTATUS UsbBus::Impl::DispatchInternal(PDEVICE_OBJECT device, PIRP irp) {
    BusExtension& extension = ExtensionOf(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (extension.port == nullptr) {
        return CompleteIrp(irp, STATUS_NOT_SUPPORTED);
    }
    BusPort& port = *extension.port;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_INTERNAL_USB_SUBMIT_URB:
        return extension.bus->Submit(port, irp,
                                     static_cast<PURB>(stack->Parameters.Others.Argument1));
    case IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS: {
        auto* address = static_cast<PUSB_TOPOLOGY_ADDRESS>(stack->Parameters.Others.Argument1);
        std::optional<USB_TOPOLOGY_ADDRESS> topology;
        NTSTATUS failure = STATUS_NOT_SUPPORTED;
        {
            // The answer is copied under the lock because SetTiming may replace the whole timing
            // from another thread. A null output pointer is refused afterwards, ahead of any other
            // failure.
            std::lock_guard guard(extension.bus->lock_);
            if (port.unplugged) {
                failure = STATUS_DEVICE_NOT_CONNECTED;
            } else {
                topology = port.timing.topology;
                failure = port.timing.topologyStatus;
            }
        }
        if (address == nullptr) {
            return CompleteIrp(irp, STATUS_INVALID_PARAMETER);
        }
        if (!topology) {
            return CompleteIrp(irp, failure);
        }
        *address = *topology;
        return CompleteIrp(irp, STATUS_SUCCESS);
    }
    default:
        return CompleteIrp(irp, STATUS_NOT_SUPPORTED);
    }
}

NTSTATUS UsbBus::Impl::DispatchPower(PDEVICE_OBJECT, PIRP irp) {
    // No power state is kept: set and query requests succeed at once, and other minor functions
    // end with the status they arrived with.
    PoStartNextPowerIrp(irp);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const bool handled =
        stack->MinorFunction == IRP_MN_SET_POWER || stack->MinorFunction == IRP_MN_QUERY_POWER;
    return CompleteIrp(irp, handled ? STATUS_SUCCESS : irp->IoStatus.Status);
}

NTSTATUS UsbBus::Impl::DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
    BusExtension& extension = ExtensionOf(device);
    if (extension.port != nullptr) {
        return extension.bus->PdoPnp(*extension.port, irp);
    }
    // The bus device: its children are the ports that hold a device.
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // Requests the bus device does not handle keep both the status and the information they came
    // with.
    if (stack->MinorFunction != IRP_MN_QUERY_DEVICE_RELATIONS ||
        stack->Parameters.QueryDeviceRelations.Type != BusRelations) {
        return CompleteIrp(irp, irp->IoStatus.Status, irp->IoStatus.Information);
    }
    std::vector<PDEVICE_OBJECT> present;
    {
        std::lock_guard guard(extension.bus->lock_);
        for (const auto& port : extension.bus->ports_) {
            if (!port->unplugged && !port->removed) {
                present.push_back(port->pdo);
            }
        }
    }
    // The structure declares one array element, so room for at least one is kept even when no
    // device is present. With 8-byte pointers, three devices take 8 + 24 = 32 bytes and none takes
    // 8 + 8 = 16.
    const size_t bytes = offsetof(DEVICE_RELATIONS, Objects) +
                         std::max<size_t>(present.size(), 1) * sizeof(PDEVICE_OBJECT);
    auto* relations =
        static_cast<PDEVICE_RELATIONS>(ExAllocatePoolWithTag(PagedPool, bytes, kRelationsTag));
    if (relations == nullptr) {
        return CompleteIrp(irp, STATUS_INSUFFICIENT_RESOURCES);
    }
    relations->Count = static_cast<ULONG>(present.size());
    for (size_t i = 0; i < present.size(); ++i) {
        // The receiver of the list drops one reference per object when it is done, so each entry
        // needs one of its own.
        ObReferenceObject(present[i]);
        relations->Objects[i] = present[i];
    }
    return CompleteIrp(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(relations));
}

NTSTATUS UsbBus::Impl::PdoPnp(BusPort& port, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // Starting from the values in the IRP means that a minor function or query type not handled
    // below is completed unchanged.
    NTSTATUS status = irp->IoStatus.Status;
    ULONG_PTR information = irp->IoStatus.Information;
    bool deleteNow = false;
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_REMOVE_DEVICE: {
        std::vector<Completion> done;
        {
            std::lock_guard guard(lock_);
            EndRequestsLocked(port, std::nullopt, USBD_STATUS_CANCELED, STATUS_CANCELLED, done);
            // A device that is still plugged in keeps its PDO after a remove request, so it can be
            // started again. Only an unplugged one is deleted, and the removed flag makes sure
            // that happens once.
            if (port.unplugged && !port.removed) {
                port.removed = true;
                deleteNow = true;
            }
            ReapLocked();
        }
        Complete(done);
        status = STATUS_SUCCESS;
        break;
    }
    case IRP_MN_QUERY_CAPABILITIES: {
        PDEVICE_CAPABILITIES caps = stack->Parameters.DeviceCapabilities.Capabilities;
        caps->Removable = 1;
        caps->SurpriseRemovalOK = 1;
        caps->Address = port.number;
        caps->UINumber = port.number;
        status = STATUS_SUCCESS;
        break;
    }
    case IRP_MN_QUERY_ID:
        // An ID type that QueryId does not know leaves the incoming status as it was, while a
        // failed allocation is reported.
        if (NTSTATUS answer = QueryId(port, stack, &information); answer != STATUS_NOT_SUPPORTED) {
            status = answer;
        }
        break;
    case IRP_MN_QUERY_INTERFACE:
        if (*stack->Parameters.QueryInterface.InterfaceType == USB_BUS_INTERFACE_USBDI_GUID) {
            status = QueryBusInterface(port, stack);
        }
        break;
    case IRP_MN_QUERY_DEVICE_RELATIONS:
        if (stack->Parameters.QueryDeviceRelations.Type == TargetDeviceRelation) {
            auto* relations = static_cast<PDEVICE_RELATIONS>(
                ExAllocatePoolWithTag(PagedPool, sizeof(DEVICE_RELATIONS), kRelationsTag));
            if (relations == nullptr) {
                status = STATUS_INSUFFICIENT_RESOURCES;
                break;
            }
            relations->Count = 1;
            ObReferenceObject(port.pdo);
            // Exactly one object is returned, the PDO itself, which fits the single element the
            // structure declares.
            relations->Objects[0] = port.pdo;
            information = reinterpret_cast<ULONG_PTR>(relations);
            status = STATUS_SUCCESS;
        }
        break;
    default:
        break;
    }
    CompleteIrp(irp, status, information);
    // The PDO is deleted only after the IRP sent to it has been completed.
    if (deleteNow) {
        IoDeleteDevice(port.pdo);
    }
    return status;
}

NTSTATUS UsbBus::Impl::QueryId(BusPort& port, PIO_STACK_LOCATION stack, ULONG_PTR* information) {
    const auto* d =
        reinterpret_cast<const USB_DEVICE_DESCRIPTOR*>(port.device->DeviceDescriptor().data());
    const std::u16string device = u"USB\\VID_" + Hex4(d->idVendor) + u"&PID_" + Hex4(d->idProduct);
    std::u16string text;
    switch (stack->Parameters.QueryId.IdType) {
    case BusQueryDeviceID:
        text = device + u'\0';
        break;
    case BusQueryHardwareIDs:
        // Hardware IDs form a list of strings, the most specific first, each ended by a null and
        // the whole by one more.
        text = device + u"&REV_" + Hex4(d->bcdDevice) + u'\0' + device + u'\0' + u'\0';
        break;
    case BusQueryInstanceID:
        // Stable across runs: the port it is plugged into.
        text = u"5&1F0E0D3C&0&" + Decimal(port.number) + u'\0';
        break;
    default:
        return STATUS_NOT_SUPPORTED;
    }
    // The string's size counts the nulls added above, so the copy carries its terminators. Vendor
    // 0x1234 and product 0x00AB give a device ID of 21 characters plus a null: 22 characters, 44
    // bytes.
    const size_t bytes = text.size() * sizeof(WCHAR);
    void* buffer = ExAllocatePoolWithTag(PagedPool, bytes, kIdTag);
    if (buffer == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    std::memcpy(buffer, text.data(), bytes);
    *information = reinterpret_cast<ULONG_PTR>(buffer);
    return STATUS_SUCCESS;
}

NTSTATUS UsbBus::Impl::QueryBusInterface(BusPort& port, PIO_STACK_LOCATION stack) {
    {
        std::lock_guard guard(lock_);
        if (!port.timing.busInterface || port.unplugged) {
            return STATUS_NOT_SUPPORTED;
        }
    }
    const auto& query = stack->Parameters.QueryInterface;
    // The checks come before the first write, so a refused query leaves the caller's record
    // untouched. A larger record is accepted, but only the version 1 fields are filled in.
    if (query.Version < USB_BUSIF_USBDI_VERSION_1 ||
        query.Size < sizeof(USB_BUS_INTERFACE_USBDI_V1) || query.Interface == nullptr) {
        return STATUS_NOT_SUPPORTED;
    }
    auto* bus = reinterpret_cast<PUSB_BUS_INTERFACE_USBDI_V1>(query.Interface);
    bus->Size = sizeof(USB_BUS_INTERFACE_USBDI_V1);
    bus->Version = USB_BUSIF_USBDI_VERSION_1;
    bus->BusContext = &port;
    bus->InterfaceReference = InterfaceReference;
    bus->InterfaceDereference = InterfaceDereference;
    bus->GetUSBDIVersion = GetUsbdiVersion;
    bus->QueryBusTime = QueryBusTime;
    bus->SubmitIsoOutUrb = SubmitIsoOutUrb;
    bus->QueryBusInformation = QueryBusInformation;
    bus->IsDeviceHighSpeed = IsDeviceHighSpeed;
    // The interface is handed out with one reference already taken for the caller, who gives it
    // back through InterfaceDereference.
    InterfaceReference(&port);
    return STATUS_SUCCESS;
}

// Call it without lock_. Completions not marked together run first, in order, on the calling
// thread; two or more marked ones then run in parallel, and the call returns when all have
// finished.
void UsbBus::Impl::Complete(const std::vector<Completion>& done) {
    auto run = [](const Completion& c) {
        CompleteIrp(c.irp, c.status);
        // The reference is held until the IRP has been completed, and only then dropped.
        if (c.reference != nullptr) {
            ObDereferenceObject(c.reference);
        }
    };
    std::vector<const Completion*> together;
    for (const Completion& c : done) {
        if (c.together) {
            together.push_back(&c);
        } else {
            run(c);
        }
    }
    if (together.size() == 1) {
        run(*together.front());
        return;
    }
    // Each on its own thread, released together.
    std::vector<std::thread> threads;
    std::atomic<size_t> ready{0};
    for (const Completion* c : together) {
        // Each thread captures its own completion pointer by value, since the loop variable
        // changes, and shares the counter and the list by reference.
        threads.emplace_back([&, c] {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            ready.fetch_add(1);
            // Each thread raises its level, reports in and waits for the rest. With three
            // completions none proceeds until the counter reaches 3, so their completion routines
            // really can overlap.
            while (ready.load() < together.size()) {
                std::this_thread::yield();
            }
            run(*c);
            KeLowerIrql(old);
        });
    }
    // The threads use locals of this call and entries of the caller's list, so they must end
    // before it returns.
    for (std::thread& t : threads) {
        t.join();
    }
}

// The public face.

UsbBus::UsbBus(ULONG firstFrame) : impl_(std::make_unique<Impl>(firstFrame)) {}
// Defined here because destroying the unique_ptr needs the full Impl type, which the public header
// only declares.
UsbBus::~UsbBus() = default;

PDEVICE_OBJECT UsbBus::BusDevice() const {
    return impl_->busDevice_;
}

PDEVICE_OBJECT UsbBus::Plug(std::shared_ptr<UsbDevice> device, ULONG port) {
    return impl_->Plug(std::move(device), port);
}

void UsbBus::Unplug(ULONG port) {
    impl_->Unplug(port, false);
}

void UsbBus::UnplugAt(ULONG port, LONGLONG time) {
    impl_->UnplugAt(port, time);
}

PDEVICE_OBJECT UsbBus::Pdo(ULONG port) const {
    std::lock_guard guard(impl_->lock_);
    BusPort* p = impl_->Find(port);
    return p ? p->pdo : nullptr;
}

PortTiming UsbBus::Timing(ULONG port) const {
    std::lock_guard guard(impl_->lock_);
    BusPort* p = impl_->Find(port);
    // Returns a copy, so changing it has no effect until it goes back through SetTiming. A port
    // with no device gives the default timing.
    return p ? p->timing : PortTiming{};
}

void UsbBus::SetTiming(ULONG port, const PortTiming& timing) {
    std::lock_guard guard(impl_->lock_);
    if (BusPort* p = impl_->Find(port)) {
        // Replaces the whole record, including the topology address that Plug filled in. To change
        // one setting, start from Timing: a fresh PortTiming has no address, and topology requests
        // would then fail with its topologyStatus.
        p->timing = timing;
    }
}

ULONG UsbBus::CurrentFrame() const {
    return impl_->CurrentFrame();
}

LONGLONG UsbBus::FrameStart(ULONG frame) const {
    return impl_->FrameStart(frame);
}

void UsbBus::SetPunctualFrameClock(LONGLONG spinNs) {
    impl_->StartFrameClock(spinNs);
}

size_t UsbBus::PendingUrbs(ULONG port) const {
    std::lock_guard guard(impl_->lock_);
    // Searches the list directly and not through Find, so an unplugged port is still counted until
    // its PDO has been removed.
    for (const auto& p : impl_->ports_) {
        if (p->number == port && !p->removed) {
            return p->requests.size();
        }
    }
    return 0;
}

} // namespace UsbSim
