// Plug and Play and power: what drivers call, and the PnP manager that tests and the simulated
// machine script.
//
// Model: a bus reports its children with IoInvalidateDeviceRelations; the manager asks it for
// them (IRP_MN_QUERY_DEVICE_RELATIONS) on the delayed work queue and compares with what it knew.
// For a new physical device object (PDO) it reads its IDs (IRP_MN_QUERY_ID) and capabilities,
// loads the driver registered for the first of its hardware IDs that has one (DriverEntry once
// per driver), calls the driver's AddDevice, and sends IRP_MN_START_DEVICE with empty resource
// lists, then IRP_MN_QUERY_CAPABILITIES to the whole stack. A child that is gone is surprise-
// removed (IRP_MN_SURPRISE_REMOVAL, its device interfaces disabled); IRP_MN_REMOVE_DEVICE follows
// once the last file object open on its stack has closed. After a REMOVE, a driver left without
// devices is unloaded (DriverUnload, then its shared object closed).
//
// Built in is a root bus (NtSim::CreateRootDevice) whose PDOs answer IDs, capabilities and
// interfaces from their description, so a test can load a driver for a fake device. Any request
// can also be sent on its own, in any order, at PASSIVE_LEVEL or at DISPATCH_LEVEL (drivers
// branch on the level), with NtSim::SendPnp, NtSim::SetDevicePower and NtSim::QueryDevicePower.
#pragma once

#include "platform/nt/Irp.h"

#include <functional>
#include <string>
#include <vector>

// The bus's children changed: the manager enumerates them on the delayed work queue.
void IoInvalidateDeviceRelations(PDEVICE_OBJECT deviceObject, DEVICE_RELATION_TYPE type);

enum DEVICE_REGISTRY_PROPERTY {
    DevicePropertyDeviceDescription = 0,
    DevicePropertyHardwareID = 1,
    DevicePropertyCompatibleIDs = 2,
    DevicePropertyBootConfiguration = 3,
    DevicePropertyBootConfigurationTranslated = 4,
    DevicePropertyClassName = 5,
    DevicePropertyClassGuid = 6,
    DevicePropertyDriverKeyName = 7,
    DevicePropertyManufacturer = 8,
    DevicePropertyFriendlyName = 9,
    DevicePropertyLocationInformation = 10,
    DevicePropertyPhysicalDeviceObjectName = 11,
    DevicePropertyBusTypeGuid = 12,
    DevicePropertyLegacyBusType = 13,
    DevicePropertyBusNumber = 14,
    DevicePropertyEnumeratorName = 15,
};

// A property of a PDO's device node: the hardware and compatible IDs (REG_MULTI_SZ, as the bus
// reported them) and the enumerator name (REG_SZ). When bufferLength is too small,
// STATUS_BUFFER_TOO_SMALL with the size needed in *resultLength. Another device than a PDO:
// STATUS_INVALID_DEVICE_REQUEST; another property: STATUS_INVALID_PARAMETER_2.
NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT deviceObject, DEVICE_REGISTRY_PROPERTY deviceProperty,
                             ULONG bufferLength, PVOID propertyBuffer, PULONG resultLength);

// Power IRPs travel like any other here.
NTSTATUS PoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp);
void PoStartNextPowerIrp(PIRP irp);
// The previous state of that type.
POWER_STATE PoSetPowerState(PDEVICE_OBJECT deviceObject, POWER_STATE_TYPE type, POWER_STATE state);

namespace nt {

// The manager's record of one PDO.
struct DeviceNode;

// A file object was opened on, or closed from, some device of a stack: the device's OpenFiles
// and its stack's count (a surprise-removed device goes once its stack has none) follow it.
void FileOpened(PDEVICE_OBJECT device);
void FileClosed(PDEVICE_OBJECT device);
// IoDeleteDevice was called.
void DeviceDeleted(PDEVICE_OBJECT device);

} // namespace nt

namespace NtSim {

// Drivers the manager loads for a hardware ID (matched without regard to case). A module is a
// shared object exporting DriverEntry, named by path or by file name (".so" added when missing)
// looked up in the folders of VX_MODULE_PATH; an entry is a function of this process. The
// service name is the driver's key under ...\CurrentControlSet\Services.
void RegisterDriverModule(const std::u16string& hardwareId, const std::u16string& serviceName,
                          const std::string& module);
void RegisterDriverEntry(const std::u16string& hardwareId, const std::u16string& serviceName,
                         PDRIVER_INITIALIZE driverEntry);
void ClearDriverRegistrations();

// A device of the root bus.
struct RootDevice {
    std::u16string deviceId;                 // "ROOT\TESTDEV"
    std::vector<std::u16string> hardwareIds; // most specific first
    std::vector<std::u16string> compatibleIds;
    std::u16string instanceId = u"0000";
    ULONG capabilityFlags = 0x210; // the capability flags word: Removable, SurpriseRemovalOK
    // Interfaces that IRP_MN_QUERY_INTERFACE answers: fill the caller's record and return the
    // status.
    struct Interface {
        GUID type;
        std::function<NTSTATUS(PIO_STACK_LOCATION stack)> answer;
    };
    std::vector<Interface> interfaces;
};

// Creates the PDO, reports it and enumerates at once (driver loaded, added and started when one
// is registered). The PDO stays the caller's to unplug.
PDEVICE_OBJECT CreateRootDevice(const RootDevice& device);
// Reports the device gone and enumerates at once: surprise removal, and REMOVE then or after
// the last close.
void UnplugRootDevice(PDEVICE_OBJECT pdo);

// Processes a bus's relations at once, on the calling thread (what IoInvalidateDeviceRelations
// queues).
void EnumerateNow(PDEVICE_OBJECT busDevice);

enum class Irql { Passive, Dispatch };

// Sends one IRP_MJ_PNP request to the top of the PDO's stack and waits for it. START carries empty
// resource lists; QUERY_CAPABILITIES fills the node's capabilities. The manager keeps its books:
// after SURPRISE_REMOVAL the device's interfaces are disabled; after REMOVE the node has no
// driver any more (and is gone with its PDO when the bus reported it missing), and a driver
// without devices is unloaded.
NTSTATUS SendPnp(PDEVICE_OBJECT pdo, UCHAR minorFunction, Irql irql = Irql::Passive);
// IRP_MN_QUERY_INTERFACE; the interface record is the caller's.
NTSTATUS QueryInterface(PDEVICE_OBJECT pdo, const GUID& type, USHORT size, USHORT version,
                        PINTERFACE interface, PVOID interfaceSpecificData,
                        Irql irql = Irql::Passive);
// IRP_MN_QUERY_ID: the answer's text (a multi-string keeps its NULs).
NTSTATUS QueryId(PDEVICE_OBJECT pdo, BUS_QUERY_ID_TYPE type, std::u16string* id);
// IRP_MN_SET_POWER / IRP_MN_QUERY_POWER for a device power state.
NTSTATUS SetDevicePower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state, Irql irql = Irql::Passive);
NTSTATUS QueryDevicePower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state, Irql irql = Irql::Passive);
// Removal as the system does it when asked to: QUERY_REMOVE, then REMOVE (or CANCEL_REMOVE when
// the query fails, whose status is returned); STATUS_NO_SUCH_DEVICE for a device already gone
// from its bus. The caller holds a reference on the PDO.
NTSTATUS RemoveDevice(PDEVICE_OBJECT pdo);

enum class DeviceState { Enumerated, Started, SurpriseRemoved, Removed };
DeviceState GetDeviceState(PDEVICE_OBJECT pdo);
// The capabilities that the last QUERY_CAPABILITIES returned.
DEVICE_CAPABILITIES DeviceCapabilities(PDEVICE_OBJECT pdo);
// "<device ID>\<instance ID>", the device instance path.
std::u16string DeviceInstancePath(PDEVICE_OBJECT pdo);
// The driver object the node's function driver runs in, or null.
PDRIVER_OBJECT FunctionDriver(PDEVICE_OBJECT pdo);
// Loaded drivers, by service name.
bool DriverLoaded(const std::u16string& serviceName);

// Opens a file object on the top of the PDO's stack (IRP_MJ_CREATE with the file name, e.g. "\"
// plus a device interface's reference string); null with the status when the create fails.
PFILE_OBJECT OpenDevice(PDEVICE_OBJECT pdo, const std::u16string& fileName, NTSTATUS* status,
                        PFILE_OBJECT relatedFileObject = nullptr);
// IRP_MJ_CLEANUP and IRP_MJ_CLOSE, then the caller's reference dropped.
void CloseDevice(PFILE_OBJECT file);
// Sends an IRP the caller built (its next stack location set up) and waits for it: the status.
NTSTATUS CallAndWait(PDEVICE_OBJECT device, PIRP irp);

} // namespace NtSim
