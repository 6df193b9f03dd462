/*
 * Creates and deletes device, file and driver objects and keeps the links between them. A device
 * sits in two structures, both changed under StackLock: its driver's list, through NextDevice, and
 * a device stack, where AttachedDevice points up and AttachedTo points down. Devices are reference
 * counted: IoDeleteDevice unlinks a device from its driver's list and gives up one reference,
 * while an open file object holds another. A driver's life runs from CreateDriver, which calls its
 * initialize routine, to DeleteDriver, which expects its devices to be gone after unloading.
 */
#include "platform/nt/DeviceObject.h"

#include "platform/base/Utf16.h"
#include "platform/nt/Checks.h"
#include "platform/nt/Irp.h"
#include "platform/nt/Pnp.h"
#include "platform/nt/Pool.h"

#include <mutex>
#include <new>

const plat::ObjectType DEVICE_OBJECT::kType{"Device"};
const plat::ObjectType FILE_OBJECT::kType{"File"};

namespace {

constexpr ULONG kDeviceTag = PoolTag("Devo");
constexpr size_t kExtensionAlignment = 16;

// Guards the links of device stacks and of drivers' device lists.
std::mutex& StackLock() {
    static std::mutex& lock = *new std::mutex;
    return lock;
}

// Rounds the object's size up to a multiple of 16, so the extension behind it is aligned: a size
// of 200 gives (200 + 15) / 16 * 16 = 208, and 208 stays 208.
size_t ExtensionOffset() {
    return (sizeof(DEVICE_OBJECT) + kExtensionAlignment - 1) / kExtensionAlignment *
           kExtensionAlignment;
}

// Fills every dispatch slot a driver leaves alone. The status is set before the IRP is completed
// and returned as a constant, because the IRP may no longer exist after IoCompleteRequest.
NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// A driver object with its extension and its name's text in one block.
struct DriverBlock {
    // Must stay the first member: DeleteDriver casts the driver pointer back to the block.
    DRIVER_OBJECT driver;
    DRIVER_EXTENSION extension;
    std::u16string name;
    std::u16string serviceName;
    std::u16string registryPath;
};

} // namespace

// The object was constructed in a pool block, so deleting it must return that block to the pool
// under the tag it was allocated with.
void DEVICE_OBJECT::operator delete(void* block) {
    ExFreePoolWithTag(block, kDeviceTag);
}

FILE_OBJECT::~FILE_OBJECT() {
    if (DeviceObject) {
        // Comes before Release, which may free the device.
        nt::FileClosed(DeviceObject);
        DeviceObject->Release();
    }
}

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driverObject, ULONG deviceExtensionSize,
                        PUNICODE_STRING deviceName, DEVICE_TYPE deviceType,
                        ULONG deviceCharacteristics, BOOLEAN, PDEVICE_OBJECT* deviceObject) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "IoCreateDevice", driverObject);
    *deviceObject = nullptr;
    // Object and extension share one pool block and are freed together.
    size_t bytes = ExtensionOffset() + deviceExtensionSize;
    void* block = ExAllocatePoolWithTag(NonPagedPool, bytes, kDeviceTag);
    if (!block)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Must come before the construction below, which it would otherwise wipe out. It also gives
    // the driver a zeroed extension.
    std::memset(block, 0, bytes);
    auto* device = ::new (block) DEVICE_OBJECT;
    device->DriverObject = driverObject;
    device->DeviceType = deviceType;
    device->Characteristics = deviceCharacteristics;
    device->Flags = DO_DEVICE_INITIALIZING;
    // A device on its own needs one stack location; attaching it to a stack raises this.
    device->StackSize = 1;
    device->DeviceExtension =
        deviceExtensionSize ? static_cast<BYTE*>(block) + ExtensionOffset() : nullptr;
    if (deviceName && deviceName->Buffer)
        device->Name.assign(deviceName->Buffer, deviceName->Length / sizeof(WCHAR));
    // The device is linked in only once it is filled in, and at the head, so the driver's list
    // runs from newest to oldest.
    std::lock_guard lock(StackLock());
    device->NextDevice = driverObject->DeviceObject;
    driverObject->DeviceObject = device;
    *deviceObject = device;
    return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT deviceObject) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "IoDeleteDevice", deviceObject);
    {
        std::lock_guard lock(StackLock());
        // Tested and set under the lock, so of two threads deleting the same device, one is sure
        // to see the flag. IoAttachDeviceToDeviceStack also reads it to refuse a deleted device.
        if (deviceObject->Deleted)
            nt::Violation(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1020,
                          reinterpret_cast<ULONG_PTR>(deviceObject), 0,
                          "IoDeleteDevice: device %p deleted twice",
                          static_cast<void*>(deviceObject));
        deviceObject->Deleted = true;
        // Walks the links themselves, so the head needs no special case: in the list C, B, A,
        // deleting B writes A into C's NextDevice, and deleting C writes B into the driver's
        // DeviceObject.
        PDEVICE_OBJECT* link = &deviceObject->DriverObject->DeviceObject;
        while (*link && *link != deviceObject)
            link = &(*link)->NextDevice;
        if (*link)
            *link = deviceObject->NextDevice;
        deviceObject->NextDevice = nullptr;
    }
    // Runs after the lock is released, since StackLock is not recursive, and before Release, which
    // may free the device.
    nt::DeviceDeleted(deviceObject);
    deviceObject->Release();
}

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT sourceDevice,
                                           PDEVICE_OBJECT targetDevice) {
    std::lock_guard lock(StackLock());
    // The target may be any device of the stack; the source goes on the very top. With F above P,
    // attaching G to P links G to F, returns F, and gives G the stack size 3 when P has 1 and F
    // has 2. If the top is deleted, nothing changes and the result is null.
    PDEVICE_OBJECT top = targetDevice;
    while (top->AttachedDevice)
        top = top->AttachedDevice;
    if (top->Deleted)
        return nullptr;
    top->AttachedDevice = sourceDevice;
    sourceDevice->AttachedTo = top;
    sourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    return top;
}

// Takes the lower device, the one that IoAttachDeviceToDeviceStack returned, not the one being
// detached. With nothing attached above it, the call has no effect.
void IoDetachDevice(PDEVICE_OBJECT targetDevice) {
    std::lock_guard lock(StackLock());
    if (PDEVICE_OBJECT above = targetDevice->AttachedDevice)
        above->AttachedTo = nullptr;
    targetDevice->AttachedDevice = nullptr;
}

PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT deviceObject) {
    std::lock_guard lock(StackLock());
    while (deviceObject->AttachedDevice)
        deviceObject = deviceObject->AttachedDevice;
    return deviceObject;
}

PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT deviceObject) {
    std::lock_guard lock(StackLock());
    while (deviceObject->AttachedDevice)
        deviceObject = deviceObject->AttachedDevice;
    // Taken while the lock still holds the stack in place; the caller must release it.
    deviceObject->AddRef();
    return deviceObject;
}

PFILE_OBJECT IoCreateFileObjectFor(PDEVICE_OBJECT deviceObject, const std::u16string& fileName,
                                   PFILE_OBJECT relatedFileObject) {
    auto* file = new FILE_OBJECT;
    // The reference and the FileOpened call are both undone by the file object's destructor.
    file->DeviceObject = deviceObject;
    deviceObject->AddRef();
    nt::FileOpened(deviceObject);
    file->RelatedFileObject = relatedFileObject;
    file->Name = fileName;
    // FileName points into the object's own Name, so Name must be set first and not changed
    // afterwards.
    file->FileName.Buffer = file->Name.data();
    file->FileName.Length = static_cast<USHORT>(file->Name.size() * sizeof(WCHAR));
    file->FileName.MaximumLength = file->FileName.Length;
    return file;
}

namespace nt {

PDEVICE_OBJECT BottomOfStack(PDEVICE_OBJECT device) {
    std::lock_guard lock(StackLock());
    while (device->AttachedTo)
        device = device->AttachedTo;
    return device;
}

bool HasDevices(PDRIVER_OBJECT driver) {
    std::lock_guard lock(StackLock());
    return driver->DeviceObject != nullptr;
}

} // namespace nt

namespace NtSim {

PDRIVER_OBJECT CreateDriver(const std::u16string& name, PDRIVER_INITIALIZE initialize) {
    auto* block = new DriverBlock{};
    block->name = u"\\Driver\\" + name;
    block->serviceName = name;
    block->registryPath = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + name;
    DRIVER_OBJECT& driver = block->driver;
    driver.DriverExtension = &block->extension;
    block->extension.DriverObject = &driver;
    // These strings refer to text owned by the block and stay valid until the block is deleted.
    RtlInitUnicodeString(&driver.DriverName, block->name.c_str());
    RtlInitUnicodeString(&block->extension.ServiceKeyName, block->serviceName.c_str());
    driver.DriverInit = initialize;
    // Filled before initialize runs, so the driver replaces only the entries it handles.
    for (PDRIVER_DISPATCH& dispatch : driver.MajorFunction)
        dispatch = InvalidDeviceRequest;
    // This structure lasts only for the initialize call, though the text it points to lives as
    // long as the driver.
    UNICODE_STRING registryPath;
    RtlInitUnicodeString(&registryPath, block->registryPath.c_str());
    // A null initialize counts as success. A failing one frees the block, and the caller gets
    // null.
    if (initialize && !NT_SUCCESS(initialize(&driver, &registryPath))) {
        delete block;
        return nullptr;
    }
    return &driver;
}

void DeleteDriver(PDRIVER_OBJECT driver) {
    // Unloading comes first because it is the driver's last chance to delete its devices; one
    // still listed afterwards stops the run.
    if (driver->DriverUnload)
        driver->DriverUnload(driver);
    if (driver->DeviceObject)
        nt::Violation(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1021,
                      reinterpret_cast<ULONG_PTR>(driver), 0,
                      "driver %p unloaded with device %p not deleted", static_cast<void*>(driver),
                      static_cast<void*>(driver->DeviceObject));
    // Valid only for a driver made by CreateDriver, whose object is the start of a DriverBlock.
    delete reinterpret_cast<DriverBlock*>(driver);
}

} // namespace NtSim
