// Device interfaces: named entry points into a device stack that user mode opens by path.
//
// IoRegisterDeviceInterface gives a PDO's interface of a class, with an optional reference
// string, its symbolic link "\??\" + the device instance path with "#" for "\" + "#{class}" +
// ("\" + reference string), the class GUID in lower case, so the same device, class and reference
// string give the same link in every run. Registration writes the interface's keys under
// ...\Control\DeviceClasses\{class}; IoOpenDeviceInterfaceRegistryKey opens (creating) its
// "Device Parameters" key there. An enabled link resolves, in any case and with the "\??\" or
// the user-mode "\\?\" prefix, to its PDO and reference string (NtSim::ResolveDeviceInterface,
// for the user-mode face). Removing a device disables its interfaces; their registration stays.
#pragma once

#include "platform/nt/DeviceObject.h"
#include "platform/nt/KernelRegistry.h"

#include <optional>
#include <string>
#include <vector>

constexpr NTSTATUS STATUS_OBJECT_NAME_EXISTS = 0x40000000;
constexpr ULONG DEVICE_INTERFACE_INCLUDE_NONACTIVE = 0x00000001;

// The link is returned in a pool buffer the caller frees with RtlFreeUnicodeString. A device
// without a device node (not a PDO) gives STATUS_INVALID_DEVICE_REQUEST.
NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT physicalDeviceObject,
                                   const GUID* interfaceClassGuid, PUNICODE_STRING referenceString,
                                   PUNICODE_STRING symbolicLinkName);
// Enabling an enabled interface gives STATUS_OBJECT_NAME_EXISTS (a success); disabling a disabled
// one, or any unknown link, STATUS_OBJECT_NAME_NOT_FOUND.
NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING symbolicLinkName, BOOLEAN enable);
// The links of the class (of one PDO when it is not null), enabled ones only unless
// DEVICE_INTERFACE_INCLUDE_NONACTIVE, as a multi-string in a pool buffer the caller frees with
// ExFreePool.
NTSTATUS IoGetDeviceInterfaces(const GUID* interfaceClassGuid, PDEVICE_OBJECT physicalDeviceObject,
                               ULONG flags, PWSTR* symbolicLinkList);
NTSTATUS IoOpenDeviceInterfaceRegistryKey(PUNICODE_STRING symbolicLinkName,
                                          ACCESS_MASK desiredAccess, PHANDLE deviceInterfaceKey);

namespace nt {

// Disables every interface of the PDO (its removal); with forget, they no longer name it (the
// PDO is gone; a new one with the same instance path takes them over when it registers).
void DisableDeviceInterfaces(PDEVICE_OBJECT pdo, bool forget);
// "{6994ad04-93ef-11d0-a3cc-00a0c9223196}", upper or lower case.
std::u16string GuidText(const GUID& guid, bool lowerCase);

} // namespace nt

namespace NtSim {

struct ResolvedInterface {
    plat::Ref<DEVICE_OBJECT> pdo;
    std::u16string referenceString;
};
// The PDO and reference string of an enabled link; nothing for anything else.
std::optional<ResolvedInterface> ResolveDeviceInterface(std::u16string_view path);
// The enabled links of a class, in registration order.
std::vector<std::u16string> EnabledDeviceInterfaces(const GUID& interfaceClassGuid);

} // namespace NtSim
