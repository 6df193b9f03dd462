// The owner of every audio stream client of a device and the streaming engine's listener.
//
// Model. The pins and the ASIO channel create, configure, start and feed their clients here; once
// per device cycle the engine calls ProcessPeriod, which walks the clients: render data goes into
// the engine's playback ring (each render client about one period ahead of the device), captured
// data into each capture client's host buffer or, when that is full, its own ring. The manager
// keeps a copy of the stream configuration for the pins, counts the running clients to start and
// stop the device stream, marks clients stale when the configuration changes, and forwards rate
// changes and stream events to its owner.
//
// Locks, all in-stack queued spin locks: listLock (both lists; held over a whole walk, so that a
// removal never frees a client the walk is at), then runLock (the running count and flags, and
// each ring client's period work), then either a client's own lock or the engine's lock, never
// both. configLock guards the configuration copy and is held around nothing else. The engine
// calls ConfigChanged and ProcessPeriod with its cycle lock held and its lock free, so both walks
// take the list lock in the same order.
#pragma once

#include "driver/KernelAllocated.h"
#include "driver/engine/AsioStreamClient.h"
#include "driver/engine/AudioClientOwner.h"
#include "driver/engine/IsoStreamEngine.h"
#include "driver/engine/PinStreamClient.h"
#include "driver/engine/RingStreamClient.h"

#include <atomic>

class AudioClientManager : public KernelAllocated, public IsoStreamEngineListener {
public:
    // Registers as the engine's listener and copies its configuration.
    explicit AudioClientManager(IsoStreamEngine* engine);
    // Unregisters, and removes any client still listed.
    virtual ~AudioClientManager();
    AudioClientManager(const AudioClientManager&) = delete;
    AudioClientManager& operator=(const AudioClientManager&) = delete;

    void SetOwner(AudioClientOwner* owner);

    // A new client at the head of its list; null without memory (no list changes).
    PinStreamClient* CreatePinClient(StreamClientListener* listener);
    RingStreamClient* CreateRingClient(StreamClientListener* listener);
    AsioStreamClient* CreateAsioClient(StreamClientListener* listener);
    // Stop, unlink and destroy.
    void RemovePinClient(PinStreamClient* client);
    void RemoveRingClient(RingStreamClient* client);
    void RemoveAsioClient(AsioStreamClient* client);

    // 0, or 1 when the client was not running. The last running client stops the stream. Returns
    // once no cycle writes the client's buffer any more.
    HRESULT StopPinClient(PinStreamClient* client);
    // 0; 1 when nothing changes; 0x80004005 for a start with a period below the render period.
    // The first start starts the stream, a further one restarts it, the last stop stops it.
    HRESULT SetClientRunning(RingStreamClient* client, bool run);
    // After SetBuffer: starts the client when needed and writes the buffer now when the client
    // has no period queued ahead; 0x8000000A when it waits for a later period.
    HRESULT QueueRenderBuffer(PinStreamClient* client);
    // Writes the waiting buffer; the engine's ProcessPlayback status.
    HRESULT RefillPinClient(PinStreamClient* client);
    // Changes the rate only while no client runs; returns the rate in Hz after the call.
    ULONG SelectRate(LONG* generation, ULONG index);
    HRESULT GetStreamConfig(StreamConfig* out);
    // The render period of the current rate.
    ULONG CurrentPeriodFrames();

    // IsoStreamEngineListener
    void ConfigChanged(const StreamConfig* config) override;
    LONG ProcessPeriod(LONG generation, void* const* captureBuffers, ULONG frames,
                       ULONG devicePosition, ULONG flags) override;
    void RateChanged(LONG generation, ULONG rate) override;
    // Lock-free: the engine asks with its own locks held.
    bool IsStreaming() override;
    void StreamEvent(ULONG code) override;

private:
    void WithdrawOutput(RingStreamClient* client);
    LONG ConfigGeneration();
    void ServePinClient(PinStreamClient* client, LONG generation, ULONG frames,
                        ULONG devicePosition, ULONG flags, LONG& result);
    void ServeRingClient(RingStreamClient* client, LONG generation, void* const* captureBuffers,
                         ULONG frames, ULONG devicePosition, ULONG flags, LONG& result);
    // Writes the waiting half at the client's position; a writer that has fallen behind the
    // device writes it at the device position instead, from where it goes on.
    void WritePendingHalf(AsioStreamClient* client, LONG generation, ULONG devicePosition);
    // The output step of a running ASIO client: a waiting half is written; without one the
    // engine is asked back in the next period.
    void WriteOutputStep(AsioStreamClient* client, LONG generation, ULONG devicePosition,
                         LONG& result);
    void RemoveRing(RingStreamClient* client);
    // A new client of that kind at the head of the list.
    template <class Client, class List>
    Client* Create(List*& head, StreamClientListener* listener);
    template <class Client>
    static void Unlink(Client*& head, Client* client);

    std::atomic<AudioClientOwner*> owner{nullptr};
    StreamConfig config;
    IsoStreamEngine* engine;
    RingStreamClient* ringClients = nullptr;
    PinStreamClient* pinClients = nullptr;
    // Changes only under runLock.
    std::atomic<ULONG> runningCount{0};
    KSPIN_LOCK listLock;
    KSPIN_LOCK runLock;
    KSPIN_LOCK configLock;
};
