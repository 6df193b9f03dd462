// The driver's entry: kernel streaming is given the device descriptor (the device dispatch table
// and the control filter as the one static filter), and every device dispatch routine forwards to
// the device context's member of the same name.
#include "driver/DriverEntry.h"

#include "driver/AsioClientChannel.h"
#include "driver/ControlFilter.h"
#include "driver/KsDeviceContext.h"

namespace {

// Null when no context is attached to the device, so each routine below that uses it tests the
// result first.
KsDeviceContext* ContextOf(PKSDEVICE device) {
    return static_cast<KsDeviceContext*>(device->Context);
}

NTSTATUS Add(PKSDEVICE device) {
    return KsDeviceContext::Add(device);
}

// The one routine that fails without a context: a device that has none must not start. The queries
// and PostStart answer success instead, so they do not block a stop, a removal or a power change.
NTSTATUS Start(PKSDEVICE device, PIRP irp, PCM_RESOURCE_LIST translated,
               PCM_RESOURCE_LIST untranslated) {
    KsDeviceContext* context = ContextOf(device);
    return context != nullptr ? context->Start(irp, translated, untranslated)
                              : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS PostStart(PKSDEVICE device) {
    KsDeviceContext* context = ContextOf(device);
    return context != nullptr ? context->PostStart() : STATUS_SUCCESS;
}

NTSTATUS QueryStop(PKSDEVICE device, PIRP irp) {
    KsDeviceContext* context = ContextOf(device);
    return context != nullptr ? context->QueryStop(irp) : STATUS_SUCCESS;
}

void CancelStop(PKSDEVICE device, PIRP irp) {
    if (KsDeviceContext* context = ContextOf(device))
        context->CancelStop(irp);
}

void Stop(PKSDEVICE device, PIRP irp) {
    if (KsDeviceContext* context = ContextOf(device))
        context->Stop(irp);
}

NTSTATUS QueryRemove(PKSDEVICE device, PIRP irp) {
    KsDeviceContext* context = ContextOf(device);
    return context != nullptr ? context->QueryRemove(irp) : STATUS_SUCCESS;
}

void CancelRemove(PKSDEVICE device, PIRP irp) {
    if (KsDeviceContext* context = ContextOf(device))
        context->CancelRemove(irp);
}

void Remove(PKSDEVICE device, PIRP irp) {
    if (KsDeviceContext* context = ContextOf(device))
        context->Remove(irp);
}

NTSTATUS QueryCapabilities(PKSDEVICE device, PIRP irp, PDEVICE_CAPABILITIES capabilities) {
    KsDeviceContext* context = ContextOf(device);
    return context != nullptr ? context->QueryCapabilities(irp, capabilities) : STATUS_SUCCESS;
}

void SurpriseRemoval(PKSDEVICE device, PIRP irp) {
    if (KsDeviceContext* context = ContextOf(device))
        context->SurpriseRemoval(irp);
}

// The system power states and the power action are dropped; the context decides on the device
// states alone, the new one first.
NTSTATUS QueryPower(PKSDEVICE device, PIRP irp, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from,
                    SYSTEM_POWER_STATE, SYSTEM_POWER_STATE, POWER_ACTION) {
    KsDeviceContext* context = ContextOf(device);
    return context != nullptr ? context->QueryPower(irp, to, from) : STATUS_SUCCESS;
}

void SetPower(PKSDEVICE device, PIRP irp, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from) {
    if (KsDeviceContext* context = ContextOf(device))
        context->SetPower(irp, to, from);
}

const KSFILTER_DESCRIPTOR* const kFilters[] = {&ControlFilter::Descriptor};

// The unload routine kernel streaming installed, called from ours.
PDRIVER_UNLOAD savedUnload = nullptr;

} // namespace

// The entries are positional, so their order must match the fields of KSDEVICE_DISPATCH. The last
// one, QueryInterface, is left out.
const KSDEVICE_DISPATCH DeviceDispatch = {
    Add,          Start,  PostStart,         QueryStop,       CancelStop, Stop,     QueryRemove,
    CancelRemove, Remove, QueryCapabilities, SurpriseRemoval, QueryPower, SetPower, nullptr};

// The 1 is the number of entries in kFilters and must change with that array.
const KSDEVICE_DESCRIPTOR DeviceDescriptor = {&DeviceDispatch, 1, kFilters,
                                              KSDEVICE_DESCRIPTOR_VERSION, 0};

// The cast from PVOID adjusts nothing, so the pointer passed in must be that of the KsObject part
// itself, not of a derived object whose base lies at another offset.
void DeleteKsObject(PVOID object) {
    delete static_cast<KsObject*>(object);
}

void DriverUnloadHook(PDRIVER_OBJECT driver) {
    if (PDRIVER_UNLOAD unload = savedUnload) {
        // Cleared before the call, so a second run of the hook finds nothing to do.
        savedUnload = nullptr;
        unload(driver);
    }
}

// Kernel streaming sets up the driver object first, and only then is its unload routine saved and
// replaced. In the other order the hook would be overwritten or would save the wrong routine. When
// initialization fails, the driver object is left as it is.
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    // The driver-wide values start afresh at every load.
    AsioClientChannel::ResetGlobals();
    const NTSTATUS status = KsInitializeDriver(driver, registryPath, &DeviceDescriptor);
    if (NT_SUCCESS(status)) {
        savedUnload = driver->DriverUnload;
        driver->DriverUnload = DriverUnloadHook;
    }
    return status;
}
