/*
 * Turns handles into counted object references and keeps a tally of those that drivers hold. A
 * lookup goes to the process's handle table or to a separate kernel table, chosen by the high bits
 * of the handle value. Taking a reference adds to the object's entry in a mutex-guarded map and
 * dropping one subtracts from it, beside the object's own count. The reports read that map, so a
 * reference made without Track does not show there.
 */
#include "platform/nt/ObjectRef.h"

#include "platform/base/SyncObjects.h"
#include "platform/nt/Checks.h"
#include "platform/nt/DeviceObject.h"
#include "platform/nt/Symbols.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Bit 31 and everything above it. With 64-bit pointers a table value of 4 becomes the kernel
// handle 0xFFFFFFFF80000004, and UserValue turns it back into 4.
constexpr ULONG_PTR kKernelHandleBits = ~ULONG_PTR{0x7FFFFFFF};

OBJECT_TYPE* eventType = const_cast<OBJECT_TYPE*>(&plat::EventObject::kType);
OBJECT_TYPE* fileType = const_cast<OBJECT_TYPE*>(&FILE_OBJECT::kType);

// Counts the references taken through the calls below, not the object's whole reference count.
struct ReferenceRecord {
    LONG count;
    ULONG64 serial;
    void* site[nt::kSiteDepth];
};

struct References {
    std::mutex lock;
    std::map<const plat::Object*, ReferenceRecord> held;
    ULONG64 serial = 0;
};

References& State() {
    static References& r = *new References;
    return r;
}

plat::HandleTable& KernelHandles() {
    static plat::HandleTable& table = *new plat::HandleTable;
    return table;
}

bool IsKernelHandle(HANDLE handle) {
    // All the high bits must be set; a value with just some of them is treated as a process
    // handle.
    return (reinterpret_cast<ULONG_PTR>(handle) & kKernelHandleBits) == kKernelHandleBits;
}

HANDLE UserValue(HANDLE kernelHandle) {
    return reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(kernelHandle) & ~kKernelHandleBits);
}

void Track(const plat::Object* object, void* caller) {
    References& r = State();
    void* site[nt::kSiteDepth];
    nt::CaptureSite(caller, site);
    std::lock_guard lock(r.lock);
    // The serial advances even when the object is listed already, which leaves gaps but keeps the
    // order. An existing record keeps its first serial and site, and only its count grows.
    auto [it, added] = r.held.try_emplace(object, ReferenceRecord{0, ++r.serial, {}});
    if (added)
        std::copy(std::begin(site), std::end(site), it->second.site);
    ++it->second.count;
}

void Untrack(const plat::Object* object) {
    References& r = State();
    std::lock_guard lock(r.lock);
    auto it = r.held.find(object);
    // An object with no record is ignored. Erasing at zero means a later reference starts a new
    // record with its own serial and site.
    if (it != r.held.end() && --it->second.count == 0)
        r.held.erase(it);
}

} // namespace

POBJECT_TYPE* ExEventObjectType = &eventType;
POBJECT_TYPE* IoFileObjectType = &fileType;

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess,
                                   POBJECT_TYPE objectType, KPROCESSOR_MODE accessMode,
                                   PVOID* object, POBJECT_HANDLE_INFORMATION handleInformation) {
    nt::RequireIrqlAtMost(APC_LEVEL, "ObReferenceObjectByHandle", handle);
    *object = nullptr;
    plat::Ref<plat::Object> target;
    if (IsKernelHandle(handle)) {
        // A kernel handle from user mode leaves target empty and so ends as STATUS_INVALID_HANDLE,
        // without a look in either table.
        if (accessMode == KernelMode)
            target = nt::ReferenceKernelHandle(handle);
    } else if (handle) {
        target = plat::HandleTable::Process().Reference(handle);
    }
    if (!target)
        return STATUS_INVALID_HANDLE;
    if (objectType && !target->Is(*objectType))
        return STATUS_OBJECT_TYPE_MISMATCH;
    if (handleInformation)
        *handleInformation = OBJECT_HANDLE_INFORMATION{0, desiredAccess};
    // Get has to come before Detach, which empties target and passes its reference on to the
    // caller.
    Track(target.Get(), __builtin_return_address(0));
    *object = target.Detach();
    return STATUS_SUCCESS;
}

LONG_PTR ObfReferenceObject(PVOID object) {
    // The pointer must be the address of the plat::Object itself, since a cast from void* adjusts
    // nothing.
    auto* o = static_cast<plat::Object*>(object);
    Track(o, __builtin_return_address(0));
    o->AddRef();
    return o->References();
}

LONG_PTR ObfDereferenceObject(PVOID object) {
    auto* o = static_cast<plat::Object*>(object);
    // The record goes first, because the reports read listed objects and Release may destroy this
    // one. For the same reason the result is worked out beforehand: a count of 1 returns 0.
    Untrack(o);
    LONG_PTR left = o->References() - 1;
    o->Release();
    return left;
}

NTSTATUS ZwClose(HANDLE handle) {
    // A process handle is refused before the kernel table is touched.
    if (!IsKernelHandle(handle) || !KernelHandles().Close(UserValue(handle)))
        return STATUS_INVALID_HANDLE;
    return STATUS_SUCCESS;
}

namespace nt {

HANDLE InsertKernelHandle(plat::Object& object) {
    HANDLE value = KernelHandles().Insert(object);
    if (!value)
        return nullptr;
    return reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(value) | kKernelHandleBits);
}

plat::Ref<plat::Object> ReferenceKernelHandle(HANDLE handle) {
    if (!IsKernelHandle(handle))
        return nullptr;
    return KernelHandles().Reference(UserValue(handle));
}

} // namespace nt

namespace NtSim {

std::string KernelReferenceReport() {
    References& r = State();
    std::lock_guard lock(r.lock);
    std::vector<std::pair<const plat::Object*, ReferenceRecord>> held(r.held.begin(), r.held.end());
    std::sort(held.begin(), held.end(),
              [](const auto& a, const auto& b) { return a.second.serial < b.second.serial; });
    std::string report;
    for (const auto& [object, record] : held) {
        char line[160];
        std::snprintf(line, sizeof line, "kernel reference to %s %p: %d held, first taken at ",
                      object->Type().name, static_cast<const void*>(object), record.count);
        report += line + nt::DescribeSite(record.site) + "\n";
    }
    return report;
}

size_t OpenKernelHandles() {
    return KernelHandles().Count();
}

// Matches types by address and returns references taken under the lock. They bypass Track, so the
// caller's hold is not reported as a driver's.
std::vector<plat::Ref<plat::Object>> ReferencedObjects(const plat::ObjectType& type) {
    References& r = State();
    std::lock_guard lock(r.lock);
    std::vector<std::pair<ULONG64, plat::Object*>> found;
    for (const auto& [object, record] : r.held)
        if (&object->Type() == &type)
            found.emplace_back(record.serial, const_cast<plat::Object*>(object));
    std::sort(found.begin(), found.end());
    std::vector<plat::Ref<plat::Object>> objects;
    for (const auto& [serial, object] : found)
        objects.emplace_back(object);
    return objects;
}

} // namespace NtSim
