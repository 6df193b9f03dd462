// Kernel references to objects, and the kernel's own handles.
//
// ObReferenceObjectByHandle takes a reference to the object behind a handle of the process's
// handle table (platform/base/HandleTable.h): a user event handle gives its event object, which
// is a KEVENT (platform/nt/Dispatcher.h), so it outlives CloseHandle until the driver dereferences
// it. Kernel handles (the registry calls' keys) live in a table of their own; their values have
// the high bits set, so a kernel handle given from user mode, like a closed or null one, is
// STATUS_INVALID_HANDLE, and an object of another kind STATUS_OBJECT_TYPE_MISMATCH. Every
// reference that drivers take is counted for the kernel report until they drop it.
#pragma once

#include "platform/base/HandleTable.h"
#include "platform/base/Status.h"
#include "platform/nt/Irql.h"

#include <string>
#include <vector>

using OBJECT_TYPE = plat::ObjectType;
using POBJECT_TYPE = OBJECT_TYPE*;

extern POBJECT_TYPE* ExEventObjectType;
extern POBJECT_TYPE* IoFileObjectType;

constexpr ACCESS_MASK EVENT_QUERY_STATE = 0x0001;
constexpr ACCESS_MASK EVENT_MODIFY_STATE = 0x0002;
constexpr ACCESS_MASK EVENT_ALL_ACCESS = 0x001F0003;

struct OBJECT_HANDLE_INFORMATION {
    ULONG HandleAttributes;
    ACCESS_MASK GrantedAccess;
};
using POBJECT_HANDLE_INFORMATION = OBJECT_HANDLE_INFORMATION*;

// objectType null accepts any kind. Access rights are granted as asked (objects here carry no
// security).
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess,
                                   POBJECT_TYPE objectType, KPROCESSOR_MODE accessMode,
                                   PVOID* object, POBJECT_HANDLE_INFORMATION handleInformation);
// `object` is a counted object: an event, a device object, a file object.
LONG_PTR ObfReferenceObject(PVOID object);
LONG_PTR ObfDereferenceObject(PVOID object);
inline LONG_PTR ObReferenceObject(PVOID object) {
    return ObfReferenceObject(object);
}
inline LONG_PTR ObDereferenceObject(PVOID object) {
    return ObfDereferenceObject(object);
}

// Closes a kernel handle.
NTSTATUS ZwClose(HANDLE handle);

namespace nt {

HANDLE InsertKernelHandle(plat::Object& object);
plat::Ref<plat::Object> ReferenceKernelHandle(HANDLE handle);

} // namespace nt

namespace NtSim {

// One line per object that drivers hold references to: its kind, address, count and where the
// first was taken; empty when none.
std::string KernelReferenceReport();
// Kernel handles not closed.
size_t OpenKernelHandles();
// The objects of one kind that drivers hold references to, in the order of their first reference
// (for example the user events a driver was handed).
std::vector<plat::Ref<plat::Object>> ReferencedObjects(const plat::ObjectType& type);

} // namespace NtSim
