// The common part of MIDI send and receive clients: the port and port-configuration generation a
// client belongs to, its running flag and its link in the client manager's lists.
#pragma once

#include "driver/KernelAllocated.h"
#include "platform/nt/SpinLock.h"

#include <atomic>

class MidiClientManager;

class MidiStreamClient : public KernelAllocated {
public:
    static constexpr ULONG Magic = 0xABCD1234;

    MidiStreamClient(MidiClientManager* manager, ULONG port, LONG generation, bool external);
    virtual ~MidiStreamClient();
    MidiStreamClient(const MidiStreamClient&) = delete;
    MidiStreamClient& operator=(const MidiStreamClient&) = delete;

    bool IsRunning();
    void SetRunning(bool running);
    LONG GetGeneration() const { return generation.load(std::memory_order_acquire); }
    ULONG GetPort() const { return port; }
    // Takes the generation of the manager's current port list as the client's own.
    void CopyPortList();
    // Generation -1, magic 0, not running.
    void Reset();
    MidiStreamClient* Next() const { return next; }
    void SetNext(MidiStreamClient* client) { next = client; }
    MidiClientManager* GetManager() const { return manager; }
    // The client's port was an external jack when it was created (how the manager counts it).
    bool IsExternal() const { return external; }
    ULONG GetMagic() const { return magic; }

private:
    std::atomic<LONG> generation;
    ULONG port;
    BYTE running = 0;
    bool external;
    ULONG magic = Magic;
    KSPIN_LOCK lock;
    MidiClientManager* manager;
    MidiStreamClient* next = nullptr;
};
