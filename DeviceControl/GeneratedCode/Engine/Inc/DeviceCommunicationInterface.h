// LDeviceCommunicationInterface: the control panel's one channel to the client library. It owns
// the binding, remembers the connected device's identity, forwards every request with that
// identity, and turns the library's callbacks into calls on its receiver made by a worker thread
// of its own, in arrival order.
//
// Threads: the library's callback thread only enqueues and signals; the receive worker delivers
// (holding the delivery lock for a whole drain); the UI and watch threads call the operations.
// The device lock guards only the identity (and a sync token's delivery); library calls run
// outside it with a copy. Lock order: delivery lock, then the receiver's lock, then the device
// lock.
//
// Without the library it still answers the device-ready flag, the manufacturer and the product
// name from built-in values. It refuses the ASIO driver's three monitoring parameters.
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunicationReceiver.h"
#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Storage/IArray.h"

#include <cstdint>

class LDeviceCommunicationInterface : public virtual VX::LRefCountedObject {
public:
    // The worker thread exists from here on and waits for the library's callbacks.
    static VX::RCPtr<LDeviceCommunicationInterface> Create();

    // 1 when bound already; else locates the library and binds it: 0 (also when the library did
    // not load), E_FAIL when the binding could not be made.
    virtual int Initialize();
    // Always true.
    virtual bool IsDeviceReady();
    // Hands [-4 = [token, ready]] to the receiver on this thread, ahead of queued lists; false
    // without a receiver, else the device-ready flag.
    virtual bool PostSyncToken(std::int64_t token);
    // Returns once the device lock could be taken.
    virtual void SyncWithReceiver();
    virtual void OnReceiverAttached();
    // Empties devices, then fills it with the devices found: 0; E_FAIL for a library error.
    virtual int FindDevices(const VX::IArray<GUID>& filter, VX::IArray<VX::Variant>& devices);
    // Re-queries every 250 ms until the result differs from devices as given (0) or the budget
    // is spent (1); E_FAIL for a library error. devices holds the last result.
    virtual int FindRemoteDevicesPolled(const VX::IArray<GUID>& filter,
                                        VX::IArray<VX::Variant>& devices, DWORD budgetMs);
    // One single query; the library's result (1 passes through).
    virtual int FindRemoteDevices(const VX::IArray<GUID>& filter, VX::IArray<VX::Variant>& devices);
    virtual int ConnectDevice(const VX::Variant& device);
    virtual int RequestParamRanges(const VX::ParamRanges& ranges);
    virtual int RequestParamValues(const VX::ParamDescriptors& descriptors);
    virtual int RequestParamValue(const VX::ParamDescriptor& descriptor);
    virtual int GetParamRanges(std::int32_t a, std::int32_t b);
    virtual int GetParamValues(std::int32_t a, std::int32_t b);
    virtual int GetParamValue(const VX::ParamDescriptor& descriptor, VX::Variant& value);
    virtual int SetParamValue(const VX::ParamDescriptor& descriptor, const VX::Variant& value);
    virtual int SetParamValues(std::int32_t a);
    virtual bool IsDeviceConnected();
    // The identity; 0 when connected, else -3.
    virtual int GetConnectedDevice(VX::Variant& device);
    // The identity stays.
    virtual int DisconnectDevice();
    virtual int GetDeviceInfo(const VX::Variant& device, BYTE* info);
    virtual int GetDeviceName(VX::Variant& name);
    virtual int SetDeviceName(const VX::Variant& name);
    // Writes 0 and answers E_FAIL.
    virtual int GetProductFunctionIndex(std::int32_t& index);

    // The receiver is not counted: it outlives its registration.
    void SetReceiver(DeviceCommunicationReceiver* receiver);
    // Switching off waits for a delivery in progress to finish.
    void EnableReceiver(bool enable);
    // Returns once the worker has drained every list queued before the call (delivered, or
    // dropped while delivery is off), or at once when the worker has stopped. Never called on
    // the worker.
    void WaitForDeliveries();

    // The library's callback: queues a copy of the list and wakes the worker.
    static void OnClientParamValues(void* context, const VX::Variant* device,
                                    const VX::Variant* paramValues);

    // Stops the worker thread and gives back its reference to this object.
    HRESULT ReleaseReferences() override;

protected:
    LDeviceCommunicationInterface();
    ~LDeviceCommunicationInterface() override;

private:
    friend class LDeviceCommunicationThreadWorker;
    struct SharedState;

    // The worker's drain: every queued list, delivered while enabled and a receiver is set.
    void DeliverQueuedValues();
    VX::Variant CopyDevice();
    // A binding whose library loaded: without one, operations answer -1 and the special
    // values come from the built-in table.
    bool HasLibrary() const;
    // -1 without a binding; else call (binding, copy of the device identity) outside the lock.
    template <class Call>
    int Forward(Call call);

    SharedState* m_state;
};
