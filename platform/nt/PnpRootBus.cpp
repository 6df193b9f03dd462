/*
 * Implements the root bus: one driver whose dispatch routines serve both the bus device and the
 * PDOs it reports. CreateRootDevice adds a PDO to the list and enumerates; the manager then
 * queries the bus and the PDO, and RootPnp answers from the stored description. Unplugging only
 * sets a flag: the next relations answer leaves the PDO out and marks it as reported gone, and the
 * REMOVE that follows deletes it. PnpLock guards the list and these flags, and must be free
 * whenever an enumeration starts, because RootPnp takes it.
 */
#include "platform/nt/PnpManager.h"

#include "platform/nt/ObjectRef.h"
#include "platform/nt/Pool.h"

#include <algorithm>
#include <vector>

namespace nt {

namespace {

constexpr ULONG kIdTag = PoolTag("PnId");
constexpr ULONG kRelationsTag = PoolTag("PnRl");

// The state behind one PDO. The two flags are separate because a REMOVE can arrive after the
// unplugging but before the bus has left the device out of an answer; such a REMOVE must not
// delete the PDO.
struct RootPdo {
    NtSim::RootDevice description;
    bool unplugged = false;
    bool reportedGone = false; // left out of a bus-relations answer: a REMOVE deletes it
};

struct Root {
    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT bus = nullptr;
    std::vector<PDEVICE_OBJECT> pdos; // guarded by PnpLock
};

Root& R() {
    static Root& r = *new Root;
    return r;
}

// The device extension holds just a pointer, so that the C++ object with its strings and vectors
// is built by new and destroyed by delete. Valid only for PDOs: the bus device is created with no
// extension.
RootPdo* RootPdoOf(PDEVICE_OBJECT pdo) {
    return *static_cast<RootPdo**>(pdo->DeviceExtension);
}

// Returns the text in a pool buffer that the requester must free. Hardware IDs "A" and "B" become
// "A\0B\0\0", 5 units or 10 bytes.
NTSTATUS AnswerId(const RootPdo& root, BUS_QUERY_ID_TYPE type, ULONG_PTR* information) {
    std::u16string text;
    switch (type) {
    case BusQueryDeviceID:
        text = root.description.deviceId + u'\0';
        break;
    case BusQueryInstanceID:
        text = root.description.instanceId + u'\0';
        break;
    case BusQueryHardwareIDs:
    case BusQueryCompatibleIDs: {
        const auto& ids = type == BusQueryHardwareIDs ? root.description.hardwareIds
                                                      : root.description.compatibleIds;
        // An empty list counts as no answer, and RootPnp then leaves the IRP as it came.
        if (ids.empty())
            return STATUS_NOT_SUPPORTED;
        for (const auto& id : ids)
            text += id + u'\0';
        text += u'\0';
        break;
    }
    default:
        return STATUS_NOT_SUPPORTED;
    }
    size_t bytes = text.size() * sizeof(WCHAR);
    PoolFaultExemption exempt;
    void* buffer = ExAllocatePoolWithTag(PagedPool, bytes, kIdTag);
    if (!buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(buffer, text.data(), bytes);
    *information = reinterpret_cast<ULONG_PTR>(buffer);
    return STATUS_SUCCESS;
}

// Room for at least one entry is allocated even when the list is empty, so null always means that
// the allocation failed. With 8-byte pointers, three devices take 8 + 3 * 8 = 32 bytes. Each
// device is referenced for the receiver, who drops those references and frees the block.
PDEVICE_RELATIONS Relations(const std::vector<PDEVICE_OBJECT>& devices) {
    size_t bytes = offsetof(DEVICE_RELATIONS, Objects) +
                   std::max<size_t>(devices.size(), 1) * sizeof(PDEVICE_OBJECT);
    PoolFaultExemption exempt;
    auto* relations =
        static_cast<PDEVICE_RELATIONS>(ExAllocatePoolWithTag(PagedPool, bytes, kRelationsTag));
    if (!relations)
        return nullptr;
    relations->Count = static_cast<ULONG>(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        ObReferenceObject(devices[i]);
        relations->Objects[i] = devices[i];
    }
    return relations;
}

NTSTATUS RootPnp(PDEVICE_OBJECT device, PIRP irp) {
    Root& m = R();
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // Requests not handled below complete with the status they arrived with, so the sender's
    // preset STATUS_NOT_SUPPORTED shows that nobody answered.
    NTSTATUS status = irp->IoStatus.Status;
    if (device == m.bus) {
        if (stack->MinorFunction == IRP_MN_QUERY_DEVICE_RELATIONS &&
            stack->Parameters.QueryDeviceRelations.Type == BusRelations) {
            std::vector<PDEVICE_OBJECT> present;
            {
                std::lock_guard lock(PnpLock());
                for (PDEVICE_OBJECT pdo : m.pdos) {
                    RootPdo* root = RootPdoOf(pdo);
                    // Leaving the PDO out and marking it happen under one hold of the lock, so a
                    // REMOVE sees the mark only once an answer without the device is being made.
                    if (root->unplugged)
                        root->reportedGone = true;
                    else
                        present.push_back(pdo);
                }
            }
            PDEVICE_RELATIONS relations = Relations(present);
            status = relations ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
            irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(relations);
        }
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    RootPdo* root = RootPdoOf(device);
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
    case IRP_MN_REMOVE_DEVICE:
        status = STATUS_SUCCESS;
        {
            // A device unplugged after the last enumeration is still the system's: only one
            // reported gone is deleted.
            std::lock_guard lock(PnpLock());
            deleteNow = root->reportedGone;
        }
        break;
    case IRP_MN_QUERY_CAPABILITIES: {
        ULONG flags = root->description.capabilityFlags;
        // The flags are bit-fields and have no address of their own, so the word is written by
        // offset: Version lies at 2 and takes 2 bytes, which puts the flags at 4. The rest of the
        // caller's record is left alone.
        std::memcpy(reinterpret_cast<BYTE*>(stack->Parameters.DeviceCapabilities.Capabilities) +
                        offsetof(DEVICE_CAPABILITIES, Version) + sizeof(USHORT),
                    &flags, sizeof flags);
        status = STATUS_SUCCESS;
        break;
    }
    case IRP_MN_QUERY_ID: {
        ULONG_PTR information = 0;
        NTSTATUS answer = AnswerId(*root, stack->Parameters.QueryId.IdType, &information);
        // Information is replaced only when there is an answer, including a failed allocation,
        // which reports its error with a null pointer.
        if (answer != STATUS_NOT_SUPPORTED) {
            status = answer;
            irp->IoStatus.Information = information;
        }
        break;
    }
    case IRP_MN_QUERY_INTERFACE:
        // The first entry with the requested GUID answers, and its status becomes the IRP's.
        // Without a match the status stays as it was.
        for (const auto& i : root->description.interfaces)
            if (i.type == *stack->Parameters.QueryInterface.InterfaceType) {
                status = i.answer(stack);
                break;
            }
        break;
    case IRP_MN_QUERY_DEVICE_RELATIONS:
        if (stack->Parameters.QueryDeviceRelations.Type == TargetDeviceRelation) {
            PDEVICE_RELATIONS relations = Relations({device});
            status = relations ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
            irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(relations);
        }
        break;
    default:
        break;
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // Once completed, the IRP and its stack location may be gone, so from here on only locals are
    // used.
    if (deleteNow) {
        {
            std::lock_guard lock(PnpLock());
            // The PDO leaves the list before its RootPdo is deleted; otherwise a relations query
            // running at the same time could read freed memory through the list.
            m.pdos.erase(std::remove(m.pdos.begin(), m.pdos.end(), device), m.pdos.end());
        }
        delete root;
        IoDeleteDevice(device);
    }
    return status;
}

// The PDO is the bottom of its stack, so it completes power requests itself. SET_POWER and
// QUERY_POWER succeed for any state; other minor functions keep their status. The status is read
// before completion, after which the IRP may be gone.
NTSTATUS RootPower(PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MinorFunction == IRP_MN_SET_POWER || stack->MinorFunction == IRP_MN_QUERY_POWER)
        irp->IoStatus.Status = STATUS_SUCCESS;
    PoStartNextPowerIrp(irp);
    NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS RootEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->MajorFunction[IRP_MJ_PNP] = RootPnp;
    driver->MajorFunction[IRP_MJ_POWER] = RootPower;
    return STATUS_SUCCESS;
}

} // namespace

// call_once makes concurrent first callers wait until the driver and the bus device both exist.
PDEVICE_OBJECT RootBus() {
    static std::once_flag once;
    std::call_once(once, [] {
        PoolFaultExemption exempt;
        Root& m = R();
        m.driver = NtSim::CreateDriver(u"PnpRoot", RootEntry);
        PDEVICE_OBJECT bus;
        IoCreateDevice(m.driver, 0, nullptr, FILE_DEVICE_BUS_EXTENDER, 0, 0, &bus);
        // The I/O manager clears this flag only for devices created within DriverEntry, so a
        // device made afterwards has to clear it itself.
        bus->Flags &= ~DO_DEVICE_INITIALIZING;
        nt::KeepOutOfReport(bus);
        m.bus = bus;
    });
    return R().bus;
}

} // namespace nt

namespace NtSim {

using nt::PnpLock;
using nt::R;
using nt::Root;
using nt::RootPdo;
using nt::RootPdoOf;

// Returns null when the device cannot be created. The extension is filled before the PDO joins the
// list, since a relations query reads it through RootPdoOf as soon as it is listed.
PDEVICE_OBJECT CreateRootDevice(const RootDevice& device) {
    PDEVICE_OBJECT bus = nt::RootBus();
    Root& m = R();
    PDEVICE_OBJECT pdo;
    {
        nt::PoolFaultExemption exempt;
        if (!NT_SUCCESS(IoCreateDevice(m.driver, sizeof(RootPdo*), nullptr, FILE_DEVICE_UNKNOWN,
                                       FILE_AUTOGENERATED_DEVICE_NAME, 0, &pdo)))
            return nullptr;
    }
    *static_cast<RootPdo**>(pdo->DeviceExtension) = new RootPdo{device, false};
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    {
        std::lock_guard lock(PnpLock());
        m.pdos.push_back(pdo);
    }
    // Called with the lock released: the enumeration runs on this thread and RootPnp locks the
    // same non-recursive mutex.
    EnumerateNow(bus);
    return pdo;
}

// With no file open on the stack, the enumeration may carry the removal through to the end, so the
// PDO can already be deleted when this returns.
void UnplugRootDevice(PDEVICE_OBJECT pdo) {
    Root& m = R();
    {
        std::lock_guard lock(PnpLock());
        RootPdoOf(pdo)->unplugged = true;
    }
    EnumerateNow(m.bus);
}

} // namespace NtSim
