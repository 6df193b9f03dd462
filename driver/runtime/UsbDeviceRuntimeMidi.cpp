// MIDI: the state machine and its timer, the 1-ms output cycle with per-port pacing, and input.
#include "driver/runtime/UsbDeviceRuntime.h"

#include "driver/MutexLock.h"

#include "driver/KernelNew.h"
#include "driver/TimeHelpers.h"
#include "driver/midi/MidiTables.h"

#include <algorithm>

namespace {

constexpr LONG kFractionUnit = 10'000'000; // 10^-7 byte per unit
constexpr ULONG64 kNoEvent = 0x7FFFFFFFFFFFFFFFull;

} // namespace

NTSTATUS UsbDeviceRuntime::SetMidiConfig(const MidiConfig& newConfig) {
    if (newConfig.generation == midiConfig.generation)
        return STATUS_SUCCESS;
    midiConfig = newConfig;
    if (configured.load())
        SetMidiRunning(false, false);
    if (pacing != nullptr)
        KernelDelete(pacing);
    pacing = nullptr;
    pacingCount = 0;
    const ULONG ports = midiConfig.outputCount;
    roundRobin = ports != 0 ? ports - 1 : 0;
    if (ports == 0)
        return STATUS_SUCCESS;
    pacing = static_cast<PortPacing*>(KernelNew(sizeof(PortPacing) * ports, NonPagedPool));
    if (pacing == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    pacingCount = ports;
    for (ULONG port = 0; port < ports; ++port) {
        const ULONG rate =
            midiConfig.outputPacingRates != nullptr ? midiConfig.outputPacingRates[port] : 0;
        // Bytes per second × 10000 (in 100 ns) / 10^7: whole bytes and 10^-7 bytes per ms.
        const ULONG64 scaled = ULONG64{rate} * 10'000;
        pacing[port] = {static_cast<LONG>(scaled / kFractionUnit),
                        static_cast<LONG>(scaled % kFractionUnit), 0, 0};
    }
    return STATUS_SUCCESS;
}

NTSTATUS UsbDeviceRuntime::OnMidiQueued(ULONG64, ULONG64) {
    if (!IsMidiActive())
        SetMidiRunning(true, false);
    return STATUS_SUCCESS;
}

void UsbDeviceRuntime::SetMidiRunning(bool start, bool keepState) {
    if (!configured.load())
        return;
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        ULONG state = midiState.load();
        for (;;) {
            const bool active = state == MidiStarting || state == MidiRunning;
            if (start == active || (!start && state == MidiStopping))
                return; // already on its way
            if (midiState.compare_exchange_weak(state, start ? MidiStarting : MidiStopping))
                break;
        }
        QueueWork(Work::Midi, start ? 1 : 0);
        return;
    }
    MutexLock lock(requestMutex);
    SetMidiRunningLocked(start, keepState);
}

NTSTATUS UsbDeviceRuntime::SetMidiRunningLocked(bool start, bool keepState) {
    ULONG state = midiState.load();
    const bool active = state == MidiStarting || state == MidiRunning;
    if (!start && active) {
        if (!keepState)
            midiState.store(MidiStopping);
        StopMidiTimer();
        if (!keepState)
            midiState.store(MidiStopped);
    } else if (!start && state == MidiStopping) {
        // A stop deferred from raised IRQL is carried out here: its work item does nothing once
        // the runtime is unconfigured, and the timer must not outlive the configuration. A start
        // that came meanwhile keeps its state for its own work item (or the next Configure).
        StopMidiTimer();
        midiState.compare_exchange_strong(state, MidiStopped);
    } else if (start && !active) {
        midiState.store(MidiStarting);
        StartMidiTimer();
        midiState.store(MidiRunning);
    }
    return STATUS_SUCCESS;
}

NTSTATUS UsbDeviceRuntime::StartMidiTimer() {
    if (!configured.load())
        return E_FAIL;
    if (!midiResolutionHeld.exchange(true))
        ExSetTimerResolution(10'000, TRUE);
    midiTimer.Start(10'000, true, true);
    for (ULONG port = 0; port < pacingCount; ++port)
        pacing[port].bytesPending = pacing[port].fractionPending = 0;
    return transport.StartMidiIn(OnMidiInput, this);
}

NTSTATUS UsbDeviceRuntime::StopMidiTimer() {
    if (!configured.load())
        return STATUS_SUCCESS;
    midiTimer.Stop();
    // A cycle already queued in the DPC queue still runs after the cancel: let it finish.
    KeFlushQueuedDpcs();
    KeWaitForSingleObject(&cycleIdle, Executive, KernelMode, FALSE, nullptr);
    if (midiResolutionHeld.exchange(false))
        ExSetTimerResolution(0, FALSE);
    transport.StopMidi();
    return STATUS_SUCCESS;
}

void UsbDeviceRuntime::MidiTimerCallback(PVOID context) {
    static_cast<UsbDeviceRuntime*>(context)->MidiCycle();
}

void UsbDeviceRuntime::MidiCycle() {
    KeClearEvent(&cycleIdle);
    if (midiTimer.IsArmed()) {
        const ULONG64 now = PerfCounterNow100ns();
        const ULONG outstanding = transport.PendingMidiPackets();
        const ULONG budget =
            outstanding >= MaxMidiTransfersAhead ? 0 : MaxMidiTransfersAhead - outstanding;
        const ULONG64 due = now + midiOutputLead;
        const ULONG ports = std::min(midiConfig.outputCount, pacingCount);
        ULONG flushed = 0;
        // The engine answers -1 for any port while no client runs, success while one does; a
        // port beyond its queues (E_INVALIDARG) tells nothing about the clients.
        bool noClient = false;
        bool client = false;
        // Every port once, from the one after the port served last in the previous cycle.
        const ULONG first = ports != 0 ? (roundRobin + 1) % ports : 0;
        for (ULONG visited = 0; visited < ports; ++visited) {
            const ULONG port = (first + visited) % ports;
            PortPacing& p = pacing[port];
            const bool paced = p.bytesPerMs != 0 || p.fractionPerMs != 0;
            if (paced && (p.bytesPending > 0 || p.fractionPending >= 1)) {
                // A millisecond of wire time drains the port's credit.
                p.bytesPending -= p.bytesPerMs;
                p.fractionPending -= p.fractionPerMs;
                if (p.fractionPending < 0) {
                    p.fractionPending += kFractionUnit;
                    --p.bytesPending;
                }
                if (p.bytesPending < 0)
                    p.bytesPending = p.fractionPending = 0;
            }
            while (flushed < budget) {
                roundRobin = port;
                if (paced && p.bytesPending > PacedBytesHeld)
                    break;
                BYTE packet[4] = {255, 0, 0, 0};
                ULONG64 next = kNoEvent;
                const HRESULT result = midiEngine.NextPacket(due, port, packet, &next);
                noClient |= result == -1;
                client |= result >= 0;
                if (result < 0 || packet[0] == 255)
                    break;
                if (transport.QueueMidiPacket(packet, port) == 1)
                    ++flushed;
                if (paced)
                    p.bytesPending += static_cast<LONG>(UsbMidiCinLength(packet[0] & 0x0F));
                if (next != 0)
                    break;
            }
        }
        transport.FlushMidiOut();
        if (noClient && !client)
            SetMidiRunning(false, false);
    }
    KeSetEvent(&cycleIdle, IO_NO_INCREMENT, FALSE);
}

void UsbDeviceRuntime::OnMidiInput(PVOID context, ULONG, const UCHAR* buffer, ULONG length) {
    auto* self = static_cast<UsbDeviceRuntime*>(context);
    const ULONG64 now = PerfCounterNow100ns();
    const ULONG64 time = now > self->midiInputOffset ? now - self->midiInputOffset : 0;
    for (ULONG at = 0; at < length && self->midiState.load() == MidiRunning; at += 4) {
        // A short tail is one packet; the bytes it lacks read as 0, never as stale data.
        BYTE packet[4] = {};
        std::copy(buffer + at, buffer + std::min(length, at + 4), packet);
        if (self->midiEngine.DeliverInput(0, time, packet[0] >> 4, packet) < 0) {
            self->SetMidiRunning(false, false);
            break;
        }
    }
}
