/*
 * Ties a driver object to the layer. KsInitializeDriver records the driver's descriptor in a
 * process-wide registry and fills in the driver object's dispatch table, AddDevice and
 * DriverUnload; RegisteredDescriptor then finds the descriptor until Unload drops it. Create, Plug
 * and Play, power and passed-down requests reach their Device through the functional device
 * object, while cleanup, close and control requests go by the file object alone.
 */
#include "platform/ks/KsDriver.h"

#include "platform/ks/KsCreate.h"
#include "platform/ks/KsDevice.h"
#include "platform/ks/KsDispatch.h"
#include "platform/ks/KsFileContext.h"
#include "platform/ks/KsRequest.h"

#include <mutex>
#include <vector>

namespace ks {

namespace {

// The descriptor is kept as the driver's own pointer, not as a copy, so it has to stay valid for
// as long as the registration does.
struct Registration {
    PDRIVER_OBJECT driver;
    const KSDEVICE_DESCRIPTOR* descriptor;
};

struct Registry {
    std::mutex lock;
    std::vector<Registration> drivers;
};

Registry& Drivers() {
    // Allocated once and never deleted, so the registry is still usable by code that runs during
    // static destruction.
    static Registry& registry = *new Registry;
    return registry;
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT deviceObject, PIRP irp) {
    Device* device = Device::FromDeviceObject(deviceObject);
    if (!device)
        return CompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST);
    return CreateObject(*device, irp);
}

// IRP_MJ_CLEANUP and IRP_MJ_CLOSE of a file object opened on a filter, pin or clock.
NTSTATUS DispatchFile(PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (FileContext* context = FileContextOf(HeaderOfFile(stack->FileObject))) {
        if (stack->MajorFunction == IRP_MJ_CLEANUP) {
            context->Cleanup(irp);
        } else {
            // The file object gives up its pointer before Close runs, so it can't be left dangling
            // if Close lets the context go.
            stack->FileObject->FsContext = nullptr;
            context->Close();
        }
    }
    return CompleteIrp(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchControl(PDEVICE_OBJECT, PIRP irp) {
    return DispatchDeviceControl(irp);
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT deviceObject, PIRP irp) {
    Device* device = Device::FromDeviceObject(deviceObject);
    return device ? device->DispatchPnp(irp) : CompleteIrp(irp, STATUS_NO_SUCH_DEVICE);
}

NTSTATUS DispatchPower(PDEVICE_OBJECT deviceObject, PIRP irp) {
    Device* device = Device::FromDeviceObject(deviceObject);
    if (!device) {
        // Has to come before the completion, while the IRP still belongs to this driver.
        PoStartNextPowerIrp(irp);
        return CompleteIrp(irp, STATUS_NO_SUCH_DEVICE);
    }
    return device->DispatchPower(irp);
}

NTSTATUS DispatchPassDown(PDEVICE_OBJECT deviceObject, PIRP irp) {
    Device* device = Device::FromDeviceObject(deviceObject);
    return device ? device->PassDown(irp) : CompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST);
}

void Unload(PDRIVER_OBJECT driver) {
    Registry& registry = Drivers();
    std::lock_guard lock(registry.lock);
    std::erase_if(registry.drivers, [driver](const Registration& r) { return r.driver == driver; });
}

} // namespace

const KSDEVICE_DESCRIPTOR* RegisteredDescriptor(PDRIVER_OBJECT driver) {
    Registry& registry = Drivers();
    std::lock_guard lock(registry.lock);
    for (const Registration& r : registry.drivers)
        if (r.driver == driver)
            return r.descriptor;
    return nullptr;
}

} // namespace ks

NTSTATUS KsInitializeDriver(PDRIVER_OBJECT driverObject, PUNICODE_STRING,
                            const KSDEVICE_DESCRIPTOR* descriptor) {
    if (!driverObject)
        return STATUS_INVALID_PARAMETER;
    {
        ks::Registry& registry = ks::Drivers();
        std::lock_guard lock(registry.lock);
        // Registering again replaces the old entry. Erasing and adding under one hold of the lock
        // means that a lookup never sees the driver missing or listed twice.
        std::erase_if(registry.drivers, [driverObject](const ks::Registration& r) {
            return r.driver == driverObject;
        });
        registry.drivers.push_back(ks::Registration{driverObject, descriptor});
    }
    // Every slot gets the pass-down routine first and the handled ones are overwritten below; the
    // other order would wipe them out. A driver that wants a slot of its own has to set it after
    // this call.
    for (PDRIVER_DISPATCH& dispatch : driverObject->MajorFunction)
        dispatch = ks::DispatchPassDown;
    driverObject->MajorFunction[IRP_MJ_CREATE] = ks::DispatchCreate;
    driverObject->MajorFunction[IRP_MJ_CLEANUP] = ks::DispatchFile;
    driverObject->MajorFunction[IRP_MJ_CLOSE] = ks::DispatchFile;
    driverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = ks::DispatchControl;
    driverObject->MajorFunction[IRP_MJ_PNP] = ks::DispatchPnp;
    driverObject->MajorFunction[IRP_MJ_POWER] = ks::DispatchPower;
    if (driverObject->DriverExtension)
        driverObject->DriverExtension->AddDevice = ks::Device::Add;
    driverObject->DriverUnload = ks::Unload;
    return STATUS_SUCCESS;
}
