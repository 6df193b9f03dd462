// The PnP manager's own records and the pieces of it that its files share: device nodes and
// loaded drivers (Pnp.cpp, PnpDrivers.cpp), the manager's requests (PnpRequests.cpp) and the root
// bus (PnpRootBus.cpp). All of a node's fields and the manager's tables are guarded by PnpLock.
#pragma once

#include "platform/nt/Pnp.h"

#include <functional>
#include <mutex>
#include <string>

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
    int nodes = 0; // nodes it drives or is being added to
};

std::mutex& PnpLock();

// The driver registered for the first of the node's hardware IDs that has one, loaded (DriverEntry
// called) when it is not yet; null when none is registered or it cannot be loaded. The node counts
// as one of the driver's from here, so no removal of another node unloads the driver while it is
// being added: the caller binds the node to it, or gives the count back through MaybeUnload.
LoadedDriver* FindDriver(const DeviceNode& node);
// Takes the nodes gone from the driver's count and unloads it when it is left without nodes and
// devices. The count and the decision share one hold of the lock: of two nodes of one driver
// removed at once, only the removal that ends the last one unloads it.
void MaybeUnload(LoadedDriver* driver, int nodesGone = 0);

// Sends an IRP the manager built to the top of device's stack at the level asked, and waits.
NTSTATUS CallAndWaitAt(PDEVICE_OBJECT device, PIRP irp, NtSim::Irql irql);
// One request of the manager: a new IRP with STATUS_NOT_SUPPORTED preset, its next stack location
// filled by setup, sent and waited for; the IRP's Information goes to *information.
NTSTATUS SendRequest(PDEVICE_OBJECT device, UCHAR major, UCHAR minor, NtSim::Irql irql,
                     const std::function<void(PIO_STACK_LOCATION)>& setup,
                     ULONG_PTR* information = nullptr);

// The root bus's device, made on first use.
PDEVICE_OBJECT RootBus();

} // namespace nt
