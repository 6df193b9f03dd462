// The meeting point between the driver's MIDI endpoints and the USB-MIDI engine: one per device.
// It keeps the send and receive clients (singly linked, newest first), counts the running ones so
// that the runtime's MIDI cycle runs only while someone uses MIDI, forwards host bytes to the
// engine, routes incoming packets to the receive clients of their port, tracks which client
// buffers the engine still refers to, and tells the owners when a buffer is done or the port
// configuration changed. As the engine's listener it implements UsbMidiEngineListener.
//
// Locks: the list lock guards both lists and is held while calling into clients and owners; the
// running-count lock guards the counts and is never held while kicking the engine; the port-list
// lock guards the configuration. Order: list -> client, FIFO or port-list lock. A client is found
// by its cookie (its address) only by searching the list under the list lock, so a report that
// races a removal never reaches a freed client.
#pragma once

#include "driver/midi/MidiReceiveClient.h"
#include "driver/midi/MidiSendClient.h"
#include "driver/midi/UsbMidiEngine.h"

class MidiClientManager : public KernelAllocated, public UsbMidiEngineListener {
public:
    // Registers as the engine's listener and copies its port counts and port list.
    explicit MidiClientManager(UsbMidiEngine* engine);
    // Removes the clients still there and unregisters from the engine.
    virtual ~MidiClientManager();
    MidiClientManager(const MidiClientManager&) = delete;
    MidiClientManager& operator=(const MidiClientManager&) = delete;

    // A new client for the port with the current generation, linked at the head of its list;
    // null without memory (no list is touched).
    MidiSendClient* CreateSendClient(MidiSendClientOwner* owner, ULONG port);
    MidiReceiveClient* CreateReceiveClient(MidiReceiveClientOwner* owner, ULONG port);
    // Marks the client running (the first running client kicks the engine) and queues its
    // message. Result: the engine's (1 kept, 0 taken, errors).
    HRESULT StartSendClient(MidiSendClient* client);
    // 1 when the client was not running, else 0; the last running client kicks the engine.
    HRESULT StopSendClient(MidiSendClient* client);
    // 0 when unchanged, else 1; the first start and the last stop kick the engine.
    HRESULT SetReceiveRunning(MidiReceiveClient* client, bool run);
    // Stops the client, drops every event it queued (their buffers reported done),
    // unlinks and deletes it.
    void RemoveSendClient(MidiSendClient* client);
    // Stops, unlinks and deletes the client (its FIFO cleared).
    void RemoveReceiveClient(MidiReceiveClient* client);
    void GetPortList(MidiConfig* config);
    // The port's jack id is negative; false for an index at or beyond the count.
    bool IsExternalOutputPort(ULONG index);
    bool IsExternalInputPort(ULONG index);

    // UsbMidiEngineListener
    void PortsChanged(const MidiConfig& config) override;
    LONG OnInputPacket(LONG generation, ULONG64 time, ULONG cable, const BYTE* packet) override;
    bool HasRunningClients() override;
    bool HasRunningExternalClients() override;
    bool HasExternalClients() override;
    void DeliverSendDone(ULONG_PTR cookie, const BYTE* buffer) override;
    void RetainSendBuffer(ULONG_PTR cookie, ULONG count, const BYTE* buffer) override;
    MidiClientData* FindClientData(ULONG_PTR cookie) override;

private:
    MidiSendClient* FindSendClientLocked(ULONG_PTR cookie) const;
    LONG CurrentGeneration();
    // Adds delta to the counts of a client; true when it was the first start or the last stop.
    bool CountRunning(MidiStreamClient* client, bool send, bool run);
    void CountExternal(MidiStreamClient* client, bool send, LONG delta);
    void Unlink(MidiStreamClient*& list, MidiStreamClient* client);

    MidiConfig portList;
    UsbMidiEngine* engine;
    MidiStreamClient* receiveClients = nullptr;
    MidiStreamClient* sendClients = nullptr;
    ULONG runningSend = 0;
    ULONG runningReceive = 0;
    ULONG externalSend = 0;
    ULONG externalReceive = 0;
    ULONG runningExternalSend = 0;
    ULONG runningExternalReceive = 0;
    ULONG inputPorts = 0;
    ULONG outputPorts = 0;
    KSPIN_LOCK listLock;
    KSPIN_LOCK countLock;
    KSPIN_LOCK portListLock;
};
