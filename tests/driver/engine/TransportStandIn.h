// A stand-in for the USB transport's calls into the engine, as the runtime makes them: OUT
// transfers of 48 frames chained by id, a fixed number in flight; once per virtual millisecond
// (a periodic kernel timer, so the cycle runs on the DPC thread) the oldest transfer completes:
// what it carries is recorded as sent, the engine's ProcessCycle runs with the cycle's capture
// buffers, the transfer's bounce is released and the next transfer is submitted.
#pragma once

#include "driver/engine/IsoStreamEngine.h"
#include "platform/nt/Kernel.h"

#include <atomic>
#include <vector>

namespace EngineTest {

class TransportStandIn {
public:
    struct Options {
        ULONG inFlight = 8;
        ULONG framesPerTransfer = 48;
        ULONG extraLead = 150;     // lateness allowance 3 x 50 frames
        bool offerBuffers = false; // the runtime's own buffers (so copies can be made)
        bool forceCopy = false;
        bool ownTimer = true;   // else the test calls Cycle itself
        bool recordSent = true; // keep what the device received
    };

    TransportStandIn(IsoStreamEngine& engine, const StreamConfig& config, Options options);
    TransportStandIn(IsoStreamEngine& engine, const StreamConfig& config)
        : TransportStandIn(engine, config, Options()) {}
    ~TransportStandIn();
    TransportStandIn(const TransportStandIn&) = delete;
    TransportStandIn& operator=(const TransportStandIn&) = delete;

    // Resets the engine's positions, submits the first transfers and arms the 1-ms timer (with
    // ownTimer).
    void Start(bool restart = false);
    // Disarms the timer, waits for a running cycle and clears the engine's rings.
    void Stop();
    // One completion; at DISPATCH_LEVEL.
    void Cycle();

    // The bytes the device was sent on a playback sub-stream, frame after frame from the start.
    const std::vector<BYTE>& Sent(ULONG subStream) const { return sent[subStream]; }
    // Byte `byte` of the capture frame `frame` (counted from the start) of input sub-stream s.
    static BYTE CaptureByte(ULONG subStream, ULONG64 frame, ULONG byte) {
        return static_cast<BYTE>(frame * 7 + byte * 29 + subStream * 101 + 3);
    }

    std::atomic<ULONG64> cycles{0}; // read by tests while cycles run
    LONG lastResult = 0;
    ULONG nextFlags = 0; // status flags of the next cycle only
    // A copy of each cycle's capture-buffer array after the engine filled in its loopback
    // entries, for the last cycle.
    std::vector<void*> lastCaptureBuffers;

private:
    struct Transfer {
        LONG id = 0;
        std::vector<std::vector<BYTE>> own; // per sub-stream
        std::vector<void*> sent;            // what the engine gave, per sub-stream
    };

    static void TimerRoutine(PKDPC, PVOID context, PVOID, PVOID);
    void Submit(Transfer& transfer, LONG id);

    IsoStreamEngine& engine;
    StreamConfig config;
    Options options;
    std::vector<Transfer> transfers; // a ring of inFlight transfers, oldest at `oldest`
    ULONG oldest = 0;
    LONG lastId = 99;
    std::vector<std::vector<BYTE>> sent;
    ULONG inputSubStreams = 0;
    std::vector<std::vector<BYTE>> captureData; // per capture sub-stream
    std::vector<void*> captureBuffers;
    bool armed = false;
    KTIMER timer;
    KDPC dpc;
};

} // namespace EngineTest
