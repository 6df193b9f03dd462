/*
 * Links callers to one device through a library loaded at run time, and carries parameter values
 * back to one receiver. Requests copy the device identity under its lock, then call the library
 * without that lock. Values from the library's callback are queued, and an event wakes the worker
 * thread, which runs DeliverQueuedValues to pass them on. Sync tokens skip the queue and reach the
 * receiver on the caller's thread. Initialize has to come before calls that need the library, and
 * queued values reach the receiver only after both SetReceiver and EnableReceiver(true).
 */
#include "DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunicationInterface.h"

#include "DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunicationThreadWorker.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/EngineSleep.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/PellicorInterface.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/PellicorLocation.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/SpecialParamIDs.h"
#include "VXFramework/ObjectBase/Wrapper.h"
#include "VXFramework/Utilities/Storage/Array.h"
#include "VXFramework/Utilities/Storage/Mutex.h"
#include "VXFramework/Utilities/Storage/RCPtrQueue.h"
#include "VXFramework/Utilities/Threading/EventGatedThreader.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Time.h"

#include <atomic>
#include <new>

using VX::CAutoLock;
using VX::ParamDescriptor;
using VX::RCPtr;
using VX::Variant;

namespace {

// Milliseconds. It is both the sleep between two polls and the amount added to the elapsed time,
// so the two stay in step.
constexpr DWORD kPollInterval = 250;
constexpr ULONG kQueueSlots = 256;

// Manufacturer and product name by product-function index (audio, graphics, control).
struct BuiltInNames {
    const char* manufacturer;
    const char* product;
};
constexpr BuiltInNames kBuiltInNames[] = {
    {"Harlex", "Tavrin Audio"},
    {"Harlex", "Tavrin Graphics"},
    {"Harlex", "Tavrin Control"},
};

ParamDescriptor Descriptor(std::int32_t id) {
    ParamDescriptor descriptor;
    descriptor.id = id;
    return descriptor;
}

// devices := the elements of a list of identities; empty when it is no list or holds none.
void ListToDevices(const Variant& list, VX::IArray<Variant>& devices) {
    ULONG count = list.GetType() == VX::VariantType::List ? list.GetElementCount() : 0;
    devices.SetCount(count);
    for (ULONG i = 0; i < count; ++i)
        list.GetElement(i, devices.GetAt(i));
}

} // namespace

// State used by both the callers' threads and the worker. deviceLock guards the device identity,
// queueLock belongs to the queue, and deliveryLock is held while queued lists are handed out.
struct LDeviceCommunicationInterface::SharedState {
    explicit SharedState(LDeviceCommunicationInterface* owner)
        : queue(&queueLock, kQueueSlots), owner(owner) {}

    VX::Mutex deviceLock;
    RCPtr<VX::LEventGatedThreader> threader;
    RCPtr<VX::LEvent> event;
    // Declared before the queue, which is constructed with its address, so the lock is built first
    // and destroyed last.
    VX::Mutex queueLock;
    VX::RCPtrQueue<VX::LWrapper<VX::ParamValues>, kQueueSlots> queue;
    VX::Mutex deliveryLock;
    RCPtr<LDeviceCommunicationThreadWorker> worker;
    // Owned here: null until Initialize, deleted by the destructor. A non-null binding may still
    // have no module, which is why HasLibrary tests both.
    VX::PellicorInterface* binding = nullptr;
    Variant device;
    // Starts false. Until it is set, the worker still takes lists off the queue but drops them.
    std::atomic<bool> deliveryEnabled{false};
    std::atomic<DeviceCommunicationReceiver*> receiver{nullptr};
    LDeviceCommunicationInterface* owner;
};

RCPtr<LDeviceCommunicationInterface> LDeviceCommunicationInterface::Create() {
    return RCPtr<LDeviceCommunicationInterface>(new LDeviceCommunicationInterface());
}

LDeviceCommunicationInterface::LDeviceCommunicationInterface() : m_state(new SharedState(this)) {
    m_state->worker = LDeviceCommunicationThreadWorker::Create();
    m_state->event = VX::LEvent::Create();
    // The threader's reference to this object is given back by ReleaseReferences.
    m_state->threader =
        VX::LEventGatedThreader::Create(m_state->event, m_state->worker,
                                        RCPtr<VX::LRefCountedObject>(this), THREAD_PRIORITY_NORMAL);
    // Matches the one RemoveInternalReferences(1) in ReleaseReferences; the two counts have to
    // stay equal.
    AddInternalReferences(1);
}

// Delivery is turned off first, which waits for a running delivery to end. The device is then
// disconnected while the binding still exists, because the library was given this object's bare
// address as callback context.
LDeviceCommunicationInterface::~LDeviceCommunicationInterface() {
    EnableReceiver(false);
    if (m_state->binding) {
        Variant device = CopyDevice();
        m_state->binding->DisconnectDevice(&device);
        delete m_state->binding;
        m_state->binding = nullptr;
    }
    m_state->receiver = nullptr;
    delete m_state;
}

HRESULT LDeviceCommunicationInterface::ReleaseReferences() {
    if (m_state->threader) {
        // Taking the threader out of the member first makes later calls skip this block, so the
        // internal reference is given back once. It also tells WaitForDeliveries that nobody will
        // empty the queue any more.
        RCPtr<VX::LEventGatedThreader> threader = std::move(m_state->threader);
        RemoveInternalReferences(1);
        // Stops the worker thread, which then lets go of this object.
        threader = nullptr;
    }
    return LRefCountedObject::ReleaseReferences();
}

// Runs call with the binding and a private copy of the device identity, or returns -1 without a
// library. Because of the copy, deviceLock is free during the library call, and a ConnectDevice on
// another thread cannot change the identity halfway through.
template <class Call>
int LDeviceCommunicationInterface::Forward(Call call) {
    if (!HasLibrary())
        return -1;
    Variant device = CopyDevice();
    return call(*m_state->binding, &device);
}

bool LDeviceCommunicationInterface::HasLibrary() const {
    return m_state->binding && m_state->binding->GetModule();
}

Variant LDeviceCommunicationInterface::CopyDevice() {
    CAutoLock lock(&m_state->deviceLock);
    return m_state->device;
}

// Returns 1 when a binding already exists. S_OK means only that the binding object was created;
// whether the library itself was loaded is seen through HasLibrary.
int LDeviceCommunicationInterface::Initialize() {
    if (m_state->binding)
        return 1;
    VX::StringT<WCHAR, char> path = LocatePellicorLibrary();
    // A null path makes the binding look for the default file name in the executable's folder.
    m_state->binding =
        new (std::nothrow) VX::PellicorInterface(path.IsEmpty() ? nullptr : path.c_str());
    return m_state->binding ? S_OK : E_FAIL;
}

bool LDeviceCommunicationInterface::IsDeviceReady() {
    return true;
}

// Sends the receiver a list with one entry under the sync token ID, whose value is the pair of
// token and ready flag: token 7 arrives as [7, true]. deviceLock stays held during the receiver's
// call, which is what SyncWithReceiver waits on.
bool LDeviceCommunicationInterface::PostSyncToken(std::int64_t token) {
    DeviceCommunicationReceiver* receiver = m_state->receiver;
    if (!receiver)
        return false;
    CAutoLock lock(&m_state->deviceLock);
    Variant parts[2];
    parts[0].Set(VX::VariantType::Int64, &token, sizeof(token));
    BYTE ready = IsDeviceReady() ? 1 : 0;
    parts[1].Set(VX::VariantType::Bool, &ready, 1);
    Variant value;
    value.SetElements(parts, 2);
    VX::ParamValues list;
    list.SetValue(Descriptor(kSyncTokenParamID), value);
    receiver->ReceiveParamValues(list);
    return IsDeviceReady();
}

// Taking the lock and letting it go again waits until a PostSyncToken that holds it has returned
// from the receiver.
void LDeviceCommunicationInterface::SyncWithReceiver() {
    CAutoLock lock(&m_state->deviceLock);
}

void LDeviceCommunicationInterface::OnReceiverAttached() {}

int LDeviceCommunicationInterface::FindDevices(const VX::IArray<GUID>& filter,
                                               VX::IArray<Variant>& devices) {
    // Cleared before any test, so the caller sees an empty list on each failure path.
    devices.RemoveAll();
    if (!HasLibrary())
        return -1;
    Variant found;
    if (m_state->binding->FindDevices(filter.GetData(),
                                      static_cast<std::int32_t>(filter.GetCount()), &found) < 0)
        return E_FAIL;
    ListToDevices(found, devices);
    return S_OK;
}

// Repeats the remote search until the result differs from the list passed in, which therefore
// serves as both input and output. Returns S_OK on a change and 1 when the budget runs out.
int LDeviceCommunicationInterface::FindRemoteDevicesPolled(const VX::IArray<GUID>& filter,
                                                           VX::IArray<Variant>& devices,
                                                           DWORD budgetMs) {
    if (!HasLibrary())
        return -1;
    VX::Array<Variant> previous;
    previous.Assign(devices);
    // Only the sleeps are counted, not the time spent in the library. A budget of 600 gives
    // queries at 0, 250, 500 and 750, then returns 1; a budget of 0 gives a single query.
    for (DWORD elapsed = 0;; elapsed += kPollInterval) {
        Variant found;
        if (m_state->binding->FindRemoteDevices(
                filter.GetData(), static_cast<std::int32_t>(filter.GetCount()), &found, 0) < 0)
            return E_FAIL;
        ListToDevices(found, devices);
        if (!devices.IsEqual(previous))
            return S_OK;
        if (elapsed >= budgetMs)
            return 1;
        EngineSleep(kPollInterval);
    }
}

int LDeviceCommunicationInterface::FindRemoteDevices(const VX::IArray<GUID>& filter,
                                                     VX::IArray<Variant>& devices) {
    if (!HasLibrary())
        return -1;
    Variant found;
    int result = m_state->binding->FindRemoteDevices(
        filter.GetData(), static_cast<std::int32_t>(filter.GetCount()), &found, 1);
    // A failed search leaves the caller's list as it was, unlike FindDevices, which empties it.
    if (result >= 0)
        ListToDevices(found, devices);
    return result;
}

// Stores the identity before connecting, so calls made while the connection is being set up
// already use the new device. It stays stored if the connection fails. The lock covers only the
// assignment, not the library call.
int LDeviceCommunicationInterface::ConnectDevice(const Variant& device) {
    if (!HasLibrary())
        return -1;
    {
        CAutoLock lock(&m_state->deviceLock);
        m_state->device = device;
    }
    return m_state->binding->ConnectDevice(&device, &OnClientParamValues, this);
}

int LDeviceCommunicationInterface::RequestParamRanges(const VX::ParamRanges& ranges) {
    return Forward([&](VX::PellicorInterface& library, const Variant* device) {
        return library.RequestParamRanges(device, &ranges);
    });
}

int LDeviceCommunicationInterface::RequestParamValues(const VX::ParamDescriptors& descriptors) {
    return Forward([&](VX::PellicorInterface& library, const Variant* device) {
        return library.RequestParamValues(device, &descriptors);
    });
}

int LDeviceCommunicationInterface::RequestParamValue(const ParamDescriptor& descriptor) {
    return Forward([&](VX::PellicorInterface& library, const Variant* device) {
        return library.RequestParamValue(device, descriptor);
    });
}

int LDeviceCommunicationInterface::GetParamRanges(std::int32_t a, std::int32_t b) {
    return Forward([&](VX::PellicorInterface& library, const Variant* device) {
        return library.GetParamRanges(device, a, b);
    });
}

int LDeviceCommunicationInterface::GetParamValues(std::int32_t a, std::int32_t b) {
    return Forward([&](VX::PellicorInterface& library, const Variant* device) {
        return library.GetParamValues(device, a, b);
    });
}

// With a library loaded, every ID goes to the library, including the special negative ones. The
// switch below answers only when there is none.
int LDeviceCommunicationInterface::GetParamValue(const ParamDescriptor& descriptor,
                                                 Variant& value) {
    if (HasLibrary()) {
        Variant device = CopyDevice();
        return m_state->binding->GetParamValue(&device, &descriptor, &value);
    }
    switch (descriptor.id) {
    case kDeviceReadyParamID: {
        BYTE ready = IsDeviceReady() ? 1 : 0;
        value.Set(VX::VariantType::Bool, &ready, 1);
        return S_OK;
    }
    case kDeviceNameParamID:
        return GetDeviceName(value);
    case kManufacturerParamID:
    case kProductNameParamID: {
        std::int32_t row = 0;
        // The result can be ignored because the call sets row to 0 even though it fails, so the
        // lookup uses the first row of the names table.
        GetProductFunctionIndex(row);
        const BuiltInNames& names = kBuiltInNames[row];
        value.SetString(descriptor.id == kManufacturerParamID ? names.manufacturer : names.product);
        return S_OK;
    }
    default:
        return E_FAIL;
    }
}

// The order of the tests matters. Without a receiver everything is refused; a sync token is
// answered here and never reaches the library; the monitoring IDs -242 to -240 are refused before
// the library could see them.
int LDeviceCommunicationInterface::SetParamValue(const ParamDescriptor& descriptor,
                                                 const Variant& value) {
    if (!m_state->receiver)
        return E_FAIL;
    if (descriptor.id == kSyncTokenParamID)
        return PostSyncToken(value.GetInt64()) ? S_OK : 1;
    if (descriptor.id >= kFirstMonitoringParamID && descriptor.id <= kLastMonitoringParamID)
        return E_FAIL;
    if (HasLibrary()) {
        Variant device = CopyDevice();
        return m_state->binding->SetParamValue(&device, &descriptor, &value);
    }
    return descriptor.id == kDeviceNameParamID ? SetDeviceName(value) : E_FAIL;
}

int LDeviceCommunicationInterface::SetParamValues(std::int32_t a) {
    return Forward([&](VX::PellicorInterface& library, const Variant* device) {
        return library.SetParamValues(device, a);
    });
}

bool LDeviceCommunicationInterface::IsDeviceConnected() {
    if (!HasLibrary())
        return false;
    Variant device = CopyDevice();
    return m_state->binding->IsDeviceConnected(&device);
}

// The stored identity is copied out even when the result is -3, so a caller can learn which device
// was last chosen although it is not connected.
int LDeviceCommunicationInterface::GetConnectedDevice(Variant& device) {
    {
        CAutoLock lock(&m_state->deviceLock);
        device = m_state->device;
    }
    return IsDeviceConnected() ? S_OK : -3;
}

int LDeviceCommunicationInterface::DisconnectDevice() {
    return Forward([&](VX::PellicorInterface& library, const Variant* device) {
        return library.DisconnectDevice(device);
    });
}

int LDeviceCommunicationInterface::GetDeviceInfo(const Variant& device, BYTE* info) {
    return HasLibrary() ? m_state->binding->GetDeviceInfo(&device, info) : -1;
}

int LDeviceCommunicationInterface::GetDeviceName(Variant& name) {
    ParamDescriptor descriptor = Descriptor(kDeviceNameParamID);
    return Forward([&](VX::PellicorInterface& library, const Variant* device) {
        return library.GetParamValue(device, &descriptor, &name);
    });
}

int LDeviceCommunicationInterface::SetDeviceName(const Variant& name) {
    ParamDescriptor descriptor = Descriptor(kDeviceNameParamID);
    return Forward([&](VX::PellicorInterface& library, const Variant* device) {
        return library.SetParamValue(device, &descriptor, &name);
    });
}

int LDeviceCommunicationInterface::GetProductFunctionIndex(std::int32_t& index) {
    index = 0;
    return E_FAIL;
}

// Keeps a bare pointer and takes no ownership, so the receiver has to outlive its use here. The
// swap does not wait for a delivery in progress; EnableReceiver(false) does.
void LDeviceCommunicationInterface::SetReceiver(DeviceCommunicationReceiver* receiver) {
    m_state->receiver = receiver;
}

void LDeviceCommunicationInterface::EnableReceiver(bool enable) {
    // The flag changes before the lock is taken. The worker then drops the remaining lists, and
    // once the lock is obtained it has left the receiver.
    m_state->deliveryEnabled = enable;
    if (!enable) {
        CAutoLock lock(&m_state->deliveryLock);
    }
}

void LDeviceCommunicationInterface::WaitForDeliveries() {
    // The worker takes lists off the queue and delivers them only while it holds the delivery
    // lock: an empty queue seen under that lock means every list queued before is through.
    for (;;) {
        {
            CAutoLock lock(&m_state->deliveryLock);
            // Without a threader nothing empties the queue, so waiting for it to drain would never
            // end.
            if (m_state->queue.GetCount() == 0 || !m_state->threader)
                return;
        }
        // Reached with the lock released, so the worker can take it and go on.
        SwitchToThread();
    }
}

// Called by the library with the context given to ConnectDevice. It only queues the values and
// never calls the receiver, so slow receiver code does not hold up the library's callback.
void LDeviceCommunicationInterface::OnClientParamValues(void* context, const Variant*,
                                                        const Variant* paramValues) {
    auto* self = static_cast<LDeviceCommunicationInterface*>(context);
    if (!self || !paramValues)
        return;
    self->m_state->queue.Enqueue(VX::LWrapper<VX::ParamValues>::Create(*paramValues));
    // Set after the enqueue, so the woken worker finds the list already there.
    self->m_state->event->Set();
}

// Holds deliveryLock until the queue is empty, so the other users of that lock see either no
// delivery running or a finished one.
void LDeviceCommunicationInterface::DeliverQueuedValues() {
    CAutoLock lock(&m_state->deliveryLock);
    while (m_state->queue.GetCount() > 0) {
        RCPtr<VX::LWrapper<VX::ParamValues>> values = m_state->queue.Dequeue();
        // Read once per list, so the null test and the call use the same pointer. The enable flag
        // is also tested for each list, so a disable takes effect between two lists.
        DeviceCommunicationReceiver* receiver = m_state->receiver;
        if (m_state->deliveryEnabled && receiver && values)
            receiver->ReceiveParamValues(*values);
    }
}
