#include "platform/nt/Pnp.h"

#include "platform/base/RegistryProcess.h"
#include "platform/base/Utf16.h"
#include "platform/nt/Checks.h"
#include "platform/nt/DeviceInterface.h"
#include "platform/nt/ObjectRef.h"
#include "platform/nt/Pool.h"
#include "platform/nt/Scheduler.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace nt {

struct LoadedDriver;

struct DeviceNode {
    PDEVICE_OBJECT pdo = nullptr; // referenced while the node lives
    PDEVICE_OBJECT bus = nullptr; // the bus device that reported it, referenced
    std::u16string deviceId;
    std::u16string instanceId;
    std::u16string hardwareIds; // multi-strings, with their final NULs
    std::u16string compatibleIds;
    DEVICE_CAPABILITIES capabilities{};
    LoadedDriver* driver = nullptr;
    NtSim::DeviceState state = NtSim::DeviceState::Enumerated;
    bool missing = false;
    LONG openFiles = 0;
    bool removeQueued = false;
};

struct LoadedDriver {
    std::u16string service;
    PDRIVER_OBJECT object = nullptr;
    void* module = nullptr;
    int nodes = 0;
};

} // namespace nt

namespace {

using nt::DeviceNode;
using nt::LoadedDriver;
using NtSim::DeviceState;
using NtSim::Irql;

constexpr ULONG kIdTag = PoolTag("PnId");
constexpr ULONG kRelationsTag = PoolTag("PnRl");

struct Registration {
    std::u16string hardwareId;
    std::u16string service;
    std::string module;
    PDRIVER_INITIALIZE entry;
};

struct RootPdo {
    NtSim::RootDevice description;
    bool unplugged = false;
};

struct Manager {
    std::mutex lock;
    std::vector<Registration> registrations;
    std::map<std::u16string, LoadedDriver*> loaded;
    std::map<PDEVICE_OBJECT, std::vector<DeviceNode*>> children; // by bus device
    std::map<PDEVICE_OBJECT, std::array<POWER_STATE, 2>> power;
    PDRIVER_OBJECT rootDriver = nullptr;
    PDEVICE_OBJECT rootBus = nullptr;
    std::vector<PDEVICE_OBJECT> rootPdos;
};

Manager& M() {
    static Manager& m = *new Manager;
    return m;
}

DeviceNode* NodeOf(PDEVICE_OBJECT device) {
    return nt::BottomOfStack(device)->Node;
}

// Requests of the manager -------------------------------------------------------------------

NTSTATUS SignalDone(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, 0);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS CallAndWaitAt(PDEVICE_OBJECT device, PIRP irp, Irql irql) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, 0);
    IoSetCompletionRoutine(irp, SignalDone, &done, 1, 1, 1);
    KIRQL old = PASSIVE_LEVEL;
    if (irql == Irql::Dispatch)
        KeRaiseIrql(DISPATCH_LEVEL, &old);
    IoCallDriver(device, irp);
    if (irql == Irql::Dispatch)
        KeLowerIrql(old);
    KeWaitForSingleObject(&done, Executive, KernelMode, 0, nullptr);
    return irp->IoStatus.Status;
}

template <class Setup>
NTSTATUS Send(PDEVICE_OBJECT device, UCHAR major, UCHAR minor, Irql irql, Setup setup,
              ULONG_PTR* information = nullptr) {
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(device);
    PIRP irp = nt::AllocateIrp(top->StackSize);
    if (!irp) {
        top->Release();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->MinorFunction = minor;
    setup(next);
    NTSTATUS status = CallAndWaitAt(top, irp, irql);
    if (information)
        *information = irp->IoStatus.Information;
    IoFreeIrp(irp);
    top->Release();
    return status;
}

// Drivers -------------------------------------------------------------------------------------

std::vector<std::u16string> Split(const std::u16string& multi) {
    std::vector<std::u16string> parts;
    for (size_t i = 0; i < multi.size() && multi[i] != 0;) {
        size_t end = multi.find(u'\0', i);
        parts.push_back(multi.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

std::string ModulePath(const std::string& module) {
    std::string file = module;
    if (file.size() < 3 || file.compare(file.size() - 3, 3, ".so") != 0)
        file += ".so";
    if (module.find('/') != std::string::npos)
        return file;
    if (const char* folders = std::getenv("VX_MODULE_PATH")) {
        std::string list = folders;
        for (size_t i = 0; i <= list.size();) {
            size_t end = list.find(':', i);
            if (end == std::string::npos)
                end = list.size();
            std::string candidate = list.substr(i, end - i) + "/" + file;
            if (!candidate.empty() && access(candidate.c_str(), R_OK) == 0)
                return candidate;
            i = end + 1;
        }
    }
    return file;
}

LoadedDriver* LoadDriver(const Registration& reg) {
    Manager& m = M();
    {
        std::lock_guard lock(m.lock);
        auto it = m.loaded.find(reg.service);
        if (it != m.loaded.end())
            return it->second;
    }
    PDRIVER_INITIALIZE entry = reg.entry;
    void* module = nullptr;
    if (!entry) {
        std::string path = ModulePath(reg.module);
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            std::fprintf(stderr, "PnP manager: cannot load driver %s: %s\n", path.c_str(),
                         dlerror());
            return nullptr;
        }
        entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(module, "DriverEntry"));
        if (!entry) {
            std::fprintf(stderr, "PnP manager: %s exports no DriverEntry\n", path.c_str());
            dlclose(module);
            return nullptr;
        }
    }
    plat::RegKey key;
    plat::ProcessRegistry().CreateKey(
        nullptr, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + reg.service,
        plat::RegistryView::Native, 0, key);
    PDRIVER_OBJECT object = NtSim::CreateDriver(reg.service, entry);
    if (!object) {
        if (module)
            dlclose(module);
        return nullptr;
    }
    auto* driver = new LoadedDriver{reg.service, object, module, 0};
    std::lock_guard lock(m.lock);
    m.loaded[reg.service] = driver;
    return driver;
}

LoadedDriver* FindDriver(const DeviceNode& node) {
    std::optional<Registration> match;
    {
        Manager& m = M();
        std::lock_guard lock(m.lock);
        for (const std::u16string& id : Split(node.hardwareIds)) {
            for (const Registration& reg : m.registrations)
                if (plat::Utf16EqualNoCase(id, reg.hardwareId)) {
                    match = reg;
                    break;
                }
            if (match)
                break;
        }
    }
    return match ? LoadDriver(*match) : nullptr;
}

void MaybeUnload(LoadedDriver* driver) {
    Manager& m = M();
    {
        std::lock_guard lock(m.lock);
        if (driver->nodes > 0 || driver->object->DeviceObject)
            return;
        m.loaded.erase(driver->service);
    }
    NtSim::DeleteDriver(driver->object);
    if (driver->module)
        dlclose(driver->module);
    delete driver;
}

// Nodes ---------------------------------------------------------------------------------------

void DestroyNode(DeviceNode* node) {
    Manager& m = M();
    {
        std::lock_guard lock(m.lock);
        auto& list = m.children[node->bus];
        list.erase(std::remove(list.begin(), list.end(), node), list.end());
        if (list.empty())
            m.children.erase(node->bus);
    }
    node->pdo->Node = nullptr;
    node->pdo->Release();
    node->bus->Release();
    delete node;
}

void AfterRemove(DeviceNode* node) {
    nt::DisableDeviceInterfaces(node->pdo, node->missing);
    LoadedDriver* driver;
    {
        std::lock_guard lock(M().lock);
        node->state = DeviceState::Removed;
        driver = std::exchange(node->driver, nullptr);
        if (driver)
            --driver->nodes;
    }
    if (driver)
        MaybeUnload(driver);
    if (node->missing)
        DestroyNode(node);
}

struct RemoveAction {
    nt::WorkEntry entry; // first: the queue links the action by it
    PDEVICE_OBJECT pdo;
};

void RunRemove(nt::WorkEntry* entry) {
    auto* action = reinterpret_cast<RemoveAction*>(entry);
    NtSim::SendPnp(action->pdo, IRP_MN_REMOVE_DEVICE);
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
    nt::Scheduler::Instance().QueueWork(&action->entry);
}

std::u16string QueryIdText(PDEVICE_OBJECT pdo, BUS_QUERY_ID_TYPE type) {
    std::u16string text;
    NtSim::QueryId(pdo, type, &text);
    return text;
}

void EnumerateNode(DeviceNode* node) {
    PDEVICE_OBJECT pdo = node->pdo;
    node->deviceId = QueryIdText(pdo, BusQueryDeviceID);
    node->instanceId = QueryIdText(pdo, BusQueryInstanceID);
    node->hardwareIds = QueryIdText(pdo, BusQueryHardwareIDs);
    node->compatibleIds = QueryIdText(pdo, BusQueryCompatibleIDs);
    NtSim::SendPnp(pdo, IRP_MN_QUERY_CAPABILITIES);
    LoadedDriver* driver = FindDriver(*node);
    if (!driver)
        return;
    PDRIVER_ADD_DEVICE addDevice = driver->object->DriverExtension->AddDevice;
    NTSTATUS status = STATUS_NOT_SUPPORTED;
    if (addDevice) {
        nt::CallbackCheck check("AddDevice routine", reinterpret_cast<const void*>(addDevice), pdo);
        status = addDevice(driver->object, pdo);
        check.Verify();
    }
    if (!NT_SUCCESS(status)) {
        MaybeUnload(driver);
        return;
    }
    {
        std::lock_guard lock(M().lock);
        node->driver = driver;
        ++driver->nodes;
    }
    if (!NT_SUCCESS(NtSim::SendPnp(pdo, IRP_MN_START_DEVICE))) {
        NtSim::SendPnp(pdo, IRP_MN_REMOVE_DEVICE);
        return;
    }
    NtSim::SendPnp(pdo, IRP_MN_QUERY_CAPABILITIES);
}

void HandleGone(DeviceNode* node) {
    PDEVICE_OBJECT pdo = node->pdo;
    if (node->state == DeviceState::Started)
        NtSim::SendPnp(pdo, IRP_MN_SURPRISE_REMOVAL);
    {
        std::lock_guard lock(M().lock);
        if (node->state == DeviceState::SurpriseRemoved && node->openFiles > 0)
            return; // REMOVE follows the last close
        node->removeQueued = true;
    }
    NtSim::SendPnp(pdo, IRP_MN_REMOVE_DEVICE);
}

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

// The root bus --------------------------------------------------------------------------------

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
    void* buffer = ExAllocatePoolWithTag(PagedPool, bytes, kIdTag);
    if (!buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(buffer, text.data(), bytes);
    *information = reinterpret_cast<ULONG_PTR>(buffer);
    return STATUS_SUCCESS;
}

PDEVICE_RELATIONS Relations(const std::vector<PDEVICE_OBJECT>& devices) {
    size_t bytes = offsetof(DEVICE_RELATIONS, Objects) +
                   std::max<size_t>(devices.size(), 1) * sizeof(PDEVICE_OBJECT);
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
    Manager& m = M();
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = irp->IoStatus.Status;
    if (device == m.rootBus) {
        if (stack->MinorFunction == IRP_MN_QUERY_DEVICE_RELATIONS &&
            stack->Parameters.QueryDeviceRelations.Type == BusRelations) {
            std::vector<PDEVICE_OBJECT> present;
            {
                std::lock_guard lock(m.lock);
                for (PDEVICE_OBJECT pdo : m.rootPdos)
                    if (!(*static_cast<RootPdo**>(pdo->DeviceExtension))->unplugged)
                        present.push_back(pdo);
            }
            PDEVICE_RELATIONS relations = Relations(present);
            status = relations ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
            irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(relations);
        }
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    RootPdo* root = *static_cast<RootPdo**>(device->DeviceExtension);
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
        deleteNow = root->unplugged;
        break;
    case IRP_MN_QUERY_CAPABILITIES: {
        ULONG flags = root->description.capabilityFlags;
        std::memcpy(reinterpret_cast<BYTE*>(stack->Parameters.DeviceCapabilities.Capabilities) +
                        offsetof(DEVICE_CAPABILITIES, Version) + sizeof(USHORT),
                    &flags, sizeof flags);
        status = STATUS_SUCCESS;
        break;
    }
    case IRP_MN_QUERY_ID: {
        ULONG_PTR information = 0;
        NTSTATUS answer = AnswerId(*root, stack->Parameters.QueryId.IdType, &information);
        if (answer != STATUS_NOT_SUPPORTED) {
            status = answer;
            irp->IoStatus.Information = information;
        }
        break;
    }
    case IRP_MN_QUERY_INTERFACE:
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
    if (deleteNow) {
        {
            std::lock_guard lock(m.lock);
            m.rootPdos.erase(std::remove(m.rootPdos.begin(), m.rootPdos.end(), device),
                             m.rootPdos.end());
        }
        delete root;
        IoDeleteDevice(device);
    }
    return status;
}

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

PDEVICE_OBJECT RootBus() {
    static std::once_flag once;
    std::call_once(once, [] {
        Manager& m = M();
        m.rootDriver = NtSim::CreateDriver(u"PnpRoot", RootEntry);
        PDEVICE_OBJECT bus;
        IoCreateDevice(m.rootDriver, 0, nullptr, FILE_DEVICE_BUS_EXTENDER, 0, 0, &bus);
        bus->Flags &= ~DO_DEVICE_INITIALIZING;
        nt::KeepOutOfReport(bus);
        m.rootBus = bus;
    });
    return M().rootBus;
}

} // namespace

// Driver-facing calls -------------------------------------------------------------------------

void IoInvalidateDeviceRelations(PDEVICE_OBJECT deviceObject, DEVICE_RELATION_TYPE type) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "IoInvalidateDeviceRelations", deviceObject);
    if (type != BusRelations)
        return;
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
        value = node->deviceId.substr(0, node->deviceId.find(u'\\')) + u'\0';
        break;
    default:
        return STATUS_INVALID_PARAMETER_2;
    }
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

void PoStartNextPowerIrp(PIRP) {}

POWER_STATE PoSetPowerState(PDEVICE_OBJECT deviceObject, POWER_STATE_TYPE type, POWER_STATE state) {
    Manager& m = M();
    std::lock_guard lock(m.lock);
    auto it = m.power.find(deviceObject);
    if (it == m.power.end()) {
        it = m.power.try_emplace(deviceObject).first;
        it->second[SystemPowerState].SystemState = PowerSystemWorking;
        it->second[DevicePowerState].DeviceState = PowerDeviceD0;
    }
    return std::exchange(it->second[type], state);
}

namespace nt {

void FileOpened(PDEVICE_OBJECT device) {
    if (DeviceNode* node = NodeOf(device)) {
        std::lock_guard lock(M().lock);
        ++node->openFiles;
    }
}

void FileClosed(PDEVICE_OBJECT device) {
    DeviceNode* node = NodeOf(device);
    if (!node)
        return;
    {
        std::lock_guard lock(M().lock);
        if (--node->openFiles > 0 || node->state != DeviceState::SurpriseRemoved ||
            !node->missing || node->removeQueued)
            return;
        node->removeQueued = true;
    }
    QueueRemove(node->pdo);
}

void DeviceDeleted(PDEVICE_OBJECT device) {
    Manager& m = M();
    std::lock_guard lock(m.lock);
    m.power.erase(device);
}

} // namespace nt

// The manager's control ------------------------------------------------------------------------

namespace NtSim {

void RegisterDriverModule(const std::u16string& hardwareId, const std::u16string& serviceName,
                          const std::string& module) {
    std::lock_guard lock(M().lock);
    M().registrations.push_back({hardwareId, serviceName, module, nullptr});
}

void RegisterDriverEntry(const std::u16string& hardwareId, const std::u16string& serviceName,
                         PDRIVER_INITIALIZE driverEntry) {
    std::lock_guard lock(M().lock);
    M().registrations.push_back({hardwareId, serviceName, {}, driverEntry});
}

void ClearDriverRegistrations() {
    std::lock_guard lock(M().lock);
    M().registrations.clear();
}

PDEVICE_OBJECT CreateRootDevice(const RootDevice& device) {
    PDEVICE_OBJECT bus = RootBus();
    Manager& m = M();
    PDEVICE_OBJECT pdo;
    if (!NT_SUCCESS(IoCreateDevice(m.rootDriver, sizeof(RootPdo*), nullptr, FILE_DEVICE_UNKNOWN,
                                   FILE_AUTOGENERATED_DEVICE_NAME, 0, &pdo)))
        return nullptr;
    *static_cast<RootPdo**>(pdo->DeviceExtension) = new RootPdo{device, false};
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    {
        std::lock_guard lock(m.lock);
        m.rootPdos.push_back(pdo);
    }
    EnumerateNow(bus);
    return pdo;
}

void UnplugRootDevice(PDEVICE_OBJECT pdo) {
    Manager& m = M();
    {
        std::lock_guard lock(m.lock);
        (*static_cast<RootPdo**>(pdo->DeviceExtension))->unplugged = true;
    }
    EnumerateNow(m.rootBus);
}

void EnumerateNow(PDEVICE_OBJECT busDevice) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "NtSim::EnumerateNow", busDevice);
    ULONG_PTR information = 0;
    NTSTATUS status = Send(
        busDevice, IRP_MJ_PNP, IRP_MN_QUERY_DEVICE_RELATIONS, Irql::Passive,
        [](PIO_STACK_LOCATION s) { s->Parameters.QueryDeviceRelations.Type = BusRelations; },
        &information);
    auto* relations = reinterpret_cast<PDEVICE_RELATIONS>(information);
    if (!NT_SUCCESS(status) || !relations)
        return;
    std::vector<PDEVICE_OBJECT> present(relations->Objects, relations->Objects + relations->Count);
    std::vector<DeviceNode*> known;
    {
        std::lock_guard lock(M().lock);
        known = M().children[busDevice];
    }
    std::vector<PDEVICE_OBJECT> arrived;
    for (PDEVICE_OBJECT pdo : present)
        if (std::none_of(known.begin(), known.end(), [&](DeviceNode* n) { return n->pdo == pdo; }))
            arrived.push_back(pdo);
    for (DeviceNode* node : known)
        if (std::find(present.begin(), present.end(), node->pdo) == present.end() &&
            !node->missing) {
            node->missing = true;
            HandleGone(node);
        }
    for (PDEVICE_OBJECT pdo : arrived) {
        auto* node = new DeviceNode;
        node->pdo = pdo;
        node->bus = busDevice;
        pdo->AddRef();
        busDevice->AddRef();
        pdo->Node = node;
        {
            std::lock_guard lock(M().lock);
            M().children[busDevice].push_back(node);
        }
        EnumerateNode(node);
    }
    for (PDEVICE_OBJECT pdo : present)
        ObDereferenceObject(pdo);
    ExFreePool(relations);
}

NTSTATUS SendPnp(PDEVICE_OBJECT pdo, UCHAR minorFunction, Irql irql) {
    static CM_RESOURCE_LIST noResources{0};
    DEVICE_CAPABILITIES capabilities{};
    capabilities.Size = sizeof capabilities;
    capabilities.Version = 1;
    capabilities.Address = capabilities.UINumber = 0xFFFFFFFF;
    NTSTATUS status = Send(pdo, IRP_MJ_PNP, minorFunction, irql, [&](PIO_STACK_LOCATION s) {
        if (minorFunction == IRP_MN_START_DEVICE) {
            s->Parameters.StartDevice.AllocatedResources = &noResources;
            s->Parameters.StartDevice.AllocatedResourcesTranslated = &noResources;
        } else if (minorFunction == IRP_MN_QUERY_CAPABILITIES) {
            s->Parameters.DeviceCapabilities.Capabilities = &capabilities;
        }
    });
    DeviceNode* node = pdo->Node;
    if (!node)
        return status;
    switch (minorFunction) {
    case IRP_MN_START_DEVICE:
        if (NT_SUCCESS(status)) {
            std::lock_guard lock(M().lock);
            node->state = DeviceState::Started;
        }
        break;
    case IRP_MN_QUERY_CAPABILITIES:
        if (NT_SUCCESS(status)) {
            std::lock_guard lock(M().lock);
            node->capabilities = capabilities;
        }
        break;
    case IRP_MN_SURPRISE_REMOVAL:
        nt::DisableDeviceInterfaces(pdo, false);
        {
            std::lock_guard lock(M().lock);
            node->state = DeviceState::SurpriseRemoved;
        }
        break;
    case IRP_MN_REMOVE_DEVICE:
        AfterRemove(node);
        break;
    default:
        break;
    }
    return status;
}

NTSTATUS QueryInterface(PDEVICE_OBJECT pdo, const GUID& type, USHORT size, USHORT version,
                        PINTERFACE interface, PVOID interfaceSpecificData, Irql irql) {
    return Send(pdo, IRP_MJ_PNP, IRP_MN_QUERY_INTERFACE, irql, [&](PIO_STACK_LOCATION s) {
        s->Parameters.QueryInterface.InterfaceType = &type;
        s->Parameters.QueryInterface.Size = size;
        s->Parameters.QueryInterface.Version = version;
        s->Parameters.QueryInterface.Interface = interface;
        s->Parameters.QueryInterface.InterfaceSpecificData = interfaceSpecificData;
    });
}

NTSTATUS QueryId(PDEVICE_OBJECT pdo, BUS_QUERY_ID_TYPE type, std::u16string* id) {
    ULONG_PTR information = 0;
    NTSTATUS status = Send(
        pdo, IRP_MJ_PNP, IRP_MN_QUERY_ID, Irql::Passive,
        [type](PIO_STACK_LOCATION s) { s->Parameters.QueryId.IdType = type; }, &information);
    id->clear();
    auto* text = reinterpret_cast<PWSTR>(information);
    if (!NT_SUCCESS(status) || !text)
        return status;
    bool multi = type == BusQueryHardwareIDs || type == BusQueryCompatibleIDs;
    size_t units = 0;
    while (text[units] != 0 || (multi && units > 0 && text[units - 1] != 0))
        ++units;
    id->assign(text, multi ? units + 1 : units);
    ExFreePool(text);
    return status;
}

NTSTATUS SetDevicePower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state, Irql irql) {
    return Send(pdo, IRP_MJ_POWER, IRP_MN_SET_POWER, irql, [state](PIO_STACK_LOCATION s) {
        s->Parameters.Power.Type = DevicePowerState;
        s->Parameters.Power.State.DeviceState = state;
        s->Parameters.Power.ShutdownType = PowerActionNone;
    });
}

NTSTATUS QueryDevicePower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state, Irql irql) {
    return Send(pdo, IRP_MJ_POWER, IRP_MN_QUERY_POWER, irql, [state](PIO_STACK_LOCATION s) {
        s->Parameters.Power.Type = DevicePowerState;
        s->Parameters.Power.State.DeviceState = state;
        s->Parameters.Power.ShutdownType = PowerActionNone;
    });
}

NTSTATUS RemoveDevice(PDEVICE_OBJECT pdo) {
    NTSTATUS status = SendPnp(pdo, IRP_MN_QUERY_REMOVE_DEVICE);
    if (!NT_SUCCESS(status)) {
        SendPnp(pdo, IRP_MN_CANCEL_REMOVE_DEVICE);
        return status;
    }
    return SendPnp(pdo, IRP_MN_REMOVE_DEVICE);
}

DeviceState GetDeviceState(PDEVICE_OBJECT pdo) {
    std::lock_guard lock(M().lock);
    return pdo->Node ? pdo->Node->state : DeviceState::Removed;
}

DEVICE_CAPABILITIES DeviceCapabilities(PDEVICE_OBJECT pdo) {
    std::lock_guard lock(M().lock);
    return pdo->Node ? pdo->Node->capabilities : DEVICE_CAPABILITIES{};
}

std::u16string DeviceInstancePath(PDEVICE_OBJECT pdo) {
    std::lock_guard lock(M().lock);
    return pdo->Node ? pdo->Node->deviceId + u"\\" + pdo->Node->instanceId : std::u16string();
}

PDRIVER_OBJECT FunctionDriver(PDEVICE_OBJECT pdo) {
    std::lock_guard lock(M().lock);
    return pdo->Node && pdo->Node->driver ? pdo->Node->driver->object : nullptr;
}

bool DriverLoaded(const std::u16string& serviceName) {
    std::lock_guard lock(M().lock);
    return M().loaded.count(serviceName) != 0;
}

PFILE_OBJECT OpenDevice(PDEVICE_OBJECT pdo, const std::u16string& fileName, NTSTATUS* status,
                        PFILE_OBJECT relatedFileObject) {
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(pdo);
    PFILE_OBJECT file = IoCreateFileObjectFor(top, fileName, relatedFileObject);
    PIRP irp = nt::AllocateIrp(top->StackSize);
    NTSTATUS result = STATUS_INSUFFICIENT_RESOURCES;
    if (irp) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        irp->Tail.Overlay.OriginalFileObject = file;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_CREATE;
        next->FileObject = file;
        result = CallAndWaitAt(top, irp, Irql::Passive);
        IoFreeIrp(irp);
    }
    top->Release();
    if (status)
        *status = result;
    if (!NT_SUCCESS(result)) {
        file->Release();
        return nullptr;
    }
    return file;
}

void CloseDevice(PFILE_OBJECT file) {
    for (UCHAR major : {IRP_MJ_CLEANUP, IRP_MJ_CLOSE}) {
        PDEVICE_OBJECT top = IoGetAttachedDeviceReference(file->DeviceObject);
        PIRP irp = nt::AllocateIrp(top->StackSize);
        if (irp) {
            irp->IoStatus.Status = STATUS_SUCCESS;
            irp->Tail.Overlay.OriginalFileObject = file;
            PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
            next->MajorFunction = major;
            next->FileObject = file;
            CallAndWaitAt(top, irp, Irql::Passive);
            IoFreeIrp(irp);
        }
        top->Release();
    }
    file->Release();
}

NTSTATUS CallAndWait(PDEVICE_OBJECT device, PIRP irp) {
    return CallAndWaitAt(device, irp, Irql::Passive);
}

} // namespace NtSim
