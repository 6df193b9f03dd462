/*
 * Links MIDI clients to the engine in both directions. Host bytes go from a started send client
 * into the engine's queue, and the engine reports back by cookie when it holds or finishes a
 * buffer; incoming packets are matched by generation and cable and pumped into the receive
 * clients. Starts and stops run through one shared count, whose changes from and to zero kick the
 * engine. Removal must stop a client, detach it from engine and list, and delete it last.
 */
#include "driver/midi/MidiClientManager.h"

#include "driver/QueuedLock.h"
#include "platform/base/Status.h"

MidiClientManager::MidiClientManager(UsbMidiEngine* engine) : engine(engine) {
    // The locks must be ready before SetListener, since the engine may call back from then on.
    // Without an engine the lists still work, but StartSendClient refuses.
    KeInitializeSpinLock(&listLock);
    KeInitializeSpinLock(&countLock);
    KeInitializeSpinLock(&portListLock);
    if (engine == nullptr)
        return;
    engine->SetListener(this);
    engine->GetMidiPortCounts(&inputPorts, &outputPorts);
    engine->GetPortList(&portList);
}

MidiClientManager::~MidiClientManager() {
    // Each removal unlinks the current head, which ends the loop. The listener stays registered
    // until both lists are empty, because flushing a send client reports its buffers through it.
    while (sendClients != nullptr)
        RemoveSendClient(static_cast<MidiSendClient*>(sendClients));
    while (receiveClients != nullptr)
        RemoveReceiveClient(static_cast<MidiReceiveClient*>(receiveClients));
    if (engine != nullptr)
        engine->SetListener(nullptr);
}

LONG MidiClientManager::CurrentGeneration() {
    QueuedLock guard(portListLock);
    return portList.generation;
}

void MidiClientManager::GetPortList(MidiConfig* config) {
    QueuedLock guard(portListLock);
    *config = portList;
}

bool MidiClientManager::IsExternalOutputPort(ULONG index) {
    QueuedLock guard(portListLock);
    // The index is checked before the table is read. With two ports and jack ids 5 and -3, index 0
    // gives false, 1 gives true and 2 gives false; a missing table gives false.
    return index < portList.outputCount && portList.outputJackIds != nullptr &&
           portList.outputJackIds[index] < 0;
}

bool MidiClientManager::IsExternalInputPort(ULONG index) {
    QueuedLock guard(portListLock);
    return index < portList.inputCount && portList.inputJackIds != nullptr &&
           portList.inputJackIds[index] < 0;
}

// Called with 1 after linking and -1 before deletion. The counts balance only if the client gives
// the same IsExternal answer both times.
void MidiClientManager::CountExternal(MidiStreamClient* client, bool send, LONG delta) {
    if (!client->IsExternal())
        return;
    QueuedLock guard(countLock);
    (send ? externalSend : externalReceive) += delta;
}

MidiSendClient* MidiClientManager::CreateSendClient(MidiSendClientOwner* owner, ULONG port) {
    MidiSendClient* client =
        new MidiSendClient(owner, port, this, CurrentGeneration(), IsExternalOutputPort(port));
    if (client == nullptr)
        return nullptr;
    {
        QueuedLock guard(listLock);
        client->SetNext(sendClients);
        sendClients = client;
    }
    CountExternal(client, true, 1);
    return client;
}

MidiReceiveClient* MidiClientManager::CreateReceiveClient(MidiReceiveClientOwner* owner,
                                                          ULONG port) {
    MidiReceiveClient* client =
        new MidiReceiveClient(owner, port, this, CurrentGeneration(), IsExternalInputPort(port));
    if (client == nullptr)
        return nullptr;
    {
        QueuedLock guard(listLock);
        client->SetNext(receiveClients);
        receiveClients = client;
    }
    CountExternal(client, false, 1);
    return client;
}

// The running flag and the counts change in one hold of the lock, so two racing starts count once.
// Send and receive clients share the total: starting a send client gives 1 (true), a receive
// client then 2 (false); stopping one gives 1 (false), the other 0 (true).
bool MidiClientManager::CountRunning(MidiStreamClient* client, bool send, bool run) {
    QueuedLock guard(countLock);
    if (client->IsRunning() == run)
        return false;
    client->SetRunning(run);
    // The counts are unsigned; adding -1 wraps around and so subtracts one.
    LONG delta = run ? 1 : -1;
    (send ? runningSend : runningReceive) += delta;
    if (client->IsExternal())
        (send ? runningExternalSend : runningExternalReceive) += delta;
    ULONG total = runningSend + runningReceive;
    return run ? total == 1 : total == 0;
}

HRESULT MidiClientManager::StartSendClient(MidiSendClient* client) {
    if (client == nullptr || engine == nullptr)
        return E_INVALIDARG;
    // A client that is already running is not counted again, but its message is still queued.
    if (CountRunning(client, true, true))
        engine->KickWithTime(0, 0);
    return engine->QueueMessage(client->GetGeneration(), client->GetPort(), client->MessageTime(),
                                client->MessageBytes(), client->MessageLength(), client->Cookie());
}

HRESULT MidiClientManager::StopSendClient(MidiSendClient* client) {
    // This check is made without the count lock and just picks the result; CountRunning tests the
    // flag again under the lock before it changes a count.
    if (client == nullptr || !client->IsRunning())
        return 1;
    if (CountRunning(client, true, false) && engine != nullptr)
        engine->KickWithTime(0, 0);
    return 0;
}

HRESULT MidiClientManager::SetReceiveRunning(MidiReceiveClient* client, bool run) {
    if (client == nullptr || client->IsRunning() == run)
        return 0;
    if (CountRunning(client, false, run) && engine != nullptr)
        engine->KickWithTime(0, 0);
    return 1;
}

// The list head is passed by reference so that removing the first client can replace it. In C, B,
// A, removing B stops the walk at C, whose next becomes A. A client that is not in the list leaves
// everything unchanged.
void MidiClientManager::Unlink(MidiStreamClient*& list, MidiStreamClient* client) {
    QueuedLock guard(listLock);
    if (list == client) {
        list = client->Next();
    } else {
        MidiStreamClient* c = list;
        while (c != nullptr && c->Next() != client)
            c = c->Next();
        if (c == nullptr)
            return;
        c->SetNext(client->Next());
    }
    client->SetNext(nullptr);
}

void MidiClientManager::RemoveSendClient(MidiSendClient* client) {
    if (client == nullptr)
        return;
    // The flush runs without the list lock, because DeliverSendDone takes that lock to find the
    // client and a spin lock cannot be taken twice.
    StopSendClient(client);
    if (engine != nullptr)
        engine->FlushPort(client->Cookie()); // its buffers are reported done while it is listed
    Unlink(sendClients, client);
    // Reads the client, so it has to come before the delete.
    CountExternal(client, true, -1);
    delete client;
}

void MidiClientManager::RemoveReceiveClient(MidiReceiveClient* client) {
    if (client == nullptr)
        return;
    SetReceiveRunning(client, false);
    // Pump runs only under the list lock: once unlinked, no packet is being pumped into it.
    Unlink(receiveClients, client);
    CountExternal(client, false, -1);
    delete client;
}

void MidiClientManager::PortsChanged(const MidiConfig& config) {
    {
        // The new list is stored before owners are told, so an owner that calls GetPortList from
        // its callback gets the new ports. This lock is released first because the lock order puts
        // the list lock ahead of it.
        QueuedLock guard(portListLock);
        portList = config;
    }
    QueuedLock guard(listLock);
    for (MidiStreamClient* c = sendClients; c != nullptr; c = c->Next()) {
        auto* client = static_cast<MidiSendClient*>(c);
        // Stopped clients are passed over here. A stopped send client still hands its old
        // generation to the engine when it is next started.
        if (client->IsRunning() && client->GetGeneration() != config.generation &&
            client->GetListener() != nullptr)
            client->GetListener()->OnPortsChanged(client, config.generation);
    }
    for (MidiStreamClient* c = receiveClients; c != nullptr; c = c->Next()) {
        auto* client = static_cast<MidiReceiveClient*>(c);
        if (client->IsRunning() && client->GetGeneration() != config.generation &&
            client->GetListener() != nullptr)
            client->GetListener()->OnPortsChanged(client, config.generation);
    }
}

LONG MidiClientManager::OnInputPacket(LONG generation, ULONG64 time, ULONG cable,
                                      const BYTE* packet) {
    // Both checks take and release their own locks before the list lock is taken. A packet from
    // another generation is refused with -1 before any client sees it.
    if (!HasRunningClients() || generation != CurrentGeneration())
        return -1;
    QueuedLock guard(listLock);
    for (MidiStreamClient* c = receiveClients; c != nullptr; c = c->Next()) {
        auto* client = static_cast<MidiReceiveClient*>(c);
        // Unlike PortsChanged, this also tells stopped clients, and does so again with every
        // accepted packet until the client has the current generation.
        if (client->GetGeneration() != generation) {
            if (client->GetListener() != nullptr)
                client->GetListener()->OnPortsChanged(client, generation);
        } else if (client->IsRunning() && client->GetPort() == cable) {
            // The walk goes on after a match, so two running clients on port 1 both get a packet
            // for cable 1. The result is 0 even when no client matched.
            client->Pump(time, packet);
        }
    }
    return 0;
}

bool MidiClientManager::HasRunningClients() {
    QueuedLock guard(countLock);
    return runningSend + runningReceive != 0;
}

bool MidiClientManager::HasRunningExternalClients() {
    QueuedLock guard(countLock);
    return runningExternalSend + runningExternalReceive != 0;
}

bool MidiClientManager::HasExternalClients() {
    QueuedLock guard(countLock);
    return externalSend + externalReceive != 0;
}

// The caller holds the list lock. The cookie is only compared, never used as a pointer, so one
// left over from a removed client simply finds nothing.
MidiSendClient* MidiClientManager::FindSendClientLocked(ULONG_PTR cookie) const {
    for (MidiStreamClient* c = sendClients; c != nullptr; c = c->Next()) {
        auto* client = static_cast<MidiSendClient*>(c);
        if (client->Cookie() == cookie)
            return client;
    }
    return nullptr;
}

void MidiClientManager::DeliverSendDone(ULONG_PTR cookie, const BYTE* buffer) {
    QueuedLock guard(listLock);
    // A report whose client is gone is dropped. Otherwise the list lock is kept through Complete,
    // so the client cannot be unlinked and deleted meanwhile.
    if (MidiSendClient* client = FindSendClientLocked(cookie))
        client->Complete(buffer);
}

void MidiClientManager::RetainSendBuffer(ULONG_PTR cookie, ULONG count, const BYTE* buffer) {
    QueuedLock guard(listLock);
    // Adds count references to the buffer under the same lock that Complete runs under, so the two
    // cannot interleave for a client.
    if (MidiSendClient* client = FindSendClientLocked(cookie))
        client->AddBufferRefs(count, buffer);
}

MidiClientData* MidiClientManager::FindClientData(ULONG_PTR cookie) {
    QueuedLock guard(listLock);
    MidiSendClient* client = FindSendClientLocked(cookie);
    return client != nullptr ? client->ClientData() : nullptr;
}
