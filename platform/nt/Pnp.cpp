/*
 * Keeps a node for each device a bus reports and drives it through identification, driver binding,
 * start and removal. EnumerateNow compares the bus's answer with the known nodes, removes those
 * that are gone and sets up the new ones. SendPnp delivers the requests and then updates the node
 * to match, so state changes follow from what was sent. The kernel mutex of DeviceTreeLock is
 * taken first and held across whole operations; PnpLock guards short accesses to fields and is
 * released before a driver is called. Work that cannot run where it is asked for goes to the
 * scheduler's queue.
 */
#include "platform/nt/PnpManager.h"

#include "platform/nt/Checks.h"
#include "platform/nt/DeviceInterface.h"
#include "platform/nt/ObjectRef.h"
#include "platform/nt/Pool.h"
#include "platform/nt/Scheduler.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace nt {

// Not recursive, so code that holds it must not call a driver: the driver could come back through
// PoSetPowerState, which takes it too.
std::mutex& PnpLock() {
    static std::mutex& lock = *new std::mutex;
    return lock;
}

} // namespace nt

namespace {

using nt::DeviceNode;
using nt::LoadedDriver;
using nt::PnpLock;
using NtSim::DeviceState;
using NtSim::Irql;

struct Manager {
    std::map<PDEVICE_OBJECT, std::vector<DeviceNode*>> children; // by bus device
    // The array is indexed by POWER_STATE_TYPE, one slot for the system state and one for the
    // device state.
    std::map<PDEVICE_OBJECT, std::array<POWER_STATE, 2>> power;
};

// Guarded by PnpLock.
Manager& M() {
    static Manager& m = *new Manager;
    return m;
}

// Enumerations and removals change the device tree one at a time, as on the system's single
// Plug and Play thread: two enumerations of one bus never both take a new device for their own,
// two first devices of a driver never both load it, and a removal never frees a node that an
// enumeration is reading. A driver's routine called by one of them may enumerate again on its
// thread. A kernel mutex, not a process one: enumerations and removals also run as work items,
// whose fibers wait in the kernel while they hold it and leave their thread to other fibers.
class DeviceTreeLock {
public:
    DeviceTreeLock() { KeWaitForSingleObject(&Mutex(), Executive, KernelMode, FALSE, nullptr); }
    ~DeviceTreeLock() { KeReleaseMutex(&Mutex(), FALSE); }
    DeviceTreeLock(const DeviceTreeLock&) = delete;
    DeviceTreeLock& operator=(const DeviceTreeLock&) = delete;

private:
    static KMUTEX& Mutex() {
        // The initializer of a function-local static runs once even when threads race to it, so
        // the mutex is ready before the first wait.
        static KMUTEX& mutex = *[] {
            auto* m = new KMUTEX;
            KeInitializeMutex(m, 0);
            return m;
        }();
        return mutex;
    }
};

// The node hangs on the lowest device, so any device of the stack leads to the same one.
DeviceNode* NodeOf(PDEVICE_OBJECT device) {
    return nt::BottomOfStack(device)->Node;
}

// Nodes ---------------------------------------------------------------------------------------

void DestroyNode(DeviceNode* node) {
    Manager& m = M();
    {
        std::lock_guard lock(PnpLock());
        auto& list = m.children[node->bus];
        list.erase(std::remove(list.begin(), list.end(), node), list.end());
        // Dropping the empty list keeps the map from holding an entry for a bus without children.
        if (list.empty())
            m.children.erase(node->bus);
        // With the link cleared, the state queries answer for this device as one that has no node.
        node->pdo->Node = nullptr;
    }
    // These give back the references EnumerateNow took for the node, so the list must be done with
    // node->bus by now.
    node->pdo->Release();
    node->bus->Release();
    delete node;
}

// Runs after a REMOVE, whatever its status. A node whose device the bus no longer reports is
// destroyed; one still reported stays in the list as Removed, so the next enumeration does not
// take it for a new arrival. The caller must not use the node afterwards.
void AfterRemove(DeviceNode* node) {
    nt::DisableDeviceInterfaces(node->pdo, node->missing);
    LoadedDriver* driver;
    {
        std::lock_guard lock(PnpLock());
        node->state = DeviceState::Removed;
        // Taking the pointer out under the lock means a second REMOVE finds no driver and does not
        // ask for the unload again.
        driver = std::exchange(node->driver, nullptr);
    }
    if (driver)
        nt::MaybeUnload(driver, 1);
    if (node->missing)
        DestroyNode(node);
}

struct RemoveAction {
    nt::WorkEntry entry; // first: the queue links the action by it
    PDEVICE_OBJECT pdo;
};

// The cast back works because entry is the first member. The reference taken in QueueRemove is
// dropped only after the request is done.
void RunRemove(nt::WorkEntry* entry) {
    auto* action = reinterpret_cast<RemoveAction*>(entry);
    {
        DeviceTreeLock changing;
        NtSim::SendPnp(action->pdo, IRP_MN_REMOVE_DEVICE);
    }
    action->pdo->Release();
    delete action;
}

void QueueRemove(PDEVICE_OBJECT pdo) {
    auto* action = new RemoveAction{};
    action->entry.run = RunRemove;
    action->entry.routine = reinterpret_cast<const void*>(RunRemove);
    action->entry.kind = "Plug and Play removal";
    action->pdo = pdo;
    pdo->AddRef();
    // Queue last: once queued, the action may run and delete itself on another thread.
    nt::Scheduler::Instance().QueueWork(&action->entry);
}

std::u16string QueryIdText(PDEVICE_OBJECT pdo, BUS_QUERY_ID_TYPE type) {
    std::u16string text;
    NtSim::QueryId(pdo, type, &text);
    return text;
}

// Fills in the ids before looking for a driver, since FindDriver is given the node to choose by.
// Without a driver the node stays in the tree, identified but not started.
void EnumerateNode(DeviceNode* node) {
    PDEVICE_OBJECT pdo = node->pdo;
    node->deviceId = QueryIdText(pdo, BusQueryDeviceID);
    node->instanceId = QueryIdText(pdo, BusQueryInstanceID);
    node->hardwareIds = QueryIdText(pdo, BusQueryHardwareIDs);
    node->compatibleIds = QueryIdText(pdo, BusQueryCompatibleIDs);
    NtSim::SendPnp(pdo, IRP_MN_QUERY_CAPABILITIES);
    LoadedDriver* driver = nt::FindDriver(*node);
    if (!driver)
        return;
    PDRIVER_ADD_DEVICE addDevice = driver->object->DriverExtension->AddDevice;
    // This status stands when the driver has no AddDevice routine, so that case is handled as a
    // failed AddDevice.
    NTSTATUS status = STATUS_NOT_SUPPORTED;
    if (addDevice) {
        nt::CallbackCheck check("AddDevice routine", reinterpret_cast<const void*>(addDevice), pdo);
        status = addDevice(driver->object, pdo);
        check.Verify();
    }
    if (!NT_SUCCESS(status)) {
        nt::MaybeUnload(driver, 1);
        return;
    }
    {
        std::lock_guard lock(PnpLock());
        // Set before the start, because a failed start is undone by REMOVE and AfterRemove finds
        // the driver to unload through this field.
        node->driver = driver;
    }
    if (!NT_SUCCESS(NtSim::SendPnp(pdo, IRP_MN_START_DEVICE))) {
        NtSim::SendPnp(pdo, IRP_MN_REMOVE_DEVICE);
        return;
    }
    // The answer given after the start replaces the one stored before it.
    NtSim::SendPnp(pdo, IRP_MN_QUERY_CAPABILITIES);
}

// Only a started device gets SURPRISE_REMOVAL; another one goes straight to REMOVE even with files
// open. The caller sets missing first, so the REMOVE sent here destroys the node.
void HandleGone(DeviceNode* node) {
    PDEVICE_OBJECT pdo = node->pdo;
    bool started;
    {
        std::lock_guard lock(PnpLock());
        started = node->state == DeviceState::Started;
    }
    if (started)
        NtSim::SendPnp(pdo, IRP_MN_SURPRISE_REMOVAL);
    {
        std::lock_guard lock(PnpLock());
        if (node->state == DeviceState::SurpriseRemoved && node->openFiles > 0)
            return; // REMOVE follows the last close
        // Tells FileClosed that the removal is under way, so a later close does not queue another.
        node->removeQueued = true;
    }
    NtSim::SendPnp(pdo, IRP_MN_REMOVE_DEVICE);
}

// As in RemoveAction, entry has to stay the first member for the cast in RunEnumerate.
struct EnumerateAction {
    nt::WorkEntry entry;
    PDEVICE_OBJECT bus;
};

void RunEnumerate(nt::WorkEntry* entry) {
    auto* action = reinterpret_cast<EnumerateAction*>(entry);
    NtSim::EnumerateNow(action->bus);
    action->bus->Release();
    delete action;
}

} // namespace

// Driver-facing calls -------------------------------------------------------------------------

void IoInvalidateDeviceRelations(PDEVICE_OBJECT deviceObject, DEVICE_RELATION_TYPE type) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "IoInvalidateDeviceRelations", deviceObject);
    if (type != BusRelations)
        return;
    // Callers may be at DISPATCH_LEVEL but EnumerateNow demands PASSIVE_LEVEL, so the work is
    // queued. The reference keeps the bus device alive until RunEnumerate has finished with it.
    auto* action = new EnumerateAction{};
    action->entry.run = RunEnumerate;
    action->entry.routine = reinterpret_cast<const void*>(RunEnumerate);
    action->entry.kind = "Plug and Play enumeration";
    action->bus = deviceObject;
    deviceObject->AddRef();
    nt::Scheduler::Instance().QueueWork(&action->entry);
}

NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT deviceObject, DEVICE_REGISTRY_PROPERTY deviceProperty,
                             ULONG bufferLength, PVOID propertyBuffer, PULONG resultLength) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "IoGetDeviceProperty", deviceObject);
    DeviceNode* node = deviceObject->Node;
    if (!node)
        return STATUS_INVALID_DEVICE_REQUEST;
    std::u16string value;
    switch (deviceProperty) {
    case DevicePropertyHardwareID:
        value = node->hardwareIds;
        break;
    case DevicePropertyCompatibleIDs:
        value = node->compatibleIds;
        break;
    case DevicePropertyEnumeratorName:
        // Takes the part before the first backslash and adds a terminator: ROOT\X gives ROOT and a
        // null, 5 characters or 10 bytes. An id without a backslash is taken whole.
        value = node->deviceId.substr(0, node->deviceId.find(u'\\')) + u'\0';
        break;
    default:
        return STATUS_INVALID_PARAMETER_2;
    }
    // The size is stored before the buffer is checked, so a caller can ask with length 0,
    // allocate, and call again.
    auto bytes = static_cast<ULONG>(value.size() * sizeof(WCHAR));
    *resultLength = bytes;
    if (bufferLength < bytes)
        return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(propertyBuffer, value.data(), bytes);
    return STATUS_SUCCESS;
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) {
    return IofCallDriver(deviceObject, irp);
}

// PoCallDriver passes each IRP on at once, so there is no waiting one to start.
void PoStartNextPowerIrp(PIRP) {}

POWER_STATE PoSetPowerState(PDEVICE_OBJECT deviceObject, POWER_STATE_TYPE type, POWER_STATE state) {
    Manager& m = M();
    std::lock_guard lock(PnpLock());
    auto it = m.power.find(deviceObject);
    // A device not seen before counts as working and in D0. A first call setting the device state
    // to D3 therefore returns D0, and the next one returns D3.
    if (it == m.power.end()) {
        it = m.power.try_emplace(deviceObject).first;
        it->second[SystemPowerState].SystemState = PowerSystemWorking;
        it->second[DevicePowerState].DeviceState = PowerDeviceD0;
    }
    return std::exchange(it->second[type], state);
}

namespace nt {

void FileOpened(PDEVICE_OBJECT device) {
    ++device->OpenFiles;
    // The device counts its own files, while the node counts those of the whole stack, which is
    // what holds back a removal.
    if (DeviceNode* node = NodeOf(device)) {
        std::lock_guard lock(PnpLock());
        ++node->openFiles;
    }
}

void FileClosed(PDEVICE_OBJECT device) {
    --device->OpenFiles;
    DeviceNode* node = NodeOf(device);
    if (!node)
        return;
    {
        std::lock_guard lock(PnpLock());
        // The decrement comes first so that it happens on every close. With two files open on a
        // surprise-removed device, the first close leaves 1 and returns; the second reaches 0 and
        // queues the REMOVE that HandleGone put off.
        if (--node->openFiles > 0 || node->state != DeviceState::SurpriseRemoved ||
            !node->missing || node->removeQueued)
            return;
        node->removeQueued = true;
    }
    QueueRemove(node->pdo);
}

void DeviceDeleted(PDEVICE_OBJECT device) {
    Manager& m = M();
    std::lock_guard lock(PnpLock());
    // Without this, a new device at the same address would inherit the old power states.
    m.power.erase(device);
}

} // namespace nt

// The manager's control ------------------------------------------------------------------------

namespace NtSim {

void EnumerateNow(PDEVICE_OBJECT busDevice) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "NtSim::EnumerateNow", busDevice);
    DeviceTreeLock changing;
    ULONG_PTR information = 0;
    NTSTATUS status = nt::SendRequest(
        busDevice, IRP_MJ_PNP, IRP_MN_QUERY_DEVICE_RELATIONS, Irql::Passive,
        [](PIO_STACK_LOCATION s) { s->Parameters.QueryDeviceRelations.Type = BusRelations; },
        &information);
    auto* relations = reinterpret_cast<PDEVICE_RELATIONS>(information);
    // A failed query or a missing list changes nothing, whereas a list with a count of 0 means
    // every known device is gone.
    if (!NT_SUCCESS(status) || !relations)
        return;
    std::vector<PDEVICE_OBJECT> present(relations->Objects, relations->Objects + relations->Count);
    std::vector<DeviceNode*> known;
    {
        std::lock_guard lock(PnpLock());
        // A copy, because HandleGone can destroy nodes and edit the real list during the loop
        // below.
        known = M().children[busDevice];
    }
    std::vector<PDEVICE_OBJECT> arrived;
    for (PDEVICE_OBJECT pdo : present)
        if (std::none_of(known.begin(), known.end(), [&](DeviceNode* n) { return n->pdo == pdo; }))
            arrived.push_back(pdo);
    // If the bus had devices 1 and 2 and now reports 2 and 3, device 1 is removed, 2 is left alone
    // and 3 is set up afterwards. A node already missing is waiting for its last close and is not
    // removed twice.
    for (DeviceNode* node : known)
        if (std::find(present.begin(), present.end(), node->pdo) == present.end() &&
            !node->missing) {
            {
                std::lock_guard lock(PnpLock());
                node->missing = true;
            }
            HandleGone(node);
        }
    for (PDEVICE_OBJECT pdo : arrived) {
        auto* node = new DeviceNode;
        node->pdo = pdo;
        node->bus = busDevice;
        // The node needs references of its own, since those that came with the list are dropped at
        // the end.
        pdo->AddRef();
        busDevice->AddRef();
        pdo->Node = node;
        {
            std::lock_guard lock(PnpLock());
            // Listed before EnumerateNode calls the driver, so that an enumeration from within
            // AddDevice finds the device known.
            M().children[busDevice].push_back(node);
        }
        EnumerateNode(node);
    }
    // The bus hands over a reference on each listed device and the list itself, a pool block; both
    // are given up here.
    for (PDEVICE_OBJECT pdo : present)
        ObDereferenceObject(pdo);
    ExFreePool(relations);
}

NTSTATUS SendPnp(PDEVICE_OBJECT pdo, UCHAR minorFunction, Irql irql) {
    // The request may delete the PDO (a REMOVE that its bus answers by deleting it); the books
    // below still read it.
    plat::Ref<DEVICE_OBJECT> hold(pdo);
    // Static, so the pointers given to the driver stay valid after this call returns.
    static CM_RESOURCE_LIST noResources{0};
    DEVICE_CAPABILITIES capabilities{};
    capabilities.Size = sizeof capabilities;
    capabilities.Version = 1;
    // The driver fills the structure in place, and fields it does not write keep these values.
    capabilities.Address = capabilities.UINumber = 0xFFFFFFFF;
    NTSTATUS status =
        nt::SendRequest(pdo, IRP_MJ_PNP, minorFunction, irql, [&](PIO_STACK_LOCATION s) {
            if (minorFunction == IRP_MN_START_DEVICE) {
                s->Parameters.StartDevice.AllocatedResources = &noResources;
                s->Parameters.StartDevice.AllocatedResourcesTranslated = &noResources;
            } else if (minorFunction == IRP_MN_QUERY_CAPABILITIES) {
                s->Parameters.DeviceCapabilities.Capabilities = &capabilities;
            }
        });
    // A device without a node still gets the request, but there is nothing to record.
    DeviceNode* node = pdo->Node;
    if (!node)
        return status;
    switch (minorFunction) {
    case IRP_MN_START_DEVICE:
        // A start or a capabilities answer is recorded only on success, while the two removals
        // below take effect whatever the driver returns.
        if (NT_SUCCESS(status)) {
            std::lock_guard lock(PnpLock());
            node->state = DeviceState::Started;
        }
        break;
    case IRP_MN_QUERY_CAPABILITIES:
        if (NT_SUCCESS(status)) {
            std::lock_guard lock(PnpLock());
            node->capabilities = capabilities;
        }
        break;
    case IRP_MN_SURPRISE_REMOVAL:
        nt::DisableDeviceInterfaces(pdo, false);
        {
            std::lock_guard lock(PnpLock());
            node->state = DeviceState::SurpriseRemoved;
        }
        break;
    case IRP_MN_REMOVE_DEVICE:
        // This may delete the node, so nothing after it may read it.
        AfterRemove(node);
        break;
    default:
        break;
    }
    return status;
}

// Removes a device its bus still reports, asking the drivers first. A refusal is followed by
// CANCEL_REMOVE and its status is returned. After a removal the node remains, in state Removed,
// because missing is not set.
NTSTATUS RemoveDevice(PDEVICE_OBJECT pdo) {
    DeviceTreeLock changing;
    {
        std::lock_guard lock(PnpLock());
        // A missing device is refused because its removal already belongs to HandleGone or to the
        // last close.
        if (!pdo->Node || pdo->Node->missing)
            return STATUS_NO_SUCH_DEVICE;
    }
    NTSTATUS status = SendPnp(pdo, IRP_MN_QUERY_REMOVE_DEVICE);
    if (!NT_SUCCESS(status)) {
        SendPnp(pdo, IRP_MN_CANCEL_REMOVE_DEVICE);
        return status;
    }
    return SendPnp(pdo, IRP_MN_REMOVE_DEVICE);
}

DeviceState GetDeviceState(PDEVICE_OBJECT pdo) {
    std::lock_guard lock(PnpLock());
    // Having no node and having been removed look the same to the caller.
    return pdo->Node ? pdo->Node->state : DeviceState::Removed;
}

DEVICE_CAPABILITIES DeviceCapabilities(PDEVICE_OBJECT pdo) {
    std::lock_guard lock(PnpLock());
    return pdo->Node ? pdo->Node->capabilities : DEVICE_CAPABILITIES{};
}

std::u16string DeviceInstancePath(PDEVICE_OBJECT pdo) {
    std::lock_guard lock(PnpLock());
    // Joins the ids with a backslash: ROOT\X and 0 give ROOT\X\0. The text is built under the
    // lock, as the node may be destroyed once it is released.
    return pdo->Node ? pdo->Node->deviceId + u"\\" + pdo->Node->instanceId : std::u16string();
}

PDRIVER_OBJECT FunctionDriver(PDEVICE_OBJECT pdo) {
    std::lock_guard lock(PnpLock());
    // Null until AddDevice has succeeded, and again after a removal.
    return pdo->Node && pdo->Node->driver ? pdo->Node->driver->object : nullptr;
}

} // namespace NtSim
