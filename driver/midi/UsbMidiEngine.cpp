/*
 * Links the client side, reached through the listener, with the USB side: QueueMessage puts output
 * into one queue per port and NextPacket takes packets from it, while DeliverInput passes input
 * straight on to the listener. The lock guards the configuration; the queue array does not change
 * after the constructor, so NextPacket, FlushPort and Reset use it without that lock. The listener
 * pointer is atomic and may be null, so each use loads it once and tests that copy.
 */
#include "driver/midi/UsbMidiEngine.h"

#include "driver/QueuedLock.h"
#include "platform/base/Status.h"

#include <algorithm>
#include <new>

UsbMidiEngine::UsbMidiEngine(IMidiPortCounts* device, IUsbDeviceRuntime* runtime)
    : runtime(runtime), device(device) {
    KeInitializeSpinLock(&lock);
    ULONG inputs = 0;
    ULONG outputs = 0;
    GetMidiPortCounts(&inputs, &outputs);
    if (outputs == 0)
        return;
    void* block =
        ExAllocatePoolWithTag(NonPagedPool, outputs * sizeof(UsbMidiPortQueue), MidiPortQueueTag);
    if (block == nullptr)
        return;
    // Placement new needs the matching explicit destructor calls in the engine's destructor.
    // queueCount is set last and stays 0 without memory, which makes PortLimitLocked reject every
    // port.
    queues = static_cast<UsbMidiPortQueue*>(block);
    for (ULONG i = 0; i < outputs; ++i)
        new (&queues[i]) UsbMidiPortQueue(this, &pool);
    queueCount = outputs;
}

UsbMidiEngine::~UsbMidiEngine() {
    for (ULONG i = 0; i < queueCount; ++i) {
        queues[i].Unbind();
        queues[i].~UsbMidiPortQueue();
    }
    if (queues != nullptr)
        ExFreePoolWithTag(queues, MidiPortQueueTag);
}

void UsbMidiEngine::DeleteThis() {
    delete this;
}

void UsbMidiEngine::Kick() {
    KickWithTime(0, 0);
}

void UsbMidiEngine::KickWithTime(ULONG64 value1, ULONG64 value2) {
    if (runtime != nullptr)
        runtime->OnMidiQueued(value1, value2);
}

void UsbMidiEngine::ForwardSendDone(ULONG_PTR cookie, const BYTE* buffer) {
    if (UsbMidiEngineListener* l = listener.load(std::memory_order_acquire))
        l->DeliverSendDone(cookie, buffer);
}

MidiClientData* UsbMidiEngine::ForwardFindClientData(ULONG_PTR cookie) {
    UsbMidiEngineListener* l = listener.load(std::memory_order_acquire);
    return l != nullptr ? l->FindClientData(cookie) : nullptr;
}

void UsbMidiEngine::ForwardReceived(ULONG_PTR cookie, ULONG count, const BYTE* buffer) {
    if (UsbMidiEngineListener* l = listener.load(std::memory_order_acquire))
        l->RetainSendBuffer(cookie, count, buffer);
}

void UsbMidiEngine::GetPortList(MidiConfig* out) {
    QueuedLock guard(lock);
    *out = config;
}

ULONG UsbMidiEngine::PortLimitLocked() const {
    // The configuration may name more ports than there are queues: 4 outputs with 2 queues admit
    // only ports 0 and 1.
    return std::min(config.outputCount, queueCount);
}

HRESULT UsbMidiEngine::QueueMessage(LONG generation, ULONG port, ULONG64 time, const BYTE* bytes,
                                    ULONG length, ULONG_PTR cookie) {
    QueuedLock guard(lock);
    // A client still on an old generation is refused, because its port number may mean another
    // port in the new layout.
    if (generation != config.generation || port >= PortLimitLocked())
        return E_PENDING;
    return queues[port].Enqueue(time, bytes, length, cookie);
}

HRESULT UsbMidiEngine::SetPortConfig(const MidiConfig& newConfig) {
    if (runtime != nullptr && runtime->IsMidiActive())
        return E_FAIL;
    {
        // PortsChanged runs under this lock, so no QueueMessage can slip in between the new
        // generation and the listener's update. It must not call GetPortList or QueueMessage,
        // which take the same spin lock.
        QueuedLock guard(lock);
        config = newConfig;
        if (UsbMidiEngineListener* l = listener.load(std::memory_order_acquire))
            l->PortsChanged(newConfig);
    }
    // Outside the spin lock: the runtime may allocate and wait here.
    if (runtime != nullptr)
        runtime->SetMidiConfig(newConfig);
    return S_OK;
}

HRESULT UsbMidiEngine::NextPacket(ULONG64 dueTime, ULONG port, BYTE* packet, ULONG64* timeToNext) {
    {
        QueuedLock guard(lock);
        if (port >= PortLimitLocked())
            return E_INVALIDARG;
    }
    UsbMidiEngineListener* l = listener.load(std::memory_order_acquire);
    if (l == nullptr || !l->HasRunningClients())
        return -1;
    return queues[port].NextPacket(dueTime, packet, timeToNext);
}

LONG UsbMidiEngine::DeliverInput(ULONG, ULONG64 time, ULONG cable, const BYTE* packet) {
    UsbMidiEngineListener* l = listener.load(std::memory_order_acquire);
    if (l == nullptr)
        return -1;
    LONG generation;
    {
        QueuedLock guard(lock);
        generation = config.generation;
    }
    // The header's high nibble is masked off, since the cable is passed separately: 0x29 becomes
    // 0x09.
    const BYTE codeIndexPacket[4] = {static_cast<BYTE>(packet[0] & 0x0F), packet[1], packet[2],
                                     packet[3]};
    return l->OnInputPacket(generation, time, cable, codeIndexPacket);
}

void UsbMidiEngine::FlushPort(ULONG_PTR cookie) {
    // The cookie does not tell the port, so each queue is asked, including those beyond a smaller
    // configuration.
    for (ULONG i = 0; i < queueCount; ++i)
        queues[i].Flush(cookie);
}

void UsbMidiEngine::Reset() {
    for (ULONG i = 0; i < queueCount; ++i)
        queues[i].Clear();
}

void UsbMidiEngine::SetListener(UsbMidiEngineListener* newListener) {
    // Pairs with the acquire loads, so a thread that sees the pointer also sees the listener's
    // earlier setup.
    listener.store(newListener, std::memory_order_release);
}

void UsbMidiEngine::GetMidiPortCounts(ULONG* inputs, ULONG* outputs) {
    *inputs = 0;
    *outputs = 0;
    if (device != nullptr)
        device->GetMidiPortCounts(inputs, outputs);
}
